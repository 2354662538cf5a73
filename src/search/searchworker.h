#pragma once
// One search's shared state and the worker that searches one site (TThreadSearchxx).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/searchsink.h"
#include "search/searchsites.h"

namespace lumo::search {

// The time a search's deadlines are measured in: steady_clock unless a test moves its own.
using SearchClock = std::function<std::chrono::steady_clock::time_point()>;

// Bounds on what one search takes from the sites, and its timing.
struct SearchOptions {
    int sscount = 5;                         // sites asked at once (slots), 1..10
    int timeoutMs = 10000;                   // ssout x 1000: read time-out of a fetch
    // A site's time after its fetch's time-out, for its page rule and matches: a site that
    // answers within timeoutMs is listed, one that takes longer than both is dropped.
    int graceMs = 2000;
    std::chrono::milliseconds cycle{100};    // how often the driver looks at its slots
    SearchClock clock;                       // empty: steady_clock
    size_t maxRowsPerSite = 200;             // rows one site may add
    size_t maxRowsTotal = 2000;              // rows one search may list
    size_t maxPageBytes = 4u * 1024 * 1024;  // a bigger result page counts as failed
    size_t maxFieldBytes = 1024;             // name, author, latest chapter
    size_t maxUrlBytes = 2048;               // chapter list address

    std::chrono::steady_clock::time_point now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
    // How long one site may hold its slot from its start.
    std::chrono::milliseconds siteTime() const {
        return std::chrono::milliseconds(timeoutMs) + std::chrono::milliseconds(graceMs);
    }
};

// What the user asked for: the text as typed (GBK, not trimmed) and the kind.
struct SearchRequest {
    std::string text;
    bool byAuthor = false;
    bool exact = false;
};

// Shared by the driver, its workers and the owner; it lives as long as any of them.
struct SearchState {
    std::vector<SearchSite> sites;
    SearchRequest request;
    std::string encoded;  // encodestr(request.text)
    SearchOptions options;
    std::shared_ptr<SearchSink> sink;

    std::atomic<bool> running{true};
    std::atomic<bool> exact{false};  // read at every match, so a late change still counts

    // Every report goes through this lock with the running state tested under it, so
    // nothing is reported once the search is stopped or ended.
    std::mutex gate;
    bool ended = false;
    int rows = 0;

    // A worker's end wakes the driver at once.
    std::mutex wakeMutex;
    std::condition_variable wake;
    unsigned finished = 0;

    // Ends the search once: running off, then searchEnded(). False when already ended.
    bool end();
};

class TThreadSearchxx {
  public:
    TThreadSearchxx(std::shared_ptr<SearchState> state, int slot, size_t site);
    ~TThreadSearchxx();  // joins
    TThreadSearchxx(const TThreadSearchxx&) = delete;
    TThreadSearchxx& operator=(const TThreadSearchxx&) = delete;

    void start();
    // Tells the worker to stop: it reports nothing more and gives up its fetch.
    void stop() { stopped_ = true; }
    bool finished() const { return finished_; }
    void join();

    int slot() const { return slot_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

  private:
    void run();
    bool going() const { return !stopped_ && state_->running; }
    void searchPage(const SearchSite& site);

    std::shared_ptr<SearchState> state_;
    int slot_;
    size_t site_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> finished_{false};
    std::chrono::steady_clock::time_point started_;
    std::thread thread_;
};

}  // namespace lumo::search
