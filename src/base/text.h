#pragma once
#include <string_view>

namespace lumo {

// Character count of a chapter text: visible ASCII counts one each, and the bytes of
// 127 and above count one per two (one per GBK double-byte character). Spaces and
// control bytes count nothing.
int zishutj(std::string_view text);

}  // namespace lumo
