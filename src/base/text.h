#pragma once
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

}  // namespace lumo
