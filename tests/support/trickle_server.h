#pragma once
// A loopback server whose every GET and POST answers 200 and then sends its body one byte at a
// time, a byte every 100 ms, for a minute: a reply that never stalls long enough for a read
// time-out. It notes whether the client hung up before the body was whole.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/loopback_server.h"

namespace lumo::test {

class TrickleServer {
  public:
    ~TrickleServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        server.stop();
    }

    // Waits (up to a generous bound) until a client hung up on a trickle; false if none did.
    bool waitForHangUp() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return hungUp_ > 0; });
    }
    // Bodies sent whole.
    int whole() {
        std::lock_guard lock(mutex_);
        return whole_;
    }

  private:
    static constexpr int kBytes = 600;

    void trickle(const httplib::Request&, httplib::Response& res) {
        auto sent = std::make_shared<int>(0);
        res.set_chunked_content_provider(
            "text/plain",
            [this, sent](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                if (*sent == kBytes) {
                    ++whole_;
                    sink.done();
                    return true;
                }
                // The pace of the trickle; a stopping server ends it at once.
                if (cv_.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return stopping_; }))
                    return false;
                lock.unlock();
                if (!sink.write("<", 1)) return false;
                ++*sent;
                return true;
            },
            // Called with false when the body ended early: the client went away.
            [this](bool success) {
                std::lock_guard lock(mutex_);
                if (!success && !stopping_) ++hungUp_;
                cv_.notify_all();
            });
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int hungUp_ = 0, whole_ = 0;

  public:
    LoopbackServer server{[this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { trickle(q, r); });
        s.Post(".*", [this](const httplib::Request& q, httplib::Response& r) { trickle(q, r); });
    }};
};

}  // namespace lumo::test
