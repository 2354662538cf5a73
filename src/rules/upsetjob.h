#pragma once
// The rule file refresh as a job on a worker thread of its own, so that the window keeps
// working while the service answers.
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "rules/rulefile.h"

namespace lumo {

class UpsetJob {
  public:
    using Done = std::function<void(std::optional<RuleRefresh>)>;

    // Starts fetchRuleRefresh on its thread; `done` runs on that thread with the result, so
    // the caller hands it to the thread that installs it (installRuleRefresh).
    UpsetJob(UpsetContext context, Done done);
    // Stops the fetch and waits for the thread (about a second at most); `done` may already
    // have run, or runs with nothing.
    ~UpsetJob();
    UpsetJob(const UpsetJob&) = delete;
    UpsetJob& operator=(const UpsetJob&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace lumo
