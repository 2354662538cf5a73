#pragma once
// System-wide hotkeys as X11 key grabs on the root window. Without an X11 connection
// (offscreen, Wayland) registration does nothing and reports nothing.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <map>
#include <vector>

#include "shell/ui/hotkeytext.h"

namespace lumo::ui {

class GlobalHotkeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit GlobalHotkeys(QObject* parent = nullptr);
    ~GlobalHotkeys() override;

    // Replaces the grab of one id. A key code of 0 grabs nothing (it would take every key).
    // False when nothing was grabbed (no X11, no such key, or no key part).
    bool registerHotkey(int id, HotkeyCode code);
    void unregisterHotkey(int id);
    void unregisterAll();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    void activated(int id);

  private:
    struct Grab {
        unsigned keycode = 0;
        unsigned mods = 0;
    };
    std::map<int, Grab> grabs_;
    bool filterInstalled_ = false;
};

}  // namespace lumo::ui
