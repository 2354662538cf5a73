// Downloading a network bookshelf of 2,000 novels into an empty local library (duplicate check
// on), against lumopage-service on loopback, beside bare baselines measured in the same run:
// the request alone, and the novel inserts alone without the checks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/gbk.h"
#include "library/library.h"
#include "server/service_server.h"
#include "service/webstack.h"

namespace {

constexpr int kNovels = 2000;

struct Bench {
    Bench() {
        char tmpl[] = "/tmp/lumo-bench-service.XXXXXX";
        dir = mkdtemp(tmpl);
        lumo::ServiceOptions o;
        o.dataDir = dir + "/service";
        o.cheapHashing = true;
        o.demoPort = 0;
        service = std::make_unique<lumo::ServiceServer>(o);
        std::string error;
        if (!service->open(error)) std::abort();
        int port = service->bind("127.0.0.1", 0, error);
        if (port <= 0) std::abort();
        thread = std::thread([this] { service->run(); });
        service->store().addUser("bob", service->passwords().hash("pw"));
        frame = lumo::service::ServiceFrame("http://127.0.0.1:" + std::to_string(port) + "/");
        // Twenty categories of a hundred novels, with Chinese names and real-looking addresses.
        for (int i = 0; i < kNovels; ++i)
            rows.push_back({lumo::utf8ToGbk("网络小说第" + std::to_string(i) + "部"),
                            lumo::utf8ToGbk("作者" + std::to_string(i % 300)),
                            lumo::utf8ToGbk("分类" + std::to_string(i % 20)),
                            "http://www.example.com/book/" + std::to_string(100000 + i) + "/"});
        if (lumo::service::savestack(frame, account, rows) != lumo::service::ReplyKind::Ok)
            std::abort();
        lumo::readFileBytes(LUMO_BENCH_LIBRARY_DB, emptyDb);
    }
    ~Bench() {
        service->stop();
        thread.join();
        lumo::DeleteDir(dir);
    }

    // A fresh copy of the empty library.
    std::unique_ptr<lumo::Library> emptyLibrary() {
        std::string path = dir + "/book.dat";
        for (const char* ext : {"", "-wal", "-shm"}) std::remove((path + ext).c_str());
        lumo::writeFileAtomic(path, emptyDb);
        auto lib = std::make_unique<lumo::Library>();
        if (!lib->connectioncreat(path)) std::abort();
        return lib;
    }

    std::string dir, emptyDb;
    std::unique_ptr<lumo::ServiceServer> service;
    std::thread thread;
    lumo::service::ServiceFrame frame{"http://127.0.0.1:9/"};
    lumo::service::Account account{"bob", "pw"};
    std::vector<lumo::service::BookRecord> rows;
};

Bench& bench() {
    static Bench b;
    return b;
}

// The whole download: request, records and 2,000 novels with their 20 categories.
void BM_Downstack2000(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = b.emptyLibrary();
        state.ResumeTiming();
        auto r = lumo::service::downstack(b.frame, b.account, *lib);
        if (r.result.added.size() != kNovels) state.SkipWithError("not all added");
        state.PauseTiming();
        lib.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Downstack2000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same download a second time: every novel found by the duplicate check.
void BM_DownstackAgain2000(benchmark::State& state) {
    Bench& b = bench();
    auto lib = b.emptyLibrary();
    lumo::service::downstack(b.frame, b.account, *lib);
    for (auto _ : state) {
        auto r = lumo::service::downstack(b.frame, b.account, *lib);
        if (r.result.skipped != kNovels) state.SkipWithError("duplicates added");
    }
}
BENCHMARK(BM_DownstackAgain2000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: the request and the records alone.
void BM_Getstack2000(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        auto r = lumo::service::getstack(b.frame, b.account);
        if (r.rows.size() != kNovels) state.SkipWithError("short list");
    }
}
BENCHMARK(BM_Getstack2000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: 2,000 bare novel inserts into one category in one transaction, no checks.
void BM_BareInserts2000(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = b.emptyLibrary();
        state.ResumeTiming();
        lib->batch([&] {
            auto type = lib->appendType("t");
            for (const auto& r : b.rows)
                lib->appendNovel(*type, r.bookname, r.authorname, r.downurl);
        });
        state.PauseTiming();
        lib.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareInserts2000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
