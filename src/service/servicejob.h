#pragma once
// A service call run on a worker thread of its own, so that the windows keep working while the
// service answers. The requests made on that thread end early (within about a second) once
// the job is stopped, instead of waiting for the 30 s read time-out.
#include <atomic>
#include <functional>
#include <thread>

namespace lumo::service {

class ServiceJob {
  public:
    // Starts work on the job's thread. work runs there whole; it hands its result on itself
    // (the windows post it to their own thread).
    explicit ServiceJob(std::function<void()> work);
    // Stops the job and waits for its thread.
    ~ServiceJob();
    ServiceJob(const ServiceJob&) = delete;
    ServiceJob& operator=(const ServiceJob&) = delete;

    // Asks the job to stop: its running and later requests fail at once.
    void stop() { stop_ = true; }
    bool stopped() const { return stop_; }
    // True once work has returned.
    bool finished() const { return finished_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// True when the job running on this thread has been stopped (false outside a job).
bool jobStopped();

}  // namespace lumo::service
