/*
 * Sets up, for each test, a temporary program folder with an opened library and fresh settings, a
 * bare window carrying the widgets a ServiceControl fills, and a RecordingHost that logs what the
 * controller asks of the rest of the program. Message boxes and modal dialogs are routed through
 * their seams: each box is recorded as "kind:message" and answered from the answers queue, and
 * each dialog's object name is recorded before the dialog callback gets the dialog. A test adds
 * users, then calls startService, then makeControl with base() so the controller talks to the
 * running service. The destructor tears all of this down in a fixed order.
 */
#pragma once
// The service windows against lumopage-service on loopback (in process; users made and files
// signed by the service program's own commands), with a program folder holding an empty
// library, the widgets of the main window the controller fills, a recording host, and the
// boxes and modal dialogs answered through their seams.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/modalseam.h"
#include "library/library.h"
#include "service/ui/servicecontrol.h"
#include "service/ui/servicehost.h"
#include "service/ui/tloginform.h"
#include "service/ui/twebstack.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "support/commands.h"
#include "support/loopback_service.h"
#include "support/program_folder.h"

namespace lumo::test {

// Passes a UTF-8 literal through utf8ToGbk, giving the byte string that library names and command
// fields are compared against.
inline std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// What the rest of the program was asked to do.
struct RecordingHost : ui::ServiceHost {
    // Returned as the main window; the fixture points it at its own window.
    QWidget* window = nullptr;
    int selected = 0;
    int reading = 0;
    // Starts at 1; tests set it to choose which view a "refreb" refresh acts on.
    int view = 1;
    // Each call is appended, so tests can count the calls and read their arguments in order.
    std::vector<service::AddResult> added;
    std::vector<service::AddBookCommand> newbooks;
    int chapterRefreshes = 0;
    QStringList navigated, opened, started;
    int quits = 0;

    QWidget* mainWindow() override { return window; }
    int selectedNovel() override { return selected; }
    int readingNovel() override { return reading; }
    void novelsAdded(const service::AddResult& r) override { added.push_back(r); }
    void newbook(const service::AddBookCommand& c) override { newbooks.push_back(c); }
    int viewState() override { return view; }
    void refreshChapterList() override { ++chapterRefreshes; }
    void navigate(const QString& url) override { navigated << url; }
    void openUrl(const QString& url) override { opened << url; }
    // Records the path and reports success without starting anything.
    bool startProgram(const QString& path) override {
        started << path;
        return true;
    }
    // Counts quit requests instead of ending the test process.
    void quit() override { ++quits; }
};

struct ServiceFixture {
    // home becomes the program folder, data is the service's data directory passed to its commands
    // and server, and keys is where keygen writes key pairs; all three are removed with the
    // fixture.
    QTemporaryDir home, data, keys;
    std::unique_ptr<Library> library;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QWidget> window;
    RecordingHost host;
    ui::ServiceWidgets widgets;
    std::unique_ptr<ui::ServiceControl> control;
    LoopbackService service;
    QMenu* mainmenu = nullptr;
    QStringList boxes;
    // Consumed front first, one answer per box; once it is empty every further box is answered
    // false.
    std::deque<bool> answers;
    // What a modal dialog does when "shown" (it gets the dialog, not shown yet).
    std::function<void(QDialog&)> dialog;
    QStringList dialogsShown;

    ServiceFixture() {
        // The program folder is set before programPath is used for the settings file below.
        setProgramFolder(home.path().toStdString() + "/");
        if (!makeProgramFolder(home.path().toStdString())) qFatal("no program folder");
        library = std::make_unique<Library>();
        // qFatal aborts the whole test run, not just the current test.
        if (!library->connectioncreat()) qFatal("the test library did not open");
        settings = std::make_unique<Settings>(programPath("config/set.ini"));
        settings->newset();
        settings->setready = true;
        // The lambda captures this, so the destructor clears it before the fixture goes away.
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes << kind + ":" + message;
            if (answers.empty()) return false;
            bool a = answers.front();
            answers.pop_front();
            return a;
        });
        // Records the dialog's object name and, when a dialog callback is set, lets it drive the
        // dialog.
        ui::ModalSeam::set([this](QDialog& d) {
            dialogsShown << d.objectName();
            if (dialog) dialog(d);
        });
        window = std::make_unique<QWidget>();
        window->setObjectName("Tmainform");
        window->resize(800, 600);
        host.window = window.get();
        // Every widget is parented to the window, so it is deleted when the window is reset.
        widgets.titlel = new QLabel("墨页灯", window.get());
        widgets.toptree = new QTreeWidget(window.get());
        widgets.newdlv = new QTreeWidget(window.get());
        widgets.newdlv->setColumnCount(6);
        widgets.txtadvlab = new QLabel(window.get());
        widgets.txtadvtime = new QTimer(window.get());
        // 60000 ms is the interval portal_test expects after a successful notice fetch; a failed
        // fetch leaves it at 600000.
        widgets.txtadvtime->setInterval(60000);
        // Parented to the window, so the actions added to it in makeControl can be found through
        // window->findChild.
        mainmenu = new QMenu(window.get());
    }

    ~ServiceFixture() {
        // The controller goes first, while the settings, library, host widgets and window it was
        // given still exist.
        control.reset();
        // The seams are cleared before the window goes, so no later box or dialog reaches lambdas
        // that capture this.
        ui::ModalSeam::set(nullptr);
        ui::setBoxAnswerer(nullptr);
        window.reset();
        service.stop();
        library.reset();
        setProgramFolder("");
    }

    // An account made with "lumopage-service user add".
    void addUser(const std::string& name, const std::string& password) {
        // Starts at -1 so a command that never sets it fails the check.
        int status = -1;
        std::string out = serviceCommand(
            "user add " + name + " --data " + data.path().toStdString(), status, password);
        // On failure QVERIFY2 records it and returns from this helper only; the calling test
        // carries on.
        QVERIFY2(status == 0, out.c_str());
    }
    void deleteUser(const std::string& name) {
        int status = -1;
        std::string out =
            serviceCommand("user del " + name + " --data " + data.path().toStdString(), status);
        QVERIFY2(status == 0, out.c_str());
    }

    void startService() {
        std::string error;
        QVERIFY2(service.start(testServiceOptions(data.path().toStdString()), error),
                 error.c_str());
    }

    std::string base() const { return service.base(); }
    QString qbase() const { return QString::fromStdString(base()); }

    // The controller against the service (or, with an empty url, one where nothing listens).
    void makeControl(const std::string& url, const std::string& key = "") {
        control = std::make_unique<ui::ServiceControl>(
            *settings, *library, host, widgets, url.empty() ? "http://127.0.0.1:9/" : url, key);
        // Each menu item gets the object name the controller is bound by; version_test triggers
        // N111 through action().
        const struct {
            const char* name;
            const char* caption;
        } actions[] = {{"N31", "用户登录"},
                       {"N32", "退出登录"},
                       {"N40", "下载网络书架"},
                       {"N41", "清空网络书架"},
                       {"N111", "检测更新"}};
        for (const auto& a : actions) {
            QAction* action = mainmenu->addAction(QString::fromUtf8(a.caption));
            action->setObjectName(a.name);
            control->bind(action);
        }
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(name); }

    // Waits until the controller's request has been answered and handled.
    bool waitRequest() {
        QSignalSpy done(control.get(), &ui::ServiceControl::requestDone);
        // False if requestDone does not come within 60 s; a signal emitted before this call is not
        // seen.
        return done.wait(60000);
    }

    // Logs in through the dialog, as a person does.
    void login(const char* name, const char* password) {
        // Captures name and password by reference, so the callback is cleared again before login
        // returns.
        dialog = [&](QDialog& d) {
            auto& f = static_cast<ui::Tloginform&>(d);
            f.show();
            f.user->setEditText(QString::fromUtf8(name));
            f.pass->setText(QString::fromUtf8(password));
            f.Button1->click();
            // The login counts as done once the form has hidden itself.
            QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 30000);
        };
        // Opens the login form through the modal seam, which hands it to the callback set above.
        control->N31Click();
        dialog = nullptr;
    }
};

}  // namespace lumo::test
