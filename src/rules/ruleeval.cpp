#include "rules/ruleeval.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/gbk.h"
#include "rules/gbktable.h"
#include "rules/http.h"
#include "rules/regexp.h"

namespace lumo {
namespace {

// A kind "3" step with a template holds at most this many matches (each is charged
// kMatchCost besides the text it searches and copies).
constexpr size_t kMaxStepMatches = size_t{1} << 20;
constexpr size_t kMatchCost = 64;
constexpr size_t kOccurrenceCost = 16;  // per occurrence a plain replacement finds

std::string stepOf(std::string_view text, std::string_view kind, std::string_view a,
                   std::string_view b);

// Bytes of the GBK character at text[i]: a lead byte followed by a trail byte is one
// character, anything else stands alone.
inline size_t gbkCharLen(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) {
        const auto t = static_cast<unsigned char>(text[i + 1]);
        if (t >= 0x40 && t <= 0xFE && t != 0x7F) return 2;
    }
    return 1;
}

// Finds `what` at a character boundary at or after `pos`; `boundary` is a known boundary
// at or before `pos`, carried between calls so a whole scan stays linear.
// memmem: linear, and fast on texts that repeat the first byte of `what` everywhere.
size_t findBytes(std::string_view text, std::string_view what, size_t pos) {
    if (pos > text.size()) return std::string_view::npos;
    const void* hit = ::memmem(text.data() + pos, text.size() - pos, what.data(), what.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
               : std::string_view::npos;
}

size_t findAtBoundary(std::string_view text, std::string_view what, size_t pos, size_t& boundary) {
    while ((pos = findBytes(text, what, pos)) != std::string_view::npos) {
        while (boundary < pos) {
            // ASCII bytes stand alone: skip them eight at a time.
            while (boundary + 8 <= pos) {
                uint64_t w;
                std::memcpy(&w, text.data() + boundary, 8);
                if (w & 0x8080808080808080ULL) break;
                boundary += 8;
            }
            if (boundary < pos) boundary += gbkCharLen(text, boundary);
        }
        if (boundary == pos) return pos;
        pos = boundary;
    }
    return std::string_view::npos;
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string codePointToGbk(unsigned long c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "?";
    std::string utf8;
    if (c < 0x80) {
        utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        return "?";  // GBK has nothing outside the BMP
    }
    return utf8ToGbkFast(utf8);
}

}  // namespace

size_t findGbk(std::string_view text, std::string_view what) {
    if (what.empty()) return std::string_view::npos;
    size_t boundary = 0;
    return findAtBoundary(text, what, 0, boundary);
}

std::string replaceAllGbk(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    size_t last = 0, boundary = 0;
    size_t pos = findAtBoundary(text, from, 0, boundary);
    if (pos == std::string_view::npos) return std::string(text);
    while (pos != std::string_view::npos) {
        out.append(text, last, pos - last);
        out.append(to);
        last = boundary = pos + from.size();
        pos = findAtBoundary(text, from, last, boundary);
    }
    out.append(text, last);
    return out;
}

namespace {

struct Budget {
    size_t left = 0;
    int depth = 0;
};
thread_local Budget tBudget;

// Charges work to the open budget; without one, a single operation is bounded alone.
void charge(size_t bytes) {
    if (tBudget.depth == 0) {
        if (bytes > kRuleWorkBudget) throw RuleLimitError();
        return;
    }
    if (bytes > tBudget.left) {
        tBudget.left = 0;
        throw RuleLimitError();
    }
    tBudget.left -= bytes;
}

size_t budgetLeft() { return tBudget.depth == 0 ? kRuleWorkBudget : tBudget.left; }

// The largest text a step may make from this one: a big page may still shrink.
size_t resultLimit(std::string_view text) { return std::max(kMaxRuleText, text.size()); }

// replaceAllBounded, nullopt (nothing copied) when `from` does not occur.
std::optional<std::string> replaceFound(std::string_view text, std::string_view from,
                                        std::string_view to) {
    charge(text.size());
    if (from.empty()) return std::nullopt;
    size_t last = 0, boundary = 0;
    size_t pos = findAtBoundary(text, from, 0, boundary);
    if (pos == std::string_view::npos) return std::nullopt;
    const size_t limit = resultLimit(text);
    std::string out;
    while (pos != std::string_view::npos) {
        charge(kOccurrenceCost + to.size());
        if (out.size() + (pos - last) + to.size() > limit) throw RuleLimitError();
        out.append(text, last, pos - last);
        out.append(to);
        last = boundary = pos + from.size();
        pos = findAtBoundary(text, from, last, boundary);
    }
    if (out.size() + (text.size() - last) > limit) throw RuleLimitError();
    out.append(text, last);
    charge(text.size() - last);
    return out;
}

}  // namespace

RuleBudgetScope::RuleBudgetScope() {
    if (tBudget.depth++ == 0) tBudget.left = kRuleWorkBudget;
}
RuleBudgetScope::~RuleBudgetScope() { --tBudget.depth; }

std::string replaceAllBounded(std::string_view text, std::string_view from, std::string_view to) {
    auto out = replaceFound(text, from, to);
    return out ? std::move(*out) : std::string(text);
}

std::string trimBlanks(std::string_view text) {
    size_t s = 0, e = text.size();
    while (s < e && static_cast<unsigned char>(text[s]) <= 32) ++s;
    while (e > s && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return std::string(text.substr(s, e - s));
}

std::string hcs(std::string_view text) {
    return replaceAllGbk(replaceAllGbk(text, "#10", "\n"), "#13", "\r");
}

std::optional<RuleStep> parseRuleStep(std::string_view line) {
    const size_t open = line.find("{{");
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = line.find("}}", open + 2);
    if (close == std::string_view::npos) return std::nullopt;
    size_t sep = close + 2;
    for (;; ++sep) {
        sep = line.find("{{", sep);
        if (sep == std::string_view::npos || sep + 5 > line.size()) return std::nullopt;
        if ((line[sep + 2] == 't' || line[sep + 2] == 'T') && line.substr(sep + 3, 2) == "}}")
            break;
    }
    return RuleStep{std::string(line.substr(open + 2, close - open - 2)),
                    std::string(line.substr(close + 2, sep - close - 2)),
                    std::string(line.substr(sep + 5))};
}

std::string guizstr(std::string_view text, std::string_view rule) {
    RuleBudgetScope budget;
    // The page is copied only once a step has made a new text.
    std::string cur;
    bool own = false;
    size_t i = 0;
    while (i < rule.size()) {
        size_t e = rule.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = rule.size();
        try {
            if (auto step = parseRuleStep(rule.substr(i, e - i))) {
                std::string next = getps(own ? std::string_view(cur) : text, step->kind,
                                         hcs(step->a), hcs(step->b));
                cur = std::move(next);
                own = true;
            }
        } catch (const std::bad_alloc&) {
            // Out of memory around a step (its own failures are caught inside): the text
            // stays as it was and the next step goes on with it.
        }
        i = e + 1;
        if (e < rule.size() && rule[e] == '\r' && i < rule.size() && rule[i] == '\n') ++i;
    }
    return own ? cur : std::string(text);
}

std::string getps(std::string_view text, std::string_view kind, std::string_view aIn,
                  std::string_view bIn) {
    RuleBudgetScope budget;
    try {
        // Every step reads its text: a rule of many steps on a big text runs out of budget.
        charge(text.size());
        std::string out = stepOf(text, kind, aIn, bIn);
        // No step may grow the text past the bound (chained conversions, kind "2" steps).
        if (out.size() > resultLimit(text)) {
            charge(out.size());
            return std::string(text);
        }
        return out;
    } catch (const RuleLimitError&) {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        return std::string(text);
    }
}

namespace {

std::string stepOf(std::string_view text, std::string_view kind, std::string_view aIn,
                   std::string_view bIn) {
    const std::string a = replaceAllGbk(aIn, "[webpath]", webpath());
    const std::string b = replaceAllGbk(bIn, "[webpath]", webpath());
    if (kind == "0") {
        if (a == "0" || a == "3") return gbkToUtf8Fast(text);
        if (a == "1" || a == "2") return utf8ToGbkStrict(text);
        if (a == "4") return sun(text);
        return std::string(text);
    }
    if (kind == "1") {
        std::string_view cur = text;
        if (!a.empty()) {
            const size_t p = cur.find(a);
            if (p != std::string_view::npos) cur = cur.substr(p);
        }
        if (!b.empty()) {
            const size_t p = cur.find(b);
            if (p != std::string_view::npos) cur = cur.substr(0, p + b.size());
        }
        return std::string(cur);
    }
    if (kind == "2") return replaceAllBounded(text, a, b);
    if (kind == "3") return pregplace(text, a, b);
    if (kind == "4") return openhx(text, a, b);
    return std::string(text);
}

}  // namespace

std::string pregplace(std::string_view text, std::string_view pattern, std::string_view tmpl) {
    RuleBudgetScope budget;
    try {
        RegExp re(pattern);
        if (tmpl.find('$') == std::string_view::npos) {
            charge(text.size());
            std::string out;
            try {
                // Each match costs a call of the engine, whatever it copies.
                out = re.Replace(text, tmpl, resultLimit(text), budgetLeft() / kMatchCost);
            } catch (const RegexError&) {
                // Too large: the work done before it stopped counts too.
                charge(3 * resultLimit(text));
                throw;
            }
            charge(out.size());
            return out;
        }
        // Matches are found once on the text as it came in; each then replaces every
        // occurrence of its text in the current text. A template that holds its own match
        // grows the text with every match: the bounds end that as a failed step.
        const auto matches = re.Execute(text, kMaxStepMatches);
        std::string cur(text);
        for (const auto& m : matches) {
            charge(kMatchCost);
            if (auto next = replaceFound(cur, m.value, regsp(tmpl, m.submatches)))
                cur = std::move(*next);
        }
        return cur;
    } catch (const RegexError&) {
        return std::string(text);
    } catch (const RuleLimitError&) {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        return std::string(text);
    }
}

std::string openhx(std::string_view text, std::string_view pattern, std::string_view tmpl) {
    std::string url;
    try {
        const auto matches = RegExp(pattern).Execute(text, kMaxStepMatches);
        if (matches.empty()) return {};
        url = regsp(tmpl, matches.front().submatches);
    } catch (const RegexError&) {
        return {};
    } catch (const RuleLimitError&) {
        return {};
    }
    if (url.empty()) return {};
    return opurl(url, nullptr, 1, 0);
}

std::string regsp(std::string_view tmpl, const std::vector<std::string>& groups) {
    if (tmpl.find('[') == std::string_view::npos) return fillGroups(tmpl, groups);
    return fillGroups(replaceAllGbk(tmpl, "[webpath]", webpath()), groups);
}

std::string fillGroups(std::string_view s, const std::vector<std::string>& groups) {
    if (s.find('$') == std::string::npos) return std::string(s);
    // A filled-in group may itself hold "$k" for a lower k, and a "$" of the template right
    // before "$k" ("$$2") may form a new "$k" with the group's text: replace in the stated order.
    bool groupHasDollar = s.find("$$") != std::string_view::npos;
    for (const auto& g : groups) groupHasDollar |= g.find('$') != std::string::npos;
    if (groupHasDollar) {
        std::string t(s);
        for (size_t k = groups.size(); k >= 1; --k)
            t = replaceAllBounded(t, std::string("$").append(std::to_string(k)), groups[k - 1]);
        return t;
    }
    // One pass gives the same: each "$" takes the highest group number that its digits
    // begin with ("$12" is group 12 when there are twelve groups, else group 1 and "2").
    // "$" (24) is never the trail byte of a GBK character.
    std::string out;
    out.reserve(s.size() + 64);
    size_t i = 0;
    while (i < s.size()) {
        const size_t d = s.find('$', i);
        if (d == std::string::npos) break;
        out.append(s.substr(i, d - i));
        size_t best = 0, bestLen = 0, value = 0;
        if (d + 1 < s.size() && s[d + 1] != '0') {
            for (size_t e = d + 1; e < s.size() && s[e] >= '0' && s[e] <= '9'; ++e) {
                value = value * 10 + static_cast<size_t>(s[e] - '0');
                if (value > groups.size()) break;
                best = value;
                bestLen = e - d;
            }
        }
        if (best) {
            // A template of many "$1" and a long group: bounded like any step's text.
            if (out.size() + groups[best - 1].size() > kMaxRuleText) throw RuleLimitError();
            out += groups[best - 1];
            i = d + 1 + bestLen;
        } else {
            out.push_back('$');
            i = d + 1;
        }
    }
    out.append(s.substr(i));
    return out;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the reference "&#" + one to five digits + ";" at text[i]; 0 for none. These bytes
// are ASCII and never the second byte of a GBK character, so every such text is whole.
size_t digitRefAt(std::string_view text, size_t i) {
    if (i + 3 >= text.size() || text[i] != '&' || text[i + 1] != '#') return 0;
    size_t k = i + 2;
    while (k < text.size() && k - i - 2 < 5 && isDigit(text[k])) ++k;
    if (k == i + 2 || k >= text.size() || text[k] != ';') return 0;
    return k + 1 - i;
}

// Does the pattern "&#([^&]{1,5});", scanning left to right, match a digit group at the '&'
// at text[i]? Every '&' gets its own attempt: no match holds a second '&'. The group is
// greedy: the last ";" among the five characters after "&#" closes it.
bool digitMatchAt(std::string_view text, size_t i) {
    if (i + 1 >= text.size() || text[i + 1] != '#') return false;
    // Characters after "&#" up to the sixth, or the first '&'.
    size_t k = i + 2, chars = 0, lastSemi = 0;
    while (k < text.size() && text[k] != '&' && chars < 6) {
        if (static_cast<unsigned char>(text[k]) >= 0x80) {
            // A GBK character counts as one: let the pattern itself decide.
            static const RegExp ref("&#([^&]{1,5});");
            const auto m = ref.Execute(text.substr(i, 16));
            return !m.empty() && m[0].position == 0 && isDigits(m[0].submatches[0]);
        }
        if (text[k] == ';' && chars >= 1) lastSemi = k;
        ++k;
        ++chars;
    }
    if (!lastSemi) return false;
    for (size_t d = i + 2; d < lastSemi; ++d)
        if (!isDigit(text[d])) return false;
    return true;
}

// A replacement that can make a new reference with the text around it.
bool mayForm(const std::string& ch) {
    return ch.size() == 1 && (ch[0] == '&' || ch[0] == '#' || ch[0] == ';' || isDigit(ch[0]));
}

}  // namespace

std::string sun(std::string_view text) {
    std::string cur =
        replaceAllGbk(replaceAllGbk(text, "&ldquo;", "\xA1\xB0"), "&rdquo;", "\xA1\xB1");
    // Every decimal reference the pattern matches, in order, replaces every occurrence of its
    // text in the current text. Done one by one over the whole text that is quadratic; here
    // each occurrence is replaced once, in the same order, and only the neighbourhood of a
    // replacement that can form a new reference ("&", "#", ";", a digit) is looked at again.
    std::unordered_map<std::string, uint32_t> ids;  // reference text -> id
    std::vector<std::string> chars;                 // per id, its character
    std::vector<uint32_t> passes;                   // ids in the order of the matches
    bool forming = false;
    for (size_t i = cur.find('&'); i != std::string::npos; i = cur.find('&', i + 1)) {
        if (!digitMatchAt(cur, i)) continue;
        const std::string_view ref(cur.data() + i, digitRefAt(cur, i));
        auto [it, added] = ids.emplace(std::string(ref), static_cast<uint32_t>(chars.size()));
        if (added) {
            chars.push_back(codePointToGbk(std::stoul(std::string(ref.substr(2, ref.size() - 3)))));
            forming |= mayForm(chars.back());
        }
        passes.push_back(it->second);
    }
    if (passes.empty()) return cur;

    auto idAt = [&](std::string_view t, size_t i) -> std::optional<uint32_t> {
        const size_t len = digitRefAt(t, i);
        if (!len) return std::nullopt;
        const auto it = ids.find(std::string(t.substr(i, len)));
        if (it == ids.end()) return std::nullopt;
        return it->second;
    };

    if (!forming) {
        // Nothing can form a new reference: one pass over the text does it.
        std::string out;
        out.reserve(cur.size());
        size_t last = 0;
        for (size_t i = cur.find('&'); i != std::string::npos; i = cur.find('&', i + 1)) {
            if (const auto id = idAt(cur, i)) {
                out.append(cur, last, i - last);
                out += chars[*id];
                last = i + digitRefAt(cur, i);
                i = last - 1;
            }
        }
        out.append(cur, last);
        return out;
    }

    // The text as a linked list of its bytes: a replacement writes its character over the
    // first bytes of the reference and unlinks the rest, so every position stays put.
    if (cur.size() >= UINT32_MAX) throw std::length_error("text too long");
    constexpr uint32_t kNone = UINT32_MAX;
    const auto n = static_cast<uint32_t>(cur.size());
    std::vector<uint32_t> next(n), prev(n);
    for (uint32_t i = 0; i < n; ++i) {
        next[i] = i + 1 < n ? i + 1 : kNone;
        prev[i] = i > 0 ? i - 1 : kNone;
    }
    std::vector<std::string> refs(chars.size());
    for (const auto& [ref, id] : ids) refs[id] = ref;
    auto spells = [&](uint32_t a, const std::string& ref) {
        uint32_t p = a;
        for (const char c : ref) {
            if (p == kNone || cur[p] != c) return false;
            p = next[p];
        }
        return true;
    };
    // Per id, the starts of its occurrences present now.
    std::vector<std::vector<uint32_t>> occurrences(chars.size());
    for (size_t i = cur.find('&'); i != std::string::npos; i = cur.find('&', i + 1))
        if (const auto id = idAt(cur, i)) occurrences[*id].push_back(static_cast<uint32_t>(i));

    // The reference that now holds position q, if one does: it starts at the nearest '&'
    // at or before q (at most seven bytes back), as no reference holds a second '&'.
    auto formedAt = [&](uint32_t q) {
        uint32_t a = q;
        for (int back = 0; a != kNone && cur[a] != '&' && back < 7; ++back) a = prev[a];
        if (a == kNone || cur[a] != '&') return;
        char ref[8];
        size_t len = 0;
        bool holdsQ = false;
        for (uint32_t p = a; p != kNone && len < sizeof ref; p = next[p]) {
            ref[len++] = cur[p];
            holdsQ |= p == q;
            if (cur[p] == ';') break;
        }
        const std::string_view t(ref, len);
        if (!holdsQ || digitRefAt(t, 0) != len) return;
        if (const auto it = ids.find(std::string(t)); it != ids.end())
            occurrences[it->second].push_back(a);
    };

    for (const uint32_t id : passes) {
        // Only what stands at the start of the pass is replaced: text that a replacement
        // makes is not searched again by the same match.
        const std::vector<uint32_t> now = std::move(occurrences[id]);
        occurrences[id].clear();
        const std::string& ch = chars[id];
        for (const uint32_t a : now) {
            // The reference's bytes along the list: '&' '#' digits ';'. Checked before they
            // are touched, so a slip here can never write outside the text.
            if (!spells(a, refs[id])) continue;
            uint32_t p = a;
            size_t written = 0;
            while (true) {
                const bool end = cur[p] == ';';
                const uint32_t after = next[p];
                if (written < ch.size()) {
                    cur[p] = ch[written++];
                } else {
                    // Unlink p.
                    const uint32_t before = prev[p];
                    next[before] = after;  // before exists: the first byte is always kept
                    if (after != kNone) prev[after] = before;
                }
                if (end) break;
                p = after;
            }
            if (mayForm(ch)) formedAt(a);
        }
    }
    std::string out;
    out.reserve(cur.size());
    for (uint32_t p = 0; p != kNone; p = next[p]) out.push_back(cur[p]);
    return out;
}

std::string utf8ToGbkStrict(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    auto cont = [&](size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            const unsigned cp = (c & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
            i += 3;
        } else {
            return {};  // four-byte sequences included
        }
    }
    return utf8ToGbkFast(utf8);
}

}  // namespace lumo
