#pragma once
// What every core job of this folder shares with its thread: the job runs on a thread of its
// own with a cooperative stop (the state, tested before and after every fetch and rule step),
// and a gate held around every use of the library, every file write and every report. Once
// stop() has taken the gate, nothing of the job reaches the outside again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace lumo {

class JobState {
  public:
    static constexpr int kRunning = 1;
    static constexpr int kEnded = 2;  // ended or stopped

    bool stopped() const { return state_.load() != kRunning; }
    int state() const { return state_.load(); }

    // Runs f under the gate if the job still runs; false when it was stopped.
    template <class F>
    bool locked(F&& f) {
        std::lock_guard<std::recursive_mutex> lock(gate_);
        if (stopped()) return false;
        f();
        return true;
    }

    // Never waits for a fetch: only for a step under the gate.
    void stop() {
        std::lock_guard<std::recursive_mutex> lock(gate_);
        state_.store(kEnded);
    }

    // Waits until the thread has left (true), or the time is up (false). True when the thread
    // was never started.
    bool waitForExit(std::chrono::milliseconds timeout) const;

    // Runs body on a detached thread. body gives true to end through finish (the job's "it
    // ended" report, run once under the gate unless a stop came first), false when it left
    // after a stop. An exception in body ends the job through finish: it never reaches the
    // program. If no thread can be made, the job ends at once.
    static void launch(const std::shared_ptr<JobState>& job, std::function<bool()> body,
                       std::function<void()> finish);

  private:
    void end(const std::function<void()>& finish);
    void markExited();

    std::atomic<int> state_{kRunning};
    // Recursive so that a report may call stop() from inside.
    std::recursive_mutex gate_;
    mutable std::mutex exitMutex_;
    mutable std::condition_variable exitCv_;
    bool exited_ = true;
};

}  // namespace lumo
