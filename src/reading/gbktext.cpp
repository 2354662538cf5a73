/*
 * Walks GBK text one character at a time, where a byte from 0x81 to 0xFE starts a two-byte
 * character. This lets search, replace and counting treat a trail byte that looks like ASCII as
 * part of its character.
 */
#include "reading/gbktext.h"

namespace lumo {

std::size_t gbkCharLength(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A lead byte that is the last byte of the text counts as one byte, so a walk never steps past
    // the end.
    return (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
}

std::size_t gbkCharCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += gbkCharLength(text, i)) ++n;
    return n;
}

std::size_t findGbk(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); i += gbkCharLength(text, i)) {
        // Skip quickly to the next candidate, then walk boundaries up to it.
        if (text.compare(i, needle.size(), needle) == 0) return i;
        // Example: in the bytes B0 41 41 with needle "A", the hit at 1 is the trail byte of B0 41.
        // The walk stops at 0, the loop step moves to 2, and 2 is returned.
        const std::size_t next = text.find(needle, i + 1);
        if (next == std::string_view::npos) return next;
        while (i + gbkCharLength(text, i) < next) i += gbkCharLength(text, i);
    }
    return std::string_view::npos;
}

std::string replaceAllGbk(std::string_view text, std::string_view needle,
                          std::string_view replacement) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit = findGbk(text, needle); hit != std::string_view::npos;
         hit = findGbk(text, needle, pos)) {
        out.append(text, pos, hit - pos);
        out.append(replacement);
        pos = hit + needle.size();
    }
    // pos stays 0 only when nothing matched, because a non-empty needle moves it past each hit.
    if (pos == 0) return std::string(text);
    out.append(text, pos);
    return out;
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
        // Every line, the last included, ends in CR LF; for example, "a\n\nb" becomes
        // "a\r\n\r\nb\r\n".
        out += "\r\n";
        if (j + 1 < n && text[j] == '\r' && text[j + 1] == '\n')
            j += 2;
        else if (j < n)
            j += 1;
        i = j;
    }
    return out;
}

}  // namespace lumo
