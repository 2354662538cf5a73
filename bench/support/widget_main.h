#pragma once
// main() of a benchmark of windows: a QApplication (offscreen unless a platform is given)
// around the benchmarks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <functional>

namespace lumo::bench {

// Runs the benchmarks named on the command line; beforeQuit runs after them while the
// application still stands, for windows a benchmark kept that must go before it.
inline int runWidgetBenchmarks(int argc, char** argv,
                               const std::function<void()>& beforeQuit = nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the reader does: the browser engine refuses to start as root with its sandbox on.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit) beforeQuit();
    return 0;
}

}  // namespace lumo::bench
