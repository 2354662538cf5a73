// The chapter list driven by its menus and dialogs, checked against the library and the files.
#include "library/ui/chapterlist.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/files.h"
#include "base/text.h"
#include "base/ui/listroles.h"
#include "fixture.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tpitem.h"
#include "library/ui/tzjform.h"
#include "library/ui/tzjsxform.h"
#include "rules/rulefile.h"
#include "support/loopback_server.h"

using namespace lumo;
using namespace lumo::test;
using lumo::ui::ChapterList;

namespace fs = std::filesystem;

// Each slot calls start for a fresh fixture, drives the ChapterList through actions looked up by
// name, then checks the rows of mululv, the stored library rows and the chapter files.
class ChapterListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> fx;
    // Shows the novel's node, whose text carries the unread count that the tests read after each
    // command.
    std::unique_ptr<ui::Bookshelf> shelf;
    std::unique_ptr<ChapterList> list;
    int bookid = 0;
    std::vector<int> ids;  // chapters in the order they were added (paix 1, 2, ...)

    // A novel with chapters named by `names` (paix 1, 2, ...), shown in the list.
    void start(std::vector<const char*> names) {
        // The list and shelf hold references into the current fixture's library and settings, so
        // they must go before the old fixture is replaced.
        list.reset();
        shelf.reset();
        fx = std::make_unique<Fixture>();
        // Built with the window so they can find its named widgets, then unparented so that only
        // the unique_ptr deletes them and the window's destruction does not.
        shelf = std::make_unique<ui::Bookshelf>(*fx->library, *fx->settings, fx->window.get());
        shelf->setParent(nullptr);
        list = std::make_unique<ChapterList>(*fx->library, *fx->settings, fx->window.get());
        list->setParent(nullptr);
        // Without this connection the novel node would keep its old count and the "书(n)" checks
        // would fail.
        QObject::connect(list.get(), &ChapterList::unreadChanged,
                         [this](int id) { shelf->redrawbookx(id); });
        shelf->drawbookpanel();
        shelf->newbook_do(gbk("书"), "", gbk("甲"), "http://site/", 0, false);
        bookid = *fx->library->newBookId();
        ids.clear();
        int paix = 0;
        for (const char* name : names) {
            ++paix;
            fx->library->addChapter(bookid, gbk(name), gbk("正文"),
                                    "http://site/" + std::to_string(paix), paix);
            ids.push_back(fx->library->newestChapter(bookid).row->zhangjieid);
        }
        // The novel must be current before drawmulu, or the list stays empty.
        list->setCurrentNovel(bookid);
        list->drawmulu(0);
    }
    QTreeWidgetItem* row(int i) { return fx->mululv->topLevelItem(i); }
    int rows() { return fx->mululv->topLevelItemCount(); }
    QStringList names() {
        QStringList out;
        for (int i = 0; i < rows(); ++i) out << row(i)->text(0);
        return out;
    }
    // Clears first, so afterwards only the given rows are selected.
    void select(std::initializer_list<int> indexes) {
        fx->mululv->clearSelection();
        for (int i : indexes) row(i)->setSelected(true);
    }
    // Waits for the end of the site job the last command started.
    void waitSiteJob() {
        // The spy is made before waiting so that the signal cannot be missed; the wait gives up
        // after 30 seconds.
        QSignalSpy ended(list.get(), &ChapterList::siteJobEnded);
        QVERIFY(ended.wait(30000));
    }
    // zhangjieid -> paix, from the library (shown chapters).
    std::map<int, int> paixes() {
        std::map<int, int> out;
        const auto chapters = fx->library->chaptersForExport(bookid);
        // Hidden chapters are not in this export, so the map holds only shown rows; tests use it
        // to see how paix was rewritten.
        for (const ExportRow& r : *chapters) out[r.zhangjieid] = r.paix;
        return out;
    }
    ui::TPItem* novelNode() { return shelf->getbn(bookid); }

  private slots:
    // QtTest calls this after every slot; the list and shelf go before the fixture they reference.
    void cleanup() {
        list.reset();
        shelf.reset();
        fx.reset();
    }

    // Row columns are 0 name, 1 count, 2 volume, 3 time and 4 address; read state 1 gives the read
    // image.
    void drawsRowsWithTheirMarks() {
        start({"一", "二", "三"});
        fx->library->setReadState(bookid, ids[1], 1);
        fx->library->setChapterCount(bookid, ids[2], 1234);
        list->drawmulu(0);
        QCOMPARE(names(), (QStringList{"一", "二", "三"}));
        QCOMPARE(ChapterList::imageOf(row(0)), ui::kUnreadImage);
        QCOMPARE(ChapterList::imageOf(row(1)), ui::kReadImage);
        QCOMPARE(row(2)->text(1), QString("1234"));
        QCOMPARE(row(2)->text(2), QString("正文"));
        QCOMPARE(row(2)->text(4), QString("http://site/3"));
        QCOMPARE(row(2)->text(3).size(), 19);  // YYYY-MM-DD HH:MM:SS
        QCOMPARE(ChapterList::zhangjieidOf(row(2)), ids[2]);
        // The lookup by chapter id finds the same item as the row index.
        QCOMPARE(list->getzjTListItem(ids[1]), row(1));

        // Without a current novel the list stays empty and commands do nothing.
        list->setCurrentNovel(0);
        list->drawmulu(0);
        QCOMPARE(rows(), 0);
        // The unread count stays 2 of 3 because only ids[1] was marked read.
        fx->trigger("N58");
        QCOMPARE(*fx->library->unreadCount(bookid), 2);
    }

    // Only ids[0] is read, so "noread" lands on row 1; with nothing selected, "next" and "last"
    // both give row 0, at either end they stay put, and an unknown word gives null.
    void navigationWords() {
        start({"一", "二", "三"});
        fx->library->markChapters(bookid, {ids[0]}, 1);
        list->drawmulu(0);
        struct Case {
            int selected;  // -1: none
            const char* word;
            int expected;  // -1: none
        } cases[] = {
            {-1, "first", 0}, {-1, "end", 2}, {-1, "noread", 1}, {-1, "next", 0}, {-1, "last", 0},
            {1, "next", 2},   {2, "next", 2}, {1, "last", 0},    {0, "last", 0},  {1, "other", -1},
        };
        for (const Case& c : cases) {
            fx->mululv->clearSelection();
            if (c.selected >= 0) row(c.selected)->setSelected(true);
            QCOMPARE(ChapterList::getzjlt(fx->mululv, c.word),
                     c.expected < 0 ? nullptr : row(c.expected));
        }
        // An empty tree gives null even for "first".
        fx->mululv->clear();
        QCOMPARE(ChapterList::getzjlt(fx->mululv, "first"), nullptr);
    }

    void selectionAndJumpCommands() {
        // 一 read 卷一, 二 unread 卷一, 三 read 卷二, 四 unread 卷二.
        const char* const titles[] = {"一", "二", "三", "四"};
        start({titles[0], titles[1], titles[2], titles[3]});
        fx->library->markChapters(bookid, {ids[0], ids[2]}, 1);
        for (int i = 0; i < 4; ++i)
            QVERIFY(fx->library->editChapter(bookid, ids[i], gbk(titles[i]),
                                             gbk(i < 2 ? "卷一" : "卷二"),
                                             "http://site/" + std::to_string(i + 1)));
        // Drawn again so that the rows carry the new volumes and read marks.
        list->drawmulu(0);
        struct Case {
            const char* command;
            QList<int> before;
            QList<int> after;
        } cases[] = {
            {"N47", {1}, {0, 1, 2, 3}},
            {"N52", {0, 2}, {1, 3}},
            {"N52", {}, {0, 1, 2, 3}},
            {"N49", {1}, {0, 1, 2}},
            {"N50", {0}, {0, 1, 3}},
            {"N53", {2}, {0, 1, 2}},
            {"N53", {}, {}},
            {"N54", {3}, {2, 3}},
            {"N54", {1}, {0, 1}},
        };
        // Each case starts from its own selection and reads back the selected indexes in row
        // order; on a mismatch the message names the command.
        for (const Case& c : cases) {
            fx->mululv->clearSelection();
            for (int i : c.before) row(i)->setSelected(true);
            fx->trigger(c.command);
            QList<int> selected;
            for (int i = 0; i < rows(); ++i)
                if (row(i)->isSelected()) selected << i;
            QVERIFY2(selected == c.after, c.command);
        }

        // The jumps hand their word to the reader view; without a novel they do nothing.
        QStringList words;
        // Collects the word each jump hands over; the five triggers map in order onto the five
        // expected words.
        QObject::connect(list.get(), &ChapterList::jumpRequested,
                         [&](const QString& word) { words << word; });
        for (const char* name : {"N62", "N90", "N91", "N63", "N64"}) fx->trigger(name);
        QCOMPARE(words, (QStringList{"noread", "last", "next", "first", "end"}));
        list->setCurrentNovel(0);
        fx->trigger("N62");
        // Still 5: with no current novel the jump emitted nothing.
        QCOMPARE(words.size(), 5);
    }

    // Columns 1 and 2 sort without asking; columns 0 and 3 ask first and sort only on a yes.
    void columnHeaders() {
        start({"b", "a", "c"});
        struct Case {
            int column;
            bool answer;
            const char* question;  // nullptr: no question, no sort
            QStringList order;
        } cases[] = {
            {1, true, nullptr, {"b", "a", "c"}},
            {2, true, nullptr, {"b", "a", "c"}},
            {0, false, "确认按章节名称排序？", {"b", "a", "c"}},
            {0, true, "确认按章节名称排序？", {"a", "b", "c"}},
            // Stored in the order they were added, so by time the first order comes back.
            {3, true, "确认按更新时间排序？", {"b", "a", "c"}},
        };
        for (const Case& c : cases) {
            // One queued answer per case, and the seen list is cleared so that the check is exact.
            fx->boxes.seen.clear();
            fx->boxes.answers = {c.answer};
            // Emitting the header's signal directly stands in for a user's click on that column.
            emit fx->mululv->header()->sectionClicked(c.column);
            QCOMPARE(fx->boxes.seen,
                     c.question ? QStringList{QString("qrxx:") + c.question} : QStringList{});
            QCOMPARE(names(), c.order);
            list->drawmulu(0);  // the stored order agrees
            QCOMPARE(names(), c.order);
        }
    }

    // ids[3] is filtered out, so three chapters are shown and all are unread, hence "书(3)" in
    // bold.
    void readMarksAndTheBoldUnreadCount() {
        start({"一", "二", "三", "四"});
        fx->library->filterChapter(bookid, ids[3]);
        list->drawmulu(0);
        shelf->redrawbookx(bookid);
        QCOMPARE(novelNode()->text(0), QString("书(3)"));
        QVERIFY(novelNode()->font(0).bold());

        // Above the first row: nothing changes.
        select({0});
        fx->trigger("N61");
        QCOMPARE(*fx->library->unreadCount(bookid), 3);

        select({2});
        fx->trigger("N61");  // rows above the selected one
        QCOMPARE(ChapterList::imageOf(row(0)), ui::kReadImage);
        QCOMPARE(ChapterList::imageOf(row(2)), ui::kUnreadImage);
        QCOMPARE(novelNode()->text(0), QString("书(1)"));

        // The count rising from 1 to 2 shows that the selected rows 0 and 2 are now unread, while
        // row 1, not selected, stays read.
        select({0, 2});
        fx->trigger("N56");
        QCOMPARE(novelNode()->text(0), QString("书(2)"));
        QCOMPARE(*fx->library->readState(bookid, ids[1]).row, 1);

        fx->trigger("N58");  // all read, the filtered chapter too
        QCOMPARE(novelNode()->text(0), QString("书"));
        QVERIFY(!novelNode()->font(0).bold());
        QCOMPARE(*fx->library->readState(bookid, ids[3]).row, 1);

        // N59 brings the count back to 3, one per shown row.
        fx->trigger("N59");
        QCOMPARE(novelNode()->text(0), QString("书(3)"));
        select({1});
        // Marking row 1 read brings the count from 3 down to 2.
        fx->trigger("N55");
        QCOMPARE(ChapterList::imageOf(row(1)), ui::kReadImage);
        QCOMPARE(novelNode()->text(0), QString("书(2)"));

        // Selections by mark and by volume.
        fx->mululv->clearSelection();
        // With nothing selected, N49 leaves row 1 as the selected row; N52 then flips every row's
        // selection.
        fx->trigger("N49");
        QCOMPARE(list->selectedRow(), row(1));
        fx->trigger("N52");
        QVERIFY(!row(1)->isSelected() && row(0)->isSelected() && row(2)->isSelected());
    }

    // Sorting rewrites paix in the library, so the new order survives a redraw.
    void sortingRewritesPaix() {
        start({"第2章", "第10章", "第1章"});
        select({0});
        fx->trigger("N95");
        // Names sort as text, so "第10章" comes first.
        QCOMPARE(names(), (QStringList{"第10章", "第1章", "第2章"}));
        // The selection follows the chapter and not the row: row 0 held "第2章" and it is still
        // selected at its new place.
        QCOMPARE(list->selectedRow()->text(0), QString("第2章"));
        list->drawmulu(0);
        QCOMPARE(names(), (QStringList{"第10章", "第1章", "第2章"}));
        // "第10章" (ids[1]) now has paix 1 and "第2章" (ids[0]) paix 3.
        QCOMPARE(paixes()[ids[1]], 1);
        QCOMPARE(paixes()[ids[0]], 3);

        // The column header asks first.
        fx->boxes.answers = {false};
        list->mululvColumnClick(4);
        QVERIFY(fx->boxes.saw("qrxx", "确认按章节地址排序？"));
        QCOMPARE(names(), (QStringList{"第10章", "第1章", "第2章"}));
        list->mululvColumnClick(4);
        QCOMPARE(names(), (QStringList{"第2章", "第10章", "第1章"}));
        QCOMPARE(paixes()[ids[0]], 1);
    }

    // The move lock N112 starts checked and forbids dragging; triggering it unchecks it.
    void dragAndDropUnderTheMoveLock() {
        start({"1", "2", "3", "4", "5"});
        auto* lock = fx->window->findChild<QAction*>("N112");
        QVERIFY(lock->isChecked());
        QVERIFY(!list->canDrag(row(0)));
        lock->trigger();
        QVERIFY(!lock->isChecked());
        QVERIFY(list->canDrag(row(0)));

        // paix 5 onto paix 2: it takes 2, and 2, 3, 4 become 3, 4, 5.
        select({4});
        // A drop onto the dragged row itself is refused.
        QVERIFY(!list->canDrop(row(4)));
        QVERIFY(list->canDrop(row(1)));
        // zjmove moves the selected row onto the target row, and the moved row stays selected.
        list->zjmove(row(1));
        QCOMPARE(names(), (QStringList{"1", "5", "2", "3", "4"}));
        QVERIFY(row(1)->isSelected());
        auto p = paixes();
        QCOMPARE((std::vector<int>{p[ids[0]], p[ids[4]], p[ids[1]], p[ids[2]], p[ids[3]]}),
                 (std::vector<int>{1, 2, 3, 4, 5}));

        // paix 2 onto paix 5: it takes 4, and 3, 4 become 2, 3.
        list->drawmulu(0);
        select({1});
        list->zjmove(row(4));
        QCOMPARE(names(), (QStringList{"1", "2", "3", "5", "4"}));
        p = paixes();
        QCOMPARE(p[ids[4]], 4);
        QCOMPARE(p[ids[1]], 2);
        QCOMPARE(p[ids[3]], 5);

        list->zjmove(nullptr);  // no row under the drop
        QCOMPARE(rows(), 5);
    }

    // Each chapter gets a text file and a folder holding a picture under book/<bookid>/, so the
    // test can check that deletion removes both.
    void deletingChapters() {
        start({"1", "2", "3", "4"});
        const std::string folder = programPath("book/" + std::to_string(bookid) + "/");
        fs::create_directories(folder);
        for (int id : ids) {
            std::ofstream(folder + std::to_string(id) + ".txt") << "t";
            fs::create_directories(folder + std::to_string(id));
            std::ofstream(folder + std::to_string(id) + "/p.jpg") << "p";
        }
        fx->trigger("N82");
        QVERIFY(fx->boxes.saw("tsxx", "当前没有选中任何章节!"));

        select({0, 1, 3});
        // The first confirmation is answered no and nothing is deleted; the second finds the queue
        // empty, is answered yes, and deletes rows 0, 1 and 3.
        fx->boxes.answers = {false};
        fx->trigger("N82");
        QCOMPARE(rows(), 4);
        fx->trigger("N82");
        QVERIFY(fx->boxes.saw("qrxx", "确实要删除选中章节？"));
        QCOMPARE(names(), QStringList{"3"});
        QCOMPARE(int(paixes().size()), 1);
        for (int i : {0, 1, 3}) {
            QVERIFY(!fs::exists(folder + std::to_string(ids[i]) + ".txt"));
            QVERIFY(!fs::exists(folder + std::to_string(ids[i])));
        }
        // The surviving chapter keeps its file, and its node count drops to 1.
        QVERIFY(fs::exists(folder + std::to_string(ids[2]) + ".txt"));
        QCOMPARE(novelNode()->text(0), QString("书(1)"));
    }

    // "刷新" in the reading view: the selected chapter stays selected; when it has gone, or
    // nothing was selected, the first row is selected instead, and the selection is in view.
    void redrawKeepsOrReplacesTheSelection() {
        start({"一", "二", "三"});
        QSignalSpy changes(fx->mululv, &QTreeWidget::itemSelectionChanged);
        select({1});
        changes.clear();
        // Returns the id of the chapter that stayed selected.
        QCOMPARE(list->redrawKeepingSelection(), ids[1]);
        QCOMPARE(fx->mululv->selectedItems(), QList<QTreeWidgetItem*>{row(1)});

        QVERIFY(fx->library->deleteChapter(bookid, ids[1]));
        // Returns 0 when the selected chapter has gone and the first row is taken instead.
        QCOMPARE(list->redrawKeepingSelection(), 0);
        QCOMPARE(names(), (QStringList{"一", "三"}));
        QCOMPARE(fx->mululv->selectedItems(), QList<QTreeWidgetItem*>{row(0)});
        QCOMPARE(fx->mululv->currentItem(), row(0));

        fx->mululv->clearSelection();
        changes.clear();
        QCOMPARE(list->redrawKeepingSelection(), 0);
        QCOMPARE(fx->mululv->selectedItems(), QList<QTreeWidgetItem*>{row(0)});
        QCOMPARE(changes.count(), 0);  // nobody is told: the reader view shows nothing new
    }

    // glmenu starts with its two fixed actions; each filtered chapter adds a submenu named "bg"
    // plus the chapter id.
    void filteringAndUnfiltering() {
        start({"一", "二", "三"});
        fx->library->setChapterCount(bookid, ids[1], 10);
        list->drawmulu(0);
        shelf->redrawbookx(bookid);
        QCOMPARE(fx->glmenu->actions().size(), 2);  // "加入过滤" and the separator

        select({1});
        // The confirmation is answered yes by default, and the row leaves the list and the unread
        // count.
        fx->trigger("N101");
        QVERIFY(
            fx->boxes.saw("qrxx", "确实要将当前章节设为过滤章节？设置后将不在章节列表中显示！"));
        QCOMPARE(names(), (QStringList{"一", "三"}));
        QCOMPARE(novelNode()->text(0), QString("书(2)"));
        auto* item = fx->window->findChild<QMenu*>("bg" + QString::number(ids[1]));
        QVERIFY(item);
        QCOMPARE(item->title(), QString("二"));
        QVERIFY(fx->library->filteredChapters(bookid)->size() == 1);

        // Drawn again when the novel is opened.
        list->drawguolv();
        QCOMPARE(fx->glmenu->actions().size(), 3);
        QCOMPARE(fx->glmenu->actions()[2]->text(), QString("二"));

        // "取消过滤" removes the chapter from the library.
        auto* undo = fx->window->findChild<QAction*>("dg" + QString::number(ids[1]));
        QVERIFY(undo);
        QCOMPARE(undo->text(), QString("取消过滤"));
        undo->trigger();
        QCOMPARE(fx->glmenu->actions().size(), 2);
        QVERIFY(fx->library->filteredChapters(bookid)->empty());
        QVERIFY(!fx->library->chapterPaix(bookid, ids[1]).has_value());
        QCOMPARE(rows(), 2);
    }

    // A chapter name holding "&" shows it in the filter menu instead of underlining a letter.
    void filterMenuShowsNamesAsTheyAre() {
        start({"甲&乙<b>"});
        select({0});
        fx->trigger("N101");
        auto* item = fx->window->findChild<QMenu*>("bg" + QString::number(ids[0]));
        QVERIFY(item);
        // The "&" is doubled so that the menu shows it literally, and "<b>" stays as plain text.
        QCOMPARE(item->title(), QString("甲&&乙<b>"));
    }

    // The chapter takes its name from the file name before the first dot, and it has no volume or
    // address.
    void importingAText() {
        start({"一"});
        const QString file = fx->path("第一章.正文.txt");
        {
            std::ofstream out(QFile::encodeName(file).toStdString(), std::ios::binary);
            out << gbk("第一行") << "\n"
                << "ab c";
        }
        ui::ModalSeam::setFileChooser(
            [&](const QString& filter) { return filter == "TXT文件(*.txt)" ? file : QString(); });
        // The file chooser seam returns the file only when it is asked with the TXT filter.
        fx->trigger("N80");
        QCOMPARE(rows(), 2);
        QCOMPARE(row(1)->text(0), QString("第一章"));
        QCOMPARE(row(1)->text(2), QString());
        QCOMPARE(row(1)->text(4), QString());
        // The count 6 matches the non-space characters: three in the first line plus a, b and c;
        // the editor's later 5 fits the same reading.
        QCOMPARE(row(1)->text(1), QString("6"));
        const int id = ChapterList::zhangjieidOf(row(1));
        QCOMPARE(*fx->library->chapterPaix(bookid, id), 2);
        std::string text;
        QVERIFY(readFileBytes(
            programPath("book/" + std::to_string(bookid) + "/" + std::to_string(id) + ".txt"),
            text));
        // The stored file has CRLF line ends, with one added after the last line.
        QCOMPARE(text, gbk("第一行") + "\r\nab c\r\n");

        // A chapter file that cannot be written: no chapter is left behind.
        list->setCurrentNovel(bookid);
        // A plain file now stands where the book folder would be, so writing the chapter file
        // fails.
        fs::remove_all(programPath("book/" + std::to_string(bookid)));
        std::ofstream(programPath("book/" + std::to_string(bookid))) << "in the way";
        list->filetozj(file);
        QVERIFY(fx->boxes.saw("tsxx", "操作失败!"));
        QCOMPARE(rows(), 2);
        // After the failure, no row and no stored chapter is left behind: both counts stay 2.
        QCOMPARE(int(paixes().size()), 2);

        list->setCurrentNovel(0);
        list->filetozj(file);  // no current novel: nothing
        QCOMPARE(int(paixes().size()), 2);
    }

    void chapterAttributes() {
        start({"一", "二"});
        // Returns a dialog handler that fills in name, volume and address, presses RzBitBtn2, and
        // records whether the dialog was accepted.
        auto fill = [](const char* name, const char* volume, const char* url, bool* closed) {
            return [=](QDialog& d) {
                auto& f = static_cast<ui::Tzjsxform&>(d);
                f.zjnm->setText(name);
                f.fjnm->setText(volume);
                f.zjml->setText(url);
                f.RzBitBtn2->click();
                *closed = f.result() == QDialog::Accepted;
            };
        };
        bool closed = false;
        fx->dialog = fill("", "卷", "u", &closed);
        fx->trigger("N93");
        QVERIFY(!closed);
        QVERIFY(fx->boxes.saw("tsxx", "章节名称不可为空!"));

        // Quotes in the name must survive storage and display unchanged.
        fx->dialog = fill("新'\"章", "卷一", "http://n/", &closed);
        fx->trigger("N93");
        QVERIFY(closed);
        QCOMPARE(names(), (QStringList{"一", "二", "新'\"章"}));
        QCOMPARE(row(2)->text(2), QString("卷一"));

        select({1});
        fx->dialog = fill("插", "", "", &closed);
        // N94 inserts the new chapter before the selected row; the redraw shows that its paix was
        // stored there.
        fx->trigger("N94");
        QVERIFY(closed);
        QCOMPARE(names(), (QStringList{"一", "插", "二", "新'\"章"}));
        list->drawmulu(0);
        QCOMPARE(names(), (QStringList{"一", "插", "二", "新'\"章"}));

        select({0});
        QString opened;
        fx->dialog = [&](QDialog& d) {
            opened = static_cast<ui::Tzjsxform&>(d).zjml->text();
            fill("一改", "卷二", "http://x/1", &closed)(d);
        };
        fx->trigger("N71");
        // The edit dialog opens with the chapter's current address.
        QCOMPARE(opened, QString("http://site/1"));
        QCOMPARE(row(0)->text(0), QString("一改"));
        QCOMPARE(row(0)->text(4), QString("http://x/1"));
        // The library holds the encoded form, so it is compared against gbk(...).
        auto stored = (*fx->library->chapterList(bookid, ChapterOrder::ByPaix))[0];
        QCOMPARE(stored.zhangjiename, gbk("一改"));
        QCOMPARE(stored.fenjuanname, gbk("卷二"));
    }

    void chapterTextEditor() {
        start({"一"});
        const std::string file =
            programPath("book/" + std::to_string(bookid) + "/" + std::to_string(ids[0]) + ".txt");
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << gbk("甲乙") << "\r\nab\r\n";
        select({0});
        ui::Tzjform* editor = nullptr;
        fx->dialog = [&](QDialog& d) { editor = static_cast<ui::Tzjform*>(&d); };
        fx->trigger("N70");
        QVERIFY(editor);
        // The file's CRLF line ends show as plain line breaks in the editor.
        QCOMPARE(editor->memo->toPlainText(), QString("甲乙\nab\n"));

        // Replace all with a text that contains the find text: one pass.
        QCOMPARE(editor->replaceAll("a", "aa"), 1);
        QCOMPARE(editor->memo->toPlainText(), QString("甲乙\naab\n"));
        editor->undob->click();
        QCOMPARE(editor->memo->toPlainText(), QString("甲乙\nab\n"));
        editor->redob->click();
        QCOMPARE(editor->memo->toPlainText(), QString("甲乙\naab\n"));

        QVERIFY(editor->findNext("乙"));
        QCOMPARE(editor->memo->textCursor().selectedText(), QString("乙"));
        // Only one "乙" follows the cursor, so the second search fails and shows a box.
        QVERIFY(!editor->findNext("乙"));
        QVERIFY(fx->boxes.saw("tsxx", "找不到 '乙'"));
        QVERIFY(editor->replaceOne("乙", "丙"));
        QCOMPARE(editor->replaceAll("none", "x"), 0);

        fx->boxes.seen.clear();
        // Saving writes CRLF back to the file and updates the count in both the row and the
        // library.
        QVERIFY(editor->save());
        QVERIFY(fx->boxes.saw("tsxx", "保存成功!"));
        std::string text;
        readFileBytes(file, text);
        QCOMPARE(text, gbk("甲丙") + "\r\naab\r\n");
        QCOMPARE(row(0)->text(1), QString("5"));
        QCOMPARE((*fx->library->chapterList(bookid, ChapterOrder::ByPaix))[0].zishutongji, 5);

        // An empty text makes the chapter blank again.
        editor->memo->clear();
        QVERIFY(editor->save());
        QCOMPARE((*fx->library->chapterList(bookid, ChapterOrder::ByPaix))[0].zishutongji, 0);
        QCOMPARE(row(0)->text(1), QString("0"));

        // A file that cannot be written is not reported as saved.
        fs::remove_all(fs::path(file).parent_path());
        // A plain file stands in place of the chapter folder, so the save cannot create the file.
        std::ofstream(fs::path(file).parent_path().string()) << "in the way";
        fx->boxes.seen.clear();
        editor->memo->setPlainText("x");
        QVERIFY(!editor->save());
        // The seen list is compared exactly: only the failure box, and no success box.
        QCOMPARE(fx->boxes.seen, QStringList{"tsxx:操作失败!"});
    }

    void closedLibrary() {
        // Every statement fails: the list empties, dialogs stay open with "操作失败!", and no
        // chapter file is written.
        start({"一", "二"});
        select({0});
        // After the connection is closed, every later call runs on a closed library.
        fx->library->connectionend();
        // Re-sorting on the closed library leaves the list with no rows.
        list->zjpaix(1);
        QCOMPARE(rows(), 0);
        list->drawmulu(0);
        bool closed = true;
        fx->dialog = [&](QDialog& d) {
            auto& f = static_cast<ui::Tzjsxform&>(d);
            f.zjnm->setText("新");
            f.RzBitBtn2->click();
            closed = f.result() == QDialog::Accepted;
        };
        fx->trigger("N93");
        QVERIFY(!closed);
        QVERIFY(fx->boxes.saw("tsxx", "操作失败!"));
        const QString file = fx->path("a.txt");
        std::ofstream(QFile::encodeName(file).toStdString()) << "x";
        list->filetozj(file);
        QVERIFY(!fs::exists(programPath("book/" + std::to_string(bookid))));
        // These last two triggers only have to return without failing.
        fx->trigger("N58");
        fx->trigger("N98");
    }

    void siteCommandsOnTheRules() {
        // A site whose list page holds the two chapters in the other order, with new names.
        test::LoopbackServer site([](httplib::Server& s) {
            s.Get("/list.html", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(gbk("<div id='list'><h3>卷一</h3><a href='2.html'>二新</a>"
                                  "<a href='1.html'>一新</a></div>"),
                              "text/html");
            });
        });
        start({"一", "二"});
        const std::string base = site.baseUrl();
        for (int i : {0, 1})
            fx->library->editChapter(bookid, ids[i], gbk(i ? "二" : "一"), gbk("正文"),
                                     base + std::to_string(i + 1) + ".html");
        const std::string listUrl = site.url("/list.html");
        // The rule is keyed by geturlkey of the list address; s2 captures each link's address and
        // name, s3 and s4 build the name and full address from them, and s5 and s6 take the
        // volume.
        std::string rule = "<dw><wk>" + geturlkey(listUrl) + "</wk><s0></s0>" +
                           "<s1>{{1}}<div id='list'>{{t}}</div></s1>" +
                           "<s2><a href='(.*?)'>(.*?)</a></s2><s3>$2</s3><s4>[webpath]$1</s4>" +
                           "<s5><h3>(.*?)</h3></s5><s6>$1</s6>";
        // Slots s7 to s10 are written empty.
        for (int i = 7; i <= 10; ++i)
            rule += "<s" + std::to_string(i) + "></s" + std::to_string(i) + ">";
        setSiteRuleText(rule + "</dw>");
        // The novel's address becomes the list page, so the site commands read that page.
        fx->library->editNovel(bookid, *fx->library->newTypeId(), gbk("书"), "", listUrl, 0);
        list->drawmulu(0);

        // Each command runs as a job; its commands wait until it has ended.
        select({0});
        fx->trigger("N98");
        // While the job runs, N98 and N76 are disabled, and they are enabled again once it ends.
        QVERIFY(list->siteJobRunning());
        QVERIFY(!fx->window->findChild<QAction*>("N98")->isEnabled());
        QVERIFY(!fx->window->findChild<QAction*>("N76")->isEnabled());
        waitSiteJob();
        QVERIFY(fx->window->findChild<QAction*>("N98")->isEnabled());
        QVERIFY(fx->window->findChild<QAction*>("N76")->isEnabled());
        // N98 reorders the rows to the site's order and keeps "一" selected.
        QCOMPARE(names(), (QStringList{"二", "一"}));
        QCOMPARE(list->selectedRow()->text(0), QString("一"));

        select({1});
        // N76 rereads the name and volume of the selected row only, so row 0 keeps "二".
        fx->trigger("N76");
        waitSiteJob();
        QCOMPARE(row(1)->text(0), QString("一新"));
        QCOMPARE(row(1)->text(2), QString("卷一"));
        QCOMPARE(row(0)->text(0), QString("二"));
        auto stored = fx->library->chapterList(bookid, ChapterOrder::ByPaix);
        QCOMPARE((*stored)[1].zhangjiename, gbk("一新"));

        // No rule for the address: nothing changes.
        setSiteRuleText("");
        select({0});
        fx->trigger("N98");
        waitSiteJob();
        QCOMPARE(names(), (QStringList{"二", "一新"}));
    }

    // The two hooks replace the site work, so this test needs no server and can count the calls.
    void siteCommands() {
        start({"一", "二"});
        int synced = 0;
        QTreeWidgetItem* reread = nullptr;
        list->setUpdateRunning(true);
        list->syncSiteOrder = [&](int) { ++synced; };
        list->rereadNameAndVolume = [&](int, QTreeWidgetItem* r) { reread = r; };
        // While an update runs, N98 only shows a warning and the hook is not called.
        fx->trigger("N98");
        QVERIFY(fx->boxes.saw("tsxx", "当前下载更新进程执行中，不可以执行该操作!"));
        QCOMPARE(synced, 0);
        fx->boxes.seen.clear();
        fx->trigger("N76");
        // With nothing selected, N76 shows only the no-selection box.
        QCOMPARE(fx->boxes.seen, QStringList{"tsxx:当前没有选中任何章节!"});
        list->setUpdateRunning(false);
        select({1, 0});
        fx->trigger("N98");
        QCOMPARE(synced, 1);
        // Row 1 was selected first, yet selectedRow gives row 0, "一".
        QCOMPARE(list->selectedRow()->text(0), QString("一"));
        select({1});
        fx->trigger("N76");
        QCOMPARE(reread, row(1));
    }
};

// Creates the application and runs every private slot, calling cleanup after each one.
QTEST_MAIN(ChapterListTest)
#include "chapterlist_test.moc"
