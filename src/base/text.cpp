/*
 * Counts the characters of chapter text, builds numbered names and escapes markup; escapeMarkup
 * asks markupEntity about each byte and copies it unchanged when no entity comes back.
 */
#include "base/text.h"

namespace lumo {

int zishutj(std::string_view text) {
    long ascii = 0, high = 0;
    for (unsigned char c : text) {
        if (c >= 33 && c <= 126)
            ++ascii;
        else if (c >= 127)
            ++high;
    }
    // Example: "ab 中" in GBK counts a and b as 2, the space as 0 and the two high bytes as 1,
    // giving 3.
    return static_cast<int>(ascii + high / 2);
}

std::string numbered(std::string_view prefix, long long n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

std::string_view markupEntity(char c, bool apostrophe) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return apostrophe ? "&#39;" : "";
        default:
            return {};
    }
}

std::string escapeMarkup(std::string_view text, bool apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const std::string_view entity = markupEntity(c, apostrophe);
        if (entity.empty())
            out += c;
        else
            out += entity;
    }
    return out;
}

}  // namespace lumo
