#pragma once
// The reader on its service: the service controller made at the login dialog's place in the
// creation order, answered through the owners of the bookshelf, the chapter list, the view tabs
// and the main browser, and bound to its menu items and buttons. Other subsystems that talk to
// the account (the search settings' upload and download) reach it through App::service().
#include <QObject>
#include <memory>
#include <string>

#include "service/account.h"
#include "service/serviceframe.h"
#include "service/ui/servicehost.h"

namespace lumo {
class Library;
class Settings;
}  // namespace lumo

namespace lumo::ui {
class Bookshelf;
class ChapterList;
class ReaderView;
class ServiceControl;
class Shell;
class Tmainform;
class UpdateControl;
class ViewTabs;
}  // namespace lumo::ui

namespace lumo {

class ServiceWiring : public QObject, public ui::ServiceHost {
    Q_OBJECT
  public:
    struct Parts {
        Settings& settings;
        Library& library;
        ui::Tmainform& mainform;
        ui::Shell& shell;
        ui::Bookshelf& bookshelf;
        ui::ChapterList& chapterlist;
        ui::ViewTabs& tabs;
        ui::ReaderView& reader;
        ui::UpdateControl& updates;
        std::string serviceUrl;
        std::string publisherKey;  // what the updater refresh must be signed with
    };
    explicit ServiceWiring(const Parts& parts);
    ~ServiceWiring() override;

    ui::ServiceControl& control() { return *control_; }

    // --- For other subsystems that use the account ------------------------------------------
    const service::ServiceFrame& frame() const;
    // A copy of the current account (empty when nobody is logged in).
    service::Account account() const;
    // The login dialog when nobody is logged in; then whether someone is.
    bool checklogin();
    // The login dialog, as "用户登录" opens it (after a rejected account).
    void showLogin();

    // --- ServiceHost ------------------------------------------------------------------------
    QWidget* mainWindow() override;
    int selectedNovel() override;
    int readingNovel() override;
    void novelsAdded(const service::AddResult& result) override;
    void newbook(const service::AddBookCommand& command) override;
    int viewState() override;
    void refreshChapterList() override;
    void navigate(const QString& url) override;
    void openUrl(const QString& url) override;
    bool startProgram(const QString& path) override;
    void quit() override;

  private:
    void bindCommands();

    Parts parts_;
    std::unique_ptr<ui::ServiceControl> control_;
};

}  // namespace lumo
