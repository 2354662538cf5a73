/*
 * Builds the fixed-size modal notice box: a plain label and a default "确认" button that accepts the
 * dialog. prepare fits the width and button to each message, and paintEvent draws the box
 * background.
 */
#include "shell/ui/ttsform.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "shell/ui/boxes.h"
#include "shell/ui/boxpaint.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {

Ttsform::Ttsform(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Ttsform"));
    setWindowTitle(QStringLiteral("墨页灯"));
    setModal(true);
    setFixedSize(168, 96);
    makeBoxPicture(this, false);
    tsxx_ = new QLabel(this);
    tsxx_->setObjectName(QStringLiteral("tsxx"));
    tsxx_->move(48, 24);
    // Messages quote names and texts from sites: shown as they are.
    makePlainLabel(tsxx_);
    ok_ = new QPushButton(QStringLiteral("确认"), this);
    ok_->setObjectName(QStringLiteral("RzBitBtn1"));
    ok_->setGeometry(46, 56, 75, 25);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

// QPointer turns null if the box is deleted, so the next call builds a fresh one instead of
// returning a dangling pointer.
Ttsform* Ttsform::instance() {
    static QPointer<Ttsform> box;
    if (!box) box = new Ttsform();
    return box;
}

// Only the width and the button's left change; the height stays 96. adjustSize runs after setText
// so the label fits the new message.
void Ttsform::prepare(const QString& message) {
    const BoxGeometry g = tsxxGeometry(message);
    setFixedSize(g.width, 96);
    ok_->move(g.okLeft, 56);
    tsxx_->setText(message);
    tsxx_->adjustSize();
}

void Ttsform::paintEvent(QPaintEvent*) { paintBoxBackground(this); }

}  // namespace lumo::ui
