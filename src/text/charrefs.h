#pragma once
// Character references of web pages in GBK texts.
#include <string>
#include <string_view>

namespace lumo {

// "&ldquo;"/"&rdquo;" and decimal "&#N;" references become GBK characters.
std::string sun(std::string_view text);

}  // namespace lumo
