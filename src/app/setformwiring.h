#pragma once
// The settings dialog "选项配置" in the reader: "系统配置" (N30, and N2 / N104 through it) opens
// it on its first page; "确认" applies through the shell.
namespace lumo {
class Settings;
}

namespace lumo::ui {
class Shell;
class Tmainform;
class Tsetform;
}  // namespace lumo::ui

namespace lumo {

// The dialog, wired to the shell and the main window's commands; the caller owns it. Its
// setcaption signal is left to the owner of the caption window.
ui::Tsetform* createSetform(Settings& settings, ui::Tmainform& form, ui::Shell& shell);

}  // namespace lumo
