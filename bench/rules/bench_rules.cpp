// The list page of a big novel: evaluating it (cut, entry matches, name, address and
// volume templates) and importing its entries, each beside its bare baseline.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <filesystem>

#include "base/files.h"
#include "base/gbk.h"
#include "base/text.h"
#include "library/library.h"
#include "rules/chapterimport.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "text/charrefs.h"
#include "text/gbkfind.h"
#include "text/regexp.h"
#include "updating/chapterstore.h"

namespace fs = std::filesystem;
using namespace lumo;

namespace {

constexpr int kEntries = 10000;

const std::vector<std::string>& fields() {
    static const std::vector<std::string> f = {"",
                                               "{{1}}<div id='list'>{{t}}</div>",
                                               "<li><a href='(.*?)' title='(.*?)'>(.*?)</a></li>",
                                               "$3",
                                               "[webpath]$1",
                                               "<h3>(.*?)</h3>",
                                               "$1",
                                               "",
                                               "",
                                               "",
                                               ""};
    return f;
}

// A 2 MB one-line list page: 10,000 entries under 100 volume headings, Chinese names.
const std::string& page() {
    static const std::string p = [] {
        std::string s = "<html><head><title>" + utf8ToGbk("书名") + "</title></head><body>";
        s += std::string(20000, ' ') + "<div id='list'>";
        const std::string chapter = utf8ToGbk("第"), zhang = utf8ToGbk("章 风起云涌之时");
        const std::string juan = utf8ToGbk("卷"),
                          pad = utf8ToGbk("更新时间") + std::string(115, '.');
        for (int i = 0; i < kEntries; ++i) {
            if (i % 100 == 0) s += "<h3>" + juan + std::to_string(i / 100 + 1) + "</h3>";
            s += "<li><a href='/book/7/" + std::to_string(100000 + i) + ".html' title='" + pad +
                 "'>" + chapter + std::to_string(i + 1) + zhang + "</a></li>";
        }
        s += "</div>" + std::string(20000, ' ') + "</body></html>";
        return s;
    }();
    return p;
}

void BM_EvaluateListPage(benchmark::State& state) {
    webpath() = "http://site.test/book/7/";
    size_t n = 0;
    for (auto _ : state) {
        const std::string list = guizstr(page(), fields()[1]);
        const auto entries = evaluateList(list, fields());
        n = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    if (n != kEntries) state.SkipWithError("wrong entry count");
    state.counters["page_MB"] = page().size() / 1e6;
}
BENCHMARK(BM_EvaluateListPage)->Unit(benchmark::kMillisecond);

// The evaluation again with glibc told to keep freed memory: on a machine where a page
// fault is dear (virtual machines), most of the figure above is the first touch of the
// fresh pages of the cut list and the result, not the work. mallopt changes the whole
// process: the benchmarks after this one (the imports, bound by the disk) run with it too.
void BM_EvaluateListPageKeptMemory(benchmark::State& state) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    BM_EvaluateListPage(state);
}
BENCHMARK(BM_EvaluateListPageKeptMemory)->Unit(benchmark::kMillisecond);

// Baseline: one PCRE2 JIT scan of the page (already Unicode) for the entry matches.
void BM_BaselinePcre2Scan(benchmark::State& state) {
    const std::string subject = gbkToUtf8(page());
    const std::string pattern = fields()[2];
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_CASELESS, &err, &off, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    size_t n = 0;
    for (auto _ : state) {
        n = 0;
        PCRE2_SIZE start = 0;
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                           start, PCRE2_NO_UTF_CHECK, md, nullptr) >= 0) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    if (n != kEntries) state.SkipWithError("wrong match count");
    pcre2_match_data_free(md);
    pcre2_code_free(code);
}
BENCHMARK(BM_BaselinePcre2Scan)->Unit(benchmark::kMillisecond);

// A fresh library file from the shipped schema.
struct BenchLibrary {
    std::string folder, file;
    BenchLibrary() {
        std::string tmpl = (fs::temp_directory_path() / "lumo-bench-XXXXXX").string();
        folder = mkdtemp(tmpl.data());
        file = folder + "/book.dat";
        std::string schema;
        readFileBytes(LUMO_SCHEMA_SQL, schema);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~BenchLibrary() { fs::remove_all(folder); }
};

void BM_StozjIntoEmptyNovel(benchmark::State& state) {
    webpath() = "http://site.test/book/7/";
    BenchLibrary files;
    Library lib;
    if (!lib.connectioncreat(files.file)) {
        state.SkipWithError("no library");
        return;
    }
    const auto type = lib.appendType("bench");
    const std::string list = guizstr(page(), fields()[1]);
    int inserted = 0, novel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto bookid = lib.appendNovel(*type, numbered("n", ++novel), "a", "u");
        state.ResumeTiming();
        inserted = stozj(lib, list, *bookid, fields());
    }
    if (inserted != kEntries) state.SkipWithError("wrong insert count");
    lib.connectionend();
}
BENCHMARK(BM_StozjIntoEmptyNovel)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same list again: every entry is found stored, nothing is inserted (the update of an
// unchanged novel).
void BM_StozjNothingNew(benchmark::State& state) {
    webpath() = "http://site.test/book/7/";
    BenchLibrary files;
    Library lib;
    if (!lib.connectioncreat(files.file)) {
        state.SkipWithError("no library");
        return;
    }
    const auto type = lib.appendType("bench");
    const std::string list = guizstr(page(), fields()[1]);
    const auto bookid = lib.appendNovel(*type, "n", "a", "u");
    stozj(lib, list, *bookid, fields());
    int inserted = 0;
    for (auto _ : state) inserted = stozj(lib, list, *bookid, fields());
    if (inserted != 0) state.SkipWithError("inserted again");
    lib.connectionend();
}
BENCHMARK(BM_StozjNothingNew)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: the same 10,000 rows inserted in one transaction with one prepared statement.
void BM_BaselineSqliteInsertsInOneTransaction(benchmark::State& state) {
    BenchLibrary files;
    sqlite3* db = nullptr;
    sqlite3_open(files.file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    std::vector<std::array<std::string, 3>> rows;
    const std::string list = guizstr(page(), fields()[1]);
    for (auto& e : tocEntries(list, fields())) rows.push_back({e.name, e.volume, e.url});
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, zhangjieurl, "
                       "paix) VALUES (?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    int bookid = 0;
    for (auto _ : state) {
        ++bookid;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        int paix = 0;
        for (const auto& r : rows) {
            sqlite3_bind_int(st, 1, bookid);
            sqlite3_bind_text(st, 2, r[0].data(), static_cast<int>(r[0].size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, r[1].data(), static_cast<int>(r[1].size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 4, r[2].data(), static_cast<int>(r[2].size()), SQLITE_STATIC);
            sqlite3_bind_int(st, 5, ++paix);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_BaselineSqliteInsertsInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

// Character references: 1 MB of one reference whose character is "&" (each replacement can
// form a new reference, the case that took minutes), and 1 MB of 2,000 different ones.
std::string repeated(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

void BM_SunMegabyteOfAmpersands(benchmark::State& state) {
    const std::string text = repeated("&#38;", 1 << 20);
    size_t n = 0;
    for (auto _ : state) n = sun(text).size();
    if (n != text.size() / 5) state.SkipWithError("wrong result");
    state.counters["MB"] = text.size() / 1e6;
}
BENCHMARK(BM_SunMegabyteOfAmpersands)->Unit(benchmark::kMillisecond);

void BM_SunMegabyteOfCharacters(benchmark::State& state) {
    std::string text;
    for (int k = 0; text.size() < (1u << 20); ++k)
        text += "&#" + std::to_string(20000 + k % 2000) + ";";
    size_t n = 0;
    for (auto _ : state) n = sun(text).size();
    if (n == 0 || n >= text.size()) state.SkipWithError("wrong result");
    state.counters["MB"] = text.size() / 1e6;
}
BENCHMARK(BM_SunMegabyteOfCharacters)->Unit(benchmark::kMillisecond);

// Baseline: find every "&" of the same megabyte and copy it once.
void BM_BaselineScanAndCopyMegabyte(benchmark::State& state) {
    const std::string text = repeated("&#38;", 1 << 20);
    std::string copy(text.size(), '\0');
    size_t n = 0;
    for (auto _ : state) {
        n = 0;
        for (const char* p = text.data();
             (p = static_cast<const char*>(memchr(p, '&', text.data() + text.size() - p))); ++p)
            ++n;
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BaselineScanAndCopyMegabyte)->Unit(benchmark::kMillisecond);

// A 20,000-entry list whose volume pattern looks past its match, against the same list with
// a plain volume pattern (the same names).
const std::string& bigList() {
    static const std::string s = [] {
        std::string t = "<div id='list'>";
        for (int i = 0; i < 20000; ++i) {
            if (i % 100 == 0)
                t += "<h3>" + utf8ToGbk("卷") + std::to_string(i / 100 + 1) + "</h3><p></p>";
            t += "<li><a href='/book/7/" + std::to_string(100000 + i) + ".html' title='t'>" +
                 utf8ToGbk("第") + std::to_string(i + 1) + utf8ToGbk("章") + "</a></li>";
        }
        return t + "</div>";
    }();
    return s;
}

void volumesWith(benchmark::State& state, const std::string& s5) {
    webpath() = "http://site.test/book/7/";
    auto f = fields();
    f[5] = s5;
    auto plain = fields();
    const auto expected = evaluateList(bigList(), plain);
    std::vector<ChapterEntry> got;
    for (auto _ : state) got = evaluateList(bigList(), f);
    bool same = got.size() == expected.size() && got.size() == 20000;
    for (size_t i = 0; same && i < got.size(); ++i) same = got[i].volume == expected[i].volume;
    if (!same) state.SkipWithError("other volume names");
    state.counters["list_MB"] = bigList().size() / 1e6;
}

void BM_VolumesLookAhead(benchmark::State& state) { volumesWith(state, "<h3>(.*?)</h3>(?=<p>)"); }
BENCHMARK(BM_VolumesLookAhead)->Unit(benchmark::kMillisecond);

void BM_VolumesWordBoundary(benchmark::State& state) {
    volumesWith(state, "(?<=<h3>)(.*?)\\b</h3>");
}
BENCHMARK(BM_VolumesWordBoundary)->Unit(benchmark::kMillisecond);

// Baseline: the plain volume pattern, found once for the whole list.
void BM_BaselineVolumesPlain(benchmark::State& state) { volumesWith(state, "<h3>(.*?)</h3>"); }
BENCHMARK(BM_BaselineVolumesPlain)->Unit(benchmark::kMillisecond);

// Hostile rules on small pages: each ends as a failed step once the evaluation's work budget
// is spent, and how soon that is depends on how the budget scales with the page.
std::string rulesOf(const std::string& step, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += step + "\n";
    return r;
}

void hostile(benchmark::State& state, const std::string& text, const std::string& rule) {
    size_t n = 0;
    for (auto _ : state) n = guizstr(text, rule).size();
    benchmark::DoNotOptimize(n);
    state.counters["in_B"] = static_cast<double>(text.size());
    state.counters["out_B"] = static_cast<double>(n);
}

// 200 bytes, eighteen steps that each insert "ab" at every position (the text triples).
void BM_HostileEmptyPatternGrowth200B(benchmark::State& state) {
    hostile(state, std::string(200, 'x'), rulesOf("{{3}}{{t}}ab", 18));
}
BENCHMARK(BM_HostileEmptyPatternGrowth200B)->Unit(benchmark::kMillisecond);

// 200 bytes, fifteen plain replacements that each quadruple every "a".
void BM_HostilePlainGrowth200B(benchmark::State& state) {
    hostile(state, std::string(200, 'a'), rulesOf("{{2}}a{{t}}aaaa", 15));
}
BENCHMARK(BM_HostilePlainGrowth200B)->Unit(benchmark::kMillisecond);

// 2 KB whose kind "3" template recreates its own match: every match grows every "x" again.
void BM_HostileSelfRecreatingTemplate2KB(benchmark::State& state) {
    hostile(state, std::string(2000, 'x'), "{{3}}(x){{t}}<$1>");
}
BENCHMARK(BM_HostileSelfRecreatingTemplate2KB)->Unit(benchmark::kMillisecond);

// 400 KB of "ab": 200,000 matches, each searching the whole text again.
void BM_HostileRepeatedSearch400KB(benchmark::State& state) {
    std::string abs;
    for (int k = 0; k < 200000; ++k) abs += "ab";
    hostile(state, abs, "{{3}}(a)b{{t}}$1");
}
BENCHMARK(BM_HostileRepeatedSearch400KB)->Unit(benchmark::kMillisecond);

// Baseline for the hostile cases: one copy of a 4 MB text.
void BM_BaselineCopy4MB(benchmark::State& state) {
    const std::string text(4 << 20, 'x');
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_BaselineCopy4MB)->Unit(benchmark::kMillisecond);

// An ordinary chapter page (about 60 KB) through the demo sites' kind of chapter and text
// rules: cut, strip the div tags, two plain replacements, character references.
const std::string& chapterPage() {
    static const std::string p = [] {
        std::string s = "<html><head><title>t</title></head><body>" + std::string(5000, ' ');
        s += "<div id=\"content\">";
        const std::string line = utf8ToGbk("　　风起云涌之时，少年提剑下山，一路向北。&#8220;走吧。&#8221;");
        for (int i = 0; i < 600; ++i) s += line + "<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;";
        return s + "</div>" + std::string(5000, ' ') + "</body></html>";
    }();
    return p;
}

const std::string kChapterRule =
    "{{1}}<div id=\"content\">{{t}}</div>\n{{3}}<div id=\"content\">|</div>{{t}}\n"
    "{{2}}<br /><br />{{t}}#13#10\n{{2}}&nbsp;&nbsp;&nbsp;&nbsp;{{t}}  \n{{0}}4{{t}}";

void BM_OrdinaryChapterRule(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) n = guizstr(chapterPage(), kChapterRule).size();
    if (n == 0 || n >= chapterPage().size()) state.SkipWithError("wrong result");
    state.counters["page_KB"] = chapterPage().size() / 1e3;
}
BENCHMARK(BM_OrdinaryChapterRule)->Unit(benchmark::kMicrosecond);

// Baseline: the same steps as bare calls, nothing counted.
void BM_BaselineChapterStepsBare(benchmark::State& state) {
    const std::string& page = chapterPage();
    const RegExp divs("<div id=\"content\">|</div>");
    size_t n = 0;
    for (auto _ : state) {
        std::string_view cut = page;
        cut = cut.substr(cut.find("<div id=\"content\">"));
        cut = cut.substr(0, cut.find("</div>") + 6);
        std::string t = divs.Replace(cut, "");
        t = replaceAllGbk(t, "<br /><br />", "\r\n");
        t = replaceAllGbk(t, "&nbsp;&nbsp;&nbsp;&nbsp;", "  ");
        n = sun(t).size();
    }
    if (n != guizstr(page, kChapterRule).size()) state.SkipWithError("other result");
}
BENCHMARK(BM_BaselineChapterStepsBare)->Unit(benchmark::kMicrosecond);

// One plain replacement step with many short occurrences, against the bare replacement.
const std::string& manyBreaks() {
    static const std::string s = repeated("ab<br />", 1 << 20);
    return s;
}

void BM_OrdinaryPlainStepManyHits(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) n = getps(manyBreaks(), "2", "<br />", "\n").size();
    if (n != manyBreaks().size() / 8 * 3) state.SkipWithError("wrong result");
}
BENCHMARK(BM_OrdinaryPlainStepManyHits)->Unit(benchmark::kMillisecond);

void BM_BaselinePlainReplaceManyHits(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) n = replaceAllGbk(manyBreaks(), "<br />", "\n").size();
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_BaselinePlainReplaceManyHits)->Unit(benchmark::kMillisecond);

// A kind "3" step with a "$" template on a 20 KB cut text of 200 paragraphs, each match
// replaced by its group: the work grows with matches times text.
const std::string& paragraphs() {
    static const std::string s = [] {
        std::string t;
        for (int i = 0; i < 200; ++i) t += "<p>" + numbered("line ", i) + std::string(80, '.') + "</p>";
        return t;
    }();
    return s;
}

void BM_OrdinaryTemplateStep200Matches(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) n = getps(paragraphs(), "3", "<p>(.*?)</p>", "$1#").size();
    if (n != paragraphs().size() - 200 * 6) state.SkipWithError("wrong result");
}
BENCHMARK(BM_OrdinaryTemplateStep200Matches)->Unit(benchmark::kMicrosecond);


}  // namespace

BENCHMARK_MAIN();
