#pragma once
// The search benchmarks' sites: 10 of them on one loopback server whose search page ("/s")
// answers after 200 ms with one result, searched on 5 slots; and a sink of the search core
// that only notes when the first row came and when the search ended.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/searchsink.h"
#include "search/searchthread.h"
#include "support/loopback_server.h"
#include "support/timing.h"

namespace lumo::bench {

constexpr int kSites = 10;
constexpr int kSlots = 5;
inline const char kPage[] =
    "<table class=\"grid\"><tr><td><a href=\"book/1/\">abc</a></td><td>me</td><td>c9</td></tr>"
    "</table>";

class SlowSites {
  public:
    SlowSites()
        : server_([](httplib::Server& s) {
              s.new_task_queue = [] { return new httplib::ThreadPool(16); };
              s.Get("/s", [](const httplib::Request&, httplib::Response& r) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  r.set_content(kPage, "text/html");
              });
          }) {}

    // "http://127.0.0.1:<port>/"
    std::string base() const { return server_.baseUrl(); }
    // The search page.
    std::string url() const { return base() + "s"; }

  private:
    test::LoopbackServer server_;
};

class TimingSink : public search::SearchSink {
  public:
    explicit TimingSink(Clock::time_point start) : start_(start) {}
    void searchRow(const search::SearchResult&, int count) override {
        if (count == 1) first = Clock::now() - start_;
    }
    void searchSiteDone(const std::string&, int) override {}
    void searchEnded() override {
        std::lock_guard l(m_);
        end = Clock::now() - start_;
        ended_ = true;
        cv_.notify_all();
    }
    void waitEnded() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return ended_; });
    }
    Clock::duration first{}, end{};

  private:
    Clock::time_point start_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;
};

// Searches the sites for "abc" on kSlots slots in the core once an iteration, reports noted by
// a TimingSink on the search's own threads; the counters are the mean times to the first row
// and to the end.
inline void timeCoreSearch(benchmark::State& state, const std::vector<search::SearchSite>& sites) {
    double first = 0, end = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto sink = std::make_shared<TimingSink>(start);
        search::SearchOptions o;
        o.sscount = kSlots;
        search::TThreadSearch run(sites, {"abc", false, false}, o, sink);
        run.start();
        sink->waitEnded();
        run.wait();
        first += ms(sink->first);
        end += ms(sink->end);
    }
    state.counters["first_row_ms"] = first / state.iterations();
    state.counters["end_ms"] = end / state.iterations();
}

}  // namespace lumo::bench
