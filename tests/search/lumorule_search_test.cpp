// "lumorule search": one result a line on standard output, statuses on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/files.h"
#include "rules/rulefile.h"
#include "search_fixture.h"
#include "support/commands.h"

namespace lumo::test {
namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    // This is shell single-quoting, where each quote becomes '\'' . For example, a'b becomes
    // 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs lumorule with the program folder `home` (no settings there: the defaults apply).
ToolRun lumorule(const std::string& home, const std::string& args) {
    // Standard error goes to a file in `home`, while `run` captures standard output and the exit
    // status.
    const std::string errFile = home + "stderr.txt";
    const std::string cmd = "LUMOPAGE_HOME=" + quote(home) + " " + quote(LUMORULE_PATH) +
                            " search " + args + " 2>" + quote(errFile);
    ToolRun r;
    r.out = run(cmd, r.status);
    readFileBytes(errFile, r.err);
    return r;
}

class LumoruleSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        // With no "db/bookset.dat" path option, the tool reads its rules from the program folder.
        // Block 0 lists the two sites and block 1 stays empty.
        makeDirs(home.path() + "db");
        const std::string block0 = gbkRecord("墨页", "gbk", web.base()) + "\r\n" +
                                   utf8Record("北窗", "utf8", web.base()) + "\r\n";
        ASSERT_TRUE(writeFileAtomic(home.path() + "db/bookset.dat", makeRuleFile({block0, ""})));
    }
    SearchSites web;
    TempDir home;
};

TEST_F(LumoruleSearch, PrintsOneResultALineAndTheStatuses) {
    const ToolRun r = lumorule(home.path(), quote("星辰") + " --slots 2 --timeout 5");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string b = web.base();
    std::set<std::string> lines;
    size_t i = 0;
    // Each newline-ended line becomes one set entry, so the order of the two sites' results does
    // not matter.
    while (i < r.out.size()) {
        size_t e = r.out.find('\n', i);
        lines.insert(r.out.substr(i, e - i));
        i = e + 1;
    }
    EXPECT_EQ(lines, (std::set<std::string>{
                         "星辰之海\t墨页\t墨客\t第十二章 潮汐\t" + b + "gbk/book/4/",
                         "星辰之海\t北窗\t墨客\t第十二章 潮汐\t" + b + "utf8/books/4/",
                     }));
    EXPECT_NE(r.err.find("当前已搜索完 墨页 ……"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("当前已搜索完 北窗 ……"), std::string::npos);
    EXPECT_NE(r.err.find("搜索结束！"), std::string::npos);
}

TEST_F(LumoruleSearch, ExitCodes) {
    // By author, exact, with a list file that enables one site.
    ASSERT_TRUE(writeFileAtomic(home.path() + "list.txt", "utf8,1\r\n"));
    ToolRun r = lumorule(home.path(), quote("墨客") + " --author --exact --searchset " +
                                          quote(home.path() + "list.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The list file enables only the site keyed "utf8", so only its three novels by 墨客 appear, one
    // per line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    EXPECT_EQ(r.out.find("墨页"), std::string::npos);
    // Nothing found.
    r = lumorule(home.path(), "zzz");
    // Exit status 1 means nothing was found, with nothing printed on standard output.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    // Rules from another file (here one without search sites): nothing can be found.
    ASSERT_TRUE(writeFileAtomic(home.path() + "empty.dat", makeRuleFile({"", ""})));
    r = lumorule(home.path(), "abc --rules " + quote(home.path() + "empty.dat"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no search site"), std::string::npos) << r.err;
    // Usage errors.
    for (const char* bad : {"", "' '", "abc --slots 0", "abc --slots 11", "abc --timeout x",
                            "abc --timeout 31", "abc --bogus", "abc def", "abc --rules"}) {
        // Every one of these, including an empty or blank text, bad `--slots` or `--timeout`
        // values, an unknown option, a second text and `--rules` without a file, must exit with 2.
        r = lumorule(home.path(), bad);
        EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
    }
}

}  // namespace
}  // namespace lumo::test
