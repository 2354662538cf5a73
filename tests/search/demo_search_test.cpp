// The search over the demo novel sites, with the search records of the shipped rule source:
// a GBK site searched with "[key]" and a UTF-8 site with "[enkey]".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/gbk.h"
#include "rules/rulefile.h"
#include "search/searchthread.h"
#include "server/demo_sites.h"
#include "server/rule_file.h"

namespace lumo::test {
namespace {

class Rows : public search::SearchSink {
  public:
    // The lock guards the set against concurrent calls from the search. Rows are kept as UTF-8
    // "name|site|author|url", so duplicates collapse.
    void searchRow(const search::SearchResult& r, int) override {
        std::lock_guard l(m);
        rows.insert(gbkToUtf8(r.name + "|" + r.site + "|" + r.author + "|" + r.url));
    }
    void searchSiteDone(const std::string&, int) override {}
    void searchEnded() override {}
    std::mutex m;
    std::set<std::string> rows;
};

class DemoSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lumo-search-demo.XXXXXX";
        // `mkdtemp` fills in the X's of `tmpl` in place. The demo sites keep their files in that
        // folder.
        dir_ = mkdtemp(tmpl);
        demo_ = std::make_unique<DemoSites>(dir_);
        std::string error;
        // Port 0 lets `bind` choose a free port and return it. A value of 0 or below means
        // failure, with the reason in `error`.
        port_ = demo_->bind("127.0.0.1", 0, error);
        ASSERT_GT(port_, 0) << error;
        thread_ = std::thread([this] { demo_->run(); });
        std::string source, file;
        ASSERT_TRUE(readFileBytes(LUMO_RULE_SOURCE, source));
        const std::string p = std::to_string(port_);
        ASSERT_TRUE(buildRuleFile(source, "127.0.0.1:" + p, "localhost:" + p, file, error))
            << error;
        // Block 0 holds the search records given to `enabledSites`. Block 1 is looked up by
        // `getdsbykey` in the test.
        block0_ = ruleBlockText(file, 0);
        block1_ = ruleBlockText(file, 1);
    }
    void TearDown() override {
        // `stop()` must come before the join, or `run()` never returns.
        if (demo_) demo_->stop();
        if (thread_.joinable()) thread_.join();
        DeleteDir(dir_);
    }

    std::set<std::string> search(const std::string& textUtf8, bool byAuthor) {
        auto sink = std::make_shared<Rows>();
        // The text is converted to GBK before the search. `wait()` blocks until the search has
        // ended, so `rows` is complete when it is copied.
        search::TThreadSearch s(search::enabledSites("", block0_),
                                {utf8ToGbk(textUtf8), byAuthor, false}, {}, sink);
        s.start();
        s.wait();
        return sink->rows;
    }

    std::string dir_, block0_, block1_;
    int port_ = 0;
    std::unique_ptr<DemoSites> demo_;
    std::thread thread_;
};

TEST_F(DemoSearch, ByNameAndByAuthorFindAddressesThatHaveARule) {
    const std::string p = std::to_string(port_);
    const auto byName = search("青石", false);
    EXPECT_EQ(byName, (std::set<std::string>{"青石巷|墨页书屋（GBK）|林听雨|http://127.0.0.1:" + p +
                                             "/gbk/book/1/"}));
    const auto byAuthor = search("沈青禾", true);
    ASSERT_FALSE(byAuthor.empty());
    bool found = false;
    // Every author row must come from the UTF-8 site on localhost, and at least one must start
    // with "风过竹林|".
    for (const auto& row : byAuthor) {
        EXPECT_NE(row.find("|北窗小说（UTF-8）|沈青禾|http://localhost:" + p + "/utf8/books/"),
                  std::string::npos)
            << row;
        found = found || row.rfind("风过竹林|", 0) == 0;
    }
    EXPECT_TRUE(found);
    // The chapter list address found leads to a site rule, so the novel can be updated.
    const std::string url = "http://127.0.0.1:" + p + "/gbk/book/1/";
    EXPECT_EQ(getdsbykey(block1_, geturlkey(url)).size(), 11u);
}

}  // namespace
}  // namespace lumo::test
