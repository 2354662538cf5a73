#pragma once
// Conversion between the program's 8-bit text (GBK, as code page 936) and UTF-8.
#include <string>
#include <string_view>

namespace lumo {

// GBK bytes to UTF-8. A byte sequence that is not GBK becomes "?".
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. A character GBK lacks (or invalid UTF-8) becomes "?".
std::string utf8ToGbk(std::string_view utf8);

}  // namespace lumo
