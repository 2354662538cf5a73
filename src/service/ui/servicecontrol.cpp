/*
 * Connects the named menu items and buttons of the main window to the service commands: a name
 * found in the handler table is wired to its handler, which checks the login, runs the request on
 * the ServiceRunner and reports the reply in message boxes. It owns the account, the frame, the
 * runner and the portal, version, login and network bookshelf parts, all of which share that one
 * runner and frame. While a bookshelf request runs, the account commands are disabled and new ones
 * are refused, so one such request runs at a time.
 */
#include "service/ui/servicecontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>

#include "library/library.h"
#include "service/servicetexts.h"
#include "service/ui/portalcontrol.h"
#include "service/ui/servicehost.h"
#include "service/ui/servicerunner.h"
#include "service/ui/tloginform.h"
#include "service/ui/twebstack.h"
#include "service/ui/uihelpers.h"
#include "service/ui/versioncontrol.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {
namespace {

// Turns the UTF-8 message texts into QString.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The commands that send the account: one at a time.
bool isAccountCommand(const QString& name) {
    // Names of the commands that setBusy disables while a request runs; each of them sends the
    // account.
    static const QStringList names{"Nviewstackb", "Nwebstackview", "viewstackb", "N17",
                                   "N26",         "ToolButton20",  "N25",        "RzToolButton2",
                                   "N27",         "RzToolButton3", "N40",        "N41"};
    return names.contains(name);
}

}  // namespace

const std::vector<ServiceControl::Command>& ServiceControl::commands() {
    using P = Place;
    // Each of these 20 names, with its caption and place, also has a handler in run's table.
    static const std::vector<Command> all{
        {"N31", "用户登录", P::MainMenu},
        {"N32", "退出登录", P::MainMenu},
        {"Nviewstackb", "访问网络书架", P::MainMenu},
        {"N17", "上传本地书架", P::MainMenu},
        {"N40", "下载网络书架", P::MainMenu},
        {"N41", "清空网络书架", P::MainMenu},
        {"N42", "官方网站", P::MainMenu},
        {"N11", "问题反馈", P::MainMenu},
        {"N43", "使用指南", P::MainMenu},
        {"N45", "中文朗读", P::MainMenu},
        {"N111", "检测更新", P::MainMenu},
        {"N25", "上传小说", P::BookMenu},
        {"Nwebstackview", "访问网络书架", P::BookMenu},
        {"N26", "上传本地书架", P::BookMenu},
        {"N27", "下载网络书架", P::BookMenu},
        {"viewstackb", "网络书架", P::Toolbar},
        {"ToolButton20", "上传书架", P::Toolbar},
        {"RzToolButton3", "下载书架", P::Toolbar},
        {"RzToolButton2", "上传", P::Toolbar},
        {"refreb", "刷新", P::Toolbar},
    };
    return all;
}

// An empty serviceUrl falls back to the build's URL; the runner is made in the initializer list so
// the parts made in the body can share it.
ServiceControl::ServiceControl(Settings& settings, Library& library, ServiceHost& host,
                               const ServiceWidgets& widgets, const std::string& serviceUrl,
                               const std::string& publisherKeyHex, QObject* parent)
    : QObject(parent),
      settings_(settings),
      library_(library),
      host_(host),
      widgets_(widgets),
      frame_(serviceUrl.empty() ? service::builtServiceUrl() : serviceUrl),
      runner_(std::make_unique<ServiceRunner>()) {
    // The portal and version parts keep references to this object's runner and frame, so they must
    // not outlive it.
    portal_ = std::make_unique<PortalControl>(library_, host_, *runner_, frame_, widgets_);
    versions_ =
        std::make_unique<VersionControl>(settings_, host_, *runner_, frame_, publisherKeyHex);
    // The login form works on this object's account_, so a login there is seen by every later
    // request.
    loginform_ = new Tloginform(settings_, account_, *runner_, frame_, host_.mainWindow());
    // After a login the title and logout items follow the new account, and an open network
    // bookshelf reloads by clicking its RzButton6.
    connect(loginform_, &Tloginform::loggedIn, this, [this] {
        showAccount();
        // The network bookshelf window shows the new user's list.
        if (webstack_ && webstack_->isVisible()) webstack_->RzButton6->click();
    });
    connect(loginform_, &Tloginform::openRequested, this,
            [this](const QString& url) { host_.openUrl(url); });
    webstack_ = new Twebstack(*this, host_.mainWindow());
    if (widgets_.titlel) makePlainLabel(widgets_.titlel);
    showAccount();
}

// The runner is reset first, so its jobs have ended before the windows their replies would reach
// are deleted; a QPointer holds null when its window is already gone, and deleting null does
// nothing.
ServiceControl::~ServiceControl() {
    // The jobs end before the windows and parts they report to.
    runner_.reset();
    delete webstack_.data();
    delete loginform_.data();
}

// Wires an action only when run knows its name, looked up without running it; unknown names return
// false and stay unconnected.
bool ServiceControl::bind(QAction* action) {
    if (!action) return false;
    const QString name = action->objectName();
    if (!run(name, true)) return false;
    // The name is captured, so the handler is looked up again on each trigger.
    connect(action, &QAction::triggered, this, [this, name] { run(name); });
    if (isAccountCommand(name)) accountCommands_.emplace_back(action);
    // Logout items are kept so showAccount can enable them only while logged in; the update check
    // item is disabled while a check runs.
    if (name == QLatin1String("N32")) {
        logoutActions_.emplace_back(action);
        action->setEnabled(account_.loggedIn());
    }
    if (name == QLatin1String("N111"))
        connect(versions_.get(), &VersionControl::checkingChanged, action,
                [action](bool checking) { action->setEnabled(!checking); });
    return true;
}

// Buttons are wired like actions but get no logout or update-check state.
bool ServiceControl::bind(QAbstractButton* button) {
    if (!button) return false;
    const QString name = button->objectName();
    if (!run(name, true)) return false;
    connect(button, &QAbstractButton::clicked, this, [this, name] { run(name); });
    if (isAccountCommand(name)) accountCommands_.emplace_back(button);
    return true;
}

bool ServiceControl::run(const QString& name) { return run(name, false); }

bool ServiceControl::run(const QString& name, bool lookOnly) {
    // Built once per process; each handler takes the control as an argument, so the table holds no
    // this pointer.
    static const std::map<QString, std::function<void(ServiceControl&)>> handlers{
        {"N31", [](ServiceControl& c) { c.N31Click(); }},
        {"N32", [](ServiceControl& c) { c.N32Click(); }},
        {"Nviewstackb", [](ServiceControl& c) { c.webstackview(); }},
        {"Nwebstackview", [](ServiceControl& c) { c.webstackview(); }},
        {"viewstackb", [](ServiceControl& c) { c.webstackview(); }},
        {"N17", [](ServiceControl& c) { c.upbookall(); }},
        {"N26", [](ServiceControl& c) { c.upbookall(); }},
        {"ToolButton20", [](ServiceControl& c) { c.upbookall(); }},
        {"N25", [](ServiceControl& c) { c.upbook(c.host_.selectedNovel()); }},
        {"RzToolButton2", [](ServiceControl& c) { c.upbook(c.host_.readingNovel()); }},
        {"N27", [](ServiceControl& c) { c.downstack(); }},
        {"N40", [](ServiceControl& c) { c.downstack(); }},
        {"RzToolButton3", [](ServiceControl& c) { c.downstack(); }},
        {"N41", [](ServiceControl& c) { c.clearstack(); }},
        {"N42", [](ServiceControl& c) { c.portal_->N42Click(); }},
        {"N11", [](ServiceControl& c) { c.portal_->N11Click(); }},
        {"N43", [](ServiceControl& c) { c.portal_->N43Click(); }},
        {"N45", [](ServiceControl& c) { c.portal_->N45Click(); }},
        {"N111", [](ServiceControl& c) { c.versions_->N111Click(); }},
        {"refreb", [](ServiceControl& c) { c.portal_->refrebClick(); }},
    };
    auto it = handlers.find(name);
    if (it == handlers.end()) return false;
    // With lookOnly the call only reports whether the name is known.
    if (!lookOnly) it->second(*this);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Account

void ServiceControl::showAccount() {
    // The title, the logout items and the accountChanged signal all follow the current account;
    // every login and logout ends here.
    if (widgets_.titlel) widgets_.titlel->setText(QString::fromStdString(account_.titleUtf8()));
    for (const QPointer<QAction>& a : logoutActions_)
        if (a) a->setEnabled(account_.loggedIn());
    emit accountChanged();
}

bool ServiceControl::checklogin() {
    // service::checklogin gets N31Click as the call it may make to open the login form.
    return service::checklogin(account_, [this] { N31Click(); });
}

void ServiceControl::N31Click() {
    // A second open while the form is showing is ignored; otherwise the form runs modally.
    if (!loginform_ || loginform_->isVisible()) return;
    ModalSeam::exec(*loginform_);
}

void ServiceControl::N32Click() {
    account_.logout();
    showAccount();
}

void ServiceControl::loginRejected() {
    // After the message the login form opens, so the user can sign in again.
    tsxx(text(service::text::kLoginRejected), host_.mainWindow());
    N31Click();
}

// ---------------------------------------------------------------------------------------------
// Network bookshelf

void ServiceControl::setBusy(bool busy) {
    busy_ = busy;
    // Each tracked object is an action or a button; a deleted one leaves a null pointer, which
    // both casts skip.
    for (const QPointer<QObject>& o : accountCommands_) {
        if (auto* a = qobject_cast<QAction*>(o.data())) a->setEnabled(!busy);
        if (auto* b = qobject_cast<QAbstractButton*>(o.data())) b->setEnabled(!busy);
    }
}

// Marks busy, runs work on the runner and, when the result is delivered back to this object,
// clears busy before the caller's then runs, so then already sees the control as idle; failure is
// passed on to the runner together with the work.
template <class Result, class Work, class Then>
void ServiceControl::request(Work work, Then then, Result failure) {
    setBusy(true);
    runner_->run<Result>(
        std::move(work), this,
        [this, then = std::move(then)](Result result) {
            setBusy(false);
            then(std::move(result));
            emit requestDone();
        },
        std::move(failure));
}

void ServiceControl::upbook(int bookid) {
    // Zero or a negative id counts as no novel chosen.
    if (bookid <= 0) {
        tsxx(text(service::text::kNoNovelSelected), host_.mainWindow());
        return;
    }
    upbook_do(bookid);
}

void ServiceControl::upbook_do(int bookid) {
    // Refused while another request runs or when checklogin fails; upbook's message for no novel
    // comes before these checks.
    if (busy_ || !checklogin()) return;
    auto record = service::novelRecord(library_, bookid);
    if (!record) {
        tsxx(text(service::text::kUploadFailed), host_.mainWindow());
        return;
    }
    request<service::ReplyKind>(
        [frame = frame_, account = account_, rows = std::vector{*record}] {
            return service::uploadBooks(frame, account, rows);
        },
        [this](service::ReplyKind kind) { uploadReply(kind); }, service::ReplyKind::Failure);
}

void ServiceControl::upbookall() {
    if (busy_ || !checklogin()) return;
    // An empty optional means the shelf could not be read; that is reported as a failed upload.
    auto rows = service::localShelf(library_);
    if (!rows) {
        tsxx(text(service::text::kUploadFailed), host_.mainWindow());
        return;
    }
    request<service::ReplyKind>(
        [frame = frame_, account = account_, rows = std::move(*rows)] {
            return service::uploadBooks(frame, account, rows);
        },
        [this](service::ReplyKind kind) { uploadReply(kind); }, service::ReplyKind::Failure);
}

// Ok asks whether to open the network bookshelf, LoginFail sends the user back to the login form,
// and anything else reports a failed upload.
void ServiceControl::uploadReply(service::ReplyKind kind) {
    if (kind == service::ReplyKind::Ok) {
        if (qrxx(text(service::text::kUploadDone), host_.mainWindow())) webstackview();
    } else if (kind == service::ReplyKind::LoginFail) {
        loginRejected();
    } else {
        tsxx(text(service::text::kUploadFailed), host_.mainWindow());
    }
}

void ServiceControl::downstack() {
    if (busy_ || !checklogin()) return;
    request<service::StackReply>(
        [frame = frame_, account = account_] { return service::getstack(frame, account); },
        [this](service::StackReply reply) {
            // LoginFail is checked before other failures so the user can log in again; only an Ok
            // reply adds its rows.
            if (reply.kind == service::ReplyKind::LoginFail) {
                loginRejected();
                return;
            }
            if (reply.kind != service::ReplyKind::Ok) {
                tsxx(text(service::text::kFailed), host_.mainWindow());
                return;
            }
            addToShelf(reply.rows);
        });
}

service::AddResult ServiceControl::addToShelf(const std::vector<service::BookRecord>& records) {
    service::AddResult result = service::addToLibrary(library_, records);
    // The host hears of it only when a novel was added or a type made; an empty result stays
    // silent.
    if (!result.added.empty() || !result.typesMade.empty()) host_.novelsAdded(result);
    return result;
}

void ServiceControl::clearstack() {
    if (busy_ || !checklogin()) return;
    // The confirmation comes after the login check, so a logged-out user sees the login form
    // first.
    if (!qrxx(text(service::text::kClearAsk), host_.mainWindow())) return;
    request<service::ReplyKind>(
        [frame = frame_, account = account_] { return service::clearstack(frame, account); },
        [this](service::ReplyKind kind) {
            if (kind == service::ReplyKind::Ok) {
                if (qrxx(text(service::text::kClearDone), host_.mainWindow())) webstackview();
            } else if (kind == service::ReplyKind::LoginFail) {
                loginRejected();
            } else {
                tsxx(text(service::text::kFailed), host_.mainWindow());
            }
        },
        service::ReplyKind::Failure);
}

// Opens only for a logged-in user and not while the window is already showing.
void ServiceControl::webstackview() {
    if (!checklogin() || !webstack_ || webstack_->isVisible()) return;
    ModalSeam::exec(*webstack_);
}

// ---------------------------------------------------------------------------------------------
// Start-up and notices

void ServiceControl::startupChecks() { versions_->startupChecks(); }

// Notice ticks are forwarded to the portal part.
void ServiceControl::txtadv() { portal_->txtadv(); }

}  // namespace lumo::ui
