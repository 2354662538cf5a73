#pragma once
// lumopage-service in process on a free loopback port, a program folder for the updater with
// its settings file, publisher keys, and a launcher that records the reader's start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/release_manifest.h"
#include "server/service_server.h"
#include "server/signer.h"
#include "updater/updaterun.h"
#include "updater_support.h"

namespace lumo::test {

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = home_.path() + "/";
        ASSERT_TRUE(makeDirs(home + "config"));
        ASSERT_TRUE(makeDirs(home + "book"));
        ASSERT_TRUE(writeFileAtomic(home + "config/set.ini", kIni));
        std::string error;
        ASSERT_TRUE(Signer::keygen(keys_.path() + "/publisher.key", publicKey, error)) << error;
        ASSERT_TRUE(Signer::keygen(keys_.path() + "/other.key", otherKey, error)) << error;

        ServiceOptions o;
        o.dataDir = data_.path();
        o.cheapHashing = true;
        o.demoPort = 0;
        service_ = std::make_unique<ServiceServer>(o);
        ASSERT_TRUE(service_->open(error)) << error;
        port_ = service_->bind("127.0.0.1", 0, error);
        ASSERT_GT(port_, 0) << error;
        thread_ = std::thread([this] { service_->run(); });
    }

    void TearDown() override {
        service_->stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string& dataDir() const { return data_.path(); }
    std::string files() const { return data_.path() + "/files/"; }
    std::string keyFile(const char* name = "publisher.key") const {
        return keys_.path() + "/" + name;
    }

    // "lumopage-service release" from a folder of new files; its output.
    std::string release(const std::string& version, const std::vector<std::string>& names,
                        const std::string& from) {
        std::string command = std::string(LUMO_SERVICE_PATH) + " release --data " + data_.path() +
                              " --key " + keyFile() + " --version " + version + " --from " + from;
        for (const auto& n : names) command += " '" + n + "'";
        int status = -1;
        std::string out = shell(command, status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // A published file below files/, signed with the key (nullptr: unsigned).
    void put(const std::string& relative, const std::string& bytes, const char* key = nullptr) {
        std::string path = files() + relative;
        ASSERT_TRUE(makeDirs(path.substr(0, path.find_last_of('/'))));
        ASSERT_TRUE(writeFileAtomic(path, bytes));
        if (key) {
            std::string error;
            ASSERT_TRUE(Signer::signFile(keyFile(key), path, error)) << error;
        }
    }

    // A list served as a plain file: the updater then asks base() + "files/" for it.
    std::string handList(const std::string& list) {
        put("lp_checkupxx.php", list);
        return base() + "files/";
    }

    std::string record(const std::string& nm, const std::string& file, const char* tp = "0") {
        return "<upx><nm>" + nm + "</nm><ur>" + base() + "files/" + file + "</ur><tp>" + tp +
               "</tp></upx>";
    }

    // A manifest written by hand below files/ and signed with the key (nullptr: unsigned);
    // each file (name, published path below files/, run) is described from the published
    // bytes. Its "<mf>" tag.
    struct Described {
        std::string name, file;
        bool run = false;
    };
    std::string manifest(const std::string& relative, const std::string& version,
                         const std::vector<Described>& described,
                         const char* key = "publisher.key") {
        ReleaseManifest m{version, {}};
        for (const auto& d : described) {
            std::string bytes = fileText(files() + d.file);
            m.files.push_back({d.name, bytes.size(), sha256Hex(bytes), d.run});
        }
        put(relative, writeStatement(releaseStatement(m)), key);
        return "<mf>" + base() + "files/" + relative + "</mf>";
    }

    updater::UpdateOutcome run(const std::string& serviceUrl, const std::string& key) {
        updater::UpdateSettings settings(home + "config/set.ini");
        settings.getset();
        updater::UpdateSink sink;
        return updater::runUpdate(settings, {home, serviceUrl, key}, launcher, sink);
    }

    std::string versionid() {
        updater::UpdateSettings settings(home + "config/set.ini");
        settings.getset();
        return settings.get(updater::upset::versionid);
    }

    // A settings file as the reader leaves it: CR LF, other sections around the key.
    static constexpr const char* kIni =
        "[mainset]\r\nautostart=0\r\nversionid=1.00\r\nautoup=1\r\n"
        "[proxyset]\r\nuseproxy=0\r\n[keyset]\r\nshowkey=Alt+B\r\n";

    std::string home, publicKey, otherKey;
    RecordingLauncher launcher;

  private:
    TempDir home_, data_, keys_;
    std::unique_ptr<ServiceServer> service_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace lumo::test
