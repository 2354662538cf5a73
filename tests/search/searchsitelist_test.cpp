// The search configuration's list and db/searchset.dat, and the enabled site list.
#include "search/searchsitelist.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "search/searchsites.h"
#include "search_fixture.h"
#include "service/account.h"
#include "service/serviceframe.h"
#include "support/loopback_server.h"

namespace lumo::test {
namespace {

using search::SearchSiteList;

std::string rec(const std::string& name, const std::string& key) {
    std::array<std::string, 11> s;
    s[0] = std::string("http://").append(name).append(".example/");
    s[1] = key;
    for (int n = 2; n <= 10; ++n) s[n] = lumo::numbered("f", n);
    return siteRecord(name, s);
}

// Four sites k1..k4 named d, B, a, c (so sorting moves them).
std::string block0() {
    return rec("d", "k1") + "\r\n" + rec("B", "k2") + "\r\n" + rec("a", "k3") + "\r\n" +
           rec("c", "k4") + "\r\n";
}

std::string listed(const SearchSiteList& l) {
    std::string out;
    for (const auto& r : l.rows()) out += r.key + (r.checked ? "+ " : "- ");
    return out;
}

TEST(SearchSiteList, RebuildFollowsTheListFile) {
    struct Case {
        const char* file;
        const char* rows;
    } cases[] = {
        // First use: every site in block order, ticked.
        {"", "k1+ k2+ k3+ k4+ "},
        // The file's order first, then the others unticked.
        {"k2,0\r\nk1,1\r\n", "k2- k1+ k3- k4- "},
        // A key listed twice: once, with the first line's flag.
        {"k3,1\r\nk3,0\r\n", "k3+ k1- k2- k4- "},
        // The flag is everything after the first comma.
        {"k1,1,x\r\n", "k1- k2- k3- k4- "},
        // Lines without a key or naming no site are passed over.
        {",1\r\nnoComma\r\nk9,1\nk4,1", "k4+ k1- k2- k3- "},
        // The key is a pattern: "k." takes the first site it fits.
        {"k.,1\r\n", "k1+ k2- k3- k4- "},
    };
    for (const auto& c : cases) {
        SearchSiteList l;
        EXPECT_TRUE(l.rebuild(c.file, block0()));
        EXPECT_EQ(listed(l), c.rows) << c.file;
    }
    SearchSiteList l;
    l.rebuild("", block0());
    EXPECT_EQ(l.rows()[1].name, "B");
    EXPECT_EQ(l.rows()[1].address, "http://B.example/");
}

TEST(SearchSiteList, BadKeyStopsTheRebuildKeepingEarlierRows) {
    SearchSiteList l;
    EXPECT_FALSE(l.rebuild("k2,1\r\nk(,1\r\nk1,1\r\n", block0()));
    EXPECT_EQ(listed(l), "k2+ ");
}

TEST(SearchSiteList, EmptyOrMissingBlockGivesNoRows) {
    SearchSiteList l;
    EXPECT_TRUE(l.rebuild("k1,1\r\n", ""));
    EXPECT_TRUE(l.rows().empty());
}

TEST(SearchSiteList, SaveWritesOneLinePerRowAndSetsTheReloadMark) {
    TempDir dir;
    SearchSiteList l;
    l.rebuild("", block0());
    search::reloadMark() = false;
    ASSERT_TRUE(l.save(dir.path() + "searchset.dat"));
    EXPECT_TRUE(search::reloadMark());
    std::string bytes;
    ASSERT_TRUE(readFileBytes(dir.path() + "searchset.dat", bytes));
    EXPECT_EQ(bytes, "k1,1\r\nk2,1\r\nk3,1\r\nk4,1\r\n");
    // A missing folder: the save fails and nothing is left behind.
    EXPECT_FALSE(l.save(dir.path() + "none/searchset.dat"));
}

TEST(SearchSiteList, TickCommands) {
    SearchSiteList l;
    l.rebuild("k1,0\r\nk2,1\r\nk3,0\r\nk4,1\r\n", block0());
    l.enabledFirst();
    EXPECT_EQ(listed(l), "k2+ k4+ k1- k3- ");
    l.invert();
    EXPECT_EQ(listed(l), "k2- k4- k1+ k3+ ");
    l.setAll(true);
    EXPECT_EQ(listed(l), "k2+ k4+ k1+ k3+ ");
    l.setChecked(1, false);
    l.setChecked(99, false);
    EXPECT_EQ(listed(l), "k2+ k4- k1+ k3+ ");
}

TEST(SearchSiteList, SortDirectionIsSharedByEveryColumn) {
    SearchSiteList l;
    l.rebuild("", block0());
    l.sortByColumn(0);  // first click on any header: descending, letters without case
    EXPECT_EQ(listed(l), "k1+ k4+ k2+ k3+ ");
    l.sortByColumn(0);
    EXPECT_EQ(listed(l), "k3+ k2+ k4+ k1+ ");
    l.sortByColumn(2);  // another column continues the alternation: descending
    EXPECT_EQ(listed(l), "k4+ k3+ k2+ k1+ ");
    // A rebuild keeps the direction.
    l.rebuild("", block0());
    l.sortByColumn(2);
    EXPECT_EQ(listed(l), "k1+ k2+ k3+ k4+ ");
}

TEST(SearchSiteList, DragPutsTheRowBeforeTheTarget) {
    SearchSiteList l;
    l.rebuild("k1,1\r\n", block0());
    EXPECT_EQ(l.move(0, 2), 1);  // down: before k3
    EXPECT_EQ(listed(l), "k2- k1+ k3- k4- ");
    EXPECT_EQ(l.move(3, 0), 0);  // up: before the first
    EXPECT_EQ(listed(l), "k4- k2- k1+ k3- ");
    EXPECT_EQ(l.move(1, 1), -1);  // on itself
    EXPECT_EQ(l.move(1, 9), -1);  // where there is no row
    EXPECT_EQ(listed(l), "k4- k2- k1+ k3- ");
}

TEST(SearchSiteList, FindStartsAtTheTop) {
    SearchSiteList l;
    l.rebuild("", block0());
    EXPECT_EQ(l.find("a.example"), 2);  // address
    EXPECT_EQ(l.find("B"), 1);          // name, case counts
    EXPECT_EQ(l.find("http"), 0);
    EXPECT_EQ(l.find("b.example"), -1);
    EXPECT_EQ(l.find(""), -1);
}

TEST(SearchSiteList, DownloadReplacesTheFileWithCrLfLines) {
    LoopbackServer service([](httplib::Server& s) {
        s.Post("/lp_getsearchset.php", [](const httplib::Request& q, httplib::Response& r) {
            if (q.get_param_value("username") == "u")
                r.set_content("<ok><searchset>k2,1\nk1,0\rk3,1</searchset>", "text/html");
            else
                r.set_content("<loginfail>", "text/html");
        });
    });
    TempDir dir;
    const std::string path = dir.path() + "searchset.dat";
    ASSERT_TRUE(writeFileAtomic(path, "old\r\n"));
    search::reloadMark() = false;
    const service::ServiceFrame frame(service.baseUrl());
    EXPECT_EQ(search::downloadSearchSet(frame, service::Account("x", "p"), path),
              service::ReplyKind::LoginFail);
    std::string bytes;
    readFileBytes(path, bytes);
    EXPECT_EQ(bytes, "old\r\n");
    EXPECT_EQ(search::downloadSearchSet(frame, service::Account("u", "p"), path),
              service::ReplyKind::Ok);
    readFileBytes(path, bytes);
    EXPECT_EQ(bytes, "k2,1\r\nk1,0\r\nk3,1\r\n");
    EXPECT_FALSE(search::reloadMark());
}

TEST(SearchSiteList, DownloadCutShortKeepsTheFile) {
    // Each reply says "<ok>" but holds no whole list.
    const char* replies[] = {
        "<ok><searchset>k2,1\r\nk1",        // cut before the closing tag
        "<ok>",                             // no list at all
        "<ok></searchset>k2,1<searchset>",  // tags out of order
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        LoopbackServer service([reply](httplib::Server& s) {
            s.Post("/lp_getsearchset.php", [reply](const httplib::Request&, httplib::Response& r) {
                r.set_content(reply, "text/html");
            });
        });
        TempDir dir;
        const std::string path = dir.path() + "searchset.dat";
        ASSERT_TRUE(writeFileAtomic(path, "old\r\n"));
        EXPECT_EQ(search::downloadSearchSet(service::ServiceFrame(service.baseUrl()),
                                            service::Account("u", "p"), path),
                  service::ReplyKind::Failure);
        std::string bytes;
        readFileBytes(path, bytes);
        EXPECT_EQ(bytes, "old\r\n");
    }
}

TEST(EnabledSites, ListFileOrderOrEveryRecord) {
    auto keys = [](const std::vector<search::SearchSite>& sites) {
        std::string out;
        for (const auto& s : sites) out += s.s[1] + " ";
        return out;
    };
    EXPECT_EQ(keys(search::enabledSites("", block0())), "k1 k2 k3 k4 ");
    EXPECT_EQ(keys(search::enabledSites("k3,1\r\nk1,0\r\nk2,1\r\nk3,1\r\n", block0())), "k3 k2 ");
    // Nothing enabled: every site.
    EXPECT_EQ(keys(search::enabledSites("k1,0\r\n", block0())), "k1 k2 k3 k4 ");
    // A record without its s10 is never searched.
    std::string broken = rec("e", "k5");
    broken.replace(broken.find("<s10>"), broken.find("</sw>") - broken.find("<s10>"), "");
    EXPECT_EQ(keys(search::enabledSites("k5,1\r\n", broken + "\r\n" + rec("f", "k6"))), "k6 ");
    // "{{br}}" in a field becomes a line break.
    std::array<std::string, 11> s;
    s[1] = "k7";
    s[4] = "a{{br}}b";
    const auto sites = search::enabledSites("", siteRecord("g", s));
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].name, "g");
    EXPECT_EQ(sites[0].s[4], "a\r\nb");
}

}  // namespace
}  // namespace lumo::test
