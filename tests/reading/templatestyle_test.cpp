/*
 * Tests the code that reads and writes CSS values in the book template with one pair of regular
 * expressions per value. rule.read captures the value as group 1 for getpreg, and rule.write marks
 * the span that reppreg replaces. The tests check that the shipped book/bank.html carries every
 * value and that a write followed by a read round-trips without touching other CSS. They also
 * cover the edge cases of the patterns, and show that savehtml builds a file under book/ from
 * bank.html or from a named base template.
 */
#include "reading/templatestyle.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/gbk.h"
#include "tempfolder.h"
#include "text/regexp.h"

using namespace lumo;

namespace {

// Reads the template that ships with the program, not a copy in a temporary folder.
std::string shippedTemplate() { return readtxt(LUMO_TEST_PROGRAM_DIR "/book/bank.html"); }

// Two styles count as the same when every value renders to the same text, which is the text the
// template would receive.
bool same(const TemplateStyle& a, const TemplateStyle& b) {
    return templateValueTexts(a) == templateValueTexts(b);
}

}  // namespace

TEST(ShippedTemplate, HasMarkersLinksAndEveryStyleValue) {
    const std::string text = shippedTemplate();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("[[title]]"), std::string::npos);
    EXPECT_NE(text.find("[[content]]"), std::string::npos);
    EXPECT_NE(text.find("bank.html?viewtype=next"), std::string::npos);
    EXPECT_NE(text.find("bank.html?viewtype=last"), std::string::npos);
    EXPECT_NE(text.find("charset=gbk"), std::string::npos);
    // Every rule's read pattern must find a non-empty value. A property renamed in the template
    // fails here, with the pattern in the message.
    for (const auto& rule : templateRules())
        EXPECT_NE(getpreg(text, rule.read, 1), "") << rule.read;

    // Sizes and heights read back as bare numbers. Colours are compared through ColorToHtml as
    // lower-case hex.
    const TemplateStyle s = readTemplateStyle(text);
    EXPECT_EQ(s.bodyfont, utf8ToGbk("宋体,Noto Serif CJK SC,serif"));
    EXPECT_EQ(s.bodysize, 13);
    EXPECT_EQ(s.bodyheight, 180);
    EXPECT_FALSE(s.bodyblod);
    EXPECT_EQ(s.headsize, 19);
    EXPECT_TRUE(s.headblod);
    EXPECT_EQ(ColorToHtml(s.linecolor), "#ff9900");
    EXPECT_EQ(s.linesize, 1);
}

TEST(ShippedTemplate, WritesAndReadsBackEveryValue) {
    const std::string text = shippedTemplate();
    // Starts from defaults and changes three values, so the written text differs from the shipped
    // file.
    TemplateStyle s;  // the editor's defaults
    s.bodyblod = true;
    s.headblod = false;
    s.bodycolor = rgb(1, 2, 3);
    const std::string written = writeTemplateStyle(text, s);
    EXPECT_TRUE(same(readTemplateStyle(written), s));
    // The rest of the rules stays as it was.
    EXPECT_NE(written.find("text-align:center;margin:1.2em 0 0.6em 0}"), std::string::npos);
    EXPECT_NE(written.find("border:0;background-color:currentColor;margin:0.8em 0}"),
              std::string::npos);
    // Writing the shipped values back over the changed text reproduces the file exactly. This
    // shows a write replaces only the captured values.
    EXPECT_EQ(writeTemplateStyle(written, readTemplateStyle(text)), text);
}

// Each row reads group 1 with getpreg, then replaces group 1 with newText through reppreg. A space
// before the brace, or the property on another line, hides the value from both patterns.
// background-color and line-height are not mistaken for color and height. The unit written
// replaces the old one, and only the first matching rule changes.
TEST(TemplateStyle, EdgesOfTheRules) {
    struct Case {
        const char* name;
        const char* css;
        TemplateValue value;
        const char* read;     // value of the reading expression
        const char* newText;  // written value
        const char* after;    // the text after writing
    };
    const Case cases[] = {
        {"space before brace is invisible", "body {color:#111111}", TemplateValue::BodyColor, "",
         "#ff0000", "body {color:#111111}"},
        {"background-color is not color", "body{background-color:#ffffff;color:#123456;}",
         TemplateValue::BodyColor, "#123456", "#ff0000",
         "body{background-color:#ffffff;color:#ff0000;}"},
        {"equal background stays", "body{background:#000000;color:#000000;}",
         TemplateValue::BodyColor, "#000000", "#ff0000", "body{background:#000000;color:#ff0000;}"},
        {"size unit", "body{font-size:12pt;}", TemplateValue::BodySize, "12", "14pt",
         "body{font-size:14pt;}"},
        {"px size, closing brace", "body{font-size:15px}", TemplateValue::BodySize, "15", "9pt",
         "body{font-size:9pt}"},
        {"line height percent", "body{line-height:130%;}", TemplateValue::BodyHeight, "130", "150%",
         "body{line-height:150%;}"},
        {"property case", "body{font-family:Arial;}", TemplateValue::BodyFont, "Arial", "Serif",
         "body{font-family:Serif;}"},
        {"rule height is not line-height", "hr{line-height:5pt;height:2pt}",
         TemplateValue::LineSize, "2", "3pt", "hr{line-height:5pt;height:3pt}"},
        {"title rule", ".bookname{color:#aaaaaa}body{color:#bbbbbb}", TemplateValue::HeadColor,
         "#aaaaaa", "#cccccc", ".bookname{color:#cccccc}body{color:#bbbbbb}"},
        {"only the first rule", "body{color:#1;}\nbody{color:#1;}", TemplateValue::BodyColor, "#1",
         "#2", "body{color:#2;}\nbody{color:#1;}"},
        {"empty value", "body{color:;}", TemplateValue::BodyColor, "", "#2", "body{color:#2;}"},
        {"property on another line", "body{\ncolor:#1;}", TemplateValue::BodyColor, "", "#2",
         "body{\ncolor:#1;}"},
    };
    for (const auto& c : cases) {
        const auto& rule = templateRule(c.value);
        EXPECT_EQ(getpreg(c.css, rule.read, 1), c.read) << c.name;
        EXPECT_EQ(reppreg(c.css, rule.write, 1, c.newText), c.after) << c.name;
    }
    // A pattern that does not compile throws RegexError rather than reading or writing nothing.
    EXPECT_THROW(getpreg("x", "(", 1), RegexError);
    EXPECT_THROW(reppreg("x", "(", 1, "y"), RegexError);
}

// With no style block, colours read as black, text reads empty, numbers read 0 and flags read
// false. Writing changes nothing because no pattern matches.
TEST(TemplateStyle, MissingValuesReadAsEmpty) {
    const TemplateStyle s = readTemplateStyle("<p>no style</p>");
    EXPECT_EQ(s.bodycolor, rgb(0, 0, 0));
    EXPECT_EQ(s.backcolor, rgb(0, 0, 0));
    EXPECT_EQ(s.bodyfont, "");
    EXPECT_EQ(s.bodysize, 0);
    EXPECT_FALSE(s.headblod);
    EXPECT_EQ(writeTemplateStyle("<p>no style</p>", TemplateStyle{}), "<p>no style</p>");
}

// savehtml reads book/bank.html, writes the style's values into it, and stores the result as
// book/temp.html, leaving bank.html as it was.
TEST(TemplateStyle, SavesPreviewAndTemplateFromTheTemplate) {
    test::TempProgramFolder folder;
    const std::string bank = "<style>\r\nbody{color:#000000;font-size:12pt}\r\n</style>\r\n";
    folder.write("book/bank.html", bank);
    TemplateStyle s;
    s.bodycolor = rgb(0x12, 0x34, 0x56);
    s.bodysize = 20;
    ASSERT_TRUE(savehtml(s, "temp.html"));
    EXPECT_EQ(folder.read("book/temp.html"),
              "<style>\r\nbody{color:#123456;font-size:20pt}\r\n</style>\r\n");
    EXPECT_EQ(folder.read("book/bank.html"), bank);

    // With no bank.html to start from, savehtml still reports success and writes an empty file.
    std::filesystem::remove(folder.path("book/bank.html"));
    ASSERT_TRUE(savehtml(s, "temp.html"));
    EXPECT_EQ(folder.read("book/temp.html"), "");
}

// "恢复默认" restores the template a release brought (book/default.html) with its own values;
// without one, the built-in defaults over the user's template.
TEST(TemplateStyle, DefaultIsTheReleasesTemplate) {
    test::TempProgramFolder folder;
    folder.write("book/bank.html", "<style>\r\nbody{color:#000000;font-size:12pt}\r\n</style>\r\n");
    // With only bank.html present, the default names bank.html but carries the built-in values,
    // not bank.html's 12.
    DefaultTemplate d = defaultTemplate();
    EXPECT_EQ(d.baseName, "bank.html");
    EXPECT_EQ(d.style.bodysize, TemplateStyle{}.bodysize);

    const std::string release =
        "<style>\r\nbody{color:#333333;font-size:15pt}\r\n</style><p>[[content]]</p>\r\n";
    // Once book/default.html exists it becomes the base and its own values are read. Saving those
    // values onto it as bank.html copies the release template byte for byte.
    folder.write("book/default.html", release);
    d = defaultTemplate();
    EXPECT_EQ(d.baseName, "default.html");
    EXPECT_EQ(d.style.bodysize, 15);
    EXPECT_EQ(d.style.bodycolor, rgb(0x33, 0x33, 0x33));
    ASSERT_TRUE(savehtml(d.style, "bank.html", d.baseName));
    EXPECT_EQ(folder.read("book/bank.html"), release);
}
