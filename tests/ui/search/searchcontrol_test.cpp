// The search half of the add-novel dialog on the real dialog: the demo novel sites of
// lumopage-service, search sites of the test's own on loopback, stopping, closing, and the
// "addbook" command that starts a search.
#include "search/ui/searchcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <set>
#include <thread>

#include "fixture.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tpitem.h"
#include "library/ui/tsbform.h"
#include "search/ui/tbssform.h"
#include "service/portal.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// "name|site|author|latest|url" per row of srlv, in the list's order.
QStringList rowsOf(QTreeWidget* srlv) {
    QStringList out;
    for (int i = 0; i < srlv->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << srlv->topLevelItem(i)->text(c);
        out << cells.join('|');
    }
    return out;
}

std::multiset<QString> namesOf(QTreeWidget* srlv) {
    std::multiset<QString> out;
    for (int i = 0; i < srlv->topLevelItemCount(); ++i) out.insert(srlv->topLevelItem(i)->text(0));
    return out;
}

// The add-novel dialog with the search controller on it.
struct Dialog {
    explicit Dialog(const Settings& settings)
        : control(ui::AddNovelView::find(&form), settings),
          ended(&control, &ui::SearchControl::searchEnded) {}
    ui::Tsbform form;
    ui::SearchControl control;
    QSignalSpy ended;

    QString panel(int i) const { return control.panel(i)->text(); }
    void search(const char* text, bool byAuthor = false) {
        form.sbt->setCurrentIndex(byAuthor ? 1 : 0);
        (byAuthor ? form.authorn : form.bookn)->setText(q(text));
        form.sbb->click();
    }
    bool waitEnded() { return ended.count() > 0 || ended.wait(30000); }
};

}  // namespace

class SearchControlTest : public QObject {
    Q_OBJECT
  private slots:
    void demoSitesByNameAndByAuthor();
    void exactSearchAndTrailingBlank();
    void stopKeepsTheRowsListedAndAddsNoMore();
    void silentSiteEndsTheSearchWhenItsTimeIsUp();
    void closingTheDialogStopsTheSearch();
    void searchConfigOpensTheConfigurationDialog();
    void addbookWithoutAddressStartsASearch();
    void resultListHasGridLines();
};

void SearchControlTest::demoSitesByNameAndByAuthor() {
    SearchUiFixture f;
    TempDir data;
    Demo demo(data.path());
    f.writeRules(demo.block0, demo.block1);  // and no db/searchset.dat: every site is asked
    Dialog d(f.settings);
    QCOMPARE(d.form.srlv->headerItem()->text(3), q("最新章节"));

    d.search("青石");
    QCOMPARE(d.form.sbb->text(), q("停止"));
    QCOMPARE(d.panel(0), q("开始搜索..."));
    QVERIFY(d.waitEnded());
    QCOMPARE(d.ended.count(), 1);
    // The GBK site, searched with "[key]", has it.
    QCOMPARE(rowsOf(d.form.srlv), QStringList{q("青石巷|墨页书屋（GBK）|林听雨|") +
                                              d.form.srlv->topLevelItem(0)->text(3) +
                                              "|http://127.0.0.1:" + demo.port() + "/gbk/book/1/"});
    QCOMPARE(d.panel(0), q("搜索结束！"));
    QCOMPARE(d.panel(1), q("共有 1 条记录"));
    QCOMPARE(d.form.sbb->text(), q("搜索"));

    // By author: the UTF-8 site, searched with "[enkey]".
    d.search("沈青禾", true);
    QVERIFY(d.ended.wait(30000));
    const QStringList rows = rowsOf(d.form.srlv);
    QVERIFY(!rows.isEmpty());
    int bamboo = -1;
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY2(rows[i].contains(q("|北窗小说（UTF-8）|沈青禾|")), qPrintable(rows[i]));
        if (rows[i].startsWith(q("风过竹林|"))) bamboo = i;
    }
    QVERIFY(bamboo >= 0);
    QCOMPARE(d.panel(1), q("共有 %1 条记录").arg(rows.size()));

    // A double click fills name, author and address; category and "不再更新" stay.
    d.form.bookt->addItems({q("玄幻"), q("都市")});
    d.form.bookt->setCurrentIndex(1);
    d.form.downt->setChecked(true);
    d.form.bookn->setText("x");
    d.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.form));
    QTreeWidgetItem* row = d.form.srlv->topLevelItem(bamboo);
    d.form.srlv->setCurrentItem(row);
    const QRect r = d.form.srlv->visualItemRect(row);
    // As a person's double click arrives: a press first, then the double click.
    QTest::mouseClick(d.form.srlv->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(d.form.srlv->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(d.form.bookn->text(), q("风过竹林"));
    QCOMPARE(d.form.authorn->text(), q("沈青禾"));
    QCOMPARE(d.form.bookm->text(), row->text(4));
    QVERIFY(row->text(4).startsWith("http://localhost:" + demo.port() + "/utf8/books/"));
    QCOMPARE(d.form.bookt->currentIndex(), 1);
    QVERIFY(d.form.downt->isChecked());
}

void SearchControlTest::exactSearchAndTrailingBlank() {
    SearchUiFixture f;
    SearchSites web;
    f.writeRules(gbkRecord("墨页", "gbk", web.base()));
    Dialog d(f.settings);
    struct Case {
        const char* text;
        bool exact;
        std::multiset<QString> names;
    } cases[] = {
        {"abc", false, {"abc", "abc 2"}},
        {"abc", true, {"abc"}},
        {"abc ", false, {"abc 2"}},  // the text keeps its blank, the names are trimmed
    };
    for (const auto& c : cases) {
        d.form.zhunqs->setChecked(c.exact);
        d.ended.clear();
        d.search(c.text);
        QVERIFY(d.waitEnded());
        QCOMPARE(namesOf(d.form.srlv), c.names);
    }
    // A blank text starts nothing; the list stays as it is.
    d.ended.clear();
    d.search("  ");
    QCOMPARE(d.form.sbb->text(), q("搜索"));
    QCOMPARE(d.form.srlv->topLevelItemCount(), 1);
    QCOMPARE(d.ended.count(), 0);
    // "准确搜索" ticked after the start (as "addbook" does) still counts.
    f.writeRules(gbkRecord("慢", "slow", web.slowBase()));
    d.form.zhunqs->setChecked(false);
    d.search("abc");
    d.form.zhunqs->setChecked(true);
    web.door.open();
    QVERIFY(d.waitEnded());
    QCOMPARE(namesOf(d.form.srlv), std::multiset<QString>{"abc"});
}

void SearchControlTest::stopKeepsTheRowsListedAndAddsNoMore() {
    SearchUiFixture f;
    SearchSites web;
    f.writeRules(gbkRecord("快", "fast", web.base()) + "\r\n" +
                 gbkRecord("慢", "slow", web.slowBase()));
    Dialog d(f.settings);
    d.search("abc");
    QTRY_COMPARE_WITH_TIMEOUT(d.form.srlv->topLevelItemCount(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(d.panel(0), q("当前已搜索完 快 ……"), 30000);
    QCOMPARE(d.panel(1), q("共有 2 条记录"));
    d.form.bookn->clear();  // "停止" stops whatever the fields hold now
    d.form.sbb->click();
    QCOMPARE(d.panel(0), q("搜索结束！"));
    QCOMPARE(d.form.sbb->text(), q("搜索"));
    QCOMPARE(d.ended.count(), 1);
    // The slow site answers now: its worker ends without a row.
    web.door.open();
    d.control.core().wait();
    QCoreApplication::processEvents();
    QCOMPARE(d.form.srlv->topLevelItemCount(), 2);
    QCOMPARE(d.panel(0), q("搜索结束！"));
    QCOMPARE(d.ended.count(), 1);

    // Rows reported but not yet shown when "停止" is clicked are not shown either.
    f.writeRules(gbkRecord("快", "fast", web.base()));
    d.search("abc");
    d.control.core().wait();  // the search has ended; all it said is still queued
    QCOMPARE(d.form.sbb->text(), q("停止"));
    d.form.sbb->click();
    QCoreApplication::processEvents();
    QCOMPARE(d.form.srlv->topLevelItemCount(), 0);
    QCOMPARE(d.panel(0), q("搜索结束！"));
    QCOMPARE(d.ended.count(), 2);
}

void SearchControlTest::silentSiteEndsTheSearchWhenItsTimeIsUp() {
    SearchUiFixture f;
    SearchSites web;
    // Twelve sites on five slots; the first never answers.
    std::string block = gbkRecord("慢", "slow", web.slowBase()) + "\r\n";
    for (int i = 1; i < 12; ++i)
        block += gbkRecord("站" + std::to_string(i), "k" + std::to_string(i), web.base()) + "\r\n";
    f.writeRules(block);
    f.settings.put(set::sscount, "5");
    Dialog d(f.settings);
    int sscount = 0;
    ManualClock time;
    std::chrono::milliseconds siteTime{0};
    d.control.tuneOptions = [&](search::SearchOptions& o) {
        sscount = o.sscount;
        siteTime = o.siteTime();
        o.cycle = std::chrono::milliseconds(5);
        o.clock = time.clock();
    };
    d.search("abc");
    // The eleven that answer are listed; then the silent site's time runs out.
    QTRY_COMPARE_WITH_TIMEOUT(d.form.srlv->topLevelItemCount(), 22, 30000);
    QVERIFY(d.control.running());
    time.advance(siteTime);
    QVERIFY(d.waitEnded());
    QCOMPARE(sscount, 5);
    QVERIFY(!web.door.isOpen());  // the silent site did not hold the end back
    QCOMPARE(d.form.srlv->topLevelItemCount(), 22);
    for (int i = 0; i < 22; ++i) QVERIFY(d.form.srlv->topLevelItem(i)->text(1) != q("慢"));
    QCOMPARE(d.panel(0), q("搜索结束！"));
    QCOMPARE(d.panel(1), q("共有 22 条记录"));
    web.door.open();
}

void SearchControlTest::closingTheDialogStopsTheSearch() {
    SearchUiFixture f;
    SearchSites web;
    f.writeRules(gbkRecord("慢", "slow", web.slowBase()));
    Dialog d(f.settings);
    d.search("abc");
    QVERIFY(d.control.running());
    d.form.reject();
    QVERIFY(!d.control.running());
    QCOMPARE(d.panel(0), q("搜索结束！"));
    QCOMPARE(d.form.sbb->text(), q("搜索"));
    web.door.open();
    d.control.core().wait();
    QCoreApplication::processEvents();
    QCOMPARE(d.form.srlv->topLevelItemCount(), 0);
}

void SearchControlTest::searchConfigOpensTheConfigurationDialog() {
    SearchUiFixture f;
    Dialog d(f.settings);
    d.form.searchConfig->click();  // no configuration dialog given: nothing
    QCOMPARE(f.dialogsShown, 0);
    QWidget main;
    ui::Tbssform config(&main);
    d.control.setConfigDialog(&config);
    QString shown;
    QWidget* ownerWhileOpen = nullptr;
    f.dialog = [&](QDialog& dialog) {
        shown = dialog.objectName();
        ownerWhileOpen = dialog.parentWidget();
    };
    d.form.searchConfig->click();
    QCOMPARE(f.dialogsShown, 1);
    QCOMPARE(shown, q("Tbssform"));
    // Opened from the add-novel dialog, it belongs to that dialog (so it stays above it after
    // its own boxes), and goes back to the main window afterwards, still a dialog.
    QCOMPARE(ownerWhileOpen, &d.form);
    QCOMPARE(config.parentWidget(), &main);
    QVERIFY(config.isWindow());
}

// The result rows are told apart by grid lines, as in the other lists of the program.
void SearchControlTest::resultListHasGridLines() {
    SearchUiFixture f;
    Dialog d(f.settings);
    for (const char* name : {"甲", "乙"})
        d.form.srlv->addTopLevelItem(new QTreeWidgetItem(QStringList{q(name), q("站")}));
    d.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d.form));
    QWidget* viewport = d.form.srlv->viewport();
    const QImage shot = viewport->grab().toImage();
    const QRect first = d.form.srlv->visualItemRect(d.form.srlv->topLevelItem(0));
    // Along the first row's bottom edge, well inside the first column.
    int grid = 0;
    for (int x = first.left() + 10; x < first.left() + 60; ++x)
        if (shot.pixelColor(x, first.bottom()) == QColor(0xd8, 0xd8, 0xd8)) ++grid;
    QCOMPARE(grid, 50);
}

void SearchControlTest::addbookWithoutAddressStartsASearch() {
    SearchUiFixture f;
    TempDir data;
    Demo demo(data.path());
    f.writeRules(demo.block0, demo.block1);
    QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, QString::fromStdString(f.path("db/book.dat"))));
    Library library;
    QVERIFY(library.connectioncreat());
    QWidget root;
    auto* booktree = new QTreeWidget(&root);
    booktree->setObjectName("booktree");
    ui::Bookshelf shelf(library, f.settings, &root);
    shelf.drawbookpanel();
    QVERIFY(shelf.newbookt_do(g("玄幻")));
    QVERIFY(shelf.newbookt_do(g("都市")));
    std::vector<int> updated;
    QObject::connect(&shelf, &ui::Bookshelf::updateRequested,
                     [&](int bookid) { updated.push_back(bookid); });
    ui::SearchControl control(ui::AddNovelView::find(shelf.sbform()), f.settings);

    // The command a service page carries: a name and a category, no address, exact search.
    const auto command = service::addbookCommand(
        g("about:blank?[act/addbook][booktype/都市][bookname/青石巷][yange/1]"));
    QVERIFY(command);
    QStringList seen;
    f.dialog = [&](QDialog& dialog) {
        auto& form = static_cast<ui::Tsbform&>(dialog);
        // The search runs while the dialog is up; a person picks the result and adds it.
        seen << form.sbb->text() << form.bookt->currentText()
             << (form.zhunqs->isChecked() ? "exact" : "loose");
        QTRY_COMPARE_WITH_TIMEOUT(control.panel(0)->text(), q("搜索结束！"), 30000);
        QCOMPARE(form.srlv->topLevelItemCount(), 1);
        form.srlv->setCurrentItem(form.srlv->topLevelItem(0));
        control.srlvDblClick();
        form.dob->click();
    };
    shelf.newbook(command->bookname, command->authorname, command->booktype, command->bookurl,
                  command->yange);
    QCOMPARE(seen, (QStringList{q("停止"), q("都市"), "exact"}));
    QCOMPARE(updated.size(), size_t(1));
    ui::TPItem* novel = shelf.getbn(updated[0]);
    QVERIFY(novel);
    QCOMPARE(novel->name, g("青石巷"));
    QCOMPARE(novel->author, g("林听雨"));
    QCOMPARE(novel->muluurl, "http://127.0.0.1:" + demo.port().toStdString() + "/gbk/book/1/");
    QCOMPARE(ui::tpitem(novel->parent())->name, g("都市"));

    // Without a name, author or address the dialog opens and no search starts.
    f.dialog = [&](QDialog& dialog) {
        seen = {static_cast<ui::Tsbform&>(dialog).sbb->text()};
        QVERIFY(!control.running());
    };
    shelf.newbook("", "", "", "", "");
    QCOMPARE(seen, QStringList{q("搜索")});
    library.connectionend();
}

QTEST_MAIN(SearchControlTest)
#include "searchcontrol_test.moc"
