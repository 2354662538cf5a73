// Reading aloud through the windows: the real main window's voice bar, the caption window and
// the speech engine on a sped-up silent clock. The start window runs on a clock of the test's
// that moves one second on at every event of the engine, unless a test holds it.
#include "voice/ui/voicecontroller.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "voice/speechengine.h"
#include "voice/ui/tcapform.h"

using namespace lumo;
using namespace lumo::ui;
using namespace std::chrono_literals;

namespace {

// Test text is written as UTF-8 in the source and passed through this conversion before it reaches
// the library or a chapter file, so names and chapter bodies are GBK bytes.
std::string g(const char* utf8) { return utf8ToGbk(utf8); }

// Buttons report their look through an "imageIndex" property, so the tests compare numbers: 0/1 on
// the main window's begin button, 8/9/23 on the caption window's, and 6/7 on the caption lock.
int picture(QToolButton* b) { return b->property("imageIndex").toInt(); }

// A speaker with no voice installed.
struct Voiceless : Speaker {
    // Counts calls to speak, so a test can prove that nothing reached the speaker.
    int speaks = 0;
    // Reporting zero voices is what makes the controller refuse to read in noVoiceInstalled.
    int voiceCount() const override { return 0; }
    bool setVoice(int) override { return false; }
    void setRate(int) override {}
    void setVolume(int) override {}
    int speak(std::string_view, unsigned) override {
        ++speaks;
        return 0;
    }
    void purge() override {}
    void pause() override {}
    void resume() override {}
};

// The offscreen platform cannot shape windows or raise them; it says so at every turn.
QtMessageHandler passOn = nullptr;
// Drops only messages that start with the offscreen plugin's complaint and hands every other
// message to the handler saved in initTestCase, so passOn must be set before any window is made.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    passOn(type, context, message);
}

}  // namespace

// Each test slot gets a fresh temporary program folder, library, settings, main window, caption
// window and controller from init(), and cleanup() tears them all down, so no state passes from
// one test to the next.
class VoiceControllerTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Tmainform> window_;
    std::unique_ptr<Tcapform> capform_;
    std::unique_ptr<VoiceController> voice_;
    // What the controller's clock returns. It starts at the default time point in init() and moves
    // only when the tests or the speechEvent handler move it.
    std::chrono::steady_clock::time_point now_{};
    // While true, every speechEvent moves now_ one second on, which carries the reading past its
    // start window. A test sets it to false to freeze time and place starts by hand.
    bool clockRuns_ = true;
    // Counts speechEvent signals, so a test can wait for the engine to report something while the
    // clock is frozen.
    int events_ = 0;
    QStringList boxes_;
    QStringList captions_;  // every caption shown, in order
    int bookid_ = 0;
    std::vector<int> chapters_;  // zhangjieids by paix
    // Returned by the selectedChapter callback; an empty value means no chapter is selected.
    std::optional<VoiceChapter> selected_;
    // Factory handed to the controller in make(). A test that replaces it must call make() again
    // for the change to take effect.
    VoiceController::SpeakerFactory speaker_;

    QToolButton* main(const char* name) { return window_->button(QString::fromUtf8(name)); }
    QToolButton* cap(const char* name) { return capform_->button(QString::fromUtf8(name)); }
    // Null until the controller has made its speaker on first use, and also null if the speaker is
    // not a SpeechEngine, as with Voiceless.
    SpeechEngine* engine() { return dynamic_cast<SpeechEngine*>(voice_->speaker()); }

    // Takes the next paix, adds the chapter, then reads its id back from the newest chapter. The
    // text file book/<bookid>/<id>.txt is written only when text is given, so a null text leaves a
    // chapter with no file. The id is appended, so chapters_[i] is the i-th chapter added.
    int addChapter(const char* name, const std::string* text) {
        const int paix = *library_->nextChapterPaix(bookid_);
        library_->addChapter(bookid_, g(name), "", "http://x/" + std::to_string(paix), paix);
        const int id = library_->newestChapter(bookid_).row->zhangjieid;
        if (text) {
            makeDirs(programPath("book/" + std::to_string(bookid_)));
            writeFileAtomic(
                programPath("book/" + std::to_string(bookid_) + "/" + std::to_string(id) + ".txt"),
                *text);
        }
        chapters_.push_back(id);
        return id;
    }
    // Dereferences the row without a check, so it assumes the chapter already has a read state.
    int readstate(int id) { return *library_->readState(bookid_, id).row; }
    // Polls for up to 30 seconds, which covers a whole reading on the engine's sped-up clock.
    bool waitStopped() {
        return QTest::qWaitFor([&] { return voice_->session().state() == VoiceState::Stopped; },
                               30000);
    }
    // Builds the controller on the test's clock, the current speaker_ factory and the real main
    // window's voice bar. Both novel callbacks return the same novel, so a reading always reads
    // bookid_. Calling it again replaces the controller.
    void make() {
        VoiceController::Options o;
        o.clock = [this] { return now_; };
        o.speaker = speaker_;
        voice_ = std::make_unique<VoiceController>(*library_, *settings_,
                                                   VoiceBar::find(window_.get()), *capform_, o);
        voice_->bookshelfNovel = [this] { return VoiceNovel{bookid_, g("夜路")}; };
        voice_->currentNovel = [this] { return VoiceNovel{bookid_, g("夜路")}; };
        voice_->selectedChapter = [this] { return selected_; };
        connect(voice_.get(), &VoiceController::speechEvent, this, [this] {
            ++events_;
            if (clockRuns_) now_ += 1s;
        });
    }

  private slots:
    // Installs the filter once for the whole run and keeps the previous handler, so the filter can
    // pass other messages on.
    void initTestCase() { passOn = qInstallMessageHandler(quietOffscreen); }
    // The program folder is set before the Library opens, so that programPath and the copied
    // db/book.dat land in this test's temporary directory.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        setProgramFolder(dir_->path().toStdString() + "/");
        for (const char* d : {"db", "config", "book"}) QDir(dir_->path()).mkpath(d);
        QFile::copy(LUMO_TEST_LIBRARY_DB, dir_->path() + "/db/book.dat");
        library_ = std::make_unique<Library>();
        QVERIFY(library_->connectioncreat());
        settings_ = std::make_unique<Settings>(programPath("config/set.ini"));
        settings_->newset();
        settings_->setready = true;
        // Every message box is recorded as "kind:message" and answered with true instead of being
        // shown.
        setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + ":" + message;
            return true;
        });
        window_ = std::make_unique<Tmainform>(false);
        capform_ = std::make_unique<Tcapform>(*settings_);
        connect(capform_.get(), &Tcapform::captionChanged, this, [this](const QString& c) {
            if (!c.isEmpty()) captions_ << c;
        });
        // Every speaker is a real SpeechEngine with no output device and clockSpeed 50, so
        // readings finish within the waits while still sending their events.
        speaker_ = [](SpeechSink& sink) -> std::unique_ptr<Speaker> {
            SpeechEngine::Options o;
            o.clockSpeed = 50;
            return std::make_unique<SpeechEngine>(nullptr, &sink, o);
        };
        // Each test starts from one new type and the novel "夜路". The controller's callbacks read
        // bookid_, so it must be set before they are called.
        const int type = *library_->appendType(g("玄幻"));
        bookid_ = *library_->appendNovel(type, g("夜路"), g("某人"), "http://x/");
        chapters_.clear();
        now_ = {};
        clockRuns_ = true;
        events_ = 0;
        boxes_.clear();
        captions_.clear();
        selected_.reset();
        make();
    }
    // The controller is destroyed first, before the library, settings, caption window and main
    // window passed to its constructor, and the temporary directory goes last.
    void cleanup() {
        voice_.reset();
        capform_.reset();
        window_.reset();
        library_.reset();
        settings_.reset();
        setBoxAnswerer(nullptr);
        dir_.reset();
    }

    // Before any reading, the main window's begin and stop buttons are disabled while the caption
    // window's stop button stays enabled. No speaker exists yet.
    void idleButtons() {
        QCOMPARE(picture(main("voicebegin")), 0);
        QVERIFY(!main("voicebegin")->isEnabled());
        QVERIFY(!main("voicestop")->isEnabled());
        QCOMPARE(picture(cap("voicebegin")), 8);
        QVERIFY(cap("voicestop")->isEnabled());
        for (const char* b : {"readlast", "readnext"}) {
            QVERIFY(!main(b)->isEnabled());
            QVERIFY(!cap(b)->isEnabled());
        }
        QVERIFY(!voice_->speaker());  // made on first use only
    }

    // N21Click starts at the first chapter, and autonext carries the reading through all three
    // chapters until the session stops on the last one.
    void readsANovelToItsEndWithAutonext() {
        const std::string one =
            g("第一章 夜路\r\n天色渐渐暗了下来。\r\n山路上只剩下他一个人。\r\n");
        const std::string two = g("第二章\r\n\r\n　　他停下脚步，  回头望了一眼。\r\n");
        const std::string three = g("第三章\r\n风从林子里吹过来。\r\n");
        addChapter("第一章", &one);
        addChapter("第二章", &two);
        addChapter("第三章", &three);
        voice_->N21Click();  // 从第一章节朗读
        QCOMPARE(window_->findChild<QLabel*>("nowreadxx")->text(),
                 QStringLiteral("《夜路》第一章"));
        QCOMPARE(picture(main("voicebegin")), 1);
        QCOMPARE(picture(cap("voicebegin")), 9);
        QVERIFY(main("readnext")->isEnabled() && cap("readlast")->isEnabled());
        QVERIFY(waitStopped());

        // Each chapter read to its end is marked with read state 1.
        QCOMPARE(voice_->session().zhangjieid(), chapters_[2]);
        for (int id : chapters_) QCOMPARE(readstate(id), 1);
        QCOMPARE(window_->findChild<QLabel*>("nowreadxx")->text(),
                 QStringLiteral("《夜路》第三章"));
        // Every line was shown, prepared for speaking (blank lines, indents, double spaces gone).
        const QStringList expected = {"第一章 夜路",
                                      "天色渐渐暗了下来。",
                                      "山路上只剩下他一个人。",
                                      "第二章",
                                      "他停下脚步， 回头望了一眼。",
                                      "第三章",
                                      "风从林子里吹过来。"};
        QCOMPARE(captions_, expected);
        // Stopped: caption cleared, stop disabled, begin shows "start again".
        QVERIFY(capform_->caption().isEmpty());
        QCOMPARE(picture(main("voicebegin")), 0);
        QVERIFY(main("voicebegin")->isEnabled());
        QVERIFY(!main("voicestop")->isEnabled());
        QCOMPARE(picture(cap("voicebegin")), 23);
        QVERIFY(!cap("voicestop")->isEnabled());
        QVERIFY(main("readlast")->isEnabled());
        QVERIFY(boxes_.isEmpty());

        // "朗读下一章" at the last chapter does nothing.
        main("readnext")->click();
        // Because there is no fourth chapter, the session neither restarts nor moves.
        QCOMPARE(voice_->session().state(), VoiceState::Stopped);
        QCOMPARE(voice_->session().zhangjieid(), chapters_[2]);
    }

    // The stop comes as soon as the first caption appears, so the first chapter is still being
    // spoken. A read state of 0 on the second chapter then proves that the stop did not trigger
    // autonext.
    void stopDoesNotStartTheNextChapter() {
        const std::string text = g("第一章\r\n天色渐渐暗了下来，山路上只剩下他一个人。\r\n");
        addChapter("第一章", &text);
        addChapter("第二章", &text);
        selected_ = VoiceChapter{chapters_[0], g("第一章")};
        voice_->RzToolButton12Click();  // "朗读" on the command bar
        QVERIFY(QTest::qWaitFor([&] { return !capform_->caption().isEmpty(); }, 30000));
        cap("voicestop")->click();
        QCOMPARE(voice_->session().state(), VoiceState::Stopped);
        QVERIFY(!engine()->speaking());
        QCoreApplication::processEvents();  // whatever the engine had sent before the stop
        QCOMPARE(voice_->session().state(), VoiceState::Stopped);
        QCOMPARE(voice_->session().zhangjieid(), chapters_[0]);
        QCOMPARE(readstate(chapters_[1]), 0);
        QVERIFY(capform_->caption().isEmpty());

        // Stopped, "开始/暂停" reads the same chapter again from its start.
        now_ += 1s;
        // now_ was moved a second on first, so this start falls outside the start window of the
        // earlier one.
        main("voicebegin")->click();
        QCOMPARE(voice_->session().state(), VoiceState::Speaking);
        QCOMPARE(voice_->session().zhangjieid(), chapters_[0]);
    }

    // Worked timeline with the clock frozen: chapter one starts at 0 ms. The start of chapter two
    // at 400 ms is ignored, but the same call at 500 ms replaces the reading. The start window
    // therefore ends after 400 ms and no later than 500 ms.
    void aSecondStartWithinTheStartWindowIsIgnored() {
        const std::string text = g("第一章\r\n天色渐渐暗了下来。\r\n");
        addChapter("第一章", &text);
        addChapter("第二章", &text);
        clockRuns_ = false;
        selected_ = VoiceChapter{chapters_[0], g("第一章")};
        voice_->N81Click();
        now_ += 400ms;
        selected_ = VoiceChapter{chapters_[1], g("第二章")};
        voice_->N81Click();
        QCOMPARE(voice_->session().zhangjieid(), chapters_[0]);
        now_ += 100ms;
        voice_->N81Click();
        QCOMPARE(voice_->session().zhangjieid(), chapters_[1]);
        QCOMPARE(window_->findChild<QLabel*>("nowreadxx")->text(),
                 QStringLiteral("《夜路》第二章"));
    }

    // One chapter holds only whitespace lines and one has no file. Neither produces a caption, yet
    // reading moves past both to the last chapter.
    void blankAndMissingChapters() {
        const std::string blank = "\r\n\r\n  \r\n\t\r\n";
        const std::string last = g("尾声\r\n");
        addChapter("空白", &blank);
        addChapter("缺失", nullptr);
        addChapter("尾声", &last);
        voice_->N21Click();
        QVERIFY(waitStopped());
        // Both were "read" (nothing to say) and led on to the last one.
        QCOMPARE(voice_->session().zhangjieid(), chapters_[2]);
        QCOMPARE(captions_, QStringList{"尾声"});

        // An end that comes inside the start window is ignored: reading stays "speaking".
        clockRuns_ = false;
        now_ += 1s;
        selected_ = VoiceChapter{chapters_[1], g("缺失")};
        // With the clock frozen, the end of the empty chapter reaches the controller inside the
        // start window. The controller drops it, so the session stays Speaking on that chapter
        // until the explicit stop.
        voice_->N81Click();
        const int before = events_;
        QVERIFY(QTest::qWaitFor([&] { return events_ > before; }, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(voice_->session().state(), VoiceState::Speaking);
        QCOMPARE(voice_->session().zhangjieid(), chapters_[1]);
        main("voicestop")->click();
        QCOMPARE(voice_->session().state(), VoiceState::Stopped);
    }

    // An out-of-range voice index and a non-numeric rate end up as voice 0 and rate 0 on the
    // engine. The chapter mixes odd bytes with text, and the reading still has to finish without
    // raising a box.
    void unsayableTextAndABadVoiceIndex() {
        settings_->put(set::voicechoise, "999");
        settings_->put(set::voicerate, "fast");
        const std::string odd = "\x01\x02" + g("〓㊣┃※§№☆\r\n") + "\xFF\xFE\x80" + g("好。\r\n");
        addChapter("怪字", &odd);
        voice_->N21Click();
        QVERIFY(waitStopped());
        QCOMPARE(engine()->voice(), 0);
        QCOMPARE(engine()->rate(), 0);
        QVERIFY(boxes_.isEmpty());
    }

    // The factory wraps the test's Voiceless in a unique_ptr that the controller owns, while the
    // test keeps the raw pointer to read speaks. The controller must report the problem in a box
    // and speak nothing; the session stays not busy and the chapter stays unread.
    void noVoiceInstalled() {
        auto* voiceless = new Voiceless;
        speaker_ = [voiceless](SpeechSink&) { return std::unique_ptr<Speaker>(voiceless); };
        make();
        const std::string text = g("第一章\r\n");
        addChapter("第一章", &text);
        settings_->put(set::voicechoise, "-1");
        voice_->N21Click();
        QCOMPARE(boxes_, QStringList{"tsxx:没有安装语音，无法朗读!"});
        QCOMPARE(voiceless->speaks, 0);
        QVERIFY(!voice_->session().busy());
        QCOMPARE(readstate(chapters_[0]), 0);
    }

    // With selected_ left empty, N81Click shows a box and the session never leaves Idle.
    void noSelectedChapter() {
        voice_->N81Click();
        QCOMPARE(boxes_, QStringList{"tsxx:当前没有选中任何章节!"});
        QCOMPARE(voice_->session().state(), VoiceState::Idle);
    }

    // chooseFile receives the dialog's filter and returns the file to read. A local file shows its
    // file name in the label and disables the previous and next buttons.
    void localFile() {
        const QString path = dir_->path() + "/本地.txt";
        writeFileAtomic(QFile::encodeName(path).toStdString(), g("本地文件。\r\n第二行。\r\n"));
        QString filter;
        voice_->chooseFile = [&](const QString& f) {
            filter = f;
            return path;
        };
        cap("readlocal")->click();
        QCOMPARE(filter, QStringLiteral("TXT文件(*.txt)"));
        QCOMPARE(window_->findChild<QLabel*>("nowreadxx")->text(), QStringLiteral("本地.txt"));
        QVERIFY(!main("readnext")->isEnabled() && !cap("readlast")->isEnabled());
        QVERIFY(waitStopped());
        QCOMPARE(captions_, (QStringList{"本地文件。", "第二行。"}));
        // Nothing remembered: "开始/暂停" does nothing now.
        main("voicebegin")->click();
        QCOMPARE(voice_->session().state(), VoiceState::Stopped);
        // A cancelled dialog reads nothing.
        voice_->chooseFile = [](const QString&) { return QString(); };
        main("readlocal")->click();
        QCOMPARE(voice_->session().state(), VoiceState::Stopped);
    }

    // RzToolButton10 toggles rzPanel5. Moving the volume slider writes voicevolume into the
    // settings and to disk at once, which a fresh Settings reading the same file confirms. The
    // running engine keeps volume 100 until the next start, done here through readnext.
    void volumeAppliesAtTheNextStart() {
        const std::string text = g("第一章\r\n天色渐渐暗了下来。\r\n");
        addChapter("第一章", &text);
        addChapter("第二章", &text);
        QWidget* panel = window_->rzPanel5();
        main("RzToolButton10")->click();
        QVERIFY(!panel->isHidden());
        voice_->N21Click();
        QCOMPARE(engine()->volume(), 100);
        window_->voicevolume()->setValue(35);
        QCOMPARE(settings_->get(set::voicevolume), std::string("35"));
        Settings onDisk(settings_->path());
        onDisk.newset();
        onDisk.getset();
        QCOMPARE(onDisk.get(set::voicevolume), std::string("35"));
        QCOMPARE(engine()->volume(), 100);
        now_ += 1s;
        main("readnext")->click();
        QCOMPARE(engine()->volume(), 35);
        main("RzToolButton10")->click();
        QVERIFY(panel->isHidden());
    }

    // Hotkey 3 is the boss key. With bossstop left at its default, it pauses the reading and hides
    // the caption window. The second press shows the window again but leaves the reading paused.
    void bossKeyPausesAndDoesNotResume() {
        Shell shell(*settings_, *window_);
        shell.setCaptionForm(capform_.get());
        const std::string text = g("第一章\r\n天色渐渐暗了下来，山路上只剩下他一个人。\r\n");
        addChapter("第一章", &text);
        voice_->N21Click();
        QVERIFY(QTest::qWaitFor([&] { return !capform_->caption().isEmpty(); }, 30000));
        shell.hotkeyPressed(3);
        QVERIFY(shell.bossmode());
        QCOMPARE(voice_->session().state(), VoiceState::Paused);
        QVERIFY(engine()->paused());
        QCOMPARE(picture(main("voicebegin")), 0);
        QVERIFY(!capform_->isVisible());
        shell.hotkeyPressed(3);
        QVERIFY(!shell.bossmode());
        QVERIFY(capform_->isVisible());
        QCOMPARE(voice_->session().state(), VoiceState::Paused);
        QVERIFY(engine()->paused());
        // Resumed by hand, it goes on.
        main("voicebegin")->click();
        QCOMPARE(voice_->session().state(), VoiceState::Speaking);
        QCOMPARE(picture(cap("voicebegin")), 9);

        // Off: the boss key leaves the reading alone.
        settings_->put(set::bossstop, "0");
        shell.hotkeyPressed(3);
        QCOMPARE(voice_->session().state(), VoiceState::Speaking);
        shell.hotkeyPressed(3);
    }

    // Hotkey 2 and the two caption buttons each flip the caption window and write showcaption.
    // Either lock button flips lockcap and the main lock's image between 6 and 7. showset receives
    // page 3 from the main window's button and page 4 from the caption window's.
    void captionAndLockButtons() {
        Shell shell(*settings_, *window_);
        shell.setCaptionForm(capform_.get());
        QVERIFY(capform_->isVisible());
        shell.hotkeyPressed(2);  // Alt+C
        QVERIFY(!capform_->isVisible());
        QCOMPARE(settings_->get(set::showcaption), std::string("0"));
        main("voicecaption")->click();
        QVERIFY(capform_->isVisible());
        QCOMPARE(settings_->get(set::showcaption), std::string("1"));
        cap("voicecaption")->click();  // "关闭字幕"
        QVERIFY(!capform_->isVisible());
        QCOMPARE(settings_->get(set::showcaption), std::string("0"));

        QCOMPARE(picture(main("caplock")), 6);
        main("caplock")->click();
        QCOMPARE(picture(main("caplock")), 7);
        QCOMPARE(settings_->get(set::lockcap), std::string("1"));
        main("caplock")->click();
        QCOMPARE(picture(main("caplock")), 6);
        QCOMPARE(settings_->get(set::lockcap), std::string("0"));
        cap("lockcap")->click();
        QCOMPARE(picture(main("caplock")), 7);
        QCOMPARE(settings_->get(set::lockcap), std::string("1"));

        int page = -1;
        voice_->showset = [&](int p) { page = p; };
        main("voiceset")->click();
        QCOMPARE(page, 3);
        cap("voiceset")->click();
        QCOMPARE(page, 4);
    }
};

QTEST_MAIN(VoiceControllerTest)
#include "voicecontroller_test.moc"
