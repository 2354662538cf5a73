/*
 * Lays out the novel search and edit dialog at a fixed size with absolute geometry. The upper half
 * holds the search type, the search and search settings buttons, the result list srlv and a status
 * bar along the bottom edge. The lower half holds edits for name, author and list address, a
 * category box, two check boxes, and the dob and cancel buttons. Every input gets an object name,
 * and only cancel is connected in the constructor.
 */
#include "library/ui/tsbform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <utility>

#include "base/ui/gridlines.h"

namespace lumo::ui {

Tsbform::Tsbform(QWidget* parent) : QDialog(parent) {
    setObjectName("Tsbform");
    setFixedSize(636, 393);
    // Labels are 22 high like the edits, so each label lines up with the field beside it.
    auto label = [this](const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 22);
    };

    // Search half: the novel search fills srlv.
    label(QStringLiteral("搜索方式："), 10, 10, 70);
    sbt = new QComboBox(this);
    sbt->setObjectName("sbt");
    sbt->addItems({QStringLiteral("书名"), QStringLiteral("作者")});
    sbt->setGeometry(80, 10, 80, 22);
    sbb = new QPushButton(QStringLiteral("搜索"), this);
    sbb->setObjectName("sbb");
    sbb->setGeometry(170, 9, 70, 24);
    searchConfig = new QPushButton(QStringLiteral("搜索配置"), this);
    searchConfig->setObjectName("searchConfig");
    searchConfig->setGeometry(250, 9, 80, 24);
    srlv = new QTreeWidget(this);
    srlv->setObjectName("srlv");
    srlv->setRootIsDecorated(false);
    srlv->setSelectionBehavior(QAbstractItemView::SelectRows);
    srlv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without its own labels the header would show the column's number.
    srlv->setHeaderLabels({QStringLiteral("书名"), QStringLiteral("网站"), QStringLiteral("作者"),
                           QStringLiteral("最新章节"), QStringLiteral("目录地址")});
    // The last column, 目录地址, gets no width. The header stretches it over the rest of the 616-pixel
    // list.
    for (auto [column, width] :
         {std::pair{0, 130}, std::pair{1, 90}, std::pair{2, 90}, std::pair{3, 150}})
        srlv->setColumnWidth(column, width);
    srlv->setGeometry(10, 40, 616, 190);
    showGridLines(srlv);
    statusBar = new QStatusBar(this);
    statusBar->setObjectName("RzStatusBar1");
    statusBar->setSizeGripEnabled(false);
    // At y 371 with height 22, the status bar fills the bottom of the 393-high dialog.
    statusBar->setGeometry(0, 371, 636, 22);

    // Add/edit half.
    auto edit = [this](const char* name, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setGeometry(x, y, w, 22);
        // The edit is returned so the caller can keep it in its member.
        return e;
    };
    label(QStringLiteral("小说名称："), 10, 242, 70);
    bookn = edit("bookn", 80, 242, 230);
    label(QStringLiteral("作者："), 330, 242, 50);
    authorn = edit("authorn", 380, 242, 120);
    label(QStringLiteral("分类："), 10, 272, 70);
    bookt = new QComboBox(this);
    bookt->setObjectName("bookt");
    bookt->setGeometry(80, 272, 230, 22);
    label(QStringLiteral("小说目录："), 10, 302, 70);
    // The edit ends at x 590, leaving room for bookmOpen, whose right edge at 626 matches srlv's.
    bookm = edit("bookm", 80, 302, 510);
    bookmOpen = new QToolButton(this);
    bookmOpen->setObjectName("bookmOpen");
    bookmOpen->setText(QStringLiteral("..."));
    bookmOpen->setGeometry(596, 302, 30, 22);
    // Both check boxes sit on the category row, to the right of the category box.
    downt = new QCheckBox(QStringLiteral("不再更新"), this);
    downt->setObjectName("downt");
    downt->setGeometry(330, 272, 90, 22);
    zhunqs = new QCheckBox(QStringLiteral("准确搜索"), this);
    zhunqs->setObjectName("zhunqs");
    zhunqs->setGeometry(430, 272, 90, 22);
    // dob gets no caption in the constructor.
    dob = new QPushButton(this);
    dob->setObjectName("dob");
    dob->setGeometry(446, 336, 86, 26);
    cancel = new QPushButton(QStringLiteral("取消"), this);
    // The object name differs from the member name cancel.
    cancel->setObjectName("RzBitBtn2");
    cancel->setGeometry(540, 336, 86, 26);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace lumo::ui
