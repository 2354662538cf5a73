/*
 * Runs opurl and clients from creathttp against a loopback httplib server whose routes each show
 * one behaviour. Pages come back as raw bytes without line breaks. Redirects are capped at
 * fifteen, any failure gives an empty result, and bodies over kMaxBodyBytes are refused. Forms are
 * posted encoded, cookies live in one client, and a progress callback can abort. opurl also sets
 * webpath for the calling thread. ProxyTest adds an HTTP proxy and a SOCKS5 proxy chosen through
 * the process-wide proxy provider. ProxySettingsFileTest leaves the provider unset, so clients
 * read the proxy from config/set.ini.
 */
#include "rules/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "shell/settings.h"
#include "support/loopback_server.h"
#include "support/proxy_servers.h"

namespace lumo {
namespace {

using test::LoopbackServer;

// A gate that blocking handlers wait on; opened at the end of the test so the server can stop.
class Gate {
  public:
    // The 30-second cap keeps a handler from blocking its server thread for good if nothing opens
    // the gate.
    void wait() { opened_.wait_for(std::chrono::seconds(30)); }
    void open() {
        // call_once makes open idempotent, because setting a promise's value twice throws and both
        // the test and the destructor open it.
        std::call_once(once_, [this] { promise_.set_value(); });
    }
    // Opens the gate on destruction as well, so it ends up open whether or not a test opened it.
    ~Gate() { open(); }

  private:
    std::promise<void> promise_;
    // Member initialisation follows declaration order, so promise_ exists before its future is
    // taken. The shared future lets several handler threads wait at once.
    std::shared_future<void> opened_ = promise_.get_future().share();
    std::once_flag once_;
};

// What the server saw of the last request.
struct Seen {
    std::mutex m;
    std::string method, body, contentType, target, accept, userAgent, acceptEncoding;
    bool hasUserAgent = false, hasAcceptEncoding = false;

    // Handlers run on the server's threads, so each record is made under m.
    void record(const httplib::Request& req) {
        std::lock_guard lock(m);
        method = req.method;
        body = req.body;
        target = req.target;
        contentType = req.get_header_value("Content-Type");
        accept = req.get_header_value("Accept");
        hasUserAgent = req.has_header("User-Agent");
        hasAcceptEncoding = req.has_header("Accept-Encoding");
    }
};

const std::string kGbkPage =
    "<html>\xD6\xD0\xCE\xC4 \xB5\xDA\xD2\xBB\xD5\xC2</html>";           // 中文 第一章
const std::string kUtf8Page = "<html>\xE4\xB8\xAD\xE6\x96\x87</html>";  // 中文

class HttpTest : public ::testing::Test {
  protected:
    // The proxy provider is process-wide. Resetting it keeps one test's proxy from routing the
    // next test's fetches.
    void TearDown() override { setProxyProvider(nullptr); }

    Seen seen;
    Gate gate;
    // Bytes the /stream route has sent so far. The provider works out what is left from it, so a
    // test resets it to 0 before each new stream.
    std::atomic<long long> streamed{0};

    // Each route below gives one behaviour; tests name them by path.
    LoopbackServer site{[this](httplib::Server& s) {
        s.set_keep_alive_timeout(1);
        s.Get("/gbk.html", [](const auto&, auto& res) { res.set_content(kGbkPage, "text/html"); });
        s.Get("/utf8.html", [](const auto&, auto& res) {
            res.set_content(kUtf8Page, "text/html; charset=utf-8");
        });
        s.Get("/crlf.html", [](const auto&, auto& res) {
            res.set_content("line1\r\nline2\n\rline3\r\n", "text/html");
        });
        s.Get("/r1", [](const auto&, auto& res) { res.set_redirect("/r2"); });
        s.Get("/r2", [](const auto&, auto& res) { res.set_redirect("/gbk.html", 302); });
        // /hop/N redirects N times before answering "end", so /hop/15 takes fifteen redirects and
        // /hop/16 takes sixteen.
        s.Get(R"(/hop/(\d+))", [](const auto& req, auto& res) {
            int n = std::stoi(req.matches[1]);
            if (n == 0)
                res.set_content("end", "text/plain");
            else
                res.set_redirect("/hop/" + std::to_string(n - 1));
        });
        s.Get("/loop", [](const auto&, auto& res) { res.set_redirect("/loop"); });
        // A 302 with a body but no Location header.
        s.Get("/nolocation", [](const auto&, auto& res) {
            res.status = 302;
            res.set_content("moved somewhere", "text/html");
        });
        s.Get("/notmodified", [](const auto&, auto& res) { res.status = 304; });
        s.Get("/missing", [](const auto&, auto& res) {
            res.status = 404;
            res.set_content("<html>error page</html>", "text/html");
        });
        s.Get("/broken", [](const auto&, auto& res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        // Sends nothing until the gate opens.
        s.Get("/silent", [this](const auto&, auto& res) {
            gate.wait();
            res.set_content("too late", "text/plain");
        });
        // Sends 10 bytes, then stalls until the gate opens.
        s.Get("/stall", [this](const auto&, auto& res) {
            res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
                sink.write("first part", 10);
                gate.wait();
                sink.done();
                return true;
            });
        });
        // Streams N bytes in 1 MiB chunks, adding each chunk to streamed. A failed sink.write
        // returns false, which ends the transfer once the client stops reading.
        s.Get(R"(/stream/(\d+))", [this](const auto& req, auto& res) {
            long long total = std::stoll(req.matches[1]);
            res.set_chunked_content_provider(
                "application/octet-stream", [this, total](size_t, httplib::DataSink& sink) {
                    static const std::string chunk(1 << 20, 'x');
                    long long left = total - streamed;
                    if (left <= 0) {
                        sink.done();
                        return true;
                    }
                    // The last chunk is shortened. For a total of 2.5 MiB the chunks are 1, 1 and
                    // 0.5 MiB.
                    size_t n = static_cast<size_t>(std::min<long long>(left, chunk.size()));
                    if (!sink.write(chunk.data(), n)) return false;
                    streamed += static_cast<long long>(n);
                    return true;
                });
        });
        // Declares a length one byte over the limit, but its provider writes nothing.
        s.Get("/declared-huge", [](const auto&, auto& res) {
            res.set_content_provider(kMaxBodyBytes + 1, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        });
        s.Get("/echo", [this](const auto& req, auto& res) {
            seen.record(req);
            res.set_content("ok", "text/plain");
        });
        s.Post("/echo", [this](const auto& req, auto& res) {
            seen.record(req);
            res.set_content("posted", "text/plain");
        });
        // Sets a cookie and redirects to /whoami, which echoes the Cookie header it receives, or
        // "nobody".
        s.Get("/login", [](const auto&, auto& res) {
            res.set_header("Set-Cookie", "sid=abc; Path=/");
            res.set_redirect("/whoami");
        });
        s.Get("/whoami", [](const auto& req, auto& res) {
            std::string cookie = req.get_header_value("Cookie");
            res.set_content(cookie.empty() ? "nobody" : cookie, "text/plain");
        });
    }};
};

TEST(GetupTest, CutsAfterTheLastSeparator) {
    struct Case {
        std::string url, base;
    } cases[] = {
        {"http://example.com/book/12/index.html", "http://example.com/book/12/"},
        {"http://example.com/book/12/", "http://example.com/book/12/"},
        {"http://example.com", "http://"},
        {"http://example.com:8080", "http://example.com:"},
        {"http:\\\\example.com\\book\\1.html", "http://example.com/book/"},
        {"http://example.com/a\\b.html", "http://example.com/a/"},
        {"example.com", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(getup(c.url), c.base) << c.url;
}

// Leading spaces are trimmed from each item and trailing spaces from an item with no '='.
// Everything after the first '=' is percent-encoded, including . - _ *, with a space written as
// '+'. Keys stay raw, and items are joined with '&'.
TEST(EncodeFormTest, EncodesValuesOnly) {
    struct Case {
        std::vector<std::string> form;
        std::string body;
    } cases[] = {
        {{"key=a b"}, "key=a+b"},
        {{"key=\xD6\xD0\xCE\xC4"}, "key=%D6%D0%CE%C4"},
        {{"my key=x.y-z_*"}, "my key=x%2Ey%2Dz%5F%2A"},
        {{"a=1", "b=2", "c="}, "a=1&b=2&c="},
        {{"a=x=y&z"}, "a=x%3Dy%26z"},
        {{"  name=v"}, "name=v"},
        {{"a=1", "flag  "}, "a=1&flag"},
        {{"x"}, "x"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeForm(c.form), c.body) << c.body;
}

// Bytes come back exactly as sent, with no charset conversion for either GBK or UTF-8.
TEST_F(HttpTest, PagesComeBackAsTheirBytes) {
    EXPECT_EQ(opurl(site.url("/gbk.html")), kGbkPage);
    EXPECT_EQ(opurl(site.url("/utf8.html")), kUtf8Page);
}

// Every CR and LF is removed, in any order or pairing.
TEST_F(HttpTest, LineBreaksAreRemoved) {
    EXPECT_EQ(opurl(site.url("/crlf.html")), "line1line2line3");
}

TEST_F(HttpTest, RedirectsAreFollowedUpToFifteen) {
    EXPECT_EQ(opurl(site.url("/r1")), kGbkPage);
    EXPECT_EQ(opurl(site.url("/hop/15")), "end");
    EXPECT_EQ(opurl(site.url("/hop/16")), "");
    EXPECT_EQ(opurl(site.url("/loop")), "");
}

// A redirect without a target, 304, 404 and 500 all give nothing, even when the reply has a body.
TEST_F(HttpTest, FailedRepliesGiveNothing) {
    for (const char* path : {"/nolocation", "/notmodified", "/missing", "/broken"})
        EXPECT_EQ(opurl(site.url(path)), "") << path;

    // A port nobody listens on: a bound socket without listen() refuses connections.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is 0 from the value initialisation, so bind picks a free port. getsockname then
    // reads that port back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    EXPECT_EQ(opurl(closed), "");
    ::close(fd);
}

// Only web addresses are fetched; a file address or text without a scheme gives an empty result.
TEST_F(HttpTest, OnlyWebAddressesAreFetched) {
    EXPECT_EQ(opurl("file:///etc/hostname"), "");
    EXPECT_EQ(opurl("not an address"), "");
}

TEST_F(HttpTest, SilentServerIsCutByTheReadTimeout) {
    // The handlers stay blocked until the gate opens, so a result means the client gave up.
    EXPECT_EQ(opurl(site.url("/silent"), nullptr, 1, 1000), "");
    // /stall has already sent its first part, so the limit must also apply between chunks, not
    // only before the first byte.
    EXPECT_EQ(opurl(site.url("/stall"), nullptr, 1, 1000), "");
    // Releases both blocked handlers so the server can shut down.
    gate.open();
}

TEST_F(HttpTest, BodyLimit) {
    // A body of exactly kMaxBodyBytes is returned whole.
    EXPECT_EQ(opurl(site.url("/stream/" + std::to_string(kMaxBodyBytes))).size(),
              static_cast<size_t>(kMaxBodyBytes));

    streamed = 0;
    // One byte over the limit and the whole body is refused.
    EXPECT_EQ(opurl(site.url("/stream/" + std::to_string(kMaxBodyBytes + 1))), "");

    // The transfer stops soon after the limit instead of reading the whole stream.
    streamed = 0;
    // Eight times the limit; streamed staying under half of that shows the client stopped reading
    // early.
    const long long huge = 8 * kMaxBodyBytes;
    EXPECT_EQ(opurl(site.url("/stream/" + std::to_string(huge))), "");
    EXPECT_LT(streamed.load(), huge / 2);

    // The declared length alone is over the limit.
    EXPECT_EQ(opurl(site.url("/declared-huge")), "");
}

// Only a fixed Accept header is sent; no User-Agent and no Accept-Encoding go out.
TEST_F(HttpTest, RequestHeaders) {
    ASSERT_EQ(opurl(site.url("/echo")), "ok");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.accept, "text/html, */*");
    EXPECT_FALSE(seen.hasUserAgent);
    EXPECT_FALSE(seen.hasAcceptEncoding);
}

TEST_F(HttpTest, FormIsPostedEncoded) {
    std::vector<std::string> form = {"user name=\xD6\xD0 a", "pass=p.w", "id=7"};
    ASSERT_EQ(opurl(site.url("/echo"), &form), "posted");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    // The key keeps its space. The value's GBK bytes are percent-encoded, its space becomes '+',
    // and '.' is encoded too.
    EXPECT_EQ(seen.body, "user name=%D6%D0+a&pass=p%2Ew&id=7");
}

// An empty form is treated as no form at all.
TEST_F(HttpTest, EmptyFormSendsGet) {
    std::vector<std::string> form;
    ASSERT_EQ(opurl(site.url("/echo"), &form), "ok");
    EXPECT_EQ(seen.method, "GET");
}

TEST_F(HttpTest, AddressBytesAreSentEncoded) {
    ASSERT_EQ(opurl(site.url("/echo?q=\xD6\xD0 x")), "ok");
    // Raw bytes in the address are percent-encoded, and a space here becomes %20 rather than the
    // form's '+'.
    EXPECT_EQ(seen.target, "/echo?q=%D6%D0%20x");
}

// Each opurl call uses a fresh client, so a cookie lasts only through that fetch and its
// redirects. One client made by creathttp keeps cookies from one fetch to the next.
TEST_F(HttpTest, CookiesLiveOnlyInOneClient) {
    EXPECT_EQ(opurl(site.url("/login")), "sid=abc");  // set and sent back within one fetch
    EXPECT_EQ(opurl(site.url("/whoami")), "nobody");  // a new fetch starts without cookies

    auto client = creathttp();
    ASSERT_TRUE(client);
    std::string body;
    ASSERT_TRUE(client->fetch(site.url("/login"), {}, body));
    ASSERT_TRUE(client->fetch(site.url("/whoami"), {}, body));
    EXPECT_EQ(body, "sid=abc");
}

// The callback returns false once a million bytes have arrived. fetch then fails, and the body is
// left empty rather than partly filled.
TEST_F(HttpTest, ProgressCanAbort) {
    auto client = creathttp();
    ASSERT_TRUE(client);
    long long last = 0;
    client->setProgress([&](long long received, long long) {
        last = received;
        return received < 1000000;
    });
    std::string body;
    EXPECT_FALSE(client->fetch(site.url("/stream/20000000"), {}, body));
    EXPECT_TRUE(body.empty());
    EXPECT_GE(last, 1000000);
}

// webpath is kept per thread. opurl sets it in the calling thread to the base of the requested
// address, even when the fetch fails.
TEST_F(HttpTest, WebpathBelongsToTheFetchingThread) {
    webpath() = "main/";
    std::string other;
    std::thread t([&] {
        opurl(site.url("/missing/page.html"));  // fails, yet sets the base
        other = webpath();
    });
    t.join();
    EXPECT_EQ(other, site.url("/missing/"));
    EXPECT_EQ(webpath(), "main/");

    // Passing 0 as the third argument leaves webpath as it was.
    opurl(site.url("/books/gbk.html"), nullptr, 0);
    EXPECT_EQ(webpath(), "main/");
    opurl(site.url("/r1"));
    EXPECT_EQ(webpath(), site.baseUrl());  // the address asked for, not the redirect target
}

// A forward proxy that answers absolute-URI requests itself and records the credentials.
class ProxyTest : public HttpTest {
  protected:
    std::mutex m;
    std::string proxyAuth, proxyTarget;
    int proxyHits = 0;

    // Answers every GET itself and records the target and Proxy-Authorization header under m.
    LoopbackServer proxy{[this](httplib::Server& s) {
        s.set_keep_alive_timeout(1);
        s.Get(".*", [this](const auto& req, auto& res) {
            std::lock_guard lock(m);
            ++proxyHits;
            proxyTarget = req.target;
            proxyAuth = req.get_header_value("Proxy-Authorization");
            res.set_content("via proxy", "text/plain");
        });
    }};

    // The fields are, in order: useproxy, type, server, port, user and password. useproxy "1"
    // turns the proxy on, and the provider is asked each time a client is made.
    void useProxy(std::string type, std::string port) {
        ProxyConfig config{"1", type, "127.0.0.1", port, "user", "pa:ss"};
        setProxyProvider([config] { return config; });
    }
};

TEST_F(ProxyTest, HttpProxyWithBasicCredentialsForTypeOne) {
    useProxy("1", std::to_string(proxy.port()));
    EXPECT_EQ(opurl(site.url("/gbk.html")), "via proxy");
    std::lock_guard lock(m);
    EXPECT_EQ(proxyAuth, "Basic dXNlcjpwYTpzcw==");  // user:pa:ss
    // An HTTP proxy receives the absolute address as its request target.
    EXPECT_EQ(proxyTarget, site.url("/gbk.html"));
}

// Any other type is the dialog's "SOCKS5代理": a real SOCKS5 proxy, never asked for a password.
TEST_F(ProxyTest, OtherTypesUseSocks5WithoutAuthentication) {
    test::Socks5Proxy socks(
        [](const std::string& url) -> std::optional<std::string> { return "socks " + url; });
    // Each of these types goes through SOCKS5. The greeting offers only method 0, which in SOCKS5
    // means no authentication, and the port and path reach the proxy unchanged.
    for (const char* type : {"0", "2", ""}) {
        useProxy(type, std::to_string(socks.port()));
        EXPECT_EQ(opurl("http://novel.invalid:8080/a/b.html?x=1"),
                  "socks http://novel.invalid:8080/a/b.html?x=1")
            << type;
        auto seen = socks.seen();
        ASSERT_FALSE(seen.empty()) << type;
        EXPECT_EQ(seen.back().methods, std::vector<int>{0}) << type;
        EXPECT_EQ(seen.back().addressType, 3) << type;  // the name, resolved by the proxy
        EXPECT_EQ(seen.back().host, "novel.invalid");
        EXPECT_EQ(seen.back().port, 8080);
        EXPECT_EQ(seen.back().target, "/a/b.html?x=1");
    }
    std::lock_guard lock(m);
    // The HTTP proxy server is never contacted.
    EXPECT_EQ(proxyHits, 0);
}

TEST_F(ProxyTest, ServerMustBeAPlainHostName) {
    // A scheme, credentials or a path in the name would make curl connect another way, or
    // an empty name not at all: the client set-up fails instead of going direct.
    for (const char* server : {"", "socks4://127.0.0.1", "u:p@127.0.0.1", "127.0.0.1/x", "a b"}) {
        // User and password are empty here, so only the server name can be at fault.
        ProxyConfig config{"1", "1", server, std::to_string(proxy.port()), "", ""};
        setProxyProvider([config] { return config; });
        // No client is made and the fetch gives nothing, so a bad proxy never falls back to a
        // direct connection.
        EXPECT_EQ(creathttp(), nullptr) << server;
        EXPECT_EQ(opurl(site.url("/gbk.html")), "") << server;
    }
}

TEST_F(ProxyTest, DirectWithoutUseproxy) {
    // useproxy is "0", so the other fields are ignored even though port "1" would be unusable.
    ProxyConfig config{"0", "1", "127.0.0.1", "1", "user", "pass"};
    setProxyProvider([config] { return config; });
    EXPECT_EQ(opurl(site.url("/gbk.html")), kGbkPage);
    std::lock_guard lock(m);
    EXPECT_EQ(proxyHits, 0);
}

TEST_F(ProxyTest, PortMustBeADecimalNumber) {
    // The port must be plain decimal from 1 to 65535. Empty, trailing letters, a sign, hex, a
    // leading space, 0 and 70000 are all refused.
    for (const char* port : {"", "80a", "-1", "0x50", " 80", "0", "70000"}) {
        useProxy("1", port);
        EXPECT_EQ(creathttp(), nullptr) << port;
        EXPECT_EQ(opurl(site.url("/gbk.html")), "") << port;
    }
    std::lock_guard lock(m);
    EXPECT_EQ(proxyHits, 0);
}

// Without a provider every client reads the proxy from config/set.ini of the program folder,
// as the settings dialog saved it (the password protected), at the moment it is made.
class ProxySettingsFileTest : public ::testing::Test {
  protected:
    std::string dir_;
    void SetUp() override {
        std::string tmpl = "/tmp/lumo-proxyset-XXXXXX";
        dir_ = ::mkdtemp(tmpl.data());
        makeDirs(dir_ + "/config");
        setProgramFolder(dir_ + "/");
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
        // With no provider set, each new client reads config/set.ini.
        setProxyProvider(nullptr);
    }
    void TearDown() override {
        setProgramFolder("");
        DeleteDir(dir_);
    }
    // Saves the proxy settings the way the reader does.
    void save(const char* use, const char* type, int port) {
        Settings s;
        s.put(set::useproxy, use);
        s.put(set::proxytype, type);
        s.put(set::proxyserver, "127.0.0.1");
        s.put(set::proxyport, std::to_string(port));
        s.put(set::proxyuser, "reader");
        s.put(set::proxypass, "se:cret");
        s.setready = true;
        s.writeset();
    }
};

TEST_F(ProxySettingsFileTest, EveryClientUsesTheSavedProxy) {
    const test::Origin origin = [](const std::string& url) -> std::optional<std::string> {
        return "page " + url;
    };
    test::HttpProxy http(origin);
    test::Socks5Proxy socks(origin);
    std::string ini;
    // Type 1 goes to the HTTP proxy, which gets the absolute address and Basic credentials built
    // from the saved, protected password.
    save("1", "1", http.port());
    ASSERT_TRUE(readFileBytes(dir_ + "/config/set.ini", ini));
    EXPECT_EQ(ini.find("se:cret"), std::string::npos);  // stored protected

    EXPECT_EQ(opurl("http://novel.invalid/list.html"), "page http://novel.invalid/list.html");
    auto seen = http.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "http://novel.invalid/list.html");
    EXPECT_EQ(seen[0].proxyAuth, "Basic cmVhZGVyOnNlOmNyZXQ=");  // reader:se:cret

    // A change counts from the next client on.
    save("1", "0", socks.port());
    // Type 0 is now saved, so the next client goes through SOCKS5 and the HTTP proxy's count stays
    // at 1.
    EXPECT_EQ(opurl("http://novel.invalid/1.html"), "page http://novel.invalid/1.html");
    ASSERT_EQ(socks.seen().size(), 1u);
    EXPECT_EQ(socks.seen()[0].host, "novel.invalid");
    EXPECT_EQ(socks.seen()[0].methods, std::vector<int>{0});
    EXPECT_EQ(http.seen().size(), 1u);

    LoopbackServer site([](httplib::Server& s) {
        s.Get("/p", [](const auto&, auto& res) { res.set_content("direct", "text/plain"); });
    });
    // With useproxy off, the fetch reaches the loopback site directly and neither proxy sees a
    // request.
    save("0", "1", http.port());
    EXPECT_EQ(opurl(site.url("/p")), "direct");
    EXPECT_EQ(http.seen().size(), 1u);
    EXPECT_EQ(socks.seen().size(), 1u);
}

TEST_F(ProxySettingsFileTest, UnreadableSettingsFileFailsTheClient) {
    LoopbackServer site([](httplib::Server& s) {
        s.Get("/p", [](const auto&, auto& res) { res.set_content("direct", "text/plain"); });
    });
    // With no settings file, the client uses defaults and connects directly.
    EXPECT_EQ(opurl(site.url("/p")), "direct");       // no settings file: defaults, direct
    // A directory at the file's path makes it unreadable. The client then fails instead of going
    // direct.
    ASSERT_TRUE(makeDirs(dir_ + "/config/set.ini"));  // there, but no file to read
    EXPECT_EQ(creathttp(), nullptr);
    EXPECT_EQ(opurl(site.url("/p")), "");
}

}  // namespace
}  // namespace lumo
