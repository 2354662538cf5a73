// upup and checkup against the service, with updaters published and signed by the service's
// own commands.
#include "service/versioncheck.h"

#include <sys/stat.h>

#include "rules/http.h"
#include "service_fixture.h"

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

    // Publishes files/update (the service offers it as updater) and signs it with a key.
    void publish(const std::string& bytes, const char* key) {
        std::string path = data_.path() + "/files/update";
        ASSERT_TRUE(writeFileAtomic(path, bytes));
        std::remove((path + ".sig").c_str());
        if (key) {
            int status = -1;
            std::string out =
                serviceCommand("sign --key " + keys_.path() + "/" + key + " " + path, status);
            ASSERT_EQ(status, 0) << out;
        }
    }

    std::string installed() const {
        std::string bytes;
        readFileBytes(service::updaterPath(home_.path()), bytes);
        return bytes;
    }

    void runUpup(UpupStatus expected, const std::string& key) {
        auto result = service::upup(frame_, settings_->get(set::upvid), key, home_.path());
        EXPECT_EQ(result.status, expected);
        service::applyUpup(*settings_, result);
    }

    TempDir keys_;
    std::string publicKey_, otherKey_;
};

TEST_F(VersionTest, SignedUpdaterIsWrittenExecutableAndItsVersionStored) {
    const std::string program = "#!/bin/sh\necho new updater\n";
    publish(program, "publisher.key");
    runUpup(UpupStatus::Installed, publicKey_);
    EXPECT_EQ(installed(), program);
    struct stat st {};
    ASSERT_EQ(stat(service::updaterPath(home_.path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    const std::string upvid = settings_->get(set::upvid);
    EXPECT_NE(upvid, "0");
    EXPECT_NE(iniText().find("upvid=" + upvid), std::string::npos);

    // The service offers nothing newer now.
    runUpup(UpupStatus::NoOffer, publicKey_);
}

// The reply cap of an updater is its own, above the page limit of the fetch layer.
TEST_F(VersionTest, UpdaterBiggerThanAPageIsInstalled) {
    std::string program = "#!/bin/sh\n";
    program.resize(static_cast<size_t>(kMaxBodyBytes) + 1, '#');
    publish(program, "publisher.key");
    runUpup(UpupStatus::Installed, publicKey_);
    EXPECT_TRUE(installed() == program);
}

TEST_F(VersionTest, UnsignedOrWronglySignedUpdaterChangesNothing) {
    ASSERT_TRUE(writeFileAtomic(service::updaterPath(home_.path()), "old"));
    struct Case {
        const char* sign;  // key that signs it, or none
        std::string key;   // the build's key
        UpupStatus status;
    };
    // Plain bytes are offered by the service without a signature; programs are not.
    const Case cases[] = {
        {nullptr, publicKey_, UpupStatus::FetchFailed},
        {"other.key", publicKey_, UpupStatus::SignatureRejected},
        {"publisher.key", "", UpupStatus::NoKey},
        {"publisher.key", "zz" + publicKey_.substr(2), UpupStatus::NoKey},
        {"publisher.key", otherKey_, UpupStatus::SignatureRejected},
    };
    for (const auto& c : cases) {
        publish("new bytes", c.sign);
        runUpup(c.status, c.key);
        EXPECT_EQ(installed(), "old");
        EXPECT_EQ(settings_->get(set::upvid), "0");
        EXPECT_EQ(iniText(), "");
    }
    // A bad signature on the right key's file: the signature file swapped for another's.
    publish("new bytes", "other.key");
    std::string sig;
    ASSERT_TRUE(readFileBytes(data_.path() + "/files/update.sig", sig));
    publish("other bytes", "publisher.key");
    ASSERT_TRUE(writeFileAtomic(data_.path() + "/files/update.sig", sig));
    runUpup(UpupStatus::SignatureRejected, publicKey_);
    EXPECT_EQ(installed(), "old");

    // No service: nothing happens.
    auto dead = service::upup(deadFrame(), "0", publicKey_, home_.path());
    EXPECT_EQ(dead.status, UpupStatus::NoOffer);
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

}  // namespace
}  // namespace lumo::test
