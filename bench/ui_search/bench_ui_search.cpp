// "搜索" in the add-novel dialog over 10 loopback sites that each answer after 200 ms, on 5
// slots: the time until the first row stands in the result list and until panel 0 shows
// "搜索结束！", every report having crossed to the window's thread. Beside it, the bare
// baseline: the same search in the core with a sink that only notes the times.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "library/ui/tsbform.h"
#include "rules/rulefile.h"
#include "search/searchthread.h"
#include "search/ui/searchcontrol.h"
#include "shell/settings.h"
#include "support/slow_sites.h"
#include "support/widget_main.h"

namespace {

using namespace lumo::bench;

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

// Made on first use; goes (with its program folder) while the application still stands.
std::unique_ptr<World>& worldHolder() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldHolder()) worldHolder() = std::make_unique<World>();
    return *worldHolder();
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
void BM_CoreSearch10SitesOn5Slots(benchmark::State& state) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("the program folder could not be set up");
        return;
    }
    timeCoreSearch(state, lumo::search::enabledSites("", lumo::getsetstr(0)));
}
BENCHMARK(BM_CoreSearch10SitesOn5Slots)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return lumo::bench::runWidgetBenchmarks(argc, argv, [] { worldHolder().reset(); });
}
