#pragma once
// The notice box and the confirm box: the program's only message windows.
#include <QString>
#include <functional>

class QWidget;

namespace lumo::ui {

// Shows the notice box modally (centred on parent) and returns when it is closed.
void tsxx(const QString& message, QWidget* parent = nullptr);

// Shows the confirm box modally; true only when "确认" was clicked.
bool qrxx(const QString& message, QWidget* parent = nullptr);

// Test seam: while set, the boxes are not shown; the answerer receives the kind
// ("tsxx" or "qrxx") and the message, and its result answers qrxx.
using BoxAnswerer = std::function<bool(const QString& kind, const QString& message)>;
void setBoxAnswerer(BoxAnswerer answerer);

// Window widths and button positions the boxes take for a message (GBK byte length rule).
struct BoxGeometry {
    int width;
    int okLeft;
    int cancelLeft;  // -1 for the notice box
};
BoxGeometry tsxxGeometry(const QString& message);
BoxGeometry qrxxGeometry(const QString& message);

// The window the boxes centre on and belong to when no parent is given (the main window).
void setBoxOwner(QWidget* owner);
QWidget* boxOwner();

}  // namespace lumo::ui
