// The multi-site search over search sites on loopback.
#include <gtest/gtest.h>

#include <set>

#include "search/novelsearch.h"
#include "search/searchthread.h"
#include "search_fixture.h"

namespace lumo::test {
namespace {

using search::SearchOptions;
using search::SearchSite;
using search::TThreadSearch;

std::vector<SearchSite> sitesOf(const std::string& block0) {
    return search::enabledSites("", block0);
}

std::vector<SearchSite> bothSites(SearchSites& web) {
    return sitesOf(gbkRecord("墨页", "gbk", web.base()) + "\r\n" +
                   utf8Record("北窗", "utf8", web.base()) + "\r\n");
}

// "name|site|author|latest|url" per row, sorted (the two sites answer in either order).
std::multiset<std::string> rowsOf(RecordingSink& sink) {
    std::multiset<std::string> out;
    for (const auto& r : sink.rows())
        out.insert(
            gbkToUtf8(r.name + "|" + r.site + "|" + r.author + "|" + r.latest + "|" + r.url));
    return out;
}

std::vector<search::SearchResult> run(const std::vector<SearchSite>& sites,
                                      const std::string& textUtf8, bool byAuthor, bool exact,
                                      std::shared_ptr<RecordingSink> sink,
                                      SearchOptions options = {}) {
    TThreadSearch s(sites, {g(textUtf8), byAuthor, exact}, options, sink);
    s.start();
    s.wait();
    EXPECT_FALSE(s.running());
    return sink->rows();
}

TEST(Search, ByNameOnAGbkAndAUtf8Site) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    run(bothSites(web), "abc", false, false, sink);
    const std::string b = web.base();
    EXPECT_EQ(rowsOf(*sink), (std::multiset<std::string>{
                                 "abc|墨页|墨客|第九章 归来|" + b + "gbk/book/1/",
                                 "abc 2|墨页|青衫|第三章 远行|" + b + "gbk/book/2/",
                                 "abc|北窗|墨客|第九章 归来|" + b + "utf8/books/1/",
                                 "abc 2|北窗|青衫|第三章 远行|" + b + "utf8/books/2/",
                             }));
    // Each site's status comes after its rows, with the count so far; the end comes last.
    const auto ev = sink->events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, 'e');
    int done = 0;
    for (const auto& e : ev)
        if (e.kind == 's') ++done;
    EXPECT_EQ(done, 2);
    EXPECT_EQ(ev[ev.size() - 2].kind, 's');
    EXPECT_EQ(ev[ev.size() - 2].count, 4);
}

TEST(Search, KeyIsSentAsGbkAndEnkeyAsUtf8Escapes) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    run(bothSites(web), "墨客", true, false, sink);
    std::set<std::pair<std::string, std::string>> got;
    for (const auto& r : web.received()) got.insert(r);
    // httplib decodes the query: the GBK site received GBK bytes, the UTF-8 site UTF-8 bytes.
    EXPECT_EQ(
        got, (std::set<std::pair<std::string, std::string>>{{"gbk", g("墨客")}, {"utf8", "墨客"}}));
    EXPECT_EQ(search::encodestr(g("墨客 a")), "%E5%A2%A8%E5%AE%A2%20a");
    // By author: the three novels of 墨客 on each site.
    std::multiset<std::string> names;
    for (const auto& r : sink->rows()) names.insert(gbkToUtf8(r.name + "|" + r.author));
    EXPECT_EQ(names, (std::multiset<std::string>{"abc|墨客", "abc|墨客", "ab|墨客", "ab|墨客",
                                                 "星辰之海|墨客", "星辰之海|墨客"}));
}

TEST(Search, ExactAndTrailingBlank) {
    SearchSites web;
    const auto sites = sitesOf(gbkRecord("墨页", "gbk", web.base()));
    struct Case {
        const char* text;
        bool exact;
        std::multiset<std::string> names;
    } cases[] = {
        {"abc", false, {"abc", "abc 2"}},
        {"abc", true, {"abc"}},
        {"ab", true, {"ab"}},
        {"abc ", false, {"abc 2"}},  // the text keeps its blank, the names are trimmed
        {"abc ", true, {}},
        {"星辰", false, {"星辰之海"}},
        {"ABC", false, {}},  // case counts
    };
    for (const auto& c : cases) {
        auto sink = std::make_shared<RecordingSink>();
        std::multiset<std::string> names;
        for (const auto& r : run(sites, c.text, false, c.exact, sink))
            names.insert(gbkToUtf8(r.name));
        EXPECT_EQ(names, c.names) << c.text << " exact " << c.exact;
    }
}

TEST(Search, StopKeepsTheRowsListedAndAddsNoMore) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    // The fast site answers at once; the slow one only after the stop.
    auto sites = sitesOf(gbkRecord("快", "fast", web.base()) + "\r\n" +
                         gbkRecord("慢", "slow", web.slowBase()));
    TThreadSearch s(sites, {g("abc"), false, false}, {}, sink);
    s.start();
    ASSERT_TRUE(sink->waitFor([](const auto& ev) {
        for (const auto& e : ev)
            if (e.kind == 's') return true;
        return false;
    }));
    // Wait until the slow site has its request, then stop.
    for (int i = 0; i < 3000 && web.received().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.stop();
    EXPECT_FALSE(s.running());
    const auto before = sink->events();
    web.door.open();
    s.wait();
    const auto after = sink->events();
    EXPECT_EQ(after.size(), before.size());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().kind, 'e');
    EXPECT_EQ(sink->rows().size(), 2u);
    for (const auto& r : sink->rows()) EXPECT_EQ(gbkToUtf8(r.site), "快");
    s.stop();  // a second stop reports nothing
    EXPECT_EQ(sink->events().size(), after.size());
}

// Twelve sites on five slots; the first never answers in time.
std::vector<SearchSite> twelveSites(SearchSites& web) {
    std::string block = gbkRecord("慢", "slow", web.slowBase()) + "\r\n";
    for (int i = 1; i < 12; ++i)
        block += gbkRecord("站" + std::to_string(i), "k" + std::to_string(i), web.base()) + "\r\n";
    return sitesOf(block);
}

int sitesDone(const std::vector<RecordingSink::Event>& ev) {
    int n = 0;
    for (const auto& e : ev)
        if (e.kind == 's') ++n;
    return n;
}

TEST(Search, AnsweredSitesFreeTheirSlotsAtOnce) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    SearchOptions o;
    o.sscount = 5;
    ManualClock frozen;  // the time never moves: no site's time can run out
    o.clock = frozen.clock();
    TThreadSearch s(twelveSites(web), {g("abc"), false, false}, o, sink);
    s.start();
    // The eleven that answer all get their turn while the slow one holds its slot.
    EXPECT_TRUE(sink->waitFor([](const auto& ev) { return sitesDone(ev) == 11; }));
    EXPECT_EQ(sink->rows().size(), 22u);
    EXPECT_TRUE(s.running());
    s.stop();
    web.door.open();
    s.wait();
}

TEST(Search, EndsWhenTheSilentSiteTimesOut) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    ManualClock time;
    SearchOptions o;
    o.sscount = 5;
    o.cycle = std::chrono::milliseconds(5);
    o.clock = time.clock();
    TThreadSearch s(twelveSites(web), {g("abc"), false, false}, o, sink);
    s.start();
    ASSERT_TRUE(sink->waitFor([](const auto& ev) { return sitesDone(ev) == 11; }));
    EXPECT_TRUE(s.running());  // the silent site still has its time
    time.advance(o.siteTime());
    ASSERT_TRUE(sink->waitEnded());
    // The slow site is still waiting at its door: it did not hold the end back.
    EXPECT_FALSE(web.door.isOpen());
    EXPECT_FALSE(s.running());
    const auto ev = sink->events();
    EXPECT_EQ(sitesDone(ev), 11);
    EXPECT_EQ(sink->rows().size(), 22u);
    EXPECT_EQ(ev.back().kind, 'e');
    for (const auto& r : sink->rows()) EXPECT_NE(gbkToUtf8(r.site), "慢");
    web.door.open();
    s.wait();
    EXPECT_EQ(sink->events().size(), ev.size());
}

// A site that answers late, but within its fetch's time-out, is listed; one that is still
// silent when its time-out and the grace for its rule have passed is dropped. The site waits
// at its door and the search's time is moved by the test.
TEST(Search, ASiteHasItsTimeOutToAnswer) {
    using std::chrono::milliseconds;
    struct Case {
        int ssout;          // seconds
        milliseconds late;  // how long the site has kept silent when the test looks
        bool listed;
    } cases[] = {
        {10, milliseconds(9000), true},   // far past fifty-one 100 ms cycles
        {30, milliseconds(29000), true},  // the longest time-out the settings give
        {10, milliseconds(10000), true},  // at its time-out: the grace for its rule is left
        {10, milliseconds(12000), false},  // the time-out and the grace are over
        {5, milliseconds(7000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ssout " << c.ssout << " late " << c.late.count());
        SearchSites web;
        auto sink = std::make_shared<RecordingSink>();
        ManualClock time;
        SearchOptions o = search::optionsFromSettings("5", std::to_string(c.ssout));
        o.cycle = milliseconds(5);
        o.clock = time.clock();
        TThreadSearch s(sitesOf(gbkRecord("慢", "slow", web.slowBase())), {g("abc"), false, false},
                        o, sink);
        s.start();
        ASSERT_TRUE(web.waitReceived(1));
        time.advance(c.late);
        if (c.listed) {
            ASSERT_TRUE(time.waitReads(2));  // a whole driver cycle has seen the time
            EXPECT_TRUE(s.running());
            web.door.open();
            s.wait();
            EXPECT_EQ(sink->rows().size(), 2u);
            EXPECT_EQ(sitesDone(sink->events()), 1);
        } else {
            ASSERT_TRUE(sink->waitEnded());
            EXPECT_FALSE(web.door.isOpen());  // dropped while it was still silent
            EXPECT_FALSE(s.running());
            web.door.open();
            s.wait();
            EXPECT_TRUE(sink->rows().empty());
            EXPECT_EQ(sitesDone(sink->events()), 0);
        }
    }
}

TEST(Search, BoundsOnRowsAndFields) {
    // A site whose page repeats one hit thousands of times with an oversized name.
    const std::string longName(1500, 'x');
    std::string page = "<table class=\"grid\">";
    for (int i = 0; i < 600; ++i)
        page += "<tr><td><a href=\"b/\">abc" + longName + "</a></td><td>a</td><td>c</td></tr>";
    page += "</table>";
    LoopbackServer big([&](httplib::Server& s) {
        s.Get("/gbk/search", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(page, "text/html");
        });
    });
    auto sink = std::make_shared<RecordingSink>();
    SearchOptions o;
    o.maxRowsPerSite = 50;
    o.maxRowsTotal = 70;
    const std::string rec = gbkRecord("大", "big", big.baseUrl());
    const auto rows = run(sitesOf(rec + "\r\n" + gbkRecord("大2", "big2", big.baseUrl())), "abc",
                          false, false, sink, o);
    EXPECT_EQ(rows.size(), 70u);
    for (const auto& r : rows) EXPECT_EQ(r.name.size(), o.maxFieldBytes);
    // A page over the size bound counts as a failed fetch.
    o.maxPageBytes = 1000;
    auto sink2 = std::make_shared<RecordingSink>();
    EXPECT_TRUE(run(sitesOf(rec), "abc", false, false, sink2, o).empty());
    EXPECT_EQ(sink2->events().back().kind, 'e');
}

TEST(Search, UnreachableSiteAndBrokenPatternGiveNoRows) {
    SearchSites web;
    std::string broken = gbkRecord("坏", "bad", web.base());
    broken.replace(broken.find("<s5>") + 4, broken.find("</s5>") - broken.find("<s5>") - 4, "(");
    auto sink = std::make_shared<RecordingSink>();
    run(sitesOf(broken + "\r\n" + gbkRecord("无", "none", "http://127.0.0.1:1/") + "\r\n" +
                gbkRecord("好", "good", web.base())),
        "abc", false, false, sink);
    EXPECT_EQ(sink->rows().size(), 2u);
    EXPECT_EQ(sitesDone(sink->events()), 3);
}

TEST(Search, NoSitesEndsAtOnce) {
    auto sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(run({}, "abc", false, false, sink).empty());
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0].kind, 'e');
}

TEST(NovelSearch, WithoutAListFileEverySiteIsSearched) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    search::NovelSearch ns(sink);
    std::string listFile;  // "" as readtxt gives it for a missing file
    const std::string block = gbkRecord("墨页", "gbk", web.base()) + "\r\n" +
                              utf8Record("北窗", "utf8", web.base()) + "\r\n";
    ns.setSources([&] { return listFile; }, [&] { return block; });
    EXPECT_FALSE(ns.start(g("  "), false, false));  // blank: nothing
    EXPECT_FALSE(ns.running());
    ASSERT_TRUE(ns.start(g("星辰"), false, false));
    ASSERT_EQ(ns.sites().size(), 2u);
    ns.wait();
    EXPECT_EQ(sink->rows().size(), 2u);
    // The list is kept until the mark is set again.
    listFile = "utf8,1\r\n";
    ASSERT_TRUE(ns.start(g("星辰"), false, false));
    ns.wait();
    EXPECT_EQ(ns.sites().size(), 2u);
    search::reloadMark() = true;
    ASSERT_TRUE(ns.start(g("星辰"), false, false));
    ns.wait();
    ASSERT_EQ(ns.sites().size(), 1u);
    EXPECT_EQ(gbkToUtf8(ns.sites()[0].name), "北窗");
}

TEST(NovelSearch, ExactTickedAfterTheStartStillCounts) {
    SearchSites web;
    auto sink = std::make_shared<RecordingSink>();
    search::NovelSearch ns(sink);
    const std::string block = gbkRecord("慢", "slow", web.slowBase());
    ns.setSources([] { return std::string(); }, [&] { return block; });
    ASSERT_TRUE(ns.start(g("abc"), false, false));
    ns.setExact(true);  // as an "addbook" command sets the box after starting the search
    web.door.open();
    ns.wait();
    ASSERT_EQ(sink->rows().size(), 1u);
    EXPECT_EQ(sink->rows()[0].name, "abc");
}

}  // namespace
}  // namespace lumo::test
