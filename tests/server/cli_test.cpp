// The lumopage-service program: its commands, its start-up errors and its clean stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "pg_scratch.h"
#include "server_fixture.h"
#include "support/commands.h"
#include "support/free_port.h"
#include "support/loopback_server.h"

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

// The data folder holds the password hashes and every shelf: no other local user reads it.
TEST(ServiceProgramTest, DataFolderAndDatabaseAreTheOwnersAlone) {
    TempDir dir;
    const std::string data = dir.path() + "/data", db = data + "/service.db";
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    const mode_t old = ::umask(022);
    int status = -1;
    std::string out = serviceCommand("user add bob --data " + data, status, "pw");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(mode(data), 0700);
    EXPECT_EQ(mode(db), 0600);

    // A folder and files of an earlier version, open to all, are tightened at start.
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
    for (const char* suffix : {"-wal", "-shm"}) {
        ASSERT_TRUE(writeFileAtomic(db + suffix, ""));
        ASSERT_EQ(::chmod((db + suffix).c_str(), 0644), 0);
    }
    {
        ServiceOptions o = testServiceOptions(data);
        ServiceServer service(o);
        std::string error;
        ASSERT_TRUE(service.open(error)) << error;
        ASSERT_TRUE(service.store().addUser("carol", "h"));
        for (const std::string& path : {db, db + "-wal", db + "-shm"})
            EXPECT_EQ(mode(path), 0600) << path;
        EXPECT_EQ(mode(data), 0700);
    }
    ::umask(old);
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
    LoopbackServer holder(nullptr);
    const int port = holder.port();
    out = shell(kService + " serve --listen 127.0.0.1:" + std::to_string(port) + " --data " +
                    dir.path() + "/d",
                status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << out;
}

// Starts the program with these arguments, its output in the file log.
pid_t spawnService(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv{const_cast<char*>(kService.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kService.c_str(), argv.data());
    _exit(127);
}

// Posts the form until the program answers (a minute at most: a loaded machine starts programs slowly); the reply, or none.
httplib::Result postWhenUp(httplib::Client& client, const std::string& path,
                           const std::string& form) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        auto r = client.Post(path, form, "application/x-www-form-urlencoded");
        if (r || std::chrono::steady_clock::now() > deadline) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(ServiceProgramTest, LimitsAndRegistrationComeFromTheCommandLine) {
    TempDir dir;
    int status = -1;
    serviceCommand("user add bob --data " + dir.path(), status, "pw");
    ASSERT_EQ(status, 0);
    int port = freeLoopbackPort(), demoPort = freeLoopbackPort();
    // 127.0.0.2 is loopback too, but not the address the demo rule file names.
    const std::string demo = "127.0.0.2:" + std::to_string(demoPort);
    const std::string log = dir.path() + "/log";
    pid_t pid = spawnService({"serve", "--listen", "127.0.0.1:" + std::to_string(port), "--data",
                              dir.path(), "--demo-listen", demo, "--max-shelf-rows", "1",
                              "--max-searchset-bytes", "3", "--registration", "closed"},
                             log);
    ASSERT_GT(pid, 0);
    httplib::Client client("127.0.0.1", port);
    const std::string bob = "username=bob&password=pw";
    auto two =
        postWhenUp(client, "/lp_bookstacksave.php", bob + "&bookname0=a&bookname1=b&upcount=2");
    auto one = client.Post("/lp_bookstacksave.php", bob + "&bookname0=a&upcount=1",
                           "application/x-www-form-urlencoded");
    auto set = client.Post("/lp_searchsetsave.php", bob + "&searchset=ab%2C1",
                           "application/x-www-form-urlencoded");
    auto reg = client.Post("/member.php?mod=register", "username=eve&password=x&password2=x",
                           "application/x-www-form-urlencoded");
    kill(pid, SIGTERM);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    std::string text;
    readFileBytes(log, text);
    ASSERT_TRUE(two && one && set && reg) << text;
    EXPECT_EQ(two->status, 413);
    EXPECT_EQ(one->body, "<ok>");
    EXPECT_EQ(set->status, 413);
    EXPECT_EQ(reg->status, 400);
    EXPECT_NE(text.find("demo sites listening on " + demo), std::string::npos) << text;

    const std::string refused[] = {"--max-shelf-rows x", "--max-shelf-bytes -1",
                                   "--max-searchset-lines 1e3", "--registration maybe",
                                   "--registrations-per-hour ''"};
    for (const auto& option : refused) {
        std::string out =
            shell(kService + " serve --listen 127.0.0.1:" + std::to_string(freeLoopbackPort()) +
                      " --data " + dir.path() + " " + option,
                  status);
        EXPECT_EQ(status, 2) << option << "\n" << out;
    }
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
        pid_t pid =
            spawnService({"serve", "--listen", "127.0.0.1:" + std::to_string(port), "--data",
                          dir.path(), "--demo-listen", "127.0.0.1:" + std::to_string(demoPort)},
                         log);
        ASSERT_GE(pid, 0);
        httplib::Client client("127.0.0.1", port);
        auto r = postWhenUp(client, "/lp_login.php", "username=bob&password=hunter2");
        std::string reply = r ? r->body : "";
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
