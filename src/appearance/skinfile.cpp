/*
 * Reads and writes skin files. readSkin checks the 4-byte length header and splits the definition
 * from the picture area, removing CR and LF and converting GBK to UTF-8. It then collects the
 * first M line, every B line and every P line through findLines, turning each into a SkinStep.
 * Numbers go through skinNumber and are clamped, and pictures are located inside the area by
 * pictureAt. The first bad field stops reading, and the steps gathered so far are returned with
 * the error. writeSkin produces the same layout, and isReadableSkin asks only that at least one
 * step was read.
 */
#include "appearance/skinfile.h"

#include <algorithm>
#include <charconv>

#include "base/gbk.h"

namespace lumo::skin {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// For every position, where the next occurrence of a character starts (kNone when there is
// none), so a search from any start costs a lookup instead of a scan.
std::vector<size_t> nextOf(std::string_view text, char c) {
    std::vector<size_t> next(text.size() + 1, kNone);
    // Built from the back: next[i] is i when text[i] is c, else next[i + 1], and next[size] stays
    // kNone. For "a,b," with c ',' this gives {1, 1, 3, 3, kNone}.
    for (size_t i = text.size(); i-- > 0;) next[i] = text[i] == c ? i : next[i + 1];
    return next;
}

// Any letter but M, B or P gets 0, which makes findLines return nothing.
size_t fieldCount(char letter) {
    switch (letter) {
        case 'M':
            return 6;
        case 'B':
            return 13;
        case 'P':
            return 10;
        default:
            return 0;
    }
}

int clampDistance(int v) { return std::clamp(v, -kMaxDistance, kMaxDistance); }

// Reads fields [first, first + 6) as the six distances; false at a bad number.
bool distancesAt(const std::vector<std::string>& f, size_t first, Distances& d) {
    // The field order T, B, h, L, R, w follows the Distances members.
    int* out[] = {&d.top, &d.bottom, &d.height, &d.left, &d.right, &d.width};
    for (size_t i = 0; i < 6; ++i) {
        auto n = skinNumber(f[first + i]);
        if (!n) return false;
        *out[i] = clampDistance(*n);
    }
    return true;
}

// A position code field: a number, kept when it names a code, -1 when it names none.
bool positionCode(const std::string& field, int& code) {
    auto n = skinNumber(field);
    if (!n) return false;
    // A parsable number outside 0..8, such as 9, still succeeds but gives -1; only text that is no
    // number fails.
    code = *n >= 0 && *n <= 8 ? *n : -1;
    return true;
}

// The picture at offset/length inside the area; false when it does not lie wholly inside.
bool pictureAt(const std::string& offsetField, const std::string& lengthField,
               std::string_view area, size_t& offset, size_t& length, std::string_view& bytes,
               std::string& error) {
    auto o = skinNumber(offsetField);
    auto l = skinNumber(lengthField);
    if (!o || !l) {
        error = "bad picture offset or length";
        return false;
    }
    // Widening to 64 bits keeps offset + length from overflowing. With a 100-byte area, offset 90
    // and length 10 fit, but length 11 fails, as does length 0.
    if (*o < 0 || *l <= 0 || static_cast<uint64_t>(*o) + static_cast<uint64_t>(*l) > area.size()) {
        error = "picture outside the picture area";
        return false;
    }
    offset = static_cast<size_t>(*o);
    length = static_cast<size_t>(*l);
    bytes = area.substr(offset, length);
    return true;
}

}  // namespace

// Spaces and tabs are trimmed on both sides and one leading "+" is dropped. from_chars must then
// consume everything, so "12a" fails, and a value outside int's range also fails.
std::optional<int> skinNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int getgd(int number) { return number >= 1 && number <= 9 ? number : 0; }
int getis(int number) { return number >= 1 && number <= 4 ? number : 0; }

std::vector<DefinitionLine> findLines(std::string_view text, char letter) {
    std::vector<DefinitionLine> out;
    const size_t n = fieldCount(letter);
    if (n == 0) return out;
    // The same letter in lower case, so "[b/" matches as "[B/" does.
    const char lower = static_cast<char>(letter - 'A' + 'a');
    const auto commas = nextOf(text, ',');
    const auto closes = nextOf(text, ']');
    size_t from = 0;
    // "[X/" needs three characters, so a "[" among the last two can start no line.
    while (from + 3 <= text.size()) {
        size_t start = text.find('[', from);
        if (start == std::string_view::npos || start + 3 > text.size()) break;
        // Stepping one past the "[" lets a failed or rejected bracket never be read twice; a line
        // that is read moves on past its "]".
        from = start + 1;
        if ((text[start + 1] != letter && text[start + 1] != lower) || text[start + 2] != '/')
            continue;
        // Each field up to the next ",", the last up to the next "]": the shortest reading,
        // which is the only one that can succeed when any can.
        DefinitionLine line{letter, {}};
        size_t pos = start + 3;
        bool ok = true;
        // The first n - 1 fields end at commas and the last at "]". "[M/1,2,3,4,#fff,#000]" gives
        // the six fields "1", "2", "3", "4", "#fff" and "#000"; a "]" inside an earlier field does
        // not end the line.
        for (size_t i = 0; i + 1 < n; ++i) {
            size_t comma = commas[pos];
            if (comma == kNone) {
                ok = false;
                break;
            }
            line.fields.emplace_back(text.substr(pos, comma - pos));
            pos = comma + 1;
        }
        size_t close = ok ? closes[pos] : kNone;
        // A line whose commas or closing bracket run out is skipped, and the search goes on from
        // just after its "[".
        if (close == kNone) continue;
        line.fields.emplace_back(text.substr(pos, close - pos));
        out.push_back(std::move(line));
        from = close + 1;
    }
    return out;
}

SkinRead readSkin(std::string_view file) {
    SkinRead r;
    // Anything beyond the limit is not read, so pictures placed past it fail as lying outside the
    // area.
    if (file.size() > kMaxSkinFileBytes) file = file.substr(0, kMaxSkinFileBytes);
    if (file.size() < 4) {
        r.error = "file too short";
        return r;
    }
    uint64_t length = 0;
    // Little-endian: byte 3 is the most significant. The bytes 10 01 00 00 give 0x110, which is
    // 272.
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(file[i]);
    // The length is at most 2^32 - 1 and held in 64 bits, so 4 + length cannot overflow.
    if (4 + length > file.size()) {
        r.error = "definition runs past the end of the file";
        return r;
    }
    // The area starts after the whole declared definition, even when the search below sees only
    // its first kMaxDefinitionBytes.
    const std::string_view area = file.substr(4 + length);
    std::string_view raw = file.substr(4, std::min<uint64_t>(length, kMaxDefinitionBytes));
    std::string gbk;
    gbk.reserve(raw.size());
    for (char c : raw)
        if (c != '\r' && c != '\n') gbk.push_back(c);
    // Matching runs on characters: a GBK trail byte is never taken for "[", "," or "]".
    const std::string text = gbkToUtf8(gbk);

    // Moves r out, so a failure returns the steps read before it along with the message.
    auto fail = [&r](std::string message) {
        r.error = std::move(message);
        return std::move(r);
    };

    const auto mains = findLines(text, 'M');
    // Only the first M line is used; any further M lines are ignored.
    if (!mains.empty()) {
        const auto& f = mains.front().fields;
        SkinStep step;
        step.kind = SkinStep::Main;
        int* margins[] = {&step.main.top, &step.main.bottom, &step.main.left, &step.main.right};
        for (size_t i = 0; i < 4; ++i) {
            auto n = skinNumber(f[i]);
            if (!n) return fail("bad number in the M line");
            *margins[i] = std::clamp(*n, 0, kMaxMargin);
        }
        step.main.text = HtmlToColor(f[4]);
        step.main.line = HtmlToColor(f[5]);
        r.steps.push_back(step);
    }

    size_t elements = 0;
    size_t index = 0;
    for (const auto& line : findLines(text, 'B')) {
        ++index;
        // B and P lines share one count, so the 257th element of either kind stops reading.
        if (elements++ == kMaxElements) return fail("too many panels and pictures");
        const auto& f = line.fields;
        SkinStep step;
        step.kind = SkinStep::Panel;
        PanelLine& p = step.panel;
        const std::string where = std::string("B line ").append(std::to_string(index));
        if (!positionCode(f[0], p.code)) return fail(where + ": bad position code");
        p.start = HtmlToColor(f[1]);
        p.end = HtmlToColor(f[2]);
        auto direction = skinNumber(f[3]);
        if (!direction) return fail(where + ": bad gradient direction");
        p.direction = getgd(*direction);
        if (!distancesAt(f, 4, p.distances)) return fail(where + ": bad distance");
        // Fields 11 and 12 mean something only with a picture.
        if (f[12] != "0") {
            auto style = skinNumber(f[10]);
            if (!style) return fail(where + ": bad picture style");
            p.style = getis(*style);
            std::string error;
            if (!pictureAt(f[11], f[12], area, p.pictureOffset, p.pictureLength, step.pictureBytes,
                           error))
                return fail(where + ": " + error);
        }
        r.steps.push_back(step);
    }

    index = 0;
    for (const auto& line : findLines(text, 'P')) {
        ++index;
        if (elements++ == kMaxElements) return fail("too many panels and pictures");
        const auto& f = line.fields;
        SkinStep step;
        step.kind = SkinStep::Picture;
        PictureLine& p = step.picture;
        const std::string where = std::string("P line ").append(std::to_string(index));
        if (!positionCode(f[0], p.code)) return fail(where + ": bad position code");
        // Only the exact text "1" turns stretching on.
        p.stretch = f[1] == "1";
        if (!distancesAt(f, 2, p.distances)) return fail(where + ": bad distance");
        std::string error;
        if (!pictureAt(f[8], f[9], area, p.pictureOffset, p.pictureLength, step.pictureBytes,
                       error))
            return fail(where + ": " + error);
        r.steps.push_back(step);
    }
    r.complete = true;
    return r;
}

bool isReadableSkin(std::string_view fileBytes) { return !readSkin(fileBytes).steps.empty(); }

std::string writeSkin(std::string_view definitionGbk, std::string_view pictureArea) {
    std::string out;
    out.reserve(4 + definitionGbk.size() + pictureArea.size());
    const auto n = static_cast<uint32_t>(definitionGbk.size());
    // Little-endian, the order readSkin reads it in.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out.append(definitionGbk);
    out.append(pictureArea);
    return out;
}

}  // namespace lumo::skin
