#pragma once
// lumopage-service in process on a free loopback port, serving on a thread of its own.
#include <memory>
#include <string>
#include <thread>

#include "server/service_server.h"

namespace lumo::test {

// What a test service runs with: its data folder, cheap password hashing, no demo sites.
inline ServiceOptions testServiceOptions(const std::string& dataDir) {
    ServiceOptions o;
    o.dataDir = dataDir;
    o.cheapHashing = true;
    o.demoPort = 0;
    return o;
}

class LoopbackService {
  public:
    LoopbackService() = default;
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;
    ~LoopbackService() { stop(); }

    // Opens the service and starts serving; false with the reason in error.
    bool start(const ServiceOptions& options, std::string& error) {
        server_ = std::make_unique<ServiceServer>(options);
        if (!server_->open(error)) return false;
        port_ = server_->bind("127.0.0.1", 0, error);
        if (port_ <= 0) return false;
        thread_ = std::thread([this] { server_->run(); });
        return true;
    }

    // Stops serving and waits for the thread to end; later requests find nobody listening.
    void stop() {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    ServiceServer& server() { return *server_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string base() const {
        return std::string("http://127.0.0.1:").append(std::to_string(port_)).append("/");
    }

  private:
    std::unique_ptr<ServiceServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace lumo::test
