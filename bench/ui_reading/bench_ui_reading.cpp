// From a mouse click on a chapter row of mululv to the chapter's text written into the page of
// the reader view: the navigation to the reading template, its completion, reading the chapter
// file and writing the body. A novel of 2,000 chapters of about 3,000 characters each, in the
// real main window with its browser, offscreen.
//
// BM_MemoryOver500Chapters: the resident memory of this process and of the browser engine's
// processes under it while the reader view shows 500 chapters one after another ("下一章"),
// against the same number of loads of the filled template into a bare web view.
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
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "reading/chapterpage.h"
#include "reading/ui/embeddedwb.h"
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
    int bookid = 0;
    std::string text;  // every chapter's text, GBK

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
        bookid = *library.newBookId();
        std::string line = lumo::utf8ToGbk(
            "　　夜色如水，城头的灯一盏一盏亮起来，他站在城墙上看了很久，没有说话。");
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

// --- Memory over many chapters -------------------------------------------------------------

// A field of /proc/<pid>/<file> in kB ("VmRSS:", "Pss:"); 0 when the process is gone.
long procKb(int pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0) return std::atol(line.c_str() + field.size());
    return 0;
}

// Every live process whose parent chain leads to this one (the browser engine's zygote,
// renderers, GPU and utility processes).
std::vector<int> descendants() {
    std::map<int, int> parent;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = name.toInt(&number);
        if (!number) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        // The name in brackets may hold spaces: the fields after it are counted from its end.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        parent[pid] = ppid;
    }
    const int self = getpid();
    std::vector<int> out;
    for (const auto& [pid, ppid] : parent) {
        int up = ppid;
        for (int hops = 0; up > 1 && up != self && hops < 64; ++hops) {
            auto it = parent.find(up);
            up = it == parent.end() ? 0 : it->second;
        }
        if (up == self && pid != self) out.push_back(pid);
    }
    return out;
}

struct Memory {
    double ownRss = 0, childRss = 0, childPss = 0;  // MB
};

Memory memoryNow() {
    Memory m;
    m.ownRss = procKb(getpid(), "status", "VmRSS:") / 1024.0;
    for (int pid : descendants()) {
        m.childRss += procKb(pid, "status", "VmRSS:") / 1024.0;
        m.childPss += procKb(pid, "smaps_rollup", "Pss:") / 1024.0;
    }
    return m;
}

constexpr int kShownChapters = 500;

// Shows `count` pages through `showOne` (false: it failed) and reports the memory after the
// first and after every hundredth, and the growth between them.
void measurePages(benchmark::State& state, const std::function<bool(int)>& showOne,
                  const std::function<int()>& historyCount) {
    for (auto _ : state) {
        if (!showOne(0)) {
            state.SkipWithError("the first page never showed");
            return;
        }
        std::map<int, Memory> at{{0, memoryNow()}};
        for (int i = 1; i <= kShownChapters; ++i) {
            if (!showOne(i)) {
                state.SkipWithError(("page " + std::to_string(i) + " never showed").c_str());
                return;
            }
            if (i % 100 == 0) at[i] = memoryNow();
        }
        for (const auto& [n, m] : at) {
            const std::string tag = "@" + std::to_string(n);
            state.counters["own_MB" + tag] = m.ownRss;
            state.counters["kids_MB" + tag] = m.childRss;
            state.counters["kidsPss_MB" + tag] = m.childPss;
        }
        auto total = [&](int n) { return at[n].ownRss + at[n].childRss; };
        state.counters["grow_0_100_MB"] = total(100) - total(0);
        state.counters["grow_100_500_MB"] = total(500) - total(100);
        state.counters["grow_300_500_MB"] = total(500) - total(300);
        state.counters["history"] = historyCount();
    }
}

void BM_MemoryOver500Chapters(benchmark::State& state) {
    Reader r;
    lumo::ui::ReaderView* reader = r.reader;
    measurePages(
        state,
        [&](int) {
            const int before = r.shown;
            reader->vnextbClick();
            return waitShown(r, before);
        },
        [&] { return reader->webem()->page()->history()->count(); });
}
BENCHMARK(BM_MemoryOver500Chapters)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same number of pages, the template filled with the same text, set into a bare web view.
void BM_MemoryOver500PagesBareView(benchmark::State& state) {
    Reader r;  // the same folder, library and window, so both start from the same state
    QWebEngineView view;
    view.resize(1000, 700);
    view.show();
    QFile file(r.dir.path() + "/book/bank.html");
    file.open(QIODevice::ReadOnly);
    const std::string page = file.readAll().toStdString();
    const QUrl base = lumo::ui::ReaderView::readingUrl();
    measurePages(
        state,
        [&](int i) {
            const QString html = lumo::ui::fromGbk(lumo::fillChapterPage(
                page, lumo::utf8ToGbk("第") + std::to_string(i + 1) + "章", r.text, r.bookid));
            QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
            view.setHtml(html, base);
            return loaded.wait(10000);
        },
        [&] { return view.history()->count(); });
}
BENCHMARK(BM_MemoryOver500PagesBareView)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
