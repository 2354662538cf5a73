#pragma once
// "测试代理": one page fetched through the proxy the settings dialog shows (whether or not
// the proxy is switched on), then a look for the page's marker text in it.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "rules/http.h"

namespace lumo {

// The test page and its marker (GBK), build-time values; by default a page of the service.
struct ProxyTestPage {
    std::string url;
    std::string marker;
};
ProxyTestPage proxyTestPage();

// The proxy of the dialog's fields: proxytype "1" (the list's "HTTP代理") authenticates with
// Basic credentials, any other index goes through SOCKS5; useproxy is ignored. True when the
// page arrived through it and contains the marker. A port that is not a number, or no proxy
// host, fails the test rather than fetching directly. `stop` ends a running test early.
bool proxytest(ProxyConfig proxy, const ProxyTestPage& page,
               const std::atomic<bool>* stop = nullptr);

// The test on a worker thread of its own, so the dialog keeps working for the up to 30 s it
// may take. `done` runs on that thread with the result (not when the job was stopped first).
class ProxyTestJob {
  public:
    ProxyTestJob(ProxyConfig proxy, ProxyTestPage page, std::function<void(bool ok)> done);
    // Stops the test (within about a second) and waits for its thread.
    ~ProxyTestJob();
    ProxyTestJob(const ProxyTestJob&) = delete;
    ProxyTestJob& operator=(const ProxyTestJob&) = delete;

    bool finished() const { return finished_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace lumo
