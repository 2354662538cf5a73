/*
 * Builds the chapter attributes dialog at fixed sizes: three labelled line edits 30 pixels apart,
 * a "..." button beside the address, and a save and a cancel button at the bottom. Only cancel
 * gets a handler here (reject); the save button's caption and the handlers of both buttons are
 * left to the code that opens the dialog.
 */
#include "library/ui/tzjsxform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumo::ui {

Tzjsxform::Tzjsxform(QWidget* parent) : QDialog(parent) {
    setObjectName("Tzjsxform");
    setWindowTitle(QStringLiteral("章节属性"));
    setFixedSize(400, 140);
    auto edit = [this](const QString& caption, const char* name, int top) {
        auto* label = new QLabel(caption, this);
        // The label sits 2 pixels lower than its edit, so the texts line up; labels take x 10 to
        // 80 and edits take 80 to 360.
        label->setGeometry(10, top + 2, 70, 20);
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setGeometry(80, top, 280, 22);
        return e;
    };
    zjnm = edit(QStringLiteral("章节名称："), "zjnm", 10);
    fjnm = edit(QStringLiteral("分卷名称："), "fjnm", 40);
    zjml = edit(QStringLiteral("章节地址："), "zjml", 70);
    RzBitBtn1 = new QPushButton(QStringLiteral("..."), this);
    RzBitBtn1->setObjectName("RzBitBtn1");
    RzBitBtn1->setGeometry(364, 70, 28, 22);
    RzBitBtn2 = new QPushButton(this);
    RzBitBtn2->setObjectName("RzBitBtn2");
    RzBitBtn2->setGeometry(200, 104, 80, 26);
    RzBitBtn2->setDefault(true);
    cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName("RzBitBtn3");
    cancel->setGeometry(290, 104, 80, 26);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace lumo::ui
