/*
 * Two loopback proxies that record what clients ask of them and answer from an `Origin` callback.
 * `HttpProxy` is a `LoopbackServer` whose catch-all GET handler logs each request's target and
 * Proxy-Authorization header, then answers. `Socks5Proxy` runs its own accept loop on a raw
 * loopback socket and gives each connection a worker thread. The worker does the SOCKS5 handshake,
 * records the offered methods, address type, host and port, then relays bytes to the internal
 * `site_` server, whatever host was named. That server's handler fills in the matching record's
 * target. Handler threads and workers share `seen_` under `m_`, and `seen()` returns a copy.
 */
#include "support/proxy_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lumo::test {
namespace {

// `recv` may deliver fewer bytes than asked, so it loops. It returns false on end of stream (0) or
// error, leaving `out` partly filled.
bool readExact(int fd, unsigned char* out, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, out, n, 0);
        if (r <= 0) return false;
        out += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// `MSG_NOSIGNAL` makes a write to a closed peer fail with an error return instead of raising
// SIGPIPE in the test process.
bool writeAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// An empty `Origin` or a nullopt body both give a 404. Otherwise the body is served as text/html.
void answer(const Origin& origin, const std::string& url, httplib::Response& res) {
    if (auto body = origin ? origin(url) : std::nullopt)
        res.set_content(*body, "text/html");
    else
        res.status = 404;
}

}  // namespace

HttpProxy::HttpProxy(Origin origin)
    : origin_(std::move(origin)), server_([this](httplib::Server& s) {
          s.set_keep_alive_timeout(1);
          s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
              {
                  std::lock_guard lock(m_);
                  // The request is recorded before it is answered, so `seen()` already lists it by
                  // the time the client reads the reply.
                  seen_.push_back({req.target, req.get_header_value("Proxy-Authorization")});
              }
              answer(origin_, req.target, res);
          });
      }) {}

std::vector<HttpProxy::Seen> HttpProxy::seen() const {
    std::lock_guard lock(m_);
    return seen_;
}

Socks5Proxy::Socks5Proxy(Origin origin)
    : origin_(std::move(origin)), site_([this](httplib::Server& s) {
          s.set_keep_alive_timeout(1);
          s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
              {
                  // Connections to several hosts may be open at once: the request belongs to
                  // the newest one of its host that has none yet.
                  std::string host = req.get_header_value("Host");
                  host = host.substr(0, host.find(':'));
                  std::lock_guard lock(m_);
                  for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
                      if (it->target.empty() && it->host == host) {
                          it->target = req.target;
                          break;
                      }
              }
              answer(origin_, "http://" + req.get_header_value("Host") + req.target, res);
          });
      }) {
    // `sin_port` stays 0 from the value-initialisation, so the kernel picks a free port, and
    // `getsockname` reads it back into `port_`.
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("socks5 proxy: no free port");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
        for (;;) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;  // the listening socket was shut down
            std::lock_guard lock(m_);
            // `workers_` is extended under `m_` because the destructor swaps it out under the same
            // lock.
            workers_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    });
}

Socks5Proxy::~Socks5Proxy() {
    ::shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_);
        workers.swap(workers_);
    }
    // Workers are joined outside the lock, because a worker takes `m_` to append its record and
    // would otherwise wait forever.
    for (auto& t : workers) t.join();
}

std::vector<Socks5Proxy::Seen> Socks5Proxy::seen() const {
    std::lock_guard lock(m_);
    return seen_;
}

// Greeting, one CONNECT, then bytes both ways between the client and the site server.
void Socks5Proxy::serve(int fd) {
    Seen seen;
    unsigned char head[2];
    // The greeting is the version byte 5, then the count of method bytes that follow.
    if (!readExact(fd, head, 2) || head[0] != 5) return;
    std::vector<unsigned char> methods(head[1]);
    if (!readExact(fd, methods.data(), methods.size())) return;
    seen.methods.assign(methods.begin(), methods.end());
    bool noAuth = false;
    // Method 0 means no authentication. When it is missing, the reply 0xFF refuses every method
    // and the connection ends.
    for (unsigned char m : methods) noAuth = noAuth || m == 0;
    const unsigned char choice[2] = {5, static_cast<unsigned char>(noAuth ? 0 : 0xFF)};
    if (!writeAll(fd, choice, 2) || !noAuth) return;
    unsigned char req[4];
    // The request header is version, command, reserved and address type. Only command 1 (CONNECT)
    // goes on.
    if (!readExact(fd, req, 4) || req[0] != 5 || req[1] != 1) return;
    seen.addressType = req[3];
    // Type 3 is a length-prefixed host name and type 1 is four IPv4 bytes, written out dotted. Any
    // other type ends the connection.
    if (req[3] == 3) {
        unsigned char n;
        if (!readExact(fd, &n, 1)) return;
        seen.host.resize(n);
        if (!readExact(fd, reinterpret_cast<unsigned char*>(seen.host.data()), n)) return;
    } else if (req[3] == 1) {
        unsigned char a[4];
        if (!readExact(fd, a, 4)) return;
        seen.host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
                    "." + std::to_string(a[3]);
    } else {
        return;
    }
    unsigned char p[2];
    if (!readExact(fd, p, 2)) return;
    // The port comes big-endian. For example, bytes 0x1F 0x90 give 8080.
    seen.port = p[0] << 8 | p[1];
    {
        std::lock_guard lock(m_);
        // The record is stored before the upstream connect, so a request still shows in `seen()`
        // if that connect fails.
        seen_.push_back(seen);
    }
    int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(site_.port()));
    if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (up >= 0) ::close(up);
        return;
    }
    const unsigned char ok[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
    if (writeAll(fd, ok, sizeof ok)) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[16384];
        for (bool open = true; open;) {
            // No traffic for 10 s, or a poll error, ends the relay.
            if (::poll(fds, 2, 10000) <= 0) break;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                // Data read on one side is written to the other (`1 - i`). End of stream, a read
                // error or a failed write closes both.
                open = n > 0 && writeAll(fds[1 - i].fd, buf, static_cast<size_t>(n));
            }
        }
    }
    ::close(up);
}

}  // namespace lumo::test
