#include "base/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace lumo {
namespace {

// Converts in chunks; on an unconvertible or invalid sequence it emits "?" and skips
// `skipInvalid(in, left)` bytes of input, so one bad byte never loses the rest.
std::string convert(const char* to, const char* from, std::string_view in,
                    size_t (*skipInvalid)(const char*, size_t)) {
    std::string out;
    if (in.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.reserve(in.size() * 3 / 2 + 16);
    char* inp = const_cast<char*>(in.data());
    size_t inleft = in.size();
    char buf[4096];
    while (inleft > 0) {
        char* outp = buf;
        size_t outleft = sizeof buf;
        size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(buf, outp - buf);
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated at the end): replace and move on.
        out.push_back('?');
        size_t n = skipInvalid(inp, inleft);
        inp += n;
        inleft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outp = buf;
    size_t outleft = sizeof buf;
    iconv(cd, nullptr, nullptr, &outp, &outleft);
    out.append(buf, outp - buf);
    iconv_close(cd);
    return out;
}

size_t skipOneByte(const char*, size_t) { return 1; }

// Skips one UTF-8 character: the lead byte and its continuation bytes.
size_t skipUtf8Char(const char* p, size_t left) {
    size_t n = 1;
    while (n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80 && n < 4) ++n;
    return n;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
    // Plain ASCII needs no conversion; most markup is.
    bool ascii = true;
    for (unsigned char c : gbk)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(gbk);
    return convert("UTF-8", "GBK", gbk, skipOneByte);
}

std::string utf8ToGbk(std::string_view utf8) {
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(utf8);
    return convert("GBK", "UTF-8", utf8, skipUtf8Char);
}

}  // namespace lumo
