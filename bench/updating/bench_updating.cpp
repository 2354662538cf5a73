// Update throughput: one novel of 2,000 chapters served on loopback, brought up to date from
// nothing (list import, then every chapter fetched, cut, counted and stored).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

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
    NovelSite() {
        std::string list = "<html><body><div id='list'>";
        for (int i = 1; i <= kChapters; ++i)
            list += "<dd><a href='" + std::to_string(i) + ".html'>" + gbk("第") +
                    std::to_string(i) + gbk("章 标题") + "</a></dd>";
        list += "</div></body></html>";
        server_.Get("/book/1/", [list](const httplib::Request&, httplib::Response& res) {
            res.set_content(list, "text/html");
        });
        server_.Get(R"(/book/1/(\d+)\.html)",
                    [](const httplib::Request& req, httplib::Response& res) {
                        res.set_content(chapterBody(std::stoi(req.matches[1])), "text/html");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~NovelSite() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

std::string siteRule(const std::string& key) {
    const std::string s[11] = {
        "",
        "{{1}}<div id='list'>{{t}}</div>",
        "<a href='(.*?)'>(.*?)</a>",
        "$2",
        "[webpath]$1",
        "",
        "",
        "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
        "<img src='(.*?)'>",
        "[webpath]$1",
        "{{2}}<br />{{t}}#13#10"};
    std::string r = "<dw><wk>" + key + "</wk>";
    for (int n = 0; n < 11; ++n)
        r += "<s" + std::to_string(n) + ">" + s[n] + "</s" + std::to_string(n) + ">";
    return r + "</dw>\r\n";
}

struct WaitSink : lumo::DownSink {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    void status(int, std::string) override {}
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

// Mode 0 on a novel that has no chapters yet: 2,000 rows, 2,000 fetches, 2,000 files.
void BM_UpdateNewNovel(benchmark::State& state) {
    NovelSite site;
    lumo::setSiteRuleText(siteRule(lumo::geturlkey(site.url("/"))));
    char tmpl[] = "/tmp/lumo-bench-updating-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = tmpl;
    lumo::setProgramFolder(dir.string());
    const std::string muluurl = site.url("/book/1/");

    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "db");
        fs::remove_all(dir / "book");
        fs::create_directories(dir / "db");
        fs::copy_file(LUMO_BENCH_LIBRARY_DB, dir / "db" / "book.dat");
        lumo::Library lib;
        if (!lib.connectioncreat()) {
            state.SkipWithError("library did not open");
            break;
        }
        const int bookid =
            lib.appendNovel(*lib.appendType("bench"), "novel", "", muluurl).value_or(0);
        auto sink = std::make_shared<WaitSink>();
        lumo::TThreadDown down(lib, bookid, lumo::TThreadDown::kListAndBlank, muluurl, {}, sink);
        state.ResumeTiming();

        down.start();
        sink->wait();

        state.PauseTiming();
        down.waitForExit(std::chrono::seconds(30));
        const auto left = lib.blankChaptersToDownload(bookid);
        if (!left || !left->empty() ||
            lib.chapterList(bookid, lumo::ChapterOrder::ByPaix)
                    .value_or(std::vector<lumo::ChapterRow>{})
                    .size() != kChapters)
            state.SkipWithError("the novel was not brought up to date");
        lib.connectionend();
        state.ResumeTiming();
    }
    state.counters["chapters_per_second"] = benchmark::Counter(
        double(kChapters) * double(state.iterations()), benchmark::Counter::kIsRate);
    lumo::setSiteRuleText("");
    lumo::setProgramFolder("");
    fs::remove_all(dir);
}
BENCHMARK(BM_UpdateNewNovel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
