// The bookshelf tree driven by its menu items, buttons and dialogs, checked against the library.
#include "library/ui/bookshelf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "base/ui/qgbk.h"
#include "fixture.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tbtform.h"
#include "library/ui/tpitem.h"
#include "library/ui/tsbform.h"
#include "shell/ui/tmainform.h"

using namespace lumo;
using namespace lumo::test;
using lumo::ui::Bookshelf;
using lumo::ui::TPItem;

namespace {

// Fills the category dialog with `name` and clicks its confirm button.
std::function<void(QDialog&)> typeName(const QString& name, bool* closed = nullptr) {
    // The fixture runs the lambda when the dialog opens, after typeName has returned, so it holds
    // copies of the name and the flag pointer.
    return [name, closed](QDialog& d) {
        auto& f = static_cast<ui::Tbtform&>(d);
        f.bookt->setText(name);
        f.RzBitBtn1->click();
        // closed is written only when a pointer is given, and is true only if the confirm accepted
        // the dialog.
        if (closed) *closed = f.result() == QDialog::Accepted;
    };
}

struct NovelInput {
    QString title, author, category, url;
};

// Fills the novel dialog the same way. A null category keeps the combo box's current choice; a
// category not in the box makes findText return -1, which clears the choice.
std::function<void(QDialog&)> novel(const NovelInput& in, bool* closed = nullptr) {
    return [in, closed](QDialog& d) {
        auto& f = static_cast<ui::Tsbform&>(d);
        f.bookn->setText(in.title);
        f.authorn->setText(in.author);
        if (!in.category.isNull()) f.bookt->setCurrentIndex(f.bookt->findText(in.category));
        f.bookm->setText(in.url);
        f.dob->click();
        if (closed) *closed = f.result() == QDialog::Accepted;
    };
}

// Each novel keeps its files in book/<bookid> under the program path.
std::filesystem::path novelFolder(int bookid) {
    return std::filesystem::path(programPath("book/" + std::to_string(bookid)));
}

// Puts files at two levels, so the folder is gone only if a deletion removes it recursively.
void makeNovelFolder(int bookid) {
    std::filesystem::create_directories(novelFolder(bookid) / "7");
    std::ofstream(novelFolder(bookid) / "7.txt") << "text";
    std::ofstream(novelFolder(bookid) / "7" / "a.jpg") << "img";
}

}  // namespace

class BookshelfTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> fx;
    // Declared after fx, so it is destroyed first. start and cleanup also reset it before fx,
    // because it is built from fx's library, settings and window.
    std::unique_ptr<Bookshelf> shelf;
    // Every id the shelf asked to update, in order, collected from updateRequested.
    std::vector<int> updates;

    // Builds a fresh fixture and shelf for each test. With openLibrary false the fixture's library
    // is not opened. The old shelf goes before its fixture is replaced.
    void start(bool openLibrary = true) {
        shelf.reset();
        fx = std::make_unique<Fixture>(openLibrary);
        shelf = std::make_unique<Bookshelf>(*fx->library, *fx->settings, fx->window.get());
        // Clears any Qt parent, so the unique_ptr alone deletes the shelf and the window's
        // destruction cannot delete it a second time.
        shelf->setParent(nullptr);
        updates.clear();
        QObject::connect(shelf.get(), &Bookshelf::updateRequested,
                         [this](int id) { updates.push_back(id); });
        // Builds the tree from the library, so the shelf starts out showing what is stored.
        shelf->drawbookpanel();
    }
    TPItem* category(int i) { return static_cast<TPItem*>(shelf->rootNode()->child(i)); }
    // Passes downtype 0 and no duplicate check. The new node is taken to be the category's last
    // child.
    TPItem* addNovel(TPItem* cat, const char* title, const char* url = "http://a/") {
        shelf->newbook_do(gbk(title), "", cat->name, url, 0, false);
        return static_cast<TPItem*>(cat->child(cat->childCount() - 1));
    }
    void select(QTreeWidgetItem* node) {
        fx->booktree->clearSelection();
        if (node) node->setSelected(true);
    }
    // Category names in the order the library gives them for the shelf. They are kept as stored
    // GBK bytes so they compare with gbk() results.
    std::vector<std::string> categoryNamesInLibrary() {
        std::vector<std::string> names;
        const auto types = fx->library->typesForShelf();
        for (const TypeRow& t : *types) names.push_back(t.typename_);
        return names;
    }

  private slots:
    // Runs after every test, shelf before fixture, so a failing test leaves nothing behind for the
    // next one.
    void cleanup() {
        shelf.reset();
        fx.reset();
    }

    void emptyLibraryShowsOnlyTheRoot() {
        start();
        QCOMPARE(fx->booktree->topLevelItemCount(), 1);
        QCOMPARE(shelf->rootNode()->text(0), QString("我的书架"));
        QCOMPARE(shelf->rootNode()->childCount(), 0);
        // No category: the novel dialog's confirm does nothing.
        bool closed = true;
        // closed starts true, so the assertion proves the confirm left the dialog open.
        // RzToolButton15 opens the novel dialog.
        fx->dialog = novel({"书", "", QString(), "http://x/"}, &closed);
        fx->window->findChild<QToolButton*>("RzToolButton15")->click();
        QVERIFY(!closed);
        QVERIFY(fx->library->typesForShelf()->empty());
    }

    void libraryThatFailedToOpen() {
        // With the library not open, adding a category through N9 and a novel through N4 leaves
        // the root empty and requests no update.
        start(false);
        QCOMPARE(fx->booktree->topLevelItemCount(), 1);
        QCOMPARE(shelf->rootNode()->childCount(), 0);
        fx->dialog = typeName("分类");
        fx->trigger("N9");
        fx->dialog = novel({"书", "", "分类", "http://x/"});
        fx->trigger("N4");
        QCOMPARE(shelf->rootNode()->childCount(), 0);
        QVERIFY(updates.empty());
    }

    void addingCategories() {
        start();
        struct Case {
            const char* name;
            bool added;
            const char* message;
        } cases[] = {
            {"玄幻", true, nullptr},
            {"It's \"quoted\"", true, nullptr},
            {"   ", false, nullptr},
            {"", false, nullptr},
            {"玄幻", false, "分类名称重复!"},
            {"it's \"QUOTED\"", false, "分类名称重复!"},  // case does not make a new name
        };
        int expected = 0;
        // The message boxes are cleared for each case, so a case with no message proves none was
        // shown. The category count grows only on the accepted cases.
        for (const Case& c : cases) {
            fx->boxes.seen.clear();
            bool closed = false;
            fx->dialog = typeName(QString::fromUtf8(c.name), &closed);
            fx->trigger("N9");
            QCOMPARE(closed, c.added);
            if (c.added) ++expected;
            QCOMPARE(shelf->rootNode()->childCount(), expected);
            QCOMPARE(int(categoryNamesInLibrary().size()), expected);
            if (c.message)
                QVERIFY(fx->boxes.saw("tsxx", QString::fromUtf8(c.message)));
            else
                QVERIFY(fx->boxes.seen.isEmpty());
        }
        // The quoted name is stored byte for byte in GBK and shown unchanged in the tree.
        QCOMPARE(categoryNamesInLibrary()[1], gbk("It's \"quoted\""));
        QCOMPARE(category(1)->text(0), QString("It's \"quoted\""));
        // The first category gets ordering position 1 in the library.
        QCOMPARE(*fx->library->typePaix(category(0)->id), 1);
    }

    // The novel dialog's search result list is headed by its columns, not by numbers.
    void searchResultListHeader() {
        start();
        QTreeWidget* srlv = shelf->sbform()->srlv;
        QStringList labels;
        for (int i = 0; i < srlv->columnCount(); ++i) labels << srlv->headerItem()->text(i);
        QCOMPARE(labels, (QStringList{"书名", "网站", "作者", "最新章节", "目录地址"}));
    }

    // The first category of an empty shelf appears under an open root.
    void firstCategoryOfAnEmptyShelfIsInSight() {
        start();
        // The root starts collapsed, so the later check proves that adding the category opened it.
        QVERIFY(!shelf->rootNode()->isExpanded());
        fx->dialog = typeName("玄幻");
        fx->trigger("N9");
        QCOMPARE(shelf->rootNode()->childCount(), 1);
        QVERIFY(shelf->rootNode()->isExpanded());
    }

    void renamingCategories() {
        start();
        shelf->newbookt_do(gbk("甲"));
        shelf->newbookt_do(gbk("乙"));
        TPItem* n = addNovel(category(0), "书");

        // Not a category selected: the notice, and no dialog.
        select(n);
        // N10 with a novel selected shows the notice and opens no dialog.
        fx->trigger("N10");
        QVERIFY(fx->boxes.saw("tsxx", "当前未选中小说分类!"));
        QCOMPARE(fx->dialogsShown, 0);

        select(category(0));
        bool closed = false;
        fx->dialog = typeName("乙", &closed);
        fx->trigger("N10");
        QVERIFY(!closed);
        QVERIFY(fx->boxes.saw("tsxx", "分类名称与其他分类重复!"));

        // Its own name is no clash: the duplicate check leaves out the category being renamed.
        fx->dialog = typeName("甲", &closed);  // its own name
        fx->trigger("N10");
        QVERIFY(closed);

        fx->dialog = typeName("丙", &closed);
        fx->trigger("N10");
        QVERIFY(closed);
        QCOMPARE(category(0)->text(0), QString("丙"));
        // The new name reaches both the node and the library row.
        QCOMPARE(categoryNamesInLibrary()[0], gbk("丙"));
    }

    void addingNovels() {
        start();
        shelf->newbookt_do(gbk("甲"));
        shelf->newbookt_do(gbk("乙"));
        select(category(1));
        // The menu's 新增小说 preselects the selected category; the dialog adds the novel,
        // selects it and starts its update.
        const QString longTitle = QString(3000, QChar(0x4E66));
        bool closed = false;
        QString preselected;
        // Records the combo's choice when the dialog opens, then fills the rest. The null category
        // keeps that choice, so the novel goes to 乙.
        fx->dialog = [&](QDialog& d) {
            preselected = static_cast<ui::Tsbform&>(d).bookt->currentText();
            novel({longTitle, "作者'\"", QString(), "http://site/1/"}, &closed)(d);
        };
        fx->trigger("N4");
        QCOMPARE(preselected, QString("乙"));
        QVERIFY(closed);
        QCOMPARE(category(1)->childCount(), 1);
        auto* node = static_cast<TPItem*>(category(1)->child(0));
        QCOMPARE(node->text(0), longTitle);
        QVERIFY(node->isSelected());
        // Exactly one update request, for the new novel's id.
        QCOMPARE(updates, std::vector<int>{node->id});
        auto rows = *fx->library->novelsOfType(category(1)->id);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].bookname, ui::toGbk(longTitle));
        QCOMPARE(rows[0].authorname, gbk("作者'\""));

        // Blank required fields: nothing.
        for (NovelInput in :
             {NovelInput{"  ", "", "甲", "http://x/"}, NovelInput{"书", "", "甲", "  "}}) {
            closed = true;
            fx->dialog = novel(in, &closed);
            fx->trigger("N4");
            QVERIFY(!closed);
        }
        QCOMPARE(category(0)->childCount(), 0);

        // While an update runs the novel is stored without starting its update.
        shelf->setUpdateRunning(true);
        shelf->newbook_do(gbk("二"), "", gbk("甲"), "http://x/2", 0, false);
        QCOMPARE(category(0)->childCount(), 1);
        QCOMPARE(updates.size(), size_t(1));

        // The duplicate check (network bookshelf) skips a novel already there.
        shelf->newbook_do(gbk("二"), "", gbk("甲"), "HTTP://X/2", 0, true);
        QCOMPARE(category(0)->childCount(), 1);

        // A category that does not exist yet is made for the novel.
        shelf->newbook_do(gbk("三"), "", gbk("新"), "http://x/3", 1, false);
        QCOMPARE(category(2)->text(0), QString("新"));
        auto row = (*fx->library->novelsOfType(category(2)->id))[0];
        QCOMPARE(row.downtype, 1);
        QCOMPARE(static_cast<TPItem*>(category(2)->child(0))->downtype, 1);
    }

    void editingNovels() {
        start();
        shelf->newbookt_do(gbk("甲"));
        shelf->newbookt_do(gbk("乙"));
        TPItem* a = addNovel(category(0), "一");
        TPItem* b = addNovel(category(1), "二");
        // The library row and the node both get downtype 1, so the dialog has a checked box to
        // show for b.
        fx->library->editNovel(b->id, category(1)->id, b->name, "", b->muluurl, 1);
        b->downtype = 1;

        QString preselected;
        bool downt = false, downtShown = false;
        // Records what the dialog shows on opening: the preselected category, and whether the
        // downt box is checked and visible.
        auto look = [&](QDialog& d) {
            auto& f = static_cast<ui::Tsbform&>(d);
            preselected = f.bookt->currentText();
            downt = f.downt->isChecked();
            downtShown = !f.downt->isHidden();
        };
        fx->dialog = [&](QDialog& d) {
            look(d);
            static_cast<ui::Tsbform&>(d).dob->click();
        };
        select(b);
        fx->trigger("N5");
        QCOMPARE(preselected, QString("乙"));
        QVERIFY(downt);
        QVERIFY(downtShown);
        QCOMPARE(b->parent(), category(1));  // saved unchanged: stays

        // This time the dialog for a is only inspected and not confirmed.
        fx->dialog = look;
        select(a);
        fx->trigger("N5");
        QVERIFY(!downt);  // its own downtype, not the last novel's

        // Changing the category moves the novel to the end of the other category.
        fx->dialog = novel({"一改", "", "乙", "http://a/"});
        fx->trigger("N5");
        QCOMPARE(a->parent(), category(1));
        QCOMPARE(category(1)->child(1), a);
        auto rows = *fx->library->novelsOfType(category(1)->id);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[1].bookname, gbk("一改"));

        // With a category selected, N5 shows the notice instead of the dialog.
        select(category(0));
        fx->boxes.seen.clear();
        fx->trigger("N5");
        QVERIFY(fx->boxes.saw("tsxx", "当前没有选中小说!"));
    }

    void unreadCountAndBold() {
        start();
        shelf->newbookt_do(gbk("甲"));
        TPItem* n = addNovel(category(0), "书");
        // Four chapters with numbered addresses at positions 1 to 4, none of them read.
        for (int i = 1; i <= 4; ++i) fx->library->addChapter(n->id, "c", "", numbered("u", i), i);
        auto list = *fx->library->chapterList(n->id, ChapterOrder::ByPaix);
        // list[3] is the fourth chapter by position. Four chapters with one filtered leaves 3
        // unread.
        fx->library->filterChapter(n->id, list[3].zhangjieid);  // filtered: never counts

        // redrawbookx redraws only this novel from the library: 3 unread gives the count in
        // brackets and a bold font.
        shelf->redrawbookx(n->id);
        QCOMPARE(n->text(0), QString("书(3)"));
        QVERIFY(n->font(0).bold());

        // Every chapter is marked with 1, so nothing is unread: a plain title that is not bold.
        fx->library->markAllChapters(n->id, 1);
        shelf->redrawbookx(n->id);
        QCOMPARE(n->text(0), QString("书"));
        QVERIFY(!n->font(0).bold());

        // Drawn from the library: the same text and bold state.
        fx->library->markAllChapters(n->id, 0);
        // The whole panel is rebuilt from the library, so the node is new and its count comes from
        // the stored chapters.
        shelf->drawbookpanel();
        auto* drawn = static_cast<TPItem*>(category(0)->child(0));
        QCOMPARE(drawn->text(0), QString("书(3)"));
        QVERIFY(drawn->font(0).bold());
        QCOMPARE(drawn->noreadcount, 3);
    }

    // Each level's picture is made once and shared by its nodes: a shelf of thousands of
    // novels holds four pictures, not one per node.
    void nodesShareTheirLevelsPicture() {
        start();
        for (const char* name : {"甲", "乙", "丙"}) {
            // Three categories of four novels each are written straight into the library, not
            // through the shelf.
            auto id = fx->library->appendType(gbk(name));
            QVERIFY(id);
            for (int i = 1; i <= 4; ++i)
                QVERIFY(
                    fx->library->appendNovel(*id, numbered(gbk("书"), i), "", numbered("u", i)));
        }
        std::vector<qint64> before;
        // Two full draws. Each one collects the icons' cache keys per tree level: root 0, category
        // 1, novel 2.
        for (int round = 0; round < 2; ++round) {
            shelf->drawbookpanel();
            std::map<int, std::set<qint64>> keys;  // level -> the icons' cache keys
            for (QTreeWidgetItemIterator it(fx->booktree); *it; ++it)
                keys[ui::nodeLevel(*it)].insert((*it)->icon(0).cacheKey());
            QCOMPARE(category(2)->childCount(), 4);
            std::vector<qint64> shared;
            for (int level : {0, 1, 2}) {
                // One key per level means all nodes of a level share one picture. Three distinct
                // keys mean the levels do not share with each other.
                QCOMPARE(keys[level].size(), size_t(1));
                shared.push_back(*keys[level].begin());
            }
            QCOMPARE(std::set<qint64>(shared.begin(), shared.end()).size(), size_t(3));
            // Drawn again: the same pictures, none made anew.
            if (round == 1) QCOMPARE(shared, before);
            before = shared;
        }
        // Picture 3 while a novel updates is shared too, and 2 comes back after it.
        auto* a = static_cast<TPItem*>(category(0)->child(1));
        auto* b = static_cast<TPItem*>(category(2)->child(3));
        // The two novels are in different categories.
        shelf->setUpdating(a->id, true);
        shelf->setUpdating(b->id, true);
        // Both updating novels share one picture, and it differs from the novel level's picture.
        QCOMPARE(a->icon(0).cacheKey(), b->icon(0).cacheKey());
        QVERIFY(a->icon(0).cacheKey() != before[2]);
        shelf->setUpdating(a->id, false);
        // Once the flag is cleared, the node gets back the level's picture made in the first draw.
        QCOMPARE(a->icon(0).cacheKey(), before[2]);
    }

    void dragAndDrop() {
        start();
        for (const char* name : {"甲", "乙", "丙"}) shelf->newbookt_do(gbk(name));
        TPItem *a1 = addNovel(category(0), "a1"), *a2 = addNovel(category(0), "a2"),
               *b1 = addNovel(category(1), "b1");
        // One unread chapter makes a1 bold; the check after the drop shows that a move keeps this
        // state.
        fx->library->addChapter(a1->id, "c", "", "u", 1);
        shelf->redrawbookx(a1->id);
        TPItem *jia = category(0), *yi = category(1), *bing = category(2);

        struct Case {
            QTreeWidgetItem* moving;
            QTreeWidgetItem* target;
            bool allowed;
        } refused[] = {
            {a1, jia, false},                 // onto its own category
            {jia, b1, false},                 // a category onto a novel
            {jia, jia, false},                // onto itself
            {jia, shelf->rootNode(), false},  // onto the root
            {shelf->rootNode(), jia, false},  // the root never drags
            {a1, nullptr, false},
        };
        // canDrop judges the selected node against the target, so each case selects its moving
        // node first.
        for (const Case& c : refused) {
            select(c.moving);
            QCOMPARE(shelf->canDrop(c.target), c.allowed);
        }
        QVERIFY(!Bookshelf::canDrag(shelf->rootNode()));
        QVERIFY(Bookshelf::canDrag(jia) && Bookshelf::canDrag(a1));

        // A novel onto another category: that category's last novel.
        select(a1);
        // Dropped on a category, a1 follows b1 in 乙, in the tree and in the library's order.
        shelf->dropOn(yi);
        QCOMPARE(yi->child(1), a1);
        QVERIFY(a1->font(0).bold());
        auto inYi = *fx->library->novelsOfType(yi->id);
        QCOMPARE(inYi.size(), size_t(2));
        QCOMPARE(inYi[1].bookid, a1->id);

        // A novel onto a novel of another category: just before it, in that category.
        select(a2);
        // Dropped on a novel, a2 goes before b1 at index 0, and 甲 is left with no novels.
        shelf->dropOn(b1);
        QCOMPARE(yi->indexOfChild(a2), 0);
        inYi = *fx->library->novelsOfType(yi->id);
        QCOMPARE(inYi.size(), size_t(3));
        QCOMPARE(inYi[0].bookid, a2->id);
        QCOMPARE(inYi[1].bookid, b1->id);
        QVERIFY(fx->library->novelsOfType(jia->id)->empty());

        // A category before another: the library's order follows.
        select(bing);
        // 丙 dropped onto 甲 goes first, giving 丙 甲 乙. Dropped onto 乙 it goes just before 乙, giving
        // 甲 丙 乙.
        shelf->dropOn(jia);
        QCOMPARE(shelf->rootNode()->child(0), bing);
        QCOMPARE(categoryNamesInLibrary(),
                 (std::vector<std::string>{gbk("丙"), gbk("甲"), gbk("乙")}));
        select(bing);
        shelf->dropOn(yi);
        QCOMPARE(categoryNamesInLibrary(),
                 (std::vector<std::string>{gbk("甲"), gbk("丙"), gbk("乙")}));
        QCOMPARE(shelf->rootNode()->child(1), bing);
    }

    void deletingNovelsAndCategories() {
        start();
        shelf->newbookt_do(gbk("甲"));
        shelf->newbookt_do(gbk("乙"));
        TPItem* a = addNovel(category(0), "a");
        TPItem* b = addNovel(category(0), "b");
        TPItem* c = addNovel(category(1), "c");
        const int aid = a->id, bid = b->id, cid = c->id;
        for (int id : {aid, bid, cid}) {
            fx->library->addChapter(id, "c", "", "u", 1);
            makeNovelFolder(id);
        }
        std::vector<int> released;
        // Collects the ids the shelf announces before it deletes a novel.
        QObject::connect(shelf.get(), &Bookshelf::novelDeleting,
                         [&](int id) { released.push_back(id); });

        // Cancelled: nothing happens.
        fx->boxes.answers = {false};
        select(c);
        fx->window->findChild<QToolButton*>("RzToolButton17")->click();
        QVERIFY(fx->boxes.saw("qrxx", "确认要删除当前小说？"));
        QCOMPARE(category(1)->childCount(), 1);

        // The Delete key on a novel deletes it after the question.
        QTest::keyClick(fx->booktree, Qt::Key_Delete);
        QCOMPARE(category(1)->childCount(), 0);
        QVERIFY(!std::filesystem::exists(novelFolder(cid)));
        QVERIFY(fx->library->chapterList(cid, ChapterOrder::ByPaix)->empty());
        QCOMPARE(released, std::vector<int>{cid});

        // A category with its novels: one question, every novel's rows and folder go.
        fx->boxes.seen.clear();
        select(category(0));
        // One question for the whole category and none per novel. 甲's novels lose their folders
        // and chapters, and only 乙 remains.
        QTest::keyClick(fx->booktree, Qt::Key_Delete);
        QCOMPARE(fx->boxes.seen,
                 QStringList{"qrxx:确实要删除当前分类？删除的同时将删除分类下所有小说！"});
        QCOMPARE(shelf->rootNode()->childCount(), 1);
        QCOMPARE(categoryNamesInLibrary(), std::vector<std::string>{gbk("乙")});
        for (int id : {aid, bid}) {
            QVERIFY(!std::filesystem::exists(novelFolder(id)));
            QVERIFY(fx->library->chapterList(id, ChapterOrder::ByPaix)->empty());
        }

        fx->boxes.seen.clear();
        select(shelf->rootNode());
        // With the root selected, neither command has a target: N12 and N7 give their notices in
        // that order.
        fx->trigger("N12");
        fx->trigger("N7");
        QCOMPARE(fx->boxes.seen,
                 (QStringList{"tsxx:当前未选中小说分类!", "tsxx:当前没有选中小说!"}));
    }

    void deletingWhenTheLibraryFails() {
        // The novel's row cannot be deleted: its node and folder stay.
        start();
        shelf->newbookt_do(gbk("甲"));
        TPItem* a = addNovel(category(0), "a");
        makeNovelFolder(a->id);
        // The library's connection is ended, so the deletions in the library fail and the shelf
        // keeps everything.
        fx->library->connectionend();
        select(a);
        fx->trigger("N7");
        QCOMPARE(category(0)->childCount(), 1);
        QVERIFY(std::filesystem::exists(novelFolder(a->id) / "7.txt"));
        select(category(0));
        fx->trigger("N12");
        QCOMPARE(shelf->rootNode()->childCount(), 1);
    }

    void updateCommands() {
        start();
        shelf->newbookt_do(gbk("甲"));
        TPItem* a = addNovel(category(0), "a");
        updates.clear();
        // Not running: N14 requests an update of the selected novel.
        shelf->setUpdateRunning(false);
        select(a);
        fx->trigger("N14");
        QCOMPARE(updates, std::vector<int>{a->id});
        // While running, N14 gives the notice and updates keeps its single id.
        shelf->setUpdateRunning(true);
        fx->trigger("N14");
        QVERIFY(fx->boxes.saw("tsxx", "当前有小说正在更新，不可以同时更新多本小说!"));
        QCOMPARE(updates.size(), size_t(1));
        // The node being updated stops its update before it goes.
        int stopped = 0;
        QObject::connect(shelf.get(), &Bookshelf::stopRequested, [&] { ++stopped; });
        shelf->setUpdating(a->id, true);
        // Deleting the novel marked as updating emits stopRequested exactly once.
        shelf->delebook(a, true);
        QCOMPARE(stopped, 1);
    }

    void fillsTheMainWindow() {
        // The controllers find every widget of the real main window by its name.
        start();
        // The real main window, not the fixture's. Both controllers attach to its widgets and
        // actions by name.
        ui::Tmainform main(false);
        Bookshelf books(*fx->library, *fx->settings, &main);
        ui::ChapterList chapters(*fx->library, *fx->settings, &main);
        QCOMPARE(books.booktree(), main.booktree());
        QCOMPARE(chapters.mululv(), main.mululv());
        for (const char* name : {"N4", "N5", "N6", "N7", "N9", "N10", "N12", "N14", "N15"})
            QVERIFY2(main.bookmenu()->findChild<QAction*>(name), name);
        for (const char* name : {"N47", "N55", "N70", "N76", "N80", "N82", "N93", "N98"})
            QVERIFY2(main.zjmenu()->findChild<QAction*>(name), name);
        QCOMPARE(main.zjmenu()->findChildren<QAction*>("N112").size(), 1);
        // The move lock starts out on.
        QVERIFY(chapters.moveLocked());
        QCOMPARE(main.glmenu()->actions().size(), 2);
        fx->library->appendType(gbk("甲"));
        books.drawbookpanel();
        QCOMPARE(books.rootNode()->child(0)->text(0), QString("甲"));
        // This window's button opens the novel dialog through the fixture's dialog hook, and it is
        // counted once.
        main.findChild<QToolButton*>("RzToolButton15")->click();
        QCOMPARE(fx->dialogsShown, 1);
    }

    void menuItemsOfTheMainWindow() {
        // Every item the two controllers own, by name, with its caption and its submenu.
        start();
        ui::Tmainform main(false);
        Bookshelf books(*fx->library, *fx->settings, &main);
        ui::ChapterList chapters(*fx->library, *fx->settings, &main);
        struct Item {
            QMenu* menu;
            const char* submenu;  // nullptr: the menu itself
            const char* name;
            const char* caption;
        } items[] = {
            {main.bookmenu(), nullptr, "N4", "新增小说"},
            {main.bookmenu(), nullptr, "N5", "小说属性"},
            {main.bookmenu(), nullptr, "N6", "访问网页"},
            {main.bookmenu(), nullptr, "N7", "删除小说"},
            {main.bookmenu(), nullptr, "N9", "新增分类"},
            {main.bookmenu(), nullptr, "N10", "修改分类"},
            {main.bookmenu(), nullptr, "N12", "删除分类"},
            {main.bookmenu(), nullptr, "N14", "下载更新"},
            {main.bookmenu(), nullptr, "N15", "停止更新"},
            {main.zjmenu(), "选择", "N47", "全选"},
            {main.zjmenu(), "选择", "N52", "反选"},
            {main.zjmenu(), "选择", "N49", "选择所有已读章节"},
            {main.zjmenu(), "选择", "N50", "选择所有未读章节"},
            {main.zjmenu(), "选择", "N53", "选择此章以上所有章节"},
            {main.zjmenu(), "选择", "N54", "选择本分卷所有章节"},
            {main.zjmenu(), "标记", "N55", "标记为已读"},
            {main.zjmenu(), "标记", "N56", "标记为未读"},
            {main.zjmenu(), "标记", "N58", "全部标记为已读"},
            {main.zjmenu(), "标记", "N59", "全部标记为未读"},
            {main.zjmenu(), "标记", "N61", "此章以上章节标记为已读"},
            {main.zjmenu(), "跳转", "N62", "跳转至未读章节"},
            {main.zjmenu(), "跳转", "N90", "跳转至上一章"},
            {main.zjmenu(), "跳转", "N91", "跳转至下一章"},
            {main.zjmenu(), "跳转", "N63", "跳转至第一章"},
            {main.zjmenu(), "跳转", "N64", "跳转至最后一章"},
            {main.zjmenu(), "编辑", "N70", "编辑章节内容"},
            {main.zjmenu(), "编辑", "N71", "编辑章节属性"},
            {main.zjmenu(), "重新下载", "N76", "章节名称及分卷名称"},
            {main.zjmenu(), "添加章节", "N93", "新增章节"},
            {main.zjmenu(), "添加章节", "N94", "插入章节"},
            {main.zjmenu(), nullptr, "N80", "导入本地文件"},
            {main.zjmenu(), "章节排序", "N95", "按章节名称"},
            {main.zjmenu(), "章节排序", "N96", "按下载时间"},
            {main.zjmenu(), "章节排序", "N97", "按下载地址"},
            {main.zjmenu(), "章节排序", "N98", "同步网络顺序"},
            {main.zjmenu(), nullptr, "N112", "移动锁定"},
            {main.zjmenu(), nullptr, "N82", "删除"},
            {main.glmenu(), nullptr, "N101", "加入过滤"},
        };
        // For a submenu item, the holder is the submenu whose action text matches. The last match
        // wins, and no match leaves it null and fails the check.
        for (const Item& item : items) {
            QMenu* holder = item.menu;
            if (item.submenu) {
                holder = nullptr;
                for (QAction* a : item.menu->actions())
                    if (a->menu() && a->text() == QString::fromUtf8(item.submenu))
                        holder = a->menu();
            }
            QVERIFY2(holder, item.name);
            QAction* found = nullptr;
            for (QAction* a : holder->actions())
                if (a->objectName() == QLatin1String(item.name)) found = a;
            QVERIFY2(found, item.name);
            QCOMPARE(found->text(), QString::fromUtf8(item.caption));
            // findChildren searches the whole window and finds one action with this name, so no
            // controller made a second copy.
            QCOMPARE(main.findChildren<QAction*>(item.name).size(), 1);  // no second copy
        }
        // glmenu's second action is a separator.
        QVERIFY(main.glmenu()->actions().value(1) && main.glmenu()->actions()[1]->isSeparator());
    }

    void searchEditOpensTheNovelDialog() {
        start();
        QString title;
        fx->dialog = [&](QDialog& d) { title = static_cast<ui::Tsbform&>(d).bookn->text(); };
        auto* skey = fx->window->findChild<QLineEdit*>("skey");
        // With the search box empty, Return opens no dialog.
        QTest::keyClick(skey, Qt::Key_Return);
        QCOMPARE(fx->dialogsShown, 0);
        skey->setText("斗破");
        // With text in the box, Return opens the novel dialog with its title field filled from
        // that text.
        QTest::keyClick(skey, Qt::Key_Return);
        QCOMPARE(title, QString("斗破"));
    }
};

QTEST_MAIN(BookshelfTest)
#include "bookshelf_test.moc"
