// upup and checkup against the service, with updaters published and signed by the service's
// own commands.
#include "service/versioncheck.h"

#include <sys/stat.h>

#include <map>

#include "base/filestatement.h"
#include "rules/http.h"
#include "server/signer.h"
#include "service_fixture.h"
#include "support/loopback_server.h"

namespace lumo::test {
namespace {

using service::CheckupDecision;
using service::UpupStatus;

class VersionTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        startService();
        publicKey_ = keygen("publisher.key");
        otherKey_ = keygen("other.key");
    }

    // A key pair made by "lumopage-service keygen"; the public key in hex.
    std::string keygen(const std::string& name) {
        int status = -1;
        std::string out = serviceCommand("keygen --key " + keys_.path() + "/" + name, status);
        EXPECT_EQ(status, 0) << out;
        return out.substr(0, out.find('\n'));
    }

    std::string keyFile(const char* name) const { return keys_.path() + "/" + name; }

    // Publishes files/update (the service offers it as updater), signed with a key as
    // "sign --key KEY [--version V]" does, or unsigned.
    void publish(const std::string& bytes, const char* key, const char* version = nullptr) {
        std::string path = data_.path() + "/files/update";
        ASSERT_TRUE(writeFileAtomic(path, bytes));
        for (const char* suffix : {".sig", ".statement", ".statement.sig"})
            std::remove((path + suffix).c_str());
        if (key) {
            int status = -1;
            std::string out = serviceCommand(
                "sign --key " + keyFile(key) +
                    (version ? std::string(" --version ") + version : std::string()) + " " + path,
                status);
            ASSERT_EQ(status, 0) << out;
        }
    }

    std::string installed() const {
        std::string bytes;
        readFileBytes(service::updaterPath(home_.path()), bytes);
        return bytes;
    }

    void runUpup(UpupStatus expected, const std::string& key,
                 const service::ServiceFrame* frame = nullptr) {
        auto result =
            service::upup(frame ? *frame : frame_, settings_->get(set::upvid), key, home_.path());
        EXPECT_EQ(result.status, expected);
        service::applyUpup(*settings_, result);
    }

    TempDir keys_;
    std::string publicKey_, otherKey_;
};

TEST_F(VersionTest, SignedUpdaterIsWrittenExecutableAndItsVersionStored) {
    const std::string program = "#!/bin/sh\necho new updater\n";
    publish(program, "publisher.key", "2");
    runUpup(UpupStatus::Installed, publicKey_);
    EXPECT_EQ(installed(), program);
    struct stat st {};
    ASSERT_EQ(stat(service::updaterPath(home_.path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(settings_->get(set::upvid), "2");
    EXPECT_NE(iniText().find("upvid=2"), std::string::npos);

    // The service offers nothing newer now; a later version is taken.
    runUpup(UpupStatus::NoOffer, publicKey_);
    publish(program + "# 2.1\n", "publisher.key", "2.1");
    runUpup(UpupStatus::Installed, publicKey_);
    EXPECT_EQ(settings_->get(set::upvid), "2.1");
}

// The reply cap of an updater is its own, above the page limit of the fetch layer.
TEST_F(VersionTest, UpdaterBiggerThanAPageIsInstalled) {
    std::string program = "#!/bin/sh\n";
    program.resize(static_cast<size_t>(kMaxBodyBytes) + 1, '#');
    publish(program, "publisher.key", "2");
    runUpup(UpupStatus::Installed, publicKey_);
    EXPECT_TRUE(installed() == program);
}

// What the service publishes without a statement, or under another key, is refused.
TEST_F(VersionTest, UnsignedOrWronglySignedUpdaterChangesNothing) {
    ASSERT_TRUE(writeFileAtomic(service::updaterPath(home_.path()), "old"));
    struct Case {
        const char* sign;     // key that signs it, or none
        const char* version;  // the statement's version, or no statement
        std::string key;      // the build's key
        UpupStatus status;
    };
    // Plain bytes are offered by the service without a signature; programs are not.
    const Case cases[] = {
        {nullptr, nullptr, publicKey_, UpupStatus::StatementRejected},
        {"publisher.key", nullptr, publicKey_, UpupStatus::StatementRejected},
        {"other.key", "2", publicKey_, UpupStatus::StatementRejected},
        {"publisher.key", "2", "", UpupStatus::NoKey},
        {"publisher.key", "2", "zz" + publicKey_.substr(2), UpupStatus::NoKey},
        {"publisher.key", "2", otherKey_, UpupStatus::StatementRejected},
    };
    for (const auto& c : cases) {
        publish("new bytes", c.sign, c.version);
        runUpup(c.status, c.key);
        EXPECT_EQ(installed(), "old");
        EXPECT_EQ(settings_->get(set::upvid), "0");
        EXPECT_EQ(iniText(), "");
    }

    // No service: nothing happens.
    auto dead = service::upup(deadFrame(), "0", publicKey_, home_.path());
    EXPECT_EQ(dead.status, UpupStatus::NoOffer);
}

// A hostile service in front of genuinely signed statements: it can offer any reply and
// any bytes, but only the program a statement names, at the statement's version, newer than
// upvid, is installed; upvid comes only from such a statement.
TEST_F(VersionTest, OnlyAVerifiedNewerStatementOfTheOfferedVersionInstalls) {
    const std::string program = "#!/bin/sh\necho genuine\n";
    TempDir signedDir;
    std::map<std::string, std::string> files;  // what the stand-in serves below /f/
    // A statement for the bytes at the version, signed with a key (as "sign --version" does,
    // or with any text in place of the version).
    auto statement = [&](const std::string& name, const char* key, std::string_view kind,
                         const std::string& version, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(Signer::writeSigned(keyFile(key), signedDir.path() + "/" + name,
                                        writeStatement(fileStatement(kind, version, bytes)), error))
            << error;
        ASSERT_TRUE(readFileBytes(signedDir.path() + "/" + name, files[name]));
        ASSERT_TRUE(readFileBytes(signedDir.path() + "/" + name + ".sig", files[name + ".sig"]));
    };
    statement("v3", "publisher.key", kUpdaterStatement, "3", program);
    statement("v2", "publisher.key", kUpdaterStatement, "2", program);
    statement("other", "other.key", kUpdaterStatement, "3", program);
    statement("rules", "publisher.key", kRulesStatement, "3", program);
    statement("huge", "publisher.key", kUpdaterStatement, "9999999999", program);
    files["program"] = program;
    // The program's own signature too, as "sign" publishes it: bytes alone are not enough.
    {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(signedDir.path() + "/program", program));
        ASSERT_TRUE(
            Signer::signFile(keyFile("publisher.key"), signedDir.path() + "/program", error))
            << error;
        ASSERT_TRUE(readFileBytes(signedDir.path() + "/program.sig", files["program.sig"]));
    }
    files["evil"] = "#!/bin/sh\necho evil\n";
    files["nosig"] = files["v3"];

    std::string reply;
    test::LoopbackServer standIn([&](httplib::Server& s) {
        s.Get("/lp_update.php", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(reply, "text/plain");
        });
        s.Get(R"(/f/(.*))", [&](const httplib::Request& q, httplib::Response& r) {
            auto it = files.find(q.matches[1]);
            if (it == files.end())
                r.status = 404;
            else
                r.set_content(it->second, "application/octet-stream");
        });
    });
    const service::ServiceFrame hostile(standIn.baseUrl());
    auto offer = [&](const std::string& ui, const char* up, const char* us) {
        std::string text = "<ui>" + ui + "</ui><up>" + standIn.url("/f/") + up + "</up>";
        if (us) text += "<us>" + standIn.url("/f/") + us + "</us>";
        return text;
    };

    struct Case {
        const char* what;
        std::string reply;
        const char* upvid;  // installed before
        UpupStatus status;
    } cases[] = {
        {"no statement", offer("3", "program", nullptr), "0", UpupStatus::StatementRejected},
        {"a statement without its signature", offer("3", "program", "nosig"), "0",
         UpupStatus::FetchFailed},
        {"signed with another key", offer("3", "program", "other"), "0",
         UpupStatus::StatementRejected},
        {"a rule file's statement", offer("3", "program", "rules"), "0",
         UpupStatus::StatementRejected},
        {"bytes of another program", offer("3", "evil", "v3"), "0", UpupStatus::HashMismatch},
        {"a statement of another version than <ui>", offer("4", "program", "v3"), "0",
         UpupStatus::StatementRejected},
        {"<ui> made up beyond every version", offer("9999999999", "program", "v3"), "0",
         UpupStatus::StatementRejected},
        {"a statement whose version is no version", offer("9999999999", "program", "huge"), "0",
         UpupStatus::NotNewer},
        {"an older version than upvid", offer("2", "program", "v2"), "3", UpupStatus::NotNewer},
        {"the same version as upvid", offer("3", "program", "v3"), "3", UpupStatus::NotNewer},
        {"an older version, dotted", offer("3", "program", "v3"), "3.0.1", UpupStatus::NotNewer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileAtomic(service::updaterPath(home_.path()), "old"));
        settings_->put(set::upvid, c.upvid);
        reply = c.reply;
        runUpup(c.status, publicKey_, &hostile);
        EXPECT_EQ(installed(), "old");
        EXPECT_EQ(settings_->get(set::upvid), c.upvid);
        EXPECT_EQ(iniText(), "");
    }

    // An upvid that is no version (left by an older build, or made up) holds nothing back.
    settings_->put(set::upvid, "9999999999");
    reply = offer("3", "program", "v3");
    runUpup(UpupStatus::Installed, publicKey_, &hostile);
    EXPECT_EQ(installed(), program);
    EXPECT_EQ(settings_->get(set::upvid), "3");
    EXPECT_NE(iniText().find("upvid=3"), std::string::npos);

    // upvid never goes down, even when an install is reported for an older version.
    service::UpupResult older{UpupStatus::Installed, "2"};
    service::applyUpup(*settings_, older);
    EXPECT_EQ(settings_->get(set::upvid), "3");
}

TEST_F(VersionTest, CheckupWithAndWithoutUp) {
    ASSERT_TRUE(writeFileAtomic(data_.path() + "/publish.txt", "release = 1.01\n"));
    // The service offers a release only with its signed manifest; the reader never reads it.
    ASSERT_TRUE(makeDirs(data_.path() + "/files/release"));
    for (const char* f : {"/files/release/1.01.manifest", "/files/release/1.01.manifest.sig"})
        ASSERT_TRUE(writeFileAtomic(data_.path() + f, "x"));
    EXPECT_EQ(frame_.checkupUrl("2.3.1"), base() + "lp_checkup.php?lpv=231");
    EXPECT_EQ(service::checkup(frame_, "1.00", false), CheckupDecision::OfferUpdate);
    EXPECT_EQ(service::checkup(frame_, "1.00", true), CheckupDecision::OfferUpdate);
    EXPECT_EQ(service::checkup(frame_, "1.01", true), CheckupDecision::AlreadyLatest);
    EXPECT_EQ(service::checkup(frame_, "1.01", false), CheckupDecision::Silent);
    EXPECT_EQ(service::checkup(deadFrame(), "1.00", true), CheckupDecision::AlreadyLatest);
    EXPECT_EQ(service::checkup(deadFrame(), "1.00", false), CheckupDecision::Silent);
    EXPECT_EQ(service::checkupDecision("xx[up]yy", false), CheckupDecision::OfferUpdate);
}

// The version the updater refused is not offered again: the automatic check stays silent and
// "检测更新" says it was refused; a newer release than the refused one is offered as before.
TEST_F(VersionTest, RefusedVersionIsNotOfferedAgain) {
    ASSERT_TRUE(makeDirs(data_.path() + "/files/release"));
    auto announce = [&](const std::string& version) {
        ASSERT_TRUE(writeFileAtomic(data_.path() + "/publish.txt", "release = " + version + "\n"));
        for (const char* suffix : {".manifest", ".manifest.sig"})
            ASSERT_TRUE(writeFileAtomic(data_.path() + "/files/release/" + version + suffix, "x"));
    };
    announce("1.01");
    const std::string ini = home_.path() + "/config/refused.ini";
    EXPECT_EQ(service::refusedVersion(ini), "");
    ASSERT_TRUE(writeFileAtomic(ini, "[mainset]\r\nversionid=1.00\r\nrefusedvid=1.01\r\n"));
    EXPECT_EQ(service::refusedVersion(ini), "1.01");

    struct Case {
        const char* refused;
        bool manual;
        CheckupDecision decision;
    } cases[] = {
        {"1.01", false, CheckupDecision::Silent},
        {"1.01", true, CheckupDecision::Refused},
        {"1.00", false, CheckupDecision::OfferUpdate},
        {"", true, CheckupDecision::OfferUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.refused) + (c.manual ? " manual" : " automatic"));
        EXPECT_EQ(service::checkup(frame_, "1.00", c.manual, c.refused), c.decision);
    }
    announce("1.02");
    EXPECT_EQ(service::checkup(frame_, "1.00", false, "1.01"), CheckupDecision::OfferUpdate);
    EXPECT_EQ(service::checkup(frame_, "1.02", true, "1.01"), CheckupDecision::AlreadyLatest);
}

}  // namespace
}  // namespace lumo::test
