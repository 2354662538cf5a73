#pragma once
// The thirteen style values of the reading template book/bank.html, read out of and written
// back into its CSS text with regular expressions (selector directly followed by "{", each
// property on the selector's line). Texts are GBK.
#include <array>
#include <string>
#include <string_view>

#include "base/color.h"

namespace lumo {

// Group `index` (0-based) of the first match of the expression; "" without a match.
// Throws RegexError for a pattern that does not compile.
std::string getpreg(std::string_view text, std::string_view expression, int index);

// The text with the value of group `index` of the first match replaced by newValue. Only that
// value changes: the expression's later groups must run to the end of the match (true of every
// template expression). No match: the text unchanged. Throws RegexError.
std::string reppreg(std::string_view text, std::string_view expression, int index,
                    std::string_view newValue);

// One handled property: its reading and its writing expression (value in group 2).
struct TemplateRule {
    const char* read;
    const char* write;
};

// In the order the editor reads and writes them.
enum class TemplateValue : int {
    BackColor,
    BodyFont,
    BodySize,
    BodyColor,
    BodyHeight,
    BodyBold,
    HeadFont,
    HeadSize,
    HeadColor,
    HeadHeight,
    HeadBold,
    LineColor,
    LineSize,
};
inline constexpr int TemplateValueCount = 13;

// Every rule, in that order.
const std::array<TemplateRule, TemplateValueCount>& templateRules();
const TemplateRule& templateRule(TemplateValue value);

// The default font list (GBK): 宋体 and, for desktops without it, the CJK serif that Debian
// ships, so that Latin letters and Chinese share one face.
inline constexpr const char* kDefaultTemplateFont = "\xCB\xCE\xCC\xE5,Noto Serif CJK SC,serif";

// The editor's controls.
struct TemplateStyle {
    Color backcolor = rgb(255, 255, 255);
    std::string bodyfont = kDefaultTemplateFont;
    int bodysize = 12;
    Color bodycolor = rgb(0, 0, 0);
    int bodyheight = 130;
    bool bodyblod = false;
    std::string headfont = kDefaultTemplateFont;
    int headsize = 19;
    Color headcolor = rgb(0, 0, 0);
    int headheight = 130;
    bool headblod = true;
    Color linecolor = rgb(0xFF, 0x99, 0x00);
    int linesize = 1;
};

// The controls as read from the template text: colours through HtmlToColor (missing: black),
// numbers from their leading digits (missing: 0, kept within the controls' ranges), bold when
// the value contains "bold".
TemplateStyle readTemplateStyle(std::string_view templateText);

// The thirteen values as written: "#rrggbb", font names, sizes with "pt", heights with "%",
// "bold"/"normal".
std::array<std::string, TemplateValueCount> templateValueTexts(const TemplateStyle& style);

// The template text with the thirteen values rewritten in order.
std::string writeTemplateStyle(std::string_view templateText, const TemplateStyle& style);

// book/bank.html in the program folder.
std::string templatePath();
// The style of book/bank.html as it is stored (the defaults' reading of "" when it is missing).
TemplateStyle readTemplateStyleFile();

// Writes book/<baseName> with the style's values to book/<fileName> ("bank.html" saves,
// "temp.html" previews). A missing template gives an empty file. False when it cannot be written.
bool savehtml(const TemplateStyle& style, const std::string& fileName,
              const std::string& baseName = "bank.html");

// What "恢复默认" restores: the template the last release brought (book/default.html, which the
// updater writes instead of the user's book/bank.html), with its own values; without one, the
// user's template with the built-in defaults.
struct DefaultTemplate {
    std::string baseName;  // below book/
    TemplateStyle style;
};
DefaultTemplate defaultTemplate();

}  // namespace lumo
