#pragma once
// A context menu with one owning controller. The owner fills it; other controllers add their
// commands through the owner when they are made, and the owner's layout says where they go.
#include <QPointer>
#include <QString>
#include <map>
#include <string>

class QAction;
class QMenu;

namespace lumo::ui {

// Where another controller's command goes: in the menu itself or in one of its submenus, in
// front of the owner's items (after earlier ones put there) or at the end.
struct MenuPlace {
    enum Position { Front, End };
    Position position = End;
    // objectName and caption of the submenu; nullptr: the menu itself. A submenu that does not
    // exist yet is made at the end of the menu.
    const char* submenu = nullptr;
    const char* submenuCaption = nullptr;  // UTF-8
};

class CommandMenu {
  public:
    explicit CommandMenu(QMenu* menu = nullptr) : menu_(menu) {}

    QMenu* menu() const { return menu_; }

    // The item named `name` in the menu or its submenus, or nullptr.
    QAction* find(const char* name) const;
    // The submenu named `name`, made at the end with the caption when missing.
    QMenu* submenu(const char* name, const QString& caption);
    // The item named `name`; made at `place` with the caption when the menu has none. Null
    // without a menu.
    QAction* add(const char* name, const QString& caption, const MenuPlace& place = {});

  private:
    QPointer<QMenu> menu_;
    // Items put in front so far, per (sub)menu: the next one goes after them.
    std::map<QMenu*, int> front_;
};

}  // namespace lumo::ui
