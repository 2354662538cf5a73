#include "text/gbkfind.h"

#include <string.h>

#include <cstdint>
#include <cstring>

namespace lumo {
namespace {

// Bytes of the GBK character at text[i]: a lead byte followed by a trail byte is one
// character, anything else stands alone.
inline size_t gbkCharLen(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) {
        const auto t = static_cast<unsigned char>(text[i + 1]);
        if (t >= 0x40 && t <= 0xFE && t != 0x7F) return 2;
    }
    return 1;
}

// memmem: linear, and fast on texts that repeat the first byte of `what` everywhere.
size_t findBytes(std::string_view text, std::string_view what, size_t pos) {
    if (pos > text.size()) return std::string_view::npos;
    const void* hit = ::memmem(text.data() + pos, text.size() - pos, what.data(), what.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
               : std::string_view::npos;
}

}  // namespace

size_t findGbkFrom(std::string_view text, std::string_view what, size_t pos, size_t& boundary) {
    while ((pos = findBytes(text, what, pos)) != std::string_view::npos) {
        while (boundary < pos) {
            // ASCII bytes stand alone: skip them eight at a time.
            while (boundary + 8 <= pos) {
                uint64_t w;
                std::memcpy(&w, text.data() + boundary, 8);
                if (w & 0x8080808080808080ULL) break;
                boundary += 8;
            }
            if (boundary < pos) boundary += gbkCharLen(text, boundary);
        }
        if (boundary == pos) return pos;
        pos = boundary;
    }
    return std::string_view::npos;
}

size_t findGbk(std::string_view text, std::string_view what) {
    if (what.empty()) return std::string_view::npos;
    size_t boundary = 0;
    return findGbkFrom(text, what, 0, boundary);
}

std::string replaceAllGbk(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    size_t last = 0, boundary = 0;
    size_t pos = findGbkFrom(text, from, 0, boundary);
    if (pos == std::string_view::npos) return std::string(text);
    while (pos != std::string_view::npos) {
        out.append(text, last, pos - last);
        out.append(to);
        last = boundary = pos + from.size();
        pos = findGbkFrom(text, from, last, boundary);
    }
    out.append(text, last);
    return out;
}

}  // namespace lumo
