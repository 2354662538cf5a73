#pragma once
// Finding and filling the main window's menus and buttons by component name, and opening
// web addresses.
#include <QString>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace lumo::ui {

// The action named `name` in menu (or its submenus) or under root, or nullptr.
QAction* findAction(QMenu* menu, QWidget* root, const char* name);

// The action named `name` in menu (or its submenus) or under root; created in addTo with the
// caption when there is none.
QAction* ensureAction(QMenu* menu, QWidget* root, const char* name, const QString& caption,
                      QMenu* addTo = nullptr);

// The submenu of menu captioned `caption` (named `name`), created when missing.
QMenu* ensureSubmenu(QMenu* menu, const char* name, const QString& caption);

// Opens a web address (GBK) with the desktop's handler. Only http and https addresses go:
// any other text could name a program or a local file.
void openWebAddress(const std::string& url);
// Tests see the addresses instead of the desktop opening them (nullptr: the desktop again).
void setWebAddressOpener(std::function<void(const std::string& url)> opener);

// Connects the button or action named `name` under root to handler; false when there is none.
bool wireClick(QWidget* root, const char* name, QObject* context, std::function<void()> handler);

}  // namespace lumo::ui
