#include "rules/ruleeval.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "base/text.h"
#include "rules/http.h"
#include "support/loopback_server.h"
#include "text/regexp.h"

using namespace lumo;

namespace {
std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }

// Restores this thread's page base after each test.
class RuleEval : public ::testing::Test {
  protected:
    void SetUp() override { webpath() = "http://site.test/book/7/"; }
    void TearDown() override { webpath().clear(); }
};
}  // namespace

TEST_F(RuleEval, ParsesStepLines) {
    struct Case {
        const char* line;
        bool step;
        const char* kind;
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"{{1}}<div>{{t}}</div>", true, "1", "<div>", "</div>"},
        {"junk{{2}}a{{t}}b{{t}}c", true, "2", "a", "b{{t}}c"},  // B may hold "{{t}}"
        {"{{3}}a}}b{{T}}", true, "3", "a}}b", ""},              // A may hold "}}", T upper
        {"{{ 1}}a{{t}}b", true, " 1", "a", "b"},
        {"{{}}{{t}}", true, "", "", ""},
        {"{{1}}a", false, "", "", ""},
        {"a{{t}}b", false, "", "", ""},
        {"{{t}}", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        auto s = parseRuleStep(c.line);
        ASSERT_EQ(s.has_value(), c.step) << c.line;
        if (!s) continue;
        EXPECT_EQ(s->kind, c.kind) << c.line;
        EXPECT_EQ(s->a, c.a) << c.line;
        EXPECT_EQ(s->b, c.b) << c.line;
    }
}

TEST_F(RuleEval, StepKinds) {
    struct Case {
        const char* text;
        const char* rule;
        const char* expected;
    };
    const Case cases[] = {
        // kind 1: markers kept; a missing one leaves that end alone
        {"xx<d>in</d>yy</d>", "{{1}}<d>{{t}}</d>", "<d>in</d>"},
        {"xx<d>in", "{{1}}<d>{{t}}</d>", "<d>in"},
        {"xxin</d>yy", "{{1}}<d>{{t}}</d>", "xxin</d>"},
        {"abc", "{{1}}{{t}}", "abc"},
        // kind 2: every occurrence, not searched again, case counted, B may hold "{{t}}"
        {"a-A-a", "{{2}}a{{t}}b{{t}}c", "b{{t}}c-A-b{{t}}c"},
        {"aa", "{{2}}a{{t}}aa", "aaaa"},
        {"abc", "{{2}}{{t}}x", "abc"},
        {"a<br />b", "{{2}}<br />{{t}}#13#10", "a\r\nb"},
        // kind 3 with and without "$"
        {"x x", "{{3}}(x){{t}}$1$1", "xxxx xxxx"},
        {"ab ab", "{{3}}(a)b{{t}}[$1]", "[a] [a]"},
        {"<DIV id='content'>t</div>", "{{3}}<div id='content'>|</div>{{t}}", "t"},
        {"abc", "{{3}}({{t}}z", "abc"},  // does not compile: unchanged
        {"ab", "{{3}}a{{t}}$1", "$1b"},  // no group: "$1" stays
        // other kinds do nothing
        {"abc", "{{ 2}}a{{t}}z\r\n{{02}}a{{t}}z\n{{5}}a{{t}}z", "abc"},
        // several lines, CR, LF and CR LF, empty lines
        {"abc", "{{2}}a{{t}}x\r\n\r\n{{2}}b{{t}}y\r{{2}}c{{t}}z\n", "xyz"},
        {"abc", "", "abc"},
        // "[webpath]" in arguments
        {"see [here]", "{{2}}[here]{{t}}[webpath]x", "see http://site.test/book/7/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(guizstr(c.text, c.rule), c.expected) << c.rule;
}

TEST_F(RuleEval, PlainSearchesKeepToWholeCharacters) {
    // 啊啊“ is B0 A1 B0 A1 A1 B0: "“" (A1 B0) occurs at 1 and 3 across characters, and at 4.
    const std::string text = G("啊啊“");
    // "[" (5B) is also the trail byte of AB 5B.
    EXPECT_EQ(guizstr("\xAB[x[", "{{2}}[{{t}}("), "\xAB[x(");
    // Cut markers are plain byte searches.
    EXPECT_EQ(guizstr(text, "{{1}}" + G("“") + "{{t}}"), text.substr(1));
}

TEST_F(RuleEval, Templates) {
    EXPECT_EQ(regsp("[webpath]$1", {"1.html"}), "http://site.test/book/7/1.html");
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(numbered("g", i));
    EXPECT_EQ(regsp("$12|$1|$2", twelve), "g12|g1|g2");
    EXPECT_EQ(regsp("$12", {"a"}), "a2");  // group 1 then the digit 2
    EXPECT_EQ(regsp("$3 $ $x", {"a"}), "$3 $ $x");
    EXPECT_EQ(regsp("<$1>", {""}), "<>");
    EXPECT_EQ(regsp("$0$01$", {"a"}), "$0$01$");
    // A group that holds "$1" is filled again by group 1 (highest number first).
    EXPECT_EQ(regsp("$2|$1", {"a", "$1"}), "a|a");
    EXPECT_EQ(regsp("$1|$2", {"$2", "b"}), "$2|b");
    // A "$" of the template before "$2" takes the digit that group 2 begins with (or, for an
    // empty group, the digit after "$2"), and "$1" is then filled in turn.
    EXPECT_EQ(regsp("$$2", {"a", "1x"}), "ax");
    EXPECT_EQ(regsp("$$21", {"a", ""}), "a");
    EXPECT_EQ(regsp("$$1", {"2", "b"}), "$2");  // group 2 is done before group 1 is filled
}

TEST_F(RuleEval, Conversions) {
    const std::string gbk = G("中文“”");
    const std::string utf8 = "中文“”";
    EXPECT_EQ(getps(gbk, "0", "0", ""), utf8);
    EXPECT_EQ(getps(gbk, "0", "3", ""), utf8);
    EXPECT_EQ(getps(utf8, "0", "1", ""), gbk);
    EXPECT_EQ(getps(utf8, "0", "2", ""), gbk);
    EXPECT_EQ(getps(gbk, "0", "2", ""), "");          // a GBK page is not UTF-8
    EXPECT_EQ(getps("a😀b", "0", "2", ""), "");        // four-byte sequence
    EXPECT_EQ(getps("a\xE4\xB8", "0", "2", ""), "");  // ends inside a sequence
    EXPECT_EQ(getps("a\xC0\xAF", "0", "2", ""), "");  // overlong
    EXPECT_EQ(getps("aÄ", "0", "2", ""), "a?");       // GBK lacks Ä
    EXPECT_EQ(getps(gbk, "0", "9", ""), gbk);
    EXPECT_EQ(getps("&#65;", "0", "4", ""), "A");
}

namespace {

std::string repeatedStep(const std::string& step, int n) {
    std::string rule;
    for (int k = 0; k < n; ++k) rule += step + "\n";
    return rule;
}

// Whether `result` is what the first few applications of `step` make of `text` (each one
// evaluated on its own, within its own budget): the result of a rule whose later steps failed.
bool isStepwiseResult(const std::string& text, const std::string& step, const std::string& result) {
    std::string cur = text;
    while (cur.size() <= result.size()) {
        if (cur == result) return true;
        std::string next = guizstr(cur, step);
        if (next == cur) return false;
        cur = std::move(next);
    }
    return false;
}

}  // namespace

TEST_F(RuleEval, AGrowingStepFailsWithinItsBounds) {
    // A template that holds its own match: every match grows every occurrence again. The
    // step fails as a bad pattern does, and the text stays as it was.
    const std::string xs(2000, 'x');
    EXPECT_EQ(guizstr(xs, "{{3}}(x){{t}}<$1>"), xs);
    const std::string small(30, 'x');
    EXPECT_EQ(guizstr(small, "{{3}}(x){{t}}$1$1"), small);
    // Far more searching than a page needs, the text never growing.
    std::string abs;
    for (int k = 0; k < 200000; ++k) abs += "ab";
    EXPECT_EQ(guizstr(abs, "{{3}}(a)b{{t}}$1"), abs);
    // Ordinary steps keep their results: both x doubled by each of the two matches.
    EXPECT_EQ(guizstr("axbx", "{{3}}(x){{t}}$1$1"), "axxxxbxxxx");

    // Steps that each grow the text from the rule alone: every one that would pass the bounds
    // fails, the others still apply.
    const std::string grown = guizstr("xyz", repeatedStep("{{3}}{{t}}ab", 18));
    EXPECT_LE(grown.size(), kMaxRuleText);
    EXPECT_TRUE(isStepwiseResult("xyz", "{{3}}{{t}}ab", grown));
    EXPECT_GT(grown.size(), 10000u);  // several steps applied
    std::string twos;
    for (int k = 0; k < 15; ++k) twos += "{{2}}a{{t}}aaaa\n";
    EXPECT_LE(guizstr("a", twos).size(), kMaxRuleText);
    std::string conversions;
    for (int k = 0; k < 25; ++k) conversions += "{{0}}0{{t}}\n";
    EXPECT_LE(guizstr(G("中文") + std::string(1000, '\xD6'), conversions).size(), kMaxRuleText);
    // A template filled from a long group.
    std::string dollars;
    for (int k = 0; k < 200; ++k) dollars += "$1";
    const std::string page(1 << 20, 'y');
    EXPECT_EQ(pregplace(page, "(y+)", dollars), page);
}

// Hostile rules on small pages end with the bound result as soon as the work budget of their
// input is spent: the steps that fit stand, the rest fail and leave the text as it was.
TEST_F(RuleEval, HostileRulesStopWithinTheBudgetOfTheirInput) {
    EXPECT_EQ(ruleWorkBudget(0), kRuleWorkFloor);
    EXPECT_EQ(ruleWorkBudget(2000), kRuleWorkFloor);
    EXPECT_EQ(ruleWorkBudget(1 << 20), kRuleWorkPerInputByte << 20);
    EXPECT_EQ(ruleWorkBudget(kMaxRuleText), kRuleWorkBudget);

    std::string abs;
    for (int k = 0; k < 200000; ++k) abs += "ab";
    struct Case {
        const char* what;
        std::string text;
        std::string step;
        int steps;
        bool unchanged;  // else: the result of the steps that fit
    } cases[] = {
        {"empty pattern growth", std::string(200, 'x'), "{{3}}{{t}}ab", 18, false},
        {"plain growth", std::string(200, 'a'), "{{2}}a{{t}}aaaa", 15, false},
        {"template recreating its match", std::string(2000, 'x'), "{{3}}(x){{t}}<$1>", 1, true},
        {"doubling template", std::string(2000, 'x'), "{{3}}(x){{t}}$1$1", 1, true},
        {"a search per match", abs, "{{3}}(a)b{{t}}$1", 1, true},
    };
    for (const auto& c : cases) {
        const std::string out = guizstr(c.text, repeatedStep(c.step, c.steps));
        const RuleWork work = lastRuleWork();
        if (c.unchanged)
            EXPECT_EQ(out, c.text) << c.what;
        else
            EXPECT_TRUE(isStepwiseResult(c.text, c.step, out)) << c.what;
        // The budget stopped it, and it was the one of this input's size.
        EXPECT_TRUE(work.exhausted) << c.what;
        EXPECT_EQ(work.budget, ruleWorkBudget(c.text.size())) << c.what;
        EXPECT_LE(work.spent, work.budget) << c.what;
    }
    // An ordinary rule on the same small page does not come near it.
    EXPECT_EQ(guizstr(std::string(200, 'a'), repeatedStep("{{2}}a{{t}}b", 3)), std::string(200, 'b'));
    EXPECT_FALSE(lastRuleWork().exhausted);
    EXPECT_LT(lastRuleWork().spent, 10000u);
}

TEST_F(RuleEval, BadPagesNeverCrash) {
    // NUL bytes, invalid GBK, and a 10 MB page through every kind of step.
    std::string page("<d>a\0b\xFF\x81</d>", 12);
    EXPECT_EQ(guizstr(page, "{{1}}<d>{{t}}</d>\n{{3}}(a)\\x00{{t}}[$1]"),
              std::string("<d>[a]b\xFF\x81</d>", 13));
    std::string big(10 << 20, 'x');
    big += "<d>end</d>";
    const std::string rule = "{{3}}(e)nd{{t}}E$1\n{{2}}x{{t}}\n{{0}}4{{t}}\n{{0}}0{{t}}";
    EXPECT_EQ(guizstr(big, rule), "<d>Ee</d>");
    EXPECT_EQ(guizstr(big, "{{3}}(x{{t}}$1"), big);  // pattern does not compile
}

// A small site end to end: list page with volumes, chapter page and text rule.
TEST_F(RuleEval, ListAndChapterPagesThroughALoopbackSite) {
    const std::string list =
        "<html><body>header<div id='list'><h3>Volume One</h3><a href='1.html'>Chapter 1</a>"
        "<a href='2.html'>Chapter 2</a><h3>Volume Two</h3><a href='3.html'>Chapter 3</a></div>"
        "footer</body></html>";
    const std::string chapter =
        "<html>\r\n<div id='content'>Line one<br />&#8220;Line two&#8221;</div>\r\n<p>ad</p>"
        "</html>";
    test::LoopbackServer server([&](httplib::Server& s) {
        s.Get("/book/7/index.html", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(list, "text/html");
        });
        s.Get("/book/7/1.html", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(chapter, "text/html");
        });
    });
    const std::string page = opurl(server.url("/book/7/index.html"));
    EXPECT_EQ(webpath(), server.url("/book/7/"));
    const std::string listText = guizstr(page, "{{1}}<div id='list'>{{t}}</div>");
    EXPECT_EQ(listText,
              "<div id='list'><h3>Volume One</h3><a href='1.html'>Chapter 1</a>"
              "<a href='2.html'>Chapter 2</a><h3>Volume Two</h3><a href='3.html'>Chapter 3</a>"
              "</div>");
    const auto entries = RegExp("<a href='(.*?)'>(.*?)</a>").Execute(listText);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(regsp("$2", entries[0].submatches), "Chapter 1");
    EXPECT_EQ(regsp("[webpath]$1", entries[0].submatches), server.url("/book/7/1.html"));

    const std::string s7 =
        "{{1}}<div id='content'>{{t}}</div>\r\n{{3}}<div id='content'>|</div>{{t}}";
    const std::string s10 = "{{2}}<br />{{t}}#13#10\r\n{{0}}4{{t}}";
    const std::string body = guizstr(opurl(regsp("[webpath]$1", entries[0].submatches)), s7);
    EXPECT_EQ(body, "Line one<br />&#8220;Line two&#8221;");
    EXPECT_EQ(guizstr(body, s10), "Line one\r\n\xA1\xB0Line two\xA1\xB1");

    // Kind 4 follows the first link; the next step cuts the new page, with its own base.
    webpath() = server.url("/book/7/");
    const std::string followed =
        guizstr(listText, "{{4}}href='(.*?)'{{t}}[webpath]$1\n{{1}}<div id='content'>{{t}}</div>");
    EXPECT_EQ(followed, "<div id='content'>Line one<br />&#8220;Line two&#8221;</div>");
    // No match, an empty address or a failed fetch give "".
    EXPECT_EQ(openhx(listText, "nomatch(.)", "[webpath]$1"), "");
    EXPECT_EQ(openhx(listText, "href='(x?)", "$1"), "");
    EXPECT_EQ(openhx(listText, "href='(.*?)'", server.url("/missing/") + "$1"), "");
    EXPECT_EQ(openhx(listText, "(", "x"), "");
}

// A page followed by a kind "4" step brings its own budget: a small page that leads to a big
// one may work the big one over as much as if it had been given that one.
TEST_F(RuleEval, AFollowedPageAddsItsBudget) {
    std::string big;
    while (big.size() < (size_t{1} << 20)) big += "<p>abcdefgh</p>";
    test::LoopbackServer server([&](httplib::Server& s) {
        s.Get("/big.html", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(big, "text/html");
        });
    });
    const std::string small = "<a href='" + server.url("/big.html") + "'>next</a>";
    // Each step rewrites every paragraph: together far more than the small page's budget.
    std::string rule = "{{4}}href='(.*?)'{{t}}$1\n";
    for (int k = 0; k < 10; ++k) rule += "{{2}}<p>{{t}}<P>\n{{2}}<P>{{t}}<p>\n";
    const std::string out = guizstr(small, rule);
    EXPECT_EQ(out, big);
    EXPECT_FALSE(lastRuleWork().exhausted);
    EXPECT_GT(lastRuleWork().spent, ruleWorkBudget(small.size()));
}
