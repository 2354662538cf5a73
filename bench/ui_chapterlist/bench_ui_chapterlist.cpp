// Drawing the chapter list of a novel of 5,000 chapters, in each of the four orders, into a
// shown window (offscreen unless a platform is given), the paint included.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "library/ui/chapterlist.h"
#include "shell/settings.h"
#include "support/widget_main.h"

namespace {

constexpr int kChapters = 5000;

// One shared setup for all four runs; ok stays false when the empty library cannot be copied or
// connected, and each benchmark then skips instead of drawing.
struct World {
    QTemporaryDir dir;
    lumo::Library library;
    std::unique_ptr<lumo::Settings> settings;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<lumo::ui::ChapterList> list;
    QTreeWidget* mululv = nullptr;
    bool ok = false;

    World() {
        // The program folder is set before the library file is copied under it and before
        // connectioncreat() is called.
        lumo::setProgramFolder(dir.path().toStdString() + "/");
        QDir(dir.path()).mkpath("db");
        if (!QFile::copy(LUMO_BENCH_LIBRARY_DB, dir.path() + "/db/book.dat")) return;
        if (!library.connectioncreat()) return;
        settings = std::make_unique<lumo::Settings>(lumo::programPath("config/set.ini"));
        auto id = library.appendType(lumo::utf8ToGbk("分类"));
        auto bookid = library.appendNovel(*id, lumo::utf8ToGbk("五千章"), "", "http://site/");
        for (int i = 1; i <= kChapters; ++i) {
            // Volumes change every hundred chapters: chapter 99 is in 卷1, 100 in 卷2, 5000 in 卷51.
            library.addChapter(*bookid, lumo::utf8ToGbk("第" + std::to_string(i) + "章 标题"),
                               lumo::utf8ToGbk("第" + std::to_string(i / 100 + 1) + "卷"),
                               "http://site/" + std::to_string(i) + ".html", i);
        }
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        mululv = new QTreeWidget(window.get());
        mululv->setObjectName("mululv");
        layout->addWidget(mululv);
        (new QMenu(window.get()))->setObjectName("zjmenu");
        list = std::make_unique<lumo::ui::ChapterList>(library, *settings, window.get());
        // Owned by the unique_ptr alone, so the window's destruction does not also delete it.
        list->setParent(nullptr);
        list->setCurrentNovel(*bookid);
        window->show();
        ok = true;
    }
};

// Built on the first benchmark's call, after runWidgetBenchmarks has created the QApplication.
World& world() {
    static World w;
    return w;
}

void BM_drawmulu(benchmark::State& state) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("the library could not be set up");
        return;
    }
    // DenseRange(0, 3) gives orders 0, 1, 2 and 3.
    const int order = static_cast<int>(state.range(0));
    for (auto _ : state) {
        w.list->drawmulu(order);
        // repaint() paints at once rather than queueing, so the paint falls inside the timed
        // iteration.
        w.mululv->viewport()->repaint();
        benchmark::DoNotOptimize(w.mululv->topLevelItemCount());
    }
    state.counters["rows"] = w.mululv->topLevelItemCount();
}
BENCHMARK(BM_drawmulu)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // The list and window go while the QApplication still exists; the static World would otherwise
    // release them only after main returns.
    return lumo::bench::runWidgetBenchmarks(argc, argv, [] {
        world().list.reset();
        world().window.reset();
    });
}
