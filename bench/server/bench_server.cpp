// Load on the network bookshelf: 8 clients read a 200-book shelf for 10 seconds, from the
// SQLite store and (when LUMOPAGE_BENCH_PG_URL names a database to use) from PostgreSQL.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "server/service_server.h"

namespace {

void BM_GetStackUnderLoad(benchmark::State& state) {
    // The three benchmark arguments are clients, seconds, and whether to use PostgreSQL (1) or the
    // default store in dataDir (0).
    const int clients = static_cast<int>(state.range(0));
    const auto duration = std::chrono::seconds(state.range(1));
    char tmpl[] = "/tmp/lumo-bench-server.XXXXXX";
    // mkdtemp rewrites tmpl in place, giving each run a fresh data folder.
    std::string dir = mkdtemp(tmpl);

    lumo::ServiceOptions options;
    options.dataDir = dir;
    if (state.range(2) == 1) {
        const char* url = getenv("LUMOPAGE_BENCH_PG_URL");
        // With no database URL the PostgreSQL case is reported as skipped rather than falling back
        // to SQLite.
        if (!url || !*url) return state.SkipWithError("LUMOPAGE_BENCH_PG_URL is not set");
        options.database = url;
    }
    lumo::ServiceServer service(options);  // real (interactive) password hashing
    std::string error;
    if (!service.open(error)) return state.SkipWithError(error.c_str());
    // Port 0 asks for any free port; a negative result means bind failed and error says why.
    int port = service.bind("127.0.0.1", 0, error);
    if (port < 0) return state.SkipWithError(error.c_str());
    // Deleting first lets addUser succeed on a PostgreSQL database that still holds the user from
    // a previous run.
    service.store().deleteUser("reader");  // from an earlier run on the same database
    service.store().addUser("reader", service.passwords().hash("secret"));
    std::vector<lumo::BookRow> rows;
    // Text fields are stored as GBK, the encoding the shelf rows carry. Each of the 200 books gets
    // its own numbered URL.
    for (int i = 0; i < 200; ++i)
        rows.push_back({lumo::utf8ToGbk("第" + std::to_string(i) + "本小说"),
                        lumo::utf8ToGbk("作者"), lumo::utf8ToGbk("玄幻"),
                        "http://127.0.0.1:8791/gbk/book/" + std::to_string(i) + "/"});
    service.store().saveStack("reader", rows);
    // run() blocks on this thread until service.stop() below.
    std::thread server([&] { service.run(); });

    const std::string body = "username=reader&password=secret";
    for (auto _ : state) {
        std::atomic<bool> failed{false};
        // Each client writes only its own vector, so no lock is needed; they are merged after the
        // join.
        std::vector<std::vector<double>> latencies(clients);
        auto deadline = std::chrono::steady_clock::now() + duration;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);  // as libcurl, the reader's client, does
                while (std::chrono::steady_clock::now() < deadline) {
                    auto t0 = std::chrono::steady_clock::now();
                    auto r =
                        client.Post("/lp_getstack.php", body, "application/x-www-form-urlencoded");
                    auto t1 = std::chrono::steady_clock::now();
                    // A reply counts as good only when its body starts with "<ok>". A failure sets
                    // the flag, but its latency is still recorded.
                    if (!r || r->body.rfind("<ok>", 0) != 0) failed = true;
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            });
        for (auto& t : threads) t.join();
        std::vector<double> all;
        for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        // Sorting lets percentiles be read by index: with 1000 samples, p99 is all[990] and p50 is
        // all[500].
        std::sort(all.begin(), all.end());
        double seconds = std::chrono::duration<double>(duration).count();
        // The rate divides by the nominal duration, not by the measured time of the last request.
        state.counters["requests_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
        state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
        // The counters are already set when a failure marks the run as errored.
        if (failed) state.SkipWithError("a request failed");
    }
    service.stop();
    server.join();
    lumo::DeleteDir(dir);
}
// Each case runs once for 10 s with 8 clients, first on SQLite and then on PostgreSQL.
BENCHMARK(BM_GetStackUnderLoad)
    ->ArgNames({"clients", "seconds", "postgresql"})
    ->Args({8, 10, 0})
    ->Args({8, 10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
