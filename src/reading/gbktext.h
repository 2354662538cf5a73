#pragma once
// Plain text search and replace on GBK texts that respect character boundaries: a match never
// starts on the second byte of a two-byte character (its trail byte may look like ASCII).
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Byte length (1 or 2) of the GBK character that starts at text[i].
std::size_t gbkCharLength(std::string_view text, std::size_t i);

// Number of GBK characters of the text.
std::size_t gbkCharCount(std::string_view text);

// Byte offset of the first occurrence of needle at or after `from` that starts on a character
// boundary (`from` must be one), or npos. An empty needle is never found.
std::size_t findGbk(std::string_view text, std::string_view needle, std::size_t from = 0);

// Every occurrence of needle replaced by replacement, left to right, not rescanning what was
// put in. An empty needle leaves the text unchanged.
std::string replaceAllGbk(std::string_view text, std::string_view needle,
                          std::string_view replacement);

// Line breaks (CR LF, a lone CR or a lone LF) made CR LF, with a final one added where
// missing; the empty text stays empty. Same rule as readtxt.
std::string normaliseLineEnds(std::string_view text);

}  // namespace lumo
