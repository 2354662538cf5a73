#pragma once
// An in-process HTTP server (cpp-httplib) on 127.0.0.1 and a free port, serving on a thread of
// its own, for tests and benchmarks that fetch pages. Header only, so that bench/ can use it;
// whoever includes it links cpp-httplib.
//
// httplib's stop() does nothing until listen_after_bind() has begun on the serving thread: a
// stop that comes sooner is lost and the join waits in accept() for ever. So the server is
// running when the constructor returns, and stop() is the only way it ends.
#include <httplib.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumo::test {

class LoopbackServer {
  public:
    // Registers the routes on the server (they may also replace its task queue) and starts it;
    // it accepts connections on return. Throws when no port could be had or it did not start.
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        // Handlers that block (a reply that never comes) must not hold up the others.
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        if (routes) routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("loopback server: no free port");
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            ended_ = true;
        });
        // The socket already listens after the bind; wait only until stop() can reach the loop.
        while (!server_.is_running() && !ended_) std::this_thread::yield();
        if (!server_.is_running()) {
            thread_.join();
            throw std::runtime_error("loopback server: did not start");
        }
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Stops the server and waits for its thread; later connections are refused. Handlers still
    // running are waited for, so release whatever they wait on first. Idempotent.
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const { return url("/"); }
    // "http://127.0.0.1:<port>" followed by `path` (which starts with "/").
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httplib::Server& server() { return server_; }

  private:
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = -1;
};

}  // namespace lumo::test
