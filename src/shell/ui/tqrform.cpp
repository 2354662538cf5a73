#include "shell/ui/tqrform.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "shell/ui/boxes.h"
#include "shell/ui/boxpaint.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {

Tqrform::Tqrform(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tqrform"));
    setWindowTitle(QStringLiteral("墨页灯"));
    setModal(true);
    setFixedSize(253, 97);
    makeBoxPicture(this, true);
    qrxx_ = new QLabel(this);
    qrxx_->setObjectName(QStringLiteral("qrxx"));
    qrxx_->move(48, 24);
    // Messages quote names and texts from sites: shown as they are.
    makePlainLabel(qrxx_);
    ok_ = new QPushButton(QStringLiteral("确认"), this);
    ok_->setObjectName(QStringLiteral("RzBitBtn1"));
    ok_->setGeometry(45, 56, 75, 25);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("RzBitBtn2"));
    cancel_->setGeometry(133, 56, 75, 25);
    connect(ok_, &QPushButton::clicked, this, [this] {
        answer_ = true;
        accept();
    });
    // Cancel and the window's close button both leave answer_ false.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

Tqrform* Tqrform::instance() {
    static QPointer<Tqrform> box;
    if (!box) box = new Tqrform();
    return box;
}

void Tqrform::prepare(const QString& message) {
    answer_ = false;
    const BoxGeometry g = qrxxGeometry(message);
    setFixedSize(g.width, 97);
    ok_->move(g.okLeft, 56);
    cancel_->move(g.cancelLeft, 56);
    qrxx_->setText(message);
    qrxx_->adjustSize();
    // Every box opens on "确认", whichever button closed the last one: Enter means yes.
    ok_->setDefault(true);
    ok_->setFocus(Qt::OtherFocusReason);
}

void Tqrform::paintEvent(QPaintEvent*) { paintBoxBackground(this); }

}  // namespace lumo::ui
