// The network bookshelf from the window: uploading one novel and the whole shelf, downloading
// it into the local bookshelf twice, clearing it, and the window "我的网络书架" (search with
// wrap, the shared sort direction, drag, marks, delete, save, a rejected save).
#include "service/webstack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>

#include "fixture.h"
#include "service/ui/uihelpers.h"

using namespace lumo;
using namespace lumo::test;
using service::BookRecord;

namespace {

std::vector<BookRecord> stackOf(ServiceFixture& f, const char* password = "pw") {
    service::Account account("bob", password);
    return service::getstack(service::ServiceFrame(f.base()), account).rows;
}

void saveStack(ServiceFixture& f, const std::vector<BookRecord>& rows) {
    service::Account account("bob", "pw");
    QCOMPARE(service::savestack(service::ServiceFrame(f.base()), account, rows),
             service::ReplyKind::Ok);
}

QStringList names(const ui::Twebstack& w) {
    QStringList out;
    for (const auto& r : w.list().rows()) out << ui::fromGbk(r.record.bookname);
    return out;
}

}  // namespace

class WebstackTest : public QObject {
    Q_OBJECT
  private slots:
    void uploadOneNovelAndTheWholeShelf();
    void downloadTwiceAddsNoDuplicatesAndMakesCategories();
    void loggedOutCommandsAskForTheLoginFirst();
    void clearAsksFirst();
    void windowSearchSortDragDeleteSave();
    void aRejectedSaveLogsInAgainAndReloads();
    void aRejectedDownloadOrReloadOffersTheLogin();
};

void WebstackTest::uploadOneNovelAndTheWholeShelf() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    auto city = f.library->appendType(gbk("都市"));
    auto fantasy = f.library->appendType(gbk("玄幻"));
    auto star = f.library->appendNovel(*fantasy, gbk("星海"), gbk("甲"), "http://a/1/");
    auto street = f.library->appendNovel(*city, gbk("长街"), gbk("乙"), "http://a/2/");
    QVERIFY(star && street);
    f.makeControl(f.base());
    f.login("bob", "pw");

    // No novel selected: said so, nothing sent.
    f.control->run("N25");
    QCOMPARE(f.boxes, QStringList{"tsxx:当前没有选中小说!"});
    QVERIFY(!f.control->busy());

    f.boxes.clear();
    f.host.selected = *star;
    f.answers = {false};
    f.control->run("N25");
    QVERIFY(f.control->busy());
    QVERIFY(f.waitRequest());
    QCOMPARE(f.boxes, QStringList{"qrxx:上传成功！是否访问网络书架？"});
    QCOMPARE(stackOf(f),
             (std::vector<BookRecord>{{gbk("星海"), gbk("甲"), gbk("玄幻"), "http://a/1/"}}));

    // The whole shelf, in tree order; "yes" opens the network bookshelf window.
    f.boxes.clear();
    f.answers = {true};
    int rowsShown = -1;
    f.dialog = [&](QDialog& d) {
        auto& w = static_cast<ui::Twebstack&>(d);
        QSignalSpy refreshed(&w, &ui::Twebstack::refreshed);
        w.show();
        QVERIFY(refreshed.wait(30000));
        rowsShown = w.RzListView1->topLevelItemCount();
        w.hide();
    };
    f.control->run("N17");
    QVERIFY(f.waitRequest());
    QCOMPARE(f.dialogsShown.last(), QString("Twebstack"));
    // The service keeps what it has and adds the rest.
    auto stack = stackOf(f);
    QCOMPARE(int(stack.size()), 2);
    QCOMPARE(rowsShown, 2);
    QCOMPARE(stack[1], (BookRecord{gbk("长街"), gbk("乙"), gbk("都市"), "http://a/2/"}));

    // The novel open in the reader ("上传" of view 4).
    f.boxes.clear();
    f.answers = {false};
    f.host.reading = *street;
    f.control->run("RzToolButton2");
    QVERIFY(f.waitRequest());
    QCOMPARE(f.boxes, QStringList{"qrxx:上传成功！是否访问网络书架？"});
}

void WebstackTest::downloadTwiceAddsNoDuplicatesAndMakesCategories() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    auto existing = f.library->appendType("Wuxia");
    QVERIFY(f.library->appendNovel(*existing, gbk("旧书"), "", "http://b/0/"));
    saveStack(f, {{gbk("旧书"), "", "Wuxia", "http://b/0/"},
                  {gbk("新书"), gbk("丙"), "wuxia", "http://b/1/"},
                  {gbk("甲书"), "", gbk("新分类"), "http://b/2/"}});
    f.makeControl(f.base());
    f.login("bob", "pw");

    f.action("N40")->trigger();
    // The account commands wait for the reply.
    QVERIFY(!f.action("N40")->isEnabled());
    QVERIFY(!f.action("N41")->isEnabled());
    QVERIFY(f.waitRequest());
    QVERIFY(f.action("N40")->isEnabled());
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(int(f.host.added.size()), 1);
    QCOMPARE(int(f.host.added[0].added.size()), 2);
    QCOMPARE(f.host.added[0].added[0].typeid_, *existing);
    QCOMPARE(int(f.host.added[0].typesMade.size()), 1);

    f.action("N40")->trigger();
    QVERIFY(f.waitRequest());
    QCOMPARE(int(f.host.added.size()), 1);  // nothing new: the bookshelf is not redrawn
    auto shelf = service::localShelf(*f.library);
    QVERIFY(shelf);
    QCOMPARE(int(shelf->size()), 3);

    // A service that cannot be reached: "操作失败!", nothing added.
    f.service.stop();
    f.action("N40")->trigger();
    QVERIFY(f.waitRequest());
    QCOMPARE(f.boxes, QStringList{"tsxx:操作失败!"});
}

void WebstackTest::loggedOutCommandsAskForTheLoginFirst() {
    ServiceFixture f;
    f.makeControl("");
    f.dialog = [](QDialog& d) { d.reject(); };
    for (const char* command : {"N40", "N41", "N17", "Nviewstackb"}) {
        f.dialogsShown.clear();
        QVERIFY(f.control->run(command));
        QCOMPARE(f.dialogsShown, QStringList{"Tloginform"});
        QVERIFY(!f.control->busy());
    }
    QVERIFY(f.boxes.isEmpty());
}

void WebstackTest::clearAsksFirst() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    saveStack(f, {{"a", "b", "c", "http://d/"}});
    f.makeControl(f.base());
    f.login("bob", "pw");

    f.answers = {false};
    f.action("N41")->trigger();
    QVERIFY(!f.control->busy());
    QCOMPARE(int(stackOf(f).size()), 1);

    f.answers = {true, false};
    f.action("N41")->trigger();
    QVERIFY(f.waitRequest());
    QCOMPARE(f.boxes, (QStringList{"qrxx:确实要清空？", "qrxx:确实要清空？",
                                   "qrxx:操作成功！是否访问网络书架？"}));
    QVERIFY(stackOf(f).empty());
}

void WebstackTest::windowSearchSortDragDeleteSave() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    saveStack(f, {{"apple", "x", "t", "http://u/1/"},
                  {"Banana", gbk("长"), "t", "http://u/2/"},
                  {"cherry", "y", "t", "http://u/3/"}});
    f.makeControl(f.base());
    f.login("bob", "pw");

    f.dialog = [&](QDialog& d) {
        auto& w = static_cast<ui::Twebstack&>(d);
        QSignalSpy refreshed(&w, &ui::Twebstack::refreshed);
        w.show();
        QVERIFY(w.busy());
        QVERIFY(!w.RzBitBtn5->isEnabled());
        // Closed and opened again before the reload answered: that reload fills the list.
        w.hide();
        w.show();
        QVERIFY(refreshed.wait(30000));
        QCOMPARE(names(w), (QStringList{"apple", "Banana", "cherry"}));
        QCOMPARE(w.RzListView1->topLevelItemCount(), 3);
        QCOMPARE(w.RzListView1->topLevelItem(1)->text(1), QString("长"));

        // The sort direction is shared by all columns: descending, ascending, descending.
        auto clickColumn = [&](int column) {
            QHeaderView* header = w.RzListView1->header();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, 5));
        };
        clickColumn(0);
        QCOMPARE(names(w), (QStringList{"cherry", "Banana", "apple"}));
        clickColumn(1);
        QCOMPARE(names(w), (QStringList{"apple", "cherry", "Banana"}));  // x, y, then GBK
        clickColumn(0);
        QCOMPARE(names(w), (QStringList{"cherry", "Banana", "apple"}));

        // Search: onwards from the selected row, wrapping once; Enter searches.
        w.RzEdit1->setText("an");
        w.RzListView1->setCurrentItem(w.RzListView1->topLevelItem(2));
        QTest::keyClick(w.RzEdit1, Qt::Key_Return);
        QCOMPARE(w.selectedRow(), 1);
        w.RzEdit1->setText("zzz");
        w.SpeedButton1->click();
        QCOMPARE(f.boxes, QStringList{"tsxx:没有符合条件的记录!"});
        f.boxes.clear();

        // Dragging the last row onto the first puts it first, selected.
        auto rowPoint = [&](int row) {
            return w.RzListView1->visualItemRect(w.RzListView1->topLevelItem(row)).center();
        };
        QWidget* viewport = w.RzListView1->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, rowPoint(2));
        QCOMPARE(w.selectedRow(), 2);
        QTest::mouseMove(viewport, rowPoint(0));
        QCOMPARE(w.selectedRow(), 2);  // the drag does not select on its way
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint(0));
        QCOMPARE(names(w), (QStringList{"apple", "cherry", "Banana"}));
        QCOMPARE(w.selectedRow(), 0);

        // Marks: "反选" marks all, a click on a check box takes one back; delete the marked.
        w.RzButton1->click();
        w.RzListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        f.answers = {false, true};
        w.RzBitBtn3->click();
        QCOMPARE(names(w).size(), 3);
        w.RzBitBtn3->click();
        QCOMPARE(names(w), QStringList{"apple"});
        QCOMPARE(f.boxes.last(), QString("qrxx:确认要删除选中书籍？操作后需保存才能生效！"));

        // Nothing is sent until "保存".
        QCOMPARE(int(stackOf(f).size()), 3);
        QSignalSpy saved(&w, &ui::Twebstack::saved);
        w.RzBitBtn5->click();
        QVERIFY(saved.wait(30000));
        QCOMPARE(f.boxes.last(), QString("tsxx:保存成功!"));

        // "全选" and "下载": the marked rows go to the local bookshelf.
        w.RzCheckBox1->click();
        w.RzBitBtn2->click();
        w.hide();
    };
    f.control->run("Nviewstackb");
    QCOMPARE(f.dialogsShown.last(), QString("Twebstack"));
    QCOMPARE(stackOf(f), (std::vector<BookRecord>{{"apple", "x", "t", "http://u/1/"}}));
    QCOMPARE(int(f.host.added.size()), 1);
    QCOMPARE(f.host.added[0].added[0].record.bookname, std::string("apple"));
}

void WebstackTest::aRejectedSaveLogsInAgainAndReloads() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.addUser("carl", "pw");
    f.startService();
    saveStack(f, {{"apple", "x", "t", "http://u/1/"}, {"pear", "y", "t", "http://u/2/"}});
    f.makeControl(f.base());
    f.login("carl", "pw");
    QVERIFY(service::uploadBooks(f.control->frame(), f.control->account(),
                                 {{"fig", "z", "t", "http://u/3/"}}) == service::ReplyKind::Ok);

    int reloads = 0;
    f.dialog = [&](QDialog& d) {
        if (d.objectName() == "Tloginform") {
            // The login dialog over the window: another account logs in.
            auto& form = static_cast<ui::Tloginform&>(d);
            form.show();
            form.user->setEditText("bob");
            form.pass->setText("pw");
            form.Button1->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
            return;
        }
        auto& w = static_cast<ui::Twebstack&>(d);
        QSignalSpy refreshed(&w, &ui::Twebstack::refreshed);
        w.show();
        QVERIFY(refreshed.wait(30000));
        QCOMPARE(names(w), QStringList{"fig"});
        w.RzBitBtn4->click();  // "删除全部", answered yes
        QVERIFY(names(w).isEmpty());
        f.deleteUser("carl");
        w.RzBitBtn5->click();
        // The save is rejected, the login dialog comes, and after the login the window shows
        // the new account's list from the service: the unsaved deletion is gone.
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 2 && !w.busy(), 30000);
        reloads = refreshed.count();
        QCOMPARE(names(w), (QStringList{"apple", "pear"}));
        w.hide();
    };
    f.answers = {true};
    f.control->run("Nviewstackb");
    QCOMPARE(reloads, 2);
    QCOMPARE(f.boxes, (QStringList{"qrxx:确认要删除全部书籍？操作后需保存才能生效！",
                                   "tsxx:登陆账号错误，请重新登录!"}));
    QCOMPARE(f.control->account().username(), std::string("bob"));
    QCOMPARE(int(stackOf(f).size()), 2);
}

// "下载书架" and the window's "刷新" with an account the service no longer knows: the login
// dialog is offered, as for the other commands, instead of a bare "操作失败!".
void WebstackTest::aRejectedDownloadOrReloadOffersTheLogin() {
    for (const bool fromWindow : {false, true}) {
        ServiceFixture f;
        f.addUser("carl", "pw");
        f.startService();
        f.makeControl(f.base());
        f.login("carl", "pw");
        f.deleteUser("carl");
        int reloads = -1;
        f.dialog = [&](QDialog& d) {
            if (d.objectName() == "Tloginform") return;  // left unanswered
            auto& w = static_cast<ui::Twebstack&>(d);
            QSignalSpy refreshed(&w, &ui::Twebstack::refreshed);
            w.show();
            QVERIFY(refreshed.wait(30000));
            reloads = refreshed.count();
            w.hide();
        };
        if (fromWindow) {
            f.control->run("Nviewstackb");
            QCOMPARE(reloads, 1);
        } else {
            f.control->run("RzToolButton3");
            QVERIFY(f.waitRequest());
        }
        QCOMPARE(f.boxes, QStringList{"tsxx:登陆账号错误，请重新登录!"});
        QCOMPARE(f.dialogsShown.last(), QString("Tloginform"));
    }
}

QTEST_MAIN(WebstackTest)
#include "webstack_test.moc"
