#include "rules/ruleeval.h"

#include <unordered_set>

#include "base/gbk.h"
#include "rules/gbktable.h"
#include "rules/http.h"
#include "rules/regexp.h"

namespace lumo {
namespace {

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
size_t findAtBoundary(std::string_view text, std::string_view what, size_t pos, size_t& boundary) {
    while ((pos = text.find(what, pos)) != std::string_view::npos) {
        while (boundary < pos) boundary += gbkCharLen(text, boundary);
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
    // The page is copied only once a step has made a new text.
    std::string cur;
    bool own = false;
    size_t i = 0;
    while (i < rule.size()) {
        size_t e = rule.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = rule.size();
        if (auto step = parseRuleStep(rule.substr(i, e - i))) {
            cur = getps(own ? std::string_view(cur) : text, step->kind, hcs(step->a), hcs(step->b));
            own = true;
        }
        i = e + 1;
        if (e < rule.size() && rule[e] == '\r' && i < rule.size() && rule[i] == '\n') ++i;
    }
    return own ? cur : std::string(text);
}

std::string getps(std::string_view text, std::string_view kind, std::string_view aIn,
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
    if (kind == "2") return replaceAllGbk(text, a, b);
    if (kind == "3") return pregplace(text, a, b);
    if (kind == "4") return openhx(text, a, b);
    return std::string(text);
}

std::string pregplace(std::string_view text, std::string_view pattern, std::string_view tmpl) {
    try {
        RegExp re(pattern);
        if (tmpl.find('$') == std::string_view::npos) return re.Replace(text, tmpl);
        // Matches are found once on the text as it came in; each then replaces every
        // occurrence of its text in the current text.
        const auto matches = re.Execute(text);
        std::string cur(text);
        for (const auto& m : matches) cur = replaceAllGbk(cur, m.value, regsp(tmpl, m.submatches));
        return cur;
    } catch (const RegexError&) {
        return std::string(text);
    }
}

std::string openhx(std::string_view text, std::string_view pattern, std::string_view tmpl) {
    std::string url;
    try {
        const auto matches = RegExp(pattern).Execute(text);
        if (matches.empty()) return {};
        url = regsp(tmpl, matches.front().submatches);
    } catch (const RegexError&) {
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
            t = replaceAllGbk(t, std::string("$").append(std::to_string(k)), groups[k - 1]);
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

std::string sun(std::string_view text) {
    std::string cur =
        replaceAllGbk(replaceAllGbk(text, "&ldquo;", "\xA1\xB0"), "&rdquo;", "\xA1\xB1");
    static const RegExp ref("&#([^&]{1,5});");
    const auto matches = ref.Execute(cur);
    // A second reference with the same text finds nothing left to replace, unless a
    // replacement made earlier put "&", "#", ";" or a digit into the text.
    std::unordered_set<std::string> done;
    bool mayRecreate = false;
    for (const auto& m : matches) {
        const std::string& digits = m.submatches[0];
        if (!isDigits(digits)) continue;
        if (!mayRecreate && !done.insert(m.value).second) continue;
        const std::string ch = codePointToGbk(std::stoul(digits));
        if (ch.size() == 1 &&
            (ch[0] == '&' || ch[0] == '#' || ch[0] == ';' || (ch[0] >= '0' && ch[0] <= '9')))
            mayRecreate = true;
        cur = replaceAllGbk(cur, m.value, ch);
    }
    return cur;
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
