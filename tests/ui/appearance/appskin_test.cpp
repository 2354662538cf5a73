// Skins in the reader itself: the saved skin dresses the main window at start-up, "皮肤切换"
// opens the skin manager whose "uskin" command changes the skin at once and for the next start,
// maximise and restore keep the skin's frame, and a drag moves the window through the rubber
// band.
#include <QApplication>
#include <QFrame>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/app.h"
#include "app/skinwiring.h"
#include "appearance/skinfile.h"
#include "appearance/ui/mainskin.h"
#include "appearance/ui/tshapform.h"
#include "appearance/ui/tskinform.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/ui/modalseam.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"

using namespace lumo;
using lumo::ui::Tmainform;

class AppSkinTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QStringList boxes_;

    std::unique_ptr<App> startApp() {
        auto app = std::make_unique<App>(AppOptions{false, "http://127.0.0.1:9/"});
        app->start();
        app->quitHook() = [] {};
        return app;
    }
    void writeSkin(const std::string& file, const std::string& definition) {
        QVERIFY(writeFileAtomic(programPath("skins/" + file), skin::writeSkin(definition, "")));
    }
    void writeIni(const std::string& mainset) {
        QVERIFY(writeFileAtomic(programPath("config/set.ini"), "[mainset]\r\n" + mainset));
    }
    static QRect frameOnScreen(Tmainform* form) {
        return QRect(form->mapToGlobal(form->mainshap()->pos()), form->mainshap()->size());
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        setProgramFolder(dir_->path().toStdString() + "/");
        for (const char* d : {"config", "skins"}) makeDirs(programPath(d));
        qputenv("XDG_CONFIG_HOME", (dir_->path() + "/xdg").toUtf8());
        boxes_.clear();
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + QLatin1Char(':') + message;
            return true;
        });
        writeSkin("wide.skn", "[M/30,10,5,5,#102030,#405060]");
        writeSkin("narrow.skn", "[M/8,6,2,2,#eeeeee,#223344]");
    }
    void cleanup() {
        ui::ModalSeam::set(nullptr);
        ui::setBoxOwner(nullptr);
        ui::setBoxAnswerer(nullptr);
        setProgramFolder("");
    }

    void savedSkinDressesTheWindowAtStart() {
        writeIni("fullscreen=0\r\nwidth=800\r\nheight=600\r\ndefaultskin=wide.skn\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        // Margins 30/10/5/5 around an 800 x 600 frame: an 810 x 640 window.
        QCOMPARE(form->size(), QSize(810, 640));
        QCOMPARE(form->mainshap()->size(), QSize(800, 600));
        QCOMPARE(form->mainshap()->pos(), QPoint(5, 30));
        const QRect area = form->screen()->availableGeometry();
        QCOMPARE(frameOnScreen(form).center(), area.center());  // the frame is centred
        QCOMPARE(app->skins()->skin().textColor(), QColor(0x10, 0x20, 0x30));
    }

    void managerSwitchesTheSkinAtOnceAndForTheNextStart() {
        writeIni("fullscreen=0\r\nwidth=800\r\nheight=600\r\ndefaultskin=wide.skn\r\n");
        {
            auto app = startApp();
            Tmainform* form = app->mainform();
            const QPoint frameAt = frameOnScreen(form).topLeft();
            int opened = 0;
            ui::ModalSeam::set([&](QDialog& dialog) {
                ++opened;
                auto* manager = qobject_cast<ui::Tskinform*>(&dialog);
                QVERIFY(manager);
                // A click on an entry of "我的皮肤".
                manager->urlactdo1(QStringLiteral("about:blank?[act/uskin][skinname/narrow.skn]"));
                // Applied while the manager is still open.
                QCOMPARE(form->size(), QSize(804, 614));
            });
            form->button(QStringLiteral("RzToolButton6"))->click();  // "皮肤切换"
            QCOMPARE(opened, 1);
            QCOMPARE(app->skins()->skin().textColor(), QColor(0xee, 0xee, 0xee));
            // The frame stays where it was on the screen.
            QCOMPARE(frameOnScreen(form).topLeft(), frameAt);
            QVERIFY(readtxt(programPath("config/set.ini")).find("defaultskin=narrow.skn") !=
                    std::string::npos);
            // "皮肤管理" of the settings menu opens the same manager.
            form->action(QStringLiteral("N36"))->trigger();
            QCOMPARE(opened, 2);
        }
        auto app = startApp();
        QCOMPARE(app->mainform()->size(), QSize(804, 614));
        QCOMPARE(app->skins()->skin().lineColor(), QColor(0x22, 0x33, 0x44));
        QVERIFY(boxes_.filter(QStringLiteral("皮肤")).isEmpty());
    }

    // Maximised, the window is the work area and the frame lies at the skin's margins inside
    // it; restored, the frame has the stored size again. The window never passes the work area,
    // whatever the skin and the saved size ask.
    void maximiseAndRestoreKeepTheSkin_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("restored") << QByteArray("fullscreen=0\r\nwidth=800\r\nheight=600\r\n");
        QTest::newRow("larger than the screen")
            << QByteArray("fullscreen=0\r\nwidth=3000\r\nheight=2000\r\n");
        QTest::newRow("maximised") << QByteArray("fullscreen=1\r\nwidth=800\r\nheight=600\r\n");
    }
    void maximiseAndRestoreKeepTheSkin() {
        QFETCH(QByteArray, ini);
        writeIni(ini.toStdString() + "defaultskin=wide.skn\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        QToolButton* maxb = form->button(QStringLiteral("maxb"));
        const QRect area = form->screen()->availableGeometry();
        for (int step = 0; step < 3; ++step) {
            if (step > 0) maxb->click();
            QVERIFY(area.contains(form->geometry()));
            if (Tmainform::imageIndex(maxb) == 5) {
                QCOMPARE(form->geometry(), area);
                QCOMPARE(frameOnScreen(form), area.adjusted(5, 30, -5, -10));
                QCOMPARE(readtxt(programPath("config/set.ini")).find("fullscreen=1") !=
                             std::string::npos,
                         true);
            } else if (ini.contains("width=800")) {
                QCOMPARE(form->mainshap()->size(), QSize(800, 600));
            }
        }
    }

    void dragMovesThroughTheRubberBand() {
        writeIni("fullscreen=0\r\nwidth=800\r\nheight=600\r\ndefaultskin=wide.skn\r\n");
        auto app = startApp();
        Tmainform* form = app->mainform();
        auto* shape = qobject_cast<ui::Tshapform*>(app->form(QStringLiteral("Tshapform")));
        QVERIFY(shape);
        const QRect before = frameOnScreen(form);
        const QPoint grab = before.topLeft() + QPoint(100, 10);
        emit form->dragAreaPressed(form->titlep(), grab);
        emit form->dragAreaMoved(grab + QPoint(QApplication::startDragDistance(), 0));
        QCOMPARE(shape->framemode(), skin::Move);
        shape->follow(grab + QPoint(-40, 25));
        shape->shapend();
        QCOMPARE(frameOnScreen(form), before.translated(-40, 25));
        const std::string ini = readtxt(programPath("config/set.ini"));
        QVERIFY(ini.find("fullscreen=0") != std::string::npos);
        QVERIFY(ini.find("width=800") != std::string::npos);
        // Maximised, a drag moves nothing.
        form->button(QStringLiteral("maxb"))->click();
        emit form->dragAreaPressed(form->titlep(), grab);
        emit form->dragAreaMoved(grab + QPoint(40, 40));
        QCOMPARE(shape->framemode(), skin::Idle);
    }
};

QTEST_MAIN(AppSkinTest)
#include "appskin_test.moc"
