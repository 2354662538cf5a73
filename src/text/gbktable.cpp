#include "text/gbktable.h"

#include <iconv.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace lumo {
namespace {

static_assert(std::endian::native == std::endian::little, "pairUtf8 stores bytes in file order");

struct Tables {
    // Code point of each two-byte GBK character (lead 0x81-0xFE, trail 0x40-0xFE); 0: none.
    uint32_t pair[126][191] = {};
    // Code point of each single byte 0x80-0xFF that GBK maps alone (0x80 is the euro); 0: none.
    uint32_t single[128] = {};
    // The same pairs as UTF-8: up to three bytes in file order, the byte count on top.
    uint32_t pairUtf8[126][191] = {};
    // GBK bytes of each BMP code point: 0 none, < 0x100 one byte, else lead << 8 | trail.
    uint16_t rev[65536] = {};

    Tables() {
        iconv_t dec = iconv_open("UTF-32LE", "GBK");
        iconv_t enc = iconv_open("GBK", "UTF-32LE");
        if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) return;
        auto decode = [&](const unsigned char* in, size_t len) -> uint32_t {
            char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
            size_t il = len;
            uint32_t out = 0;
            char* op = reinterpret_cast<char*>(&out);
            size_t ol = sizeof out;
            iconv(dec, nullptr, nullptr, nullptr, nullptr);
            if (iconv(dec, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 0)
                return 0;
            return out;
        };
        for (int b = 0x80; b <= 0xFF; ++b) {
            const unsigned char in[1] = {static_cast<unsigned char>(b)};
            single[b - 0x80] = decode(in, 1);
        }
        for (int l = 0x81; l <= 0xFE; ++l)
            for (int t = 0x40; t <= 0xFE; ++t) {
                const unsigned char in[2] = {static_cast<unsigned char>(l),
                                             static_cast<unsigned char>(t)};
                const uint32_t c = decode(in, 2);
                pair[l - 0x81][t - 0x40] = c;
                if (c >= 0x800 && c < 0x10000)
                    pairUtf8[l - 0x81][t - 0x40] = (0xE0 | (c >> 12)) |
                                                   (0x80 | ((c >> 6) & 0x3F)) << 8 |
                                                   (0x80 | (c & 0x3F)) << 16 | 3u << 24;
            }
        for (uint32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            char* ip = reinterpret_cast<char*>(&c);
            size_t il = 4;
            unsigned char out[4];
            char* op = reinterpret_cast<char*>(out);
            size_t ol = sizeof out;
            iconv(enc, nullptr, nullptr, nullptr, nullptr);
            if (iconv(enc, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) continue;
            const size_t n = sizeof out - ol;
            if (n == 1)
                rev[c] = out[0];
            else if (n == 2)
                rev[c] = static_cast<uint16_t>(out[0] << 8 | out[1]);
        }
        iconv_close(dec);
        iconv_close(enc);
    }
};

const Tables& tables() {
    static const std::unique_ptr<Tables> t = std::make_unique<Tables>();
    return *t;
}

// Writes one code point as UTF-8 at q; gives the position after it.
inline char* putUtf8(char* q, uint32_t c) {
    if (c < 0x80) {
        *q++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *q++ = static_cast<char>(0xC0 | (c >> 6));
        *q++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *q++ = static_cast<char>(0xE0 | (c >> 12));
        *q++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *q++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *q++ = static_cast<char>(0xF0 | (c >> 18));
        *q++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *q++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *q++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return q;
}

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the GBK character at p[i]: its code point ('?' when it is not GBK) and byte count.
inline size_t decodeGbk(const Tables& t, const unsigned char* p, size_t i, size_t n, uint32_t& c) {
    const unsigned char b = p[i];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b >= 0x81 && b <= 0xFE && i + 1 < n && p[i + 1] >= 0x40 && p[i + 1] <= 0xFE) {
        c = t.pair[b - 0x81][p[i + 1] - 0x40];
        if (c) return 2;
    }
    c = t.single[b - 0x80];
    if (!c) c = '?';
    return 1;
}

inline size_t utf8Len(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Markup is mostly ASCII: copies bytes below 0x80 eight at a time, stopping before the first
// group of eight that holds a higher byte.
inline void copyAsciiRun(const unsigned char* p, size_t& i, size_t n, char*& q) {
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
        std::memcpy(q, &w, 8);
        q += 8;
        i += 8;
    }
}

}  // namespace

std::string gbkToUtf8Fast(std::string_view gbk) {
    std::string out;
    gbkToUtf8Fast(gbk, out);
    return out;
}

void gbkToUtf8Fast(std::string_view gbk, std::string& out) {
    const Tables& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const size_t n = gbk.size();
    // An ASCII byte gives one byte; a byte above 0x7F at most three (0x80 is the euro sign,
    // U+20AC; a two-byte character gives three).
    size_t high = 0;
    for (size_t k = 0; k < n; ++k) high += p[k] >> 7;
    out.clear();
    out.resize(n + 2 * high + 1);  // one byte of slack for the four-byte stores
    char* q = out.data();
    size_t i = 0;
    while (i < n) {
        copyAsciiRun(p, i, n, q);
        if (i >= n) break;
        if (p[i] < 0x80) {
            *q++ = static_cast<char>(p[i++]);
            continue;
        }
        // The common case, a two-byte character of the BMP's upper part: four bytes stored
        // at once (the slack byte is overwritten next), the pointer moved by three.
        if (p[i] >= 0x81 && p[i] <= 0xFE && i + 1 < n && p[i + 1] >= 0x40 && p[i + 1] <= 0xFE) {
            const uint32_t e = t.pairUtf8[p[i] - 0x81][p[i + 1] - 0x40];
            if (e) {
                std::memcpy(q, &e, 4);
                q += e >> 24;
                i += 2;
                continue;
            }
        }
        uint32_t c = 0;
        i += decodeGbk(t, p, i, n, c);
        q = putUtf8(q, c);
    }
    out.resize(static_cast<size_t>(q - out.data()));
}

size_t GbkOffsets::gbkOffset(size_t utf8Offset) {
    const Tables& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(gbk_.data());
    const size_t n = gbk_.size();
    while (u_ < utf8Offset && g_ < n) {
        uint32_t c = 0;
        g_ += decodeGbk(t, p, g_, n, c);
        u_ += utf8Len(c);
    }
    return g_;
}

void appendUtf8AsGbk(std::string& out, std::string_view utf8) {
    const Tables& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    // GBK never takes more bytes than UTF-8 for the same text.
    const size_t start = out.size();
    out.resize(start + n);
    char* q = out.data() + start;
    size_t i = 0;
    while (i < n) {
        copyAsciiRun(p, i, n, q);
        if (i >= n) break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            *q++ = static_cast<char>(b);
            ++i;
            continue;
        }
        uint32_t c = 0;
        size_t len = 0;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && isCont(p[i + 1])) {
            c = (b & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && isCont(p[i + 1]) && isCont(p[i + 2])) {
            c = (b & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) len = 3;
        } else if (b >= 0xF0 && b <= 0xF4 && i + 3 < n && isCont(p[i + 1]) && isCont(p[i + 2]) &&
                   isCont(p[i + 3])) {
            c = (b & 0x07u) << 18 | (p[i + 1] & 0x3Fu) << 12 | (p[i + 2] & 0x3Fu) << 6 |
                (p[i + 3] & 0x3Fu);
            if (c >= 0x10000 && c <= 0x10FFFF) len = 4;
        }
        const uint16_t g = (len && c < 0x10000) ? t.rev[c] : 0;
        if (g == 0) {
            // Not GBK, or not UTF-8: one "?" for the lead byte and its continuation bytes.
            *q++ = '?';
            size_t k = 1;
            while (i + k < n && isCont(p[i + k]) && k < 4) ++k;
            i += k;
            continue;
        }
        if (g < 0x100) {
            *q++ = static_cast<char>(g);
        } else {
            *q++ = static_cast<char>(g >> 8);
            *q++ = static_cast<char>(g & 0xFF);
        }
        i += len;
    }
    out.resize(static_cast<size_t>(q - out.data()));
}

std::string utf8ToGbkFast(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    appendUtf8AsGbk(out, utf8);
    return out;
}

}  // namespace lumo
