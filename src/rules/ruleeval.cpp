#include "rules/ruleeval.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/gbk.h"
#include "base/text.h"
#include "rules/http.h"
#include "text/charrefs.h"
#include "text/gbkfind.h"
#include "text/gbktable.h"
#include "text/regexp.h"

namespace lumo {
namespace {

// A kind "3" step with a template holds at most this many matches (each is charged
// kMatchCost besides the text it searches and copies).
constexpr size_t kMaxStepMatches = size_t{1} << 20;
constexpr size_t kMatchCost = 64;
constexpr size_t kOccurrenceCost = 16;  // per occurrence a plain replacement finds

std::string stepOf(std::string_view text, std::string_view kind, std::string_view a,
                   std::string_view b);

struct Budget {
    size_t left = 0;
    size_t granted = 0;  // the budget, growth included
    bool exhausted = false;
    int depth = 0;
};
thread_local Budget tBudget;
thread_local RuleWork tLastWork;

// Charges work to the open budget; without one, a single operation is bounded alone.
// Callers charge once per step, copy or batch of matches, never per byte.
void charge(size_t units) {
    if (tBudget.depth == 0) {
        if (units > kRuleWorkBudget) throw RuleLimitError();
        return;
    }
    if (units > tBudget.left) {
        tBudget.left = 0;
        tBudget.exhausted = true;
        throw RuleLimitError();
    }
    tBudget.left -= units;
}

size_t budgetLeft() { return tBudget.depth == 0 ? kRuleWorkBudget : tBudget.left; }

// The largest text a step may make from this one: a big page may still shrink.
size_t resultLimit(std::string_view text) { return std::max(kMaxRuleText, text.size()); }

// replaceAllBounded, nullopt (nothing copied) when `from` does not occur. The search reads
// the text once; each occurrence costs a call and its copy. Counted locally and charged once.
std::optional<std::string> replaceFound(std::string_view text, std::string_view from,
                                        std::string_view to) {
    charge(text.size());
    if (from.empty()) return std::nullopt;
    size_t last = 0, boundary = 0;
    size_t pos = findGbkFrom(text, from, 0, boundary);
    if (pos == std::string_view::npos) return std::nullopt;
    const size_t limit = resultLimit(text);
    const size_t allowance = budgetLeft();
    const size_t perHit = kOccurrenceCost + to.size();
    size_t hits = 0;
    std::string out;
    while (pos != std::string_view::npos) {
        if (++hits > allowance / perHit) charge(allowance + 1);  // out of budget
        if (out.size() + (pos - last) + to.size() > limit) throw RuleLimitError();
        out.append(text, last, pos - last);
        out.append(to);
        last = boundary = pos + from.size();
        pos = findGbkFrom(text, from, last, boundary);
    }
    if (out.size() + (text.size() - last) > limit) throw RuleLimitError();
    out.append(text, last);
    charge(hits * perHit + (text.size() - last));
    return out;
}

}  // namespace

size_t ruleWorkBudget(size_t inputBytes) {
    if (inputBytes >= kRuleWorkBudget / kRuleWorkPerInputByte) return kRuleWorkBudget;
    return std::max(kRuleWorkFloor, inputBytes * kRuleWorkPerInputByte);
}

RuleBudgetScope::RuleBudgetScope(size_t inputBytes) {
    if (tBudget.depth++ > 0) return;
    tBudget.left = tBudget.granted = ruleWorkBudget(inputBytes);
    tBudget.exhausted = false;
}
RuleBudgetScope::~RuleBudgetScope() {
    if (--tBudget.depth == 0)
        tLastWork = {tBudget.granted, tBudget.granted - tBudget.left, tBudget.exhausted};
}

void growRuleBudget(size_t inputBytes) {
    if (tBudget.depth == 0 || tBudget.granted >= kRuleWorkBudget) return;
    const size_t room = kRuleWorkBudget - tBudget.granted;
    const size_t more = inputBytes >= room / kRuleWorkPerInputByte
                            ? room
                            : inputBytes * kRuleWorkPerInputByte;
    tBudget.granted += more;
    tBudget.left += more;
}

RuleWork lastRuleWork() { return tLastWork; }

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
    RuleBudgetScope budget(text.size());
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
    RuleBudgetScope budget(text.size());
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
    RuleBudgetScope budget(text.size());
    try {
        RegExp re(pattern);
        if (tmpl.find('$') == std::string_view::npos) {
            charge(text.size());
            // Each match costs a call of the engine besides its copy; the budget left bounds
            // both the matches and the result.
            const size_t allowance = budgetLeft();
            const size_t maxBytes = std::min(resultLimit(text), allowance);
            size_t count = 0;
            std::string out;
            try {
                out = re.Replace(text, tmpl, maxBytes, allowance / kMatchCost, &count);
            } catch (const RegexError&) {
                // Past a bound: the work done before it stopped counts too.
                charge(std::min(count * kMatchCost + 3 * maxBytes, allowance + 1));
                throw;
            }
            charge(count * kMatchCost + out.size());
            return out;
        }
        // Matches are found once on the text as it came in; each then replaces every
        // occurrence of its text in the current text. A template that holds its own match
        // grows the text with every match: the bounds end that as a failed step.
        const size_t allowance = budgetLeft();
        const size_t maxMatches = std::min(kMaxStepMatches, allowance / kMatchCost);
        std::vector<RegexMatch> matches;
        try {
            matches = re.Execute(text, maxMatches);
        } catch (const RegexError&) {
            if (maxMatches < kMaxStepMatches) charge(allowance + 1);  // the budget's bound
            throw;
        }
        charge(matches.size() * kMatchCost);
        std::string cur(text);
        for (const auto& m : matches) {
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
    std::string page = opurl(url, nullptr, 1, 0);
    growRuleBudget(page.size());
    return page;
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

std::string utf8ToGbkStrict(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const size_t len = utf8SequenceAt(utf8, i);
        if (len == 0 || len == 4) return {};  // four-byte ones lie outside GBK
        i += len;
    }
    return utf8ToGbkFast(utf8);
}

}  // namespace lumo
