#pragma once
// lumopage-service in process on a free loopback port, a program folder with an empty library
// and settings, and the service program's own commands (user add, keygen, sign).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "server/service_server.h"
#include "service/account.h"
#include "service/serviceframe.h"
#include "shell/settings.h"

namespace lumo::test {

inline std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/lumo-service-test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { DeleteDir(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Runs a command of the service program; its output, and its exit status in status.
inline std::string serviceCommand(const std::string& args, int& status,
                                  const std::string& input = "") {
    std::string command = "LUMOPAGE_SERVICE_CHEAP_HASH=1 " LUMO_SERVICE_PATH " " + args + " 2>&1";
    if (!input.empty()) command = "printf '%s\\n' '" + input + "' | " + command;
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setProgramFolder(home_.path() + "/");
        ASSERT_TRUE(makeDirs(home_.path() + "/config"));
        ASSERT_TRUE(makeDirs(home_.path() + "/db"));
        std::string db;
        ASSERT_TRUE(readFileBytes(LUMO_TEST_LIBRARY_DB, db));
        ASSERT_TRUE(writeFileAtomic(home_.path() + "/db/book.dat", db));
        ASSERT_TRUE(library_.connectioncreat(home_.path() + "/db/book.dat"));
        settings_ = std::make_unique<Settings>(home_.path() + "/config/set.ini");
        settings_->newset();
        settings_->setready = true;
    }

    void TearDown() override {
        stopService();
        library_.connectionend();
        setProgramFolder("");
    }

    // An account made with "lumopage-service user add" (before the service starts).
    void addUser(const std::string& name, const std::string& password) {
        int status = -1;
        std::string out =
            serviceCommand("user add " + name + " --data " + data_.path(), status, password);
        ASSERT_EQ(status, 0) << out;
    }

    void startService() {
        ServiceOptions o;
        o.dataDir = data_.path();
        o.cheapHashing = true;
        o.demoPort = 0;
        service_ = std::make_unique<ServiceServer>(o);
        std::string error;
        ASSERT_TRUE(service_->open(error)) << error;
        port_ = service_->bind("127.0.0.1", 0, error);
        ASSERT_GT(port_, 0) << error;
        thread_ = std::thread([this] { service_->run(); });
        frame_ = service::ServiceFrame(base());
    }

    void stopService() {
        if (service_) service_->stop();
        if (thread_.joinable()) thread_.join();
        service_.reset();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // A frame whose service is not there (a port that refuses connections).
    static service::ServiceFrame deadFrame() {
        return service::ServiceFrame("http://127.0.0.1:9/");
    }

    std::string iniText() const {
        std::string text;
        readFileBytes(settings_->path(), text);
        return text;
    }

    TempDir data_, home_;
    Library library_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<ServiceServer> service_;
    std::thread thread_;
    int port_ = 0;
    service::ServiceFrame frame_{"http://127.0.0.1:9/"};
};

}  // namespace lumo::test
