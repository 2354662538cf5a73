// The lumopage-service program: its commands, its start-up errors and its clean stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "pg_scratch.h"
#include "server_fixture.h"
#include "support/commands.h"
#include "support/free_port.h"

namespace lumo::test {
namespace {

const std::string kService = LUMO_SERVICE_PATH;

TEST(ServiceProgramTest, HelpAndBadArguments) {
    int status = -1;
    EXPECT_NE(shell(kService + " --help", status).find("serve --listen"), std::string::npos);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shell(kService + " serve --help", status).find("user add NAME"), std::string::npos);
    EXPECT_EQ(status, 0);
    shell(kService + " serve --data /tmp", status);
    EXPECT_EQ(status, 2);
    shell(kService + " frobnicate", status);
    EXPECT_EQ(status, 2);
}

TEST(ServiceProgramTest, UnknownOptionsAndStrayArgumentsAreRefused) {
    TempDir dir;
    std::string data = " --data " + dir.path();
    std::string listen = " --listen 127.0.0.1:" + std::to_string(freeLoopbackPort());
    const std::string cases[] = {
        " serve" + listen + data + " --bogus x",
        " serve" + listen + data + " stray",
        " serve" + listen + data + " --data " + dir.path(),
        " user list" + data + " extra",
        " user del a b" + data,
        " user add bob" + data + " --listen 127.0.0.1:1",
        " user frob bob" + data,
        " demo grow" + data + " again",
        " keygen --key " + dir.path() + "/k extra",
        " sign --key " + dir.path() + "/k a b",
        " rules --demo-port abc a b",
        " rules a",
        " rules --version 2 a b",
        " serve" + listen + data + " --db " + dir.path() + "/other.db",
        " user list" + data + " --db postgresql://127.0.0.1:1/x",
        " user list",
    };
    for (const auto& c : cases) {
        int status = -1;
        std::string out = shell("printf 'pw\\n' | timeout 10 " + kService + c, status);
        EXPECT_EQ(status, 2) << c << "\n" << out;
        EXPECT_NE(out.find("usage:"), std::string::npos) << c;
    }
    // Nothing was made by a refused command.
    int status = -1;
    EXPECT_EQ(shell(kService + " user list" + data, status), "");
}

TEST(ServiceProgramTest, UsersOnAPostgresDatabase) {
    int status = -1;
    // A server that is not there: an error that does not repeat the password.
    for (const char* command : {" user list", " serve --listen 127.0.0.1:1 --data /tmp/x"}) {
        std::string out =
            shell(kService + command + " --db 'postgresql://lumo:sekrit-pw@127.0.0.1:1/x'", status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("cannot use the database"), std::string::npos) << out;
        EXPECT_EQ(out.find("sekrit-pw"), std::string::npos) << out;
    }
    if (PgScratch::serverUrl().empty())
        GTEST_SKIP() << "no PostgreSQL server (LUMOPAGE_TEST_PG_URL is not set)";
    PgScratch pg;
    std::string error;
    ASSERT_TRUE(pg.create(error)) << error;
    const std::string db = " --db '" + pg.url() + "'";
    shell("printf 'pw\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService + " user add 读者" + db,
          status);
    EXPECT_EQ(status, 0);
    shell("printf 'pw\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService + " user add 读者" + db,
          status);
    EXPECT_EQ(status, 1) << "the name is taken";
    EXPECT_EQ(shell(kService + " user list" + db, status), "读者\n");
    EXPECT_EQ(shell(kService + " user del 读者" + db, status), "deleted 读者\n");
    EXPECT_EQ(shell(kService + " user list" + db, status), "");
}

TEST(ServiceProgramTest, UserAddFollowsTheRegistrationNameRules) {
    TempDir dir;
    std::string data = " --data " + dir.path();
    int status = -1;
    const std::string refused[] = {
        "''",
        std::string(33, 'n'),
        std::string(100000, 'n'),
        "\"$(printf 'eve\\r\\nroot')\"",
        "\"$(printf 'tab\\there')\"",
        "\"$(printf 'del\\177')\"",
        std::string(11, 'x') + "读读读读读读读读读读读",  // 33 bytes in GBK
    };
    for (const auto& name : refused) {
        std::string out = shell("printf 'pw\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService +
                                    " user add " + name + data,
                                status);
        EXPECT_EQ(status, 1) << name.substr(0, 40) << "\n" << out.substr(0, 400);
    }
    const std::string accepted[] = {std::string(32, 'n'),
                                    std::string(10, 'x') + "读读读读读读读读读读读"};
    for (const auto& name : accepted) {
        shell("printf 'pw\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService + " user add " + name +
                  data,
              status);
        EXPECT_EQ(status, 0) << name;
    }
    EXPECT_EQ(shell(kService + " user list" + data, status),
              std::string(32, 'n') + "\n" + std::string(10, 'x') + "读读读读读读读读读读读\n");
}

TEST(ServiceProgramTest, UserCommandsManageAccounts) {
    TempDir dir;
    std::string data = " --data " + dir.path();
    int status = -1;
    std::string out = shell(
        "printf '密码\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService + " user add 读者" + data,
        status);
    EXPECT_EQ(status, 0) << out;
    shell("printf 'pw\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService + " user add bob" + data,
          status);
    EXPECT_EQ(status, 0);
    shell("printf 'pw\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService + " user add bob" + data,
          status);
    EXPECT_EQ(status, 1);  // taken
    shell("printf '\\n' | " + kService + " user add carol" + data, status);
    EXPECT_EQ(status, 1);  // empty password
    EXPECT_EQ(shell(kService + " user list" + data, status), "bob\n读者\n");

    {
        // Names and passwords are stored as the GBK the reader sends; only a hash is kept.
        ServiceOptions o;
        o.dataDir = dir.path();
        o.cheapHashing = true;
        ServiceServer service(o);
        std::string error;
        ASSERT_TRUE(service.open(error)) << error;
        auto hash = service.store().passwordHash(utf8ToGbk("读者"));
        ASSERT_TRUE(hash);
        EXPECT_EQ(hash->rfind("$argon2", 0), 0u);
        EXPECT_TRUE(service.passwords().verify(utf8ToGbk("读者"), utf8ToGbk("密码"), *hash));
        std::string db;
        ASSERT_TRUE(readFileBytes(dir.path() + "/service.db", db));
        EXPECT_EQ(db.find(utf8ToGbk("密码")), std::string::npos);
    }

    shell(kService + " user del bob" + data, status);
    EXPECT_EQ(status, 0);
    shell(kService + " user del bob" + data, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(shell(kService + " user list" + data, status), "读者\n");
}

TEST(ServiceProgramTest, StartUpErrorsAreClear) {
    TempDir dir;
    int status = -1;
    // A data folder that is a file.
    ASSERT_TRUE(writeFileAtomic(dir.path() + "/file", "x"));
    std::string out =
        shell(kService + " serve --listen 127.0.0.1:" + std::to_string(freeLoopbackPort()) +
                  " --data " + dir.path() + "/file",
              status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("cannot use data folder"), std::string::npos) << out;

    // A port someone else holds (httplib shares ports through SO_REUSEPORT by default).
    httplib::Server holder;
    int port = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { holder.listen_after_bind(); });
    out = shell(kService + " serve --listen 127.0.0.1:" + std::to_string(port) + " --data " +
                    dir.path() + "/d",
                status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << out;
    while (!holder.is_running()) std::this_thread::yield();
    holder.stop();
    serving.join();
}

TEST(ServiceProgramTest, StopsCleanlyOnSignalsAndLogsNoPassword) {
    TempDir dir;
    int status = -1;
    shell("printf 'hunter2\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + kService +
              " user add bob --data " + dir.path(),
          status);
    ASSERT_EQ(status, 0);
    for (int sig : {SIGTERM, SIGINT}) {
        int port = freeLoopbackPort(), demoPort = freeLoopbackPort();
        std::string log = dir.path() + "/log" + std::to_string(sig);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::string listen = "127.0.0.1:" + std::to_string(port);
            std::string demo = "127.0.0.1:" + std::to_string(demoPort);
            execl(kService.c_str(), kService.c_str(), "serve", "--listen", listen.c_str(), "--data",
                  dir.path().c_str(), "--demo-listen", demo.c_str(), nullptr);
            _exit(127);
        }
        httplib::Client client("127.0.0.1", port);
        std::string reply;
        // The program needs a moment to start; give up after ten seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto r = client.Post("/lp_login.php", "username=bob&password=hunter2",
                                 "application/x-www-form-urlencoded");
            if (r) {
                reply = r->body;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string early;
        readFileBytes(log, early);
        EXPECT_EQ(reply, "<ok>") << early;
        httplib::Client demo("127.0.0.1", demoPort);
        auto page = demo.Get("/gbk/");
        EXPECT_TRUE(page && page->status == 200);
        kill(pid, sig);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
        std::string text;
        ASSERT_TRUE(readFileBytes(log, text));
        EXPECT_NE(text.find("stopping"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumo::test
