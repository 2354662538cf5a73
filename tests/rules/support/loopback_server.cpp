#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace lumo::test {

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    // Handlers that block (a reply that never comes) must not hold up the others.
    server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
    if (routes) routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: no free port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens after the bind; wait only until stop() can reach the loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace lumo::test
