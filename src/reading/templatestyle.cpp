/*
 * Reads the thirteen editable style values out of the reading template's CSS text and writes them
 * back, each through one read and one write regular expression in kRules. readTemplateStyle turns
 * the matched texts into the editor's controls. templateValueTexts turns the controls back into
 * CSS texts, and writeTemplateStyle puts those texts into the template one rule after another.
 * getpreg and reppreg do the matching, and their group index 1 always picks each expression's
 * second group, the property value. savehtml and defaultTemplate tie all this to the files under
 * book/ in the program folder.
 */
#include "reading/templatestyle.h"

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "base/release_manifest.h"
#include "text/gbkfind.h"
#include "text/gbktext.h"
#include "text/regexp.h"

namespace lumo {

namespace {

// A property name must stand on its own: "color" is not the tail of "background-color", nor
// "height" of "line-height".
#define PROP(sel, name) sel "{(.*?)(?<![\\w-])" name ":(.*?)"

// Entries follow the TemplateValue order, since both templateRule and the loops index this array
// by it. Read expressions for sizes and line heights stop before "pt", "px" or "%", so the value
// is only the number. Write expressions run to ";" or "}", so the unit is part of the replaced
// value, and templateValueTexts supplies it again.
const std::array<TemplateRule, TemplateValueCount> kRules = {{
    {PROP("body", "background") "(;|})", PROP("body", "background") "(;|})"},
    {PROP("body", "font-FAMILY") "(;|})", PROP("body", "font-FAMILY") "(;|})"},
    {PROP("body", "font-size") "(pt|px|})", PROP("body", "font-size") "(;|})"},
    {PROP("body", "color") "(;|})", PROP("body", "color") "(;|})"},
    {PROP("body", "line-height") "(;|%|})", PROP("body", "line-height") "(;|})"},
    {PROP("body", "font-weight") "(;|})", PROP("body", "font-weight") "(;|})"},
    {PROP("bookname", "font-FAMILY") "(;|})", PROP("bookname", "font-FAMILY") "(;|})"},
    {PROP("bookname", "font-size") "(pt|px|})", PROP("bookname", "font-size") "(;|})"},
    {PROP("bookname", "color") "(;|})", PROP("bookname", "color") "(;|})"},
    {PROP("bookname", "line-height") "(;|%|})", PROP("bookname", "line-height") "(;|})"},
    {PROP("bookname", "font-weight") "(;|})", PROP("bookname", "font-weight") "(;|})"},
    {PROP("hr", "color") "(;|})", PROP("hr", "color") "(;|})"},
    {PROP("hr", "height") "(pt|px|})", PROP("hr", "height") "(;|})"},
}};

#undef PROP

// An empty or all-whitespace input gives "".
std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// Leading digits of the value, as a spin edit with that range would take them.
int number(std::string_view value, int max) {
    // The value is capped at max after every digit, so it cannot overflow: "1234" with max 1000
    // goes 1, 12, 123, then 1000. "130%" gives 130; "", "px" or "-5" give 0.
    long n = 0;
    for (char c : trimmed(value)) {
        if (c < '0' || c > '9') break;
        n = std::min<long>(n * 10 + (c - '0'), max);
    }
    return static_cast<int>(n);
}

}  // namespace

std::string getpreg(std::string_view text, std::string_view expression, int index) {
    const auto matches = RegExp(expression).Execute(text);
    if (matches.empty() || index < 0 ||
        static_cast<std::size_t>(index) >= matches[0].submatches.size())
        return {};
    return matches[0].submatches[index];
}

std::string reppreg(std::string_view text, std::string_view expression, int index,
                    std::string_view newValue) {
    const auto matches = RegExp(expression).Execute(text);
    if (matches.empty() || index < 0 ||
        static_cast<std::size_t>(index) >= matches[0].submatches.size())
        return std::string(text);
    const RegexMatch& m = matches[0];
    const std::string& value = m.submatches[index];
    std::string tail = value;
    for (std::size_t k = index + 1; k < m.submatches.size(); ++k) tail += m.submatches[k];

    // Only the value itself changes, never an equal value elsewhere in the match or the file.
    std::string changed;
    // If the match ends with the value plus all later groups, the value is located from the end.
    // For "body{font-size:12pt;" with value "12pt" and tail "12pt;", the result is
    // "body{font-size:" + newValue + ";". Only otherwise does every occurrence of the value inside
    // the match get replaced.
    if (m.value.size() >= tail.size() && m.value.ends_with(tail)) {
        changed = m.value.substr(0, m.value.size() - tail.size());
        changed += newValue;
        changed.append(tail, value.size());
    } else {
        changed = replaceAllGbk(m.value, value, newValue);
    }
    // A text that does not round-trip through Unicode (invalid bytes) is left alone.
    if (text.compare(m.position, m.value.size(), m.value) != 0) return std::string(text);
    std::string out(text);
    out.replace(m.position, m.value.size(), changed);
    return out;
}

const std::array<TemplateRule, TemplateValueCount>& templateRules() { return kRules; }

// The enum's underlying integer is used directly as the index, so the enum and kRules must keep
// the same order.
const TemplateRule& templateRule(TemplateValue value) { return kRules[static_cast<int>(value)]; }

TemplateStyle readTemplateStyle(std::string_view templateText) {
    std::array<std::string, TemplateValueCount> raw;
    // A rule without a match leaves "", which reads as black for colours, 0 for numbers and not
    // bold.
    for (int i = 0; i < TemplateValueCount; ++i) raw[i] = getpreg(templateText, kRules[i].read, 1);
    const auto v = [&raw](TemplateValue k) -> const std::string& {
        return raw[static_cast<int>(k)];
    };
    TemplateStyle s;
    s.backcolor = HtmlToColor(trimmed(v(TemplateValue::BackColor)));
    s.bodyfont = trimmed(v(TemplateValue::BodyFont));
    s.bodysize = number(v(TemplateValue::BodySize), 100);
    s.bodycolor = HtmlToColor(trimmed(v(TemplateValue::BodyColor)));
    s.bodyheight = number(v(TemplateValue::BodyHeight), 1000);
    // Any value containing "bold", such as "bolder", counts as bold.
    s.bodyblod = v(TemplateValue::BodyBold).find("bold") != std::string::npos;
    s.headfont = trimmed(v(TemplateValue::HeadFont));
    s.headsize = number(v(TemplateValue::HeadSize), 100);
    s.headcolor = HtmlToColor(trimmed(v(TemplateValue::HeadColor)));
    s.headheight = number(v(TemplateValue::HeadHeight), 1000);
    s.headblod = v(TemplateValue::HeadBold).find("bold") != std::string::npos;
    s.linecolor = HtmlToColor(trimmed(v(TemplateValue::LineColor)));
    s.linesize = number(v(TemplateValue::LineSize), 100);
    return s;
}

std::array<std::string, TemplateValueCount> templateValueTexts(const TemplateStyle& s) {
    const auto weight = [](bool bold) { return std::string(bold ? "bold" : "normal"); };
    return {ColorToHtml(s.backcolor),
            s.bodyfont,
            std::to_string(s.bodysize) + "pt",
            ColorToHtml(s.bodycolor),
            std::to_string(s.bodyheight) + "%",
            weight(s.bodyblod),
            s.headfont,
            std::to_string(s.headsize) + "pt",
            ColorToHtml(s.headcolor),
            std::to_string(s.headheight) + "%",
            weight(s.headblod),
            ColorToHtml(s.linecolor),
            std::to_string(s.linesize) + "pt"};
}

std::string writeTemplateStyle(std::string_view templateText, const TemplateStyle& style) {
    const auto values = templateValueTexts(style);
    std::string text(templateText);
    // Each rule is applied to the output of the previous one. A rule whose selector or property is
    // absent leaves the text as it was.
    for (int i = 0; i < TemplateValueCount; ++i)
        text = reppreg(text, kRules[i].write, 1, values[i]);
    return text;
}

std::string templatePath() { return programPath("book/bank.html"); }

TemplateStyle readTemplateStyleFile() { return readTemplateStyle(readtxt(templatePath())); }

bool savehtml(const TemplateStyle& style, const std::string& fileName,
              const std::string& baseName) {
    const std::string text = writeTemplateStyle(readtxt(programPath("book/" + baseName)), style);
    return writeFileAtomic(programPath("book/" + fileName), text);
}

DefaultTemplate defaultTemplate() {
    std::string text;
    if (readFileBytes(programPath(kDefaultTemplateName), text))
        return {std::string(kDefaultTemplateName).substr(5), readTemplateStyle(text)};
    return {"bank.html", TemplateStyle{}};
}

}  // namespace lumo
