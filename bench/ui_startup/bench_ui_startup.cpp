// From the first tick of txtadvtime to the drawn bookshelf, with a library of 200 novels of
// 2,500 chapters (500,000 chapters) in 10 categories: opening the library, drawbookpanel with
// every novel's unread count, and loading the site rule text. The window itself is made
// before the clock starts, as it is when the tick comes.
//
// The filled library is built once from the shipped empty file and cached in /tmp;
// LUMO_BENCH_CACHE overrides the path.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/paths.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"
#include "support/sqlite_check.h"
#include "support/widget_main.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTypes = 10;
constexpr int kNovels = 200;
constexpr int kChaptersPerNovel = 2500;

using lumo::bench::check;

// Most chapters read, the last tenth unread, one in 250 filtered; GBK names.
void fill(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    lumo::bench::fillShelf(db, kTypes, kNovels);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, "
                             "zhangjieurl, paix, zishutongji, readstate, shifuxianshi) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &st, nullptr),
          db);
    int n = 0;
    for (int c = 1; c <= kChaptersPerNovel; ++c) {
        for (int b = 1; b <= kNovels; ++b, ++n) {
            const std::string name = "\xb5\xda" + std::to_string(c) + "\xd5\xc2";  // 第n章
            const std::string volume = "\xb5\xda" + std::to_string(c / 100 + 1) + "\xbe\xed";
            const std::string url = "http://www.example.com/book/" + std::to_string(b) + "/" +
                                    std::to_string(c) + ".html";
            sqlite3_bind_int(st, 1, b);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, volume.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 5, c);
            sqlite3_bind_int(st, 6, 3000);
            sqlite3_bind_int(st, 7, c <= kChaptersPerNovel * 9 / 10 ? 1 : 0);
            sqlite3_bind_int(st, 8, n % 250 == 0 ? 0 : 1);
            lumo::bench::step(db, st);
        }
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
          db);
    sqlite3_close(db);
}

// The program folder once made (removed at the end).
std::string& madeFolder() {
    static std::string folder;
    return folder;
}

// A program folder whose db/book.dat is the filled library.
const std::string& programFolder() {
    static const std::string folder = [] {
        const char* env = std::getenv("LUMO_BENCH_CACHE");
        const std::string cache = env && *env ? env : "/tmp/lumo-bench-ui-startup-500k.dat";
        if (!fs::exists(cache) ||
            fs::last_write_time(cache) < fs::last_write_time(LUMO_BENCH_LIBRARY_DB)) {
            std::fprintf(stderr, "filling %s ...\n", cache.c_str());
            const std::string tmp = cache + ".new";
            fs::remove(tmp);
            fs::copy_file(LUMO_BENCH_LIBRARY_DB, tmp);
            fill(tmp);
            fs::rename(tmp, cache);
        }
        const fs::path dir =
            fs::temp_directory_path() / ("lumo-bench-ui-" + std::to_string(getpid()));
        fs::create_directories(dir / "db");
        fs::copy_file(cache, dir / "db" / "book.dat", fs::copy_options::overwrite_existing);
        madeFolder() = dir.string();
        return dir.string() + "/";
    }();
    return folder;
}

void BM_FirstTickToBookshelf(benchmark::State& state) {
    lumo::setProgramFolder(programFolder());
    lumo::ui::setBoxAnswerer([](const QString&, const QString& message) {
        std::fprintf(stderr, "box: %s\n", message.toUtf8().constData());
        return true;
    });
    int novels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // No service (the discard port): the rule refresh fails at once, off the clock.
            lumo::App app(lumo::AppOptions{false, "http://127.0.0.1:9/"});
            app.start();
            state.ResumeTiming();
            app.txtadvtimeTimer();
            state.PauseTiming();
            QTreeWidget* tree = app.mainform()->booktree();
            novels = 0;
            if (tree->topLevelItemCount() == 1)
                for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
                    novels += tree->topLevelItem(0)->child(i)->childCount();
        }
        state.ResumeTiming();
    }
    state.counters["novels"] = novels;
}
BENCHMARK(BM_FirstTickToBookshelf)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // The folder goes once the benchmarks have run (only when one made it).
    return lumo::bench::runWidgetBenchmarks(argc, argv, [] {
        if (!madeFolder().empty()) fs::remove_all(madeFolder());
    });
}
