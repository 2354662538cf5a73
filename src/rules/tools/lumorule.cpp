// lumorule: tries site rules from the command line, without the desktop and without
// touching a library. Arguments and printed texts are UTF-8; files and pages are GBK bytes.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "rules/chapterimages.h"
#include "rules/chapterimport.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "search/searchthread.h"
#include "shell/settings.h"
#include "text/gbkfind.h"
#include "text/regexp.h"

namespace {

using namespace lumo;

// Printed for the help commands. The search options listed here are read by runSearch itself, not
// by parseArgs.
const char kUsage[] =
    "usage: lumorule key URL [--rules FILE]\n"
    "       lumorule toc --rules FILE URL\n"
    "       lumorule chapter --rules FILE URL [--bookid N --zhangjieid N] [--raw]\n"
    "       lumorule eval --rule FILE [--page FILE] [--url URL] [--raw]\n"
    "       lumorule match PATTERN [FILE]\n"
    "       lumorule search TEXT [--author] [--exact] [--rules FILE] [--searchset FILE]\n"
    "                       [--slots N] [--timeout S]\n"
    "Rule files, pages and FILE are GBK bytes; a page file is used as given (a fetched page\n"
    "has no line breaks: strip them with tr -d '\\r\\n' to see what the engine sees).\n"
    "eval --url: the address of the page; [webpath] becomes its base, as after a fetch.\n";

// A failure the user is told about in one line on standard error.
struct Failure {
    // The status is the exit code: 1 for a runtime failure, 2 for a usage error.
    std::string message;  // UTF-8
    int status = 1;
};

// A repeated option keeps only its last value.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool raw = false;
};

// argv[1] is always the command, even when it looks like an option, which is how "--help" reaches
// main. Only the listed options take a value and "--raw" is the one flag. Any other argument
// longer than two characters that starts with "--" is refused, while "--" or "-x" is kept as a
// positional argument.
Args parseArgs(int argc, char** argv) {
    static const char* valued[] = {"--rules", "--rule",   "--page",
                                   "--url",   "--bookid", "--zhangjieid"};
    Args a;
    if (argc < 2) throw Failure{"no command given (lumorule --help)", 2};
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--raw") {
            a.raw = true;
            continue;
        }
        bool known = false;
        for (const char* v : valued)
            if (arg == v) {
                if (i + 1 >= argc) throw Failure{arg + " needs a value", 2};
                a.options[arg] = argv[++i];
                known = true;
            }
        if (known) continue;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0)
            throw Failure{"unknown option " + arg, 2};
        a.positional.push_back(arg);
    }
    return a;
}

// A missing or unreadable file becomes a status 1 failure naming the path.
std::string readBytes(const std::string& path) {
    std::string bytes;
    if (!readFileBytes(path, bytes)) throw Failure{"cannot read " + path};
    return bytes;
}

// Reads standard input to its end, bytes unchanged.
std::string readStdin() {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// The site rule text of a rule file (its block 1) or of a plain file of rule lines.
std::string loadRuleText(const std::string& path) {
    // A rule file gives its block 1; anything else is read again as a plain text of rule lines.
    const std::string bytes = readBytes(path);
    if (isRuleFile(bytes)) return ruleBlockText(bytes, 1);
    return readtxt(path);
}

// Raw output writes the GBK bytes as they are with no added line break; otherwise the text is
// converted to UTF-8 and ended with a newline.
void printText(const std::string& gbk, bool raw) {
    const std::string out = raw ? gbk : gbkToUtf8(gbk);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!raw) std::fputc('\n', stdout);
}

std::string utf8(const std::string& gbk) { return gbkToUtf8(gbk); }

// getdsbykey's empty list for no match fails the size check and is reported with the key.
std::vector<std::string> ruleFor(const std::string& ruleText, const std::string& urlGbk) {
    const std::string key = geturlkey(urlGbk);
    auto fields = getdsbykey(ruleText, key);
    if (fields.size() != 11) throw Failure{"no rule for " + utf8(key)};
    return fields;
}

// The pattern is compiled only to turn a RegexError into a Failure that carries its message.
void requireCompiles(const std::string& patternGbk) {
    try {
        RegExp re(patternGbk);
    } catch (const RegexError& e) {
        throw Failure{"pattern does not compile: " + utf8(patternGbk) + " (" + e.what() + ")"};
    }
}

// Patterns of kind 3 and 4 steps, checked before running so a broken one is reported
// rather than silently leaving the text as it was.
void requireRuleCompiles(const std::string& rule) {
    // Walks the rule one line at a time, split at CR or LF. The empty piece between a CR and its
    // LF holds no step. The condition i <= size also visits the empty piece after a final line
    // break, and e + 1 then passes the end.
    size_t i = 0;
    while (i <= rule.size()) {
        size_t e = rule.find_first_of("\r\n", i);
        if (e == std::string::npos) e = rule.size();
        if (auto step = parseRuleStep(std::string_view(rule).substr(i, e - i)))
            if (step->kind == "3" || step->kind == "4")
                requireCompiles(replaceAllGbk(hcs(step->a), "[webpath]", webpath()));
        i = e + 1;
    }
}

// An empty page from opurl is taken as a failed fetch.
std::string fetch(const std::string& urlGbk) {
    const std::string page = opurl(urlGbk);
    if (page.empty()) throw Failure{"nothing fetched from " + utf8(urlGbk)};
    return page;
}

// The URL argument is UTF-8; keys and rules are GBK, so it is converted first.
std::string onlyUrl(const Args& a) {
    if (a.positional.size() != 1) throw Failure{"give exactly one URL (lumorule --help)", 2};
    return utf8ToGbk(a.positional[0]);
}

std::string requiredOption(const Args& a, const std::string& name) {
    auto it = a.options.find(name);
    if (it == a.options.end()) throw Failure{a.command + " needs " + name + " FILE", 2};
    return it->second;
}

// Repeats getdsbykey's lookup and prints every try. Without --rules it reads block 1 of the
// installed file. Adjacent repeated tries are not skipped here, so "com" can appear more than
// once.
int runKey(const Args& a) {
    const std::string url = onlyUrl(a);
    auto it = a.options.find("--rules");
    const std::string ruleText = it != a.options.end() ? loadRuleText(it->second) : getsetstr(1);
    const std::string key = geturlkey(url);
    std::printf("url key: %s\n", utf8(key).c_str());
    for (const std::string& t : urlKeyTries(key)) {
        std::printf("try: %s\n", utf8(t).c_str());
        try {
            std::string pattern = "<dw><wk>" + t + "</wk>";
            for (int n = 0; n <= 10; ++n) {
                const std::string s = std::to_string(n);
                pattern += "<s" + s + ">(.*?)</s" + s + ">";
            }
            pattern += "</dw>";
            const auto found = RegExp(pattern).Execute(ruleText);
            if (found.empty()) continue;
            // The record's own key, between its <wk> tags.
            const std::string& rec = found.front().value;
            const size_t close = RegExp("</wk>").Execute(rec).front().position;
            std::printf("rule: %s\n", utf8(rec.substr(8, close - 8)).c_str());
            return 0;
        } catch (const RegexError&) {
            break;  // as in getdsbykey: a key that is no pattern ends the lookup without a rule
        }
    }
    std::printf("rule: no rule\n");
    // Prints "rule: no rule" on standard output, then fails with status 1.
    throw Failure{"no rule for " + utf8(key)};
}

// Field 1 cuts the list text from the page and field 2 is a pattern tocEntries uses; both are
// checked before any fetch, so a broken pattern is reported without network traffic.
int runToc(const Args& a) {
    const std::string ruleText = loadRuleText(requiredOption(a, "--rules"));
    const std::string url = onlyUrl(a);
    const auto fields = ruleFor(ruleText, url);
    requireRuleCompiles(fields[1]);
    requireCompiles(fields[2]);
    const std::string listText = guizstr(fetch(url), fields[1]);
    const auto entries = tocEntries(listText, fields);
    if (entries.empty()) throw Failure{"no chapters found in the list text"};
    for (const auto& e : entries)
        std::printf("%s\t%s\t%s\n", utf8(e.volume).c_str(), utf8(e.name).c_str(),
                    utf8(e.url).c_str());
    return 0;
}

// Rejects trailing characters and negatives: "12x" and "-1" fail. stoi's errors for text that is
// not a number or out of range are caught too.
int toId(const std::string& s, const char* name) {
    try {
        size_t used = 0;
        const int v = std::stoi(s, &used);
        if (used == s.size() && v >= 0) return v;
    } catch (const std::exception&) {
    }
    throw Failure{std::string(name) + " must be a number", 2};
}

// The page goes through field 7. With both ids it then goes through stoimg with fields 8 and 9,
// and finally through field 10.
int runChapter(const Args& a) {
    const std::string ruleText = loadRuleText(requiredOption(a, "--rules"));
    const std::string url = onlyUrl(a);
    const auto fields = ruleFor(ruleText, url);
    const bool hasBook = a.options.count("--bookid"), hasChapter = a.options.count("--zhangjieid");
    if (hasBook != hasChapter) throw Failure{"give both --bookid and --zhangjieid", 2};
    requireRuleCompiles(fields[7]);
    requireRuleCompiles(fields[10]);
    std::string text = guizstr(fetch(url), fields[7]);
    if (hasBook) {
        // Only a non-empty field 8 is compiled; an empty one is passed on to stoimg as it is.
        if (!fields[8].empty()) requireCompiles(fields[8]);
        text = stoimg(text, toId(a.options.at("--bookid"), "--bookid"),
                      toId(a.options.at("--zhangjieid"), "--zhangjieid"), fields[8], fields[9]);
    }
    text = guizstr(text, fields[10]);
    if (text.empty()) throw Failure{"the rules give an empty text"};
    printText(text, a.raw);
    return 0;
}

int runEval(const Args& a) {
    if (!a.positional.empty()) throw Failure{"eval takes no positional argument", 2};
    const std::string rule = readtxt(requiredOption(a, "--rule"));
    // readtxt gives "" both for an empty file and a missing one. Reading the bytes again throws
    // only when the file is missing, so an empty rule file still runs.
    if (rule.empty()) readBytes(a.options.at("--rule"));  // tell a missing file apart
    auto page = a.options.find("--page");
    const std::string text = page != a.options.end() ? readBytes(page->second) : readStdin();
    // The page's address: webpath becomes its base, as a fetch of that page would set it
    // (an address that already ends in "/" is its own base).
    if (auto url = a.options.find("--url"); url != a.options.end())
        webpath() = getup(utf8ToGbk(url->second));
    requireRuleCompiles(rule);
    printText(guizstr(text, rule), a.raw);
    return 0;
}

// Prints every match with its groups numbered from 1, the numbering "$1".."$n" templates use.
int runMatch(const Args& a) {
    if (a.positional.empty() || a.positional.size() > 2)
        throw Failure{"match needs PATTERN [FILE]", 2};
    const std::string pattern = utf8ToGbk(a.positional[0]);
    requireCompiles(pattern);
    const std::string text = a.positional.size() == 2 ? readBytes(a.positional[1]) : readStdin();
    // Compiled again after the check; requireCompiles keeps no pattern.
    const RegExp re(pattern);
    const auto matches = re.Execute(text);
    if (matches.empty()) throw Failure{"no match"};
    for (size_t n = 0; n < matches.size(); ++n) {
        std::printf("match %zu: %s\n", n + 1, utf8(matches[n].value).c_str());
        for (size_t k = 0; k < matches[n].submatches.size(); ++k)
            std::printf("  $%zu: %s\n", k + 1, utf8(matches[n].submatches[k]).c_str());
    }
    return 0;
}

// search: the search core over the search site records, one result a line in the order
// they arrive; each site's status on standard error. Exit 0 found, 1 nothing, 2 usage.
class PrintSink : public search::SearchSink {
  public:
    // The count of printed results; runSearch's exit status depends on it.
    int rows = 0;
    void searchRow(const search::SearchResult& r, int) override {
        ++rows;
        std::printf("%s\t%s\t%s\t%s\t%s\n", cell(r.name).c_str(), cell(r.site).c_str(),
                    cell(r.author).c_str(), cell(r.latest).c_str(), cell(r.url).c_str());
        // Flushed row by row, so results show while other sites are still being searched.
        std::fflush(stdout);
    }
    void searchSiteDone(const std::string& site, int count) override {
        std::fprintf(stderr, "当前已搜索完 %s …… 共有 %d 条记录\n", utf8(site).c_str(), count);
    }
    void searchEnded() override { std::fprintf(stderr, "搜索结束！\n"); }

  private:
    // A tab or line break from a page would break the one-result-a-line output.
    static std::string cell(const std::string& gbk) {
        std::string s = utf8(gbk);
        for (char& c : s)
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        return s;
    }
};

// Any parse error or trailing character becomes lo - 1, so one range check reports every bad
// value: "0", "11" and "3x" all fail for --slots.
int searchNumber(const std::string& text, const char* name, int lo, int hi) {
    int v = 0;
    try {
        size_t used = 0;
        v = std::stoi(text, &used);
        if (used != text.size()) v = lo - 1;
    } catch (const std::exception&) {
        v = lo - 1;
    }
    if (v < lo || v > hi)
        throw Failure{std::string(name) + " must be a whole number from " + std::to_string(lo) +
                          " to " + std::to_string(hi),
                      2};
    return v;
}

int runSearch(int argc, char** argv) {
    // Defaults to the installed rule and search set files in the program folder.
    std::string text, rules = programPath("db/bookset.dat"),
                      searchset = programPath("db/searchset.dat"), slots, timeout;
    bool author = false, exact = false, haveText = false;
    // Parses its own arguments because its options are unknown to parseArgs; exactly one
    // positional TEXT is accepted.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = arg == "--rules"       ? &rules
                             : arg == "--searchset" ? &searchset
                             : arg == "--slots"     ? &slots
                             : arg == "--timeout"   ? &timeout
                                                    : nullptr;
        if (value) {
            if (i + 1 >= argc) throw Failure{arg + " needs a value", 2};
            *value = argv[++i];
        } else if (arg == "--author") {
            author = true;
        } else if (arg == "--exact") {
            exact = true;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            throw Failure{"unknown option " + arg, 2};
        } else if (haveText) {
            throw Failure{"search takes one TEXT (quote it)", 2};
        } else {
            text = arg;
            haveText = true;
        }
    }
    const std::string textGbk = utf8ToGbk(text);
    // The text is tested after GBK conversion and after bytes 0..32 are trimmed, so a text of only
    // spaces is refused.
    if (trimBlanks(textGbk).empty()) throw Failure{"search needs a TEXT that is not blank", 2};

    Settings settings;
    settings.newset();
    settings.getset();
    // Slot count and timeout start from the stored settings; "--timeout 5" then overrides it with
    // 5000 ms.
    search::SearchOptions options =
        search::optionsFromSettings(settings.get(set::sscount), settings.get(set::ssout));
    if (!slots.empty()) options.sscount = searchNumber(slots, "--slots", 1, 10);
    if (!timeout.empty()) options.timeoutMs = searchNumber(timeout, "--timeout", 1, 30) * 1000;

    // Block 0 of a rule file, or a plain file of <sw> lines.
    const std::string bytes = readBytes(rules);
    // Block 0 holds the search site records; a plain file is read as the records themselves.
    const std::string block0 = isRuleFile(bytes) ? ruleBlockText(bytes, 0) : readtxt(rules);
    const auto sites = search::enabledSites(readtxt(searchset), block0);
    if (sites.empty()) throw Failure{"no search site records in " + rules};

    // Held by a shared pointer so the search thread and this function both keep it alive.
    auto sink = std::make_shared<PrintSink>();
    search::TThreadSearch run(sites, {textGbk, author, exact}, options, sink);
    // start and then wait: this call blocks until every site has finished or the search has ended.
    run.start();
    run.wait();
    std::fflush(stdout);
    return sink->rows > 0 ? 0 : 1;
}

}  // namespace

// search is sent on before parseArgs, which would reject its options as unknown.
int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::string(argv[1]) == "search") return runSearch(argc, argv);
        const Args a = parseArgs(argc, argv);
        if (a.raw && a.command != "eval" && a.command != "chapter")
            throw Failure{"--raw is for eval and chapter", 2};
        if (a.command == "key") return runKey(a);
        if (a.command == "toc") return runToc(a);
        if (a.command == "chapter") return runChapter(a);
        if (a.command == "eval") return runEval(a);
        if (a.command == "match") return runMatch(a);
        if (a.command == "--help" || a.command == "-h" || a.command == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        throw Failure{"unknown command " + a.command + " (lumorule --help)", 2};
    } catch (const Failure& f) {
        // Standard output is flushed first, so partial output comes before the one-line error on
        // standard error.
        std::fflush(stdout);
        std::fprintf(stderr, "lumorule: %s\n", f.message.c_str());
        return f.status;
    }
}
