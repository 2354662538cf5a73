/*
 * Plain integer geometry for the skinned window. elementRect places a skin element by its position
 * code, and frameRect and windowForFrame convert between window and frame through the margins.
 * placeWindow sizes and places the window when a skin is applied. Moving and resizing take three
 * steps: bandAt picks a mode from where the press landed, cursorFor turns that mode into a pointer
 * shape, and followMouse gives the rubber band after each pointer move.
 */
#include "appearance/skingeometry.h"

#include <algorithm>

namespace lumo::skin {

// Codes 0-3 are the corners, fixed size; 4 and 5 are the top and bottom, stretched across; 6 and 7
// are the left and right, stretched down; 8 fills. With W 800, left 10, right 20 and width 50,
// code 2 puts the left edge at 730 and code 4 gives a width of 770.
std::optional<Rect> elementRect(int code, const Distances& d, int W, int H) {
    // Distances are clamped when read and window sizes are screen sizes: no overflow here.
    const int spanW = W - d.left - d.right;
    const int spanH = H - d.top - d.bottom;
    const int atRight = W - d.right - d.width;
    const int atBottom = H - d.bottom - d.height;
    Rect r;
    switch (code) {
        case 0:
            r = {d.left, d.top, d.width, d.height};
            break;
        case 1:
            r = {d.left, atBottom, d.width, d.height};
            break;
        case 2:
            r = {atRight, d.top, d.width, d.height};
            break;
        case 3:
            r = {atRight, atBottom, d.width, d.height};
            break;
        case 4:
            r = {d.left, d.top, spanW, d.height};
            break;
        case 5:
            r = {d.left, atBottom, spanW, d.height};
            break;
        case 6:
            r = {d.left, d.top, d.width, spanH};
            break;
        case 7:
            r = {atRight, d.top, d.width, spanH};
            break;
        case 8:
            r = {d.left, d.top, spanW, spanH};
            break;
        default:
            return std::nullopt;
    }
    // Margins wider than the window would give a negative span; it becomes 0.
    r.width = std::max(r.width, 0);
    r.height = std::max(r.height, 0);
    return r;
}

Rect frameRect(const Margins& m, int W, int H) {
    return {m.left, m.top, std::max(W - m.left - m.right, 0), std::max(H - m.top - m.bottom, 0)};
}

int maxFrameWidth(const Margins& m, const Rect& workArea) {
    return std::max(workArea.width - m.left - m.right, 1);
}

int maxFrameHeight(const Margins& m, const Rect& workArea) {
    return std::max(workArea.height - m.top - m.bottom, 1);
}

Rect placeWindow(const WindowPlacement& p) {
    const Margins& m = p.margins;
    // A stored size that is far too small is no window anyone can use.
    static constexpr int kLeast = 100;
    // The floor is applied first and the ceiling last, so when the ceiling is below 100 it wins. A
    // stored width of 50 with ceiling 1200 gives 100; with ceiling 80 it gives 80.
    auto fit = [](int v, int most) { return std::min(std::max(v, kLeast), most); };
    const int fw = fit(p.storedWidth.value_or(p.currentFrameWidth), maxFrameWidth(m, p.workArea));
    const int fh =
        fit(p.storedHeight.value_or(p.currentFrameHeight), maxFrameHeight(m, p.workArea));
    Rect w{0, 0, fw + m.left + m.right, fh + m.top + m.bottom};
    if (p.centre) {
        const Rect& a = p.workArea;
        // The frame is centred, then the window is shifted out by the frame's own margins.
        w.left = a.left + (a.width - fw) / 2 - m.left;
        w.top = a.top + (a.height - fh) / 2 - m.top;
        // Uneven margins could push an edge out; the window fits, so it can always come in.
        w.left = std::clamp(w.left, a.left, std::max(a.left, a.right() - w.width));
        w.top = std::clamp(w.top, a.top, std::max(a.top, a.bottom() - w.height));
    } else {
        w.left = p.framePos.x - m.left;
        w.top = p.framePos.y - m.top;
    }
    return w;
}

FrameMode bandAt(int x, int y, int w, int h) {
    // With w 800, x 3 lies in the left band and x 797 in the right; x 795 lies in neither.
    const bool left = x<kBand, right = x> w - kBand;
    const bool top = y<kBand, bottom = y> h - kBand;
    // Corners are tested before edges, so a press in two bands at once resizes both dimensions.
    if (top && left) return TopLeft;
    if (bottom && right) return BottomRight;
    if (top && right) return TopRight;
    if (bottom && left) return BottomLeft;
    if (top) return Top;
    if (bottom) return Bottom;
    if (left) return Left;
    if (right) return Right;
    return Idle;
}

FrameCursor cursorFor(FrameMode mode) {
    switch (mode) {
        case TopLeft:
        case BottomRight:
            return FrameCursor::SizeFallingDiagonal;
        case TopRight:
        case BottomLeft:
            return FrameCursor::SizeRisingDiagonal;
        case Top:
        case Bottom:
            return FrameCursor::SizeVertical;
        case Left:
        case Right:
            return FrameCursor::SizeHorizontal;
        case Move:
            return FrameCursor::SizeAll;
        case Idle:
            break;
    }
    return FrameCursor::Arrow;
}

Rect followMouse(FrameMode mode, const Rect& band, int px, int py, const Point& moveOffset,
                 const RubberBand& limits) {
    Rect r = band;
    // Capping the minimum at the maximum keeps a resize possible when the work area is smaller
    // than kMinFrameWidth or kMinFrameHeight.
    const int maxW = std::max(limits.maxWidth, 1), maxH = std::max(limits.maxHeight, 1);
    const int minW = std::min(limits.minWidth, maxW), minH = std::min(limits.minHeight, maxH);
    if (mode == Move) {
        r.left = px - moveOffset.x;
        r.top = py - moveOffset.y;
        return r;
    }
    if (mode == TopLeft || mode == BottomLeft || mode == Left) {
        const int right = band.right();
        // The right edge stays put. With the band's left at 100 and width 900, px 150 gives width
        // 850 and left 150, while px 250 would give 750, below 800, so the width is left as it
        // was.
        const int w = right - px;
        if (w >= minW) {
            r.width = std::min(w, maxW);
            r.left = right - r.width;
        }
    }
    if (mode == TopRight || mode == BottomRight || mode == Right) {
        const int w = px - band.left;
        // The left edge stays put, so only the width changes.
        if (w >= minW) r.width = std::min(w, maxW);
    }
    if (mode == TopLeft || mode == TopRight || mode == Top) {
        const int bottom = band.bottom();
        const int h = bottom - py;
        if (h >= minH) {
            r.height = std::min(h, maxH);
            r.top = bottom - r.height;
        }
    }
    if (mode == BottomRight || mode == BottomLeft || mode == Bottom) {
        const int h = py - band.top;
        if (h >= minH) r.height = std::min(h, maxH);
    }
    return r;
}

// The inverse of frameRect: the frame grows by the margins on each side.
Rect windowForFrame(const Rect& frame, const Margins& m) {
    return {frame.left - m.left, frame.top - m.top, frame.width + m.left + m.right,
            frame.height + m.top + m.bottom};
}

}  // namespace lumo::skin
