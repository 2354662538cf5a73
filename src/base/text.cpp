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
    return static_cast<int>(ascii + high / 2);
}

std::string numbered(std::string_view prefix, long long n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

}  // namespace lumo
