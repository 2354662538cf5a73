/*
 * Converts between packed Color values and "#rrggbb" text. HtmlToColor first strips decoration,
 * then reads three two-character components.
 */
#include "base/color.h"

#include <cstdio>

namespace lumo {

std::string ColorToHtml(Color c) {
    char buf[8];
    // Each component is at most 0xFF, so the text is always seven characters plus the NUL, which
    // fits in buf.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", red(c), green(c), blue(c));
    return buf;
}

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Component from characters [pos, pos+2): a lone last character is read as one digit.
unsigned component(const std::string& s, size_t pos) {
    if (pos >= s.size()) return 0;
    int hi = hexDigit(s[pos]);
    // "#abc" becomes "abc": red is 0xab, green is the lone 'c' read as 12, and blue is 0 because
    // nothing is left.
    if (pos + 1 >= s.size()) return hi < 0 ? 0 : static_cast<unsigned>(hi);
    int lo = hexDigit(s[pos + 1]);
    if (hi < 0 || lo < 0) return 0;
    return static_cast<unsigned>(hi * 16 + lo);
}
}  // namespace

Color HtmlToColor(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '#' || text[i] == '"') {
            ++i;
        } else if (text.substr(i, 3) == "   ") {
            i += 3;
        } else {
            s.push_back(text[i++]);
        }
    }
    return rgb(component(s, 0), component(s, 2), component(s, 4));
}

}  // namespace lumo
