#pragma once
// Page fetching on libcurl. Every network request of the system goes through here.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// An overall limit for one fetch: it fails once `base` has passed, plus one second for every
// minBytesPerSecond bytes received by then. A reply that keeps trickling in (which the read
// time-out never stops) ends by it; a big download that moves at least that fast never does.
struct Deadline {
    std::chrono::milliseconds base{30000};
    long long minBytesPerSecond = 4096;
};

// The deadline of service requests and downloads (30 s, 4 KiB/s); tests shorten it.
Deadline serviceDeadline();
// Replaces it (tests); nullopt restores the default.
void setServiceDeadline(std::optional<Deadline> deadline);

// Proxy settings, read from the settings file each time a client is made.
struct ProxyConfig {
    std::string useproxy;   // "1": through the proxy
    std::string proxytype;  // "1": HTTP proxy, Basic authentication; else SOCKS5, no authentication
    std::string proxyserver;
    std::string proxyport;  // decimal
    std::string proxyuser;
    std::string proxypass;  // in clear (the settings layer decrypts it)
};

// The proxy every client uses: what config/set.ini of the program folder says when the
// client is made, so no caller can forget it and a change saved in the settings dialog
// counts from the next fetch on. nullopt when that file exists but cannot be read: the
// client set-up then fails rather than guessing at a direct connection.
std::optional<ProxyConfig> currentProxy();

// Replaces the settings file as the source (tests); nullptr restores it.
void setProxyProvider(std::function<ProxyConfig()> provider);

// One configured client (creathttp). Cookies live as long as the object.
class HttpClient {
  public:
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET (form empty) or form POST of `form` lines "name=value". Fills `body` with the
    // bytes of the final response; false on any failure (connection, time-out, deadline, status
    // outside 200-299, more than 15 redirects, a body over the size limit).
    bool fetch(const std::string& url, const std::vector<std::string>& form, std::string& body);

    // The HTTP status of the last fetch's final response; 0 when none came.
    long status() const;

    // Progress of the running transfer: (received, total or 0); return false to abort.
    // Also called about once a second while nothing arrives.
    void setProgress(std::function<bool(long long, long long)> progress);

    // An overall limit for each of the fetches that follow (without one, only the read
    // time-out ends a fetch).
    void setDeadline(Deadline deadline);

    // The body limit for the fetches that follow: kMaxBodyBytes until set, never more than
    // kMaxDownloadBytes (the programs of a release are bigger than any page).
    void setMaxBody(long long bytes);

  private:
    friend std::unique_ptr<HttpClient> creathttp(const ProxyConfig& proxy, int readTimeoutMs);
    HttpClient() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A client with the proxy settings and read time-out (0 or negative: 30000 ms);
// nullptr when the set-up fails (for instance a proxy port that is not a number).
std::unique_ptr<HttpClient> creathttp(int readTimeoutMs = 0);

// The same with the given proxy settings instead of the settings file's (the updater: its own
// settings for the list request, no proxy for its downloads).
std::unique_ptr<HttpClient> creathttp(const ProxyConfig& proxy, int readTimeoutMs = 0);

// Fetches a page; "" on any failure. Every CR and LF is removed. With baseFlag 1,
// webpath becomes getup(url) first (even if the fetch then fails). `status`, when given,
// receives the HTTP status of the final response (0 when none came).
std::string opurl(const std::string& url, const std::vector<std::string>* form = nullptr,
                  int baseFlag = 1, int readTimeoutMs = 0, long* status = nullptr);

// Page base of a URL: cut after the last "/", "\" or ":" (backslashes become "/").
std::string getup(const std::string& url);

// The page base of this thread's last fetch with the base flag.
std::string& webpath();

// The form body: values percent-encoded (space as "+"), joined with "&", trimmed.
std::string encodeForm(const std::vector<std::string>& form);

// Largest body accepted; a bigger one counts as a failed fetch.
constexpr long long kMaxBodyBytes = 32LL * 1024 * 1024;
// The most setMaxBody allows.
constexpr long long kMaxDownloadBytes = 512LL * 1024 * 1024;

}  // namespace lumo
