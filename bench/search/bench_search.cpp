// A search over 10 loopback sites that each answer after 200 ms, on 5 slots: the time to the
// first row and to the end ("搜索结束！"), beside a bare baseline of the same fetches made by
// 5 plain threads (the best any driver could do).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "rules/http.h"
#include "search/searchthread.h"

namespace {

using Clock = std::chrono::steady_clock;

// With each site answering after 200 ms, 10 sites on 5 slots need two rounds, so the best first
// row is about 200 ms and the best end about 400 ms.
constexpr int kSites = 10;
constexpr int kSlots = 5;
const char kPage[] =
    "<table class=\"grid\"><tr><td><a href=\"book/1/\">abc</a></td><td>me</td><td>c9</td></tr>"
    "</table>";

class SlowSites {
  public:
    SlowSites() {
        // Sixteen worker threads let all five concurrent requests sleep their 200 ms side by side.
        // A smaller pool would queue them behind one another and measure the server, not the
        // driver.
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.Get("/s", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            r.set_content(kPage, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~SlowSites() {
        // stop() makes listen_after_bind return, so the join below can finish.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/s"; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

SlowSites& sites() {
    // A function-local static starts the server once, on first use. Both benchmarks share it, and
    // it is torn down at program exit.
    static SlowSites s;
    return s;
}

std::vector<lumo::search::SearchSite> searchSites() {
    // All sites are identical and point at the same slow URL. The row pattern's four groups match
    // the single row in kPage and feed $1 to $4.
    std::vector<lumo::search::SearchSite> out(kSites);
    for (int i = 0; i < kSites; ++i) {
        auto& s = out[i];
        s.name = "site" + std::to_string(i);
        s.s[2] = sites().url() + "?key=[key]";
        s.s[4] = "{{1}}<table class=\"grid\">{{t}}</table>";
        s.s[5] = "<tr><td><a href=\"(.*?)\">(.*?)</a></td><td>(.*?)</td><td>(.*?)</td></tr>";
        s.s[6] = "$2";
        s.s[7] = "$3";
        s.s[8] = "$4";
        s.s[9] = "[webpath]$1";
    }
    return out;
}

// The sink measures from the given start to the first row and to searchEnded. waitEnded blocks the
// benchmark thread until that end arrives.
class TimingSink : public lumo::search::SearchSink {
  public:
    explicit TimingSink(Clock::time_point start) : start_(start) {}
    void searchRow(const lumo::search::SearchResult&, int count) override {
        // Only the row reported with count 1 is timed; later rows are ignored.
        if (count == 1) first = Clock::now() - start_;
    }
    void searchSiteDone(const std::string&, int) override {}
    void searchEnded() override {
        // The flag is set under the lock, so a searchEnded that comes before waitEnded is not
        // lost: the wait then returns at once.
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

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Search10SitesOn5Slots(benchmark::State& state) {
    const auto list = searchSites();
    double first = 0, end = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // A fresh sink and search each iteration keep the timings of one run from leaking into the
        // next.
        auto sink = std::make_shared<TimingSink>(start);
        lumo::search::SearchOptions o;
        o.sscount = kSlots;
        lumo::search::TThreadSearch search(list, {"abc", false, false}, o, sink);
        search.start();
        // end_ms comes from the sink's callback, not from wait(), so the join that follows adds
        // nothing to it.
        sink->waitEnded();
        search.wait();
        first += ms(sink->first);
        end += ms(sink->end);
    }
    // Sums over iterations are divided back into per-iteration averages in milliseconds.
    state.counters["first_row_ms"] = first / state.iterations();
    state.counters["end_ms"] = end / state.iterations();
}
// Real time is used because the work happens on threads other than the benchmark's own.
BENCHMARK(BM_Search10SitesOn5Slots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Baseline: 5 threads fetch the 10 pages, two each, with no driver at all.
void BM_Baseline10FetchesOn5Threads(benchmark::State& state) {
    double first = 0, end = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // exchange lets only the first non-empty page record firstAt; every later success sees
        // true and skips.
        std::atomic<bool> got{false};
        Clock::duration firstAt{};
        std::mutex m;
        std::vector<std::thread> threads;
        for (int t = 0; t < kSlots; ++t)
            threads.emplace_back([&] {
                // kSites / kSlots = 2 fetches per thread, so 5 threads make the same 10 fetches as
                // the search.
                for (int k = 0; k < kSites / kSlots; ++k) {
                    const std::string page =
                        lumo::opurl(sites().url() + "?key=abc", nullptr, 0, 10000);
                    // An empty page counts as a failed fetch and never sets the first-row time.
                    if (!page.empty() && !got.exchange(true)) {
                        std::lock_guard l(m);
                        firstAt = Clock::now() - start;
                    }
                }
            });
        for (auto& t : threads) t.join();
        first += ms(firstAt);
        // The end includes joining every thread, that is, until the last fetch returns.
        end += ms(Clock::now() - start);
    }
    state.counters["first_row_ms"] = first / state.iterations();
    state.counters["end_ms"] = end / state.iterations();
}
BENCHMARK(BM_Baseline10FetchesOn5Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
