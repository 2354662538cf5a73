// From a mouse click on a chapter row of mululv to the chapter's text written into the page of
// the reader view: the navigation to the reading template, its completion, reading the chapter
// file and writing the body. A novel of 2,000 chapters of about 3,000 characters each, in the
// real main window with its browser, offscreen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "reading/ui/readerview.h"
#include "shell/settings.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/viewtabs.h"

namespace {

constexpr int kChapters = 2000;

struct Reader {
    QTemporaryDir dir;
    lumo::Library library;
    std::unique_ptr<lumo::Settings> settings;
    std::unique_ptr<lumo::ui::Tmainform> window;
    lumo::ui::Bookshelf* shelf = nullptr;
    lumo::ui::ChapterList* list = nullptr;
    lumo::ui::ViewTabs* tabs = nullptr;
    lumo::ui::ReaderView* reader = nullptr;
    int shown = 0;

    Reader() {
        lumo::setProgramFolder(dir.path().toStdString() + "/");
        for (const char* d : {"db", "config", "book"}) QDir(dir.path()).mkpath(d);
        QFile::copy(LUMO_BENCH_LIBRARY_DB, dir.path() + "/db/book.dat");
        QFile::copy(LUMO_BENCH_TEMPLATE, dir.path() + "/book/bank.html");
        library.connectioncreat();
        settings = std::make_unique<lumo::Settings>(lumo::programPath("config/set.ini"));
        settings->newset();
        window = std::make_unique<lumo::ui::Tmainform>(true);
        window->resize(1200, 800);
        shelf = new lumo::ui::Bookshelf(library, *settings, window.get());
        list = new lumo::ui::ChapterList(library, *settings, window.get());
        tabs = new lumo::ui::ViewTabs(window.get());
        reader = new lumo::ui::ReaderView(library, window.get(), *shelf, *list, *tabs);
        QObject::connect(list, &lumo::ui::ChapterList::unreadChanged,
                         [this](int id) { shelf->redrawbookx(id); });
        QObject::connect(reader, &lumo::ui::ReaderView::chapterShown, [this] { ++shown; });
        shelf->drawbookpanel();
        shelf->newbook_do(lumo::utf8ToGbk("长篇"), "", lumo::utf8ToGbk("甲"), "http://site/", 0,
                          false);
        const int bookid = *library.newBookId();
        std::string line = lumo::utf8ToGbk(
            "　　夜色如水，城头的灯一盏一盏亮起来，他站在城墙上看了很久，没有说话。");
        std::string text;
        while (text.size() < 6000) text += line + "\r\n";
        lumo::makeDirs(lumo::programPath("book/" + std::to_string(bookid)));
        for (int i = 1; i <= kChapters; ++i) {
            library.addChapter(bookid, lumo::utf8ToGbk("第") + std::to_string(i) + "章", "",
                               "http://site/" + std::to_string(i), i);
            const int id = library.newestChapter(bookid).row->zhangjieid;
            lumo::writeFileAtomic(lumo::programPath("book/" + std::to_string(bookid) + "/" +
                                                    std::to_string(id) + ".txt"),
                                  text);
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) std::fprintf(stderr, "no window\n");
        reader->viewbook(bookid);
        QSignalSpy first(reader, &lumo::ui::ReaderView::chapterShown);
        if (shown == 0 && !first.wait(20000))
            std::fprintf(stderr, "the first chapter never showed\n");
    }
    ~Reader() {
        window.reset();
        library.connectionend();
        lumo::setProgramFolder("");
    }
};

// Runs the event loop until a chapter has been shown. A polling wait that sleeps between its
// looks would starve the browser's work on this thread and measure the sleeps.
bool waitShown(Reader& r, int before) {
    if (r.shown > before) return true;
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QObject::connect(r.reader, &lumo::ui::ReaderView::chapterShown, &loop, &QEventLoop::quit);
    loop.exec();
    return r.shown > before;
}

void BM_ClickToChapterText(benchmark::State& state) {
    Reader r;
    QTreeWidget* mululv = r.window->mululv();
    int row = 1;
    for (auto _ : state) {
        QTreeWidgetItem* item = mululv->topLevelItem(row);
        mululv->scrollToItem(item);
        const QPoint at(20, mululv->visualItemRect(item).center().y());
        const int before = r.shown;
        QTest::mouseClick(mululv->viewport(), Qt::LeftButton, {}, at);

        if (!waitShown(r, before)) {
            state.SkipWithError("the chapter never showed");
            break;
        }
        row = (row + 1) % kChapters;
        // Let the second request of the click (its release) settle outside the clock.
        state.PauseTiming();
        QTest::qWait(30);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClickToChapterText)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The browser engine refuses to start as root with its sandbox on.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
