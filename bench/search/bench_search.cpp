// A search over 10 loopback sites that each answer after 200 ms, on 5 slots: the time to the
// first row and to the end ("搜索结束！"), beside a bare baseline of the same fetches made by
// 5 plain threads (the best any driver could do).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "rules/http.h"
#include "search/searchthread.h"
#include "support/slow_sites.h"

namespace {

using namespace lumo::bench;

SlowSites& sites() {
    static SlowSites s;
    return s;
}

std::vector<lumo::search::SearchSite> searchSites() {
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

void BM_Search10SitesOn5Slots(benchmark::State& state) { timeCoreSearch(state, searchSites()); }
BENCHMARK(BM_Search10SitesOn5Slots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Baseline: 5 threads fetch the 10 pages, two each, with no driver at all.
void BM_Baseline10FetchesOn5Threads(benchmark::State& state) {
    double first = 0, end = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::atomic<bool> got{false};
        Clock::duration firstAt{};
        std::mutex m;
        std::vector<std::thread> threads;
        for (int t = 0; t < kSlots; ++t)
            threads.emplace_back([&] {
                for (int k = 0; k < kSites / kSlots; ++k) {
                    const std::string page =
                        lumo::opurl(sites().url() + "?key=abc", nullptr, 0, 10000);
                    if (!page.empty() && !got.exchange(true)) {
                        std::lock_guard l(m);
                        firstAt = Clock::now() - start;
                    }
                }
            });
        for (auto& t : threads) t.join();
        first += ms(firstAt);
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
