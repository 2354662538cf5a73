// The search configuration dialog: its list against db/searchset.dat and the rule file, every
// command by its control, and the copy on a lumopage-service on loopback.
#include "search/ui/tbssform.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <thread>

#include "fixture.h"
#include "search/searchtexts.h"
#include "server/service_server.h"
#include "support/loopback_server.h"

using namespace lumo;
using namespace lumo::test;

namespace {

std::string rec(const std::string& name, const std::string& key) {
    std::array<std::string, 11> s;
    s[0] = std::string("http://").append(name).append(".example/");
    s[1] = key;
    for (int n = 2; n <= 10; ++n) s[n] = std::string("f").append(std::to_string(n));
    return siteRecord(name, s);
}

// Four sites k1..k4 named d, B, a, c (so sorting moves them).
std::string block0() {
    return rec("d", "k1") + "\r\n" + rec("B", "k2") + "\r\n" + rec("a", "k3") + "\r\n" +
           rec("c", "k4") + "\r\n";
}

// "key+" or "key-" per row of the widget, from the widget itself; "*" marks the selected row.
QString shown(QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = list->topLevelItem(i);
        out << it->data(0, Qt::UserRole).toString() +
                   (it->checkState(0) == Qt::Checked ? "+" : "-") + (it->isSelected() ? "*" : "");
    }
    return out.join(' ');
}

// The check box of a row, clicked as a person would.
void clickCheck(QTreeWidget* list, int row) {
    QTreeWidgetItem* it = list->topLevelItem(row);
    const QRect r = list->visualItemRect(it);
    // The indicator sits at the left of the first cell.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 12, r.center().y()));
}

// lumopage-service in process with one account.
class Service {
  public:
    explicit Service(const std::string& dataDir) {
        ServiceOptions o;
        o.dataDir = dataDir;
        o.cheapHashing = true;
        o.demoPort = 0;
        server_ = std::make_unique<ServiceServer>(o);
        std::string error;
        if (!server_->open(error)) qFatal("service: %s", error.c_str());
        server_->store().addUser("reader", server_->passwords().hash("secret"));
        port_ = server_->bind("127.0.0.1", 0, error);
        if (port_ <= 0) qFatal("service: %s", error.c_str());
        thread_ = std::thread([this] { server_->run(); });
    }
    ~Service() {
        server_->stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    std::unique_ptr<ServiceServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace

class TbssformTest : public QObject {
    Q_OBJECT
  private slots:
    void firstUseTicksEverySiteAndSaveWritesThem();
    void listFileOrdersAndTicks();
    void tickInvertAndEnabledFirst();
    void headerClicksShareOneDirection();
    void dragMovesTheSelectedRow();
    void findSelectsTheFirstRowFromTheTop();
    void uploadAndDownloadThroughTheAccount();
    void serviceFailuresLeaveTheFileAlone();
};

void TbssformTest::firstUseTicksEverySiteAndSaveWritesThem() {
    SearchUiFixture f;
    f.writeRules(block0());
    ui::Tbssform d;
    d.show();  // FormShow rebuilds the list
    QCOMPARE(shown(d.ListView1), q("k1+ k2+ k3+ k4+"));
    QCOMPARE(d.ListView1->topLevelItem(1)->text(0), q("B"));
    QCOMPARE(d.ListView1->topLevelItem(1)->text(1), q("http://B.example/"));
    QCOMPARE(d.ListView1->headerItem()->text(0), q("网站"));
    QCOMPARE(d.ListView1->headerItem()->text(1), q("地址"));
    search::reloadMark() = false;
    d.RzBitBtn5->click();
    QCOMPARE(f.file("db/searchset.dat"), std::string("k1,1\r\nk2,1\r\nk3,1\r\nk4,1\r\n"));
    QVERIFY(search::reloadMark());
    QCOMPARE(f.notices, QStringList{q("tsxx:搜索配置保存成功！")});
    // A file that cannot be written is not reported as saved.
    d.setListPath(f.path("missing/searchset.dat"));
    d.RzBitBtn5->click();
    QCOMPARE(f.notices.last(), q("tsxx:搜索配置保存失败！"));
    // No rule file: an empty list, and saving gives an empty file.
    QFile::remove(QString::fromStdString(f.path("db/bookset.dat")));
    d.Button7->click();
    QCOMPARE(d.ListView1->topLevelItemCount(), 0);
}

void TbssformTest::listFileOrdersAndTicks() {
    SearchUiFixture f;
    f.writeRules(block0());
    QVERIFY(writeFileAtomic(f.path("db/searchset.dat"), "k2,0\r\nk1,1\r\nk1,0\r\nk3,1,x\r\n"));
    ui::Tbssform d;
    d.show();
    QCOMPARE(shown(d.ListView1), q("k2- k1+ k3- k4-"));
    // "刷新重置" drops unsaved changes.
    clickCheck(d.ListView1, 0);
    QCOMPARE(shown(d.ListView1).left(3), q("k2+"));
    d.Button7->click();
    QCOMPARE(shown(d.ListView1), q("k2- k1+ k3- k4-"));
}

void TbssformTest::tickInvertAndEnabledFirst() {
    SearchUiFixture f;
    f.writeRules(block0());
    QVERIFY(writeFileAtomic(f.path("db/searchset.dat"), "k1,0\r\nk2,1\r\nk3,0\r\nk4,1\r\n"));
    ui::Tbssform d;
    d.show();
    d.ListView1->setCurrentItem(d.ListView1->topLevelItem(3));
    // "按启用排序": ticked rows first, each group in its former order; the selection follows.
    d.RzBitBtn3->click();
    QCOMPARE(shown(d.ListView1), q("k2+ k4+* k1- k3-"));
    // A click on a row's box is what gets saved.
    clickCheck(d.ListView1, 2);
    d.RzBitBtn1->click();  // "反选"
    QCOMPARE(shown(d.ListView1), q("k2- k4-* k1- k3+"));
    d.RzBitBtn5->click();
    QCOMPARE(f.file("db/searchset.dat"), std::string("k2,0\r\nk4,0\r\nk1,0\r\nk3,1\r\n"));
    // "全选" follows its own box, both ways.
    d.RzCheckBox1->click();
    QCOMPARE(shown(d.ListView1), q("k2+ k4+* k1+ k3+"));
    d.RzCheckBox1->click();
    QCOMPARE(shown(d.ListView1), q("k2- k4-* k1- k3-"));
}

void TbssformTest::headerClicksShareOneDirection() {
    SearchUiFixture f;
    f.writeRules(block0() + rec("Bb", "k5") + "\r\n");
    ui::Tbssform d;
    d.show();
    QHeaderView* header = d.ListView1->header();
    auto clickHeader = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
    };
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Names d B a c Bb: "网站" sorts descending first (letters without case), then ascending.
    clickHeader(0);
    QCOMPARE(shown(d.ListView1), q("k1+ k4+ k5+ k2+ k3+"));
    clickHeader(0);
    QCOMPARE(shown(d.ListView1), q("k3+ k2+ k5+ k4+ k1+"));
    // The direction is one flag for both columns: "地址" now sorts descending.
    clickHeader(1);
    QCOMPARE(shown(d.ListView1), q("k1+ k4+ k5+ k2+ k3+"));
    clickHeader(1);
    QCOMPARE(shown(d.ListView1), q("k3+ k2+ k5+ k4+ k1+"));
}

void TbssformTest::dragMovesTheSelectedRow() {
    SearchUiFixture f;
    f.writeRules(block0());
    QVERIFY(writeFileAtomic(f.path("db/searchset.dat"), "k1,1\r\nk2,0\r\nk3,1\r\nk4,0\r\n"));
    ui::Tbssform d;
    d.show();
    QTreeWidget* list = d.ListView1;
    auto row = [&](int i) { return list->topLevelItem(i); };
    // Nothing selected: no drop anywhere.
    QVERIFY(!d.ListView1DragOver(row(0)));
    list->setCurrentItem(row(2));
    QVERIFY(!d.ListView1DragOver(row(2)));   // over itself
    QVERIFY(!d.ListView1DragOver(nullptr));  // over no row
    QVERIFY(d.ListView1DragOver(row(0)));
    // Up: before the row under the pointer, tick and selection kept.
    d.ListView1DragDrop(row(0));
    QCOMPARE(shown(list), q("k3+* k1+ k2- k4-"));
    // Down: still before the row under the pointer.
    d.ListView1DragDrop(row(3));
    QCOMPARE(shown(list), q("k1+ k2- k3+* k4-"));
    d.ListView1DragDrop(nullptr);
    QCOMPARE(shown(list), q("k1+ k2- k3+* k4-"));
    d.RzBitBtn5->click();
    QCOMPARE(f.file("db/searchset.dat"), std::string("k1,1\r\nk2,0\r\nk3,1\r\nk4,0\r\n"));
}

void TbssformTest::findSelectsTheFirstRowFromTheTop() {
    SearchUiFixture f;
    f.writeRules(block0());
    ui::Tbssform d;
    d.show();
    QSignalSpy finished(&d, &QDialog::finished);
    d.ListView1->setCurrentItem(d.ListView1->topLevelItem(1));
    struct Case {
        const char* text;
        const char* selected;
    } cases[] = {
        {"a.ex", "k1+ k2+ k3+* k4+"},     // the address of the third row only
        {"B", "k1+ k2+* k3+ k4+"},        // case counts: "B" is not "b" of "http"
        {"example", "k1+* k2+ k3+ k4+"},  // always from the top
        {"nowhere", "k1+* k2+ k3+ k4+"},  // no row: the selection stays
    };
    for (const auto& c : cases) {
        d.skey->setText(q(c.text));
        d.skey->setFocus();
        // Enter in skey finds, and goes no further.
        QTest::keyClick(d.skey, Qt::Key_Return);
        QCOMPARE(shown(d.ListView1), q(c.selected));
    }
    QCOMPARE(finished.count(), 0);
    QVERIFY(d.isVisible());
    // An empty text does nothing.
    d.skey->clear();
    d.SpeedButton1->click();
    QCOMPARE(shown(d.ListView1), q("k1+* k2+ k3+ k4+"));
}

void TbssformTest::uploadAndDownloadThroughTheAccount() {
    SearchUiFixture f;
    f.writeRules(block0());
    TempDir data;
    Service service(data.path());
    ui::Tbssform d;
    d.frame = service::ServiceFrame(service.base());
    service::Account account;
    int loginShown = 0;
    QString loginWith = "secret";
    d.account = [&] { return account; };
    d.checklogin = [&] {
        return service::checklogin(account, [&] {
            ++loginShown;
            if (!loginWith.isEmpty()) account.login("reader", loginWith.toStdString());
        });
    };
    d.showLogin = [&] { ++loginShown; };
    QSignalSpy jobs(&d, &ui::Tbssform::jobFinished);
    d.show();

    // Nobody logged in and the login dialog closed without one: nothing is sent.
    loginWith.clear();
    d.RzBitBtn2->click();
    QCOMPARE(loginShown, 1);
    QVERIFY(!d.busy());
    QVERIFY(f.notices.isEmpty());

    // Logged in through the dialog: the list as it stands, saved or not, goes up.
    loginWith = "secret";
    clickCheck(d.ListView1, 1);
    d.RzBitBtn2->click();
    QCOMPARE(loginShown, 2);
    QVERIFY(d.busy());
    QVERIFY(!d.RzBitBtn2->isEnabled());
    QVERIFY(!d.RzBitBtn4->isEnabled());
    QVERIFY(jobs.wait(30000));
    QVERIFY(d.RzBitBtn2->isEnabled());
    QCOMPARE(f.notices, QStringList{q("tsxx:上传成功!")});
    QVERIFY(!QFile::exists(QString::fromStdString(f.path("db/searchset.dat"))));

    // Download: the account's list replaces the file at once and is listed; no reload mark.
    search::reloadMark() = false;
    d.RzBitBtn1->click();  // unsaved changes, lost to the download
    d.RzBitBtn4->click();
    QVERIFY(jobs.wait(30000));
    QCOMPARE(f.notices.last(), q("tsxx:下载成功!"));
    QCOMPARE(f.file("db/searchset.dat"), std::string("k1,1\r\nk2,0\r\nk3,1\r\nk4,1\r\n"));
    QCOMPARE(shown(d.ListView1), q("k1+ k2- k3+ k4+"));
    QVERIFY(!search::reloadMark());

    // A rejected account: its notice, then the login dialog.
    account.login("reader", "wrong");
    d.RzBitBtn2->click();
    QVERIFY(jobs.wait(30000));
    QCOMPARE(f.notices.last(), q("tsxx:登陆账号错误，请重新登录!"));
    QCOMPARE(loginShown, 3);
    // lp_getsearchset.php wants the password too: the wrong one downloads nothing.
    d.RzBitBtn4->click();
    QVERIFY(jobs.wait(30000));
    QCOMPARE(f.notices.last(), q("tsxx:操作失败!"));
    QCOMPARE(f.file("db/searchset.dat"), std::string("k1,1\r\nk2,0\r\nk3,1\r\nk4,1\r\n"));
}

void TbssformTest::serviceFailuresLeaveTheFileAlone() {
    SearchUiFixture f;
    f.writeRules(block0());
    QVERIFY(writeFileAtomic(f.path("db/searchset.dat"), "k4,1\r\n"));
    ui::Tbssform d;
    d.frame = service::ServiceFrame("http://127.0.0.1:9/");  // refuses connections
    service::Account account("reader", "secret");
    d.account = [&] { return account; };
    QSignalSpy jobs(&d, &ui::Tbssform::jobFinished);
    d.show();
    d.RzBitBtn2->click();
    QVERIFY(jobs.wait(30000));
    d.RzBitBtn4->click();
    QVERIFY(jobs.wait(30000));
    QCOMPARE(f.notices, (QStringList{q("tsxx:上传失败!"), q("tsxx:操作失败!")}));
    QCOMPARE(f.file("db/searchset.dat"), std::string("k4,1\r\n"));
    // A reply cut off before its closing tag is a failed download, not an empty list.
    test::LoopbackServer cut([](httplib::Server& s) {
        s.Post("/lp_getsearchset.php", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<ok><searchset>k1,1\r\nk2", "text/html");
        });
    });
    d.frame = service::ServiceFrame(cut.baseUrl());
    d.RzBitBtn4->click();
    QVERIFY(jobs.wait(30000));
    QCOMPARE(f.notices.last(), q("tsxx:操作失败!"));
    QCOMPARE(f.file("db/searchset.dat"), std::string("k4,1\r\n"));
    f.notices.removeLast();
    // The dialog may go while a job is out: its result is dropped.
    auto* gone = new ui::Tbssform;
    gone->frame = service::ServiceFrame("http://127.0.0.1:9/");
    gone->account = [&] { return account; };
    gone->RzBitBtn2->click();
    QVERIFY(gone->busy());
    delete gone;
    QTest::qWait(0);
    QCOMPARE(f.notices.size(), 2);
}

QTEST_MAIN(TbssformTest)
#include "tbssform_test.moc"
