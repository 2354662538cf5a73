// The access log: its line format, and the running program writing it.
#include "server/access_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "server_fixture.h"
#include "support/free_port.h"

namespace lumo::test {
namespace {

// The first record is matched whole: the client address, two dashes, a bracketed local time with
// its offset, the quoted request line, status, byte count, then the quoted referer and user agent.
// An empty referer is written as "-".
TEST(AccessLogTest, LinesAreCombinedFormatWithHostileTextEscaped) {
    AccessRecord r{"127.0.0.1", "GET /lp_set.php?stv=1 HTTP/1.1", 200, 5, "", "curl/8", 0};
    std::string line = AccessLog::format(r);
    EXPECT_TRUE(std::regex_match(
        line,
        std::regex(R"(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] )"
                   R"("GET /lp_set\.php\?stv=1 HTTP/1\.1" 200 5 "-" "curl/8"\n)")))
        << line;

    // A zero byte count is written as "-". Quotes and backslashes get a backslash, and CR, LF,
    // control bytes and bytes at or above 0x80 become \xNN escapes. This lets hostile text neither
    // close a quoted field nor start a line.
    r.bytes = 0;
    r.referer = "http://x/\"a\"\\";
    r.userAgent = "evil\r\n127.0.0.1 - - fake\x01" + utf8ToGbk("书");
    r.requestLine = "GET /\xff\" HTTP/1.1";
    line = AccessLog::format(r);
    // The line's only newline is its terminator, so the CR LF injected in the user agent cannot
    // forge a second log entry.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // Inside these raw strings the backslashes are literal, so they spell the escaped form that
    // the log holds.
    EXPECT_NE(line.find(R"("GET /\xff\" HTTP/1.1" 200 - "http://x/\"a\"\\" )"), std::string::npos)
        << line;
    EXPECT_NE(line.find(R"("evil\x0d\x0a127.0.0.1 - - fake\x01\xca\xe9")"), std::string::npos)
        << line;
}

// A parameter in the query counts as a password by name. That covers password, password2, any
// letter case, a percent-encoded name, pass and pwd, with "&" or ";" as separators. Its value up
// to the next separator becomes "***", even when empty. A name with no "=", or "password=" in the
// path before any "?", is left as it is.
TEST(AccessLogTest, PasswordsInQueriesAreNotWritten) {
    struct Case {
        std::string requestLine;
        std::string logged;
    } cases[] = {
        {"GET /lp_login.php?username=bob&password=hunter2 HTTP/1.1",
         "GET /lp_login.php?username=bob&password=*** HTTP/1.1"},
        {"GET /x?password=a&password2=b&Password=c HTTP/1.1",
         "GET /x?password=***&password2=***&Password=*** HTTP/1.1"},
        {"GET /x?%70assword=a;pass=b&pwd=c&user=d HTTP/1.1",
         "GET /x?%70assword=***;pass=***&pwd=***&user=d HTTP/1.1"},
        {"GET /x?password= HTTP/1.1", "GET /x?password=*** HTTP/1.1"},
        {"GET /x?password=a?password=b HTTP/1.1", "GET /x?password=*** HTTP/1.1"},
        {"GET /x?passwordless HTTP/1.1", "GET /x?passwordless HTTP/1.1"},
        {"GET /password=x HTTP/1.1", "GET /password=x HTTP/1.1"},
        {"GET /lp_set.php?lpv=100&stv=1 HTTP/1.1", "GET /lp_set.php?lpv=100&stv=1 HTTP/1.1"},
    };
    for (const auto& c : cases) {
        // Every case also carries a referer with a password in its query. Only that value is
        // masked, and the fragment after "#" stays.
        AccessRecord r{"127.0.0.1", c.requestLine, 200, 5, "http://h/p?password=s#f", "ua", 0};
        std::string line = AccessLog::format(r);
        EXPECT_NE(line.find("\"" + c.logged + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"http://h/p?password=***#f\""), std::string::npos) << line;
    }
}

// Whether the read succeeded is ignored, so awaitLines can poll a log file that may not exist yet.
std::string readAll(const std::string& path) {
    std::string text;
    readFileBytes(path, text);
    return text;
}

// Waits (a minute at most) until the file holds `lines` lines.
std::string awaitLines(const std::string& path, size_t lines) {
    // On timeout the last text read is still returned, so the caller's failed expectation prints
    // what the file held.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = readAll(path);
        // Only finished lines count. A partly written last line without its '\n' does not reach
        // the total yet.
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

// The real service binary is run, so this checks the log it writes, the masking on the wire and
// reopening on SIGHUP.
TEST(AccessLogTest, ServiceLogsEachRequestAndReopensOnHangUp) {
    TempDir dir;
    std::string service = LUMO_SERVICE_PATH;
    std::string log = dir.path() + "/access.log";
    // The user is added through the command line into the same --data folder that the server is
    // started with below. The password comes from stdin.
    ASSERT_EQ(std::system(("printf 'hunter2\\n' | LUMOPAGE_SERVICE_CHEAP_HASH=1 " + service +
                           " user add bob --data " + dir.path() + " >/dev/null")
                              .c_str()),
              0);
    int port = freeLoopbackPort();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child, stderr goes to a file so that a failed start can be shown when the parent's
    // readiness check fails.
    if (pid == 0) {
        int fd = open((dir.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        std::string listen = "127.0.0.1:" + std::to_string(port);
        execl(service.c_str(), service.c_str(), "serve", "--listen", listen.c_str(), "--data",
              dir.path().c_str(), "--access-log", log.c_str(), nullptr);
        // This is reached only if execl fails. _exit leaves the parent's copied test state and
        // exit handlers unrun.
        _exit(127);
    }
    httplib::Client client("127.0.0.1", port);
    bool up = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Requests are retried until one gets an answer. The first answered request, for stv=7, is
    // itself one of the lines expected in the log.
    while (!(up = static_cast<bool>(client.Get("/lp_set.php?stv=7"))) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(up) << readAll(dir.path() + "/stderr");
    // A user agent holding quotes checks the escaping on a real request.
    httplib::Headers agent = {{"User-Agent", "reader \"1\""}, {"Referer", "http://r/"}};
    auto r = client.Post("/lp_login.php", agent, "username=bob&password=hunter2",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->body, "<ok>");
    client.Get("/no/such/page");
    // The password in this query must appear masked, with the 404 that this address gives to a
    // GET.
    client.Get("/lp_login.php?username=reader&password=hunter2");

    // Four answered requests were sent: stv=7, the POST login, the missing page and the GET login.
    std::string text = awaitLines(log, 4);
    EXPECT_NE(text.find("\"GET /lp_login.php?username=reader&password=*** HTTP/1.1\" 404 "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"GET /lp_set.php?stv=7 HTTP/1.1\" 200 "), std::string::npos) << text;
    EXPECT_NE(
        text.find("\"POST /lp_login.php HTTP/1.1\" 200 4 \"http://r/\" \"reader \\\"1\\\"\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\"GET /no/such/page HTTP/1.1\" 404 "), std::string::npos) << text;
    // An rfind from position 0 tests that the file starts with this prefix.
    EXPECT_EQ(text.rfind("127.0.0.1 - - [", 0), 0u) << text;
    // The POST body carried bob and hunter2, and the body is never logged.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("bob"), std::string::npos);

    // logrotate moves the file away and sends SIGHUP; the next lines go to a new file.
    ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
    // After the rename the server still writes to the moved file until SIGHUP makes it open the
    // path again, which creates a new file.
    kill(pid, SIGHUP);
    // The new file appears under the log's lock, so a request sent after it exists is written
    // there; requests sent before would rightly still land in the moved file.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(log.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(access(log.c_str(), F_OK), 0);
    client.Get("/lp_checkup.php");
    EXPECT_NE(awaitLines(log, 1).find("\"GET /lp_checkup.php HTTP/1.1\" 200"), std::string::npos);
    // The request sent after the reopen must not land in the rotated file.
    EXPECT_EQ(readAll(log + ".1").find("lp_checkup"), std::string::npos);

    // SIGTERM must end the service with exit status 0.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace lumo::test
