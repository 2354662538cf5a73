#include "voice/voicetext.h"

#include <iconv.h>

namespace lumo {
namespace {

// Lead byte and trail byte of a GBK double-byte character (code page 936).
bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

std::size_t charLength(std::string_view s, std::size_t i) {
    return (isLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
            isTrail(static_cast<unsigned char>(s[i + 1])))
               ? 2
               : 1;
}

// Line breaks (CR LF, lone CR, lone LF) made CR LF, with one added at the end of a non-empty
// text that lacks it: the form chapter files are read in.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
        out.append(text, i, j - i);
        out += "\r\n";
        if (j + 1 < text.size() && text[j] == '\r' && text[j + 1] == '\n')
            j += 2;
        else if (j < text.size())
            ++j;
        i = j;
    }
    return out;
}

}  // namespace

GbkChars splitGbk(std::string_view gbk) {
    GbkChars out;
    out.chars.reserve(gbk.size());
    out.offsets.reserve(gbk.size() + 1);
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    for (std::size_t i = 0; i < gbk.size();) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        out.offsets.push_back(static_cast<std::uint32_t>(i));
        if (b < 0x80) {
            out.chars.push_back(b);
            ++i;
            continue;
        }
        const std::size_t n = charLength(gbk, i);
        char32_t cp = U'?';
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "GBK");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char in[2] = {gbk[i], n == 2 ? gbk[i + 1] : '\0'};
            unsigned char buf[8];
            char* inp = in;
            std::size_t inleft = n;
            char* outp = reinterpret_cast<char*>(buf);
            std::size_t outleft = sizeof buf;
            if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) &&
                outleft == 4)
                cp = buf[0] | (buf[1] << 8) | (buf[2] << 16) | (char32_t(buf[3]) << 24);
            else
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.chars.push_back(cp);
        i += n;
    }
    out.offsets.push_back(static_cast<std::uint32_t>(gbk.size()));
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return out;
}

std::string utf8Of(const std::u32string& chars, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve((to - from) * 3);
    for (std::size_t i = from; i < to && i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'?';
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string getmarkstr(std::string_view gbk) {
    // Pairs of spaces: a space byte is never the second byte of a GBK character.
    std::string a;
    a.reserve(gbk.size());
    for (std::size_t i = 0; i < gbk.size();) {
        if (gbk[i] == ' ' && i + 1 < gbk.size() && gbk[i + 1] == ' ') {
            a.push_back(' ');
            i += 2;
        } else {
            a.push_back(gbk[i++]);
        }
    }
    // Tabs and ideographic spaces (A1 A1), taken character by character so that the end of
    // one character and the start of the next are never read as one.
    std::string b;
    b.reserve(a.size());
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = charLength(a, i);
        const bool drop =
            (n == 1 && a[i] == '\t') || (n == 2 && static_cast<unsigned char>(a[i]) == 0xA1 &&
                                         static_cast<unsigned char>(a[i + 1]) == 0xA1);
        if (!drop) b.append(a, i, n);
        i += n;
    }
    // Runs of CR LF shrink to one, as repeated replacing of CR LF CR LF by CR LF would.
    std::string c;
    c.reserve(b.size());
    for (std::size_t i = 0; i < b.size();) {
        if (b.compare(i, 2, "\r\n") == 0) {
            c += "\r\n";
            i += 2;
            while (b.compare(i, 2, "\r\n") == 0) i += 2;
        } else {
            c.push_back(b[i++]);
        }
    }
    return c;
}

std::string voicetext(std::string_view gbk) { return crlf(getmarkstr(crlf(gbk))); }

int getlenxx(std::string_view gbk, int count) {
    std::size_t i = 0;
    for (int k = 0; k < count && i < gbk.size(); ++k) i += charLength(gbk, i);
    return static_cast<int>(i);
}

}  // namespace lumo
