// The library database of a large bookshelf: 200 novels of 2,500 chapters (500,000
// chapters) in 10 categories. Times the catalogue statements the program runs most:
// drawing the bookshelf, a novel's chapter list in the four orders, the latest-100 query, and
// new chapters through "chapter known?" + "add a chapter", each statement on its own.
//
// The filled library is built once from the shipped empty file and cached in /tmp (rebuilt when
// the schema changes); every run works on a fresh copy. LUMO_BENCH_CACHE overrides the path.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/library.h"
#include "support/sqlite_check.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTypes = 10;
constexpr int kNovels = 200;
constexpr int kChaptersPerNovel = 2500;

std::string schemaOf(const std::string& file) {
    sqlite3* db = nullptr;
    std::string out;
    // Read-write (never create), so that closing removes the -wal and -shm files again.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT group_concat(sql, ';') FROM sqlite_master", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

using lumo::bench::check;

// Fills a copy of the empty library in one transaction (setup, not measured). Chapters look like
// a site's: GBK names and volumes, addresses under the novel's folder. Most chapters of a novel
// are read, the last 10% unread; one in 250 is filtered; times advance a second per chapter.
void fill(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO book_type (typename, paix) VALUES (?, ?)", -1, &st,
                             nullptr),
          db);
    for (int t = 1; t <= kTypes; ++t) {
        std::string name = "\xb7\xd6\xc0\xe0" + std::to_string(t);  // 分类n
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, t);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO book_list (typeid, bookname, authorname, muluurl, "
                             "downtype, paix) VALUES (?, ?, ?, ?, 0, ?)",
                             -1, &st, nullptr),
          db);
    for (int b = 1; b <= kNovels; ++b) {
        std::string name = "\xd0\xa1\xcb\xb5" + std::to_string(b);  // 小说n
        std::string url = "http://www.example.com/book/" + std::to_string(1000 + b) + "/";
        sqlite3_bind_int(st, 1, (b - 1) % kTypes + 1);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, "\xd7\xf7\xd5\xdf", -1, SQLITE_TRANSIENT);  // 作者
        sqlite3_bind_text(st, 4, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 5, b);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, "
                             "zhangjieurl, paix, zishutongji, readstate, shifuxianshi, addtime) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                             "strftime('%Y-%m-%d %H:%M:%f', '2020-01-01', ? || ' seconds'))",
                             -1, &st, nullptr),
          db);
    int n = 0;
    // Novels grow side by side, as updates bring a chapter of each in turn.
    for (int c = 1; c <= kChaptersPerNovel; ++c) {
        for (int b = 1; b <= kNovels; ++b, ++n) {
            std::string name = "\xb5\xda" + std::to_string(c) + "\xd5\xc2 Chapter title";  // 第n章
            std::string volume =
                "\xb5\xda" + std::to_string((c - 1) / 100 + 1) + "\xbe\xed";  // 第n卷
            std::string url = "http://www.example.com/book/" + std::to_string(1000 + b) + "/" +
                              std::to_string(500000 + c * 7) + ".html";
            sqlite3_bind_int(st, 1, b);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, volume.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 5, c);
            sqlite3_bind_int(st, 6, 3000 + c % 1000);
            sqlite3_bind_int(st, 7, c <= kChaptersPerNovel * 9 / 10 ? 1 : 0);
            sqlite3_bind_int(st, 8, n % 250 == 0 ? 0 : 1);
            sqlite3_bind_int(st, 9, n);
            check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
          db);
    sqlite3_close(db);
}

// The path of a filled library copy for this run.
// (Held in a string that is never destroyed, so the clean-up at exit can still read it.)
const std::string& workingCopy() {
    static const std::string* path = new std::string([] {
        const char* env = std::getenv("LUMO_BENCH_CACHE");
        std::string cache = env && *env ? env : "/tmp/lumo-bench-library-500k.dat";
        if (!fs::exists(cache) || schemaOf(cache) != schemaOf(LUMO_BENCH_LIBRARY_DB)) {
            std::fprintf(stderr, "filling %s with %d chapters...\n", cache.c_str(),
                         kNovels * kChaptersPerNovel);
            std::string tmp = cache + ".new";
            fs::remove(tmp);
            fs::copy_file(LUMO_BENCH_LIBRARY_DB, tmp);
            fill(tmp);
            fs::rename(tmp, cache);
        }
        std::string work = (fs::temp_directory_path() /
                            ("lumo-bench-library-run-" + std::to_string(getpid()) + ".dat"))
                               .string();
        fs::copy_file(cache, work, fs::copy_options::overwrite_existing);
        std::atexit([] {
            std::error_code ec;
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(workingCopy() + suffix, ec);
        });
        return work;
    }());
    return *path;
}

lumo::Library& library() {
    static lumo::Library lib;
    if (!lib.isOpen() && !lib.connectioncreat(workingCopy())) {
        std::fprintf(stderr, "cannot open %s\n", workingCopy().c_str());
        std::exit(1);
    }
    return lib;
}

// The whole bookshelf as drawbookpanel reads it: the categories, then each one's novels with
// their unread counts.
int drawBookshelf(lumo::Library& lib) {
    int nodes = 0;
    auto types = lib.typesForShelf();
    if (!types) std::exit(1);
    for (const auto& t : *types) {
        auto novels = lib.novelsOfType(t.typeid_);
        if (!novels) std::exit(1);
        nodes += 1 + static_cast<int>(novels->size());
        for (const auto& n : *novels) benchmark::DoNotOptimize(n.noreadcount);
    }
    return nodes;
}

void BM_Bookshelf(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state) {
        int nodes = drawBookshelf(lib);
        if (nodes != kTypes + kNovels) state.SkipWithError("wrong node count");
    }
}
BENCHMARK(BM_Bookshelf)->Unit(benchmark::kMillisecond);

// The first drawing after start-up: open the file, draw, close (the pages come from the OS
// cache, not the library's own cache).
void BM_BookshelfAfterOpen(benchmark::State& state) {
    workingCopy();
    for (auto _ : state) {
        lumo::Library lib;
        if (!lib.connectioncreat(workingCopy())) state.SkipWithError("open failed");
        drawBookshelf(lib);
    }
}
BENCHMARK(BM_BookshelfAfterOpen)->Unit(benchmark::kMillisecond);

void BM_ChapterList(benchmark::State& state) {
    auto& lib = library();
    auto order = static_cast<lumo::ChapterOrder>(state.range(0));
    size_t rows = 0;
    for (auto _ : state) {
        auto list = lib.chapterList(kNovels / 2, order);
        if (!list) state.SkipWithError("statement failed");
        rows = list->size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ChapterList)->ArgName("order")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Latest100(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state) {
        auto rows = lib.latestChapters();
        if (!rows || rows->size() != 100) state.SkipWithError("not 100 rows");
    }
}
BENCHMARK(BM_Latest100)->Unit(benchmark::kMillisecond);

void BM_UnreadCountOfOneNovel(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state) benchmark::DoNotOptimize(lib.unreadCount(7));
}
BENCHMARK(BM_UnreadCountOfOneNovel)->Unit(benchmark::kMicrosecond);

// "Chapter known?" for an address already stored (the common case of every update).
void BM_ChapterKnownHit(benchmark::State& state) {
    auto& lib = library();
    std::string url =
        "http://www.example.com/book/1050/" + std::to_string(500000 + 1234 * 7) + ".html";
    for (auto _ : state) {
        auto known = lib.chapterKnown(50, url);
        if (!known.found()) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_ChapterKnownHit)->Unit(benchmark::kMicrosecond);

// A drag in a 2,500-chapter list: the last chapter before the first and back.
void BM_MoveChapter(benchmark::State& state) {
    auto& lib = library();
    auto list = lib.chapterList(60, lumo::ChapterOrder::ByPaix);
    int firstId = list->front().zhangjieid, lastId = list->back().zhangjieid;
    for (auto _ : state) {
        if (!lib.moveChapterBefore(60, lastId, firstId) ||
            !lib.moveChapterBefore(60, firstId, lastId))
            state.SkipWithError("move failed");
        std::swap(firstId, lastId);
    }
}
BENCHMARK(BM_MoveChapter)->Unit(benchmark::kMillisecond);

// zjpaix: renumber one novel's 2,500 chapters by name (one statement per chapter).
void BM_RenumberNovel(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state) {
        if (!lib.renumberChapters(70, lumo::ChapterOrder::ByName)) state.SkipWithError("failed");
    }
}
BENCHMARK(BM_RenumberNovel)->Unit(benchmark::kMillisecond)->Iterations(3);

// Worst case for the bookshelf: every chapter unread (a freshly imported library). Runs after
// the others that read, since it rewrites the read states of the working copy.
void BM_BookshelfAllUnread(benchmark::State& state) {
    auto& lib = library();
    for (int b = 1; b <= kNovels; ++b) lib.markAllChapters(b, 0);
    for (auto _ : state) drawBookshelf(lib);
}
BENCHMARK(BM_BookshelfAllUnread)->Unit(benchmark::kMillisecond);

// Runs last, since it adds 30,000 chapters to the working copy.
// stozj for a list page of 10,000 new entries: "chapter known?" then "add a chapter", each
// statement on its own (autocommit, no transaction around them), into novels of the filled
// library, spread over 10 novels like an update-all run.
void BM_TenThousandNewChapters(benchmark::State& state) {
    auto& lib = library();
    static int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 10000; ++i) {
            int bookid = 1 + (i / 1000) * 13;
            std::string url = "http://www.example.com/book/" + std::to_string(1000 + bookid) +
                              "/n" + std::to_string(round) + "_" + std::to_string(i) + ".html";
            auto known = lib.chapterKnown(bookid, url);
            if (!known || known.found()) {
                state.SkipWithError("lookup failed");
                break;
            }
            if (!lib.addChapter(bookid, "\xd0\xc2\xd5\xc2\xbd\xda", "\xd5\xfd\xce\xc4", url,
                                kChaptersPerNovel + i + 1)) {
                state.SkipWithError("insert failed");
                break;
            }
        }
    }
    state.counters["chapters/s"] = benchmark::Counter(
        10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenThousandNewChapters)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
