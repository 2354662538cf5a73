/*
 * Builds the category dialog at a fixed size. The name edit and both buttons are placed from
 * kWidth, so a different width keeps them against the right edge.
 */
#include "library/ui/tbtform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumo::ui {

Tbtform::Tbtform(QWidget* parent) : QDialog(parent) {
    setObjectName("Tbtform");
    // Wide enough for a window manager's title bar to show "新增小说分类" beside its buttons.
    setFixedSize(kWidth, 74);
    auto* label = new QLabel(QStringLiteral("分类名称："), this);
    label->setGeometry(8, 12, 64, 20);
    bookt = new QLineEdit(this);
    bookt->setObjectName("bookt");
    bookt->setGeometry(72, 10, kWidth - 80, 22);
    RzBitBtn1 = new QPushButton(this);
    RzBitBtn1->setObjectName("RzBitBtn1");
    RzBitBtn1->setGeometry(kWidth - 164, 42, 76, 24);
    // Being the default button, confirm is pressed by Enter in the name edit.
    RzBitBtn1->setDefault(true);
    cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName("RzBitBtn2");
    cancel->setGeometry(kWidth - 82, 42, 74, 24);
    // Only cancel is connected here, and it closes the dialog through reject.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace lumo::ui
