#pragma once
// An in-process HTTP server on 127.0.0.1 and a free port, for tests that fetch pages.
#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace lumo::test {

class LoopbackServer {
  public:
    // Registers the routes on the server and starts it; it accepts connections on return.
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes);
    ~LoopbackServer();  // stops the server and waits for its thread
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const;
    // baseUrl() without its last "/" followed by `path` (which starts with "/").
    std::string url(const std::string& path) const;

    httplib::Server& server() { return server_; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

}  // namespace lumo::test
