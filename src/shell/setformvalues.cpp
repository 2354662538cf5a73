/*
 * Converts between the settings list's text values and the plain fields of the settings dialog.
 * showset parses numbers, list indices, colours and hotkeys, leaving a field as it was when its
 * text does not parse or names no list entry. save writes every field back as text: integers in
 * decimal, list indices as -1 when none, check boxes as "1" or "0". checkIndices, hotkeyIndex and
 * shownBySetform tell which settings indices the dialog owns.
 */
#include "shell/setformvalues.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

#include "shell/settings.h"

namespace lumo {
namespace {

// checks is indexed by settings index, so its size must match set::count.
static_assert(set::count == std::tuple_size_v<decltype(SetformValues::checks)>);

// A whole decimal number with blanks around it, or nothing (a control keeps its value then).
std::optional<int> number(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // One leading '+' is dropped because from_chars rejects it; "-3" still parses.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Trailing text, an overflowing number or nothing but "+" give nullopt; "  7 " gives 7.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// A spin edit or track bar takes a number and holds it within its range.
void spin(int& field, const std::string& value, int lo, int hi) {
    // Out-of-range numbers are clamped, not rejected: "50" for sscount stores 10.
    if (auto n = number(value)) field = std::clamp(*n, lo, hi);
}

// A list takes a number as its index when there is such an entry.
void pick(int& field, const std::string& value, int count) {
    // Unlike spin, an index out of range is ignored; with voiceCount 0 nothing is ever picked.
    if (auto n = number(value); n && *n >= 0 && *n < count) field = *n;
}

// Every negative index is written as "-1".
std::string indexText(int selected) { return std::to_string(selected < 0 ? -1 : selected); }

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

const std::array<int, 17>& checkIndices() {
    static const std::array<int, 17> all = {
        set::autostart,   set::autodbook, set::closehide, set::closenoqr,   set::autoup,
        set::bossstop,    set::automark,  set::voiceread, set::autonext,    set::showcaption,
        set::captionbold, set::vertical,  set::showshade, set::captionback, set::showshadow,
        set::lockcap,     set::useproxy};
    return all;
}

// showkey, capkey and bosskey are consecutive in the settings table; any hotkey number outside
// 0..2 maps to the nearer end.
int hotkeyIndex(int hotkey) { return set::showkey + std::clamp(hotkey, 0, 2); }

std::string_view hotkeyDefault(int hotkey) { return Settings::defaultValue(hotkeyIndex(hotkey)); }

// Indices with no dialog control give false; any other index gives whatever Settings::valid says,
// so out-of-range indices are false too.
bool shownBySetform(int index) {
    switch (index) {
        case set::firstrun:
        case set::width:
        case set::height:
        case set::fullscreen:
        case set::versionid:
        case set::defaultskin:
        case set::userlist:
        case set::voicevolume:
        case set::captionleft:
        case set::captiontop:
        case set::captionwidth:
        case set::setvid:
        case set::upvid:
            return false;
        default:
            return Settings::valid(index);
    }
}

void SetformValues::showset(const Settings& settings, int voiceCount) {
    // Only the exact text "1" checks a box; " 1" or "true" leaves it unchecked.
    for (int i : checkIndices()) checks[static_cast<size_t>(i)] = settings.get(i) == "1";
    for (int k = 0; k < 3; ++k) {
        const std::string& value = settings.get(hotkeyIndex(k));
        Hotkey& h = hotkeys[static_cast<size_t>(k)];
        // The comparison is exact, so "alt+b" counts as custom.
        h.custom = value != hotkeyDefault(k);
        if (h.custom) h.edit = value;  // at the default the edit keeps what it had
    }
    spin(sscount, settings.get(set::sscount), 1, 10);
    spin(ssout, settings.get(set::ssout), 1, 30);
    spin(connections, settings.get(set::connections), 1, 16);
    spin(captionsize, settings.get(set::captionsize), 0, 100);
    spin(voicerate, settings.get(set::voicerate), -10, 10);
    pick(voicechoise, settings.get(set::voicechoise), voiceCount);
    pick(shadetype, settings.get(set::shadetype), 6);
    pick(proxytype, settings.get(set::proxytype), 2);
    backcolor = HtmlToColor(settings.get(set::backcolor));
    captioncolor = HtmlToColor(settings.get(set::captioncolor));
    shadowcolor = HtmlToColor(settings.get(set::shadowcolor));
    shadecolor = HtmlToColor(settings.get(set::shadecolor));
    captionfont = settings.get(set::captionfont);
    proxyserver = settings.get(set::proxyserver);
    proxyport = settings.get(set::proxyport);
    proxyuser = settings.get(set::proxyuser);
    proxypass = settings.get(set::proxypass);
}

void SetformValues::save(Settings& settings) const {
    // Entries of checks not listed in checkIndices are never written, so those settings keep their
    // values.
    for (int i : checkIndices()) settings.put(i, flag(checks[static_cast<size_t>(i)]));
    for (int k = 0; k < 3; ++k) {
        const Hotkey& h = hotkeys[static_cast<size_t>(k)];
        // An empty custom edit would register no key at all: the default stands instead.
        settings.put(hotkeyIndex(k),
                     h.custom && !h.edit.empty() ? h.edit : std::string(hotkeyDefault(k)));
    }
    // The integer fields are written as they stand, with no second clamp.
    settings.put(set::sscount, std::to_string(sscount));
    settings.put(set::ssout, std::to_string(ssout));
    settings.put(set::connections, std::to_string(connections));
    settings.put(set::captionsize, std::to_string(captionsize));
    settings.put(set::voicerate, std::to_string(voicerate));
    settings.put(set::voicechoise, indexText(voicechoise));
    settings.put(set::shadetype, indexText(shadetype));
    settings.put(set::proxytype, indexText(proxytype));
    settings.put(set::backcolor, ColorToHtml(backcolor));
    settings.put(set::captioncolor, ColorToHtml(captioncolor));
    settings.put(set::shadowcolor, ColorToHtml(shadowcolor));
    settings.put(set::shadecolor, ColorToHtml(shadecolor));
    settings.put(set::captionfont, captionfont);
    settings.put(set::proxyserver, proxyserver);
    settings.put(set::proxyport, proxyport);
    settings.put(set::proxyuser, proxyuser);
    // The password goes into the list in clear; Settings::write encrypts it when the file is
    // written.
    settings.put(set::proxypass, proxypass);
}

std::string capturedKeyText(bool shift, bool ctrl, bool alt, int keyCode) {
    std::string text;
    if (shift) text += "Shift+";
    if (ctrl) text += "Ctrl+";
    if (alt) text += "Alt+";
    // Letters and digits use their key code as the ASCII character: 65 gives 'A'.
    if ((keyCode >= KeyA && keyCode <= KeyZ) || (keyCode >= Key0 && keyCode <= Key9)) {
        text += static_cast<char>(keyCode);
        text += '+';
    } else if (keyCode >= KeyF1 && keyCode <= KeyF12) {
        text += 'F';
        // F1 is 112, so 112 - 111 gives 1 and 123 gives 12.
        text += std::to_string(keyCode - 111);
        text += '+';
    }
    // Removes the trailing '+': Shift with F5 gives "Shift+F5", and Ctrl alone gives "Ctrl".
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace lumo
