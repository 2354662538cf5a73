// "制作电子书" on a long novel: 5,000 shown chapters of about 5,000 characters each in 50
// volumes, one chapter in a hundred with a picture. The plain-text export of the same novel is
// the baseline of the EPUB export (target: under 2 s).
//
// The novel (library and chapter files, ~50 MB) is built once per run in a temporary program
// folder; every export writes the same output file again.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "reading/ebook.h"
#include "reading/epub.h"
#include "support/chapter_text.h"
#include "support/sqlite_check.h"

namespace fs = std::filesystem;
using namespace lumo;

namespace {

// Each chapter id from 1 to kChapters becomes both a book_zhangjie row and a file book/1/<id>.txt,
// and (c - 1) / 100 + 1 groups them into 50 volumes of 100.
constexpr int kChapters = 5000;

using lumo::bench::check;

// One novel (bookid 1) whose chapters get ids 1..kChapters in list order.
void fill(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    // Everything goes in one transaction with synchronous off, because this is setup and not
    // timed.
    check(sqlite3_exec(db,
                       "PRAGMA synchronous=OFF; BEGIN;"
                       "INSERT INTO book_type (typename, paix) VALUES ('t', 1);"
                       "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, "
                       "paix) VALUES (1, 'novel', 'author', 'http://127.0.0.1/1/', 0, 1)",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, "
                             "zhangjieurl, paix, zishutongji) VALUES (1, ?, ?, ?, ?, 5000)",
                             -1, &st, nullptr),
          db);
    // For example, c = 101 gives the name 第101章 夜路 and the volume (101 - 1) / 100 + 1 = 2, that is
    // 第2卷. Both are stored as GBK, and paix equals c, so list order is id order.
    for (int c = 1; c <= kChapters; ++c) {
        const std::string name =
            utf8ToGbk(std::string("第").append(std::to_string(c)).append("章 夜路"));
        const std::string volume =
            utf8ToGbk(std::string("第").append(std::to_string((c - 1) / 100 + 1)).append("卷"));
        const std::string url =
            std::string("http://127.0.0.1/1/").append(std::to_string(c)).append(".html");
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, volume.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, c);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The checkpoint folds the write-ahead log back into the main file before the library opens it
    // again.
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
          db);
    sqlite3_close(db);
}

// A picture of 40 KB that starts like a JPEG.
std::string picture() {
    std::string p(40 * 1024, '\0');
    // The bytes come from i times a constant, shifted right by 13, so they change along the
    // picture rather than staying zero.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>((i * 2654435761u) >> 13);
    // These first three bytes are the JPEG start marker.
    p[0] = '\xFF', p[1] = '\xD8', p[2] = '\xFF';
    return p;
}

// The temporary program folder, the library file in it with its open connection, and the EpubNovel
// that makepub reads all live together for the whole process.
struct Novel {
    fs::path root;
    Library library;
    // These are the same values as the book_list row that fill writes for bookid 1.
    EpubNovel novel{1, "novel", "author", "http://127.0.0.1/1/"};

    Novel() {
        char tmpl[] = "/tmp/lumo-bench-reading-XXXXXX";
        root = mkdtemp(tmpl);
        // After this call, programPath names files under the temporary folder, so the chapter
        // files below and the exports find the same tree.
        setProgramFolder(root.string() + "/");
        fs::create_directories(root / "db");
        fs::copy_file(LUMO_BENCH_LIBRARY_DB, root / "db/book.dat");
        fill((root / "db/book.dat").string());
        const std::string text = textLines(bench::chapterText());  // as stored: CR LF
        const std::string pic = picture();
        makeDirs(programPath("book/1"));
        for (int c = 1; c <= kChapters; ++c) {
            const std::string id = std::to_string(c);
            const std::string dir = std::string("book/1/").append(id);
            std::string t = text;
            // Only chapters 100, 200, … 5000 qualify, which gives 50 pictures. Each picture is
            // saved as book/1/<id>/0.jpg, and a backslash-separated img tag pointing to it goes
            // after the first CR LF line.
            if (c % 100 == 0) {
                makeDirs(programPath(dir));
                writeFileAtomic(programPath(dir + "/0.jpg"), pic);
                t.insert(t.find("\r\n") + 2,
                         std::string("<img src=\"1\\").append(id).append("\\0.jpg\">\r\n"));
            }
            writeFileAtomic(programPath(dir + ".txt"), t);
        }
        // The connection opens only after every chapter file is written. A failure ends the
        // process, since no benchmark is running yet to report it.
        if (!library.connectioncreat((root / "db/book.dat").string())) std::exit(1);
    }
    // The connection is closed before the folder holding its file is removed.
    ~Novel() {
        library.connectionend();
        setProgramFolder("");
        fs::remove_all(root);
    }
};

Novel& novel() {
    // As a function-local static, the novel is built once, on the first call.
    static Novel n;
    return n;
}

void BM_Baseline_TextExport(benchmark::State& state) {
    Novel& n = novel();
    const std::string out = (n.root / "out.txt").string();
    // Each iteration writes over the same output file, so the MB counter reports the size of the
    // last export in decimal megabytes.
    for (auto _ : state)
        if (!makeebook(n.library, 1, out)) state.SkipWithError("text export failed");
    state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}
// Wall-clock time is measured, so waiting on file writes counts as well as CPU time.
BENCHMARK(BM_Baseline_TextExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EpubExport(benchmark::State& state) {
    Novel& n = novel();
    const std::string out = (n.root / "out.epub").string();
    for (auto _ : state)
        if (!makeepub(n.library, n.novel, out)) state.SkipWithError("EPUB export failed");
    state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}
BENCHMARK(BM_EpubExport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    novel();  // built before the clock runs
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
