/*
 * Turns chapter text that is already UTF-8 into XML for the EPUB pages. xmlText and eachXmlChar
 * both walk the text by UTF-8 sequences and drop what XML 1.0 forbids, and xmlText also escapes
 * the markup characters. chapterParagraphs splits the text into lines and finds the stored picture
 * tags with pictureTagAt. It hands each tag to the caller's PictureMarkup, escapes the text
 * between tags with xmlText, and wraps every line that is not blank in a paragraph.
 */
#include "reading/epubmarkup.h"

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace lumo {

namespace {

// Tab, LF and CR are the only C0 controls that XML 1.0 allows in character data.
bool forbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// U+FFFE and U+FFFF are no XML characters either.
bool nonCharacter(std::string_view s, size_t p) {
    // Called only after utf8SequenceAt has found a three-byte sequence at p, so p + 2 is in range.
    return s[p] == '\xEF' && s[p + 1] == '\xBF' && (s[p + 2] == '\xBE' || s[p + 2] == '\xBF');
}

template <typename Emit>
void eachXmlChar(std::string_view s, Emit emit) {
    // A length of 0 from utf8SequenceAt marks an invalid byte. It is skipped alone, so the next
    // byte can still start a valid sequence.
    size_t p = 0;
    while (p < s.size()) {
        const size_t len = utf8SequenceAt(s, p);
        if (len == 0) {
            ++p;
            continue;
        }
        if (len == 1) {
            if (!forbiddenControl(static_cast<unsigned char>(s[p]))) emit(s.substr(p, 1));
        } else if (!(len == 3 && nonCharacter(s, p))) {
            emit(s.substr(p, len));
        }
        p += len;
    }
}

// True for a text of only ASCII spaces, tabs and U+3000. The empty text counts as blank too.
bool blank(std::string_view s) {
    size_t p = 0;
    while (p < s.size()) {
        if (s[p] == ' ' || s[p] == '\t') {
            ++p;
        } else if (s.substr(p, 3) == "\xE3\x80\x80") {  // ideographic space
            p += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Reads at most nine digits, so the value always fits an int. A tenth digit makes the whole number
// fail rather than be cut: "1234567890" gives nullopt, while "123456789" gives 123456789. On
// success, p is left just past the digits.
std::optional<int> number(std::string_view s, size_t& p) {
    const size_t start = p;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 9) v = v * 10 + (s[p++] - '0');
    if (p == start || (p < s.size() && s[p] >= '0' && s[p] <= '9')) return std::nullopt;
    return static_cast<int>(v);
}

constexpr std::string_view kTagStart = "<img src=\"";

// The stored picture tag at p, with its end; nullopt when the text there is no such tag.
std::optional<PictureTag> pictureTagAt(std::string_view s, size_t p, size_t& end) {
    if (s.substr(p, kTagStart.size()) != kTagStart) return std::nullopt;
    p += kTagStart.size();
    PictureTag tag;
    // Either slash is accepted. ++p yields a nonzero position, so the lambda is true exactly when
    // a separator was there and has been consumed.
    const auto sep = [&] { return p < s.size() && (s[p] == '\\' || s[p] == '/') && ++p; };
    const auto b = number(s, p);
    if (!b || !sep()) return std::nullopt;
    const auto z = number(s, p);
    if (!z || !sep()) return std::nullopt;
    const auto n = number(s, p);
    if (!n || p >= s.size() || s[p] != '.') return std::nullopt;
    tag.ext = ".";
    // Reads up to five letters or digits after the dot, in lower case, so that a longer extension
    // is seen and refused below. For example, <img src="12\345\6.JPG"> gives bookid 12, zhangjieid
    // 345, n 6 and ext ".jpg".
    for (++p; p < s.size() && tag.ext.size() <= 5; ++p) {
        const char c = s[p];
        if (c >= 'a' && c <= 'z') {
            tag.ext += c;
        } else if (c >= 'A' && c <= 'Z') {
            tag.ext += static_cast<char>(c - 'A' + 'a');
        } else if (c >= '0' && c <= '9') {
            tag.ext += c;
        } else {
            break;
        }
    }
    if (tag.ext.size() < 2 || tag.ext.size() > 5 || s.substr(p, 2) != "\">") return std::nullopt;
    end = p + 2;
    tag.bookid = *b;
    tag.zhangjieid = *z;
    tag.n = *n;
    return tag;
}

}  // namespace

std::string xmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 16);
    // Runs of characters that stay as they are are copied whole: this is the export's hot loop.
    size_t run = 0, p = 0;
    while (p < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[p]);
        // Only bytes that must change end a run. Valid multi-byte sequences and ordinary ASCII
        // just move p on.
        size_t len = 1;
        if (c >= 0x80) {
            len = utf8SequenceAt(utf8, p);
            if (len > 0 && !(len == 3 && nonCharacter(utf8, p))) {
                p += len;
                continue;
            }
        } else if (c != '&' && c != '<' && c != '>' && c != '"' && !forbiddenControl(c)) {
            ++p;
            continue;
        }
        out.append(utf8, run, p - run);
        out += markupEntity(static_cast<char>(c));  // a forbidden control is left out
        // An invalid byte (len 0) moves on by one, and a non-character moves on by its three
        // bytes. The next run starts after it.
        p += std::max<size_t>(len, 1);
        run = p;
    }
    out.append(utf8, run, p - run);
    return out;
}

std::string xmlLabel(std::string_view utf8) {
    std::string out;
    eachXmlChar(utf8, [&](std::string_view c) { out += c; });
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t a = 0, b = out.size();
    while (a < b && isSpace(out[a])) ++a;
    while (b > a && isSpace(out[b - 1])) --b;
    return out.substr(a, b - a);
}

std::string chapterParagraphs(std::string_view utf8, const PictureMarkup& picture) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    size_t lineStart = 0;
    while (lineStart < utf8.size()) {
        size_t lineEnd = utf8.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = utf8.size();
        std::string_view line = utf8.substr(lineStart, lineEnd - lineStart);
        // When the text ends in LF, lineStart reaches the end here, so no empty last line is made.
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string body;
        bool pictures = false;
        size_t text = 0;
        for (size_t p = line.find('<'); p != std::string_view::npos; p = line.find('<', p + 1)) {
            size_t end = 0;
            const auto tag = pictureTagAt(line, p, end);
            if (!tag) continue;
            body += xmlText(line.substr(text, p - text));
            const std::string markup = picture ? picture(*tag) : std::string();
            pictures = pictures || !markup.empty();
            body += markup;
            text = end;
            // The loop's step adds one, so the next search for '<' starts right after the tag.
            p = end - 1;
        }
        body += xmlText(line.substr(text));
        // A whitespace-only line is dropped unless a picture gave markup. A tag whose markup is
        // empty counts as nothing, so a line holding only such a tag gives no paragraph.
        if (!pictures && blank(body)) continue;
        out += "<p>";
        out += body;
        out += "</p>\n";
    }
    return out;
}

}  // namespace lumo
