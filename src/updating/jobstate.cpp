/*
 * Runs a job body on a detached thread and reports its end at most once. end and stop share the
 * gate, so whichever takes it first decides whether finish runs.
 */
#include "updating/jobstate.h"

#include <system_error>
#include <thread>
#include <utility>

namespace lumo {

bool JobState::waitForExit(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(exitMutex_);
    return exitCv_.wait_for(lock, timeout, [&] { return exited_; });
}

void JobState::end(const std::function<void()>& finish) {
    std::lock_guard<std::recursive_mutex> lock(gate_);
    if (stopped()) return;
    state_.store(kEnded);
    if (finish) finish();
}

void JobState::markExited() {
    std::lock_guard<std::mutex> lock(exitMutex_);
    exited_ = true;
    exitCv_.notify_all();
}

void JobState::launch(const std::shared_ptr<JobState>& job, std::function<bool()> body,
                      std::function<void()> finish) {
    {
        std::lock_guard<std::mutex> lock(job->exitMutex_);
        // Cleared before the thread exists, so a waitForExit right after launch waits instead of
        // seeing the previous run's true.
        job->exited_ = false;
    }
    try {
        std::thread([job, body = std::move(body), finish] {
            bool end = true;
            try {
                end = body();
            } catch (...) {
                // Any failure of a step ends the job: the window must not stay waiting.
            }
            if (end) {
                try {
                    job->end(finish);
                } catch (...) {
                }
            }
            // Set after end, so a waiter released by waitForExit finds the finish report already
            // made.
            job->markExited();
        }).detach();
    } catch (const std::system_error&) {
        job->markExited();
        job->end(finish);
    }
}

}  // namespace lumo
