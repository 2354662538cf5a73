/*
 * Shows the program's two modal message boxes and computes their sizes from the message. Both
 * entry points first check a process-wide answerer; when one is set, the box is never shown.
 * Otherwise the box is prepared with the message, centred on the given parent or on the stored
 * owner window, and run modally.
 */
#include "shell/ui/boxes.h"

#include <QPointer>
#include <algorithm>

#include "base/gbk.h"
#include "shell/ui/boxpaint.h"
#include "shell/ui/tqrform.h"
#include "shell/ui/ttsform.h"

namespace lumo::ui {
namespace {

BoxAnswerer& answerer() {
    static BoxAnswerer a;
    return a;
}

// A QPointer, so the stored owner reads as null once that window is destroyed instead of dangling.
QPointer<QWidget>& owner() {
    static QPointer<QWidget> o;
    return o;
}

// Byte length of the message as the program's 8-bit text: a Chinese character counts 2.
int gbkLength(const QString& message) {
    return static_cast<int>(utf8ToGbk(message.toStdString()).size());
}

}  // namespace

void setBoxAnswerer(BoxAnswerer a) { answerer() = std::move(a); }

void setBoxOwner(QWidget* o) { owner() = o; }
QWidget* boxOwner() { return owner().data(); }

BoxGeometry tsxxGeometry(const QString& message) {
    // Width grows by 13 px per two GBK bytes. A 10-character Chinese message is 20 bytes, so the
    // width is 10*13+75 = 205 and OK sits at (205-75)/2 = 65; short messages keep the 180 floor.
    const int width = std::max(180, gbkLength(message) / 2 * 13 + 75);
    return {width, (width - 75) / 2, -1};
}

BoxGeometry qrxxGeometry(const QString& message) {
    // A 20-character Chinese message is 40 bytes, giving 20*13+80 = 340, OK at (340-163)/2 = 88
    // and Cancel 88 px further at 176; the 260 floor puts them at 48 and 136.
    const int width = std::max(260, gbkLength(message) / 2 * 13 + 80);
    const int ok = (width - 163) / 2;
    return {width, ok, ok + 88};
}

void tsxx(const QString& message, QWidget* parent) {
    if (answerer()) {
        answerer()(QStringLiteral("tsxx"), message);
        return;
    }
    Ttsform* box = Ttsform::instance();
    box->prepare(message);
    centreBoxOn(box, parent ? parent : boxOwner());
    box->exec();
}

bool qrxx(const QString& message, QWidget* parent) {
    if (answerer()) return answerer()(QStringLiteral("qrxx"), message);
    Tqrform* box = Tqrform::instance();
    box->prepare(message);
    centreBoxOn(box, parent ? parent : boxOwner());
    box->exec();
    return box->answer();
}

}  // namespace lumo::ui
