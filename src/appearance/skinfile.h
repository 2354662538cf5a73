#pragma once
// Skin files: a 32-bit little-endian length L, L bytes of definition text (GBK), then the
// picture area, whose pictures the definition addresses by offset and length. The definition
// holds bracketed lines "[M/6 fields]", "[B/13 fields]" and "[P/10 fields]" anywhere in its
// text (CR and LF removed first); everything else in it is ignored.
//
// Skin files come from the service: every size in them is checked before it is used, and a
// damaged file gives the lines read before the damage.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"

namespace lumo::skin {

// Bytes read of a skin file at most; a longer file is read this far (pictures beyond it count
// as running past the end).
inline constexpr size_t kMaxSkinFileBytes = 32u << 20;
// Definition text searched at most; a real one is a few hundred bytes.
inline constexpr size_t kMaxDefinitionBytes = 256u << 10;
// Panels and pictures of one skin at most; reading stops at the next one.
inline constexpr size_t kMaxElements = 256;
// Distances and sizes are clamped to this magnitude, so no element can ask for a huge area.
inline constexpr int kMaxDistance = 100000;
// Margins of the main area are clamped to 0..kMaxMargin.
inline constexpr int kMaxMargin = 256;

// The six distances of a B or P line: top T, bottom B, height h, left L, right R, width w.
struct Distances {
    int top = 0, bottom = 0, height = 0, left = 0, right = 0, width = 0;
    bool operator==(const Distances&) const = default;
};

// The M line: margins from the window's edges to the frame, text and line colour.
struct MainLine {
    int top = 0, bottom = 0, left = 0, right = 0;
    Color text = 0, line = 0;
    bool operator==(const MainLine&) const = default;
};

// A B line: a gradient panel, with a picture over it when pictureLength > 0.
struct PanelLine {
    int code = -1;  // position code 0..8; -1 for any other text
    Color start = 0, end = 0;
    int direction = 0;  // getgd of field 4
    Distances distances;
    int style = 0;  // getis of field 11 (0 without a picture)
    size_t pictureOffset = 0, pictureLength = 0;
};

// A P line: a picture element, stretched or shown at its own size.
struct PictureLine {
    int code = -1;
    bool stretch = false;
    Distances distances;
    size_t pictureOffset = 0, pictureLength = 0;
};

// One step of applying a skin, in the order the lines are applied: the first M line, every B
// line, then every P line.
struct SkinStep {
    enum Kind { Main, Panel, Picture } kind = Main;
    MainLine main;
    PanelLine panel;
    PictureLine picture;
    // The bytes of the panel's or picture's picture, inside the file read (empty for none).
    std::string_view pictureBytes;
};

// A skin file read: the steps before the first failure, and what the failure was.
struct SkinRead {
    std::vector<SkinStep> steps;
    bool complete = false;  // false: reading stopped at `error`
    std::string error;
};

// Reads the skin file's bytes (kept alive by the caller: pictureBytes point into them).
SkinRead readSkin(std::string_view fileBytes);

// True when the bytes read as a skin with at least one line: a damaged skin that still gives
// something counts, an error page or any other file does not.
bool isReadableSkin(std::string_view fileBytes);

// One bracketed line found in a definition text: its letter's fields in order.
struct DefinitionLine {
    char letter = 0;  // 'M', 'B' or 'P'
    std::vector<std::string> fields;
};

// Every line of one letter ('M' 6 fields, 'B' 13, 'P' 10) in a definition text (already
// without CR and LF), left to right. A field runs to the next "," and the last one to the next
// "]", so a line with too few fields runs on into the text that follows. Letters match in
// either case.
std::vector<DefinitionLine> findLines(std::string_view definitionUtf8, char letter);

// A decimal integer (spaces around it and a sign allowed); nothing for anything else or a
// value outside 32 bits.
std::optional<int> skinNumber(std::string_view text);

// The direction and picture style codes: 1..9 resp. 1..4 as they are, anything else 0.
int getgd(int number);
int getis(int number);

// The whole file for a definition text (GBK) and a picture area.
std::string writeSkin(std::string_view definitionGbk, std::string_view pictureArea);

}  // namespace lumo::skin
