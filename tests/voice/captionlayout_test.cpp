#include "voice/captionlayout.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "shell/settings.h"
#include "voice/captionstyle.h"

namespace lumo {
namespace {

TEST(CaptionLayout, WidthFloorGlyphsAndEdges) {
    EXPECT_EQ(captionWidth(250), 300);
    EXPECT_EQ(captionWidth(300), 300);
    EXPECT_EQ(captionWidth(601), 601);

    // Glyphs 40 wide: 14 appended to the first make 600, not narrower than a 600 label.
    auto run = [](int k) { return 40 * k; };
    EXPECT_EQ(fitGlyphs(600, run), 14);
    EXPECT_EQ(fitGlyphs(601, run), 15);
    EXPECT_EQ(fitGlyphs(30, run), 0);
    EXPECT_EQ(capmemoWidth(14), 14 * 13 + 6);
    // A font that measures nothing cannot hang the count.
    EXPECT_EQ(fitGlyphs(600, [](int) { return 0; }), caption::kMaxGlyphs);

    // A window at x 100, 400 wide: 8 pixels at each edge.
    EXPECT_EQ(sizingEdge(100, 100, 400), -1);
    EXPECT_EQ(sizingEdge(108, 100, 400), -1);
    EXPECT_EQ(sizingEdge(109, 100, 400), 0);
    EXPECT_EQ(sizingEdge(491, 100, 400), 0);
    EXPECT_EQ(sizingEdge(492, 100, 400), 1);
}

TEST(CaptionLayout, DragKeepsThePanelOnTheScreenAndMovesTheStrip) {
    const CapRect screen{0, 0, 1600, 1000};
    const CapRect panel{0, 0, 600, 40};        // text on top
    const CapRect stripBelow{0, 40, 600, 27};  // strip under it
    const CapRect panelLow{0, 27, 600, 40};    // text under the strip
    const CapRect stripAbove{0, 0, 600, 27};
    const CapPoint offset{300, 50};  // grabbed in the middle of the strip

    struct Case {
        CapPoint cursor;
        CapRect panel, strip;
        CapPoint window;
        std::optional<StripPlace> place;
    } cases[] = {
        // Free in the middle: the window follows, the layout stays.
        {{800, 500}, panel, stripBelow, {500, 450}, std::nullopt},
        // Off the left and the right: the panel's edge stops at the screen's.
        {{100, 500}, panel, stripBelow, {0, 450}, std::nullopt},
        {{1500, 500}, panel, stripBelow, {1000, 450}, std::nullopt},
        // Past the top with the strip above the text: clamped, and the strip goes below.
        {{800, 10}, panelLow, stripAbove, {500, -27}, StripPlace::Below},
        // Past the bottom with the strip below: clamped, and the strip goes above.
        {{800, 1030}, panel, stripBelow, {500, 960}, StripPlace::Above},
        // Near the bottom but with room for the strip: nothing changes.
        {{800, 950}, panel, stripBelow, {500, 900}, std::nullopt},
    };
    for (const Case& c : cases) {
        const CaptionDrag d = dragCaption(c.cursor, offset, c.panel, c.strip, screen);
        EXPECT_EQ(d.window, c.window) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(d.strip, c.place) << c.cursor.x << "," << c.cursor.y;
    }
    // A second screen to the right: its own edges count.
    const CaptionDrag d =
        dragCaption({1700, 500}, offset, panel, stripBelow, CapRect{1600, 0, 1280, 1024});
    EXPECT_EQ(d.window, (CapPoint{1600, 450}));
}

TEST(CaptionStyle, ReadsTheCaptionSettings) {
    Settings s("/nonexistent/set.ini");
    s.newset();
    CaptionStyle c = captionStyle(s);
    EXPECT_TRUE(c.show);
    EXPECT_EQ(c.left, 100);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.width, 600);
    EXPECT_FALSE(c.back);
    EXPECT_EQ(c.fontUtf8, "宋体");
    EXPECT_EQ(c.size, 30);
    EXPECT_TRUE(c.bold);
    EXPECT_EQ(c.color, rgb(255, 0, 0));
    EXPECT_TRUE(c.shadow && c.shade);
    EXPECT_EQ(c.shadecolor, rgb(255, 255, 255));
    EXPECT_EQ(c.shadetype, ShadeType::TopToBottom);
    EXPECT_FALSE(c.lock);

    // Not numbers, out of range, other flags.
    s.put(set::captionleft, "abc");
    s.put(set::captiontop, " -20 ");
    s.put(set::captionwidth, "1.5");
    s.put(set::captionsize, "0");
    s.put(set::shadetype, "6");
    s.put(set::captionfont, utf8ToGbk("黑体"));
    s.put(set::showcaption, "yes");
    s.put(set::lockcap, "2");
    s.put(set::captioncolor, "00ff00");
    c = captionStyle(s);
    EXPECT_FALSE(c.left);
    EXPECT_EQ(c.top, -20);
    EXPECT_FALSE(c.width);
    EXPECT_FALSE(c.size);
    EXPECT_FALSE(c.shadetype);
    EXPECT_EQ(c.fontUtf8, "黑体");
    EXPECT_FALSE(c.show);  // only "1" is on
    EXPECT_TRUE(c.lock);   // anything but "0" is locked
    EXPECT_EQ(c.color, rgb(0, 255, 0));
    s.put(set::captionsize, "500");
    s.put(set::shadetype, "5");
    c = captionStyle(s);
    EXPECT_EQ(c.size, 100);
    EXPECT_EQ(c.shadetype, ShadeType::MiddleToEnds);
}

}  // namespace
}  // namespace lumo
