#pragma once
// The search driver (TThreadSearch): hands the sites out to `sscount` workers, frees a slot
// the moment its worker ends, and gives each site its fetch's time-out (ssout) and a grace
// for its rule; a worker past that is told to stop and no longer holds its slot. One driver
// per search.
#include <memory>
#include <thread>
#include <vector>

#include "search/searchsink.h"
#include "search/searchsites.h"
#include "search/searchworker.h"

namespace lumo::search {

// The longest fetch time-out and grace a search takes, so every site's deadline is bounded.
constexpr int kMaxTimeoutMs = 30000;
constexpr int kMaxGraceMs = 5000;

class TThreadSearch {
  public:
    TThreadSearch(std::vector<SearchSite> sites, SearchRequest request, SearchOptions options,
                  std::shared_ptr<SearchSink> sink);
    // Stops the search; the threads finish on their own (they own what they use).
    ~TThreadSearch();
    TThreadSearch(const TThreadSearch&) = delete;
    TThreadSearch& operator=(const TThreadSearch&) = delete;

    void start();
    // "停止": nothing is reported after it but the one searchEnded() (if not yet sent).
    void stop();
    // "准确搜索" changed while the search runs: workers read it at every match.
    void setExact(bool exact);
    // True until the search has ended or was stopped.
    bool running() const;
    // Waits until the driver and every worker have ended (the command line, tests).
    void wait();

  private:
    static void drive(std::shared_ptr<SearchState> state);

    std::shared_ptr<SearchState> state_;
    std::thread driver_;
};

// Slots and time-out from the settings texts sscount and ssout (whole numbers, kept to
// 1..10 and 1..30; anything else gives the defaults 5 and 10 s).
SearchOptions optionsFromSettings(const std::string& sscount, const std::string& ssout);

}  // namespace lumo::search
