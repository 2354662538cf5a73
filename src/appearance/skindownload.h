#pragma once
// A skin file downloaded on a worker thread (dskin's fetch). The sink is called on that thread:
// progress while bytes arrive, then done once. Destroying the job stops the transfer and waits
// for the thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace lumo::skin {

class SkinDownload {
  public:
    struct Sink {
        // Bytes received and the announced total (0 while unknown).
        std::function<void(long long received, long long total)> progress;
        // ok with the whole file, or false (no connection, an error status, too large, stopped,
        // or a file that reads as no skin).
        std::function<void(bool ok, std::string bytes)> done;
    };

    SkinDownload(std::string url, Sink sink);
    ~SkinDownload();
    SkinDownload(const SkinDownload&) = delete;
    SkinDownload& operator=(const SkinDownload&) = delete;

    void stop() { stop_ = true; }

  private:
    void run(std::string url);

    Sink sink_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace lumo::skin
