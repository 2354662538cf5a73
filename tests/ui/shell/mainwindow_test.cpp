// The reader's main window driven whole: first start, the windows and their order, the
// deferred start-up, the close prompt, the boss key, maximise/restore and the about box.
#include <unistd.h>

#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/app.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/text.h"
#include "library/library.h"
#include "shell/settings.h"
#include "shell/ui/appicon.h"
#include "shell/ui/autostartentry.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/taboutform.h"
#include "shell/ui/tcloseform.h"
#include "shell/ui/tmainform.h"

using namespace lumo;
using namespace lumo::ui;

namespace {

std::string readAll(const QString& path) {
    std::string bytes;
    readFileBytes(path.toStdString(), bytes);
    return bytes;
}

void writeIni(const QString& home, const std::string& text) {
    makeDirs((home + "/config").toStdString());
    writeFileAtomic((home + "/config/set.ini").toStdString(), text);
}

// Runs `fn` each time the watched widget is shown.
class OnShow : public QObject {
  public:
    explicit OnShow(std::function<void()> fn) : fn_(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) fn_();
        return false;
    }

  private:
    std::function<void()> fn_;
};

// What a tool tip shows: its text, as the tip renders it.
QString shownTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString home_;
    QStringList boxes_;
    int quits_ = 0;

    // A program folder holding only what the test puts there, and no service (the discard
    // port: the rule refresh fails at once).
    std::unique_ptr<App> startApp() {
        auto app = std::make_unique<App>(AppOptions{false, "http://127.0.0.1:9/"});
        app->start();
        app->quitHook() = [this] { ++quits_; };
        return app;
    }
    Settings& settingsOf(App& app) { return app.settings(); }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        home_ = dir_->path();
        setProgramFolder(home_.toStdString() + "/");
        makeDirs((home_ + "/config").toStdString());  // as the program folder ships
        qputenv("XDG_CONFIG_HOME", (home_ + "/xdg").toUtf8());
        boxes_.clear();
        quits_ = 0;
        setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + QLatin1Char(':') + message;
            return true;
        });
    }
    void cleanup() {
        setBoxAnswerer(nullptr);
        setProgramFolder("");
    }

    void firstStartWithoutSettings() {
        // An autostart entry left from an earlier install is removed: autostart defaults to "0".
        makeDirs((home_ + "/xdg/autostart").toStdString());
        writeFileAtomic(autostartFilePath().toStdString(), "[Desktop Entry]\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QVERIFY(form->isVisible());
        QCOMPARE(form->windowTitle(), QStringLiteral("墨页灯"));
        QVERIFY(!fileExists(autostartFilePath().toStdString()));
        QCOMPARE(QSettings(monitorConfigPath(), QSettings::IniFormat)
                     .value(QStringLiteral("monitor/AutoRun"))
                     .toString(),
                 QStringLiteral("true"));
        // Default hotkeys Alt+B, Alt+C, Alt+X (registration itself needs X11).
        QCOMPARE(app->shell()->hotkey(1), (HotkeyCode{1, 'B'}));
        QCOMPARE(app->shell()->hotkey(2), (HotkeyCode{1, 'C'}));
        QCOMPARE(app->shell()->hotkey(3), (HotkeyCode{1, 'X'}));
        // fullscreen defaults to "1": maximised, and that write is the file's first.
        QCOMPARE(Tmainform::imageIndex(form->button(QStringLiteral("maxb"))), 5);
        QCOMPARE(form->button(QStringLiteral("maxb"))->toolTip(), QStringLiteral("还原"));
        QCOMPARE(readAll(home_ + "/config/set.ini"), std::string("[mainset]\r\nfullscreen=1\r\n"));
        QVERIFY(app->settings().setready);
        QVERIFY(!form->downsb()->isVisible());
        QVERIFY(app->shell()->trayIconAdded());
        QCOMPARE(Tmainform::imageIndex(form->button(QStringLiteral("caplock"))), 6);
        QCOMPARE(form->voicevolume()->value(), 100);
        QVERIFY(form->action(QStringLiteral("N112"))->isChecked());
        QVERIFY(!form->action(QStringLiteral("N32"))->isEnabled());
        QVERIFY(form->button(QStringLiteral("topbp4"))->isHidden());
    }

    void deadWritersTemporariesGoAtStart() {
        // A pid above any pid_max is no process; the test runner's is one that still runs.
        const std::string dead = ".tmp999999999.7",
                          live = ".tmp" + std::to_string(getppid()) + ".7";
        const std::string home = home_.toStdString() + "/";
        const char* files[] = {"update",           "config/set.ini", "db/bookset.dat",
                               "db/searchset.dat", "skins/a.skn",    "skins/skin.txt",
                               "book/bank.html"};
        for (const char* f : files) {
            makeDirs((home + f).substr(0, (home + f).rfind('/')));
            QVERIFY(writeFileAtomic(home + f + dead, "killed while writing"));
            QVERIFY(writeFileAtomic(home + f + live, "being written"));
        }
        auto app = startApp();
        for (const char* f : files) {
            QVERIFY2(!fileExists(home + f + dead), f);
            QVERIFY2(fileExists(home + f + live), f);
        }
    }

    void settingsApplied() {
        writeIni(home_,
                 "[mainset]\r\nautostart=1\r\nfullscreen=0\r\nwidth=abc\r\nheight=500\r\n"
                 "[keyset]\r\nshowkey=Ctrl+Alt+F12\r\n[voiceset]\r\nvoicevolume=x\r\n"
                 "[captionset]\r\nlockcap=1\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QCOMPARE(Tmainform::imageIndex(form->button(QStringLiteral("maxb"))), 4);
        QCOMPARE(app->shell()->hotkey(1), (HotkeyCode{3, 123}));
        QCOMPARE(form->voicevolume()->value(), 0);  // not a number: left alone
        QCOMPARE(Tmainform::imageIndex(form->button(QStringLiteral("caplock"))), 7);
        // The frame is 500 high; the width was not a number and the window kept its own.
        QCOMPARE(form->mainshap()->height() + 0, form->height() - 2 * Tmainform::kFrameMargin);
        QCOMPARE(form->height(), 500 + 2 * Tmainform::kFrameMargin);
        const std::string entry = readAll(autostartFilePath());
        QVERIFY(entry.find("Exec=\"" + QCoreApplication::applicationFilePath().toStdString() +
                           "\"") != std::string::npos);
        // Reading never writes: the file is as it was.
        QVERIFY(readAll(home_ + "/config/set.ini").find("width=abc") != std::string::npos);
    }

    void windowsMadeOnceInOrder() {
        auto app = startApp();
        QStringList names;
        for (const auto& w : app->forms()) names << (w ? w->objectName() : QString());
        const QStringList expected = {
            "Tmainform", "Tsbform",       "Tbssform",   "Tloginform", "Tbtform",   "Tsetform",
            "Tcapform",  "Tviewmodeform", "Tzjform",    "Taboutform", "Tshapform", "Tskinform",
            "Twebstack", "Tzjsxform",     "Tcloseform", "Tqrform",    "Ttsform"};
        QCOMPARE(names, expected);
        // The caption window shows as showcaption says (default "1"); the others wait.
        for (const auto& w : app->forms()) {
            if (w == app->mainform()) continue;
            const bool shown = w->objectName() == QStringLiteral("Tcapform");
            QVERIFY2(w->isVisible() == shown, qPrintable(w->objectName()));
        }
    }

    void deferredStartWithoutLibrary() {
        auto app = startApp();
        QTimer* timer = app->mainform()->txtadvtime();
        QCOMPARE(timer->interval(), 100);
        QVERIFY(timer->isActive());
        app->txtadvtimeTimer();
        QCOMPARE(timer->interval(), 60000);
        QCOMPARE(boxes_, QStringList{QStringLiteral("tsxx:连接数据库失败!")});
        QVERIFY(!app->library().isOpen());
        // Only the root node, and later ticks never run the start-up again.
        QTreeWidget* tree = app->mainform()->booktree();
        if (app->bookshelf()) {
            QCOMPARE(tree->topLevelItemCount(), 1);
            QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("我的书架"));
            QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
        }
        app->txtadvtimeTimer();
        QCOMPARE(boxes_.size(), 1);
        // The window still answers its commands.
        app->mainform()->button(QStringLiteral("maxb"))->click();
        QCOMPARE(Tmainform::imageIndex(app->mainform()->button(QStringLiteral("maxb"))), 4);
    }

    void deferredStartDrawsShelfAndOpensNovel() {
        makeDirs((home_ + "/db").toStdString());
        QVERIFY(QFile::copy(QStringLiteral(LUMO_TEST_LIBRARY_DB), home_ + "/db/book.dat"));
        int bookid = 0;
        {
            Library lib;
            QVERIFY(lib.connectioncreat());
            const auto type = lib.appendType("\xd0\xfe\xbb\xc3");  // 玄幻
            QVERIFY(type);
            const auto book = lib.appendNovel(*type, "\"Quoted\" title", "a", "http://x/1/");
            QVERIFY(book);
            bookid = *book;
            for (int i = 1; i <= 3; ++i)
                QVERIFY(lib.addChapter(bookid, numbered("c", i), "", numbered("u", i), i));
        }
        auto app = startApp();
        app->txtadvtimeTimer();
        QVERIFY(boxes_.isEmpty());
        QVERIFY(app->library().isOpen());
        if (!app->bookshelf()) QSKIP("the bookshelf windows are not built");
        QTreeWidget* tree = app->mainform()->booktree();
        QTreeWidgetItem* category = tree->topLevelItem(0)->child(0);
        QVERIFY(category);
        QCOMPARE(category->text(0), QStringLiteral("玄幻"));
        QTreeWidgetItem* novel = category->child(0);
        QVERIFY(novel);
        tree->setCurrentItem(novel);
        emit tree->itemDoubleClicked(novel, 0);
        QCOMPARE(app->mainform()->leftPane()->currentWidget(),
                 static_cast<QWidget*>(app->mainform()->mululv()));
        QCOMPARE(app->mainform()->mululv()->topLevelItemCount(), 3);
        QVERIFY(app->mainform()->button(QStringLiteral("topbp4"))->isVisible());
        // The bookshelf tab brings the tree back.
        app->mainform()->button(QStringLiteral("topbp1"))->click();
        QCOMPARE(app->mainform()->leftPane()->currentWidget(), static_cast<QWidget*>(tree));
    }

    void closePromptStoresAtOnce() {
        auto app = startApp();
        app->shell()->trayAvailable = [] { return true; };
        Tcloseform* prompt = app->shell()->closeform();
        QVERIFY(prompt->minb()->isChecked());  // closehide defaults to "1"
        QVERIFY(!prompt->nots()->isChecked());
        // The prompt is answered with "取消" after its controls were changed.
        int shown = 0;
        app->shell()->execHook = [&](QDialog& d) -> int {
            if (&d == static_cast<QDialog*>(prompt)) ++shown;
            prompt->quitb()->click();
            prompt->nots()->click();
            prompt->cancelButton()->click();
            return d.result();
        };
        app->mainform()->button(QStringLiteral("closeb"))->click();
        QCOMPARE(shown, 1);
        QCOMPARE(quits_, 0);
        QVERIFY(app->mainform()->isVisible());
        Settings reread;
        reread.getset();
        QCOMPARE(reread.get(set::closehide), std::string("0"));
        QCOMPARE(reread.get(set::closenoqr), std::string("1"));

        // "不再提示" with "退出程序": "关闭" quits without a prompt.
        app->mainform()->button(QStringLiteral("closeb"))->click();
        QCOMPARE(shown, 1);
        QCOMPARE(quits_, 1);

        // "不再提示" with the tray choice: everything hides, nothing quits.
        prompt->minb()->click();
        app->mainform()->button(QStringLiteral("closeb"))->click();
        QCOMPARE(quits_, 1);
        QVERIFY(!app->mainform()->isVisible());
        QVERIFY(app->shell()->trayIconAdded());
    }

    // On a desktop without a system tray the tray choice minimises to the taskbar, and the
    // prompt says so; with a tray it hides everything into it.
    void closeToTheTaskbarWithoutATray() {
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this desktop has a system tray");
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QWidget* cap = app->form(QStringLiteral("Tcapform"));
        Tcloseform* prompt = app->shell()->closeform();
        QVERIFY(prompt->minb()->isChecked());  // closehide defaults to "1"
        cap->show();
        QString caption;
        app->shell()->execHook = [&](QDialog&) {
            caption = prompt->minb()->text();
            prompt->confirmButton()->click();
            return 1;
        };
        form->button(QStringLiteral("closeb"))->click();
        QCOMPARE(caption, QStringLiteral("最小化到任务栏(同时隐藏字幕)"));
        QCOMPARE(quits_, 0);
        QVERIFY(form->isVisible());
        QVERIFY(form->isMinimized());
        QVERIFY(!cap->isVisible());

        app->shell()->trayAvailable = [] { return true; };
        app->shell()->showforms();
        form->button(QStringLiteral("closeb"))->click();
        QCOMPARE(caption, QStringLiteral("最下化到系统托盘(同时隐藏字幕)"));
        QVERIFY(!form->isVisible());
        QCOMPARE(quits_, 0);
    }

    void closePromptReadsSettings_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("toTray");
        QTest::addColumn<bool>("noPrompt");
        QTest::newRow("quit, ask") << QByteArray("closehide=0\r\nclosenoqr=0") << false << false;
        QTest::newRow("tray, silent") << QByteArray("closehide=1\r\nclosenoqr=1") << true << true;
        QTest::newRow("other texts")
            << QByteArray("closehide=yes\r\nclosenoqr=true") << false << false;
    }
    void closePromptReadsSettings() {
        QFETCH(QByteArray, ini);
        QFETCH(bool, toTray);
        QFETCH(bool, noPrompt);
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\n" + ini.toStdString() + "\r\n");
        auto app = startApp();
        Tcloseform* prompt = app->shell()->closeform();
        QCOMPARE(prompt->minb()->isChecked(), toTray);
        QCOMPARE(prompt->quitb()->isChecked(), !toTray);
        QCOMPARE(prompt->nots()->isChecked(), noPrompt);
    }

    void bossKeyHidesAndRestores() {
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\n");
        auto app = startApp();
        Shell* shell = app->shell();
        Tmainform* form = app->mainform();
        QWidget* cap = app->form(QStringLiteral("Tcapform"));
        QWidget* about = app->form(QStringLiteral("Taboutform"));
        about->show();
        // Voice reading plays (image 1) and bossstop is "1": the boss key pauses it.
        QToolButton* voice = form->button(QStringLiteral("voicebegin"));
        Tmainform::setImageIndex(voice, 1);
        voice->setEnabled(true);
        QSignalSpy paused(voice, &QToolButton::clicked);

        shell->hotkeyPressed(3);
        QVERIFY(shell->bossmode());
        QVERIFY(!form->isVisible());
        QVERIFY(!about->isVisible());
        QVERIFY(!cap->isVisible());
        QVERIFY(!shell->trayIconAdded());
        QCOMPARE(paused.count(), 1);

        // Only the boss key brings the program back.
        shell->hotkeyPressed(1);
        QVERIFY(!form->isVisible());

        shell->hotkeyPressed(3);
        QVERIFY(!shell->bossmode());
        QVERIFY(form->isVisible());
        QVERIFY(cap->isVisible());  // showcaption defaults to "1"
        QVERIFY(shell->trayIconAdded());
        QCOMPARE(paused.count(), 1);  // not resumed
    }

    void trayShowsMainWindowOnly() {
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\n");
        auto app = startApp();
        Shell* shell = app->shell();
        QWidget* cap = app->form(QStringLiteral("Tcapform"));
        shell->hideforms();
        shell->trayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(app->mainform()->isVisible());
        QVERIFY(!cap->isVisible());
        // "显示/隐藏 界面" hides, then shows both.
        app->mainform()->action(QStringLiteral("N103"))->trigger();
        QVERIFY(!app->mainform()->isVisible());
        app->mainform()->action(QStringLiteral("N103"))->trigger();
        QVERIFY(app->mainform()->isVisible());
        QVERIFY(cap->isVisible());
        app->mainform()->action(QStringLiteral("N109"))->trigger();
        QCOMPARE(quits_, 1);
    }

    void maximiseAndRestore() {
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\nwidth=640\r\nheight=480\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QToolButton* maxb = form->button(QStringLiteral("maxb"));
        QCOMPARE(form->mainshap()->size(), QSize(640, 480));
        emit form->titleDoubleClicked();  // the title row's double click clicks maxb
        QCOMPARE(Tmainform::imageIndex(maxb), 5);
        const QRect area = form->screen()->availableGeometry();
        // The window is the work area; the frame keeps its margins inside it.
        const int m = Tmainform::kFrameMargin;
        QCOMPARE(form->geometry(), area);
        QCOMPARE(QRect(form->mapToGlobal(form->mainshap()->pos()), form->mainshap()->size()),
                 area.adjusted(m, m, -m, -m));
        Settings reread;
        reread.getset();
        QCOMPARE(reread.get(set::fullscreen), std::string("1"));
        maxb->click();
        QCOMPARE(Tmainform::imageIndex(maxb), 4);
        QCOMPARE(maxb->toolTip(), QStringLiteral("最大化"));
        QCOMPARE(form->mainshap()->size(), QSize(640, 480));
        reread.getset();
        QCOMPARE(reread.get(set::fullscreen), std::string("0"));
    }

    // The window never reaches past the work area: maximised at a first start, restored from
    // a saved size larger than the screen, and maximised and restored again.
    void windowFitsTheWorkArea_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("first start") << QByteArray();
        QTest::newRow("maximised") << QByteArray("fullscreen=1\r\nwidth=3000\r\nheight=2000");
        QTest::newRow("restored, larger than the screen")
            << QByteArray("fullscreen=0\r\nwidth=3000\r\nheight=2000");
        QTest::newRow("restored") << QByteArray("fullscreen=0\r\nwidth=900\r\nheight=700");
    }
    void windowFitsTheWorkArea() {
        QFETCH(QByteArray, ini);
        if (!ini.isEmpty()) writeIni(home_, "[mainset]\r\n" + ini.toStdString() + "\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QToolButton* maxb = form->button(QStringLiteral("maxb"));
        const QRect area = form->screen()->availableGeometry();
        for (int step = 0; step < 3; ++step) {
            if (step > 0) maxb->click();
            QCoreApplication::processEvents();
            const QRect window = form->frameGeometry();
            QVERIFY2(area.contains(window), qPrintable(QStringLiteral("step %1: %2,%3 %4x%5")
                                                           .arg(step)
                                                           .arg(window.x())
                                                           .arg(window.y())
                                                           .arg(window.width())
                                                           .arg(window.height())));
            // Maximised, the window is the work area, the frame inside its margins.
            if (Tmainform::imageIndex(maxb) == 5) {
                const int m = Tmainform::kFrameMargin;
                QCOMPARE(form->geometry(), area);
                QCOMPARE(
                    QRect(form->mapToGlobal(form->mainshap()->pos()), form->mainshap()->size()),
                    area.adjusted(m, m, -m, -m));
            }
        }
    }

    // A long novel name is cut in the "当前阅读" tab, whole in its tip, and never widens the
    // window; names show as they are, never as markup or mnemonics.
    void novelNamesInTheTab() {
        makeDirs((home_ + "/db").toStdString());
        QVERIFY(QFile::copy(QStringLiteral(LUMO_TEST_LIBRARY_DB), home_ + "/db/book.dat"));
        const QString longName = QString(300, QChar(0x957F));  // 长 × 300
        const QString oddName = QStringLiteral("书\"引\"<b>&amp;");
        int longId = 0, oddId = 0;
        {
            Library lib;
            QVERIFY(lib.connectioncreat());
            const auto type = lib.appendType("a");
            QVERIFY(type);
            longId = lib.appendNovel(*type, utf8ToGbk(longName.toStdString()), "", "http://x/1/")
                         .value_or(0);
            oddId = lib.appendNovel(*type, utf8ToGbk(oddName.toStdString()), "", "http://x/2/")
                        .value_or(0);
            QVERIFY(longId && oddId);
        }
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\nwidth=800\r\nheight=600\r\n");
        auto app = startApp();
        app->txtadvtimeTimer();
        if (!app->bookshelf()) QSKIP("the bookshelf windows are not built");
        Tmainform* form = app->mainform();
        const QRect area = form->screen()->availableGeometry();
        const QSize before = form->size();
        QToolButton* tab = form->button(QStringLiteral("topbp4"));

        app->openNovel(longId);
        QCoreApplication::processEvents();
        QVERIFY(tab->isVisible());
        QCOMPARE(form->size(), before);
        QVERIFY(area.contains(form->frameGeometry()));
        QVERIFY(form->minimumSizeHint().width() <= area.width());
        QVERIFY(tab->width() < 400);
        QVERIFY2(tab->text().endsWith(QChar(0x2026)), qPrintable(tab->text()));
        QCOMPARE(shownTip(tab->toolTip()), longName);

        app->openNovel(oddId);
        QCOMPARE(tab->text(), QStringLiteral("书\"引\"<b>&&amp;"));
        QCOMPARE(shownTip(tab->toolTip()), oddName);
    }

    // The title row moves the window through the rubber band: the window follows once, when
    // the button is released.
    void titleRowDrag() {
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QWidget* band = app->form(QStringLiteral("Tshapform"));
        QVERIFY(band);
        const QPoint start = form->pos();
        emit form->dragAreaPressed(form->titlep(), start + QPoint(100, 10));
        // A press alone leaves the pointer to the window; the band takes it on the first move
        // of a drag distance.
        QVERIFY(!band->isVisible());
        emit form->dragAreaMoved(start + QPoint(100 + QApplication::startDragDistance(), 10));
        QVERIFY(band->isVisible());
        QMouseEvent move(QEvent::MouseMove, QPointF(), QPointF(start + QPoint(130, 60)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(band, &move);
        QCOMPARE(form->pos(), start);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(start + QPoint(130, 60)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(band, &release);
        QVERIFY(!band->isVisible());
        QCOMPARE(form->pos(), start + QPoint(30, 50));

        // Maximised: the title row does not drag.
        form->button(QStringLiteral("maxb"))->click();
        const QPoint maxPos = form->pos();
        emit form->dragAreaPressed(form->titlep(), maxPos + QPoint(100, 10));
        emit form->dragAreaMoved(maxPos + QPoint(160, 40));
        QVERIFY(!band->isVisible());
        QCOMPARE(form->pos(), maxPos);
        emit form->dragAreaReleased();
    }

    // A double click on the title row toggles maximised and restored, from either state: the
    // clicks come through the window system, which makes the double click of the second press.
    void titleRowDoubleClick() {
        writeIni(home_, "[mainset]\r\nfullscreen=0\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QToolButton* maxb = form->button(QStringLiteral("maxb"));
        QWidget* band = app->form(QStringLiteral("Tshapform"));
        QWidget* title = form->titlep();
        // A bare spot of the title row (or its label), away from the edit and the buttons.
        auto bareSpot = [title] {
            for (int x = title->width() / 2; x > 0; --x) {
                const QPoint p(x, title->height() / 2);
                QWidget* under = title->childAt(p);
                if (!under || qobject_cast<QLabel*>(under)) return p;
            }
            return QPoint(1, 1);
        };
        for (int expected : {5, 4, 5}) {
            const QPoint p = form->windowHandle()->mapFromGlobal(title->mapToGlobal(bareSpot()));
            QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, p);
            QCOMPARE(Tmainform::imageIndex(maxb), expected);
            QVERIFY(!band->isVisible());
        }
    }

    void aboutShowsVersion() {
        writeIni(home_, "[mainset]\r\nversionid=2.15\r\n");
        auto app = startApp();
        QString label;
        app->shell()->execHook = [&](QDialog& d) {
            label = static_cast<Taboutform&>(d).versionLabel()->text();
            return 0;
        };
        app->mainform()->action(QStringLiteral("N44"))->trigger();
        QCOMPARE(label, QStringLiteral("版本：V2.15"));
    }

    // "阅读模板" from the main menu or from the "配置" drop-down shows the editor once, and its
    // first "确认保存" closes it.
    void templateEditorClosesOnTheFirstSave() {
        makeDirs((home_ + "/book").toStdString());
        auto app = startApp();
        QWidget* editor = app->form(QStringLiteral("Tviewmodeform"));
        QVERIFY(editor);
        int shows = 0;
        OnShow answer([&] {
            ++shows;
            QTimer::singleShot(0, editor, [editor] {
                editor->findChild<QPushButton*>(QStringLiteral("RzBitBtn4"))->click();
            });
        });
        editor->installEventFilter(&answer);
        for (const char* item : {"N35", "N23"}) {
            shows = 0;
            QFile::remove(home_ + "/book/bank.html");
            app->mainform()->action(QString::fromLatin1(item))->trigger();
            QCOMPARE(shows, 1);
            QVERIFY(!editor->isVisible());
            QVERIFY(QFile::exists(home_ + "/book/bank.html"));
        }
        editor->removeEventFilter(&answer);
    }

    // Every window carries the program's icon; the main menu button is a plain title-row
    // button, not the logo.
    void programIcon() {
        auto app = startApp();
        const QImage icon = appIcon().pixmap(16, 16).toImage();
        QCOMPARE(QApplication::windowIcon().pixmap(16, 16).toImage(), icon);
        QVERIFY(app->mainform()
                    ->button(QStringLiteral("RzToolButton7"))
                    ->icon()
                    .pixmap(16, 16)
                    .toImage() != icon);
    }

    void menuAddressesAndDropDowns() {
        auto app = startApp();
        QStringList opened;
        app->shell()->openUrl = [&](const QString& url) { opened << url; };
        app->mainform()->action(QStringLiteral("N42"))->trigger();
        app->mainform()->button(QStringLiteral("RzToolButton5"))->click();  // clicks N11
        app->mainform()->action(QStringLiteral("N107"))->trigger();         // clicks N11 too
        QCOMPARE(opened.size(), 3);
        QVERIFY(opened[1].endsWith(QStringLiteral("/forum.php")));
        QCOMPARE(opened[1], opened[2]);
        QVERIFY(opened[1].startsWith(opened[0]));
        QCOMPARE(app->mainform()->button(QStringLiteral("RzToolButton4"))->menu(),
                 app->mainform()->setmenu());
        QCOMPARE(app->mainform()->button(QStringLiteral("downb"))->property("Tag").toInt(), 10001);
        // The volume button shows and hides the volume pop-up.
        QToolButton* volume = app->mainform()->button(QStringLiteral("RzToolButton10"));
        volume->click();
        QVERIFY(app->mainform()->rzPanel5()->isVisible());
        volume->click();
        QVERIFY(!app->mainform()->rzPanel5()->isVisible());
    }

    // A drop-down button is drawn at rest once its menu has closed with the pointer elsewhere.
    void dropDownsRestAfterTheirMenus() {
        auto app = startApp();
        app->mainform()->show();
        QCursor::setPos(app->mainform()->mapToGlobal(QPoint(400, 400)));
        for (const char* name : {"RzToolButton8", "RzToolButton18", "RzToolButton4"}) {
            QToolButton* b = app->mainform()->button(QString::fromUtf8(name));
            b->setAttribute(Qt::WA_UnderMouse);  // the pointer was on it when it was pressed
            QTimer::singleShot(50, b->menu(), &QMenu::close);
            b->showMenu();
            QTRY_VERIFY(!b->testAttribute(Qt::WA_UnderMouse));
            QVERIFY(!b->isDown());
        }
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
