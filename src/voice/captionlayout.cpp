/*
 * Pure integer geometry for the caption window: the width floor, how many glyphs fit a label,
 * which sizing edge the pointer is on, and one step of a drag. No function keeps state.
 */
#include "voice/captionlayout.h"

#include <algorithm>

namespace lumo {

int captionWidth(int width) { return std::max(width, caption::kMinWidth); }

int fitGlyphs(int labelWidth, const std::function<int(int glyphs)>& runWidth) {
    int n = 0;
    while (n < caption::kMaxGlyphs && runWidth(n + 1) < labelWidth) ++n;
    return n;
}

int sizingEdge(int x, int windowLeft, int windowWidth) {
    if (x >= windowLeft + windowWidth - caption::kSizingEdge) return 1;
    if (x <= windowLeft + caption::kSizingEdge) return -1;
    return 0;
}

CaptionDrag dragCaption(CapPoint cursor, CapPoint offset, const CapRect& panel,
                        const CapRect& strip, const CapRect& screen) {
    CaptionDrag d;
    int left = cursor.x - offset.x;
    int top = cursor.y - offset.y;
    // Clamps by the panel's edges, not the window's.
    if (left + panel.x < screen.x)
        left = screen.x - panel.x;
    else if (left + panel.right() > screen.right())
        left = screen.right() - panel.right();
    if (top + panel.y < screen.y)
        top = screen.y - panel.y;
    else if (top + panel.bottom() > screen.bottom())
        top = screen.bottom() - panel.bottom();
    d.window = {left, top};
    if (top + strip.y <= screen.y)
        d.strip = StripPlace::Below;
    else if (top + strip.bottom() >= screen.bottom())
        d.strip = StripPlace::Above;
    return d;
}

}  // namespace lumo
