// Downloading a network bookshelf of 2,000 novels (twenty categories) into an empty local
// bookshelf through "下载网络书架" and drawing it in a shown window: the request as a job, the
// records, the duplicate check, the novels and categories stored, the bookshelf tree drawn
// and painted. Chapter fetching is not counted. Beside it, bare baselines from the same run:
// the request and records alone, and drawing the same bookshelf alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "server/service_server.h"
#include "service/ui/servicecontrol.h"
#include "service/ui/servicehost.h"
#include "service/ui/tloginform.h"
#include "shell/settings.h"

namespace {

// Number of novels seeded into the service; BM_Getstack2000 checks each reply's row count against
// it.
constexpr int kNovels = 2000;

// Answers the service control with fixed values (novel 0, view state 1) and does nothing for most
// callbacks; only novelsAdded acts, redrawing the bookshelf tree from the library, so shelf must
// be set before any download.
struct BenchHost : lumo::ui::ServiceHost {
    QWidget* window = nullptr;
    lumo::ui::Bookshelf* shelf = nullptr;
    QWidget* mainWindow() override { return window; }
    int selectedNovel() override { return 0; }
    int readingNovel() override { return 0; }
    void novelsAdded(const lumo::service::AddResult&) override { shelf->drawbookpanel(); }
    void newbook(const lumo::service::AddBookCommand&) override {}
    int viewState() override { return 1; }
    void refreshChapterList() override {}
    void navigate(const QString&) override {}
    void quit() override {}
};

// The explicit destructor tears down the control, shelf and window first, then stops and joins the
// server, and closes the library last; dir is declared first so the temporary folder outlives
// everything else.
struct World {
    QTemporaryDir dir;
    std::string db;
    lumo::Library library;
    std::unique_ptr<lumo::Settings> settings;
    std::unique_ptr<lumo::ServiceServer> service;
    std::thread serviceThread;
    std::string base;
    std::unique_ptr<QWidget> window;
    QTreeWidget* booktree = nullptr;
    std::unique_ptr<lumo::ui::Bookshelf> shelf;
    BenchHost host;
    std::unique_ptr<lumo::ui::ServiceControl> control;
    bool ok = false;

    World() {
        // The program folder has to be set before any programPath call, including the library path
        // just below.
        lumo::setProgramFolder(dir.path().toStdString() + "/");
        QDir(dir.path()).mkpath("db");
        QDir(dir.path()).mkpath("config");
        db = lumo::programPath("db/book.dat");
        // Any failure in setup returns early and leaves ok false, which every benchmark turns into
        // a skip.
        if (!emptyLibrary()) return;
        settings = std::make_unique<lumo::Settings>(lumo::programPath("config/set.ini"));
        settings->newset();

        lumo::ServiceOptions o;
        o.dataDir = dir.path().toStdString() + "/service";
        o.cheapHashing = true;
        o.demoPort = 0;
        service = std::make_unique<lumo::ServiceServer>(o);
        std::string error;
        if (!service->open(error)) return;
        // Port 0 lets the system choose a free port; the chosen one comes back and builds base,
        // and a non-positive result counts as failure.
        const int port = service->bind("127.0.0.1", 0, error);
        if (port <= 0) return;
        // run blocks, so it gets its own thread; stop in the destructor ends it before the join.
        serviceThread = std::thread([this] { service->run(); });
        service->store().addUser("bob", service->passwords().hash("pw"));
        base = "http://127.0.0.1:" + std::to_string(port) + "/";
        std::vector<lumo::service::BookRecord> rows;
        // Names, authors and categories are GBK-encoded; i % 300 and i % 20 give 300 authors and
        // 20 categories, e.g. novel 1999 has 作者199 and 分类19, while each URL stays distinct (100000
        // to 101999).
        for (int i = 0; i < kNovels; ++i)
            rows.push_back({lumo::utf8ToGbk("网络小说第" + std::to_string(i) + "部"),
                            lumo::utf8ToGbk("作者" + std::to_string(i % 300)),
                            lumo::utf8ToGbk("分类" + std::to_string(i % 20)),
                            "http://www.example.com/book/" + std::to_string(100000 + i) + "/"});
        lumo::service::Account account("bob", "pw");
        // The bookshelf is uploaded once here; every iteration then downloads the same 2,000
        // records.
        if (lumo::service::savestack(lumo::service::ServiceFrame(base), account, rows) !=
            lumo::service::ReplyKind::Ok)
            return;

        window = std::make_unique<QWidget>();
        window->resize(400, 700);
        auto* layout = new QVBoxLayout(window.get());
        booktree = new QTreeWidget(window.get());
        booktree->setObjectName("booktree");
        layout->addWidget(booktree);
        shelf = std::make_unique<lumo::ui::Bookshelf>(library, *settings, window.get());
        // Clearing the parent leaves the unique_ptr as the only owner, so destroying window does
        // not delete the shelf a second time.
        shelf->setParent(nullptr);
        host.window = window.get();
        host.shelf = shelf.get();
        control = std::make_unique<lumo::ui::ServiceControl>(*settings, library, host,
                                                             lumo::ui::ServiceWidgets{}, base);
        window->show();
        // The world counts as ready only if the login through the window succeeds.
        ok = login();
    }

    ~World() {
        control.reset();
        shelf.reset();
        window.reset();
        if (service) service->stop();
        if (serviceThread.joinable()) serviceThread.join();
        library.connectionend();
    }

    // A fresh copy of the empty library in place of the current one.
    bool emptyLibrary() {
        // The connection is closed before the files go, and the -wal and -shm side files are
        // removed too, so no stale journal is applied to the fresh copy; QFile::copy also refuses
        // to overwrite an existing file.
        library.connectionend();
        for (const char* ext : {"", "-wal", "-shm"})
            QFile::remove(QString::fromStdString(db + ext));
        return QFile::copy(LUMO_BENCH_LIBRARY_DB, QString::fromStdString(db)) &&
               library.connectioncreat();
    }

    bool login() {
        lumo::ui::Tloginform* form = control->loginform();
        form->show();
        form->user->setEditText("bob");
        form->pass->setText("pw");
        form->Button1->click();
        while (form->isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return control->account().loggedIn();
    }

    // Runs the window's command and returns when its reply has been handled.
    void downstack() {
        QEventLoop loop;
        // Connected before the command is issued, so a reply that arrives quickly still ends the
        // loop.
        QObject::connect(control.get(), &lumo::ui::ServiceControl::requestDone, &loop,
                         &QEventLoop::quit);
        control->downstack();
        loop.exec();
        // A synchronous repaint puts the painting inside the timed part, not just the tree update.
        booktree->viewport()->repaint();
    }
};

std::unique_ptr<World>& worldHolder() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldHolder()) worldHolder() = std::make_unique<World>();
    return *worldHolder();
}

void BM_DownloadAndDraw2000(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("the service or the library could not be set up");
    for (auto _ : state) {
        // Clearing the tree and restoring the empty library happen off the clock, so each timed
        // download starts from nothing.
        state.PauseTiming();
        w.booktree->clear();
        if (!w.emptyLibrary()) return state.SkipWithError("no empty library");
        state.ResumeTiming();
        w.downstack();
    }
    // The counter reads the local shelf after the last iteration and falls back to 0 when none
    // comes back.
    auto shelf = lumo::service::localShelf(w.library);
    state.counters["novels"] = shelf ? static_cast<double>(shelf->size()) : 0.0;
}
BENCHMARK(BM_DownloadAndDraw2000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: the request and its records alone, on this thread.
void BM_Getstack2000(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("the service could not be set up");
    for (auto _ : state) {
        // Uses the control's frame and logged-in account directly, with no window or event loop.
        auto reply = lumo::service::getstack(w.control->frame(), w.control->account());
        if (reply.rows.size() != kNovels) state.SkipWithError("short list");
    }
}
BENCHMARK(BM_Getstack2000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: drawing and painting the same bookshelf of 2,000 novels alone.
void BM_DrawShelf2000(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("the library could not be set up");
    for (auto _ : state) {
        w.shelf->drawbookpanel();
        w.booktree->viewport()->repaint();
    }
}
BENCHMARK(BM_DrawShelf2000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform so the shown windows need no display; a value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The world holds widgets, so it must be destroyed while the QApplication still exists.
    worldHolder().reset();  // the windows go before the application
    return 0;
}
