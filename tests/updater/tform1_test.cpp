// The updater's window under the offscreen platform, against lumopage-service on loopback.
#include "updater/ui/tform1.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <thread>

#include "server/service_server.h"
#include "server/signer.h"
#include "updater_support.h"

namespace lumo::test {

// Drives the updater window against one service shared by every slot: initTestCase starts it on a
// background thread before any slot runs, cleanupTestCase stops it after the last, and each slot
// publishes its release into the same data folder.
class TForm1Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        std::string error;
        // The private key goes to keys_ for the release command to sign with; publicKey_ receives
        // the matching public key, which forms are given to verify against.
        QVERIFY(Signer::keygen(keys_.path() + "/publisher.key", publicKey_, error));
        ServiceOptions o;
        o.dataDir = data_.path();
        o.cheapHashing = true;
        o.demoPort = 0;
        service_ = std::make_unique<ServiceServer>(o);
        QVERIFY(service_->open(error));
        // Port 0 lets the system pick a free port; bind returns the port it got, and anything not
        // above zero means the bind failed.
        port_ = service_->bind("127.0.0.1", 0, error);
        QVERIFY(port_ > 0);
        // run() blocks until stop(), so it gets its own thread while the test thread's event loop
        // drives the form.
        thread_ = std::thread([this] { service_->run(); });
    }

    void cleanupTestCase() {
        // stop() must come before join(), since join() would otherwise wait on a run() that never
        // returns.
        service_->stop();
        thread_.join();
    }

    void runsTheReleaseAndRestartsTheReader() {
        // A release of two files, the second run once written (a 200 kB file moves the bar).
        TempDir src, home;
        const std::string big(200000, 'x');
        QVERIFY(writeFileAtomic(src.path() + "/big.dat", big));
        QVERIFY(writeFileAtomic(src.path() + "/setup.sh",
                                "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"));
        int status = -1;
        // shell() folds stderr into out, so a failing release command prints its reason through
        // QVERIFY2.
        std::string out =
            shell(std::string(LUMO_SERVICE_PATH) + " release --data " + data_.path() + " --key " +
                      keys_.path() + "/publisher.key --version 2.00 --from " + src.path() +
                      " big.dat setup.sh:run",
                  status);
        QVERIFY2(status == 0, out.c_str());
        QVERIFY(makeDirs(home.path() + "/config"));
        // Installed version 1.00 is below the published 2.00, so the form has something to
        // install.
        QVERIFY(
            writeFileAtomic(home.path() + "/config/set.ini", "[mainset]\r\nversionid=1.00\r\n"));

        auto launcher = std::make_unique<RecordingLauncher>();
        // The raw pointer is taken before ownership moves into the form; reading started through
        // it afterwards relies on the form keeping the launcher alive.
        RecordingLauncher* record = launcher.get();
        const std::string folder = home.path() + "/";
        updater::ui::TForm1 form(
            {folder, "http://127.0.0.1:" + std::to_string(port_) + "/", publicKey_},
            std::move(launcher));
        // The spy is attached before show() so a done emitted as soon as the run starts cannot be
        // missed.
        QSignalSpy done(&form, &updater::ui::TForm1::done);
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("墨页灯检测更新"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("墨页灯检测更新"));
        QVERIFY(form.windowFlags().testFlag(Qt::Tool));
        QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QStringLiteral("更新进度："));
        QCOMPARE(form.findChild<QLabel*>("Label2")->text(), QStringLiteral("更新文件："));
        QVERIFY(form.findChild<QLabel*>("Image1")->cursor().shape() == Qt::PointingHandCursor);
        auto* overall = form.findChild<QProgressBar*>("RzProgressBar2");
        auto* file = form.findChild<QProgressBar*>("RzProgressBar1");
        auto* bar = form.findChild<QStatusBar*>("StatusBar1");
        QVERIFY(overall && file && bar);
        QVERIFY(form.findChild<QTimer*>("Timer1")->isActive());
        // No cancel: closing is refused while the run is on.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());

        // wait() spins the event loop for up to 60 s, which lets the form's queued work proceed in
        // this thread.
        QVERIFY(done.wait(60000));
        QVERIFY(form.outcome().installed);
        QCOMPARE(overall->maximum(), 2);
        QCOMPARE(overall->value(), 2);
        // The per-file bar ends on the last file written, setup.sh, so its maximum is the script's
        // byte length rather than big.dat's 200000.
        QCOMPARE(file->maximum(), static_cast<int>(std::string("#!/bin/sh\ntouch \"$(dirname "
                                                               "\"$0\")/ran\"\n")
                                                       .size()));
        QCOMPARE(file->value(), file->maximum());
        auto* text = bar->findChild<QLabel*>();
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("程序更新中，请稍后..."));
        QCOMPARE(fileText(folder + "big.dat"), big);
        QVERIFY(fileExists(folder + "ran"));
        // The new version is checked both in the form's settings object and in the file on disk.
        QCOMPARE(form.settings().get(updater::upset::versionid), std::string("2.00"));
        QVERIFY(fileText(folder + "config/set.ini").find("versionid=2.00") != std::string::npos);
        QCOMPARE(record->started, std::vector<std::string>{folder + "lumopage"});
        QVERIFY(form.close());
    }

    // A refused release: the status line says why, nothing is written but the refused version
    // (so that the reader no longer offers it by itself), the reader restarts.
    void refusalIsShownInTheStatusLine() {
        TempDir src, home;
        QVERIFY(writeFileAtomic(src.path() + "/notes.txt", "notes"));
        int status = -1;
        std::string out = shell(
            std::string(LUMO_SERVICE_PATH) + " release --data " + data_.path() + " --key " +
                keys_.path() + "/publisher.key --version 2.00 --from " + src.path() + " notes.txt",
            status);
        QVERIFY2(status == 0, out.c_str());
        QVERIFY(makeDirs(home.path() + "/config"));
        const std::string ini = "[mainset]\r\nversionid=1.00\r\n";
        QVERIFY(writeFileAtomic(home.path() + "/config/set.ini", ini));
        auto launcher = std::make_unique<RecordingLauncher>();
        RecordingLauncher* record = launcher.get();
        const std::string folder = home.path() + "/";
        // A build without a publisher key takes no release.
        updater::ui::TForm1 form({folder, "http://127.0.0.1:" + std::to_string(port_) + "/", ""},
                                 std::move(launcher));
        // Zeroed before show(), so no linger delay is waited for in this slot before done.
        form.failureLingerMs = 0;
        QSignalSpy done(&form, &updater::ui::TForm1::done);
        form.show();
        QVERIFY(done.wait(60000));
        // With an empty key the manifest cannot be verified, so the outcome is Failure::Manifest
        // even though the release itself is genuine.
        QCOMPARE(form.outcome().failure, updater::Failure::Manifest);
        auto* text = form.findChild<QStatusBar*>("StatusBar1")->findChild<QLabel*>();
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("更新清单签名无效，已拒绝安装，未做任何更改"));
        // The whole line is shown.
        QVERIFY(text->width() >= text->sizeHint().width());
        QVERIFY(!fileExists(folder + "notes.txt"));
        // The file is byte for byte the old one with one CR LF line for the refused version
        // appended after it.
        QCOMPARE(fileText(folder + "config/set.ini"), ini + "refusedvid=2.00\r\n");
        QCOMPARE(record->started, std::vector<std::string>{folder + "lumopage"});
        QVERIFY(form.close());
    }

    void deadServiceStillRestartsTheReader() {
        TempDir home;
        auto launcher = std::make_unique<RecordingLauncher>();
        RecordingLauncher* record = launcher.get();
        const std::string folder = home.path() + "/";
        // Nothing answers on this loopback port here, so the list request fails and done still
        // arrives with listed false.
        updater::ui::TForm1 form({folder, "http://127.0.0.1:9/", publicKey_}, std::move(launcher));
        QSignalSpy done(&form, &updater::ui::TForm1::done);
        form.show();
        // Centred on the desktop (within what a frame adds).
        const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2((form.frameGeometry().center() - desk.center()).manhattanLength() <= 8,
                 qPrintable(QString("%1,%2 vs %3,%4").arg(form.frameGeometry().center().x()).arg(form.frameGeometry().center().y()).arg(desk.center().x()).arg(desk.center().y())));
        QVERIFY(done.wait(60000));
        QVERIFY(!form.outcome().listed);
        QCOMPARE(record->started, std::vector<std::string>{folder + "lumopage"});
        QVERIFY(!fileExists(folder + "config/set.ini"));  // nothing written
    }

  private:
    // data_ holds what the service publishes and serves; keys_ holds publisher.key, read by the
    // release command in every slot.
    TempDir data_, keys_;
    std::string publicKey_;
    std::unique_ptr<ServiceServer> service_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace lumo::test

// QTEST_MAIN builds the application object the widgets need and runs the private slots in
// declaration order.
QTEST_MAIN(lumo::test::TForm1Test)
#include "tform1_test.moc"
