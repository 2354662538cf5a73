// The update from the reader to the reader: "检测更新" in the real program against the web
// service on loopback with a newer release and its signed manifest, the program it starts in place
// of the updater's process, then the updater's run from the folder that program lies in, and the
// new reader of the release, which notes the version it finds when it starts.
#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/paths.h"
#include "server/release_publisher.h"
#include "server/service_server.h"
#include "server/signer.h"
#include "shell/profile.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "updater/updaterun.h"

using namespace lumo;

namespace {

// The reader of the release: it only writes down the version in the settings file it meets.
constexpr const char* kNewReader =
    "#!/bin/sh\n"
    "cd \"$(dirname \"$0\")\" || exit 1\n"
    "tr -d '\\r' < config/set.ini | grep '^versionid=' > started.tmp && mv started.tmp "
    "started.txt\n";

std::string fileText(const std::string& path) {
    std::string bytes;
    readFileBytes(path, bytes);
    return bytes;
}

}  // namespace

class E2eUpdateTest : public QObject {
    Q_OBJECT
  private slots:
    void checkFromTheReaderInstallsAndStartsTheNewReader();
};

void E2eUpdateTest::checkFromTheReaderInstallsAndStartsTheNewReader() {
    QTemporaryDir homeDir, data, keys, src;
    QVERIFY(homeDir.isValid() && data.isValid() && keys.isValid() && src.isValid());
    const std::string home = homeDir.path().toStdString() + "/";

    // A throw-away publisher key, and the release 1.01 published with it.
    std::string publicKey, error;
    const std::string keyFile = keys.path().toStdString() + "/publisher.key";
    QVERIFY2(Signer::keygen(keyFile, publicKey, error), error.c_str());
    QVERIFY(writeFileAtomic(src.path().toStdString() + "/lumopage", kNewReader));
    std::vector<std::string> lines;
    QVERIFY2(
        publishRelease(
            {data.path().toStdString(), keyFile, "1.01", src.path().toStdString(), {"lumopage"}},
            lines, error),
        error.c_str());

    ServiceOptions options;
    options.dataDir = data.path().toStdString();
    options.cheapHashing = true;
    options.demoPort = 0;
    ServiceServer service(options);
    QVERIFY2(service.open(error), error.c_str());
    const int port = service.bind("127.0.0.1", 0, error);
    QVERIFY2(port > 0, error.c_str());
    std::thread serving([&] { service.run(); });
    struct Stop {
        ServiceServer& s;
        std::thread& t;
        ~Stop() {
            s.stop();
            t.join();
        }
    } stop{service, serving};
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    // The reader of version 1.00, with the start-up check off: the offer comes from the menu.
    setProgramFolder(home);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "xdg"));
    QVERIFY(makeDirs(home + "config") && makeDirs(home + "db"));
    QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, QString::fromStdString(home + "db/book.dat")));
    QVERIFY(
        writeFileAtomic(home + "config/set.ini", "[mainset]\r\nversionid=1.00\r\nautoup=0\r\n"));
    QStringList boxes;
    ui::setBoxAnswerer([&](const QString& kind, const QString& message) {
        boxes << kind + ":" + message;
        return true;  // "确认"
    });
    QStringList started;
    int quitsAfterStart = 0;
    {
        App app(AppOptions{false, base});
        app.start();
        app.shell()->startProgram = [&](const QString& path) {
            started << path;
            return true;
        };
        app.quitHook() = [&] {
            if (!started.isEmpty()) ++quitsAfterStart;
        };
        QAction* check = app.mainform()->action(QStringLiteral("N111"));
        QVERIFY(check);
        check->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(quitsAfterStart == 1, 30000);
    }
    ui::setBoxAnswerer(nullptr);
    setProgramFolder("");
    QCOMPARE(boxes, QStringList{"qrxx:发现新版本，是否更新？"});
    QCOMPARE(started, QStringList{QString::fromStdString(home + "update")});

    // The updater that lies there: its program folder is the folder it was started from.
    const std::string updater = started.front().toStdString();
    updater::UpdateOptions own{updater.substr(0, updater.rfind('/') + 1), base, publicKey};
    std::string ini = fileText(own.folder + "config/set.ini");
    QVERIFY2(ini.find("versionid=1.00") != std::string::npos, ini.c_str());
    updater::UpdateSettings settings(own.folder + "config/set.ini");
    settings.getset();
    updater::Launcher launcher;
    updater::UpdateSink sink;

    // An updater built with another publisher key takes nothing of this release.
    std::string otherKey;
    QVERIFY2(Signer::keygen(keys.path().toStdString() + "/other.key", otherKey, error),
             error.c_str());
    struct NoStart : updater::Launcher {
        bool start(const std::string&) override { return true; }
    } noStart;
    updater::UpdateOptions other = own;
    other.publisherKeyHex = otherKey;
    updater::UpdateOutcome refused = updater::runUpdate(settings, other, noStart, sink);
    QVERIFY(refused.listed);
    QCOMPARE(refused.failure, updater::Failure::Manifest);
    QCOMPARE(refused.written, size_t{0});
    QVERIFY(!fileExists(home + "lumopage"));
    // Only the refused version was recorded, so that the reader does not offer it by itself.
    profileWrite(ini, "mainset", "refusedvid", "1.01");
    QCOMPARE(fileText(own.folder + "config/set.ini"), ini);

    updater::UpdateOutcome outcome = updater::runUpdate(settings, own, launcher, sink);
    QVERIFY(outcome.installed);
    QCOMPARE(outcome.version, std::string("1.01"));
    QVERIFY(outcome.readerStarted);

    // The new reader started, and found 1.01 in the settings file the old one left.
    QTRY_VERIFY_WITH_TIMEOUT(fileExists(home + "started.txt"), 30000);
    QCOMPARE(fileText(home + "started.txt"), std::string("versionid=1.01\n"));
    QCOMPARE(fileText(home + "lumopage"), std::string(kNewReader));
    // Of the settings the reader left, only the version changed.
    ini.replace(ini.find("versionid=1.00"), 14, "versionid=1.01");
    QCOMPARE(fileText(home + "config/set.ini"), ini);
}

QTEST_MAIN(E2eUpdateTest)
#include "e2e_update_test.moc"
