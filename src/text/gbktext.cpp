/*
 * Counts GBK characters by their lead bytes and rewrites every line break as CR LF.
 */
#include "text/gbktext.h"

namespace lumo {

std::size_t gbkCharLength(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Only the lead byte is checked; a lead byte in the last position counts as one byte.
    return (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
}

std::size_t gbkCharCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += gbkCharLength(text, i)) ++n;
    return n;
}

std::string normaliseLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t j = i;
        while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
        out.append(text, i, j - i);
        // Added after every segment, so a last line without a break gains one.
        out += "\r\n";
        // A CR LF pair is skipped as one break.
        if (j + 1 < n && text[j] == '\r' && text[j + 1] == '\n')
            j += 2;
        else if (j < n)
            j += 1;
        i = j;
    }
    return out;
}

}  // namespace lumo
