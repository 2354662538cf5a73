/*
 * Keeps the user's login autostart entry in step with a "1" or "0" flag, and marks AutoRun in a
 * per-user monitor file on every call. The entry is a desktop file under the user's config folder.
 * Its Exec line is built with desktop-entry quoting, and the current Exec line is read back first
 * so that an unchanged entry is not rewritten.
 */
#include "shell/ui/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "base/files.h"

namespace lumo::ui {
namespace {

QString configHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Exec= quoting of the desktop entry format: the path in double quotes with the quote,
// backquote, dollar and backslash escaped, then backslashes doubled again for the string.
QString execLine(const QString& executable) {
    // For /opt/a$b the loop gives /opt/a\$b and the doubling then gives /opt/a\\$b, so the line
    // becomes Exec="/opt/a\\$b".
    QString quoted;
    for (QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return QStringLiteral("Exec=\"") + quoted + u'"';
}

QString currentExecLine(const QString& file) {
    std::string bytes;
    // A missing or unreadable file gives an empty string, which never equals a built Exec line, so
    // the entry is written.
    if (!readFileBytes(file.toStdString(), bytes)) return {};
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec="))) return line.trimmed();
    }
    return {};
}

}  // namespace

QString autostartFilePath() { return configHome() + QStringLiteral("/autostart/lumopage.desktop"); }

QString monitorConfigPath() { return configHome() + QStringLiteral("/lumopage/monitor.ini"); }

void applyAutostart(const QString& flag, const QString& executable) {
    {
        QSettings monitor(monitorConfigPath(), QSettings::IniFormat);
        monitor.setValue(QStringLiteral("monitor/AutoRun"), QStringLiteral("true"));
    }
    const QString file = autostartFilePath();
    if (flag == QLatin1String("1")) {
        const QString exec = execLine(executable);
        // The same path is already in the file, so nothing is written.
        if (currentExecLine(file) == exec) return;
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=墨页灯\n") +
                             exec + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
        // The autostart folder may not exist yet, so it is created first.
        makeDirs(QFileInfo(file).absolutePath().toStdString());
        writeFileAtomic(file.toStdString(), text.toStdString());
    } else if (flag == QLatin1String("0")) {
        QFile::remove(file);
    }
}

}  // namespace lumo::ui
