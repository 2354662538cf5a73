// Applying a skin to the real main window on a 1920 x 1080 screen, offscreen: reading the skin
// file, decoding its pictures, making and placing its elements, the colours, the window's size
// and its see-through mask (useskin), and the first paint of the whole window after it.
// The baselines do the same with no skin file: useskin then only sizes the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>

#include "appearance/skinbuilder.h"
#include "appearance/ui/mainskin.h"
#include "base/files.h"
#include "base/paths.h"
#include "shell/settings.h"
#include "shell/ui/tmainform.h"

namespace {

using namespace lumo;

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ui::Tmainform> form;
    std::unique_ptr<ui::MainSkin> skin;

    Window() {
        setProgramFolder(dir.path().toStdString() + "/");
        for (const char* d : {"skins", "config"}) QDir(dir.path()).mkpath(d);
        for (const char* name : {"light", "dark", "ink"}) {
            const std::string folder = std::string(LUMO_BENCH_SKINS "/") + name + "/";
            std::string source;
            readFileBytes(folder + "skin.def", source);
            auto built = skin::buildSkin(source, [&folder](const std::string& pic) {
                std::string bytes;
                return readFileBytes(folder + pic, bytes) ? std::optional(bytes) : std::nullopt;
            });
            if (built.skin.empty()) std::fprintf(stderr, "%s: %s\n", name, built.error.c_str());
            writeFileAtomic(programPath(std::string("skins/") + name + ".skn"), built.skin);
        }
        settings = std::make_unique<Settings>(programPath("config/set.ini"));
        settings->newset();
        // The frame as large as the screen allows.
        settings->put(set::width, "1920");
        settings->put(set::height, "1080");
        form = std::make_unique<ui::Tmainform>(false);
        ui::SkinRegions r;
        r.window = form.get();
        r.mainshap = form->mainshap();
        r.titlel = form->titlel();
        r.skey = form->skey();
        r.textAreas = {form->titlep(), form->barp(), form->topbar(),
                       static_cast<QWidget*>(form->downsb()), form->bottomp()};
        r.lines = {form->findChild<QWidget*>(QStringLiteral("topline"))};
        for (const char* t : {"topbp1", "topbp2", "topbp3", "topbp4"})
            r.tabs << form->button(QString::fromLatin1(t));
        skin = std::make_unique<ui::MainSkin>(*settings, r);
        form->show();
    }
    ~Window() { setProgramFolder(""); }

    void use(const char* file) {
        settings->put(set::defaultskin, file);
        skin->useskin(false);
    }
};

Window& window() {
    static Window w;
    return w;
}

// Alternates between two skins, so every run reads a file and replaces the elements.
void applySkins(benchmark::State& state, const char* a, const char* b, bool paint) {
    Window& w = window();
    bool flip = false;
    for (auto _ : state) {
        w.use(flip ? a : b);
        if (paint) benchmark::DoNotOptimize(w.form->grab());
        flip = !flip;
    }
    state.counters["window_w"] = w.form->width();
    state.counters["window_h"] = w.form->height();
    state.counters["elements"] = w.skin->panels().size() + w.skin->pictures().size();
}

void BM_Baseline_NoSkinFile(benchmark::State& state) { applySkins(state, "", "none.skn", false); }
void BM_UseskinLightDark(benchmark::State& state) {
    applySkins(state, "light.skn", "dark.skn", false);
}
void BM_UseskinInk(benchmark::State& state) { applySkins(state, "ink.skn", "ink.skn", false); }
void BM_Baseline_NoSkinFileThenPaint(benchmark::State& state) {
    applySkins(state, "", "none.skn", true);
}
void BM_UseskinInkThenPaint(benchmark::State& state) {
    applySkins(state, "ink.skn", "ink.skn", true);
}
void BM_UseskinLightDarkThenPaint(benchmark::State& state) {
    applySkins(state, "light.skn", "dark.skn", true);
}

// The baselines first, while the window has never worn a skin.
BENCHMARK(BM_Baseline_NoSkinFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_NoSkinFileThenPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseskinLightDark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseskinInk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseskinLightDarkThenPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseskinInkThenPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A 1920 x 1080 screen, whatever the machine has.
    QTemporaryDir screens;
    const QString config = screens.path() + "/screen.json";
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(
            "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": 1920, "
            "\"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
