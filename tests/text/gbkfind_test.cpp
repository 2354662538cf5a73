#include "text/gbkfind.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "text/gbktext.h"

using namespace lumo;

namespace {
std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }
}  // namespace

TEST(GbkFind, PlainSearchesKeepToWholeCharacters) {
    // 啊啊“ is B0 A1 B0 A1 A1 B0: "“" (A1 B0) occurs at 1 and 3 across characters, and at 4.
    const std::string text = G("啊啊“");
    EXPECT_EQ(findGbk(text, G("“")), 4u);
    EXPECT_EQ(replaceAllGbk(text, G("“"), "!"), G("啊啊") + "!");
}

TEST(GbkText, LineEnds) {
    EXPECT_EQ(normaliseLineEnds("a\rb\nc\r\nd"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(normaliseLineEnds("a\r\n"), "a\r\n");
    EXPECT_EQ(normaliseLineEnds(""), "");
}
