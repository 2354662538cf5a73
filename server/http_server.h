#pragma once
// The HTTP transport of the service and the demo sites: libmicrohttpd with a few epoll
// threads, so idle and slow clients hold a connection each, never a thread. A request's head
// and body must arrive within their time-outs; each client address may hold a bounded number
// of connections. Handlers run on the I/O threads and leave slow work to a small pool;
// they see the whole body, and a body over the limit never reaches them.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "server/access_log.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace lumo {

// True for a loopback address as HttpRequest::client gives it: 127.0.0.0/8, ::1, and
// IPv4 loopback mapped into IPv6 (a peer of a socket bound to "::").
bool isLoopbackAddress(const std::string& address);

struct HttpRequest {
    std::string method;  // HEAD is answered by the GET routes
    std::string target;  // path and query as they arrived
    std::string version;
    std::string path;  // decoded
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> matches;  // of the route's pattern; [0] is the whole path
    std::string body;
    std::string client;  // address of the client (behind a trusted proxy: as it says)

    // The first value of a query parameter; "" when missing.
    std::string param(const std::string& name) const;
    // A header by its case-insensitive name; "" when missing.
    std::string header(const std::string& name) const;
    bool isMultipart() const;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType;  // none when empty
    // Slow work (a password hash) that a handler leaves for a worker, so the I/O thread goes
    // on with other connections. The reply set beside it stands when no worker can take it.
    std::function<void(HttpResponse&)> later;

    void set(std::string content, const char* type) {
        body = std::move(content);
        contentType = type;
    }
};

class HttpServer {
  public:
    using Handler = std::function<void(HttpRequest&, HttpResponse&)>;

    struct Limits {
        // Handlers run on the I/O threads; their slow parts (HttpResponse::later) on the
        // workers, with a bounded queue.
        int ioThreads = 4;
        int workers = 0;
        size_t maxQueued = 64;
        size_t maxBody = 8u << 20;
        // The reply to a body over maxBody (status 413).
        std::string tooLargeBody;
        std::string tooLargeType = "text/plain";
        // Seconds without any byte before a connection is closed.
        unsigned idleSeconds = 30;
        // A request's head (from the connection or the previous reply) and its body.
        unsigned headMillis = 10000;
        unsigned bodyMillis = 120000;
        unsigned maxPerAddress = 64;  // 0: no cap
        unsigned maxConnections = 10000;
        std::shared_ptr<AccessLog> accessLog;
        // Peers whose X-Forwarded-For names the client (its last address).
        std::vector<std::string> trustedProxies;
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Patterns are regular expressions over the whole decoded path; the first match wins.
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);

    Limits& limits() { return limits_; }

    // Binds and listens without SO_REUSEPORT, so a port another program holds is refused
    // instead of shared. The bound port (a free one for port 0), or -1 with a reason.
    int bind(const std::string& host, int port, std::string& error);
    // Serves until stop(); stop() works whenever it is called, also before run().
    void run();
    void stop();

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    struct Exchange;
    struct Peer;
    class Workers;

    friend struct HttpGlue;
    // Runs the handler; false when its slow part went to a worker and the reply comes after
    // the connection resumes.
    bool dispatch(MHD_Connection* c, Exchange& x);
    void sweep();

    std::vector<Route> routes_;
    Limits limits_;
    int listenFd_ = -1;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<Workers> workers_;

    std::mutex runMutex_;
    std::condition_variable runCv_;
    bool stopRequested_ = false;

    // Live connections, for the head and body time-outs.
    std::mutex peersMutex_;
    std::vector<Peer*> peers_;
};

}  // namespace lumo
