#pragma once
// Colour texts ("#" and six hexadecimal digits) and colour values (red + green*256 + blue*65536).
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

using Color = std::uint32_t;

constexpr Color rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }
constexpr unsigned red(Color c) { return c & 0xFF; }
constexpr unsigned green(Color c) { return (c >> 8) & 0xFF; }
constexpr unsigned blue(Color c) { return (c >> 16) & 0xFF; }

// "#rrggbb" in lower case.
std::string ColorToHtml(Color c);

// Lenient parse: "#", runs of three spaces and double quotes are dropped; each pair of
// digits that is missing or not hexadecimal gives 0 for its component.
Color HtmlToColor(std::string_view text);

}  // namespace lumo
