#pragma once
// lumopage-service in process on a free loopback port, a program folder with an empty library
// and settings, and the service program's own commands (user add, keygen, sign).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "service/account.h"
#include "service/serviceframe.h"
#include "shell/settings.h"
#include "support/commands.h"
#include "support/loopback_service.h"
#include "support/program_folder.h"
#include "support/tempdir.h"

namespace lumo::test {

inline std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setProgramFolder(home_.path() + "/");
        ASSERT_TRUE(makeProgramFolder(home_.path()));
        ASSERT_TRUE(library_.connectioncreat(home_.path() + "/db/book.dat"));
        settings_ = std::make_unique<Settings>(home_.path() + "/config/set.ini");
        settings_->newset();
        settings_->setready = true;
    }

    void TearDown() override {
        service_.stop();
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
        std::string error;
        ASSERT_TRUE(service_.start(testServiceOptions(data_.path()), error)) << error;
        frame_ = service::ServiceFrame(base());
    }

    std::string base() const { return service_.base(); }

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
    LoopbackService service_;
    service::ServiceFrame frame_{"http://127.0.0.1:9/"};
};

}  // namespace lumo::test
