// Drawing the bookshelf tree (drawbookpanel, then one paint) in a shown window: 20,000 novels
// in 20 categories beside an empty library, and beside a bare baseline from the same run, a
// plain QTreeWidget given as many text-only rows. Each benchmark also reports what its first
// drawing added to the heap in use and to the resident size (tree kept alive), in MB.
//
// The filled library is built once from the shipped empty file and cached in /tmp;
// LUMO_BENCH_CACHE overrides the path.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/paths.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "shell/settings.h"
#include "support/sqlite_check.h"
#include "support/widget_main.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTypes = 20;
constexpr int kNovels = 20000;

using lumo::bench::check;

// GBK names; every tenth novel has unread chapters in its count (bold, with "(n)").
void fill(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    lumo::bench::fillShelf(db, kTypes, kNovels);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, "
                             "zhangjieurl, paix, zishutongji, readstate, shifuxianshi) "
                             "VALUES (?, '\xb5\xda\x31\xd5\xc2', '', ?, 1, 3000, 0, 1)",
                             -1, &st, nullptr),
          db);
    for (int b = 10; b <= kNovels; b += 10) {
        const std::string url = "http://www.example.com/book/" + std::to_string(b) + "/1.html";
        sqlite3_bind_int(st, 1, b);
        sqlite3_bind_text(st, 2, url.c_str(), -1, SQLITE_TRANSIENT);
        lumo::bench::step(db, st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
          db);
    sqlite3_close(db);
}

const std::string& filledLibrary() {
    static const std::string cache = [] {
        const char* env = std::getenv("LUMO_BENCH_CACHE");
        std::string path = env && *env ? env : "/tmp/lumo-bench-ui-bookshelf-20k.dat";
        if (!fs::exists(path) ||
            fs::last_write_time(path) < fs::last_write_time(LUMO_BENCH_LIBRARY_DB)) {
            std::fprintf(stderr, "filling %s ...\n", path.c_str());
            const std::string tmp = path + ".new";
            fs::remove(tmp);
            fs::copy_file(LUMO_BENCH_LIBRARY_DB, tmp);
            fill(tmp);
            fs::rename(tmp, path);
        }
        return path;
    }();
    return cache;
}

double heapMB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// What the first drawing added, the tree kept.
struct Added {
    double heap0 = heapMB(), rss0 = residentMB();
    void report(benchmark::State& state) const {
        state.counters["heap_added_MB"] = heapMB() - heap0;
        state.counters["rss_added_MB"] = residentMB() - rss0;
    }
};

// A window with booktree and a bookshelf on a library of its own program folder.
struct Shelf {
    fs::path dir;
    lumo::Library library;
    std::unique_ptr<lumo::Settings> settings;
    std::unique_ptr<QWidget> window;
    QTreeWidget* booktree = nullptr;
    std::unique_ptr<lumo::ui::Bookshelf> shelf;
    bool ok = false;

    explicit Shelf(const std::string& db) {
        dir =
            fs::temp_directory_path() / ("lumo-bench-bookshelf-" + std::to_string(getpid()) + "-" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir / "db");
        fs::copy_file(db, dir / "db" / "book.dat", fs::copy_options::overwrite_existing);
        lumo::setProgramFolder(dir.string() + "/");
        if (!library.connectioncreat()) return;
        settings = std::make_unique<lumo::Settings>(lumo::programPath("config/set.ini"));
        window = std::make_unique<QWidget>();
        window->resize(300, 700);
        auto* layout = new QVBoxLayout(window.get());
        booktree = new QTreeWidget(window.get());
        booktree->setObjectName("booktree");
        layout->addWidget(booktree);
        shelf = std::make_unique<lumo::ui::Bookshelf>(library, *settings, window.get());
        shelf->setParent(nullptr);
        window->show();
        ok = true;
    }
    ~Shelf() {
        shelf.reset();
        window.reset();
        library.connectionend();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void draw() {
        shelf->drawbookpanel();
        // The categories open, as a user looking for a novel would have them.
        QTreeWidgetItem* root = booktree->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i) root->child(i)->setExpanded(true);
        booktree->viewport()->repaint();
    }
};

void drawShelf(benchmark::State& state, const std::string& db) {
    Added added;
    Shelf s(db);
    if (!s.ok) return state.SkipWithError("the library could not be set up");
    s.draw();
    added.report(state);
    for (auto _ : state) s.draw();
    int novels = 0;
    if (QTreeWidgetItem* root = s.booktree->topLevelItem(0))
        for (int i = 0; i < root->childCount(); ++i) novels += root->child(i)->childCount();
    state.counters["novels"] = novels;
}

void BM_DrawEmptyShelf(benchmark::State& state) { drawShelf(state, LUMO_BENCH_LIBRARY_DB); }
BENCHMARK(BM_DrawEmptyShelf)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DrawShelf20000(benchmark::State& state) { drawShelf(state, filledLibrary()); }
BENCHMARK(BM_DrawShelf20000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: a plain tree with the same rows, text only.
void BM_PlainTree20000(benchmark::State& state) {
    Added added;
    QWidget window;
    window.resize(300, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new QTreeWidget(&window);
    tree->setHeaderHidden(true);
    layout->addWidget(tree);
    window.show();
    auto build = [tree] {
        tree->clear();
        auto* root = new QTreeWidgetItem(tree, QStringList(QStringLiteral("我的书架")));
        QList<QTreeWidgetItem*> categories;
        for (int t = 1; t <= kTypes; ++t)
            categories << new QTreeWidgetItem(root, QStringList(QStringLiteral("分类%1").arg(t)));
        for (int b = 1; b <= kNovels; ++b)
            new QTreeWidgetItem(categories[(b - 1) % kTypes],
                                QStringList(QStringLiteral("小说%1").arg(b)));
        root->setExpanded(true);
        for (QTreeWidgetItem* c : categories) c->setExpanded(true);
        tree->viewport()->repaint();
    };
    build();
    added.report(state);
    for (auto _ : state) build();
}
BENCHMARK(BM_PlainTree20000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return lumo::bench::runWidgetBenchmarks(argc, argv); }
