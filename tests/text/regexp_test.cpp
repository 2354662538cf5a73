/*
 * Tests RegExp on GBK text: match rules through a table of cases, group submatches, GBK and UTF-8
 * results, literal Replace, bad patterns and runaway backtracking, long pages, use from several
 * threads and byte positions. It also tests the encodeURI and fromCharCode helpers. Patterns and
 * text are written in UTF-8 and converted to GBK by G before use.
 */
#include "text/regexp.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/gbk.h"

using namespace lumo;

namespace {
std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }

// Keeps only each match's whole text, dropping submatches and positions.
std::vector<std::string> values(const std::vector<RegexMatch>& ms) {
    std::vector<std::string> v;
    for (const auto& m : ms) v.push_back(m.value);
    return v;
}
}  // namespace

// A pattern, a subject and the whole matches expected in order, all three written in UTF-8.
struct ExecCase {
    const char* pattern;
    const char* input;
    std::vector<std::string> expected;  // UTF-8
};

class RegExpExecute : public ::testing::TestWithParam<ExecCase> {};

TEST_P(RegExpExecute, GivesTheMatchesInOrder) {
    const auto& c = GetParam();
    RegExp re(G(c.pattern));
    std::vector<std::string> expected;
    for (const auto& e : c.expected) expected.push_back(G(e));
    EXPECT_EQ(values(re.Execute(G(c.input))), expected) << c.pattern;
}

// "x*" on "ab" matches empty at 0, at 1 and at the end, hence three. "a*" on "baa" gives empty
// before b, then "aa", then empty at the end. "" on two Chinese characters gives three matches,
// not five, because each step moves over a whole two-byte character.
INSTANTIATE_TEST_SUITE_P(
    Syntax, RegExpExecute,
    ::testing::Values(
        ExecCase{"<a>(.*?)</a>", "<a>1</a><A>2</A>", {"<a>1</a>", "<A>2</A>"}},  // caseless
        ExecCase{"a.c", "a\nc abc a\rc", {"abc", "a\rc"}},  // "." excludes only LF
        ExecCase{"^ab", "ab\nab", {"ab"}},                  // no multiline
        ExecCase{"ab$", "ab\nab\n", {}},                    // "$" only at the very end
        ExecCase{"ab$", "ab\nab", {"ab"}},
        ExecCase{"x*", "ab", {"", "", ""}},         // empty matches step one character
        ExecCase{"a*", "baa", {"", "aa", ""}},      // as JavaScript does
        ExecCase{"", "中文", {"", "", ""}},         // steps by character, not byte
        ExecCase{"\\u4e2d.", "中文abc", {"中文"}},  // \uXXXX
        ExecCase{"第(\\d+)章", "第12章第3章", {"第12章", "第3章"}},
        ExecCase{"[^]", "ab", {"a", "b"}},  // JavaScript's any-character class
        ExecCase{"a(?=b)", "ab ac", {"a"}},
        ExecCase{"(a)|b\\1", "b", {"b"}},  // unset back-reference matches empty
        ExecCase{"Ω", "ω", {"ω"}}));       // caseless beyond ASCII

TEST(RegExp, SubmatchesHaveOnePerGroupAndEmptyWhenUnset) {
    RegExp re(G("(a)|(b)(c)?"));
    EXPECT_EQ(re.groupCount(), 3);
    auto ms = re.Execute("ab");
    ASSERT_EQ(ms.size(), 2u);
    // The first match takes the first branch, so only group 1 is set. The second takes the other
    // branch, where the optional third group stays unset and comes back as "".
    EXPECT_EQ(ms[0].submatches, (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(ms[1].submatches, (std::vector<std::string>{"", "b", ""}));
}

TEST(RegExp, ValuesComeBackAsGbk) {
    RegExp re(G("<b>(.*?)</b>"));
    auto ms = re.Execute(G("<b>第一章</b>"));
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].submatches[0], "\xB5\xDA\xD2\xBB\xD5\xC2");
    // A character GBK lacks comes back as "?".
    EXPECT_EQ(RegExp("a").Replace("a", G("😀")), "?");
}

TEST(RegExp, ExecuteUtf8KeepsUnicodeAndSurvivesInvalidBytes) {
    RegExp re("b(.)");
    // "\xFF" is not valid UTF-8; the character after it is expected back as "?" rather than an
    // exception.
    auto ms = re.ExecuteUtf8("b😀 b\xFF");
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].submatches[0], "😀");
    EXPECT_EQ(ms[1].submatches[0], "?");
}

TEST(RegExp, ReplaceIsLiteralAndLeavesUnmatchedInputUntouched) {
    // The replacement is inserted as is, with no group reference and no escape, and "<br>" also
    // matches "<BR>" because matching is caseless.
    EXPECT_EQ(RegExp("<br>").Replace("a<BR>b<br>", "$1\\n"), "a$1\\nb$1\\n");
    // Empty match at 0 gives X, b is kept, "aaa" gives X, and the empty match at the end gives X:
    // "XbXX".
    EXPECT_EQ(RegExp("a*").Replace("baaa", "X"), "XbXX");
    // No match: bytes stay as they were, even ones that are not GBK.
    EXPECT_EQ(RegExp("zz").Replace("a\xFF"
                                   "b",
                                   "-"),
              "a\xFF"
              "b");
}

TEST(RegExp, BadInputNeverCrashes) {
    // Each of these is an invalid pattern, so constructing it must throw RegexError.
    for (const char* bad : {"(", "[a", "a{2,1}", "(?<", "*"})
        EXPECT_THROW(RegExp{bad}, RegexError) << bad;
    // NUL bytes and invalid GBK in the subject.
    std::string page("x\0y\x81\x20z", 6);
    // The page holds a NUL and the pair 81 20 between y and z; the match still spans them, and
    // \x00 finds the NUL.
    EXPECT_EQ(RegExp("y(.*)z").Execute(page).size(), 1u);
    EXPECT_EQ(RegExp("\\x00").Execute(page).size(), 1u);
    // A pattern that backtracks catastrophically ends the scan instead of hanging forever;
    // what was found before stands.
    std::string many(20000, 'a');
    EXPECT_TRUE(RegExp("(a|aa)*b").Execute(many).empty());
    const auto found = RegExp("(a|aa)*b").Execute("aab," + many);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value, "aab");
}

TEST(RegExp, LongPagesScanInLinearTime) {
    // 10 MB, 100,000 matches: a quadratic scan would not finish within the test time-out.
    std::string page;
    page.reserve(10 << 20);
    while (page.size() < (10u << 20))
        page +=
            G("<li>第一章 "
              "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</"
              "li>");
    auto ms = RegExp("<li>(.*?)</li>").Execute(page);
    EXPECT_GT(ms.size(), 100000u);
}

// Four threads each build and run a RegExp 200 times. Each scan finds <p1> and <p2>, so every
// count should be 400; each thread writes only its own element.
TEST(RegExp, SharedAcrossThreads) {
    std::vector<std::thread> ts;
    std::vector<size_t> counts(4);
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                counts[t] += RegExp("<(p\\d)>").Execute("<p1><p2>" + std::to_string(i % 7)).size();
        });
    for (auto& t : ts) t.join();
    for (auto c : counts) EXPECT_EQ(c, 400u);
}

TEST(ScriptFunctions, EncodeUriAsJavaScript) {
    // Reserved marks such as / ? = & # and ~'()*! stay as they are, while space, % and the UTF-8
    // bytes of the GBK character are escaped.
    EXPECT_EQ(encodeURI(G("a b/中?x=1&y=%#~'()*!")), "a%20b/%E4%B8%AD?x=1&y=%25#~'()*!");
    EXPECT_EQ(encodeURI("<>\"[]{}|\\^`"), "%3C%3E%22%5B%5D%7B%7D%7C%5C%5E%60");
    EXPECT_EQ(encodeURI(std::string("\0", 1)), "%00");
    EXPECT_EQ(encodeURI(""), "");
}

TEST(ScriptFunctions, FromCharCode) {
    EXPECT_EQ(fromCharCode(65), "A");
    EXPECT_EQ(fromCharCode(0x4E2D), G("中"));
    EXPECT_EQ(fromCharCode(0x10041), "A");  // modulo 2^16
    // A lone surrogate has no GBK character.
    EXPECT_EQ(fromCharCode(0xD800), "?");
    EXPECT_EQ(fromCharCode(0), std::string(1, '\0'));
}

TEST(RegExp, PositionsAreByteOffsetsOfTheInputAsGiven) {
    const std::string gbk = G("中x文\xFF") + "x" + G("€x");  // 0x80 (euro) is one GBK byte
    std::vector<size_t> pos;
    for (const auto& m : RegExp("x").Execute(gbk)) pos.push_back(m.position);
    // 中 takes bytes 0–1, so the first x is at 2. 文 takes 3–4 and \xFF is 5, so the next x is at 6.
    // € is one byte at 7, putting the last x at 8.
    EXPECT_EQ(pos, (std::vector<size_t>{2, 6, 8}));
    pos.clear();
    // In UTF-8, 中 takes three bytes, so x is at 3.
    for (const auto& m : RegExp("x").ExecuteUtf8("中x")) pos.push_back(m.position);
    EXPECT_EQ(pos, (std::vector<size_t>{3}));
}
