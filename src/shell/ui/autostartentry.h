#pragma once
// The start-at-login entry (XDG autostart file) and the per-user "monitor" entry.
#include <QString>

namespace lumo::ui {

// $XDG_CONFIG_HOME/autostart/lumopage.desktop (~/.config when unset).
QString autostartFilePath();

// "1": the file exists and runs the executable (rewritten when it runs another path);
// "0": the file is removed; any other flag leaves it alone. The monitor entry AutoRun=true is
// written on every call. Failures are silent.
void applyAutostart(const QString& flag, const QString& executable);

// The per-user configuration file that holds [monitor] AutoRun.
QString monitorConfigPath();

}  // namespace lumo::ui
