/*
 * Keeps glmenu, the menu of filtered chapters of the current novel. Its first two actions are the
 * fixed item N101 ("加入过滤") and a separator. Each filtered chapter follows them as a submenu named
 * "bg<id>", holding one "取消过滤" action named "dg<id>". Filtering a chapter removes its row from
 * mululv and adds a submenu. Undoing it reads the id back from the submenu's objectName, passes it
 * to library_.deleteChapter and drops the submenu.
 */
#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include "base/ui/commandmenu.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/ui/chapterlist.h"
#include "library/ui/chapterrows.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {

// An existing N101 is reused. Otherwise the menu is emptied and both fixed entries are rebuilt, so
// drawguolv can always skip indexes 0 and 1.
void ChapterList::wireFilterMenu() {
    if (glmenu_) {
        QAction* add = CommandMenu(glmenu_).find("N101");
        if (!add) {
            glmenu_->clear();
            add = glmenu_->addAction(QStringLiteral("加入过滤"));
            add->setObjectName("N101");
            glmenu_->addSeparator();
        } else if (glmenu_->actions().size() < 2) {
            glmenu_->addSeparator();
        }
        connect(add, &QAction::triggered, this, [this] { N101Click(); });
    }
}

// ---------------------------------------------------------------------------------------------
// Filter menu

void ChapterList::newguolv(int zhangjieid, const std::string& name) {
    if (!glmenu_) return;
    const QString id = QString::number(zhangjieid);
    auto* item = new QMenu(captionText(fromGbk(name)), glmenu_);
    // Both the submenu and its action carry "bg<id>"; delguolv reads the id back from the
    // submenu's name.
    item->setObjectName(QStringLiteral("bg") + id);
    item->menuAction()->setObjectName(QStringLiteral("bg") + id);
    QAction* undo = item->addAction(QStringLiteral("取消过滤"));
    undo->setObjectName(QStringLiteral("dg") + id);
    connect(undo, &QAction::triggered, this, [this, undo] { delguolv(undo); });
    glmenu_->addMenu(item);
}

void ChapterList::drawguolv() {
    if (!glmenu_) return;
    // Works on a copy, because removing actions changes glmenu_'s own list. Starting at index 2
    // keeps N101 and its separator.
    const QList<QAction*> actions = glmenu_->actions();
    for (int i = 2; i < actions.size(); ++i) {
        glmenu_->removeAction(actions[i]);
        // Submenus are detached and deleted later, while plain actions are only removed.
        if (QMenu* sub = actions[i]->menu()) {
            sub->setParent(nullptr);
            sub->deleteLater();
        }
    }
    // With no novel loaded, only the fixed entries are left.
    if (!bookid_) return;
    auto filtered = library_.filteredChapters(bookid_);
    if (!filtered) return;
    for (const ChapterRef& c : *filtered) newguolv(c.zhangjieid, c.zhangjiename);
}

void ChapterList::delguolv(QAction* item) {
    if (!bookid_ || !item || !glmenu_) return;
    // The undo action's parent is the submenu made in newguolv. The id follows the two-letter
    // prefix, so "bg42" gives 42.
    auto* parent = qobject_cast<QMenu*>(item->parent());
    if (!parent) return;
    bool ok = false;
    const int id = parent->objectName().mid(2).toInt(&ok);
    // When the id does not parse or the library call fails, the submenu stays.
    if (!ok || !library_.deleteChapter(bookid_, id)) return;
    glmenu_->removeAction(parent->menuAction());
    parent->deleteLater();
}

void ChapterList::N101Click() {
    if (!bookid_ || !mululv_) return;
    QTreeWidgetItem* row = selectedRow();
    if (!row) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    if (!qrxx(QStringLiteral("确实要将当前章节设为过滤章节？设置后将不在章节列表中显示！"), root_))
        return;
    const int id = zhangjieidOf(row);
    if (!library_.filterChapter(bookid_, id)) return;
    // The name is read from the row before the row is deleted.
    newguolv(id, toGbk(row->text(0)));
    // Deleting the item also removes it from mululv.
    delete row;
    // A filtered chapter no longer counts as unread.
    emit unreadChanged(bookid_);
    // It was the chapter shown: the page must not go on showing it.
    emit shownChapterChanged();
}

}  // namespace lumo::ui
