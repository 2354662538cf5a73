/*
 * Wraps libmicrohttpd as a small routed HTTP server. bind opens the listening socket, and run
 * hands it to an MHD daemon and then loops, sweeping peers that are too slow; stop wakes that
 * loop. For each request the HttpGlue callbacks run in order: onUri makes an Exchange; onRequest
 * first runs begin (headers, query, route, length checks), then collects body chunks, then
 * dispatches and queues the reply; onCompleted logs the request and deletes the Exchange.
 * Connections are tracked in peers_ under peersMutex_. A handler's later step can run on the
 * Workers pool while its connection is suspended.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <thread>

namespace lumo {
namespace {

// Bodies above this are given back to the system when their request ends.
constexpr size_t kLargeBody = 1u << 20;

// A steady clock, so peer deadlines are unaffected by wall-clock changes.
long long nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ASCII case-insensitive comparison of a string with a C string.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" decoding (and "+" as a space in a query); a malformed escape stays as it is.
std::string decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // The path is decoded without '+' handling and the query with it: "a+b%20c" becomes "a b
        // c" in a query but "a+b c" in a path.
        out += plusIsSpace && c == '+' ? ' ' : c;
    }
    return out;
}

// Returns "" for a null address or a family other than IPv4 or IPv6.
std::string addressText(const sockaddr* sa) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (!sa) return {};
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    return buf;
}

}  // namespace

// Accepts any 127.x.y.z, ::1, and ::ffff:127.x.y.z. Host names never parse, so they give false.
bool isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The first parameter with this name wins; a missing one returns "", the same as an empty value.
std::string HttpRequest::param(const std::string& name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name.c_str())) return v;
    return {};
}

// 19 is the length of "multipart/form-data"; parameters after it, such as the boundary, are
// ignored.
bool HttpRequest::isMultipart() const {
    std::string type = header("Content-Type");
    return type.size() >= 19 && equalsIgnoringCase(type.substr(0, 19), "multipart/form-data");
}

// The work of handlers, off the I/O threads.
class HttpServer::Workers {
  public:
    Workers(int count, size_t maxQueued) : maxQueued_(maxQueued) {
        // Threads start at once and wait in loop for jobs.
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~Workers() { finish(); }

    // False when the queue is full or the pool is finishing.
    bool submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            // A full queue refuses the job instead of blocking the I/O thread.
            if (closed_ || jobs_.size() >= maxQueued_) return false;
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
        return true;
    }

    // Runs what is queued, then ends the threads.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            // Closing does not drop queued jobs: loop keeps taking them and returns only once the
            // queue is empty.
            closed_ = true;
        }
        cv_.notify_all();
        // run and the destructor both call finish; joinable makes the second call do nothing.
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

  private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock so other workers can take jobs meanwhile.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    size_t maxQueued_;
    std::vector<std::thread> threads_;
};

// One connection: its address and the deadline of what it is sending.
struct HttpServer::Peer {
    // kHead waits for a request head and kBody for its body; only these two are timed by sweep.
    // kBusy covers the handler and the reply.
    enum Phase { kHead, kBody, kBusy };
    int fd = -1;
    std::string address;
    // Lets onConnection remove the peer by swapping with the last entry instead of searching.
    size_t index = 0;  // in peers_
    // Set once the socket is shut down, so sweep shuts it down only once.
    bool cut = false;
    // since and phase are written by I/O threads and read by the thread in run, so both are
    // atomic.
    std::atomic<long long> since{0};
    std::atomic<int> phase{kHead};

    void enter(Phase p) {
        since = nowMillis();
        phase = p;
    }
};

// One request, from its request line to the end of its reply.
struct HttpServer::Exchange {
    Peer* peer = nullptr;
    HttpRequest req;
    HttpResponse res;
    // Points into routes_, found in begin; stays null when no route matches.
    const Handler* handler = nullptr;
    bool started = false;
    bool tooLarge = false;
    bool responded = false;
    bool bigBody = false;  // handlers may have moved the body away
    bool close = false;    // the connection ends after the reply
    // Set when res is final, possibly by a worker thread before it resumes the connection.
    std::atomic<bool> ready{false};
};

struct HttpGlue {
    // MHD keeps this callback's return value as the request context, so the Exchange exists before
    // onRequest first runs. The Peer comes from the socket context set in onConnection.
    static void* onUri(void*, const char* uri, MHD_Connection* c) {
        auto* x = new HttpServer::Exchange;
        x->req.target = uri ? uri : "";
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info) x->peer = static_cast<HttpServer::Peer*>(info->socket_context);
        return x;
    }

    // MHD calls this several times per request: first with no body (started still false), then
    // once per body chunk, then with size 0 when the body has ended, and again after a suspended
    // connection is resumed.
    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char*, const char* method,
                                const char* version, const char* data, size_t* size, void** ctx) {
        auto* server = static_cast<HttpServer*>(cls);
        auto* x = static_cast<HttpServer::Exchange*>(*ctx);
        if (!x) return MHD_NO;
        if (!x->started) {
            x->started = true;
            x->req.method = method;
            x->req.version = version;
            return begin(server, c, *x) ? MHD_YES : MHD_NO;
        }
        // Set when begin queued a reply (bad length, no route, announced size over the limit).
        if (x->responded && !x->ready) {
            // Answered from the head alone (no route, body too large): the rest is dropped.
            *size = 0;
            return MHD_YES;
        }
        if (*size) {
            // bigBody marks a body over 1 MiB for trimming in onCompleted, even when the bytes end
            // up discarded.
            if (x->req.body.size() + *size > kLargeBody) x->bigBody = true;
            if (!x->tooLarge) {
                // With maxBody 1000, a 900-byte body plus a 200-byte chunk gives 1100, so the body
                // is freed, later chunks are dropped, and 413 is sent at the end.
                if (x->req.body.size() + *size > server->limits_.maxBody) {
                    x->tooLarge = true;
                    std::string().swap(x->req.body);
                } else {
                    x->req.body.append(data, *size);
                }
            }
            *size = 0;
            return MHD_YES;
        }
        // A worker finished the later step and resumed the connection.
        if (x->ready) return respond(c, *x);
        if (x->peer) x->peer->enter(HttpServer::Peer::kBusy);
        if (x->tooLarge) return tooLarge(server, c, *x);
        // dispatch returns false when the later step was queued; MHD_YES then waits until the
        // resumed call finds ready set.
        return server->dispatch(c, *x) ? respond(c, *x) : MHD_YES;
    }

    static bool begin(HttpServer* server, MHD_Connection* c, HttpServer::Exchange& x) {
        HttpRequest& req = x.req;
        if (x.peer) req.client = x.peer->address;
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                static_cast<HttpRequest*>(cls)->headers.emplace_back(key ? key : "",
                                                                     value ? value : "");
                return MHD_YES;
            },
            &req);
        // Two lengths that differ leave the body's end to whoever reads it (request smuggling
        // behind a proxy): refused, and the connection closed after the reply.
        const std::string* firstLength = nullptr;
        for (const auto& [k, v] : req.headers) {
            if (!equalsIgnoringCase(k, "Content-Length")) continue;
            // Repeated identical Content-Length headers are accepted; only differing values are
            // refused with 400 and a closed connection.
            if (firstLength && v != *firstLength) {
                x.close = true;
                x.res.status = 400;
                return respond(c, x) == MHD_YES;
            }
            firstLength = &v;
        }
        const auto& proxies = server->limits_.trustedProxies;
        if (std::find(proxies.begin(), proxies.end(), req.client) != proxies.end()) {
            // The proxy appends the address it saw; earlier entries are the client's say.
            std::string forwarded = req.header("X-Forwarded-For");
            std::string last = forwarded.substr(forwarded.rfind(',') + 1);
            last.erase(0, last.find_first_not_of(' '));
            while (!last.empty() && last.back() == ' ') last.pop_back();
            if (!last.empty()) req.client = last;
        }
        size_t q = req.target.find('?');
        req.path = decode(std::string_view(req.target).substr(0, q), false);
        if (q != std::string::npos) {
            std::string_view query = std::string_view(req.target).substr(q + 1);
            // Same split rules as FormData::parse: empty parts are skipped and a missing '=' gives
            // "".
            while (!query.empty()) {
                size_t amp = query.find('&');
                std::string_view part = query.substr(0, amp);
                if (!part.empty()) {
                    size_t eq = part.find('=');
                    req.params.emplace_back(
                        decode(part.substr(0, eq), true),
                        eq == std::string_view::npos ? "" : decode(part.substr(eq + 1), true));
                }
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
        // HEAD requests are matched against GET routes.
        std::string method = req.method == "HEAD" ? "GET" : req.method;
        std::smatch m;
        // Routes are tried in registration order and the first match wins.
        for (const auto& r : server->routes_) {
            if (r.method != method || !std::regex_match(req.path, m, r.pattern)) continue;
            x.handler = &r.handler;
            // matches[0] is the whole path; the captures follow from index 1.
            for (const auto& sub : m) req.matches.push_back(sub.str());
            break;
        }
        // No route means a 404 from the head alone; onRequest then drops any body.
        if (!x.handler) {
            x.res.status = 404;
            return respond(c, x) == MHD_YES;
        }
        // A body announced over the limit is refused before it is sent.
        std::string length = req.header("Content-Length");
        unsigned long long announced = 0;
        // Only all-digit values under 19 characters are parsed, so stoull can neither throw nor
        // overflow; anything else counts as 0. With maxBody 4096, "5000" is refused with 413
        // before the body arrives.
        if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
            length.size() < 19)
            announced = std::stoull(length);
        if (announced > server->limits_.maxBody) return tooLarge(server, c, x) == MHD_YES;
        if (announced) req.body.reserve(announced);
        x.bigBody = announced > kLargeBody;
        if (x.peer) x.peer->enter(HttpServer::Peer::kBody);
        return true;
    }

    static MHD_Result tooLarge(HttpServer* server, MHD_Connection* c, HttpServer::Exchange& x) {
        x.res.status = 413;
        // The 413 body and its type come from the limits, not from the route.
        x.res.set(server->limits_.tooLargeBody, server->limits_.tooLargeType.c_str());
        return respond(c, x);
    }

    static MHD_Result respond(MHD_Connection* c, HttpServer::Exchange& x) {
        x.responded = true;
        // The body lives in the exchange until the request is completed.
        MHD_Response* r = MHD_create_response_from_buffer(
            x.res.body.size(), const_cast<char*>(x.res.body.data()), MHD_RESPMEM_PERSISTENT);
        if (!r) return MHD_NO;
        if (!x.res.contentType.empty())
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, x.res.contentType.c_str());
        if (x.close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(x.res.status), r);
        // Only this reference is released; the queued response stays with the connection.
        MHD_destroy_response(r);
        return ok;
    }

    static void onCompleted(void* cls, MHD_Connection*, void** ctx,
                            MHD_RequestTerminationCode code) {
        auto* server = static_cast<HttpServer*>(cls);
        auto* x = static_cast<HttpServer::Exchange*>(*ctx);
        *ctx = nullptr;
        if (!x) return;
        if (x->peer) x->peer->enter(HttpServer::Peer::kHead);
        // Capacities are counted because a reserved or grown buffer keeps its memory even when its
        // contents are small.
        bool large = x->req.body.capacity() + x->res.body.capacity() > kLargeBody || x->bigBody;
        if (server->limits_.accessLog && (x->responded || x->started)) {
            // A request that got no reply is logged as 408 on timeout, otherwise as 400.
            int status = x->responded                                     ? x->res.status
                         : code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? 408
                                                                          : 400;
            // HEAD replies are logged with 0 bytes.
            size_t bytes = x->responded && x->req.method != "HEAD" ? x->res.body.size() : 0;
            server->limits_.accessLog->write(
                {x->req.client, x->req.method + " " + x->req.target + " " + x->req.version, status,
                 bytes, x->req.header("Referer"), x->req.header("User-Agent"), std::time(nullptr)});
        }
        delete x;
        // Freed pages of a large body go back to the system, not into a thread's arena.
        if (large) malloc_trim(0);
    }

    // STARTED creates and lists a Peer; any other code removes the Peer stored in the socket
    // context.
    static void onConnection(void* cls, MHD_Connection* c, void** socketCtx,
                             MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* p = new HttpServer::Peer;
            if (const MHD_ConnectionInfo* i =
                    MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                p->fd = i->connect_fd;
            if (const MHD_ConnectionInfo* i =
                    MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                p->address = addressText(i->client_addr);
            int one = 1;
            setsockopt(p->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            p->enter(HttpServer::Peer::kHead);
            std::lock_guard lock(server->peersMutex_);
            p->index = server->peers_.size();
            server->peers_.push_back(p);
            *socketCtx = p;
        } else if (auto* p = static_cast<HttpServer::Peer*>(*socketCtx)) {
            // MHD closes the socket only after this: a listed fd is never a reused one.
            std::lock_guard lock(server->peersMutex_);
            auto& peers = server->peers_;
            // Swap removal: removing A from [A, B, C] gives [C, B] with C.index set to 0. Removing
            // the last peer copies it onto itself before pop_back.
            peers[p->index] = peers.back();
            peers[p->index]->index = p->index;
            peers.pop_back();
            delete p;
            *socketCtx = nullptr;
        }
    }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    stop();
    if (listenFd_ >= 0) close(listenFd_);
}

// Routes must be added before run; they are matched in the order added.
void HttpServer::get(const std::string& pattern, Handler handler) {
    routes_.push_back({"GET", std::regex(pattern), std::move(handler)});
}

void HttpServer::post(const std::string& pattern, Handler handler) {
    routes_.push_back({"POST", std::regex(pattern), std::move(handler)});
}

// "[::1]" is unbracketed to "::1", and an empty host binds every address through AI_PASSIVE. Each
// resolved address is tried until one binds and listens. error is filled in ahead of time and
// cleared only on success.
int HttpServer::bind(const std::string& host, int port, std::string& error) {
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    error = "cannot listen on " + host + ":" + std::to_string(port) + " (";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(name.empty() ? nullptr : name.c_str(), std::to_string(port).c_str(),
                         &hints, &found);
    if (rc != 0) {
        error += std::string(gai_strerror(rc)) + ")";
        return -1;
    }
    int fd = -1;
    int why = 0;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Accepted sockets inherit it: no reply waits for a delayed acknowledgement.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A burst of connects waits in the queue instead of being dropped.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4096) != 0) {
            why = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        error += std::string(why ? std::strerror(why) : "address unusable") + ")";
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system picks the port, and getsockname reports which.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    int boundPort = bound.ss_family == AF_INET6
                        ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // A second bind replaces the earlier listening socket.
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = fd;
    error.clear();
    return boundPort;
}

// The handler runs on the I/O thread. Without a pool, a later step runs inline. With a pool, the
// connection is suspended and the step is queued. An exception from either step replaces the
// response with an empty 500.
bool HttpServer::dispatch(MHD_Connection* c, Exchange& x) {
    auto guarded = [&x](const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            x.res = HttpResponse{500, {}, {}, {}};
        }
    };
    guarded([&x] { (*x.handler)(x.req, x.res); });
    if (x.res.later && !workers_) guarded([&x] { x.res.later(x.res); });
    if (x.res.later && workers_) {
        MHD_suspend_connection(c);
        // The worker sets ready before resuming, so the resumed onRequest sends the reply.
        bool queued = workers_->submit([guarded, &x, c] {
            guarded([&x] {
                auto later = std::move(x.res.later);
                later(x.res);
            });
            x.ready = true;
            MHD_resume_connection(c);
        });
        if (queued) return false;
        // Queue full: the connection resumes at once, and the reply is what the handler's first
        // step left, with later discarded.
        MHD_resume_connection(c);
    }
    x.res.later = nullptr;
    x.ready = true;
    return true;
}

// Called each tick. kBusy peers are never cut. With headMillis 5000, a peer in kHead for 6000 ms
// is shut down.
void HttpServer::sweep() {
    long long now = nowMillis();
    std::lock_guard lock(peersMutex_);
    for (Peer* p : peers_) {
        int phase = p->phase;
        long long age = now - p->since;
        bool late = (phase == Peer::kHead && age > limits_.headMillis) ||
                    (phase == Peer::kBody && age > limits_.bodyMillis);
        if (late && !p->cut && p->fd >= 0) {
            // The I/O thread sees the end of the stream and closes the connection.
            shutdown(p->fd, SHUT_RDWR);
            p->cut = true;
        }
    }
}

// Blocks until stop. It returns at once if stop already ran or bind has not succeeded.
void HttpServer::run() {
    std::unique_lock lock(runMutex_);
    if (stopRequested_ || listenFd_ < 0) return;
    if (limits_.workers > 0)
        workers_ = std::make_unique<Workers>(limits_.workers, limits_.maxQueued);
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO;
    // Suspending connections is only enabled when a worker pool exists.
    if (workers_) flags |= MHD_ALLOW_SUSPEND_RESUME;
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &HttpGlue::onRequest, this, MHD_OPTION_LISTEN_SOCKET, listenFd_,
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(std::max(1, limits_.ioThreads)),
        MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits_.maxPerAddress, MHD_OPTION_CONNECTION_LIMIT, limits_.maxConnections,
        MHD_OPTION_URI_LOG_CALLBACK, &HttpGlue::onUri, this, MHD_OPTION_NOTIFY_COMPLETED,
        &HttpGlue::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, &HttpGlue::onConnection, this,
        MHD_OPTION_END);
    if (!daemon_) {
        std::cerr << "lumopage-service: the HTTP server did not start\n";
        workers_.reset();
        return;
    }
    // The daemon now owns the listening socket, so the destructor must not close it.
    listenFd_ = -1;  // the daemon closes it
    // The tick is a quarter of the shorter deadline, clamped to 10..250 ms. Deadlines of 10000 and
    // 30000 give 250 ms; a head deadline of 20 gives 10 ms.
    unsigned tick = std::clamp(std::min(limits_.headMillis, limits_.bodyMillis) / 4, 10u, 250u);
    while (!stopRequested_) {
        // Wakes early when stop notifies.
        runCv_.wait_for(lock, std::chrono::milliseconds(tick));
        sweep();
    }
    lock.unlock();
    // Handlers still running finish and hand back their connections before the daemon ends.
    if (workers_) workers_->finish();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    workers_.reset();
}

// May be called from another thread, or before run. The flag is set under runMutex_ so the wait in
// run cannot miss it.
void HttpServer::stop() {
    {
        std::lock_guard lock(runMutex_);
        stopRequested_ = true;
    }
    runCv_.notify_all();
}

}  // namespace lumo
