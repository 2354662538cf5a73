#pragma once
// Wiring a controller's own buttons by component name, and opening web addresses.
#include <QString>
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace lumo::ui {

// Opens a web address (GBK) with the desktop's handler. Only http and https addresses go:
// any other text could name a program or a local file.
void openWebAddress(const std::string& url);
// Tests see the addresses instead of the desktop opening them (nullptr: the desktop again).
void setWebAddressOpener(std::function<void(const std::string& url)> opener);

// Connects the button or action named `name` under root to handler; false when there is none.
bool wireClick(QWidget* root, const char* name, QObject* context, std::function<void()> handler);

}  // namespace lumo::ui
