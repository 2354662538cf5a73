/*
 * Builds libcurl handles set up with a proxy and a read time-out, and runs single GET or form-POST
 * fetches through them. currentProxy takes the settings from a test provider when one is set, else
 * reads them fresh from the settings file. creathttp checks those settings and attaches the Impl
 * callbacks, which collect the body, drop it at each new status line, and abort on size, idle
 * time, deadline or the caller's progress hook. fetch resets Impl's per-request state before each
 * transfer, so one client can fetch again and again while keeping its in-memory cookies. opurl
 * makes a fresh client per call and also sets this thread's page base, which rule steps read.
 */
#include "rules/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "base/paths.h"
#include "shell/settings.h"

namespace lumo {

namespace {

// One mutex guards both the proxy provider and the service deadline; every accessor holds it only
// long enough to copy or replace the value.
std::mutex gProxyMutex;
std::function<ProxyConfig()> gProxyProvider;
std::optional<Deadline> gServiceDeadline;  // under gProxyMutex

void globalInit() {
    static std::once_flag once;
    // call_once runs the global set-up once, however many threads make clients at the same moment;
    // creathttp calls this before each curl_easy_init.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Decimal digits only, within the port range; anything else fails the client set-up.
bool parsePort(const std::string& text, long& port) {
    // The length check keeps strtol far from overflow, since five digits reach at most 99999. The
    // range check then rejects "0" and values such as "70000".
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    port = std::strtol(text.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

// The proxy address with its scheme, or "" when the host is no plain host name or address:
// curl would read a scheme, credentials or a path in it and connect some other way.
std::string proxyAddress(const std::string& host, bool socks) {
    if (host.empty() || host.size() > 253) return {};
    bool colon = false;
    // Only letters, digits, ".", "-", "_", ":" and brackets pass, so "@", "/" and "%" never reach
    // curl's proxy string.
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!ok) return {};
        colon = colon || c == ':';
    }
    std::string name = host;
    if (colon && host.front() != '[') name = "[" + host + "]";  // an IPv6 address
    // socks5h: the proxy resolves the site's name, as a browser's SOCKS5 set-up does.
    return (socks ? "socks5h://" : "http://") + name;
}

// curl refuses raw spaces and 8-bit bytes in an address; a browser sends them
// percent-encoded, which is what sites expect from links on their GBK pages.
std::string wireUrl(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        // Bytes up to and including space, and from 0x7F up, become uppercase %XX: a space gives
        // "%20", a GBK byte 0xC4 gives "%C4". A "%" already present passes through, so an encoded
        // address is left as it was.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

void setProxyProvider(std::function<ProxyConfig()> provider) {
    std::lock_guard lock(gProxyMutex);
    gProxyProvider = std::move(provider);
}

Deadline serviceDeadline() {
    std::lock_guard lock(gProxyMutex);
    return gServiceDeadline.value_or(Deadline{});
}

void setServiceDeadline(std::optional<Deadline> deadline) {
    std::lock_guard lock(gProxyMutex);
    gServiceDeadline = deadline;
}

std::optional<ProxyConfig> currentProxy() {
    std::function<ProxyConfig()> provider;
    {
        std::lock_guard lock(gProxyMutex);
        // The provider is copied under the lock and called outside it, so a provider that calls
        // setProxyProvider cannot deadlock on the non-recursive mutex.
        provider = gProxyProvider;
    }
    if (provider) return provider();
    auto values = Settings::readFresh(programPath("config/set.ini"),
                                      {set::useproxy, set::proxytype, set::proxyserver,
                                       set::proxyport, set::proxyuser, set::proxypass});
    // An unreadable file yields nullopt, which creathttp turns into nullptr.
    if (!values) return std::nullopt;
    auto& v = *values;
    // The keys were requested in ProxyConfig's field order, which this index-by-index construction
    // relies on.
    return ProxyConfig{v[0], v[1], v[2], v[3], v[4], v[5]};
}

struct HttpClient::Impl {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::function<bool(long long, long long)> progress;
    // Points at the caller's string only while fetch runs; the callbacks run only inside
    // curl_easy_perform.
    std::string* body = nullptr;
    bool tooBig = false;
    long long maxBody = kMaxBodyBytes;
    // Read time-out: the clock starts once connected and restarts with every byte.
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds readTimeout{30000};
    bool connected = false;
    Clock::time_point lastActivity;
    // Upload bytes are seen only by the progress callback, which compares ulnow with this value to
    // count a sending POST as activity.
    curl_off_t lastUp = 0;
    long status = 0;
    std::optional<Deadline> deadline;
    Clock::time_point started;

    void touch() { lastActivity = Clock::now(); }

    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
        if (headers) curl_slist_free_all(headers);
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t n = size * count;
        // The sum is checked before appending. With a 32 MiB limit, a chunk that would pass it
        // sets tooBig and returns 0; curl treats that as a write error, and fetch reports failure.
        if (static_cast<long long>(self->body->size() + n) > self->maxBody) {
            self->tooBig = true;
            return 0;  // aborts the transfer at once
        }
        self->body->append(data, n);
        self->touch();
        return n;
    }

    // Each status line starts a new response; only the last one's body is kept.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t n = size * count;
        // A header line starting "HTTP/" opens a new response, whether a redirect or an interim
        // 1xx reply, so the earlier response's body is dropped. Headers also reset the idle clock.
        if (n >= 5 && std::equal(data, data + 5, "HTTP/")) self->body->clear();
        self->touch();
        return n;
    }

    static int onConnected(void* user, char*, char*, int, int) {
        auto* self = static_cast<Impl*>(user);
        // Runs once the connection is up and before the request goes out, so name lookup, connect
        // and proxy handshake never count against the read time-out.
        self->connected = true;
        self->touch();
        return CURL_PREREQFUNC_OK;
    }

    static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                          curl_off_t ulnow) {
        auto* self = static_cast<Impl*>(user);
        if (ulnow != self->lastUp) {
            self->lastUp = ulnow;
            self->touch();
        }
        const auto now = Clock::now();
        // With 30000 ms, 30.001 s without a byte after connecting returns 1, and curl aborts the
        // transfer.
        if (self->connected && now - self->lastActivity > self->readTimeout) return 1;
        if (const auto& d = self->deadline) {
            // With base 30 s and 4096 B/s, 409600 bytes moved earn 100000 ms, so the fetch may run
            // 130 s from its start. A rate of 0 or less earns nothing.
            const auto earned = std::chrono::milliseconds(
                d->minBytesPerSecond > 0 ? (dlnow + ulnow) * 1000 / d->minBytesPerSecond : 0);
            if (now - self->started > d->base + earned) return 1;
        }
        if (self->progress && !self->progress(dlnow, dltotal)) return 1;
        return 0;
    }
};

HttpClient::~HttpClient() = default;

void HttpClient::setProgress(std::function<bool(long long, long long)> progress) {
    impl_->progress = std::move(progress);
}

void HttpClient::setDeadline(Deadline deadline) { impl_->deadline = deadline; }

void HttpClient::setMaxBody(long long bytes) {
    // A negative value becomes 0, which fails any non-empty body in onWrite. A request for 1 GiB
    // becomes 512 MiB. curl's own size check gets the same value.
    impl_->maxBody = std::clamp(bytes, 0LL, kMaxDownloadBytes);
    curl_easy_setopt(impl_->curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(impl_->maxBody));
}

bool HttpClient::fetch(const std::string& url, const std::vector<std::string>& form,
                       std::string& body) {
    body.clear();
    CURL* c = impl_->curl;
    impl_->body = &body;
    // The handle is reused, so every per-fetch flag is reset here. started also covers connect
    // time, which the deadline includes.
    impl_->tooBig = false;
    impl_->connected = false;
    impl_->lastUp = 0;
    impl_->status = 0;
    impl_->started = HttpClient::Impl::Clock::now();
    std::string address = wireUrl(url);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    if (form.empty()) {
        // An empty form switches a handle that last posted back to GET.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        std::string data = encodeForm(form);
        // The size is set first so COPYPOSTFIELDS copies exactly that many bytes, and the local
        // string may then go.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, data.c_str());
    }
    CURLcode rc = curl_easy_perform(c);
    // Cleared so that no later callback can reach the caller's string.
    impl_->body = nullptr;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    impl_->status = status;
    // A callback abort, a curl error, an oversize body or a non-2xx status all fail the fetch. The
    // body's memory is released, while the status, say 404, stays available through status().
    if (rc != CURLE_OK || impl_->tooBig || status < 200 || status > 299) {
        body.clear();
        body.shrink_to_fit();
        return false;
    }
    return true;
}

long HttpClient::status() const { return impl_->status; }

std::unique_ptr<HttpClient> creathttp(int readTimeoutMs) {
    std::optional<ProxyConfig> proxy = currentProxy();
    if (!proxy) return nullptr;
    return creathttp(*proxy, readTimeoutMs);
}

std::unique_ptr<HttpClient> creathttp(const ProxyConfig& proxyConfig, int readTimeoutMs) {
    globalInit();
    const ProxyConfig* proxy = &proxyConfig;
    long proxyPort = 0;
    std::string proxyUrl;
    const bool useProxy = proxy->useproxy == "1";
    const bool socks = proxy->proxytype != "1";
    if (useProxy) {
        // A bad port or host returns nullptr rather than a client that would connect directly.
        if (!parsePort(proxy->proxyport, proxyPort)) return nullptr;
        proxyUrl = proxyAddress(proxy->proxyserver, socks);
        if (proxyUrl.empty()) return nullptr;  // never silently direct
    }

    // The constructor is private, hence new. Any nullptr return below destroys the client, whose
    // Impl cleans up the handle and the header list.
    std::unique_ptr<HttpClient> client(new HttpClient);
    client->impl_ = std::make_unique<HttpClient::Impl>();
    HttpClient::Impl* impl = client->impl_.get();
    impl->curl = curl_easy_init();
    if (!impl->curl) return nullptr;
    CURL* c = impl->curl;

    long timeoutMs = readTimeoutMs > 0 ? readTimeoutMs : 30000;
    impl->readTimeout = std::chrono::milliseconds(timeoutMs);
    // The progress callback enforces the read time-out to the millisecond; curl's own
    // low-speed check also wakes the transfer loop at least once a second while idle.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // For 2500 ms, (2500+999)/1000 gives 3 s: rounding up keeps curl's own low-speed abort from
    // firing before the callback's exact check.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (timeoutMs + 999) / 1000);

    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Only http and https, for the first request and for redirects alike; a redirect elsewhere
    // fails the fetch.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    // An empty file name turns on the cookie engine without reading any file, so cookies set by
    // one fetch go with the next fetch of the same client.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory only

    impl->headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    // The empty "Expect:" removes the Expect header curl would add to POSTs. If the list is null,
    // set-up fails.
    if (impl->headers) impl->headers = curl_slist_append(impl->headers, "Expect:");
    if (!impl->headers) return nullptr;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, impl->headers);

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpClient::Impl::onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, impl);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpClient::Impl::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, impl);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpClient::Impl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, impl);
    // Without this, curl never calls the progress callback, and the time-out, deadline and
    // progress hook would not run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &HttpClient::Impl::onConnected);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, impl);

    // An explicit (possibly empty) proxy keeps the environment's proxy variables out.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    if (useProxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.c_str());
        // The port goes separately because proxyUrl carries none.
        curl_easy_setopt(c, CURLOPT_PROXYPORT, proxyPort);
        curl_easy_setopt(c, CURLOPT_PROXYTYPE,
                         static_cast<long>(socks ? CURLPROXY_SOCKS5_HOSTNAME : CURLPROXY_HTTP));
        if (socks) {
            // Offer "no authentication" only (curl would also offer GSSAPI).
            curl_easy_setopt(c, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_NONE));
        } else {
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy->proxyuser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy->proxypass.c_str());
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
    return client;
}

std::string opurl(const std::string& url, const std::vector<std::string>* form, int baseFlag,
                  int readTimeoutMs, long* status) {
    // Zeroed first, so a failed set-up reports 0.
    if (status) *status = 0;
    if (baseFlag == 1) webpath() = getup(url);
    auto client = creathttp(readTimeoutMs);
    if (!client) return {};
    static const std::vector<std::string> noForm;
    std::string body;
    const bool ok = client->fetch(url, form ? *form : noForm, body);
    // Read before the result check, so a failed fetch still reports its status.
    if (status) *status = client->status();
    if (!ok) return {};
    client.reset();
    // Removes every CR and LF anywhere in the body, not only at line ends.
    body.erase(
        std::remove_if(body.begin(), body.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
        body.end());
    return body;
}

std::string getup(const std::string& url) {
    size_t cut = url.find_last_of("/\\:");
    if (cut == std::string::npos) return {};
    std::string base = url.substr(0, cut + 1);
    std::replace(base.begin(), base.end(), '\\', '/');
    return base;
}

std::string& webpath() {
    // Each thread keeps its own base, so rule steps on one thread see only that thread's opurl
    // calls.
    thread_local std::string path;
    return path;
}

std::string encodeForm(const std::vector<std::string>& form) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
        if (i > 0) out += '&';
        const std::string& line = form[i];
        size_t eq = line.find('=');
        // A line without "=" goes out raw, and so does the name part of any line, "=" included.
        if (eq == std::string::npos) {
            out += line;
            continue;
        }
        out.append(line, 0, eq + 1);
        for (size_t k = eq + 1; k < line.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(line[k]);
            // Only letters and digits survive in values. "q=a b&c" becomes "q=a+b%26c", and "-"
            // and "." are escaped as well.
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    // Blanks and control bytes around the whole body go.
    size_t b = 0, e = out.size();
    while (b < e && static_cast<unsigned char>(out[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(out[e - 1]) <= ' ') --e;
    // Encoded values hold no byte at or below space, so only raw names or raw lines can be
    // trimmed.
    return out.substr(b, e - b);
}

}  // namespace lumo
