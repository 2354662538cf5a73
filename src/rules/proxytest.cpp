/*
 * Runs the proxy test. It forces the given proxy on, fetches the test page with a 30 s read
 * time-out, and reports whether the marker appears. ProxyTestJob runs that on its own thread. Its
 * destructor sets the stop flag that the progress hook reads, then joins the thread.
 */
#include "rules/proxytest.h"

#include "base/gbk.h"

#ifndef LUMOPAGE_PROXYTEST_URL
#define LUMOPAGE_PROXYTEST_URL "http://127.0.0.1:8790/"
#endif
#ifndef LUMOPAGE_PROXYTEST_MARKER
#define LUMOPAGE_PROXYTEST_MARKER "墨页灯官方网站"
#endif

namespace lumo {

ProxyTestPage proxyTestPage() {
    // The marker is written in the source's UTF-8; pages arrive as GBK.
    return {LUMOPAGE_PROXYTEST_URL, utf8ToGbk(LUMOPAGE_PROXYTEST_MARKER)};
}

bool proxytest(ProxyConfig proxy, const ProxyTestPage& page, const std::atomic<bool>* stop) {
    // assign(n, c): GCC 12 warns wrongly (-Wrestrict) on assigning literals here in Release.
    proxy.useproxy.assign(1, '1');
    // Any type but "1" becomes "0", which creathttp treats as SOCKS5.
    proxy.proxytype.assign(1, proxy.proxytype == "1" ? '1' : '0');
    auto client = creathttp(proxy, 30000);
    if (!client) return false;
    // Once stop is set, the hook returns false and curl aborts. The hook also runs while idle, so
    // this takes about a second at most.
    if (stop) client->setProgress([stop](long long, long long) { return !*stop; });
    std::string body;
    if (!client->fetch(page.url, {}, body)) return false;
    // The marker is GBK bytes and is searched for byte by byte.
    return body.find(page.marker) != std::string::npos;
}

ProxyTestJob::ProxyTestJob(ProxyConfig proxy, ProxyTestPage page,
                           std::function<void(bool ok)> done) {
    thread_ = std::thread(
        [this, proxy = std::move(proxy), page = std::move(page), done = std::move(done)] {
            const bool ok = proxytest(proxy, page, &stop_);
            // When stopped, done is skipped. finished_ is set after done returns, so finished()
            // true means the callback is over.
            if (!stop_ && done) done(ok);
            finished_ = true;
        });
}

ProxyTestJob::~ProxyTestJob() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace lumo
