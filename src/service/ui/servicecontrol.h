#pragma once
// The reader on its service: the account (login dialog, checklogin, logout, the rejected
// account), the network bookshelf (upload one novel or the shelf, download, clear, the window
// "我的网络书架"), and, through its two parts, the portal views and notices (PortalControl)
// and the version check (VersionControl).
//
// Every request runs as a job on a worker thread; the windows keep painting and the commands
// that would conflict are disabled until the reply is handled. Nothing here looks for widgets
// of other controllers: the program hands over the few widgets this subsystem fills
// (ServiceWidgets), binds the menu items and buttons of its commands (commands(), bind) and
// answers through ServiceHost.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "service/account.h"
#include "service/serviceframe.h"
#include "service/ui/tloginform.h"
#include "service/ui/twebstack.h"
#include "service/webstack.h"

class QAbstractButton;
class QAction;
class QLabel;
class QTimer;
class QTreeWidget;

namespace lumo {
class Library;
class Settings;
}  // namespace lumo

namespace lumo::ui {

class PortalControl;
class ServiceHost;
class ServiceRunner;
class VersionControl;

// The widgets of the main window this subsystem fills; any may be missing.
struct ServiceWidgets {
    QLabel* titlel = nullptr;        // "墨页灯" or "墨页灯 <user>"
    QTreeWidget* toptree = nullptr;  // the top lists
    QTreeWidget* newdlv = nullptr;   // the latest updates
    QLabel* txtadvlab = nullptr;     // the rotating notice
    QTimer* txtadvtime = nullptr;    // its interval follows the notices
};

class ServiceControl : public QObject {
    Q_OBJECT
  public:
    // serviceUrl empty: the one the program was built with. publisherKeyHex: the key updater
    // programs must be signed with (empty: none is ever accepted).
    ServiceControl(Settings& settings, Library& library, ServiceHost& host,
                   const ServiceWidgets& widgets, const std::string& serviceUrl = {},
                   const std::string& publisherKeyHex = service::builtPublisherKey(),
                   QObject* parent = nullptr);
    ~ServiceControl() override;

    // --- Commands -----------------------------------------------------------------------------
    enum class Place { MainMenu, BookMenu, Toolbar };
    struct Command {
        const char* name;     // component name of the menu item or button
        const char* caption;  // for a menu item the program still has to make
        Place place;
    };
    // Every command of this subsystem, by component name.
    static const std::vector<Command>& commands();
    // Connects the menu item or button of that objectName to its command; the account
    // commands are disabled while one of them runs, "退出登录" while nobody is logged in.
    // False when the name is no command of this subsystem.
    bool bind(QAction* action);
    bool bind(QAbstractButton* button);
    // Runs the command of that component name (false: none).
    bool run(const QString& name);

    // --- Account ------------------------------------------------------------------------------
    const service::Account& account() const { return account_; }
    // When nobody is logged in the login dialog is shown (modal); then whether someone is.
    bool checklogin();
    void N31Click();  // 用户登录: the login dialog, modal, also over a logged-in account
    void N32Click();  // 退出登录
    // The rejected-account reaction: "登陆账号错误，请重新登录!", then the login dialog.
    void loginRejected();

    // --- Network bookshelf --------------------------------------------------------------------
    void upbook(int bookid);  // 0: no novel selected
    void upbook_do(int bookid);
    void upbookall();
    void downstack();
    void clearstack();
    void webstackview();
    // newbook_do with the duplicate check for each record, in order; the bookshelf is told.
    service::AddResult addToShelf(const std::vector<service::BookRecord>& records);
    // True while an account request of the main window runs.
    bool busy() const { return busy_; }

    // --- Parts and windows --------------------------------------------------------------------
    PortalControl& portal() { return *portal_; }
    VersionControl& versions() { return *versions_; }
    Tloginform* loginform() const { return loginform_; }
    Twebstack* webstack() const { return webstack_; }
    ServiceRunner& runner() { return *runner_; }
    ServiceHost& host() { return host_; }
    const service::ServiceFrame& frame() const { return frame_; }

    // The start-up tick's part, after the rule file refresh: upup, then checkup when autoup
    // is "1".
    void startupChecks();
    // Every tick of txtadvtime: the next notice.
    void txtadv();

  signals:
    // Someone logged in or out.
    void accountChanged();
    // A main window request has been answered and handled (tests wait for it).
    void requestDone();

  private:
    bool run(const QString& name, bool lookOnly);
    void showAccount();
    void setBusy(bool busy);
    void uploadReply(service::ReplyKind kind);
    // Runs an account request as a job; then(result) on this thread (failure when it threw).
    template <class Result, class Work, class Then>
    void request(Work work, Then then, Result failure = Result{});

    Settings& settings_;
    Library& library_;
    ServiceHost& host_;
    ServiceWidgets widgets_;
    service::ServiceFrame frame_;
    service::Account account_;
    std::unique_ptr<ServiceRunner> runner_;
    std::unique_ptr<PortalControl> portal_;
    std::unique_ptr<VersionControl> versions_;
    QPointer<Tloginform> loginform_;
    QPointer<Twebstack> webstack_;
    std::vector<QPointer<QObject>> accountCommands_;
    std::vector<QPointer<QAction>> logoutActions_;
    bool busy_ = false;
};

}  // namespace lumo::ui
