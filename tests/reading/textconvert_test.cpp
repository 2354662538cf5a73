/*
 * Tests conversion of GBK text between simplified and traditional characters, decoding of
 * character references with charRefsToText, and bianma, which converts book/<book>/<chapter>.txt
 * in place. The conversions go character by character, so ASCII, punctuation and characters
 * without a counterpart in GBK pass through unchanged. Only bytes that are not GBK become "?".
 */
#include "reading/textconvert.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "tempfolder.h"

using namespace lumo;

namespace {
std::string g(const char* utf8) { return utf8ToGbk(utf8); }
}  // namespace

TEST(TextConvert, MapsCharacterForCharacterBothWays) {
    const std::string simplified = g("第一章 汉语发展，国家与学习。abc 123");
    const std::string traditional = g("第一章 漢語發展，國家與學習。abc 123");
    EXPECT_EQ(GBChs2Cht(simplified), traditional);
    EXPECT_EQ(GBCht2Chs(traditional), simplified);
    // Converting to traditional and back returns the original simplified text.
    EXPECT_EQ(GBCht2Chs(*GBChs2Cht(simplified)), simplified);

    EXPECT_EQ(GBChs2Cht("plain ASCII\r\n"), "plain ASCII\r\n");
    EXPECT_EQ(GBChs2Cht(""), "");
    // Counterparts GBK lacks (the simplified form of 俓, the traditional one of 鹮): the
    // character stays rather than turning into "?".
    EXPECT_EQ(GBCht2Chs(g("俓國")), g("俓国"));
    EXPECT_EQ(GBChs2Cht(g("鹮国")), g("鹮國"));
    // A byte sequence that is not GBK becomes "?"; the rest converts.
    EXPECT_EQ(GBChs2Cht("a\xFF" + g("国")), "a?" + g("國"));
}

// Decimal references and a few named ones are decoded into GBK. Hexadecimal, six-digit and
// non-numeric references stay as written. A value GBK cannot hold becomes "?", and a zero
// reference is dropped in any digit count.
TEST(TextConvert, CharacterReferences) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"decimal", "&#20013;&#25991;&#65;", g("中文A")},
        {"every copy", "&#20013;x&#20013;", g("中x中")},
        {"curly quotes", "&ldquo;hi&rdquo;", g("“hi”")},
        {"hexadecimal stays", "&#x4E2D;", "&#x4E2D;"},
        {"six digits stay", "&#128512;", "&#128512;"},
        {"not digits stay", "&#ab;&#;", "&#ab;&#;"},
        {"GBK lacks it", "&#55357;", "?"},
        {"NUL dropped", "a&#0;b&#00;c", "abc"},
        {"line feed", "a&#10;b", "a\nb"},
        {"Chinese around", g("前&#26085;后"), g("前日后")},
    };
    for (const auto& c : cases) EXPECT_EQ(charRefsToText(c.in), c.out) << c.name;
    EXPECT_EQ(convertText(ConvertKind::CharRefs, "&#65;"), "A");
}

// Converting a chapter file in place rewrites it with CRLF line endings and a final line ending,
// whatever endings it had before.
TEST(TextConvert, ChapterFileInPlace) {
    test::TempProgramFolder folder;
    folder.write("book/2/5.txt", g("汉语\nabc"));
    EXPECT_TRUE(bianma(ConvertKind::ToTraditional, 2, 5));
    EXPECT_EQ(folder.read("book/2/5.txt"), g("漢語\r\nabc\r\n"));
    EXPECT_TRUE(bianma(ConvertKind::ToSimplified, 2, 5));
    EXPECT_EQ(folder.read("book/2/5.txt"), g("汉语\r\nabc\r\n"));

    folder.write("book/2/6.txt", "x&#10;y");
    EXPECT_TRUE(bianma(ConvertKind::CharRefs, 2, 6));
    EXPECT_EQ(folder.read("book/2/6.txt"), "x\r\ny\r\n");

    // No text yet: an empty file of that name.
    EXPECT_TRUE(bianma(ConvertKind::ToTraditional, 2, 7));
    EXPECT_TRUE(fileExists(folder.path("book/2/7.txt")));
    EXPECT_EQ(folder.read("book/2/7.txt"), "");

    // Book 99 has no folder, so the call fails instead of creating one.
    EXPECT_FALSE(bianma(ConvertKind::ToTraditional, 99, 1));  // no folder: nothing written
}
