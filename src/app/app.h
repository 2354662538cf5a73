#pragma once
// The reader program: its settings, library, main window and every other window, made once in
// their order, and the deferred start-up on the first tick of txtadvtime.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"
#include "shell/settings.h"

class QWidget;

namespace lumo {
class ServiceWiring;
class SkinWiring;
class Speaker;
class SpeechSink;
class UpsetJob;
class VoiceWiring;
}  // namespace lumo

namespace lumo::ui {
class Bookshelf;
class ChapterList;
class Shell;
class Tmainform;
class UpdateControl;
}  // namespace lumo::ui

namespace lumo {

struct AppOptions {
    // A real browser pane; window tests use a plain widget instead.
    bool webBrowser = true;
    // The service base URL (ends with "/"); empty: the one the program was built with.
    std::string serviceUrl;
    // The publisher key (hexadecimal) refreshed files must be signed with; unset: the one the
    // program was built with.
    std::optional<std::string> publisherKey = std::nullopt;
};

class App : public QObject {
    Q_OBJECT
  public:
    explicit App(AppOptions options = {});
    ~App() override;

    // Process start: the main window (its creation applies the settings), then the sixteen
    // other windows in order. The message loop is the caller's.
    void start();

    // Deferred start-up on the first tick (interval 100), then the text notices.
    void txtadvtimeTimer();

    // Refreshes the site rule file from the service: the fetches run on a worker thread, the
    // new file is installed on this one; upsetFinished tells the end. Any failure is silent.
    void upset();
    const std::string& serviceUrl() const { return serviceUrl_; }

    // Shows a novel's chapter list in the left pane (double click in the bookshelf).
    void openNovel(int bookid);

    // Makes the speech engine of reading aloud; set before start(). Unset: espeak-ng to the
    // sound server, or a silent clock without one. Tests give a sped-up silent clock.
    using VoiceSpeaker = std::function<std::unique_ptr<Speaker>(SpeechSink&)>;
    void setVoiceSpeaker(VoiceSpeaker speaker) { voiceSpeaker_ = std::move(speaker); }

    Settings& settings() { return settings_; }
    Library& library() { return library_; }
    ui::Tmainform* mainform() const { return mainform_; }
    ui::Shell* shell() const { return shell_.get(); }
    // The main window's skin, the rubber band and the skin manager.
    SkinWiring* skins() const { return skins_.get(); }
    ui::Bookshelf* bookshelf() const;
    ui::ChapterList* chapterlist() const;
    // The update controls.
    ui::UpdateControl* updateControl() const;
    // Reading aloud: the caption window and the voice controller.
    VoiceWiring* voice() const;
    // The reader on its service: the account (frame, account, checklogin, showLogin) for the
    // subsystems that send it, and the service controller.
    ServiceWiring* service() const;
    // The windows in creation order (the main window first).
    const std::vector<QPointer<QWidget>>& forms() const { return forms_; }
    QWidget* form(const QString& className) const;

    // Ends the process (default: leave the event loops with code 0). Tests replace it.
    std::function<void()>& quitHook();

  signals:
    // A new rule file is installed: the search rebuilds its list of enabled sites before its
    // next search.
    void searchReloadNeeded();
    // The rule refresh has ended; `installed` when a new rule file is in use.
    void upsetFinished(bool installed);

  private:
    void createForms();
    std::string publisherKey() const;
    void addForm(QWidget* form);

    AppOptions options_;
    std::string serviceUrl_;
    VoiceSpeaker voiceSpeaker_;
    std::unique_ptr<UpsetJob> upsetJob_;
    Settings settings_;
    Library library_;
    ui::Tmainform* mainform_ = nullptr;
    std::unique_ptr<ui::Shell> shell_;
    std::unique_ptr<SkinWiring> skins_;
    struct Controllers;
    std::unique_ptr<Controllers> controllers_;
    std::vector<QPointer<QWidget>> forms_;
    std::vector<QWidget*> owned_;
};

}  // namespace lumo
