// The portal side of the main window: what the tabs load, the top lists tree and the pages
// its nodes open, "刷新" in each view, the "addbook" in-page command, the latest updates list,
// the rotating notices and the menu items that open the service's pages.
#include <QFile>

#include "fixture.h"
#include "service/ui/portalcontrol.h"
#include "service/ui/uihelpers.h"

using namespace lumo;
using namespace lumo::test;

class PortalTest : public QObject {
    Q_OBJECT
  private slots:
    void tabsLoadThePortalAndTheTopLists();
    void topListsWithoutServiceKeepTheRoot();
    void addbookCommandsFillTheAddNovelDialog();
    void latestUpdatesAndTheirRefresh();
    void noticesRotateInOrderAsText();
    void noticesWithoutServiceWaitTenMinutes();
    void menuItemsOpenTheServicePages();
};

// The portal loads on tabs 1 and 2, and the top-lists tree is drawn only on tab 2.
void PortalTest::tabsLoadThePortalAndTheTopLists() {
    ServiceFixture f;
    f.startService();
    f.makeControl(f.base());
    ui::PortalControl& portal = f.control->portal();
    const QString portalUrl = f.qbase() + "lumopage/lp_bookweb.php";

    portal.tabShown(1);
    QCOMPARE(f.host.navigated, QStringList{portalUrl});
    QSignalSpy drawn(&portal, &ui::PortalControl::toptreeDrawn);
    portal.tabShown(2);
    QCOMPARE(f.host.navigated, (QStringList{portalUrl, portalUrl}));
    QTreeWidget* tree = f.widgets.toptree;
    // The root is drawn at once; its children arrive only after toptreeDrawn.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QVERIFY(drawn.wait(30000));
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("小说榜单"));
    QVERIFY(root->isExpanded());
    QCOMPARE(root->childCount(), 3);
    QCOMPARE(root->child(0)->text(0), QString("总榜"));
    QTreeWidgetItem* hot = root->child(0)->child(0);
    QCOMPARE(hot->text(0), QString("热门总榜"));

    // A link opens its page below lumopage/; the root and a list open the portal.
    f.host.navigated.clear();
    // Changing the current item is enough to navigate; a leaf opens its own page below lumopage/.
    tree->setCurrentItem(hot);
    QCOMPARE(f.host.navigated.last(), f.qbase() + "lumopage/top.php?id=hot");
    tree->setCurrentItem(root->child(1));
    QCOMPARE(f.host.navigated.last(), portalUrl);
    tree->clearSelection();
    f.host.navigated.clear();
    // With nothing selected, toptreeview navigates nowhere.
    portal.toptreeview();
    QVERIFY(f.host.navigated.isEmpty());

    // The second visit keeps the tree; "刷新" in view 2 builds it again.
    portal.tabShown(2);
    // A second visit to tab 2 keeps the existing tree: the root is the same item.
    QCOMPARE(tree->topLevelItem(0), root);
    f.host.view = 2;
    // With view 2, "refreb" empties the root at once and fills it again only after the next draw.
    f.control->run("refreb");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
    QVERIFY(drawn.wait(30000));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 3);
}

// With no service, the draw still ends with toptreeDrawn and leaves only the childless root.
void PortalTest::topListsWithoutServiceKeepTheRoot() {
    ServiceFixture f;
    f.makeControl("");
    QSignalSpy drawn(&f.control->portal(), &ui::PortalControl::toptreeDrawn);
    f.control->portal().tabShown(2);
    QVERIFY(drawn.wait(30000));
    QCOMPARE(f.widgets.toptree->topLevelItemCount(), 1);
    QCOMPARE(f.widgets.toptree->topLevelItem(0)->childCount(), 0);
}

void PortalTest::addbookCommandsFillTheAddNovelDialog() {
    ServiceFixture f;
    f.makeControl("");
    ui::PortalControl& portal = f.control->portal();
    // Traced by the checks below: "Tom%20$@X@$" becomes "Tom [X]", the author and type come back
    // as GBK bytes, and the address and yange stay as written.
    portal.urlactdo(
        "about:blank?[bookname/Tom%20$@X@$][act/addbook][booktype/都市言情][yange/1]"
        "[bookurl/http://127.0.0.1:8791/gbk/book/1/][authorname/墨者]");
    // Not an addbook, so the host gets no new book from it.
    portal.urlactdo("about:blank?[act/dskin][skinurl/x]");     // not the main window's
    // "ACT" is not "act", so this one is ignored too.
    portal.urlactdo("about:blank?[ACT/addbook][bookname/x]");  // names count their case
    // Counted as an addbook even with the scheme in capitals; having no fields, it gives an empty
    // AddBookCommand.
    portal.urlactdo("ABOUT:BLANK?[act/addbook]");
    QCOMPARE(int(f.host.newbooks.size()), 2);
    const service::AddBookCommand& c = f.host.newbooks[0];
    QCOMPARE(c.bookname, std::string("Tom [X]"));
    QCOMPARE(c.authorname, gbk("墨者"));
    QCOMPARE(c.booktype, gbk("都市言情"));
    QCOMPARE(c.bookurl, std::string("http://127.0.0.1:8791/gbk/book/1/"));
    QCOMPARE(c.yange, std::string("1"));
    QCOMPARE(f.host.newbooks[1], service::AddBookCommand{});
}

void PortalTest::latestUpdatesAndTheirRefresh() {
    ServiceFixture f;
    auto type = f.library->appendType("t");
    auto a = f.library->appendNovel(*type, gbk("甲书"), "", "http://a/");
    // The name holds markup, to show it reaches the list unchanged.
    auto b = f.library->appendNovel(*type, "<b>B&amp;</b>", "", "http://b/");
    QVERIFY(a && b);
    QVERIFY(f.library->addChapter(*a, gbk("第一章"), gbk("卷一"), "http://a/1", 1));
    QVERIFY(f.library->addChapter(*b, gbk("第二章"), "", "http://b/2", 1));
    f.makeControl("");
    ui::PortalControl& portal = f.control->portal();
    QTreeWidget* list = f.widgets.newdlv;

    // Tab 3 fills newdlv with one row per chapter and selects the first row.
    portal.tabShown(3);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems()[0], list->topLevelItem(0));
    QTreeWidgetItem* bRow = nullptr;
    // Rows are found by their book id, since their order is not checked.
    for (int i = 0; i < 2; ++i)
        if (list->topLevelItem(i)->data(0, ui::kNewdlvBookidRole).toInt() == *b)
            bRow = list->topLevelItem(i);
    QVERIFY(bRow);
    // Shown as the raw stored text, markup included.
    QCOMPARE(bRow->text(0), QString("<b>B&amp;</b>"));
    QCOMPARE(bRow->text(1), QString("第二章"));
    QCOMPARE(bRow->data(0, ui::kImageRole).toInt(), 4);
    const int bChapter = bRow->data(0, ui::kNewdlvZhangjieidRole).toInt();

    // "刷新" in view 3 keeps the selected chapter, wherever its row went.
    list->setCurrentItem(bRow);
    QVERIFY(f.library->addChapter(*a, gbk("第三章"), "", "http://a/3", 2));
    f.host.view = 3;
    f.control->run("refreb");
    QCOMPARE(list->topLevelItemCount(), 3);
    QTreeWidgetItem* selected = list->selectedItems().value(0);
    QVERIFY(selected);
    QCOMPARE(selected->data(0, ui::kNewdlvBookidRole).toInt(), *b);
    QCOMPARE(selected->data(0, ui::kNewdlvZhangjieidRole).toInt(), bChapter);

    // View 4 refreshes the chapter list; view 1 has nothing to refresh.
    f.host.view = 4;
    f.control->run("refreb");
    QCOMPARE(f.host.chapterRefreshes, 1);
    f.host.view = 1;
    f.control->run("refreb");
    QCOMPARE(f.host.chapterRefreshes, 1);
    QCOMPARE(list->topLevelItemCount(), 3);
}

void PortalTest::noticesRotateInOrderAsText() {
    ServiceFixture f;
    // Each line is "text | address"; the second has no address.
    QFile notices(f.data.path() + "/notices.txt");
    QVERIFY(notices.open(QIODevice::WriteOnly));
    notices.write(
        "<b>one</b> & A | http://n.test/1\n"
        "二 | \n"
        "three | http://n.test/3\n");
    notices.close();
    f.startService();
    f.makeControl(f.base());
    ui::PortalControl& portal = f.control->portal();
    QLabel* label = f.widgets.txtadvlab;
    // Plain text, so the markup in the first notice is shown literally.
    QCOMPARE(label->textFormat(), Qt::PlainText);

    QSignalSpy fetched(&portal, &ui::PortalControl::noticesFetched);
    f.control->txtadv();
    QVERIFY(fetched.wait(30000));
    const QStringList texts{"<b>one</b> & A", "二", "three"};
    QCOMPARE(label->text(), texts[0]);
    QCOMPARE(f.widgets.txtadvtime->interval(), 60000);
    // A click opens the shown notice's address.
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(f.host.opened, QStringList{"http://n.test/1"});
    // Each call moves to the next notice: i = 1, 2, 3, 4 shows texts[1], texts[2], texts[0] and
    // texts[1], so the second notice is left showing.
    for (int i = 1; i <= 4; ++i) {
        f.control->txtadv();
        QCOMPARE(label->text(), texts[i % 3]);
    }
    QCOMPARE(fetched.count(), 1);  // fetched once per run
    // The second notice, shown now, has no address: its click opens nothing.
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(f.host.opened.size(), 1);

    // In a narrow row a notice that does not fit is cut at its end, never at its start.
    f.window->show();
    // One more step from the second notice brings up "three".
    f.control->txtadv();
    QCOMPARE(label->text(), QString("three"));
    const int wide = label->fontMetrics().horizontalAdvance("three");
    // When the text fits it is aligned right; when it does not, it is aligned left so its start
    // stays visible.
    label->resize(wide + 40, 20);
    QVERIFY(label->alignment() & Qt::AlignRight);
    label->resize(wide / 2, 20);
    QVERIFY(label->alignment() & Qt::AlignLeft);
    QCOMPARE(label->toolTip(), QString("three"));  // the whole of it
    label->resize(wide + 40, 20);
    QVERIFY(label->alignment() & Qt::AlignRight);
}

// With no service the label stays empty, the timer slows to 600000 ms, and a click opens nothing.
void PortalTest::noticesWithoutServiceWaitTenMinutes() {
    ServiceFixture f;
    f.makeControl("");
    QSignalSpy fetched(&f.control->portal(), &ui::PortalControl::noticesFetched);
    f.control->txtadv();
    QVERIFY(fetched.wait(30000));
    QCOMPARE(f.widgets.txtadvlab->text(), QString());
    QCOMPARE(f.widgets.txtadvtime->interval(), 600000);
    QTest::mouseClick(f.widgets.txtadvlab, Qt::LeftButton);
    QVERIFY(f.host.opened.isEmpty());
}

void PortalTest::menuItemsOpenTheServicePages() {
    ServiceFixture f;
    f.makeControl("http://service.test/");
    // run returns true for each name, and the pages open in this order below the base address
    // given to makeControl.
    for (const char* name : {"N42", "N11", "N43", "N45"}) QVERIFY(f.control->run(name));
    QCOMPARE(f.host.opened,
             (QStringList{"http://service.test/", "http://service.test/forum.php",
                          "http://service.test/forum.php?mod=forumdisplay&fid=38",
                          "http://service.test/forum.php?mod=viewthread&tid=5&extra="}));
}

QTEST_MAIN(PortalTest)
#include "portal_test.moc"
