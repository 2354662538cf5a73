#pragma once
// Geometry of the skinned main window: where a skin element lies for a window size, how big
// and where the window is for a frame size, and the rubber-band rectangle that follows the
// mouse while the frame is moved or resized. Plain integers; the windows translate.
#include <optional>

#include "appearance/skinfile.h"

namespace lumo::skin {

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// The margins between the window's edges and the frame: top, bottom, left, right.
struct Margins {
    int top = 0, bottom = 0, left = 0, right = 0;
    bool operator==(const Margins&) const = default;
};

// shezhiweizhi: an element's rectangle in a window of width W and height H by its position
// code (0..8); nothing for any other code. A negative width or height becomes 0.
std::optional<Rect> elementRect(int code, const Distances& d, int W, int H);

// The frame inside a window of this size.
Rect frameRect(const Margins& m, int W, int H);

// useskin's size and place of the window (steps 6 and 7). The frame gets the stored size
// (width, height of the settings; nothing keeps the current frame size), limited so that the
// window fits the work area. With `centre` the frame is centred in the work area and the window
// is then kept inside it; otherwise the frame stays at `framePos` (its place on the screen
// before the skin changed).
struct WindowPlacement {
    Margins margins;
    std::optional<int> storedWidth, storedHeight;
    int currentFrameWidth = 0, currentFrameHeight = 0;
    bool centre = false;
    Point framePos;
    Rect workArea;
};
Rect placeWindow(const WindowPlacement& p);

// The largest frame for which the window still fits the work area (at least 1 x 1).
int maxFrameWidth(const Margins& m, const Rect& workArea);
int maxFrameHeight(const Margins& m, const Rect& workArea);

// --- Moving and resizing with the rubber band ---------------------------------------------

// framemode: 0 idle; 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left corner; 5 left,
// 6 top, 7 right, 8 bottom edge; 9 move.
enum FrameMode {
    Idle = 0,
    TopLeft,
    TopRight,
    BottomRight,
    BottomLeft,
    Left,
    Top,
    Right,
    Bottom,
    Move
};

// Width of the bands along the frame's edges that resize it.
inline constexpr int kBand = 5;
// The frame is never resized below this.
inline constexpr int kMinFrameWidth = 800;
inline constexpr int kMinFrameHeight = 500;

// The mode a press at (x, y) in frame coordinates starts (corners first); Idle outside every
// band. The same bands choose the cursor shown over the frame.
FrameMode bandAt(int x, int y, int frameWidth, int frameHeight);

// The pointer's shape over a band and while the rubber band follows it. The values are Qt's
// cursor shapes (Qt::CursorShape), so the windows can take them as they are.
enum class FrameCursor {
    Arrow = 0,
    SizeVertical = 5,
    SizeHorizontal = 6,
    SizeRisingDiagonal = 7,   // top-right to bottom-left
    SizeFallingDiagonal = 8,  // top-left to bottom-right
    SizeAll = 9,
};
FrameCursor cursorFor(FrameMode mode);

// The rubber band after the pointer moved to (px, py) (screen coordinates). A size below the
// minimum leaves that dimension and its edge where they were; a size above the maximum (the
// frame that still fits the work area) is held at the maximum. A move keeps the size and puts
// the top-left corner at the pointer minus moveOffset.
struct RubberBand {
    int minWidth = kMinFrameWidth, minHeight = kMinFrameHeight;
    int maxWidth = kMaxDistance, maxHeight = kMaxDistance;
};
Rect followMouse(FrameMode mode, const Rect& band, int px, int py, const Point& moveOffset,
                 const RubberBand& limits = {});

// The window's rectangle that puts the frame at this rectangle.
Rect windowForFrame(const Rect& frame, const Margins& m);

}  // namespace lumo::skin
