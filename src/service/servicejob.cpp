/*
 * Runs each job's work on a thread of its own and points a thread-local at that job's stop flag,
 * so jobStopped() on that thread reports whether the job was stopped.
 */
#include "service/servicejob.h"

namespace lumo::service {
namespace {
thread_local const std::atomic<bool>* currentStop = nullptr;
}

ServiceJob::ServiceJob(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        currentStop = &stop_;
        // An exception ends this job, never the program.
        try {
            if (work && !stop_) work();
        } catch (...) {
        }
        currentStop = nullptr;
        finished_ = true;
    });
}

ServiceJob::~ServiceJob() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool jobStopped() { return currentStop && *currentStop; }

}  // namespace lumo::service
