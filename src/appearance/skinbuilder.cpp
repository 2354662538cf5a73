/*
 * Turns a UTF-8 skin source into a skin file. The source's "#" comment lines are dropped, and each
 * "{pic:NAME}" is replaced by the "offset,length" of that picture, appended to a growing picture
 * area. The definition is then converted to GBK, written with writeSkin and read back with
 * readSkin, so a result is returned only when the reader takes the whole file. The notes gather
 * one line per stored picture and a summary of line counts and size.
 */
#include "appearance/skinbuilder.h"

#include <map>

#include "appearance/skinfile.h"
#include "base/gbk.h"
#include "rules/chapterimages.h"

namespace lumo::skin {
namespace {

// getpt names an unknown picture ".jpg" as well: a JPEG must really start like one.
bool readableKind(std::string_view bytes) {
    // getpt's verdict is trusted for BMP, GIF and PNG; only its ".jpg" answer is checked against
    // the first two bytes.
    const std::string ext = getpt(bytes);
    if (ext == ".jpg")
        return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
               static_cast<unsigned char>(bytes[1]) == 0xD8;
    return ext == ".bmp" || ext == ".gif" || ext == ".png";
}

// Keeps every line whose first non-blank character is not "#". A blank or whitespace-only line is
// dropped as well, and each kept line ends in CRLF whatever it ended in before: "a\r\n  # x\n\nb"
// gives "a\r\nb\r\n".
std::string withoutComments(std::string_view source) {
    std::string out;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line[first] != '#') {
            out.append(line);
            out.append("\r\n");
        }
        // A last line without "\n" has end == size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return out;
}

}  // namespace

BuildResult buildSkin(std::string_view source, const PictureLoader& load) {
    BuildResult r;
    const std::string text = withoutComments(source);
    std::string definition;
    std::string area;
    // A name seen before reuses its stored fields, so its bytes enter the area once.
    std::map<std::string, std::string> placed;  // name -> "offset,length"
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find("{pic:", pos);
        if (open == std::string::npos) {
            definition.append(text, pos);
            break;
        }
        definition.append(text, pos, open - pos);
        // The name runs to the first "}" after "{pic:", so a name cannot hold "}".
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            r.error = "unclosed {pic:";
            return r;
        }
        const std::string name = text.substr(open + 5, close - open - 5);
        auto it = placed.find(name);
        if (it == placed.end()) {
            auto bytes = load(name);
            if (!bytes) {
                r.error = "cannot read picture " + name;
                return r;
            }
            if (!readableKind(*bytes)) {
                r.error = "picture " + name + " is not BMP, JPEG, GIF or PNG";
                return r;
            }
            // The offset is the area's size before this picture is appended: a first picture of
            // 1000 bytes gets "0,1000", a second of 500 bytes gets "1000,500".
            const std::string fields =
                std::to_string(area.size()) + "," + std::to_string(bytes->size());
            r.notes.push_back(name + ": " + std::to_string(bytes->size()) + " bytes, " +
                              getpt(*bytes));
            area += *bytes;
            it = placed.emplace(name, fields).first;
        }
        definition += it->second;
        pos = close + 1;
    }
    const std::string gbk = utf8ToGbk(definition);
    // A character with no GBK form does not survive the round trip, so any change means the stored
    // definition would differ from the source.
    if (gbkToUtf8(gbk) != definition) {
        r.error = "the definition holds characters GBK lacks";
        return r;
    }
    // The 4 is the length header; both limits are readSkin's, which would otherwise cut the
    // definition or the file short.
    if (gbk.size() > kMaxDefinitionBytes || 4 + gbk.size() + area.size() > kMaxSkinFileBytes) {
        r.error = "skin too large";
        return r;
    }
    std::string file = writeSkin(gbk, area);
    SkinRead read = readSkin(file);
    if (!read.complete) {
        r.error = "the reader stops: " + read.error;
        return r;
    }
    size_t counts[3] = {0, 0, 0};
    // counts is indexed by the step kind, Main, Panel and Picture being 0, 1 and 2.
    for (const auto& s : read.steps) ++counts[s.kind];
    if (counts[SkinStep::Main] == 0) r.notes.push_back("warning: no M line");
    r.notes.push_back(std::to_string(counts[SkinStep::Main]) + " M, " +
                      std::to_string(counts[SkinStep::Panel]) + " B, " +
                      std::to_string(counts[SkinStep::Picture]) + " P lines; " +
                      std::to_string(file.size()) + " bytes");
    r.skin = std::move(file);
    return r;
}

}  // namespace lumo::skin
