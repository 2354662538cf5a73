#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Character count of a chapter text: visible ASCII counts one each, and the bytes of
// 127 and above count one per two (one per GBK double-byte character). Spaces and
// control bytes count nothing.
int zishutj(std::string_view text);

// prefix followed by n in decimal: numbered("s", 10) is "s10". Built by appending, since
// GCC 12's optimiser warns (-Wrestrict, wrongly) on "literal" + std::to_string(n).
std::string numbered(std::string_view prefix, long long n);

// The entity for a character that markup text and quoted attributes must not hold as itself
// (&, <, > and "; ' too when `apostrophe`), or "" for any other character.
std::string_view markupEntity(char c, bool apostrophe = false);
// Those characters replaced by their entities, byte by byte: safe for UTF-8 and for GBK, whose
// second bytes are never below 0x40.
std::string escapeMarkup(std::string_view text, bool apostrophe = false);

// Bytes of the well-formed UTF-8 sequence that starts at in[i] (1 to 4); 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
inline size_t utf8SequenceAt(std::string_view in, size_t i) {
    const size_t n = in.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    auto cont = [&](size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2)) return 0;
        const unsigned char c1 = at(i + 1);
        return (c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) ? 0 : 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        const unsigned char c1 = at(i + 1);
        return (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90) ? 0 : 4;
    }
    return 0;
}

}  // namespace lumo
