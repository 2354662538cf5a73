// The account in the window: the login dialog against the service (accepted, wrong password,
// no service), Enter in its fields, the remembered names, logout, and the rejected account.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "fixture.h"
#include "rules/http.h"
#include "service/servicetexts.h"
#include "support/trickle_server.h"

using namespace lumo;
using namespace lumo::test;

// Each slot builds its own ServiceFixture; the f.dialog callback acts on each dialog the control
// opens, so a slot's login steps run inside N31Click or a triggered action.
class AccountTest : public QObject {
    Q_OBJECT
  private slots:
    void loginAcceptedRemembersTheNameAndLogoutClearsIt();
    void wrongPasswordAndNoServiceKeepTheDialogOpen();
    void aTricklingReplyEndsTheLoginByItsDeadline();
    void enterLogsInOnlyFromThePasswordField();
    void rememberedNamesAreListedAndRemoved();
    void theLinksOpenTheServicePages();
    void aRejectedAccountOpensTheLoginDialog();
};

void AccountTest::loginAcceptedRemembersTheNameAndLogoutClearsIt() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    f.settings->put(set::userlist, "amy");
    f.makeControl(f.base());
    // Before any login the N32 action is disabled; a successful login enables it and triggering it
    // logs out.
    QVERIFY(!f.action("N32")->isEnabled());
    QCOMPARE(f.widgets.titlel->text(), QString("墨页灯"));

    f.login("bob", "pw");
    QVERIFY(f.control->account().loggedIn());
    QCOMPARE(f.control->account().username(), std::string("bob"));
    QCOMPARE(f.widgets.titlel->text(), QString("墨页灯 bob"));
    QVERIFY(f.action("N32")->isEnabled());
    // The name just logged in goes in front of the names already remembered, so "amy" becomes
    // "bob,amy".
    QCOMPARE(f.settings->get(set::userlist), std::string("bob,amy"));
    QVERIFY(f.boxes.isEmpty());

    f.action("N32")->trigger();
    QVERIFY(!f.control->account().loggedIn());
    QCOMPARE(f.widgets.titlel->text(), QString("墨页灯"));  // no trailing space
    QVERIFY(!f.action("N32")->isEnabled());

    // "记住账号" off: logged in, nothing remembered.
    f.dialog = [&](QDialog& d) {
        auto& form = static_cast<ui::Tloginform&>(d);
        form.show();
        form.remuser->setChecked(false);
        form.user->setEditText("bob");
        form.pass->setText("pw");
        form.Button1->click();
        // The login reply comes back asynchronously, so the dialog is awaited until it hides
        // rather than checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
    };
    f.control->N31Click();
    QVERIFY(f.control->account().loggedIn());
    QCOMPARE(f.settings->get(set::userlist), std::string("bob,amy"));
}

void AccountTest::wrongPasswordAndNoServiceKeepTheDialogOpen() {
    // Runs once against a live service and once with an empty base address: neither logs in or
    // remembers a name, and only the live service's refusal of "PW" for "pw" brings up a box.
    for (bool serviceThere : {true, false}) {
        ServiceFixture f;
        f.addUser("bob", "pw");
        if (serviceThere) f.startService();
        f.makeControl(serviceThere ? f.base() : "");
        f.dialog = [&](QDialog& d) {
            auto& form = static_cast<ui::Tloginform&>(d);
            form.show();
            form.user->setEditText("bob");
            form.pass->setText("PW");
            form.Button1->click();
            // The button stays disabled until the request ends, and is enabled again on failure so
            // the person can retry.
            QVERIFY(!form.Button1->isEnabled());  // for the length of the request
            QTRY_VERIFY_WITH_TIMEOUT(form.Button1->isEnabled(), 30000);
            QVERIFY(form.isVisible());
            form.reject();
        };
        f.control->N31Click();
        QVERIFY(!f.control->account().loggedIn());
        QCOMPARE(f.boxes, serviceThere ? QStringList{"tsxx:账号或密码错误!"} : QStringList{});
        QCOMPARE(f.settings->get(set::userlist), std::string());
    }
}

void AccountTest::aTricklingReplyEndsTheLoginByItsDeadline() {
    TrickleServer trickle;
    // The 300 ms deadline must be cleared again at the end of the slot so it does not hold for
    // later requests.
    setServiceDeadline(Deadline{std::chrono::milliseconds(300), 1 << 20});
    ServiceFixture f;
    f.makeControl(trickle.server.baseUrl());
    f.dialog = [&](QDialog& d) {
        auto& form = static_cast<ui::Tloginform&>(d);
        form.show();
        form.user->setEditText("bob");
        form.pass->setText("pw");
        form.Button1->click();
        QVERIFY(!form.Button1->isEnabled());
        // A failed request: "登陆" can be clicked again, long before the trickle would end.
        QTRY_VERIFY_WITH_TIMEOUT(form.Button1->isEnabled(), 20000);
        // The client gave up on its own: the server sees the hang-up and never finished sending
        // its reply.
        QVERIFY(trickle.waitForHangUp());
        QCOMPARE(trickle.whole(), 0);
        form.reject();
    };
    f.control->N31Click();
    setServiceDeadline(std::nullopt);
    QVERIFY(!f.control->account().loggedIn());
    // A request ended by its deadline shows no box, unlike a refused password.
    QCOMPARE(f.boxes, QStringList{});
}

void AccountTest::enterLogsInOnlyFromThePasswordField() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    f.makeControl(f.base());
    f.dialog = [&](QDialog& d) {
        auto& form = static_cast<ui::Tloginform&>(d);
        form.show();
        form.user->setEditText("bob");
        form.pass->setText("pw");
        // Enter in the name field neither sends a request nor adds the typed name to the list;
        // only Enter in the password field logs in.
        QTest::keyClick(form.user->lineEdit(), Qt::Key_Return);
        QVERIFY(form.Button1->isEnabled());  // no request went out
        QVERIFY(form.isVisible());
        QCOMPARE(form.user->count(), 0);  // nor was the name added to the list
        QTest::keyClick(form.pass, Qt::Key_Return);
        QVERIFY(!form.Button1->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
    };
    f.control->N31Click();
    QVERIFY(f.control->account().loggedIn());
}

void AccountTest::rememberedNamesAreListedAndRemoved() {
    ServiceFixture f;
    f.makeControl("");
    // Empty entries are kept as they stand: "a,,b" lists three names, the middle one empty, and
    // the field starts blank.
    f.settings->put(set::userlist, "a,,b");
    ui::Tloginform& form = *f.control->loginform();
    form.show();
    QCOMPARE(form.user->count(), 3);
    QCOMPARE(form.user->itemText(1), QString());
    QCOMPARE(form.user->currentText(), QString());
    form.hide();

    // Removing "bob" removes every copy of it, so "bob,amy,bob" becomes "amy".
    f.settings->put(set::userlist, "bob,amy,bob");
    form.show();
    form.user->setEditText("bob");
    form.pass->setText("typed");
    form.RzBitBtn1->click();
    QCOMPARE(f.settings->get(set::userlist), std::string("amy"));
    QCOMPARE(form.user->count(), 1);
    QCOMPARE(form.pass->text(), QString());  // the list loaded again empties both
    form.user->setEditText("amy");
    form.RzBitBtn1->click();
    QCOMPARE(f.settings->get(set::userlist), std::string());
    // Written at once.
    QFile file(QString::fromStdString(programPath("config/set.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    QVERIFY(ini.contains("userlist="));
    QVERIFY(!ini.contains("userlist=amy"));
    form.hide();
}

void AccountTest::theLinksOpenTheServicePages() {
    ServiceFixture f;
    // Both link addresses are built by appending the page paths to this base, as the compared list
    // shows.
    f.makeControl("http://service.test/lp/");
    ui::Tloginform& form = *f.control->loginform();
    form.show();
    QTest::mouseClick(form.Label3, Qt::LeftButton);
    QTest::mouseClick(form.Label4, Qt::LeftButton);
    QCOMPARE(
        f.host.opened,
        (QStringList{"http://service.test/lp/member.php?mod=register",
                     "http://service.test/lp/member.php?mod=logging&action=login&viewlostpw"}));
    // RzShapeButton1 closes the dialog without a login.
    form.RzShapeButton1->click();
    QVERIFY(!form.isVisible());
}

void AccountTest::aRejectedAccountOpensTheLoginDialog() {
    ServiceFixture f;
    f.addUser("bob", "pw");
    f.startService();
    f.makeControl(f.base());
    f.login("bob", "pw");
    QVERIFY(f.control->account().loggedIn());
    // The account is deleted on the service while the window still holds it as logged in, so the
    // next request is refused.
    f.deleteUser("bob");

    // Answers the confirmation box that the N41 action raises before it sends its request.
    f.answers = {true};  // "确实要清空？"
    f.dialogsShown.clear();
    f.action("N41")->trigger();
    QVERIFY(f.waitRequest());
    // The confirmation comes first, then the rejection notice, and only then is the login dialog
    // opened.
    QCOMPARE(f.boxes, (QStringList{"qrxx:确实要清空？", "tsxx:登陆账号错误，请重新登录!"}));
    QCOMPARE(f.dialogsShown, QStringList{"Tloginform"});
    // The account stays as it was.
    QVERIFY(f.control->account().loggedIn());
}

QTEST_MAIN(AccountTest)
#include "account_test.moc"
