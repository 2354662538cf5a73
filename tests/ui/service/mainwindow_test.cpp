// The reader on its service in the real main window, against lumopage-service on loopback: the
// login through the main menu, uploading the shelf from the toolbar and seeing it in
// "我的网络书架", the service's pages opened once each, the top lists of the second tab and an
// "addbook" command filling the add-novel dialog.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/servicewiring.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/modalseam.h"
#include "library/library.h"
#include "library/ui/tsbform.h"
#include "service/ui/portalcontrol.h"
#include "service/ui/servicecontrol.h"
#include "service/ui/tloginform.h"
#include "service/ui/twebstack.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "support/commands.h"
#include "support/loopback_service.h"

using namespace lumo;

namespace {

// Passes a UTF-8 literal through utf8ToGbk, giving the bytes the library stores for names written
// here.
std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

}  // namespace

// Each slot starts the whole App against its own temporary home and a running service; QtTest runs
// init before and cleanup after every slot.
class ServiceMainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_, data_;
    // Started in init and stopped in cleanup, so every slot gets a fresh service with only the
    // user bob.
    test::LoopbackService service_;
    QStringList boxes_, dialogs_;
    std::function<void(QDialog&)> dialog_;

    // Waits for the deferred start-up before handing the app back, so tests can use the menu,
    // toolbar and lists straight away.
    std::unique_ptr<App> startApp() {
        auto app = std::make_unique<App>(AppOptions{false, service_.base()});
        app->start();
        // Replaces quitting with a no-op so nothing the app does can end the test process.
        app->quitHook() = [] {};
        // The deferred start-up has run (library open, shelf drawn) once the tick slowed down.
        [&] { QTRY_COMPARE(app->mainform()->txtadvtime()->interval(), 60000); }();
        return app;
    }

  private slots:
    void init() {
        // Reassigning drops the previous slot's folders, so each test starts from empty
        // directories.
        home_ = std::make_unique<QTemporaryDir>();
        data_ = std::make_unique<QTemporaryDir>();
        const QString home = home_->path();
        setProgramFolder(home.toStdString() + "/");
        // Per-user configuration is kept inside the temporary home rather than the real one.
        qputenv("XDG_CONFIG_HOME", (home + "/xdg").toUtf8());
        makeDirs((home + "/db").toStdString());
        makeDirs((home + "/config").toStdString());
        // The app starts on a prepared library database at db/book.dat in the temporary home.
        QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, home + "/db/book.dat"));
        int status = -1;
        // Account bob with password "pw" exists before the service starts; the login test signs in
        // with it.
        const std::string out = test::serviceCommand(
            std::string("user add bob --data ").append(data_->path().toStdString()), status, "pw");
        QVERIFY2(status == 0, out.c_str());
        std::string error;
        QVERIFY2(service_.start(test::testServiceOptions(data_->path().toStdString()), error),
                 error.c_str());
        boxes_.clear();
        dialogs_.clear();
        // Every box is recorded and answered yes, which is what lets the upload offer go on to
        // open the network shelf.
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + QLatin1Char(':') + message;
            return true;
        });
        ui::ModalSeam::set([this](QDialog& d) {
            dialogs_ << d.objectName();
            if (dialog_) dialog_(d);
        });
    }
    // Mirrors init: the seams and dialog callback are cleared so nothing left over reaches the
    // next slot.
    void cleanup() {
        dialog_ = nullptr;
        ui::ModalSeam::set(nullptr);
        ui::setBoxAnswerer(nullptr);
        service_.stop();
        setProgramFolder("");
    }

    void loginUploadAndTheNetworkShelf() {
        {
            // The novel is written, and the connection ended, in its own scope before the app
            // opens the same database.
            Library library;
            QVERIFY(library.connectioncreat());
            auto type = library.appendType(gbk("玄幻"));
            QVERIFY(type);
            QVERIFY(library.appendNovel(*type, gbk("星海"), gbk("甲"), "http://127.0.0.1:9/1/"));
            library.connectionend();
        }
        auto app = startApp();
        ui::Tmainform* form = app->mainform();
        QAction* logout = form->action(QStringLiteral("N32"));
        // Logging out is disabled until someone has logged in.
        QVERIFY(!logout->isEnabled());

        // "用户登录" in the main menu.
        dialog_ = [](QDialog& d) {
            auto& f = static_cast<ui::Tloginform&>(d);
            f.show();
            f.user->setEditText(QStringLiteral("bob"));
            f.pass->setText(QStringLiteral("pw"));
            f.Button1->click();
            QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 30000);
        };
        // Opens Tloginform through the modal seam, where dialog_ fills it in and submits it.
        form->action(QStringLiteral("N31"))->trigger();
        QCOMPARE(dialogs_, QStringList{"Tloginform"});
        QVERIFY(app->service()->account().loggedIn());
        QVERIFY(form->titlel()->text().contains(QStringLiteral("bob")));
        QVERIFY(logout->isEnabled());

        // "上传书架" on the toolbar; "yes" to the offer opens "我的网络书架" with the novel.
        QStringList shown;
        // Waits for the web stack to refresh, copies column 0 of each row, then hides the window
        // so the upload flow can finish.
        dialog_ = [&](QDialog& d) {
            auto& w = static_cast<ui::Twebstack&>(d);
            QSignalSpy refreshed(&w, &ui::Twebstack::refreshed);
            w.show();
            QVERIFY(refreshed.wait(30000));
            for (int i = 0; i < w.RzListView1->topLevelItemCount(); ++i)
                shown << w.RzListView1->topLevelItem(i)->text(0);
            w.hide();
        };
        // Set up before the click so a quickly emitted requestDone is not missed.
        QSignalSpy done(&app->service()->control(), &ui::ServiceControl::requestDone);
        form->button(QStringLiteral("ToolButton20"))->click();
        QVERIFY(done.wait(30000));
        // Only one box appears, the offer to visit the shelf; the answerer says yes to it, which
        // opens Twebstack.
        QCOMPARE(boxes_.size(), 1);
        QVERIFY(boxes_[0].contains(QStringLiteral("上传成功！是否访问网络书架？")));
        QCOMPARE(dialogs_.last(), QStringLiteral("Twebstack"));
        QCOMPARE(shown, QStringList{QStringLiteral("星海")});
        // The window is one of the program's, in its place in the creation order.
        QCOMPARE(app->form(QStringLiteral("Twebstack")),
                 static_cast<QWidget*>(&*app->service()->control().webstack()));
        QCOMPARE(app->form(QStringLiteral("Tloginform")),
                 static_cast<QWidget*>(&*app->service()->control().loginform()));

        // "退出登录".
        logout->trigger();
        // Logging out clears the account and puts the plain title back.
        QVERIFY(!app->service()->account().loggedIn());
        QCOMPARE(form->titlel()->text(), QStringLiteral("墨页灯"));
    }

    void servicePagesTopListsAndAddbook() {
        auto app = startApp();
        ui::Tmainform* form = app->mainform();
        QStringList opened;
        // Captures the pages the app would open instead of opening them.
        app->shell()->openUrl = [&](const QString& url) { opened << url; };
        form->action(QStringLiteral("N42"))->trigger();
        form->button(QStringLiteral("RzToolButton5"))->click();  // clicks N11
        // N42 opens the service's base address and N11 its forum.php, each exactly once.
        QCOMPARE(opened, (QStringList{QString::fromStdString(service_.base()),
                                      QString::fromStdString(service_.base()) + "forum.php"}));

        // The second tab draws the top lists from the portal page.
        QSignalSpy drawn(&app->service()->control().portal(), &ui::PortalControl::toptreeDrawn);
        form->button(QStringLiteral("topbp2"))->click();
        QVERIFY(drawn.wait(30000));
        QVERIFY(form->toptree()->topLevelItemCount() >= 1);
        QCOMPARE(form->toptree()->topLevelItem(0)->text(0), QStringLiteral("小说榜单"));

        // An in-page "addbook" opens the add-novel dialog of the bookshelf, filled.
        QString title, address;
        // Reads the fields the command filled in; the dialog is never shown.
        dialog_ = [&](QDialog& d) {
            auto& f = static_cast<ui::Tsbform&>(d);
            title = f.bookn->text();
            address = f.bookm->text();
        };
        // An in-page command: the act names addbook, and the bookname and bookurl fields fill the
        // dialog.
        app->service()->control().portal().urlactdo(QStringLiteral(
            "about:blank?[act/addbook][bookname/Tom][bookurl/http://127.0.0.1:9/b/]"));
        QCOMPARE(dialogs_.last(), QStringLiteral("Tsbform"));
        QCOMPARE(title, QStringLiteral("Tom"));
        QCOMPARE(address, QStringLiteral("http://127.0.0.1:9/b/"));
    }
    // With the service down, the portal pane says so in words a reader understands, with the
    // service's address, instead of the browser's error code.
    void portalWithoutServiceSaysSo() {
        const std::string base = service_.base();
        service_.stop();
        // The service address is taken before stopping, so the error page can be checked for it.
        auto app = std::make_unique<App>(AppOptions{true, base});
        app->start();
        app->quitHook() = [] {};
        auto* view = app->mainform()->findChild<QWebEngineView*>(QStringLiteral("webem"));
        QVERIFY(view);
        // Asks the page for its body text in the application world and waits up to 10 s for the
        // asynchronous reply; an empty string comes back if none arrives.
        auto shown = [view] {
            QString text;
            bool got = false;
            view->page()->runJavaScript(
                QStringLiteral("document.body ? document.body.innerText : ''"),
                QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                    text = v.toString();
                    got = true;
                });
            // qWaitFor keeps processing events, which is what lets the callback run and set got.
            return QTest::qWaitFor([&] { return got; }, 10000) ? text : QString();
        };
        // The error page loads asynchronously, so the text is polled for up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(QStringLiteral("无法连接到 LumoPage 服务")),
                                 60000);
        const QString text = shown();
        QVERIFY2(text.contains(QString::fromStdString(base)), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("ERR_")), qPrintable(text));
    }
};

// QTEST_MAIN creates the application object that the widgets and web view need, then runs each
// slot.
QTEST_MAIN(ServiceMainWindowTest)
#include "mainwindow_test.moc"
