#pragma once
// Geometry of the caption window without its widgets: the width floor, how many glyphs a
// caption line holds, the sizing edges, and where a drag by the toolbar strip may put the
// window. Coordinates are screen pixels; rectangles inside the window are relative to it.
#include <functional>
#include <optional>

namespace lumo {

struct CapRect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }  // one past the last column
    int bottom() const { return y + h; }
    bool operator==(const CapRect&) const = default;
};

struct CapPoint {
    int x = 0, y = 0;
    bool operator==(const CapPoint&) const = default;
};

namespace caption {
constexpr int kMinWidth = 300;
constexpr int kStripHeight = 27;
constexpr int kToolbarWidth = 190;
constexpr int kToolbarHeight = 23;
constexpr int kToolbarTop = 2;
constexpr int kSizingEdge = 8;
// The hidden text box that wraps the spoken text: a full-width glyph is 13 pixels wide, and
// its frame and margins take 6.
constexpr int kMemoGlyph = 13;
constexpr int kMemoFrame = 6;
// The hover ends at the first timer tick from this one on at which the pointer is outside.
constexpr int kHoverTicks = 5;
// Bound on the glyphs counted for one line, so a font that measures nothing cannot hang.
constexpr int kMaxGlyphs = 2000;
}  // namespace caption

// A width below the floor is raised to it.
int captionWidth(int width);

// changecaplen: starting from one glyph, glyphs are appended while the run measures narrower
// than the label; the count of appended glyphs. `runWidth(k)` is the width of k glyphs.
int fitGlyphs(int labelWidth, const std::function<int(int glyphs)>& runWidth);

// Width of the hidden text box for lines of `glyphs` full-width characters.
constexpr int capmemoWidth(int glyphs) {
    return glyphs * caption::kMemoGlyph + caption::kMemoFrame;
}

// The pointer at screen x over a window: -1 on the left sizing edge, 1 on the right one, 0
// elsewhere. Only the width can be changed, so the height has no edges.
int sizingEdge(int x, int windowLeft, int windowWidth);

// Where the toolbar strip sits: below the caption panel or above it.
enum class StripPlace { Below, Above };

struct CaptionDrag {
    CapPoint window;                  // new top-left corner of the window
    std::optional<StripPlace> strip;  // a new place for the strip, or none to leave it
};

// One step of a drag by the strip: the window follows the cursor (less the offset taken when
// the button went down), the caption panel is kept on the screen, and the strip goes below
// the panel when it would leave the screen's top, above it when it reaches the screen's bottom.
CaptionDrag dragCaption(CapPoint cursor, CapPoint offset, const CapRect& panel,
                        const CapRect& strip, const CapRect& screen);

}  // namespace lumo
