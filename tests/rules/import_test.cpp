// Finding the entries of a list text: addresses, names and volumes.
#include <gtest/gtest.h>

#include <random>

#include "base/gbk.h"
#include "rules/chapterimport.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "text/regexp.h"

using namespace lumo;

namespace {

// This is the volume name used when no heading is found or when the filled name trims to empty.
const std::string kZhengwen = utf8ToGbk("正文");

// Site rule fields: s2 entry pattern, s3 name, s4 address, s5 volume pattern, s6 volume name.
std::vector<std::string> fields(std::string s5 = "<h3>(.*?)</h3>", std::string s6 = "$1",
                                std::string s4 = "[webpath]$1") {
    // There are eleven fields, s0 to s10. The defaults let each test change only the volume
    // pattern, the volume name or the address template.
    return {"",
            "{{1}}<div id='list'>{{t}}</div>",
            "<a href='(.*?)'>(.*?)</a>",
            "$2",
            s4,
            s5,
            s6,
            "",
            "",
            "",
            ""};
}

// Preface comes before any heading, so it gets the default volume.
const std::string kList =
    "<div id='list'><a href='0.html'>Preface</a><h3>Volume One</h3>"
    "<a href='1.html'>Chapter 1</a><a href='2.html'>Chapter 2</a><h3>Volume Two</h3>"
    "<a href='3.html'>Chapter 3</a></div>";

class Import : public ::testing::Test {
  protected:
    // This gives the "[webpath]$1" address template a base.
    void SetUp() override { webpath() = "http://site.test/book/7/"; }
    void TearDown() override { webpath().clear(); }
};

}  // namespace

// Each case is checked twice, through tocEntries over the whole list and through getfjn given each
// entry's text, and the two must agree.
TEST_F(Import, VolumeNames) {
    struct Case {
        std::string s5, s6;
        std::vector<std::string> volumes;
    };
    const std::string fixed = utf8ToGbk("第一卷");
    // An empty s5 gives every entry the trimmed s6. An empty s6, or a pattern that does not
    // compile, gives the default. " [$1] " trims to "[Volume One]". In the alternation, $1 is the
    // first branch's empty group, because only the second branch matches.
    const Case cases[] = {
        {"<h3>(.*?)</h3>", "$1", {kZhengwen, "Volume One", "Volume One", "Volume Two"}},
        {"", fixed, {fixed, fixed, fixed, fixed}},
        {"", "", {kZhengwen, kZhengwen, kZhengwen, kZhengwen}},
        {"<h3>(.*?)</h3>", "", {kZhengwen, kZhengwen, kZhengwen, kZhengwen}},
        {"<h3>(.*?</h3>", "$1", {kZhengwen, kZhengwen, kZhengwen, kZhengwen}},  // no compile
        {"<h3>(.*?)</h3>", " [$1] ", {kZhengwen, "[Volume One]", "[Volume One]", "[Volume Two]"}},
        {"<h3>()</h3>|<h3>(.*?)</h3>", "$1", {kZhengwen, kZhengwen, kZhengwen, kZhengwen}},
        // Searched in the text before the entry: a look-ahead cannot see the entry itself, and
        // a greedy heading runs to the last "</h3>" before it.
        {"<h3>(.*?)</h3>(?=<a)", "$1", {kZhengwen, kZhengwen, "Volume One", "Volume One"}},
        {"<h3>(.*)</h3>",
         "$1",
         {kZhengwen, "Volume One", "Volume One",
          "Volume One</h3><a href='1.html'>Chapter 1</a><a href='2.html'>Chapter 2</a><h3>"
          "Volume Two"}},
        {"<h3>(.*?)</h3>$",
         "$1",
         {kZhengwen, "Volume One", kZhengwen,
          "Volume One</h3><a href='1.html'>Chapter 1</a><a href='2.html'>Chapter 2</a><h3>"
          "Volume Two"}},
    };
    // The s2 matches over the whole list, in page order, give getfjn the same entry texts that
    // tocEntries sees.
    const auto entryTexts = RegExp(fields()[2]).Execute(kList);
    for (const auto& c : cases) {
        std::vector<std::string> got, byGetfjn;
        for (const auto& e : tocEntries(kList, fields(c.s5, c.s6))) got.push_back(e.volume);
        EXPECT_EQ(got, c.volumes) << c.s5 << " / " << c.s6;
        for (const auto& m : entryTexts) byGetfjn.push_back(getfjn(kList, m.value, c.s5, c.s6));
        EXPECT_EQ(got, byGetfjn) << c.s5 << " / " << c.s6;
    }
    // An entry whose text occurred before takes the volume of its first occurrence.
    const std::string repeated =
        "<h3>V1</h3><a href='1.html'>C1</a><h3>V2</h3><a href='2.html'>C2</a>"
        "<a href='1.html'>C1</a>";
    std::vector<std::string> got;
    // The third entry repeats the first entry's text, so it is placed at the first occurrence and
    // gets V1, not V2.
    for (const auto& e : evaluateList(repeated, fields())) got.push_back(e.volume);
    EXPECT_EQ(got, (std::vector<std::string>{"V1", "V2", "V1"}));
    EXPECT_EQ(getfjn(repeated, "<a href='1.html'>C1</a>", "<h3>(.*?)</h3>", "$1"), "V1");

    // The plain function over the entry's text.
    EXPECT_EQ(getfjn(kList, "<a href='3.html'>Chapter 3</a>", "<h3>(.*?)</h3>", "$1"),
              "Volume Two");
    EXPECT_EQ(getfjn(kList, "<a href='0.html'>Preface</a>", "<h3>(.*?)</h3>", "$1"), kZhengwen);
    // Text that is not in the list, or a pattern that does not compile, gives the default. An
    // empty pattern gives the trimmed fixed name.
    EXPECT_EQ(getfjn(kList, "not in the list", "<h3>(.*?)</h3>", "$1"), kZhengwen);
    EXPECT_EQ(getfjn(kList, "<a href='3.html'>", "(", "$1"), kZhengwen);
    EXPECT_EQ(getfjn(kList, "x", "", " fixed "), "fixed");
}

TEST_F(Import, TemplatesAreFilledAsRegspFillsThem) {
    // "$$2" with group 2 "1st": "$" and "1st" make "$1st", and "$1" is then filled with group 1.
    auto f = fields("", "", "$1");
    // f[3] is the name template s3, and the s4 of "$1" makes the address the bare href.
    f[3] = "$$2";
    const std::string list = "<a href='a.html'>1st</a><a href='b.html'>x$2</a>";
    const auto entries = evaluateList(list, f);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.htmlst");
    EXPECT_EQ(entries[1].name, "$x$2");  // a group's own "$2" is not filled again
    // Filling the two groups with regsp gives the same names.
    EXPECT_EQ(entries[0].name, regsp(f[3], {"a.html", "1st"}));
    EXPECT_EQ(entries[1].name, regsp(f[3], {"b.html", "x$2"}));
}

namespace {

// The volume of each entry as getfjn's way gives it, one search of the text before each
// entry's first occurrence among the entries.
std::vector<std::string> volumesOneByOne(const std::string& list, const std::string& s5,
                                         const std::string& s6) {
    std::vector<std::string> out;
    const auto entries = RegExp(fields()[2]).Execute(list);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The search ends at the entry's own position, or at that of the first earlier entry with
        // the same text.
        size_t p = entries[i].position;
        for (size_t j = 0; j < i; ++j)
            if (entries[j].value == entries[i].value) {
                p = entries[j].position;
                break;
            }
        // Only the text before that position is searched, so look-arounds and anchors see the cut
        // text. The last heading found names the volume.
        const auto heads = RegExp(s5).Execute(std::string_view(list).substr(0, p));
        const std::string name =
            heads.empty() ? "" : trimBlanks(regsp(s6, heads.back().submatches));
        // A name that is empty after trimming falls back to the default.
        out.push_back(name.empty() ? kZhengwen : name);
    }
    return out;
}

}  // namespace

// Random lists built from the pieces must give evaluateList the same volumes, for every pattern,
// as the search-per-entry reference.
TEST_F(Import, VolumesOfPatternsThatLookPastTheirMatch) {
    // These patterns depend on look-arounds, anchors, word boundaries, \G or (*SKIP), all of which
    // can act differently once the text is cut at an entry.
    const std::vector<std::string> patterns = {"<h3>(.*?)</h3>(?=<a)",
                                               "<h3>(.*?)</h3>(?!<h3>)",
                                               "<h3>(.*?)</h3>\\b",
                                               "(\\w+)</h3>\\B",
                                               "<h3>(.*?)</h3>$",
                                               "<h3>(.*?)(?=</h3>)",
                                               "(?<=<h3>)([^<]+)(?=</h3>)",
                                               "<h3>(.*)</h3>(?=.*<a)",
                                               "\\b(V\\d+)\\b",
                                               "(?=<a)()",
                                               "<h3>([^<]*)</h3>(?=(<a|<br>|x))",
                                               "<h3>(.*?)</h3>(?=<a href='1)",
                                               "(x*)$",
                                               "<H3>(.*?)</h3>(?=[^<]*<A)",
                                               "<h3>(.*?)</h3>(*SKIP)(?=<a)",
                                               "\\G<h3>(.*?)</h3>(?=<a)"};
    // The pieces include stray heading tags, an empty heading, GBK text, and a second entry for
    // 1.html with other text. That entry is not a repeat, since repeats are found by text.
    const std::vector<std::string> pieces = {"<h3>V1</h3>",
                                             "<h3>V22</h3>",
                                             "<h3>" + utf8ToGbk("卷三") + "</h3>",
                                             "<h3></h3>",
                                             "<a href='1.html'>C1</a>",
                                             "<a href='2.html'>C2</a>",
                                             "<a href='3.html'>C3</a>",
                                             "<a href='1.html'>X</a>",
                                             "<br>",
                                             "x",
                                             "<h3>",
                                             "</h3>",
                                             utf8ToGbk("中")};
    // The fixed seed makes the 400 lists the same on every run.
    std::mt19937 random(99);
    for (int list = 0; list < 400; ++list) {
        std::string text;
        // Each list has 1 to 24 pieces.
        const int n = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < n; ++k) text += pieces[random() % pieces.size()];
        for (const auto& s5 : patterns) {
            std::vector<std::string> got;
            for (const auto& e : evaluateList(text, fields(s5, "[$1]"))) got.push_back(e.volume);
            // ASSERT stops at the first mismatch and prints the pattern and the list.
            ASSERT_EQ(got, volumesOneByOne(text, s5, "[$1]")) << s5 << "\n" << text;
        }
    }
}
