// Showing a chapter: the markup allow-list on an ordinary chapter of about 5,000 characters,
// and on texts of the largest size shown (4 MiB) made of one hostile pattern each, where the
// work must stay one pass (target: every case within a few times the ordinary text's rate).
#include <benchmark/benchmark.h>

#include <string>

#include "reading/htmlallow.h"
#include "support/chapter_text.h"

using namespace lumo;

namespace {

void BM_OrdinaryChapter(benchmark::State& state) {
    const std::string text =
        "<img src=\"12\\345\\0.png\">\r\n&nbsp;&nbsp;<p>" + lumo::bench::chapterText() + "</p><br>";
    for (auto _ : state) benchmark::DoNotOptimize(allowChapterMarkup(text, 12));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OrdinaryChapter);

const char* const kPatterns[] = {
    "<a x=\"",  // tags that never end
    "<b>",      // nesting beyond the bound
    "&#1",      // references that never end
    "<img src=\"http://x/",
    "<iframe></",  // elements whose end tag never comes
    "<textarea>x</textare",
    "<!x",
};

void BM_HostileText(benchmark::State& state) {
    const std::string pattern = kPatterns[state.range(0)];
    std::string text;
    while (text.size() < kMaxShownChapter) text += pattern;
    state.SetLabel(pattern);
    for (auto _ : state) benchmark::DoNotOptimize(allowChapterMarkup(text, 12));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMaxShownChapter));
}
BENCHMARK(BM_HostileText)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
