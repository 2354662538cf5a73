// Reading aloud in the whole reader program: the commands of the chapter list's and the
// bookshelf's menus start a reading on the real main window, the caption window follows the
// spoken line, and the hotkeys and the settings link reach the reading. The speech engine runs
// on a sped-up silent clock.
#include "app/voicewiring.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "app/app.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/modalseam.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tpitem.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/tsetform.h"
#include "voice/speechengine.h"
#include "voice/ui/tcapform.h"

using namespace lumo;
using namespace lumo::ui;

namespace {

std::string g(const char* utf8) { return utf8ToGbk(utf8); }

QAction* menuItem(QMenu* menu, const char* name) {
    return menu ? menu->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

// The offscreen platform cannot shape windows or raise them; it says so at every turn.
QtMessageHandler passOn = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    passOn(type, context, message);
}

}  // namespace

class VoiceWiringTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<App> app_;
    QStringList boxes_;
    QStringList captions_;
    int bookid_ = 0;
    std::vector<int> chapters_;

    Tmainform* form() { return app_->mainform(); }
    Tcapform* capform() { return app_->voice()->capform(); }
    VoiceSession& session() { return app_->voice()->controller().session(); }
    QToolButton* button(const char* name) { return form()->button(QString::fromLatin1(name)); }

    int addChapter(const char* name, const std::string& text) {
        Library& library = app_->library();
        const int paix = *library.nextChapterPaix(bookid_);
        library.addChapter(bookid_, g(name), "", "http://127.0.0.1:9/" + std::to_string(paix),
                           paix);
        const int id = library.newestChapter(bookid_).row->zhangjieid;
        const std::string folder = programPath("book/" + std::to_string(bookid_));
        makeDirs(folder);
        writeFileAtomic(folder + "/" + std::to_string(id) + ".txt", text);
        chapters_.push_back(id);
        return id;
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

  private slots:
    void initTestCase() { passOn = qInstallMessageHandler(quietOffscreen); }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        const QString home = dir_->path();
        setProgramFolder(home.toStdString() + "/");
        qputenv("XDG_CONFIG_HOME", (home + "/xdg").toUtf8());
        for (const char* d : {"db", "config", "book"}) makeDirs((home + "/" + d).toStdString());
        QFile::copy(LUMO_TEST_LIBRARY_DB, home + "/db/book.dat");
        writeFileAtomic((home + "/config/set.ini").toStdString(), "[mainset]\r\nfullscreen=0\r\n");
        boxes_.clear();
        captions_.clear();
        chapters_.clear();
        setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + QLatin1Char(':') + message;
            return true;
        });

        // No service: the rule refresh fails at once on the discard port.
        app_ = std::make_unique<App>(AppOptions{false, "http://127.0.0.1:9/"});
        app_->setVoiceSpeaker([](SpeechSink& sink) -> std::unique_ptr<Speaker> {
            SpeechEngine::Options o;
            o.clockSpeed = 20;
            return std::make_unique<SpeechEngine>(nullptr, &sink, o);
        });
        app_->start();
        app_->quitHook() = [] {};
        app_->txtadvtimeTimer();  // opens the library and draws the bookshelf
        QVERIFY(app_->library().isOpen());
        connect(capform(), &Tcapform::captionChanged, this, [this](const QString& c) {
            if (!c.isEmpty()) captions_ << c;
        });

        Library& library = app_->library();
        const int type = *library.appendType(g("悬疑"));
        bookid_ = *library.appendNovel(type, g("不眠书"), g("夜行人"), "http://127.0.0.1:9/");
        app_->bookshelf()->drawbookpanel();
    }
    void cleanup() {
        app_.reset();
        ModalSeam::setFileChooser(nullptr);
        setBoxAnswerer(nullptr);
        setProgramFolder("");
        dir_.reset();
    }

    // "语音朗读" in the chapter menu reads the selected chapter of the open novel; the caption
    // window shows its lines one after the other, the chapter is marked read on the shelf and in
    // the list, and "停止" on the caption window ends it.
    void chapterMenuReadsTheSelectedChapter() {
        addChapter("第一章 灯下", g("第一章 灯下\r\n夜已经很深了。\r\n"
                                    "窗外的雨没有停。\r\n书页上的字模糊起来。\r\n"));
        addChapter("第二章 来客", g("第二章 来客\r\n门外有人敲了三下。\r\n"));
        // The reading stays on this chapter even when a loaded machine lets it end before "停止".
        app_->settings().put(set::autonext, "0");
        app_->openNovel(bookid_);
        ChapterList* list = app_->chapterlist();
        list->selectChapter(chapters_[0]);
        // Showing the chapter marked it read; reading aloud marks it again.
        app_->library().setReadState(bookid_, chapters_[0], 0);
        ChapterList::setImage(list->getzjTListItem(chapters_[0]), 4);

        QAction* n81 = menuItem(list->zjmenu(), "N81");
        QVERIFY(n81);
        QCOMPARE(n81->text(), QStringLiteral("语音朗读"));
        n81->trigger();
        QCOMPARE(session().state(), VoiceState::Speaking);
        QCOMPARE(form()->findChild<QLabel*>(QStringLiteral("nowreadxx"))->text(),
                 QStringLiteral("《不眠书》第一章 灯下"));
        QCOMPARE(Tmainform::imageIndex(button("voicebegin")), 1);
        QCOMPARE(*app_->library().readState(bookid_, chapters_[0]).row, 1);
        QCOMPARE(ChapterList::imageOf(list->getzjTListItem(chapters_[0])), 5);

        QVERIFY(capform()->isVisible());
        QVERIFY(waitFor([&] { return captions_.size() >= 3; }));
        QCOMPARE(captions_.mid(0, 3),
                 (QStringList{"第一章 灯下", "夜已经很深了。", "窗外的雨没有停。"}));

        capform()->button(QStringLiteral("voicestop"))->click();
        QCOMPARE(session().state(), VoiceState::Stopped);
        QVERIFY(capform()->caption().isEmpty());
        QCOMPARE(session().zhangjieid(), chapters_[0]);
        QVERIFY(boxes_.isEmpty());

        // Nothing selected: the menu command and "朗读" on the command bar say so.
        list->mululv()->clearSelection();
        n81->trigger();
        button("RzToolButton12")->click();
        QCOMPARE(boxes_, QStringList(2, QStringLiteral("tsxx:当前没有选中任何章节!")));
    }

    // "从未读章节朗读" in the bookshelf's menu reads the selected novel's first unread chapter;
    // the boss key pauses it and the next boss key brings the windows back still paused.
    void bookshelfMenuAndTheBossKey() {
        addChapter("第一章", g("第一章\r\n已经读过的一章。\r\n"));
        addChapter("第二章", g("第二章\r\n还没有读过的一章，风从林子里吹过来。\r\n"));
        app_->library().setReadState(bookid_, chapters_[0], 1);
        app_->bookshelf()->drawbookpanel();
        QTreeWidgetItem* node = app_->bookshelf()->getbn(bookid_);
        QVERIFY(node);
        form()->booktree()->setCurrentItem(node);

        QMenu* bookmenu = form()->findChild<QMenu*>(QStringLiteral("bookmenu"));
        QMenu* sub = bookmenu->findChild<QMenu*>(QStringLiteral("N20"));
        QVERIFY(sub);
        QCOMPARE(sub->title(), QStringLiteral("朗读小说"));
        QAction* n22 = menuItem(sub, "N22");
        QVERIFY(n22 && menuItem(sub, "N21"));
        n22->trigger();
        QCOMPARE(session().state(), VoiceState::Speaking);
        QCOMPARE(session().zhangjieid(), chapters_[1]);
        QCOMPARE(form()->findChild<QLabel*>(QStringLiteral("nowreadxx"))->text(),
                 QStringLiteral("《不眠书》第二章"));

        // bossstop defaults to "1".
        app_->shell()->hotkeyPressed(3);
        QCOMPARE(session().state(), VoiceState::Paused);
        QVERIFY(!capform()->isVisible());
        app_->shell()->hotkeyPressed(3);
        QVERIFY(capform()->isVisible());
        QCOMPARE(session().state(), VoiceState::Paused);
        button("voicestop")->click();
        QCOMPARE(session().state(), VoiceState::Stopped);
    }

    // Alt+C shows and hides the caption window and remembers it; "朗读配置" and the caption
    // window's "字幕配置" ask for the settings dialog on their pages; "朗读本地文件" reads the
    // chosen text file.
    void hotkeySettingsAndLocalFile() {
        QSignalSpy settings(app_->voice(), &VoiceWiring::settingsRequested);
        QVERIFY(capform()->isVisible());
        app_->shell()->hotkeyPressed(2);
        QVERIFY(!capform()->isVisible());
        QCOMPARE(app_->settings().get(set::showcaption), std::string("0"));
        app_->shell()->hotkeyPressed(2);
        QVERIFY(capform()->isVisible());
        QCOMPARE(app_->settings().get(set::showcaption), std::string("1"));

        auto* setform = qobject_cast<ui::Tsetform*>(app_->form(QStringLiteral("Tsetform")));
        QVERIFY(setform);
        QList<int> pages;
        setform->execHook = [&](QDialog&) {
            pages << setform->findChild<QStackedWidget*>(QStringLiteral("pagecontrol"))
                         ->currentIndex();
            return 0;
        };
        button("voiceset")->click();
        capform()->button(QStringLiteral("voiceset"))->click();
        QCOMPARE(settings.count(), 2);
        QCOMPARE(settings.at(0).at(0).toInt(), 3);
        QCOMPARE(settings.at(1).at(0).toInt(), 4);
        QCOMPARE(pages, (QList<int>{3, 4}));  // the settings dialog opened on those pages

        const QString path = dir_->path() + "/夜谈.txt";
        writeFileAtomic(QFile::encodeName(path).toStdString(), g("灯还亮着。\r\n"));
        ModalSeam::setFileChooser([&](const QString& filter) {
            return filter == QStringLiteral("TXT文件(*.txt)") ? path : QString();
        });
        // The main window's button says what it does, as the caption's does.
        QCOMPARE(button("readlocal")->toolTip(), QStringLiteral("朗读本地文件"));
        button("readlocal")->click();
        QCOMPARE(form()->findChild<QLabel*>(QStringLiteral("nowreadxx"))->text(),
                 QStringLiteral("夜谈.txt"));
        QVERIFY(waitFor([&] { return captions_.contains(QStringLiteral("灯还亮着。")); }));
    }
};

QTEST_MAIN(VoiceWiringTest)
#include "voicewiring_test.moc"
