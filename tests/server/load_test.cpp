// Slow, idle and flooding clients: they hold connections, never the service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/login_guard.h"
#include "server_fixture.h"

namespace lumo::test {
namespace {

// A TCP connection from a chosen loopback address; reads give up after ten seconds.
class Conn {
  public:
    Conn(const std::string& from, int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &src.sin_addr);
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
              connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Conn() { close(fd_); }
    bool ok() const { return ok_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Everything up to the end of the stream; "TIMEOUT" when it did not end.
    std::string readToEnd() {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n == 0) return out;
            if (n < 0) return errno == ECONNRESET ? out : "TIMEOUT";
            out.append(buf, static_cast<size_t>(n));
        }
    }

    // One reply on a connection that stays open: its head and the body it announces.
    std::string readReply() {
        std::string out;
        char buf[4096];
        for (;;) {
            size_t head = out.find("\r\n\r\n");
            size_t length = out.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos && length < head &&
                out.size() >= head + 4 + std::stoul(out.substr(length + 16)))
                return out;
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

std::string formPost(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The body of a reply read to its end.
std::string bodyOf(const std::string& reply) {
    size_t p = reply.find("\r\n\r\n");
    return p == std::string::npos ? reply : reply.substr(p + 4);
}

class ServiceLoadTest : public ::testing::Test {
  protected:
    void start(const ServiceOptions& tuned) {
        ServiceOptions o = tuned;
        o.dataDir = dir_.path();
        o.cheapHashing = true;
        o.demoPort = 0;
        std::string error;
        ASSERT_TRUE(service_.start(o, error)) << error;
        port_ = service_.port();
        ServiceServer& s = service_.server();
        ASSERT_TRUE(s.store().addUser("bob", s.passwords().hash("secret")));
        ASSERT_TRUE(s.store().addUser("carol", s.passwords().hash("pw")));
    }
    void TearDown() override { service_.stop(); }
    std::string login(const std::string& from, const std::string& user,
                      const std::string& password) {
        Conn c(from, port_);
        EXPECT_TRUE(c.ok());
        c.send(formPost("/lp_login.php", "username=" + user + "&password=" + password));
        return bodyOf(c.readToEnd());
    }

    TempDir dir_;
    LoopbackService service_;
    int port_ = 0;
};

TEST_F(ServiceLoadTest, IdleAndTricklingClientsDoNotHoldOthersUp) {
    start({});
    // More idle connections and half-sent heads than the old server had threads.
    std::vector<std::unique_ptr<Conn>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<Conn>("127.0.0." + std::to_string(10 + i % 4), port_));
        ASSERT_TRUE(held.back()->ok());
        if (i % 5 == 0) held.back()->send("POST /lp_login.php HTTP/1.1\r\nHost: x\r\nCont");
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login("127.0.0.2", "bob", "secret"), "<ok>");
}

TEST_F(ServiceLoadTest, SlowHeadsAndBodiesAreCutOff) {
    ServiceOptions o;
    o.headMillis = 200;
    o.bodyMillis = 200;
    start(o);
    Conn head("127.0.0.1", port_);
    head.send("POST /lp_login.php HTTP/1.1\r\nHost: x\r\n");
    Conn body("127.0.0.1", port_);
    body.send("POST /lp_login.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nusername=bob");
    Conn idle("127.0.0.1", port_);
    // Each ends without a reply instead of being held.
    EXPECT_EQ(head.readToEnd(), "");
    EXPECT_EQ(body.readToEnd(), "");
    EXPECT_EQ(idle.readToEnd(), "");
    EXPECT_EQ(login("127.0.0.1", "bob", "secret"), "<ok>");
}

TEST_F(ServiceLoadTest, ConnectionsPerAddressAreCapped) {
    ServiceOptions o;
    o.maxPerAddress = 4;
    start(o);
    std::vector<std::unique_ptr<Conn>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Conn>("127.0.0.3", port_));
        // Answered and kept open: the service has taken it before the next one connects (its
        // I/O threads may otherwise take connections in another order than they came).
        std::string post = formPost("/lp_login.php", "username=bob&password=secret");
        post.erase(post.find("Connection: close\r\n"), 19);
        ASSERT_TRUE(held.back()->send(post));
        ASSERT_EQ(bodyOf(held.back()->readReply()), "<ok>");
    }
    // A fifth from that address is closed at once; other addresses are served.
    Conn fifth("127.0.0.3", port_);
    fifth.send(formPost("/lp_login.php", "username=bob&password=secret"));
    EXPECT_EQ(fifth.readToEnd(), "");
    EXPECT_EQ(login("127.0.0.4", "bob", "secret"), "<ok>");
    held.clear();
    std::string reply;
    // The closed ones are counted off as the service notices them.
    for (int i = 0; i < 1000 && reply != "<ok>"; ++i) {
        reply = login("127.0.0.3", "bob", "secret");
        if (reply != "<ok>") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(reply, "<ok>");
}

TEST_F(ServiceLoadTest, ChunkedBodyOverTheLimitIsRefused) {
    ServiceOptions o;
    o.maxBody = 1000;
    start(o);
    Conn c("127.0.0.1", port_);
    std::string chunk(600, 'a');
    char size[16];
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    c.send(
        "POST /lp_login.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: "
        "chunked\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" +
        std::string(size) + "\r\n" + chunk + "\r\n" + size + "\r\n" + chunk + "\r\n0\r\n\r\n");
    std::string reply = c.readToEnd();
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    EXPECT_EQ(bodyOf(reply), "<fail>");
}

TEST_F(ServiceLoadTest, WrongPasswordFloodBacksOffWithoutLockingOthersOut) {
    start({});
    ASSERT_EQ(login("127.0.0.2", "bob", "secret"), "<ok>");
    // Guesses at one account, then at names that do not exist.
    for (int i = 0; i < LoginGuard::kFreeForAccount + 2; ++i)
        EXPECT_EQ(login("127.0.0.1", "bob", "guess" + std::to_string(i)), "<loginfail>");
    for (int i = 0; i < LoginGuard::kFreeForAddress; ++i)
        EXPECT_EQ(login("127.0.0.1", "ghost" + std::to_string(i), "x"), "<loginfail>");
    // The guessing address is refused even the right password while it backs off...
    EXPECT_EQ(login("127.0.0.1", "bob", "secret"), "<loginfail>");
    EXPECT_EQ(login("127.0.0.1", "carol", "pw"), "<loginfail>");
    // ...the account's own reader still gets in, and so does everyone else.
    EXPECT_EQ(login("127.0.0.2", "bob", "secret"), "<ok>");
    EXPECT_EQ(login("127.0.0.5", "carol", "pw"), "<ok>");
    // A new address cannot reach the guessed-at account meanwhile.
    EXPECT_EQ(login("127.0.0.6", "bob", "secret"), "<loginfail>");
}

TEST_F(ServiceLoadTest, TrustedProxyNamesTheClient) {
    ServiceOptions o;
    o.trustedProxies = {"127.0.0.1"};
    start(o);
    auto via = [&](const std::string& from, const std::string& forwarded, const std::string& user,
                   const std::string& password) {
        Conn c(from, port_);
        std::string body = "username=" + user + "&password=" + password;
        c.send(
            "POST /lp_login.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "X-Forwarded-For: " +
            forwarded + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return bodyOf(c.readToEnd());
    };
    for (int i = 0; i < LoginGuard::kFreeForAddress + 1; ++i)
        EXPECT_EQ(via("127.0.0.1", "10.9.9.9, 198.51.100.7", "ghost" + std::to_string(i), "x"),
                  "<loginfail>");
    EXPECT_EQ(via("127.0.0.1", "198.51.100.7", "bob", "secret"), "<loginfail>");
    // Another reader behind the same proxy, and a claim the client made itself, get in.
    EXPECT_EQ(via("127.0.0.1", "198.51.100.8", "bob", "secret"), "<ok>");
    EXPECT_EQ(via("127.0.0.1", "198.51.100.7, 198.51.100.9", "bob", "secret"), "<ok>");
    // An untrusted peer cannot choose its address.
    for (int i = 0; i < LoginGuard::kFreeForAddress + 1; ++i)
        via("127.0.0.2", "198.51.100.20", "ghost" + std::to_string(i), "x");
    EXPECT_EQ(via("127.0.0.2", "198.51.100.21", "bob", "secret"), "<loginfail>");
}

TEST(LoginGuardTest, BackOffDoublesAndEnds) {
    auto now = LoginGuard::Clock::now();
    LoginGuard guard([&] { return now; });
    for (int i = 0; i < LoginGuard::kFreeForAccount; ++i) {
        EXPECT_TRUE(guard.allowed("10.0.0.1", "bob")) << i;
        guard.failed("10.0.0.1", "bob");
    }
    EXPECT_TRUE(guard.allowed("10.0.0.1", "bob"));
    guard.failed("10.0.0.1", "bob");
    EXPECT_FALSE(guard.allowed("10.0.0.9", "bob"));
    EXPECT_TRUE(guard.allowed("10.0.0.9", "alice"));
    now += std::chrono::milliseconds(1001);
    EXPECT_TRUE(guard.allowed("10.0.0.9", "bob"));
    guard.failed("10.0.0.9", "bob");
    now += std::chrono::milliseconds(1500);
    EXPECT_FALSE(guard.allowed("10.0.0.9", "bob"));  // two seconds now
    now += std::chrono::milliseconds(600);
    EXPECT_TRUE(guard.allowed("10.0.0.9", "bob"));
    // A success from an address lets it through the account's back-off.
    guard.failed("10.0.0.9", "bob");
    EXPECT_FALSE(guard.allowed("10.0.0.2", "bob"));
    guard.succeeded("10.0.0.2", "bob");
    EXPECT_TRUE(guard.allowed("10.0.0.2", "bob"));
    EXPECT_FALSE(guard.allowed("10.0.0.3", "bob"));
    // Quiet long enough, the failures are forgotten.
    now += LoginGuard::kForget + std::chrono::seconds(1);
    EXPECT_TRUE(guard.allowed("10.0.0.3", "bob"));
    guard.failed("10.0.0.3", "bob");
    EXPECT_TRUE(guard.allowed("10.0.0.3", "bob"));
}

TEST(RegistrationGuardTest, CountsPerAddressWithinTheHour) {
    auto now = RegistrationGuard::Clock::now();
    RegistrationGuard guard(3, [&] { return now; });
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(guard.take("10.0.0.1")) << i;
        now += std::chrono::minutes(10);
    }
    EXPECT_FALSE(guard.take("10.0.0.1"));
    EXPECT_TRUE(guard.take("10.0.0.2")) << "each address counts its own";
    // An hour after the first one, one more is allowed; the refusal did not count.
    now += std::chrono::minutes(30);
    EXPECT_TRUE(guard.take("10.0.0.1"));
    EXPECT_FALSE(guard.take("10.0.0.1"));

    RegistrationGuard any(0, [&] { return now; });
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(any.take("10.0.0.1")) << i;
}

// Registrations through the page, as a browser sends them: the account is made or not.
class RegistrationTest : public ServiceLoadTest {
  protected:
    // The status line and whether the account exists afterwards.
    std::pair<std::string, bool> registerFrom(const std::string& from, const std::string& name) {
        Conn c(from, port_);
        EXPECT_TRUE(c.ok());
        c.send(
            formPost("/member.php?mod=register", "username=" + name + "&password=pw&password2=pw"));
        std::string reply = c.readToEnd();
        return {reply.substr(0, reply.find("\r\n")),
                service_.server().store().passwordHash(name).has_value()};
    }
};

TEST_F(RegistrationTest, EachAddressRegistersAFewAccountsAnHour) {
    ServiceOptions o;
    o.registrationsPerHour = 2;
    start(o);
    using Reply = std::pair<std::string, bool>;
    EXPECT_EQ(registerFrom("127.0.0.1", "r1"), Reply("HTTP/1.1 200 OK", true));
    EXPECT_EQ(registerFrom("127.0.0.1", "r2"), Reply("HTTP/1.1 200 OK", true));
    EXPECT_EQ(registerFrom("127.0.0.1", "r3"), Reply("HTTP/1.1 429 Too Many Requests", false));
    EXPECT_EQ(registerFrom("127.0.0.3", "r4"), Reply("HTTP/1.1 200 OK", true));
    // A form refused for itself does not use up the address's registrations.
    Conn bad("127.0.0.3", port_);
    bad.send(formPost("/member.php?mod=register", "username=r5&password=a&password2=b"));
    EXPECT_EQ(bad.readToEnd().rfind("HTTP/1.1 400", 0), 0u);
    EXPECT_EQ(registerFrom("127.0.0.3", "r6"), Reply("HTTP/1.1 200 OK", true));
    EXPECT_EQ(registerFrom("127.0.0.3", "r7").second, false);
    EXPECT_EQ(login("127.0.0.1", "r1", "pw"), "<ok>");
}

TEST_F(RegistrationTest, AClosedRegistrationMakesNoAccount) {
    ServiceOptions o;
    o.registrationOpen = false;
    start(o);
    using Reply = std::pair<std::string, bool>;
    EXPECT_EQ(registerFrom("127.0.0.1", "r1"), Reply("HTTP/1.1 400 Bad Request", false));
    Conn c("127.0.0.1", port_);
    c.send("GET /member.php?mod=register HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string page = gbkToUtf8(bodyOf(c.readToEnd()));
    EXPECT_NE(page.find("不开放注册"), std::string::npos) << page;
    EXPECT_EQ(page.find("<form"), std::string::npos) << "no form that cannot work";
    // Accounts the operator adds work as ever.
    EXPECT_EQ(login("127.0.0.1", "bob", "secret"), "<ok>");
}

// Two lengths that differ leave the end of the body to whoever reads the request.
TEST_F(ServiceLoadTest, ConflictingContentLengthsAreRefused) {
    start({});
    const std::string body = "username=bob&password=secret";
    const std::string n = std::to_string(body.size());
    struct Case {
        std::string lengths;  // the header lines
        std::string status;
    } cases[] = {
        {"Content-Length: " + n + "\r\n", "HTTP/1.1 200"},
        {"Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n", "HTTP/1.1 200"},
        {"Content-Length: " + n + "\r\nContent-Length: 5\r\n", "HTTP/1.1 400"},
        {"Content-Length: 5\r\nContent-Length: " + n + "\r\n", "HTTP/1.1 400"},
        {"Content-Length: " + n + "\r\ncontent-length: 0\r\n", "HTTP/1.1 400"},
        {"Content-Length: " + n + "\r\nContent-Length: " + n + "\r\nContent-Length: 9\r\n",
         "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        Conn conn("127.0.0.1", port_);
        // A refused request must end the connection itself: the rest of the stream is not
        // known to be a next request.
        bool refused = c.status == "HTTP/1.1 400";
        conn.send("POST /lp_login.php HTTP/1.1\r\nHost: x\r\n" +
                  std::string(refused ? "" : "Connection: close\r\n") +
                  "Content-Type: application/x-www-form-urlencoded\r\n" + c.lengths + "\r\n" +
                  body);
        std::string reply = conn.readToEnd();
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.lengths << "\n" << reply;
        EXPECT_EQ(bodyOf(reply) == "<ok>", !refused) << c.lengths;
    }
}

}  // namespace
}  // namespace lumo::test
