/*
 * Keeps the bookmark menu "sqmenu" of the root window in step with the bookmark file of the novel
 * the chapter list shows. The constructor leaves the menu with exactly two fixed items, "加入书签" and
 * a separator. drawshuqian rebuilds everything after them, and newshuqian adds one submenu per
 * chapter. The ids encoded in object names ("bm", "vm", "dm" plus the chapter id) link each
 * submenu and its two actions back to the chapter. shuqian and delshuqian read the id back from
 * those names.
 */
#include "reading/ui/bookmarkmenu.h"

#include <QAction>
#include <QMenu>

#include "library/ui/chapterlist.h"
#include "reading/bookmarks.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {

namespace {
// The chapter key of a bookmark entry "<id>", or 0 when it is not a number.
int entryId(const std::string& text) {
    // With at most nine digits, stoi cannot overflow; an empty string or any non-digit gives 0.
    if (text.empty() || text.size() > 9) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    return std::stoi(text);
}

// An entry goes with its submenu, which owns the entry's action.
void dropItem(QAction* item) {
    // Deletion is deferred because delshuqian runs inside the triggered signal of an action in the
    // very submenu being dropped.
    if (QMenu* sub = item->menu())
        sub->deleteLater();
    else
        item->deleteLater();
}
}  // namespace

BookmarkMenu::BookmarkMenu(QWidget* root, ChapterList& chapterlist)
    : QObject(root), root_(root), chapterlist_(chapterlist) {
    if (!root) return;
    sqmenu_ = root->findChild<QMenu*>(QStringLiteral("sqmenu"));
    if (!sqmenu_) return;
    sqmenu_->clear();
    QAction* add = sqmenu_->addAction(QStringLiteral("加入书签"));
    add->setObjectName(QStringLiteral("N99"));
    connect(add, &QAction::triggered, this, [this] { N99Click(); });
    sqmenu_->addSeparator();
}

void BookmarkMenu::drawshuqian() {
    if (!sqmenu_) return;
    const QList<QAction*> items = sqmenu_->actions();
    // Index 2 skips the "加入书签" action and the separator added by the constructor.
    for (qsizetype i = 2; i < items.size(); ++i) {
        sqmenu_->removeAction(items[i]);
        dropItem(items[i]);
    }
    const int bookid = chapterlist_.currentNovel();
    if (!bookid) return;
    for (const std::string& id : lumo::bookmarkIds(bookid)) {
        // Only entries naming a chapter of the list show; the others stay in the file.
        const int zhangjieid = entryId(id);
        if (const std::optional<QString> name = chapterlist_.chapterName(zhangjieid))
            newshuqian(zhangjieid, *name);
    }
}

void BookmarkMenu::newshuqian(int zhangjieid, const QString& name) {
    if (!sqmenu_) return;
    auto* sub = new QMenu(captionText(name), sqmenu_);
    sub->setObjectName(QStringLiteral("bm%1").arg(zhangjieid));
    QAction* entry = sqmenu_->addMenu(sub);
    // The menu's own entry action gets the same "bm<id>" name, because delshuqian searches
    // sqmenu's actions by that name.
    entry->setObjectName(sub->objectName());
    QAction* go = sub->addAction(QStringLiteral("跳至书签"));
    go->setObjectName(QStringLiteral("vm%1").arg(zhangjieid));
    QAction* del = sub->addAction(QStringLiteral("删除书签"));
    del->setObjectName(QStringLiteral("dm%1").arg(zhangjieid));
    connect(go, &QAction::triggered, this, [this, go] { shuqian(go); });
    connect(del, &QAction::triggered, this, [this, del] { delshuqian(del); });
}

void BookmarkMenu::N99Click() {
    const std::optional<ListedChapter> chapter = chapterlist_.selectedChapter(false);
    if (!chapter) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    const int bookid = chapterlist_.currentNovel();
    const int zhangjieid = chapter->zhangjieid;
    if (!bookid || !zhangjieid) return;
    // An entry is added only when the file reports Added; any other result adds no entry.
    if (lumo::addBookmark(bookid, zhangjieid) == BookmarkAdd::Added)
        newshuqian(zhangjieid, chapter->title);
}

void BookmarkMenu::shuqian(QAction* item) {
    if (!item) return;
    // mid(2) strips the "vm" prefix, leaving the chapter id.
    chapterlist_.selectChapter(entryId(item->objectName().mid(2).toStdString()));
}

void BookmarkMenu::delshuqian(QAction* item) {
    if (!item || !sqmenu_) return;
    const QString entry = item->objectName().mid(2);
    const int bookid = chapterlist_.currentNovel();
    if (!bookid || !lumo::removeBookmark(bookid, entry.toStdString())) return;
    // Every action named "bm<id>" is removed, so duplicate entries for one chapter all go.
    for (QAction* a : sqmenu_->actions()) {
        if (a->objectName() != QLatin1String("bm") + entry) continue;
        sqmenu_->removeAction(a);
        dropItem(a);
    }
}

}  // namespace lumo::ui
