#pragma once
// What the settings dialog "选项配置" shows, as plain values: one field per control. The
// dialog copies these to and from its widgets; filling them from the settings list and
// putting them back (with the hotkey defaults and "-1" for an empty list) happens here.
#include <array>
#include <string>
#include <string_view>

#include "base/color.h"

namespace lumo {

class Settings;

struct SetformValues {
    // The check boxes, by settings index; entries not listed in checkIndices() are unused.
    std::array<bool, 49> checks{};

    // One of the three hotkeys: the default radio button or "自定义" with the key edit.
    struct Hotkey {
        bool custom = false;
        std::string edit;  // the key edit's text
    };
    std::array<Hotkey, 3> hotkeys;  // showkey, capkey, bosskey

    int sscount = 5;       // 1..10
    int ssout = 10;        // 1..30
    int connections = 4;   // 1..16
    int captionsize = 30;  // 0..100
    int voicerate = 0;     // -10..10
    int voicechoise = -1;  // selected entry of the voice list, -1: none
    int shadetype = 2;     // 0..5, -1: none
    int proxytype = 1;     // 0 "SOCKS5代理", 1 "HTTP代理", -1: none
    Color backcolor = rgb(0, 0, 0);
    Color captioncolor = rgb(255, 0, 0);
    Color shadowcolor = rgb(0, 0, 0);
    Color shadecolor = rgb(255, 255, 255);
    std::string captionfont;  // GBK
    std::string proxyserver, proxyport, proxyuser, proxypass;

    // showset: fills the fields from the list. A value that is not a number where one is
    // needed leaves its field as it was; the voice is taken only when it is an index into a
    // list of voiceCount voices; a hotkey at its default leaves the edit's text alone.
    void showset(const Settings& settings, int voiceCount);
    // The first step of "确认": every field into the list. Entries the dialog does not show
    // keep their values. Nothing is written to the file here.
    void save(Settings& settings) const;
};

// The settings indices the dialog shows as check boxes, in page order.
const std::array<int, 17>& checkIndices();
// The settings index of hotkey 0..2 (showkey, capkey, bosskey).
int hotkeyIndex(int hotkey);
// "Alt+B", "Alt+C", "Alt+X".
std::string_view hotkeyDefault(int hotkey);
// Whether the dialog shows (and so saves) this settings index.
bool shownBySetform(int index);

// Key codes the key edits capture (the settings' key text format).
enum KeyCode : int { KeyA = 65, KeyZ = 90, Key0 = 48, Key9 = 57, KeyF1 = 112, KeyF12 = 123 };

// The text of a key edit after a key press with these modifiers held: "Shift+", "Ctrl+",
// "Alt+" in that order, then the letter, digit or F1..F12 of keyCode, without the last "+".
// Ctrl alone gives "Ctrl"; any other key alone gives "".
std::string capturedKeyText(bool shift, bool ctrl, bool alt, int keyCode);

}  // namespace lumo
