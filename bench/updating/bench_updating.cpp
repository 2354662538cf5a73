// Update throughput: one novel of 2,000 chapters served on loopback, brought up to date from
// nothing (list import, then every chapter fetched, cut, counted and stored). BM_UpdateSlowSite
// serves every page after 100 ms, as a distant site does, and compares one connection with
// eight; its one-connection run alone takes over three minutes.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "rules/rulefile.h"
#include "support/loopback_server.h"
#include "updating/tthreaddown.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChapters = 2000;

std::string gbk(const char* utf8) { return lumo::utf8ToGbk(utf8); }

// A chapter of about 3,000 characters in 60 lines.
std::string chapterBody(int n) {
    const std::string line = gbk("夜色渐深，山间的风带着凉意吹过竹林，少年握紧了手中的长剑，");
    std::string body =
        "<html><head><title>" + std::to_string(n) + "</title></head>\r\n<body><div id='content'>";
    for (int i = 0; i < 60; ++i) body += line + gbk("第") + std::to_string(i) + "<br />";
    return body + "</div>\r\n<div class='ad'>ad</div></body></html>";
}

class NovelSite {
  public:
    // Every page is answered `delay` after it was asked for.
    explicit NovelSite(std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : server_([delay](httplib::Server& s) {
              s.new_task_queue = [] { return new httplib::ThreadPool(24); };
              std::string list = "<html><body><div id='list'>";
              for (int i = 1; i <= kChapters; ++i)
                  list += "<dd><a href='" + std::to_string(i) + ".html'>" + gbk("第") +
                          std::to_string(i) + gbk("章 标题") + "</a></dd>";
              list += "</div></body></html>";
              s.Get("/book/1/", [list, delay](const httplib::Request&, httplib::Response& res) {
                  std::this_thread::sleep_for(delay);
                  res.set_content(list, "text/html");
              });
              s.Get(R"(/book/1/(\d+)\.html)",
                    [delay](const httplib::Request& req, httplib::Response& res) {
                        std::this_thread::sleep_for(delay);
                        res.set_content(chapterBody(std::stoi(req.matches[1])), "text/html");
                    });
          }) {}
    std::string url(const std::string& path) const { return server_.url(path); }

  private:
    lumo::test::LoopbackServer server_;
};

std::string siteRule(const std::string& key) {
    return lumo::siteRuleRecord(
               key, {"", "{{1}}<div id='list'>{{t}}</div>", "<a href='(.*?)'>(.*?)</a>", "$2",
                     "[webpath]$1", "", "",
                     "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
                     "<img src='(.*?)'>", "[webpath]$1", "{{2}}<br />{{t}}#13#10"}) +
           "\r\n";
}

// Waits for the end; notes when the list step began and ended (fetch, cut and import).
struct WaitSink : lumo::DownSink {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::chrono::steady_clock::time_point listStart, listEnd;
    void status(int, std::string text) override {
        if (text == lumo::TThreadDown::listText()) listStart = std::chrono::steady_clock::now();
        if (text == lumo::TThreadDown::toFetchText()) listEnd = std::chrono::steady_clock::now();
    }
    void finished() override {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return done; });
    }
};

// A program folder with an empty library and the site's rule, removed at the end.
class Folder {
  public:
    explicit Folder(const NovelSite& site) {
        lumo::setSiteRuleText(siteRule(lumo::geturlkey(site.url("/"))));
        char tmpl[] = "/tmp/lumo-bench-updating-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
        lumo::setProgramFolder(dir_.string());
    }
    ~Folder() {
        lumo::setSiteRuleText("");
        lumo::setProgramFolder("");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // A fresh library holding one novel without chapters; gives its bookid (0 on failure).
    int reset(lumo::Library& lib, const std::string& muluurl) {
        if (dir_.empty()) return 0;
        fs::remove_all(dir_ / "db");
        fs::remove_all(dir_ / "book");
        fs::create_directories(dir_ / "db");
        fs::copy_file(LUMO_BENCH_LIBRARY_DB, dir_ / "db" / "book.dat");
        if (!lib.connectioncreat()) return 0;
        auto type = lib.appendType("bench");
        return type ? lib.appendNovel(*type, "novel", "", muluurl).value_or(0) : 0;
    }

  private:
    fs::path dir_;
};

// Runs one mode 0 update to its end; gives the seconds of its list step (fetch, cut, import).
double updateOnce(lumo::Library& lib, int bookid, const std::string& muluurl, int connections = 1) {
    auto sink = std::make_shared<WaitSink>();
    lumo::TThreadDown down(lib, bookid, lumo::TThreadDown::kListAndBlank, muluurl, {}, sink,
                           connections);
    down.start();
    sink->wait();
    down.waitForExit(std::chrono::seconds(30));
    return std::chrono::duration<double>(sink->listEnd - sink->listStart).count();
}

bool upToDate(lumo::Library& lib, int bookid) {
    const auto left = lib.blankChaptersToDownload(bookid);
    const auto all = lib.chapterList(bookid, lumo::ChapterOrder::ByPaix);
    return left && left->empty() && all && all->size() == kChapters;
}

// Updates the novel afresh each iteration on state.range(0) connections, from a site that waits
// `delay` before each page; the seconds the list steps took, and chapters/s as a counter.
double timeUpdates(benchmark::State& state, std::chrono::milliseconds delay) {
    NovelSite site(delay);
    Folder folder(site);
    const std::string muluurl = site.url("/book/1/");
    double listSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lumo::Library lib;
        const int bookid = folder.reset(lib, muluurl);
        if (!bookid) {
            state.SkipWithError("no library");
            break;
        }
        state.ResumeTiming();
        listSeconds += updateOnce(lib, bookid, muluurl, int(state.range(0)));
        state.PauseTiming();
        if (!upToDate(lib, bookid)) state.SkipWithError("the novel was not brought up to date");
        state.ResumeTiming();
    }
    state.counters["chapters_per_second"] = benchmark::Counter(
        double(kChapters) * double(state.iterations()), benchmark::Counter::kIsRate);
    return listSeconds;
}

// Mode 0 on a novel that has no chapters yet: 2,000 rows, 2,000 fetches, 2,000 files, on
// state.range(0) connections. Pages come as fast as the loopback server makes them.
void BM_UpdateNewNovel(benchmark::State& state) {
    const double listSeconds = timeUpdates(state, std::chrono::milliseconds(0));
    // A stop waits for the list import under way: how long the list step takes.
    state.counters["list_step_ms"] = 1000 * listSeconds / double(state.iterations());
}
BENCHMARK(BM_UpdateNewNovel)
    ->ArgName("connections")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same from a site that waits 100 ms before each page: one connection against eight.
void BM_UpdateSlowSite(benchmark::State& state) {
    timeUpdates(state, std::chrono::milliseconds(100));
}
BENCHMARK(BM_UpdateSlowSite)
    ->ArgName("connections")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Mode 0 on the same novel once it is complete: the list is read and every entry is known.
void BM_UpdateCompleteNovel(benchmark::State& state) {
    NovelSite site;
    Folder folder(site);
    const std::string muluurl = site.url("/book/1/");
    lumo::Library lib;
    const int bookid = folder.reset(lib, muluurl);
    updateOnce(lib, bookid, muluurl);
    if (!bookid || !upToDate(lib, bookid)) {
        state.SkipWithError("the novel was not brought up to date");
        return;
    }
    double listSeconds = 0;
    for (auto _ : state) listSeconds += updateOnce(lib, bookid, muluurl);
    state.counters["list_step_ms"] = 1000 * listSeconds / double(state.iterations());
}
BENCHMARK(BM_UpdateCompleteNovel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
