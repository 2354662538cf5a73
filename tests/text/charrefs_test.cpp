#include "text/charrefs.h"

#include <gtest/gtest.h>

#include <random>

#include "base/gbk.h"
#include "text/gbkfind.h"
#include "text/regexp.h"

using namespace lumo;

namespace {
std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }
}  // namespace

TEST(CharRefs, Sun) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"&#65;&#0065;&#x41;", "AA&#x41;"},
        {"&ldquo;q&rdquo;", "\xA1\xB0q\xA1\xB1"},
        {"&#20013;&#20013;", G("中中")},
        {"&#128512;&#99999;", "&#128512;?"},  // six digits is no reference; 99999 not in GBK
        {"&#38;#65;&#65;", "AA"},             // "&" made a new reference that is replaced too
        {"&#12;3;", "&#12;3;"},               // greedy group "12;3" is not a number
        {"&#65;&#38;#65;&#65;", "AAA"},
        {"&#;&#abc;", "&#;&#abc;"},
    };
    for (const auto& c : cases) EXPECT_EQ(sun(c.in), c.out) << c.in;
}

namespace {

// sun as it was first written, one replacement over the whole text per reference: the
// reference for the linear one.
std::string codePointToGbkReference(unsigned long c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "?";
    std::string utf8;
    if (c < 0x80) {
        utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        return "?";
    }
    return utf8ToGbk(utf8);
}

std::string sunReference(std::string_view text) {
    std::string cur =
        replaceAllGbk(replaceAllGbk(text, "&ldquo;", "\xA1\xB0"), "&rdquo;", "\xA1\xB1");
    static const RegExp ref("&#([^&]{1,5});");
    for (const auto& m : ref.Execute(cur)) {
        const std::string& digits = m.submatches[0];
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        cur = replaceAllGbk(cur, m.value, codePointToGbkReference(std::stoul(digits)));
    }
    return cur;
}

}  // namespace

TEST(CharRefs, SunGivesWhatOneReplacementPerReferenceGives) {
    // Pages made of the pieces that matter: references whose character is "&", "#", ";" or
    // a digit (so they form new references), broken ones, GBK characters, stray lead bytes.
    const std::vector<std::string> pieces = {
        "&#38;",       "&#35;",    "&#59;",     "&#51;", "&#48;",  "&#65;",   "&#0065;",
        "&#20013;",    "&#99999;", "&#0;",      "&",     "#",      ";",       "3",
        "5",           "65",       "8",         "&#",    "&#x41;", "&#12;3;", "&ldquo;",
        "&rdquo;",     "x",        G("中"),     "\x81",  "\xFF",   "\x80",    "&#1\xD6\xD0;",
        "&#\xD6\xD0;", "&#12345;", "&#123456;", "&#38;#"};
    std::mt19937 random(12345);
    for (int page = 0; page < 20000; ++page) {
        std::string text;
        const int n = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < n; ++k) text += pieces[random() % pieces.size()];
        ASSERT_EQ(sun(text), sunReference(text)) << ::testing::PrintToString(text);
    }
    // The big pages that took minutes before.
    std::string refs;
    for (int k = 0; k < 40000; ++k) refs += "&#38;";
    EXPECT_EQ(sun(refs), std::string(40000, '&'));
    std::string mixed;
    for (int k = 0; k < 20000; ++k) mixed += "&#" + std::to_string(20000 + k % 2000) + ";x";
    std::string expected;
    for (int k = 0; k < 20000; ++k) expected += codePointToGbkReference(20000 + k % 2000) + "x";
    EXPECT_EQ(sun(mixed), expected);
}
