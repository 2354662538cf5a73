// "测试代理": the page goes through the proxy the dialog shows, whatever useproxy says.
#include "rules/proxytest.h"

#include <gtest/gtest.h>

#include <future>

#include "base/gbk.h"
#include "support/proxy_servers.h"

namespace lumo {
namespace {

// The page names a host that does not resolve: only a proxy can bring it.
const ProxyTestPage kPage{"http://proxytest.invalid/", utf8ToGbk("墨页灯官方网站")};

test::Origin site(std::string body) {
    return [body](const std::string& url) -> std::optional<std::string> {
        if (url == kPage.url) return body;
        return std::nullopt;
    };
}

const std::string kHome = "<title>" + utf8ToGbk("墨页灯官方网站") + "</title>";

ProxyConfig dialog(std::string type, int port) {
    // useproxy "0": the test ignores it.
    return ProxyConfig{"0", std::move(type), "127.0.0.1", std::to_string(port), "user", "pa:ss"};
}

TEST(ProxyTest, HttpProxyWithBasicCredentials) {
    test::HttpProxy proxy(site(kHome));
    EXPECT_TRUE(proxytest(dialog("1", proxy.port()), kPage));
    ASSERT_EQ(proxy.seen().size(), 1u);
    EXPECT_EQ(proxy.seen()[0].target, kPage.url);
    EXPECT_EQ(proxy.seen()[0].proxyAuth, "Basic dXNlcjpwYTpzcw==");  // user:pa:ss
}

TEST(ProxyTest, OtherKindsGoThroughSocks5) {
    for (const char* type : {"0", "-1"}) {
        test::Socks5Proxy socks(site(kHome));
        EXPECT_TRUE(proxytest(dialog(type, socks.port()), kPage)) << type;
        ASSERT_EQ(socks.seen().size(), 1u) << type;
        EXPECT_EQ(socks.seen()[0].host, "proxytest.invalid");
    }
}

TEST(ProxyTest, FailsWithoutTheMarkerOrThePage) {
    test::HttpProxy proxy(site("<title>another page</title>"));
    EXPECT_FALSE(proxytest(dialog("1", proxy.port()), kPage));
    EXPECT_FALSE(proxytest(dialog("1", proxy.port()), {"http://proxytest.invalid/404", "x"}));
    EXPECT_EQ(proxy.seen().size(), 2u);
}

// A port that is not a number or no host at all must not end in a direct fetch that
// "succeeds" without any proxy.
TEST(ProxyTest, UnusableProxyFieldsFailWithoutFetching) {
    test::HttpProxy proxy(site(kHome));
    const std::string port = std::to_string(proxy.port());
    const ProxyConfig cases[] = {
        {"1", "1", "127.0.0.1", port + "x", "", ""},
        {"1", "1", "127.0.0.1", "", "", ""},
        {"1", "1", "", port, "", ""},
        {"1", "1", "http://127.0.0.1", port, "", ""},
    };
    for (const ProxyConfig& c : cases) EXPECT_FALSE(proxytest(c, kPage)) << c.proxyserver;
    EXPECT_TRUE(proxy.seen().empty());
}

TEST(ProxyTest, JobReportsFromItsThread) {
    test::HttpProxy proxy(site(kHome));
    std::promise<bool> result;
    {
        ProxyTestJob job(dialog("1", proxy.port()), kPage,
                         [&result](bool ok) { result.set_value(ok); });
        EXPECT_TRUE(result.get_future().get());
    }
}

// A proxy that accepts and never answers: destroying the job stops it, and done never runs.
TEST(ProxyTest, StoppedJobEndsWithoutReporting) {
    std::promise<void> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::HttpProxy proxy([&](const std::string&) -> std::optional<std::string> {
        asked.set_value();
        released.wait();
        return std::nullopt;
    });
    bool reported = false;
    {
        ProxyTestJob job(dialog("1", proxy.port()), kPage, [&](bool) { reported = true; });
        asked.get_future().wait();
    }
    release.set_value();
    EXPECT_FALSE(reported);
}

TEST(ProxyTest, BuiltInPageIsAnAddressWithAMarker) {
    const ProxyTestPage page = proxyTestPage();
    EXPECT_EQ(page.url.rfind("http", 0), 0u);
    EXPECT_FALSE(page.marker.empty());
}

}  // namespace
}  // namespace lumo
