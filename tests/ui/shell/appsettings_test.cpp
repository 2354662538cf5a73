// The settings dialog in the reader itself: its three commands open it on its first page, and
// "确认" applies a changed hotkey at once and writes it to config/set.ini; its links reach the
// main window's commands.
#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/app.h"
#include "base/files.h"
#include "base/paths.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/tsetform.h"

using namespace lumo;
using namespace lumo::ui;

class AppSettingsTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;

    std::unique_ptr<App> startApp() {
        auto app = std::make_unique<App>(AppOptions{false, "http://127.0.0.1:9/"});
        app->start();
        app->quitHook() = [] {};
        return app;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        setProgramFolder(dir_->path().toStdString() + "/");
        makeDirs(programPath("config"));
        qputenv("XDG_CONFIG_HOME", (dir_->path() + "/xdg").toUtf8());
        writeFileAtomic(programPath("config/set.ini"), "[mainset]\r\nfullscreen=0\r\n");
        setBoxAnswerer([](const QString&, const QString&) { return true; });
    }
    void cleanup() {
        setBoxAnswerer(nullptr);
        setProgramFolder("");
    }

    void commandsOpenTheFirstPageAndConfirmApplies() {
        auto app = startApp();
        auto* setform = qobject_cast<Tsetform*>(app->form(QStringLiteral("Tsetform")));
        QVERIFY(setform);
        QStringList opened;
        setform->execHook = [&](QDialog&) {
            opened << QString::number(setform->page());
            setform->setPage(Tsetform::Caption);  // the next opening starts on page 0 again
            return 0;
        };
        // "系统配置" of the main menu, its "配置" drop-down (N2) and the tray's "选项配置".
        for (const char* name : {"N30", "N2", "N104"})
            app->mainform()->action(QString::fromLatin1(name))->trigger();
        QCOMPARE(opened, QStringList({"0", "0", "0"}));

        setform->execHook = [&](QDialog&) {
            setform->customKey(0)->setChecked(true);
            setform->keyEdit(0)->setText(QStringLiteral("Ctrl+Alt+F11"));
            setform->findChild<QPushButton*>(QStringLiteral("RzBitBtn1"))->click();  // "确认"
            return 1;
        };
        app->mainform()->action(QStringLiteral("N30"))->trigger();
        // The show key is registered again at once and saved.
        QCOMPARE(app->shell()->hotkey(1), (HotkeyCode{3, 122}));
        Settings reread;
        reread.getset();
        QCOMPARE(reread.get(set::showkey), std::string("Ctrl+Alt+F11"));
    }

    // "锁定字幕" ticked and confirmed: the main window's lock button shows "locked" as its own
    // click would, and its next click unlocks.
    void lockFromTheDialogShowsOnTheLockButton() {
        auto app = startApp();
        auto* setform = qobject_cast<Tsetform*>(app->form(QStringLiteral("Tsetform")));
        QVERIFY(setform);
        QToolButton* caplock = app->mainform()->button(QStringLiteral("caplock"));
        QVERIFY(caplock);
        auto look = [caplock] { return caplock->icon().pixmap(QSize(16, 16)).toImage(); };
        const QImage unlocked = look();
        caplock->click();
        const QImage locked = look();
        caplock->click();
        QVERIFY(locked != unlocked);
        QCOMPARE(look(), unlocked);

        setform->execHook = [&](QDialog&) {
            setform->findChild<QCheckBox*>(QStringLiteral("captionlock"))->setChecked(true);
            setform->findChild<QPushButton*>(QStringLiteral("RzBitBtn1"))->click();  // "确认"
            return 1;
        };
        app->mainform()->action(QStringLiteral("N30"))->trigger();
        QCOMPARE(app->settings().get(set::lockcap), std::string("1"));
        QCOMPARE(Tmainform::imageIndex(caplock), 7);
        QCOMPARE(look(), locked);
        caplock->click();
        QCOMPARE(app->settings().get(set::lockcap), std::string("0"));
        QCOMPARE(look(), unlocked);
    }

    void voiceHelpLinkIsTheMainMenuCommand() {
        auto app = startApp();
        auto* setform = qobject_cast<Tsetform*>(app->form(QStringLiteral("Tsetform")));
        QVERIFY(setform);
        app->shell()->openUrl = [](const QString&) {};
        int n45 = 0;
        connect(app->mainform()->action(QStringLiteral("N45")), &QAction::triggered, this,
                [&] { ++n45; });
        emit setform->voiceHelpRequested();  // "如何中文朗读？"
        QCOMPARE(n45, 1);
    }
};

QTEST_MAIN(AppSettingsTest)
#include "appsettings_test.moc"
