// "搜索" in the add-novel dialog over 10 loopback sites that each answer after 200 ms, on 5
// slots: the time until the first row stands in the result list and until panel 0 shows
// "搜索结束！", every report having crossed to the window's thread. Beside it, the bare
// baseline: the same search in the core with a sink that only notes the times.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "library/ui/tsbform.h"
#include "rules/rulefile.h"
#include "search/searchthread.h"
#include "search/ui/searchcontrol.h"
#include "shell/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSites = 10;
constexpr int kSlots = 5;
const char kPage[] =
    "<table class=\"grid\"><tr><td><a href=\"book/1/\">abc</a></td><td>me</td><td>c9</td></tr>"
    "</table>";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class SlowSites {
  public:
    SlowSites() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.Get("/s", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            r.set_content(kPage, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~SlowSites() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Block 0 of the rule file: ten search sites on the slow server.
std::string block0(const std::string& base) {
    std::string out;
    for (int i = 0; i < kSites; ++i) {
        const std::string s[11] = {
            base,
            std::string("k").append(std::to_string(i)),
            base + "s?key=[key]",
            base + "s?key=[key]",
            "{{1}}<table class=\"grid\">{{t}}</table>",
            "<tr><td><a href=\"(.*?)\">(.*?)</a></td><td>(.*?)</td><td>(.*?)</td></tr>",
            "$2",
            "$3",
            "$4",
            "[webpath]$1",
            ""};
        out += std::string("<sw><wn>site").append(std::to_string(i)).append("</wn>");
        for (int n = 0; n <= 10; ++n) {
            const std::string k = std::to_string(n);
            out.append("<s").append(k).append(">").append(s[n]).append("</s").append(k).append(">");
        }
        out += "</sw>\r\n";
    }
    return out;
}

struct World {
    SlowSites sites;
    std::string home;
    std::unique_ptr<lumo::Settings> settings;
    std::unique_ptr<lumo::ui::Tsbform> form;
    std::unique_ptr<lumo::ui::SearchControl> control;
    bool ok = false;

    World() {
        char tmpl[] = "/tmp/lumo-bench-search.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        home = std::string(tmpl) + "/";
        lumo::setProgramFolder(home);
        lumo::makeDirs(home + "db");
        if (!lumo::writeFileAtomic(home + "db/bookset.dat",
                                   lumo::makeRuleFile({block0(sites.base()), ""})))
            return;
        settings = std::make_unique<lumo::Settings>(home + "config/set.ini");
        settings->newset();
        settings->put(lumo::set::sscount, std::to_string(kSlots));
        form = std::make_unique<lumo::ui::Tsbform>();
        control = std::make_unique<lumo::ui::SearchControl>(
            lumo::ui::AddNovelView::find(form.get()), *settings);
        form->show();
        ok = true;
    }
    ~World() {
        control.reset();
        form.reset();
        lumo::DeleteDir(home);
    }
};

World& world() {
    static World w;
    return w;
}

void BM_WindowSearch10SitesOn5Slots(benchmark::State& state) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("the program folder could not be set up");
        return;
    }
    double first = 0, end = 0;
    for (auto _ : state) {
        Clock::time_point start, firstAt, endAt;
        QEventLoop loop;
        auto rows = QObject::connect(w.form->srlv->model(), &QAbstractItemModel::rowsInserted, [&] {
            if (firstAt == Clock::time_point{}) firstAt = Clock::now();
        });
        auto ended = QObject::connect(w.control.get(), &lumo::ui::SearchControl::searchEnded, [&] {
            endAt = Clock::now();
            loop.quit();
        });
        w.form->bookn->setText(QStringLiteral("abc"));
        start = Clock::now();
        w.form->sbb->click();
        loop.exec();
        QObject::disconnect(rows);
        QObject::disconnect(ended);
        if (w.form->srlv->topLevelItemCount() != kSites) state.SkipWithError("rows missing");
        first += ms(firstAt - start);
        end += ms(endAt - start);
        w.control->core().wait();
    }
    state.counters["first_row_ms"] = first / state.iterations();
    state.counters["end_ms"] = end / state.iterations();
}
BENCHMARK(BM_WindowSearch10SitesOn5Slots)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Baseline: the core alone, reports noted on the search's own threads.
class TimingSink : public lumo::search::SearchSink {
  public:
    explicit TimingSink(Clock::time_point start) : start_(start) {}
    void searchRow(const lumo::search::SearchResult&, int count) override {
        if (count == 1) first = Clock::now() - start_;
    }
    void searchSiteDone(const std::string&, int) override {}
    void searchEnded() override {
        std::lock_guard l(m_);
        end = Clock::now() - start_;
        ended_ = true;
        cv_.notify_all();
    }
    void waitEnded() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return ended_; });
    }
    Clock::duration first{}, end{};

  private:
    Clock::time_point start_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;
};

void BM_CoreSearch10SitesOn5Slots(benchmark::State& state) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("the program folder could not be set up");
        return;
    }
    const auto sites = lumo::search::enabledSites("", lumo::getsetstr(0));
    double first = 0, end = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto sink = std::make_shared<TimingSink>(start);
        lumo::search::SearchOptions o;
        o.sscount = kSlots;
        lumo::search::TThreadSearch search(sites, {"abc", false, false}, o, sink);
        search.start();
        sink->waitEnded();
        search.wait();
        first += ms(sink->first);
        end += ms(sink->end);
    }
    state.counters["first_row_ms"] = first / state.iterations();
    state.counters["end_ms"] = end / state.iterations();
}
BENCHMARK(BM_CoreSearch10SitesOn5Slots)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
