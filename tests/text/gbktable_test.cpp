/*
 * Checks that the fast GBK and UTF-8 converters give the same bytes as gbkToUtf8 and utf8ToGbk,
 * first on random byte strings and then on every BMP character plus a few broken sequences. It
 * also checks that GbkOffsets maps a byte offset in the converted UTF-8 back to the GBK offset it
 * came from.
 */
#include "text/gbktable.h"

#include <gtest/gtest.h>

#include <random>

#include "base/gbk.h"

using namespace lumo;

// The fast converters must agree with the iconv ones byte for byte, bad input included.
TEST(GbkTable, AgreesWithIconvOnRandomBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string s(rng() % 40, '\0');
        for (auto& c : s) {
            // Mostly high bytes, so leads, trails and invalid pairs all occur.
            const unsigned r = rng();
            // One byte in four is ASCII (r % 0x80). The rest lie in 0x80..0xFF and take their
            // value from the bits above the low byte, so the value does not depend on the r % 4
            // choice.
            c = static_cast<char>(r % 4 == 0 ? r % 0x80 : 0x80 + (r >> 8) % 0x80);
        }
        ASSERT_EQ(gbkToUtf8Fast(s), gbkToUtf8(s)) << round;
        ASSERT_EQ(utf8ToGbkFast(s), utf8ToGbk(s)) << round;
        const std::string u = gbkToUtf8(s);
        // Converting back gives UTF-8 made of real characters, so utf8ToGbkFast is also compared
        // on valid input and not only on random bytes.
        ASSERT_EQ(utf8ToGbkFast(u), utf8ToGbk(u)) << round;
    }
}

TEST(GbkTable, AgreesWithIconvOnEveryBmpCharacter) {
    std::string all;
    // Encodes each code point from 1 to 0xFFFF by hand, as one to three UTF-8 bytes, skipping the
    // surrogate range.
    for (unsigned c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x80) {
            all.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            all.push_back(static_cast<char>(0xC0 | (c >> 6)));
            all.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            all.push_back(static_cast<char>(0xE0 | (c >> 12)));
            all.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            all.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    all +=
        "\xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\x80 \xE4\xB8";  // outside BMP, surrogate, overlong, cut
    const std::string gbk = utf8ToGbk(all);
    EXPECT_EQ(utf8ToGbkFast(all), gbk);
    EXPECT_EQ(gbkToUtf8Fast(gbk), gbkToUtf8(gbk));
}

TEST(GbkTable, OffsetsMapBack) {
    const std::string gbk =
        "a\xD6\xD0\x80\xFF"
        "b";  // a, 中, euro, invalid, b
    const std::string utf8 = gbkToUtf8Fast(gbk);
    ASSERT_EQ(utf8, "a\xE4\xB8\xAD\xE2\x82\xAC?b");
    GbkOffsets map(gbk);
    // UTF-8 offsets 0, 1, 4, 7 and 8 start a, 中, €, ? and b, which sit at GBK offsets 0, 1, 3, 4
    // and 5. An offset past the end maps to the GBK length, 6.
    EXPECT_EQ(map.gbkOffset(0), 0u);
    EXPECT_EQ(map.gbkOffset(1), 1u);
    EXPECT_EQ(map.gbkOffset(4), 3u);
    EXPECT_EQ(map.gbkOffset(7), 4u);
    EXPECT_EQ(map.gbkOffset(8), 5u);
    EXPECT_EQ(map.gbkOffset(100), 6u);
}
