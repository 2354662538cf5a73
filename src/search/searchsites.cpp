/*
 * Splits the user's list text into key-flag lines and picks the enabled <sw> records of block 0
 * for a search, each taken at most once by cutting it out of a working copy. Also holds the
 * process-wide reload mark and text helpers for the search threads.
 */
#include "search/searchsites.h"

#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "text/gbkfind.h"
#include "text/regexp.h"

namespace lumo::search {

SearchSetLine splitSearchSetLine(std::string_view line) {
    const size_t comma = line.find(',');
    // A line without a comma yields an empty key and flag, which every caller skips.
    if (comma == std::string_view::npos) return {};
    return {std::string(line.substr(0, comma)), std::string(line.substr(comma + 1))};
}

std::vector<std::string> textLineList(std::string_view text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size() && lines.size() < kMaxListLines) {
        size_t e = text.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = text.size();
        lines.emplace_back(text.substr(i, e - i));
        // CR LF counts as one line end and a lone CR or LF as one each: a, CR LF, b, LF, LF, c
        // gives a, b, an empty line and c; a final line end adds no empty line.
        if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
        i = e + 1;
    }
    return lines;
}

namespace {

std::string fieldsPattern(int from) {
    std::string p;
    for (int n = from; n <= 10; ++n) {
        const std::string k = std::to_string(n);
        p += "<s" + k + ">(.*?)</s" + k + ">";
    }
    return p;
}

SearchSite siteFrom(const RegexMatch& m) {
    SearchSite site;
    site.name = m.submatches.size() > 0 ? m.submatches[0] : std::string();
    for (size_t n = 0; n < 11; ++n)
        if (n + 1 < m.submatches.size()) site.s[n] = shh(m.submatches[n + 1]);
    return site;
}

}  // namespace

std::vector<SearchSite> enabledSites(std::string_view searchsetText, std::string_view block0) {
    std::vector<SearchSite> sites;
    std::string working(block0);
    // With wn, s0 and s1 written out, both patterns have twelve groups, read by siteFrom as the
    // name and then s[0] to s[10].
    const std::string tail = fieldsPattern(2) + "</sw>";
    try {
        for (const std::string& line : textLineList(searchsetText)) {
            const SearchSetLine l = splitSearchSetLine(line);
            if (l.key.empty() || l.flag != "1") continue;
            const RegExp re("<sw><wn>([^<]*?)</wn><s0>([^<]*?)</s0><s1>(" + l.key + ")</s1>" +
                            tail);
            const auto found = re.Execute(working);
            if (found.empty()) continue;
            sites.push_back(siteFrom(found.front()));
            working = replaceAllGbk(working, found.front().value, "");
            if (sites.size() >= kMaxSites) return sites;
        }
    } catch (const RegexError&) {
        // A key that is no pattern ends the walk; the sites found so far stand.
    }
    // All of block 0 is used only when no enabled record was found, including when a bad key ended
    // the walk before any match.
    if (!sites.empty()) return sites;
    try {
        const RegExp all("<sw><wn>(.*?)</wn>" + fieldsPattern(0) + "</sw>");
        for (const auto& m : all.Execute(working)) {
            sites.push_back(siteFrom(m));
            if (sites.size() >= kMaxSites) break;
        }
    } catch (const RegexError&) {
    }
    return sites;
}

std::atomic<bool>& reloadMark() {
    // Starts set, so the first loadss() of the process builds the list.
    static std::atomic<bool> mark{true};
    return mark;
}

std::string encodestr(std::string_view textGbk) { return encodeURI(textGbk); }

std::string capGbk(std::string_view text, size_t max) {
    if (text.size() <= max) return std::string(text);
    size_t i = 0;
    while (i < max) {
        // A byte of 0x81 or more is taken as the lead of a two-byte character: with max 3, a
        // four-byte text of two such characters is cut to 2 bytes.
        const size_t step = static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return std::string(text.substr(0, i));
}

}  // namespace lumo::search
