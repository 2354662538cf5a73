#include "text/charrefs.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "text/gbkfind.h"
#include "text/gbktable.h"
#include "text/regexp.h"

namespace lumo {
namespace {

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

}  // namespace lumo
