// The version side at start-up and from "检测更新": the updater refreshed before the check,
// a signed updater written and its version stored, a wrongly signed one refused, and the
// check with and without "[up]".
#include <sys/stat.h>

#include "fixture.h"
#include "service/ui/versioncontrol.h"
#include "service/versioncheck.h"

using namespace lumo;
using namespace lumo::test;
using service::CheckupDecision;
using service::UpupStatus;

namespace {

// A key pair made by "lumopage-service keygen"; the public key in hex.
std::string keygen(ServiceFixture& f, const std::string& name) {
    int status = -1;
    std::string out =
        serviceCommand("keygen --key " + f.keys.path().toStdString() + "/" + name, status);
    return status == 0 ? out.substr(0, out.find('\n')) : std::string();
}

// Publishes files/update as the updater, signed with the key as version 2 (or unsigned).
bool publishUpdater(ServiceFixture& f, const std::string& bytes, const char* key) {
    const std::string path = f.data.path().toStdString() + "/files/update";
    if (!makeDirs(f.data.path().toStdString() + "/files") || !writeFileAtomic(path, bytes))
        return false;
    for (const char* suffix : {".sig", ".statement", ".statement.sig"})
        std::remove((path + suffix).c_str());
    if (!key) return true;
    int status = -1;
    serviceCommand("sign --key " + f.keys.path().toStdString() + "/" + key + " --version 2 " + path,
                   status);
    return status == 0;
}

// publish.txt with the text, naming release 1.01; the reader only asks whether there is one,
// so the release's manifest (which the service wants before it offers it) is a stand-in.
bool announceRelease(ServiceFixture& f, const std::string& publish) {
    const std::string data = f.data.path().toStdString();
    return makeDirs(data + "/files/release") &&
           writeFileAtomic(data + "/files/release/1.01.manifest", "x") &&
           writeFileAtomic(data + "/files/release/1.01.manifest.sig", "x") &&
           writeFileAtomic(data + "/publish.txt", publish);
}

std::string installed() {
    std::string bytes;
    readFileBytes(service::updaterPath(), bytes);
    return bytes;
}

}  // namespace

class VersionTest : public QObject {
    Q_OBJECT
  private slots:
    void startupRefreshesTheUpdaterThenOffersTheNewVersion();
    void aWronglySignedUpdaterChangesNothing();
    void autoupOffChecksNothingAtStartup();
    void manualCheckSaysWhenThereIsNothingNew();
    void aRefusedVersionIsNotOfferedAgain();
};

void VersionTest::startupRefreshesTheUpdaterThenOffersTheNewVersion() {
    ServiceFixture f;
    f.startService();
    const std::string key = keygen(f, "publisher.key");
    QVERIFY(!key.empty());
    const std::string program = "#!/bin/sh\necho updater\n";
    QVERIFY(publishUpdater(f, program, "publisher.key"));
    QVERIFY(announceRelease(f, "updater = update\nrelease = 1.01\n"));
    f.makeControl(f.base(), key);
    ui::VersionControl& versions = f.control->versions();
    QSignalSpy upup(&versions, &ui::VersionControl::upupDone);
    QSignalSpy checked(&versions, &ui::VersionControl::checkupDone);

    f.answers = {true};  // "发现新版本，是否更新？"
    f.control->startupChecks();
    QVERIFY(checked.wait(30000));
    // The updater was in place before the check ran.
    QCOMPARE(upup.count(), 1);
    QCOMPARE(upup[0][0].value<UpupStatus>(), UpupStatus::Installed);
    QCOMPARE(installed(), program);
    struct stat st {};
    QCOMPARE(stat(service::updaterPath().c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0755u);
    QCOMPARE(f.settings->get(set::upvid), std::string("2"));
    QCOMPARE(f.boxes, QStringList{"qrxx:发现新版本，是否更新？"});
    QCOMPARE(f.host.started, QStringList{QString::fromStdString(service::updaterPath())});
    QCOMPARE(f.host.quits, 1);
}

void VersionTest::aWronglySignedUpdaterChangesNothing() {
    ServiceFixture f;
    f.startService();
    const std::string key = keygen(f, "publisher.key");
    QVERIFY(!keygen(f, "other.key").empty());
    QVERIFY(writeFileAtomic(service::updaterPath(), "old"));
    QVERIFY(writeFileAtomic(f.data.path().toStdString() + "/publish.txt", "updater = update\n"));
    f.makeControl(f.base(), key);
    QSignalSpy upup(&f.control->versions(), &ui::VersionControl::upupDone);
    for (const char* signer : {"other.key", static_cast<const char*>(nullptr)}) {
        QVERIFY(publishUpdater(f, "new", signer));
        f.control->versions().upup();
        QVERIFY(upup.wait(30000));
        QVERIFY(upup.last()[0].value<UpupStatus>() != UpupStatus::Installed);
        QCOMPARE(installed(), std::string("old"));
        QCOMPARE(f.settings->get(set::upvid), std::string("0"));
    }
}

void VersionTest::autoupOffChecksNothingAtStartup() {
    ServiceFixture f;
    f.startService();
    QVERIFY(announceRelease(f, "release = 1.01\n"));
    f.settings->put(set::autoup, "0");
    f.makeControl(f.base());
    QSignalSpy upup(&f.control->versions(), &ui::VersionControl::upupDone);
    QSignalSpy checked(&f.control->versions(), &ui::VersionControl::checkupDone);
    f.control->startupChecks();
    QVERIFY(upup.wait(30000));
    QVERIFY(!f.control->versions().checking());
    QCOMPARE(checked.count(), 0);
    QVERIFY(f.boxes.isEmpty());
}

void VersionTest::manualCheckSaysWhenThereIsNothingNew() {
    for (bool release : {false, true}) {
        ServiceFixture f;
        f.startService();
        if (release) QVERIFY(announceRelease(f, "release = 1.01\n"));
        f.makeControl(f.base());
        QSignalSpy checked(&f.control->versions(), &ui::VersionControl::checkupDone);
        f.answers = {false};  // "no" to the update
        f.action("N111")->trigger();
        QVERIFY(!f.action("N111")->isEnabled());  // one check at a time
        QVERIFY(checked.wait(30000));
        QVERIFY(f.action("N111")->isEnabled());
        QCOMPARE(f.boxes, release ? QStringList{"qrxx:发现新版本，是否更新？"}
                                  : QStringList{"tsxx:当前版本为最新版本，无需更新！"});
        QVERIFY(f.host.started.isEmpty());
        QCOMPARE(f.host.quits, 0);
    }
}

// The updater recorded 1.01 as refused: the check at start-up says nothing, "检测更新" says it
// was refused, and neither starts the updater.
void VersionTest::aRefusedVersionIsNotOfferedAgain() {
    ServiceFixture f;
    f.startService();
    QVERIFY(announceRelease(f, "release = 1.01\n"));
    f.makeControl(f.base());
    QVERIFY(makeDirs(programPath("config")));
    QVERIFY(writeFileAtomic(f.settings->path(), "[mainset]\r\nrefusedvid=1.01\r\n"));
    QSignalSpy checked(&f.control->versions(), &ui::VersionControl::checkupDone);
    f.answers = {true};
    f.control->startupChecks();
    QVERIFY(checked.wait(30000));
    QCOMPARE(checked.last()[0].value<CheckupDecision>(), CheckupDecision::Silent);
    QVERIFY(f.boxes.isEmpty());
    f.action("N111")->trigger();
    QVERIFY(checked.wait(30000));
    QCOMPARE(f.boxes, QStringList{"tsxx:新版本 1.01 未能通过校验，已拒绝安装"});
    QVERIFY(f.host.started.isEmpty());
    QCOMPARE(f.host.quits, 0);
}

QTEST_MAIN(VersionTest)
#include "version_test.moc"
