#include "voice/voicetext.h"

#include <gtest/gtest.h>

#include "base/gbk.h"

namespace lumo {
namespace {

std::string g(const char* utf8) { return utf8ToGbk(utf8); }

TEST(Getmarkstr, SpacesTabsIdeographicSpacesAndBlankLines) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a  b", "a b"},           // two spaces become one
        {"a   b", "a  b"},         // three become two (one pass)
        {"a    b", "a  b"},        // four become two
        {"\t第一章\t", "第一章"},  // tabs vanish
        {"　　他说。", "他说。"},  // ideographic spaces vanish
        {"一\r\n\r\n\r\n二\r\n\r\n三", "一\r\n二\r\n三"},
        {"\r\n\r\n开头", "\r\n开头"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(getmarkstr(g(c.in)), g(c.out)) << c.in;
}

TEST(Getmarkstr, IdeographicSpaceIsTakenOnlyAsAWholeCharacter) {
    // "\xA1" ends one character and starts the next here: no ideographic space lies in it.
    const std::string text = "\xB0\xA1\xA1\xA2";  // 啊 followed by 、
    EXPECT_EQ(getmarkstr(text), text);
}

TEST(Voicetext, LineEndsAreCrLfAndBlankOnlyTextShrinks) {
    EXPECT_EQ(voicetext(g("甲\n\n乙\r丙")), g("甲\r\n乙\r\n丙\r\n"));
    EXPECT_EQ(voicetext(g("\r\n  \r\n\t\r\n　\r\n")), g("\r\n \r\n"));
    EXPECT_EQ(voicetext(""), "");
}

TEST(Getlenxx, MapsCharacterPositionsToGbkBytes) {
    const std::string chinese = g("第一章他说道");
    for (int p = 0; p <= 6; ++p) EXPECT_EQ(getlenxx(chinese, p), 2 * p);
    const std::string ascii = "Chapter one\r\nHe said.";
    for (int p = 0; p <= static_cast<int>(ascii.size()); ++p) EXPECT_EQ(getlenxx(ascii, p), p);
    // Mixed, with line breaks: each character counts its own bytes.
    const std::string mixed = g("第1章 abc\r\n他说：“OK”");
    EXPECT_EQ(getlenxx(mixed, 3), 5);    // 第 1 章 -> the space
    EXPECT_EQ(getlenxx(mixed, 8), 10);   // ... abc CR -> LF
    EXPECT_EQ(getlenxx(mixed, 9), 11);   // after CR LF: 他
    EXPECT_EQ(getlenxx(mixed, 13), 19);  // 他说：“ -> O
    EXPECT_EQ(getlenxx(mixed, -1), 0);
    EXPECT_EQ(getlenxx(mixed, 1000), static_cast<int>(mixed.size()));
}

TEST(SplitGbk, EveryCharacterKeepsItsByteOffset) {
    const std::string text = g("中a文") + "\xFF" + "\x81" + " " + g("€");
    const GbkChars s = splitGbk(text);
    EXPECT_EQ(s.chars, U"中a文?? €");
    const std::vector<std::uint32_t> offsets{0, 2, 3, 5, 6, 7, 8, 9};
    EXPECT_EQ(s.offsets, offsets);
    for (std::size_t i = 0; i < s.chars.size(); ++i)
        EXPECT_EQ(getlenxx(text, static_cast<int>(i)), static_cast<int>(s.offsets[i]));
    EXPECT_EQ(utf8Of(s.chars, 0, 3), "中a文");
}

}  // namespace
}  // namespace lumo
