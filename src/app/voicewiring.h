#pragma once
// Reading aloud in the reader program: the caption window, the voice controller on the main
// window's voice bar, its commands in the bookshelf's and the chapter list's menus, and its
// links to the novel and chapter the other controllers show.
#include <QObject>
#include <memory>

#include "voice/ui/voicecontroller.h"

namespace lumo {
class Library;
class Settings;
}  // namespace lumo

namespace lumo::ui {
class Bookshelf;
class ChapterList;
class ReaderView;
class Tcapform;
class Tmainform;
}  // namespace lumo::ui

namespace lumo {

class VoiceWiring : public QObject {
    Q_OBJECT
  public:
    // `speaker` empty: espeak-ng to the sound server, or a silent clock without one.
    VoiceWiring(Library& library, Settings& settings, ui::Tmainform& mainform,
                ui::Bookshelf& bookshelf, ui::ChapterList& chapterlist, ui::ReaderView& reader,
                ui::VoiceController::SpeakerFactory speaker = {});
    ~VoiceWiring() override;

    ui::Tcapform* capform() const { return capform_.get(); }
    ui::VoiceController& controller() const { return *controller_; }

    // The caption settings changed (the settings dialog was confirmed): apply them.
    void setcaption();

  signals:
    // "朗读配置" (page 3) or the caption window's "字幕配置" (page 4): open the settings dialog
    // on that page.
    void settingsRequested(int page);

  private:
    std::unique_ptr<ui::Tcapform> capform_;
    std::unique_ptr<ui::VoiceController> controller_;
};

}  // namespace lumo
