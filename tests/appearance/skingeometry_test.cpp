// Geometry of the skinned window: element positions by code, the window around the frame,
// and the rubber band's limits.
#include "appearance/skingeometry.h"

#include <gtest/gtest.h>

#include <utility>

using namespace lumo::skin;

TEST(SkinGeometry, PositionCodesAnchorElementsToTheWindowEdges) {
    const Distances d{10, 20, 30, 40, 50, 60};  // T B h L R w
    const int W = 1000, H = 700;
    const Rect expected[] = {
        {40, 10, 60, 30},    // 0 left, top
        {40, 650, 60, 30},   // 1 left, bottom: H - B - h
        {890, 10, 60, 30},   // 2 top, right: W - R - w
        {890, 650, 60, 30},  // 3 right, bottom
        {40, 10, 910, 30},   // 4 spans the width at the top
        {40, 650, 910, 30},  // 5 spans the width at the bottom
        {40, 10, 60, 670},   // 6 spans the height at the left
        {890, 10, 60, 670},  // 7 spans the height at the right
        {40, 10, 910, 670},  // 8 fills inside the four distances
    };
    for (int code = 0; code <= 8; ++code) EXPECT_EQ(elementRect(code, d, W, H), expected[code]);
    EXPECT_FALSE(elementRect(9, d, W, H).has_value());
    EXPECT_FALSE(elementRect(-1, d, W, H).has_value());
    // A window smaller than the distances gives an empty element, never a negative size.
    EXPECT_EQ(elementRect(8, d, 50, 20), (Rect{40, 10, 0, 0}));
}

TEST(SkinGeometry, MarginsAroundAFrameOf800By600) {
    const Margins m{30, 10, 5, 5};
    WindowPlacement p;
    p.margins = m;
    p.storedWidth = 800;
    p.storedHeight = 600;
    p.centre = true;
    p.workArea = {0, 0, 1600, 1000};
    const Rect w = placeWindow(p);
    EXPECT_EQ(w.width, 810);
    EXPECT_EQ(w.height, 640);
    EXPECT_EQ(frameRect(m, w.width, w.height), (Rect{5, 30, 800, 600}));
    // The frame is centred in the work area.
    EXPECT_EQ(w.left + 5, (1600 - 800) / 2);
    EXPECT_EQ(w.top + 30, (1000 - 600) / 2);
    // A panel of code 8 inside the same distances covers exactly the frame; a code 4 strip of
    // height 30 at the top widens with the window.
    EXPECT_EQ(elementRect(8, Distances{30, 10, 0, 5, 5, 0}, 810, 640), (Rect{5, 30, 800, 600}));
    EXPECT_EQ(elementRect(4, Distances{0, 0, 30, 0, 0, 0}, 810, 640), (Rect{0, 0, 810, 30}));
    EXPECT_EQ(elementRect(4, Distances{0, 0, 30, 0, 0, 0}, 1210, 640), (Rect{0, 0, 1210, 30}));
}

TEST(SkinGeometry, TheWindowNeverOutgrowsTheWorkArea) {
    WindowPlacement p;
    p.margins = {40, 20, 10, 30};
    p.workArea = {100, 50, 1280, 720};
    p.centre = true;
    for (auto [w, h] : {std::pair{100000, 100000}, std::pair{1280, 720}, std::pair{5000, 300}}) {
        p.storedWidth = w;
        p.storedHeight = h;
        const Rect r = placeWindow(p);
        EXPECT_LE(r.width, 1280);
        EXPECT_LE(r.height, 720);
        EXPECT_GE(r.left, 100);
        EXPECT_GE(r.top, 50);
        EXPECT_LE(r.right(), 100 + 1280);
        EXPECT_LE(r.bottom(), 50 + 720);
    }
    // Without a stored size the frame keeps its size; without the centre flag its place.
    p.storedWidth.reset();
    p.storedHeight.reset();
    p.currentFrameWidth = 900;
    p.currentFrameHeight = 600;
    p.centre = false;
    p.framePos = {300, 200};
    EXPECT_EQ(placeWindow(p), (Rect{290, 160, 940, 660}));
}

TEST(SkinGeometry, PressBands) {
    struct Case {
        int x, y;
        FrameMode mode;
    };
    const int w = 900, h = 600;
    const Case cases[] = {
        {0, 0, TopLeft}, {899, 599, BottomRight}, {899, 0, TopRight}, {0, 599, BottomLeft},
        {400, 4, Top},   {400, 596, Bottom},      {4, 300, Left},     {896, 300, Right},
        {400, 5, Idle},  {5, 300, Idle},          {895, 300, Idle},   {400, 595, Idle},
    };
    for (const auto& c : cases) EXPECT_EQ(bandAt(c.x, c.y, w, h), c.mode) << c.x << "," << c.y;
}

TEST(SkinGeometry, CursorOfEachMode) {
    // A corner's cursor runs along the diagonal through it; an edge's across the edge.
    const std::pair<FrameMode, FrameCursor> cases[] = {
        {Idle, FrameCursor::Arrow},
        {TopLeft, FrameCursor::SizeFallingDiagonal},
        {BottomRight, FrameCursor::SizeFallingDiagonal},
        {TopRight, FrameCursor::SizeRisingDiagonal},
        {BottomLeft, FrameCursor::SizeRisingDiagonal},
        {Top, FrameCursor::SizeVertical},
        {Bottom, FrameCursor::SizeVertical},
        {Left, FrameCursor::SizeHorizontal},
        {Right, FrameCursor::SizeHorizontal},
        {Move, FrameCursor::SizeAll},
        {static_cast<FrameMode>(42), FrameCursor::Arrow},
    };
    for (const auto& [mode, cursor] : cases) EXPECT_EQ(cursorFor(mode), cursor) << int(mode);
}

TEST(SkinGeometry, ResizingStopsAtTheMinimumAndTheWorkArea) {
    const Rect start{100, 100, 1000, 700};
    // The right edge dragged left stops at 800 and stays there while the pointer is further.
    EXPECT_EQ(followMouse(Right, start, 1000, 300, {}), (Rect{100, 100, 900, 700}));
    EXPECT_EQ(followMouse(Right, start, 900, 300, {}), (Rect{100, 100, 800, 700}));
    EXPECT_EQ(followMouse(Right, start, 850, 300, {}), start);
    // The top-left corner: each side stops on its own.
    EXPECT_EQ(followMouse(TopLeft, start, 250, 250, {}), (Rect{250, 250, 850, 550}));
    EXPECT_EQ(followMouse(TopLeft, start, 350, 250, {}), (Rect{100, 250, 1000, 550}));
    EXPECT_EQ(followMouse(TopLeft, start, 250, 350, {}), (Rect{250, 100, 850, 700}));
    EXPECT_EQ(followMouse(BottomLeft, start, 50, 900, {}), (Rect{50, 100, 1050, 800}));
    // No larger than the frame that fits the work area.
    RubberBand limits;
    limits.maxWidth = 1200;
    limits.maxHeight = 750;
    EXPECT_EQ(followMouse(BottomRight, start, 5000, 5000, {}, limits), (Rect{100, 100, 1200, 750}));
    EXPECT_EQ(followMouse(Top, start, 0, -4000, {}, limits), (Rect{100, 50, 1000, 750}));
    // A work area smaller than the minimum: the work area wins.
    limits.maxWidth = 700;
    EXPECT_EQ(followMouse(Left, start, 300, 0, {}, limits), (Rect{400, 100, 700, 700}));
    // A move keeps the size; without movement the band stays.
    EXPECT_EQ(followMouse(Move, start, 500, 400, {20, 10}), (Rect{480, 390, 1000, 700}));
    EXPECT_EQ(followMouse(Move, start, 120, 110, {20, 10}), start);
    EXPECT_EQ(followMouse(Idle, start, 0, 0, {}), start);
    EXPECT_EQ(windowForFrame({480, 390, 1000, 700}, {30, 10, 5, 5}), (Rect{475, 360, 1010, 740}));
}
