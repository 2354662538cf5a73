#pragma once
// Small GBK text helpers: characters and line ends (plain search and replace on whole
// characters: text/gbkfind.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Byte length (1 or 2) of the GBK character that starts at text[i].
std::size_t gbkCharLength(std::string_view text, std::size_t i);

// Number of GBK characters of the text.
std::size_t gbkCharCount(std::string_view text);

// Line breaks (CR LF, a lone CR or a lone LF) made CR LF, with a final one added where
// missing; the empty text stays empty. Same rule as readtxt.
std::string normaliseLineEnds(std::string_view text);

}  // namespace lumo
