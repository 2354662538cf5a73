#pragma once
// The shell's behaviour around the main window frame: applying settings, hotkeys and the boss
// key, the tray icon, showing and hiding every window, maximise/restore, moving, closing.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/ui/hotkeytext.h"

namespace lumo {
class Settings;
}

namespace lumo::ui {

class GlobalHotkeys;
class Taboutform;
class Tcloseform;
class Tmainform;
class WindowSkin;

class Shell : public QObject {
    Q_OBJECT
  public:
    Shell(Settings& settings, Tmainform& form, QObject* parent = nullptr);
    ~Shell() override;

    // Main window creation: title, tray icon, status bar hidden, settings read and applied,
    // setready on. The settings list must have been built (newset) by the caller's choice of
    // file; getset runs here.
    void FormCreate();
    // The main window's skin, given once before FormCreate; without one the window keeps its
    // plain frame.
    void setWindowSkin(WindowSkin* skin) { skin_ = skin; }
    // Unregisters the hotkeys and removes the tray icon (the library is closed by its owner).
    void FormDestroy();

    void useset();
    void usesetx();
    // flag "1": the XDG autostart file runs this executable; "0": the file is removed.
    void autostart(const std::string& flag);
    void newhotkey(int id, const std::string& keyText);
    void closeset();

    void showforms();
    void hideforms();
    void hotkeyPressed(int id);
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    void closebClick();
    void maxbClick();
    void minbClick();
    void beginmove(QPoint globalPos);
    void N44Click();  // about box
    void quit();

    // The windows of the process besides the main window, in creation order; hideforms closes
    // those that are visible in this order. The caption window is hidden first.
    void addForm(QWidget* form);
    void setCaptionForm(QWidget* form) { capform_ = form; }
    // Made by the application at their place in the creation order.
    Tcloseform* createCloseform();
    Taboutform* createAboutform();
    Tcloseform* closeform() const { return closeform_; }
    Taboutform* aboutform() const { return aboutform_; }

    bool bossmode() const { return bossmode_; }
    bool trayIconAdded() const { return trayAdded_; }
    // The key code last registered for a hotkey id (what newhotkey parsed).
    HotkeyCode hotkey(int id) const;
    GlobalHotkeys* hotkeys() const { return hotkeys_; }

    // Seams: ending the process (default: leave every event loop with code 0) and opening an
    // address in the user's browser (the service's pages go through it; default: the
    // desktop's handler for web addresses).
    std::function<void()> quitHook;
    std::function<void(const QString& url)> openUrl;
    // Starting a program of the program folder (the updater; default: a process of its own).
    std::function<bool(const QString& path)> startProgram;
    // Showing a modal dialog (default: exec()); tests answer instead.
    std::function<int(QDialog&)> execHook;
    // Whether the desktop has a system tray (default: asks Qt).
    std::function<bool()> trayAvailable;

  private:
    void wire();
    void showMainWindow();
    bool hasTray() const;
    // The close prompt's tray choice: the tray, or the taskbar on a desktop without one.
    void closeToTray();
    void addTrayIcon();
    void removeTrayIcon();
    int exec(QDialog& dialog);
    void clickAction(const char* name);
    void clickButton(const char* name);

    Settings& settings_;
    Tmainform& form_;
    GlobalHotkeys* hotkeys_;
    QSystemTrayIcon* tray_ = nullptr;
    bool trayAdded_ = false;
    bool bossmode_ = false;
    std::map<int, HotkeyCode> registered_;
    std::vector<QPointer<QWidget>> forms_;
    QPointer<QWidget> capform_;
    Tcloseform* closeform_ = nullptr;
    Taboutform* aboutform_ = nullptr;
    WindowSkin* skin_ = nullptr;
    // A press on a drag area while the move has not started yet.
    std::optional<QPoint> movePress_;
    // Set while the window follows the mouse by hand (no window manager move).
    std::optional<QPoint> dragOffset_;
};

}  // namespace lumo::ui
