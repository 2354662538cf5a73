#pragma once
// Loopback proxies that record what they are asked and answer for a made-up internet:
// an HTTP forward proxy and a SOCKS5 server. Sites may use names that do not resolve (such
// as novel.invalid), so a page that arrives proves that the proxy carried the request.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace lumo::test {

// The body for an absolute address ("http://host/path?query"), or nullopt for a 404.
using Origin = std::function<std::optional<std::string>(const std::string& url)>;

class HttpProxy {
  public:
    struct Seen {
        std::string target;     // the request line's target: absolute-form through a proxy
        std::string proxyAuth;  // Proxy-Authorization, "" when absent
    };
    explicit HttpProxy(Origin origin);
    int port() const { return server_.port(); }
    std::vector<Seen> seen() const;

  private:
    Origin origin_;
    mutable std::mutex m_;
    std::vector<Seen> seen_;
    LoopbackServer server_;
};

class Socks5Proxy {
  public:
    struct Seen {
        std::vector<int> methods;  // authentication methods the client offered
        int addressType = 0;       // 3: a host name, left to the proxy to resolve
        std::string host;
        int port = 0;
        std::string target;  // the HTTP request's target carried through the tunnel
    };
    explicit Socks5Proxy(Origin origin);
    ~Socks5Proxy();
    int port() const { return port_; }
    std::vector<Seen> seen() const;

  private:
    void serve(int fd);

    Origin origin_;
    mutable std::mutex m_;
    std::vector<Seen> seen_;
    std::vector<std::thread> workers_;
    LoopbackServer site_;  // what the tunnels reach, whatever host they name
    int listen_ = -1;
    int port_ = 0;
    std::thread acceptor_;
};

}  // namespace lumo::test
