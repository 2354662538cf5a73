#pragma once
// Page fetching on libcurl. Every network request of the system goes through here.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Proxy settings, read from the settings list each time a client is made.
struct ProxyConfig {
    std::string useproxy;     // "1": through the proxy
    std::string proxytype;    // "1": Basic authentication with user and password
    std::string proxyserver;
    std::string proxyport;    // decimal
    std::string proxyuser;
    std::string proxypass;    // in clear (the settings layer decrypts it)
};

// Where clients read the proxy from; the application installs one that snapshots the
// settings under a lock. Without a provider the connection is direct.
void setProxyProvider(std::function<ProxyConfig()> provider);
ProxyConfig currentProxy();

// One configured client (creathttp). Cookies live as long as the object.
class HttpClient {
public:
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET (form empty) or form POST of `form` lines "name=value". Fills `body` with the
    // bytes of the final response; false on any failure (connection, time-out, status
    // outside 200-299, more than 15 redirects, a body over the size limit).
    bool fetch(const std::string& url, const std::vector<std::string>& form, std::string& body);

    // Progress of the running transfer: (received, total or 0); return false to abort.
    void setProgress(std::function<bool(long long, long long)> progress);

private:
    friend std::unique_ptr<HttpClient> creathttp(int readTimeoutMs);
    HttpClient() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A client with the proxy settings and read time-out (0 or negative: 30000 ms);
// nullptr when the set-up fails (for instance a proxy port that is not a number).
std::unique_ptr<HttpClient> creathttp(int readTimeoutMs = 0);

// Fetches a page; "" on any failure. Every CR and LF is removed. With baseFlag 1,
// webpath becomes getup(url) first (even if the fetch then fails).
std::string opurl(const std::string& url, const std::vector<std::string>* form = nullptr,
                  int baseFlag = 1, int readTimeoutMs = 0);

// Page base of a URL: cut after the last "/", "\" or ":" (backslashes become "/").
std::string getup(const std::string& url);

// The page base of this thread's last fetch with the base flag.
std::string& webpath();

// The form body: values percent-encoded (space as "+"), joined with "&", trimmed.
std::string encodeForm(const std::vector<std::string>& form);

// Largest body accepted; a bigger one counts as a failed fetch.
constexpr long long kMaxBodyBytes = 32LL * 1024 * 1024;

}  // namespace lumo
