#pragma once
// The caption settings (showcaption .. lockcap) as the caption window applies them.
#include <optional>
#include <string>

#include "base/color.h"

namespace lumo {

class Settings;

// The six gradient styles, in the order of shadetype.
enum class ShadeType {
    LeftToRight,    // 从左到右渐变
    RightToLeft,    // 从右到左渐变
    TopToBottom,    // 从上到下渐变
    BottomToTop,    // 从下到上渐变
    MiddleToSides,  // 从中间到左右
    MiddleToEnds,   // 从中间到上下
};

struct CaptionStyle {
    bool show = true;
    // Values that are not whole numbers are not applied (nullopt).
    std::optional<int> left, top, width;
    bool back = false;  // opaque background
    Color backcolor = rgb(0, 0, 0);
    std::string fontUtf8 = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
    std::optional<int> size;                            // points, 1..100
    bool bold = true;
    Color color = rgb(255, 0, 0);
    bool shadow = true;
    Color shadowcolor = rgb(0, 0, 0);
    bool shade = true;  // gradient from color to shadecolor
    Color shadecolor = rgb(255, 255, 255);
    std::optional<ShadeType> shadetype;
    bool lock = false;  // lockcap is not "0"
};

// Reads settings 29 to 45; `vertical` (38) is not read: the caption is always horizontal.
CaptionStyle captionStyle(const Settings& settings);

// A whole decimal number with optional sign and blanks around it, or nothing.
std::optional<int> wholeNumber(const std::string& text);

}  // namespace lumo
