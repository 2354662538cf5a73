/*
 * Reads the caption settings into a CaptionStyle. Switches are on only when the stored text is
 * exactly "1", numbers go through wholeNumber, and colours go through HtmlToColor.
 */
#include "voice/captionstyle.h"

#include <algorithm>
#include <charconv>

#include "base/gbk.h"
#include "shell/settings.h"

namespace lumo {

// Trims spaces and tabs at both ends and drops one leading plus sign. It accepts only when
// from_chars consumes all the rest, so " 12" gives 12, while "1.5" or all-blank text give nothing.
std::optional<int> wholeNumber(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t");
    std::size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    if (*first == '+') ++first;
    int v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || p != last) return std::nullopt;
    return v;
}

CaptionStyle captionStyle(const Settings& s) {
    CaptionStyle c;
    auto on = [&](int index) { return s.get(index) == "1"; };
    c.show = on(set::showcaption);
    c.left = wholeNumber(s.get(set::captionleft));
    c.top = wholeNumber(s.get(set::captiontop));
    c.width = wholeNumber(s.get(set::captionwidth));
    c.back = on(set::captionback);
    c.backcolor = HtmlToColor(s.get(set::backcolor));
    c.fontUtf8 = gbkToUtf8(s.get(set::captionfont));
    // The dialog offers 0 to 100; 0 (or less) has no size to apply.
    if (const auto size = wholeNumber(s.get(set::captionsize)); size && *size > 0)
        c.size = std::min(*size, 100);
    c.bold = on(set::captionbold);
    c.color = HtmlToColor(s.get(set::captioncolor));
    c.shadow = on(set::showshadow);
    c.shadowcolor = HtmlToColor(s.get(set::shadowcolor));
    c.shade = on(set::showshade);
    c.shadecolor = HtmlToColor(s.get(set::shadecolor));
    // A value outside 0..5 leaves the default shade type.
    if (const auto t = wholeNumber(s.get(set::shadetype)); t && *t >= 0 && *t <= 5)
        c.shadetype = static_cast<ShadeType>(*t);
    // Unlike the other switches, any text other than "0" counts as locked.
    c.lock = s.get(set::lockcap) != "0";  // as the lock button reads it
    return c;
}

}  // namespace lumo
