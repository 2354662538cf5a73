#pragma once
// Reading aloud in the windows: the main window's voice bar (buttons, status label, volume
// pop-up) and the caption window's toolbar, driven by the reading session of the core. The
// speech engine is made on first use and its events come back to this thread queued.
//
// Wiring: give it the bar (VoiceBar::find on the main window), the caption window, and the
// links to the bookshelf, the chapter list and the reader view; connect the menu commands
// "从第一章节朗读", "从未读章节朗读", "语音朗读" and the "朗读" button to the handlers of the
// same names below. The hotkeys need nothing: the shell clicks voicecaption (Alt+C) and
// voicebegin (the boss key, while voicebegin shows picture 1).
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "voice/voicebooks.h"
#include "voice/voicesession.h"

class QLabel;
class QSlider;
class QToolButton;
class QWidget;

namespace lumo {
class Library;
class Settings;
class SpeechSink;
}  // namespace lumo

namespace lumo::ui {

class Tcapform;

// The main window's controls of reading aloud (any may be missing).
struct VoiceBar {
    QPointer<QToolButton> voicebegin, voicestop, readlast, readnext, readlocal, voicecaption,
        voiceset, caplock;
    QPointer<QToolButton> volume;   // RzToolButton10
    QPointer<QWidget> volumePanel;  // RzPanel5
    QPointer<QSlider> voicevolume;
    QPointer<QLabel> nowreadxx;
    // The controls by their component names under the main window.
    static VoiceBar find(QWidget* root);
};

// A novel as the other subsystems name it (bookname in GBK).
struct VoiceNovel {
    int bookid = 0;
    std::string bookname;
};

class VoiceController : public QObject, private VoiceHost {
    Q_OBJECT
  public:
    // Makes the speaker on first use; its events go to `sink`, on any thread.
    using SpeakerFactory = std::function<std::unique_ptr<Speaker>(SpeechSink& sink)>;
    struct Options {
        SpeakerFactory speaker;     // default: espeak-ng to the sound server or a silent clock
        VoiceSession::Clock clock;  // default: the steady clock (the start window)
    };

    VoiceController(Library& library, Settings& settings, const VoiceBar& bar, Tcapform& capform,
                    Options options = {});
    ~VoiceController() override;

    // --- Links (optional) ---------------------------------------------------------------------
    // The novel node selected on the bookshelf (tree level 2).
    std::function<std::optional<VoiceNovel>()> bookshelfNovel;
    // The novel open in the reader, and the selected row of the chapter list.
    std::function<std::optional<VoiceNovel>()> currentNovel;
    std::function<std::optional<VoiceChapter>()> selectedChapter;
    // Marks a chapter read (default: in the library only).
    std::function<void(int bookid, int zhangjieid)> zjrschange;
    // Opens the settings dialog on a page (3 "朗读", 4 "字幕").
    std::function<void(int page)> showset;
    // The open-file dialog; gives the chosen path or "" (default: the desktop's dialog).
    std::function<QString(const QString& filter)> chooseFile;

    // --- Operations ---------------------------------------------------------------------------
    void voicebook(int bookid, int zhangjieid, const std::string& novel,
                   const std::string& chapter);
    void voicebookx(int bookid, const std::string& novel, const std::string& which);
    void voicebooky(const std::string& which);
    void voiceloc(const QString& path);
    bool newvoice();
    // Applies the caption settings (after the settings dialog), the lock button's included.
    void setcaption();

    // --- Handlers -----------------------------------------------------------------------------
    void N21Click();  // 从第一章节朗读
    void N22Click();  // 从未读章节朗读
    void N81Click();  // 语音朗读
    void RzToolButton12Click() { N81Click(); }
    void voicebeginClick() { session_.voicebeginClick(); }
    void voicestopClick() { session_.voicestopClick(); }
    void readlastClick();
    void readnextClick();
    void readlocalClick();
    void voicesetClick();
    void RzToolButton10Click();  // the volume pop-up
    void voicevolumeChange(int position);
    void voicecaptionClick();
    void caplockClick();

    VoiceSession& session() { return session_; }
    // Null until the first reading made it.
    Speaker* speaker() const { return speaker_.get(); }
    Tcapform& capform() const { return capform_; }

  signals:
    // An event of the speech engine arrived on this thread and is about to be handled.
    void speechEvent();

  private:
    class Sink;
    class LazySpeaker;

    // VoiceHost
    VoiceSettings voiceSettings() override;
    std::optional<VoiceChapter> firstChapter(int bookid, bool unreadOnly) override;
    std::optional<VoiceChapter> neighbourChapter(int bookid, int zhangjieid, bool next) override;
    std::string chapterText(int bookid, int zhangjieid) override;
    std::string fileText(const std::string& path) override;
    void markRead(int bookid, int zhangjieid) override;
    void setNowread(const std::string& gbk) override;
    void setCapmemo(const std::string& gbk) override;
    void voicebtcg(VoiceState state, bool remembered) override;
    void showWord(int position) override;
    void noVoices() override;

    void wire();
    QToolButton* capButton(const char* name) const;
    // caplock's picture from lockcap: 7 locked, 6 unlocked.
    void showLock();

    Library& library_;
    Settings& settings_;
    VoiceBar bar_;
    Tcapform& capform_;
    VoiceBooks books_;
    Options options_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<LazySpeaker> speakerFront_;
    std::unique_ptr<Speaker> speaker_;
    VoiceSession session_;
};

}  // namespace lumo::ui
