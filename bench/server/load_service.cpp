// A load program for lumopage-service: starts the given service binary afresh for each
// scenario (data in a fresh folder, loopback only) and drives it with plain sockets:
//   slow       500 idle connections and 16 clients trickling a head, then normal requests
//   keepalive  64 and 256 keep-alive clients reading a 200-book shelf
//   demo       the demo sites with keep-alive and with "Connection: close"
//   flood      16 clients sending wrong passwords beside one valid client
//   bigbody    8 clients posting 8 MB bodies, then the memory kept
// Clients come from several loopback addresses (127.0.0.x) like real readers do.
// usage: load_service SERVICE [SCENARIO...] [--seconds N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int freePort() {
    // Binding port 0 on loopback makes the kernel choose a port, which getsockname reads back. The
    // socket is closed again, and -1 is returned if either call fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// 127.0.0.N as a source address.
std::string source(int n) { return "127.0.0." + std::to_string(2 + n % 250); }

// A connected TCP socket with TCP_NODELAY (as libcurl does), or -1.
int connectFrom(const std::string& from, int port, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &src.sin_addr);
    // Binding the source address before connect makes the server see that 127.0.0.x as the peer.
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The millisecond timeout is split for timeval, so 1500 ms becomes {1, 500000}. These timeouts
    // make a stalled send or recv fail instead of hanging.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        // A loop handles partial sends. MSG_NOSIGNAL turns a closed peer into an error return
        // instead of SIGPIPE.
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

struct Reply {
    int status = 0;
    bool close = false;
    std::string body;
};

// Reads one response with a Content-Length (or up to the end without one).
bool readReply(int fd, std::string& pending, Reply& r) {
    // pending holds bytes already read past the previous reply, so a keep-alive connection keeps
    // its pipelined data across calls.
    char buf[65536];
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    std::string head = pending.substr(0, headEnd);
    // Only the head is lowercased, so header names match regardless of case while the body stays
    // as sent.
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The status is the number after the first space, e.g. "http/1.1 200 ok" gives 200.
    r.status = std::atoi(head.c_str() + head.find(' ') + 1);
    r.close = head.find("connection: close") != std::string::npos;
    size_t lenAt = head.find("content-length:");
    pending.erase(0, headEnd + 4);
    // Without a length, the body runs until the peer closes or the receive timeout ends the read,
    // so the connection is treated as closed.
    if (lenAt == std::string::npos) {
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) pending.append(buf, static_cast<size_t>(n));
        r.body.swap(pending);
        pending.clear();
        r.close = true;
        return true;
    }
    // 15 is the length of "content-length:"; strtoull skips the spaces after it.
    size_t len = std::strtoull(head.c_str() + lenAt + 15, nullptr, 10);
    while (pending.size() < len) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    r.body = pending.substr(0, len);
    // Bytes beyond this body stay in pending for the next reply.
    pending.erase(0, len);
    return true;
}

std::string post(const std::string& path, const std::string& body, bool keepAlive = true) {
    // Connection: close is added only for non-keep-alive requests; HTTP/1.1 keeps the connection
    // open otherwise.
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: load\r\n" +
           (keepAlive ? "" : "Connection: close\r\n") +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string& path, bool keepAlive = true) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: load\r\n" +
           (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

// A keep-alive client that reconnects when the server closes.
class Client {
  public:
    Client(std::string from, int port, int timeoutMs = 30000)
        : from_(std::move(from)), port_(port), timeoutMs_(timeoutMs) {}
    ~Client() { drop(); }
    bool ask(const std::string& request, Reply& r) {
        // Two attempts cover a kept connection that the server has since closed: the first send or
        // read fails, the socket is dropped, and one fresh connection is tried. A failed connect
        // ends at once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0) fd_ = connectFrom(from_, port_, timeoutMs_);
            if (fd_ < 0) return false;
            if (sendAll(fd_, request) && readReply(fd_, pending_, r)) {
                // When the server says it will close, the socket is dropped so the next ask starts
                // a new connection.
                if (r.close) drop();
                return true;
            }
            drop();
        }
        return false;
    }
    void drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        // Leftover bytes belong to the old connection and must not be parsed as the next reply.
        pending_.clear();
    }

  private:
    std::string from_;
    int port_;
    int timeoutMs_;
    int fd_ = -1;
    std::string pending_;
};

// The vector is taken by copy so sorting leaves the caller's data alone. The index floor(size·p)
// is clamped to the last element, so p = 1.0 gives the maximum; with 10 values, p = 0.99 picks
// index 9.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

long rssKb(pid_t pid, const char* field) {
    // The named line of /proc/PID/status is read, and the kilobyte count after the field and one
    // separator is returned; the result is -1 if no line matches.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

// One run of the service with its own data folder.
class Service {
  public:
    // The constructor makes a temporary data folder and two ports, adds the reader through the
    // binary's own command, forks the server, waits until it accepts, then saves a shelf.
    Service(const std::string& binary, bool cheapHash) {
        char tmpl[] = "/tmp/lumo-load.XXXXXX";
        dir_ = mkdtemp(tmpl);
        port = freePort();
        demoPort = freePort();
        // The cheap-hash variable is set for both the user-add command (as a shell prefix) and the
        // serve child (via setenv).
        std::string env = cheapHash ? "LUMOPAGE_SERVICE_CHEAP_HASH=1 " : "";
        std::string cmd = "printf 'secret\\n' | " + env + binary + " user add reader --data " +
                          dir_ + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::cerr << "user add failed\n";
        pid = fork();
        if (pid == 0) {
            // In the child, stderr goes to a log file in the data folder. _exit(127) runs only if
            // execl fails.
            int fd = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            std::string listen = "127.0.0.1:" + std::to_string(port);
            std::string demo = "127.0.0.1:" + std::to_string(demoPort);
            if (cheapHash) setenv("LUMOPAGE_SERVICE_CHEAP_HASH", "1", 1);
            execl(binary.c_str(), binary.c_str(), "serve", "--listen", listen.c_str(), "--data",
                  dir_.c_str(), "--demo-listen", demo.c_str(), nullptr);
            _exit(127);
        }
        // Polls for up to 500 attempts, 10 ms apart, until the service accepts a connection.
        for (int i = 0; i < 500; ++i) {
            int fd = connectFrom("127.0.0.1", port, 1000);
            if (fd >= 0) {
                close(fd);
                break;
            }
            usleep(10000);
        }
        // A 200-book shelf.
        std::string form = "username=reader&password=secret";
        // The form carries 200 indexed fields per book, and upcount gives their number.
        for (int i = 0; i < 200; ++i) {
            std::string n = std::to_string(i);
            form += "&bookname" + n + "=%B5%DA" + n + "%B1%BE&authorname" + n +
                    "=%D7%F7%D5%DF&booktype" + n + "=%D0%FE%BB%C3&downurl" + n +
                    "=http%3A%2F%2F127.0.0.1%3A8791%2Fgbk%2Fbook%2F" + n + "%2F";
        }
        form += "&upcount=200";
        Client c("127.0.0.1", port);
        Reply r;
        // A failed save is only reported; the scenario still runs.
        if (!c.ask(post("/lp_bookstacksave.php", form), r) || r.body != "<ok>")
            std::cerr << "shelf save failed: " << r.status << " " << r.body << "\n";
    }
    ~Service() {
        // SIGTERM and then waitpid reap the child before its data folder is removed.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::system(("rm -rf " + dir_).c_str());
    }
    pid_t pid = -1;
    int port = 0;
    int demoPort = 0;

  private:
    std::string dir_;
};

// One shared, pre-built request that reads the reader's shelf.
const std::string kGetStack = post("/lp_getstack.php", "username=reader&password=secret");

void slow(const std::string& binary) {
    Service s(binary, true);
    std::atomic<bool> stop{false};
    std::vector<int> idle;
    // 500 connections are opened and left silent, spread over 25 source addresses.
    for (int i = 0; i < 500; ++i) {
        int fd = connectFrom(source(10 + i % 25), s.port, 5000);
        if (fd >= 0) idle.push_back(fd);
    }
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 16; ++i)
        tricklers.emplace_back([&, i] {
            std::string head = post("/lp_getstack.php", "username=reader&password=secret");
            while (!stop) {
                int fd = connectFrom(source(40 + i), s.port, 5000);
                if (fd < 0) break;
                // Each trickler sends the request one byte every 2 s, opening a new connection
                // whenever the server drops it.
                for (char c : head) {
                    if (stop || send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
                    // The 2 s pause is split into 100 ms steps so stop is noticed within about 100
                    // ms.
                    for (int k = 0; k < 20 && !stop; ++k) usleep(100000);
                }
                close(fd);
            }
        });
    // Half a second lets the idle and trickling connections settle before timing starts.
    usleep(500000);
    std::vector<double> times;
    int failed = 0;
    auto start = Clock::now();
    // Up to 20 normal requests, 200 ms apart, stopping early after 60 s. Each uses a new Client
    // and so a new connection.
    for (int i = 0; i < 20 && msSince(start) < 60000; ++i) {
        Client c(source(0), s.port, 20000);
        Reply r;
        auto t0 = Clock::now();
        bool ok = c.ask(kGetStack, r) && r.body.rfind("<ok>", 0) == 0;
        if (ok)
            times.push_back(msSince(t0));
        else
            ++failed;
        usleep(200000);
    }
    stop = true;
    for (auto& t : tricklers) t.join();
    for (int fd : idle) close(fd);
    std::printf("slow: idle=%zu trickling=16 answered=%zu failed=%d p50_ms=%.1f max_ms=%.1f\n",
                idle.size(), times.size(), failed, percentile(times, 0.5),
                times.empty() ? 0 : *std::max_element(times.begin(), times.end()));
}

struct LoadResult {
    double perSecond = 0, p50 = 0, p99 = 0, max = 0;
    long errors = 0;
};

LoadResult load(int port, int clients, double seconds, const std::string& request,
                const char* expect) {
    std::vector<std::vector<double>> lat(clients);
    std::atomic<long> errors{0};
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Client client(source(10 + c % 16), port, 20000);
            Reply r;
            while (Clock::now() < deadline) {
                auto t0 = Clock::now();
                if (client.ask(request, r) && r.body.find(expect) != std::string::npos)
                    lat[c].push_back(msSince(t0));
                else
                    ++errors;
            }
        });
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    // The rate uses the nominal seconds, and percentile 1.0 gives the maximum latency.
    return {static_cast<double>(all.size()) / seconds, percentile(all, 0.5), percentile(all, 0.99),
            percentile(all, 1.0), errors.load()};
}

void keepalive(const std::string& binary, double seconds) {
    Service s(binary, true);
    // The same service instance serves both client counts in turn.
    for (int clients : {64, 256}) {
        LoadResult r = load(s.port, clients, seconds, kGetStack, "</book>");
        std::printf(
            "keepalive: clients=%d requests_per_s=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.0f "
            "errors=%ld\n",
            clients, r.perSecond, r.p50, r.p99, r.max, r.errors);
    }
}

void demo(const std::string& binary, double seconds) {
    Service s(binary, true);
    for (bool keep : {true, false}) {
        // Load goes to the demo listener, once with keep-alive and once with "Connection: close"
        // on every request.
        LoadResult r = load(s.demoPort, 16, seconds, get("/gbk/book/1/1.html", keep), "</html>");
        std::printf("demo: clients=16 %s requests_per_s=%.0f p50_ms=%.2f p99_ms=%.2f errors=%ld\n",
                    keep ? "keep-alive" : "close", r.perSecond, r.p50, r.p99, r.errors);
    }
}

void flood(const std::string& binary, double seconds) {
    // Real password hashing is used here, unlike the other scenarios.
    Service s(binary, false);
    {
        // The valid reader logged in before the flood began.
        Client c(source(0), s.port);
        Reply r;
        c.ask(kGetStack, r);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> floodCount{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 16; ++i)
        flooders.emplace_back([&, i] {
            Client c("127.0.0.1", s.port, 60000);
            Reply r;
            std::string req =
                post("/lp_login.php", "username=reader&password=wrong" + std::to_string(i));
            while (!stop)
                if (c.ask(req, r)) ++floodCount;
        });
    std::vector<double> times;
    long failed = 0;
    long peak = 0;
    auto start = Clock::now();
    Client c(source(0), s.port, 60000);
    while (msSince(start) < seconds * 1000) {
        Reply r;
        auto t0 = Clock::now();
        if (c.ask(kGetStack, r) && r.body.find("</book>") != std::string::npos)
            times.push_back(msSince(t0));
        else
            ++failed;
        // RSS is sampled once per valid request, about every 20 ms plus the request time, to track
        // its peak.
        peak = std::max(peak, rssKb(s.pid, "VmRSS:"));
        usleep(20000);
    }
    stop = true;
    for (auto& t : flooders) t.join();
    std::printf(
        "flood: wrong_per_s=%.0f valid=%zu valid_failed=%ld valid_p50_ms=%.1f "
        "valid_p99_ms=%.1f rss_peak_mb=%.0f hwm_mb=%.0f\n",
        static_cast<double>(floodCount) / seconds, times.size(), failed, percentile(times, 0.5),
        percentile(times, 0.99), static_cast<double>(peak) / 1024,
        static_cast<double>(rssKb(s.pid, "VmHWM:")) / 1024);
}

void bigbody(const std::string& binary) {
    Service s(binary, true);
    long before = rssKb(s.pid, "VmRSS:");
    // Eight threads each post ten 8 MB bodies, which gives the 80 in the report.
    std::string pad(8'000'000, 'x');
    std::string req = post("/lp_login.php", "username=reader&password=secret&pad=" + pad);
    std::atomic<long> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            Client c(source(10 + i), s.port);
            Reply r;
            for (int k = 0; k < 10; ++k)
                if (c.ask(req, r) && r.body == "<ok>") ++ok;
        });
    for (auto& t : threads) t.join();
    // The high-water mark is read right after the load. RSS is read again after 2 s to show how
    // much memory is kept.
    long hwm = rssKb(s.pid, "VmHWM:");
    usleep(2000000);
    std::printf("bigbody: ok=%ld/80 rss_before_mb=%.0f peak_mb=%.0f rss_after_mb=%.0f\n", ok.load(),
                static_cast<double>(before) / 1024, static_cast<double>(hwm) / 1024,
                static_cast<double>(rssKb(s.pid, "VmRSS:")) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: load_service SERVICE [slow|keepalive|demo|flood|bigbody...] "
                     "[--seconds N]\n";
        return 2;
    }
    // SIGPIPE is ignored as well, for writes made without MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);
    rlimit lim{};
    // The soft descriptor limit is raised to the hard limit, since the scenarios hold hundreds of
    // sockets at once.
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    std::string binary = argv[1];
    double seconds = 10;
    std::vector<std::string> scenarios;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // --seconds consumes the next argument; any other word is taken as a scenario name.
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            scenarios.push_back(a);
    }
    // With no scenario named, all five run in order.
    if (scenarios.empty()) scenarios = {"slow", "keepalive", "demo", "flood", "bigbody"};
    for (const auto& s : scenarios) {
        if (s == "slow")
            slow(binary);
        else if (s == "keepalive")
            keepalive(binary, seconds);
        else if (s == "demo")
            demo(binary, seconds);
        else if (s == "flood")
            flood(binary, seconds);
        else if (s == "bigbody")
            bigbody(binary);
        else
            std::cerr << "unknown scenario " << s << "\n";
        // Each scenario's line is flushed as soon as it finishes.
        std::fflush(stdout);
    }
    return 0;
}
