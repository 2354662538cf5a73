#pragma once
// Text work of reading aloud: the GBK chapter text as the speech engine sees it (code points
// with their byte offsets), the preparation of a text for speaking, and the mapping of a spoken
// character position back onto the GBK text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// A GBK text split into characters: code point i starts at byte offsets[i] of the GBK text;
// offsets has one extra entry, the text's byte length. A byte sequence that is not GBK is one
// character "?" per byte, so the split never loses bytes.
struct GbkChars {
    std::u32string chars;
    std::vector<std::uint32_t> offsets;
};
GbkChars splitGbk(std::string_view gbk);

// UTF-8 of code points [from, to) of the split text.
std::string utf8Of(const std::u32string& chars, std::size_t from, std::size_t to);

// Prepares a text for speaking: each pair of spaces becomes one (one pass, left to right, so
// three spaces become two), tabs and ideographic spaces go, and runs of line breaks (CR LF)
// shrink to one, so no empty line remains.
std::string getmarkstr(std::string_view gbk);

// The chapter text as it is spoken and put into the caption's text box: line ends made CR LF,
// prepared with getmarkstr, line ends made CR LF again.
std::string voicetext(std::string_view gbk);

// Byte offset in the GBK text of the character at the speech engine's position `count`
// (characters from 0). Every character counts its own bytes: ASCII and control bytes one,
// double-byte characters two. Positions outside the text clamp to its ends.
int getlenxx(std::string_view gbk, int count);

}  // namespace lumo
