// The settings dialog's values: what showset takes from the list and what "确认" puts back.
#include "shell/setformvalues.h"

#include <gtest/gtest.h>

#include "shell/settings.h"

using namespace lumo;

namespace {

// A settings list at its defaults, never written.
struct Defaults : Settings {
    Defaults() : Settings("/nonexistent/config/set.ini") { newset(); }
};

}  // namespace

TEST(SetformValues, DefaultsSurviveARoundTrip) {
    Defaults s;
    SetformValues v;
    v.showset(s, 3);
    Defaults out;
    v.save(out);
    for (int i = 0; i < set::count; ++i) {
        if (i == set::backcolor || i == set::captioncolor || i == set::shadowcolor ||
            i == set::shadecolor)
            EXPECT_EQ(HtmlToColor(out.get(i)), HtmlToColor(s.get(i))) << i;  // case may differ
        else
            EXPECT_EQ(out.get(i), s.get(i)) << Settings::key(i);
    }
}

TEST(SetformValues, EntriesTheDialogDoesNotShowKeepTheirValues) {
    Defaults s;
    for (int i = 0; i < set::count; ++i) s.put(i, "kept" + std::to_string(i));
    SetformValues v;  // nothing shown: every field at its initial value
    v.save(s);
    for (int i = 0; i < set::count; ++i) {
        if (shownBySetform(i))
            EXPECT_NE(s.get(i), "kept" + std::to_string(i)) << Settings::key(i);
        else
            EXPECT_EQ(s.get(i), "kept" + std::to_string(i)) << Settings::key(i);
    }
    // The ones the dialog leaves alone, by name.
    for (int i : {1, 3, 4, 5, 6, 11, 12, 26, 30, 31, 32, 47, 48}) EXPECT_FALSE(shownBySetform(i));
}

TEST(SetformValues, HotkeysFallBackToTheirDefaults) {
    struct Case {
        bool custom;
        std::string edit;
        std::string saved;
    };
    const Case cases[] = {
        {true, "", "Alt+C"},                 // custom but empty: the default
        {true, "Ctrl+Alt+X", "Ctrl+Alt+X"},  // custom
        {false, "Shift+F5", "Alt+C"},        // default radio: the edit does not count
    };
    for (const Case& c : cases) {
        Defaults s;
        SetformValues v;
        v.showset(s, 0);
        v.hotkeys[1] = {c.custom, c.edit};
        v.save(s);
        EXPECT_EQ(s.get(set::capkey), c.saved) << c.edit;
        EXPECT_EQ(s.get(set::showkey), "Alt+B");
        EXPECT_EQ(s.get(set::bosskey), "Alt+X");
    }
}

TEST(SetformValues, ShowsAHotkeyAsCustomOnlyWhenItDiffersFromTheDefault) {
    Defaults s;
    s.put(set::showkey, "Ctrl+F12");
    s.put(set::capkey, "alt+c");  // not the default text: custom, as it stands
    SetformValues v;
    v.hotkeys[2].edit = "Shift+Q";  // left over from an earlier showing
    v.showset(s, 0);
    EXPECT_TRUE(v.hotkeys[0].custom);
    EXPECT_EQ(v.hotkeys[0].edit, "Ctrl+F12");
    EXPECT_TRUE(v.hotkeys[1].custom);
    EXPECT_EQ(v.hotkeys[1].edit, "alt+c");
    EXPECT_FALSE(v.hotkeys[2].custom);
    EXPECT_EQ(v.hotkeys[2].edit, "Shift+Q");  // the edit's text is left as it was
}

TEST(SetformValues, NoVoicesStoresMinusOne) {
    Defaults s;
    SetformValues v;
    v.showset(s, 0);  // voicechoise "0" names no voice of an empty list
    EXPECT_EQ(v.voicechoise, -1);
    v.save(s);
    EXPECT_EQ(s.get(set::voicechoise), "-1");
}

TEST(SetformValues, ValuesThatAreNoNumbersLeaveTheirFieldAlone) {
    Defaults s;
    s.put(set::voicechoise, "2");
    s.put(set::voicerate, "-4");
    s.put(set::sscount, "7");
    s.put(set::shadetype, "5");
    SetformValues v;
    v.showset(s, 3);
    for (int i : {set::voicechoise, set::voicerate, set::sscount, set::ssout, set::captionsize,
                  set::shadetype, set::proxytype})
        s.put(i, "x1");
    s.put(set::voicechoise, "3");  // out of the list of three
    s.put(set::shadetype, "6");    // no such style
    v.showset(s, 3);
    EXPECT_EQ(v.voicechoise, 2);
    EXPECT_EQ(v.voicerate, -4);
    EXPECT_EQ(v.sscount, 7);
    EXPECT_EQ(v.ssout, 10);
    EXPECT_EQ(v.captionsize, 30);
    EXPECT_EQ(v.shadetype, 5);
    EXPECT_EQ(v.proxytype, 1);
    // Spin edits and the track bar hold a number within their range.
    s.put(set::sscount, "99");
    s.put(set::voicerate, " -30 ");
    v.showset(s, 3);
    EXPECT_EQ(v.sscount, 10);
    EXPECT_EQ(v.voicerate, -10);
}

TEST(SetformValues, TextsColoursAndFlags) {
    Defaults s;
    s.put(set::proxyserver, "proxy.example");
    s.put(set::proxypass, "p:w");
    s.put(set::captioncolor, "00ff80");  // without "#"
    s.put(set::autostart, "yes");        // only "1" is on
    s.put(set::useproxy, "1");
    SetformValues v;
    v.showset(s, 0);
    EXPECT_EQ(v.proxyserver, "proxy.example");
    EXPECT_EQ(v.proxypass, "p:w");
    EXPECT_EQ(v.captioncolor, rgb(0, 255, 128));
    EXPECT_FALSE(v.checks[set::autostart]);
    EXPECT_TRUE(v.checks[set::useproxy]);
    v.save(s);
    EXPECT_EQ(s.get(set::captioncolor), "#00ff80");
    EXPECT_EQ(s.get(set::autostart), "0");
    EXPECT_EQ(s.get(set::captionfont), "\xCB\xCE\xCC\xE5");  // 宋体 in GBK, unchanged
}

TEST(SetformValues, CapturedKeyTexts) {
    struct Case {
        bool shift, ctrl, alt;
        int key;
        const char* text;
    };
    const Case cases[] = {
        {false, true, true, 'X', "Ctrl+Alt+X"},
        {true, true, true, KeyF12, "Shift+Ctrl+Alt+F12"},
        {true, false, false, '5', "Shift+5"},
        {false, false, true, KeyF1, "Alt+F1"},
        {false, true, false, 0, "Ctrl"},  // Ctrl alone
        {false, false, false, 'B', "B"},
        {false, false, false, 32, ""},           // any other key alone
        {false, false, false, KeyF12 + 1, ""},   // F13 is no key of the format
        {true, false, true, 0x2E, "Shift+Alt"},  // a modifier with another key
    };
    for (const Case& c : cases)
        EXPECT_EQ(capturedKeyText(c.shift, c.ctrl, c.alt, c.key), c.text) << c.text;
}

TEST(SetformValues, ConnectionsHoldWithinOneToSixteen) {
    const std::pair<const char*, int> cases[] = {
        {"8", 8}, {"0", 1}, {"99", 16}, {"x", 4}, {"", 4},  // a text that is no number: unchanged
    };
    for (const auto& [text, shown] : cases) {
        Defaults s;
        s.put(set::connections, text);
        SetformValues v;
        v.showset(s, 0);
        EXPECT_EQ(v.connections, shown) << text;
        v.connections = shown + 1;
        v.save(s);
        EXPECT_EQ(s.get(set::connections), std::to_string(shown + 1)) << text;
    }
    EXPECT_TRUE(shownBySetform(set::connections));
}
