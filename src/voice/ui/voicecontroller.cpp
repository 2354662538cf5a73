/*
 * Connects the main window's voice controls and the caption window's buttons to a reading session,
 * and serves that session as its host. VoiceBar::find looks up the main window's controls by
 * object name, and wire connects whichever exist. The session speaks through LazySpeaker, which
 * builds the real speaker on first need. The engine's events come in through Sink, which queues
 * them onto this object's thread before handing them to the session. The session calls back
 * through the VoiceHost methods to get chapters and text, mark chapters read, and update the
 * buttons, the reading label and the caption. Optional callbacks let the shell supply novels,
 * dialogs and marking, with defaults where unset.
 */
#include "voice/ui/voicecontroller.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMetaObject>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include "base/gbk.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "voice/speechengine.h"
#include "voice/ui/qtaudiooutput.h"
#include "voice/ui/tcapform.h"

namespace lumo::ui {
namespace {

// Text arrives GBK-encoded and is converted to UTF-8 for QString.
QString fromGbk(const std::string& gbk) { return QString::fromStdString(gbkToUtf8(gbk)); }

// The picture a button shows, by its number in the program's image list; the shell reads the
// main voicebegin's number to see whether a reading plays.
void setPicture(QToolButton* b, int image) {
    if (!b) return;
    b->setProperty("imageIndex", image);
    QStyle::StandardPixmap p = QStyle::SP_MediaPlay;
    // Only 1 and 9 show pause, and 6 and 7 the lock states. Any other number, 0, 8 and 23
    // included, shows play, though the number itself is still stored.
    switch (image) {
        case 1:
        case 9:
            p = QStyle::SP_MediaPause;
            break;
        case 6:
            p = QStyle::SP_DialogNoButton;  // unlocked
            break;
        case 7:
            p = QStyle::SP_DialogYesButton;  // locked
            break;
        default:
            break;
    }
    b->setIcon(b->style()->standardIcon(p));
}

void enable(QToolButton* b, bool on) {
    if (b) b->setEnabled(on);
}

std::unique_ptr<Speaker> defaultSpeaker(SpeechSink& sink) {
    // A null output is passed on unchanged; the engine also gets the sink to report its events to.
    std::unique_ptr<AudioOutput> out = QtAudioOutput::create();  // null: no sound server
    return std::make_unique<SpeechEngine>(std::move(out), &sink);
}

}  // namespace

VoiceBar VoiceBar::find(QWidget* root) {
    VoiceBar b;
    if (!root) return b;
    // Controls that are not found stay null, and every later use checks them.
    auto button = [root](const char* name) {
        return root->findChild<QToolButton*>(QString::fromUtf8(name));
    };
    b.voicebegin = button("voicebegin");
    b.voicestop = button("voicestop");
    b.readlast = button("readlast");
    b.readnext = button("readnext");
    b.readlocal = button("readlocal");
    b.voicecaption = button("voicecaption");
    b.voiceset = button("voiceset");
    // The main window's lock is named caplock, unlike the caption's lockcap.
    b.caplock = button("caplock");
    b.volume = button("RzToolButton10");
    b.volumePanel = root->findChild<QWidget*>(QStringLiteral("RzPanel5"));
    b.voicevolume = root->findChild<QSlider*>(QStringLiteral("voicevolume"));
    b.nowreadxx = root->findChild<QLabel*>(QStringLiteral("nowreadxx"));
    return b;
}

// The engine's events, from its thread to this one.
class VoiceController::Sink : public SpeechSink {
  public:
    explicit Sink(VoiceController& c) : c_(c) {}
    void onWord(int stream, int position, int) override {
        // The engine calls from its own thread. The queued lambda runs on the controller's thread,
        // emits speechEvent first and then moves the session on; the third argument is unused.
        QMetaObject::invokeMethod(
            &c_,
            [c = &c_, stream, position] {
                emit c->speechEvent();
                c->session_.readvoiceWord(stream, position);
            },
            Qt::QueuedConnection);
    }
    void onEndStream(int stream) override {
        QMetaObject::invokeMethod(
            &c_,
            [c = &c_, stream] {
                emit c->speechEvent();
                c->session_.readvoiceEndStream(stream);
            },
            Qt::QueuedConnection);
    }

  private:
    VoiceController& c_;
};

// The session's speaker: the engine is made when the first reading needs it.
class VoiceController::LazySpeaker : public Speaker {
  public:
    explicit LazySpeaker(VoiceController& c) : c_(c) {}
    int voiceCount() const override { return get().voiceCount(); }
    bool setVoice(int index) override { return get().setVoice(index); }
    void setRate(int rate) override { get().setRate(rate); }
    void setVolume(int volume) override { get().setVolume(volume); }
    int speak(std::string_view gbk, unsigned flags) override { return get().speak(gbk, flags); }
    // Nothing made yet: nothing to stop.
    void purge() override {
        if (c_.speaker_) c_.speaker_->purge();
    }
    void pause() override {
        if (c_.speaker_) c_.speaker_->pause();
    }
    void resume() override {
        if (c_.speaker_) c_.speaker_->resume();
    }

  private:
    // The first speaking call creates the speaker, from options_.speaker when set and otherwise
    // from defaultSpeaker, bound to the Sink. purge, pause and resume never create it.
    Speaker& get() const {
        if (!c_.speaker_) {
            const SpeakerFactory& make =
                c_.options_.speaker ? c_.options_.speaker : SpeakerFactory(defaultSpeaker);
            c_.speaker_ = make(*c_.sink_);
        }
        return *c_.speaker_;
    }
    VoiceController& c_;
};

VoiceController::VoiceController(Library& library, Settings& settings, const VoiceBar& bar,
                                 Tcapform& capform, Options options)
    : library_(library),
      settings_(settings),
      bar_(bar),
      capform_(capform),
      books_(library),
      options_(std::move(options)),
      sink_(std::make_unique<Sink>(*this)),
      speakerFront_(std::make_unique<LazySpeaker>(*this)),
      session_(*speakerFront_, *this, options_.clock) {
    // session_ holds the lazy front, so constructing the controller starts no engine.
    wire();
    // The buttons start idle with no remembered reading, and the lock button shows the stored
    // setting.
    voicebtcg(VoiceState::Idle, false);
    showLock();
}

VoiceController::~VoiceController() {
    // The engine's threads end before anything they report to goes.
    speaker_.reset();
}

QToolButton* VoiceController::capButton(const char* name) const {
    return capform_.button(QString::fromUtf8(name));
}

void VoiceController::wire() {
    // Only buttons that exist are connected, so a missing control is skipped.
    auto on = [this](QToolButton* b, void (VoiceController::*handler)()) {
        if (b) connect(b, &QToolButton::clicked, this, handler);
    };
    on(bar_.voicebegin, &VoiceController::voicebeginClick);
    on(bar_.voicestop, &VoiceController::voicestopClick);
    on(bar_.readlast, &VoiceController::readlastClick);
    on(bar_.readnext, &VoiceController::readnextClick);
    on(bar_.readlocal, &VoiceController::readlocalClick);
    on(bar_.voicecaption, &VoiceController::voicecaptionClick);
    on(bar_.voiceset, &VoiceController::voicesetClick);
    on(bar_.caplock, &VoiceController::caplockClick);
    on(bar_.volume, &VoiceController::RzToolButton10Click);
    if (bar_.voicevolume)
        connect(bar_.voicevolume, &QSlider::valueChanged, this,
                &VoiceController::voicevolumeChange);
    // The caption window's twins do what the main window's buttons do.
    on(capButton("voicebegin"), &VoiceController::voicebeginClick);
    on(capButton("voicestop"), &VoiceController::voicestopClick);
    on(capButton("readlast"), &VoiceController::readlastClick);
    on(capButton("readnext"), &VoiceController::readnextClick);
    on(capButton("readlocal"), &VoiceController::readlocalClick);
    on(capButton("voicecaption"), &VoiceController::voicecaptionClick);
    // The caption's settings button opens showset page 4, while the main one (voicesetClick) opens
    // page 3.
    if (QToolButton* b = capButton("voiceset"))
        connect(b, &QToolButton::clicked, this, [this] {
            if (showset) showset(4);
        });
    // Tcapform has already saved the lock, so only the main button's picture changes here.
    connect(&capform_, &Tcapform::locked, this, [this] { setPicture(bar_.caplock, 7); });
}

// --- Operations -------------------------------------------------------------------------------

void VoiceController::voicebook(int bookid, int zhangjieid, const std::string& novel,
                                const std::string& chapter) {
    session_.voicebook(bookid, zhangjieid, novel, chapter);
}

void VoiceController::voicebookx(int bookid, const std::string& novel, const std::string& which) {
    session_.voicebookx(bookid, novel, which);
}

void VoiceController::voicebooky(const std::string& which) { session_.voicebooky(which); }

void VoiceController::voiceloc(const QString& path) {
    if (path.isEmpty()) return;
    // encodeName gives the path in the local 8-bit file-name encoding the session expects.
    session_.voiceloc(QFile::encodeName(path).toStdString());
}

bool VoiceController::newvoice() { return session_.newvoice(); }

void VoiceController::setcaption() {
    capform_.setcaption();
    // The settings dialog may have changed the lock: the button shows what the setting says.
    showLock();
}

void VoiceController::showLock() {
    // Picture 7 when lockcap is "1", and 6 for any other value.
    setPicture(bar_.caplock, settings_.get(set::lockcap) == "1" ? 7 : 6);
}

// --- Handlers ---------------------------------------------------------------------------------

void VoiceController::N21Click() {
    if (!bookshelfNovel) return;
    // Nothing happens without a callback or a selected novel; "first" and "noread" tell the
    // session where to start.
    if (const auto n = bookshelfNovel()) voicebookx(n->bookid, n->bookname, "first");
}

void VoiceController::N22Click() {
    if (!bookshelfNovel) return;
    if (const auto n = bookshelfNovel()) voicebookx(n->bookid, n->bookname, "noread");
}

void VoiceController::N81Click() {
    // Both a selected chapter and a current novel are needed; otherwise a message is shown.
    const auto chapter = selectedChapter ? selectedChapter() : std::nullopt;
    const auto novel = currentNovel ? currentNovel() : std::nullopt;
    if (!chapter || !novel) {
        tsxx(QStringLiteral("当前没有选中任何章节!"));
        return;
    }
    voicebook(novel->bookid, chapter->zhangjieid, novel->bookname, chapter->zhangjiename);
}

void VoiceController::readlastClick() { voicebooky("last"); }

void VoiceController::readnextClick() { voicebooky("next"); }

void VoiceController::readlocalClick() {
    const QString filter = QStringLiteral("TXT文件(*.txt)");
    // chooseFile replaces the dialog when set; a cancelled dialog gives an empty path, which
    // voiceloc ignores.
    const QString path = chooseFile ? chooseFile(filter)
                                    : QFileDialog::getOpenFileName(
                                          bar_.readlocal ? bar_.readlocal->window() : nullptr,
                                          QString(), QString(), filter);
    voiceloc(path);
}

void VoiceController::voicesetClick() {
    if (showset) showset(3);
}

void VoiceController::RzToolButton10Click() {
    QWidget* panel = bar_.volumePanel;
    if (!panel) return;
    // A click while the panel shows just hides it.
    if (!panel->isHidden()) {
        panel->hide();
        return;
    }
    // Just above the volume button.
    if (bar_.volume && panel->parentWidget()) {
        const QPoint at = bar_.volume->mapTo(panel->parentWidget(), QPoint(0, 0));
        // Centred on the button with its bottom at the button's top: a 24-pixel button and a
        // 100-pixel panel put the panel's left 38 pixels left of the button.
        panel->move(at.x() + (bar_.volume->width() - panel->width()) / 2, at.y() - panel->height());
    }
    panel->raise();
    panel->show();
}

void VoiceController::voicevolumeChange(int position) {
    // The reading in progress keeps its volume; the next start takes this one.
    settings_.put(set::voicevolume, std::to_string(position));
    settings_.writesetx(set::voicevolume);
}

void VoiceController::voicecaptionClick() {
    // Toggles by the window's visibility, not by the setting, then stores the new state.
    const bool show = !capform_.isVisible();
    capform_.setVisible(show);
    settings_.put(set::showcaption, show ? "1" : "0");
    settings_.writesetx(set::showcaption);
}

void VoiceController::caplockClick() {
    // Any value other than "0" counts as locked, so the click unlocks; the picture follows the new
    // state, 6 when unlocking and 7 when locking.
    const bool locked = settings_.get(set::lockcap) != "0";
    setPicture(bar_.caplock, locked ? 6 : 7);
    settings_.put(set::lockcap, locked ? "0" : "1");
    settings_.writesetx(set::lockcap);
}

// --- VoiceHost --------------------------------------------------------------------------------

VoiceSettings VoiceController::voiceSettings() { return lumo::voiceSettings(settings_); }

std::optional<VoiceChapter> VoiceController::firstChapter(int bookid, bool unreadOnly) {
    return books_.firstChapter(bookid, unreadOnly);
}

std::optional<VoiceChapter> VoiceController::neighbourChapter(int bookid, int zhangjieid,
                                                              bool next) {
    return books_.neighbourChapter(bookid, zhangjieid, next);
}

std::string VoiceController::chapterText(int bookid, int zhangjieid) {
    return VoiceBooks::chapterText(bookid, zhangjieid);
}

std::string VoiceController::fileText(const std::string& path) {
    return VoiceBooks::fileText(path);
}

void VoiceController::markRead(int bookid, int zhangjieid) {
    // zjrschange, when set, marks the chapter in place of books_.
    if (zjrschange)
        zjrschange(bookid, zhangjieid);
    else
        books_.markRead(bookid, zhangjieid);
}

void VoiceController::setNowread(const std::string& gbk) {
    if (bar_.nowreadxx) bar_.nowreadxx->setText(fromGbk(gbk));
}

void VoiceController::setCapmemo(const std::string& gbk) { capform_.setCapmemo(gbk); }

void VoiceController::voicebtcg(VoiceState state, bool remembered) {
    // Main begin button: picture 1 while speaking, else 0, and enabled unless idle; main stop only
    // while speaking or paused. Caption begin: 9 while speaking, 23 when stopped, else 8; caption
    // stop enabled in every state but Stopped. Idle and Stopped clear the caption, and previous
    // and next need a remembered reading.
    const bool speaking = state == VoiceState::Speaking;
    setPicture(bar_.voicebegin, speaking ? 1 : 0);
    enable(bar_.voicebegin, state != VoiceState::Idle);
    enable(bar_.voicestop, speaking || state == VoiceState::Paused);
    QToolButton* begin = capButton("voicebegin");
    setPicture(begin, speaking ? 9 : state == VoiceState::Stopped ? 23 : 8);
    enable(capButton("voicestop"), state != VoiceState::Stopped);
    if (state == VoiceState::Idle || state == VoiceState::Stopped) capform_.clearCaption();
    for (QToolButton* b :
         {bar_.readlast.data(), bar_.readnext.data(), capButton("readlast"), capButton("readnext")})
        enable(b, remembered);
}

// The caption ignores the word while it is hidden.
void VoiceController::showWord(int position) { capform_.readvoiceWord(position); }

void VoiceController::noVoices() { tsxx(QStringLiteral("没有安装语音，无法朗读!")); }

}  // namespace lumo::ui
