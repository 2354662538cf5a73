/*
 * Checks how chapter text becomes reader HTML. stohtml turns lines into indented HTML.
 * fillChapterPage puts a title and that HTML into a page template's [[title]] and [[content]]
 * markers, using either given text or the chapter file book/<id>/<chapter>.txt. Text is GBK, made
 * from UTF-8 literals with utf8ToGbk.
 */
#include "reading/chapterpage.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "tempfolder.h"

using namespace lumo;

namespace {
// Four non-breaking spaces: the indent stohtml puts at the start of each line.
const std::string kIn = "&nbsp;&nbsp;&nbsp;&nbsp;";
}

TEST(Stohtml, ConvertsLinesAndIndents) {
    struct Case {
        const char* name;
        std::string text;
        std::string html;
    };
    // From the cases: each line break becomes "<br>" plus an indent, a line starting with
    // lower-case "<img" gets no indent, and text of at most four characters is left unchanged.
    // Four Chinese characters are eight GBK bytes but still count as four, while "abcde" is
    // indented, so the limit counts characters rather than bytes.
    const Case cases[] = {
        {"two lines", "abc\r\ndef\r\n", kIn + "abc<br>" + kIn + "def<br>" + kIn},
        {"image chapter", "<img src=\"1.jpg\">\r\n", "<img src=\"1.jpg\"><br>" + kIn},
        {"upper-case image tag", "<IMG src=1>\r\n", kIn + "<IMG src=1><br>" + kIn},
        {"four characters", "abcd", "abcd"},
        {"four Chinese characters", utf8ToGbk("天地玄黄"), utf8ToGbk("天地玄黄")},
        {"five characters", "abcde", kIn + "abcde"},
        {"empty", "", ""},
        // Markup is not escaped; the reader view runs no page scripts.
        {"markup kept", "<b onclick=x()>a</b>\r\n", kIn + "<b onclick=x()>a</b><br>" + kIn},
    };
    for (const auto& c : cases) EXPECT_EQ(stohtml(c.text), c.html) << c.name;
}

TEST(FillChapterPage, ReplacesEveryMarker) {
    const std::string body = "<h1>[[title]]</h1><div>[[content]]</div><p>[[title]]</p>";
    // A bare "\n" also counts as a line break. The filled content ends in "\r\n", and every
    // [[title]] is replaced.
    EXPECT_EQ(
        fillChapterPage(body, "Ch 1", "ab\ncd", 1),
        "<h1>Ch 1</h1><div>" + kIn + "ab<br>" + kIn + "cd<br>" + kIn + "\r\n</div><p>Ch 1</p>");
}

TEST(FillChapterPage, MarkersStartOnWholeCharacters) {
    // 0x81 0x5B is one character whose second byte is "[".
    EXPECT_EQ(fillChapterPage("\x81[[title]]x[[title]]", "T", "", 1), "\x81[[title]]xT");
}

TEST(FillChapterPage, TemplateWithoutMarkersStaysAsItIs) {
    EXPECT_EQ(fillChapterPage("<p>plain</p>", "Ch", "text", 1), "<p>plain</p>");
    EXPECT_EQ(fillChapterPage("<p>[[title]]</p>", "Ch", "text", 1), "<p>Ch</p>");
    // Markers are case-sensitive: "[[TITLE]]" stays, and empty text fills [[content]] with
    // nothing.
    EXPECT_EQ(fillChapterPage("<p>[[TITLE]][[content]]</p>", "Ch", "", 1), "<p>[[TITLE]]</p>");
}

TEST(FillChapterPage, MissingChapterFileShowsTitleAndEmptyText) {
    test::TempProgramFolder folder;
    // With no chapter file the content is empty, with no trailing "\r\n", unlike the filled case
    // below.
    EXPECT_EQ(fillChapterPage("[[title]]|[[content]]|", "Ch", 3, 9), "Ch||");

    folder.write("book/3/9.txt", utf8ToGbk("第一行\n第二行"));
    EXPECT_EQ(
        fillChapterPage("[[content]]", "Ch", 3, 9),
        kIn + utf8ToGbk("第一行") + "<br>" + kIn + utf8ToGbk("第二行") + "<br>" + kIn + "\r\n");
}
