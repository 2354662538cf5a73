// The network bookshelf against the service: uploads, save, clear, the rejected account, and
// downloading into the local library.
#include "service/webstack.h"

#include <httplib.h>

#include "service/searchset.h"
#include "service/webstacklist.h"
#include "service_fixture.h"

namespace lumo::test {
namespace {

using service::BookRecord;
using service::ReplyKind;

// Each test starts with user "bob" (password "pw") added and the service started, and account_
// then logged in. Calls through frame_ with account_ therefore reach a live service under valid
// credentials.
class WebstackTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        addUser("bob", "pw");
        startService();
        account_.login("bob", "pw");
    }

    // Two categories with novels, in the order the shelf shows them.
    void fillShelf() {
        // The categories are appended city first and fantasy second. The shelf lists them in that
        // order, so shelfRows puts both city novels ahead of the fantasy one even though the
        // fantasy novel is appended first.
        auto city = library_.appendType(gbk("都市"));
        auto fantasy = library_.appendType(gbk("玄幻"));
        ASSERT_TRUE(city && fantasy);
        ASSERT_TRUE(library_.appendNovel(*fantasy, gbk("星海"), gbk("甲"), "http://a/1/"));
        ASSERT_TRUE(library_.appendNovel(*city, gbk("长街"), gbk("乙"), "http://a/2/"));
        // This title mixes an apostrophe, quotes, an ampersand and a percent sign, its author is
        // empty, and its address carries a query string, so uploads must carry these characters
        // unchanged.
        ASSERT_TRUE(library_.appendNovel(*city, "O'Brien & \"Co\" 100%", "", "http://a/3/?x=1&y"));
    }

    // These are the rows localShelf is expected to give: grouped by category in shelf order, and
    // within a category in the order appended. Each record holds name, author, category name and
    // address.
    std::vector<BookRecord> shelfRows() {
        return {{gbk("长街"), gbk("乙"), gbk("都市"), "http://a/2/"},
                {"O'Brien & \"Co\" 100%", "", gbk("都市"), "http://a/3/?x=1&y"},
                {gbk("星海"), gbk("甲"), gbk("玄幻"), "http://a/1/"}};
    }

    // These are the credentials every fixture test sends. SetUp logs them in.
    service::Account account_;
};

TEST_F(WebstackTest, UploadOneNovelThenTheWholeShelf) {
    fillShelf();
    auto shelf = service::localShelf(library_);
    ASSERT_TRUE(shelf);
    EXPECT_EQ(*shelf, shelfRows());

    // One novel is sent with its category's name; a novel that is gone gives nothing.
    auto types = library_.typesForShelf();
    ASSERT_TRUE(types && types->size() == 2);
    auto fantasy = library_.novelsOfType((*types)[1].typeid_);
    ASSERT_TRUE(fantasy && fantasy->size() == 1);
    auto one = service::novelRecord(library_, fantasy->front().bookid);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, shelfRows()[2]);
    // Id 999 belongs to no novel of this library, so novelRecord yields an empty result instead of
    // a record.
    EXPECT_FALSE(service::novelRecord(library_, 999));

    EXPECT_EQ(service::uploadBooks(frame_, account_, {*one}), ReplyKind::Ok);
    auto stack = service::getstack(frame_, account_);
    EXPECT_EQ(stack.kind, ReplyKind::Ok);
    EXPECT_EQ(stack.rows, (std::vector<BookRecord>{shelfRows()[2]}));

    // The service keeps what it has and appends the rest.
    EXPECT_EQ(service::upbookall(frame_, account_, library_), ReplyKind::Ok);
    auto all = service::getstack(frame_, account_);
    EXPECT_EQ(all.kind, ReplyKind::Ok);
    std::vector<BookRecord> expected{shelfRows()[2], shelfRows()[0], shelfRows()[1]};
    EXPECT_EQ(all.rows, expected);
}

TEST_F(WebstackTest, SaveReplacesTheListInOrderAndClearEmptiesIt) {
    auto rows = shelfRows();
    EXPECT_EQ(service::savestack(frame_, account_, rows), ReplyKind::Ok);
    EXPECT_EQ(service::getstack(frame_, account_).rows, rows);
    // Swapping rows 0 and 2 and dropping the last one leaves [row2, row1]. The second getstack
    // proves that a save replaces the stored list in the new order rather than merging with it.
    std::swap(rows[0], rows[2]);
    rows.pop_back();
    EXPECT_EQ(service::savestack(frame_, account_, rows), ReplyKind::Ok);
    EXPECT_EQ(service::getstack(frame_, account_).rows, rows);

    EXPECT_EQ(service::clearstack(frame_, account_), ReplyKind::Ok);
    auto cleared = service::getstack(frame_, account_);
    EXPECT_EQ(cleared.kind, ReplyKind::Ok);
    EXPECT_TRUE(cleared.rows.empty());

    // An empty save sends the account and "upcount=0" only.
    EXPECT_EQ(service::stackForm(account_, {}),
              (std::vector<std::string>{"username=bob", "password=pw", "upcount=0"}));
    // An empty save is still answered Ok, so an empty list is a valid thing to store.
    EXPECT_EQ(service::savestack(frame_, account_, {}), ReplyKind::Ok);
}

// What the reader sends comes back as the same novels, angle brackets and all; a text that
// would break the reply's records is refused at upload, and nothing is stored.
TEST_F(WebstackTest, UploadedNovelsComeBackAsTheSameNovels) {
    // Every field holds angle brackets or tag-like fragments that are not the reply's record tags.
    // Each must come back byte for byte through both savestack and uploadBooks.
    const std::vector<BookRecord> odd{
        {"<b>" + gbk("书") + "</b>", "</b n>", "<bn", "bn>"},
        {"&lt;/bn&gt;", "<book", "<<" + gbk("青石巷") + ">>", "http://a/?x=<du"},
        {"a<", ">b", "</", "/>"},
    };
    ASSERT_EQ(service::savestack(frame_, account_, odd), ReplyKind::Ok);
    EXPECT_EQ(service::getstack(frame_, account_).rows, odd);
    // Clearing between the two routes means the next comparison sees only what uploadBooks stored.
    ASSERT_EQ(service::clearstack(frame_, account_), ReplyKind::Ok);
    ASSERT_EQ(service::uploadBooks(frame_, account_, odd), ReplyKind::Ok);
    EXPECT_EQ(service::getstack(frame_, account_).rows, odd);

    // Each row hides a record tag in one field (name, author in upper case, category, address)
    // that would end or forge a record in the reply.
    const BookRecord breaking[] = {
        {"x</bn><book>y", "a", "t", "u"},
        {"n", "</AN><BT>", "t", "u"},
        {"n", "a", "</bt><du>http://evil/</du></book><book><bn>forged", "u"},
        {"n", "a", "t", "http://a/</du></book>"},
    };
    for (const auto& row : breaking) {
        // The breaking row is paired with a harmless one, so a refusal shows the whole save is
        // rejected. getstack afterwards still returns odd, the list uploaded before the loop.
        EXPECT_EQ(service::savestack(frame_, account_, {odd[0], row}), ReplyKind::Failure)
            << row.bookname << row.authorname << row.booktype << row.downurl;
        EXPECT_EQ(service::uploadBooks(frame_, account_, {row}), ReplyKind::Failure);
        EXPECT_EQ(service::getstack(frame_, account_).rows, odd);
    }
}

TEST_F(WebstackTest, RejectedAccountAndNoServiceAreTold) {
    // The right user with the wrong password must be answered LoginFail by every call, which is
    // distinct from Failure.
    service::Account wrong("bob", "nope");
    EXPECT_EQ(service::uploadBooks(frame_, wrong, shelfRows()), ReplyKind::LoginFail);
    EXPECT_EQ(service::savestack(frame_, wrong, {}), ReplyKind::LoginFail);
    EXPECT_EQ(service::clearstack(frame_, wrong), ReplyKind::LoginFail);
    EXPECT_EQ(service::getstack(frame_, wrong).kind, ReplyKind::LoginFail);
    auto down = service::downstack(frame_, wrong, library_);
    EXPECT_EQ(down.kind, ReplyKind::LoginFail);
    // A refused download adds nothing to the local library.
    EXPECT_TRUE(down.result.added.empty());

    // Calls through deadFrame reach no service, so they report Failure rather than LoginFail.
    auto dead = deadFrame();
    EXPECT_EQ(service::uploadBooks(dead, account_, shelfRows()), ReplyKind::Failure);
    EXPECT_EQ(service::clearstack(dead, account_), ReplyKind::Failure);
    EXPECT_EQ(service::getstack(dead, account_).kind, ReplyKind::Failure);
}

TEST_F(WebstackTest, DownloadingTwiceAddsNoDuplicatesAndMakesCategories) {
    auto existing = library_.appendType("Wuxia");
    ASSERT_TRUE(existing);
    ASSERT_TRUE(library_.appendNovel(*existing, gbk("旧书"), "", "http://b/0/"));
    // Row 0 matches the existing novel. Row 1's category differs from "Wuxia" only in case. Rows 2
    // and 3 share a new category, and row 4 repeats row 3's address in another case.
    std::vector<BookRecord> net{
        {gbk("旧书"), "", "Wuxia", "http://b/0/"},         // already on the shelf
        {gbk("新书"), gbk("丙"), "wuxia", "http://b/1/"},  // the category in another case
        {gbk("甲书"), "", gbk("新分类"), "http://b/2/"},
        {gbk("乙书"), "", gbk("新分类"), "http://b/3/"},
        {gbk("乙书"), "", gbk("新分类"), "http://B/3/"},  // the same address in another case
    };
    ASSERT_EQ(service::savestack(frame_, account_, net), ReplyKind::Ok);

    auto first = service::downstack(frame_, account_, library_);
    EXPECT_EQ(first.kind, ReplyKind::Ok);
    // Of five rows, row 0 is already local and row 4's address matches row 3 without regard to
    // case, so 2 are skipped and 3 added. Row 1 joins the existing type, and a single new type
    // serves rows 2 and 3.
    ASSERT_EQ(first.result.added.size(), 3u);
    EXPECT_EQ(first.result.skipped, 2);
    EXPECT_EQ(first.result.added[0].record, net[1]);
    EXPECT_EQ(first.result.added[0].typeid_, *existing);
    ASSERT_EQ(first.result.typesMade.size(), 1u);
    EXPECT_EQ(first.result.added[1].typeid_, first.result.typesMade[0]);

    auto second = service::downstack(frame_, account_, library_);
    EXPECT_EQ(second.kind, ReplyKind::Ok);
    EXPECT_TRUE(second.result.added.empty());
    // On the second run every address is already in the library, so all five are skipped.
    EXPECT_EQ(second.result.skipped, 5);

    auto types = library_.typesForShelf();
    ASSERT_TRUE(types);
    ASSERT_EQ(types->size(), 2u);
    EXPECT_EQ((*types)[1].typename_, gbk("新分类"));
    auto shelf = service::localShelf(library_);
    ASSERT_TRUE(shelf);
    // The library holds the old novel plus the three added.
    EXPECT_EQ(shelf->size(), 4u);
}

TEST_F(WebstackTest, SearchSettingsKeepTheirLinesAndNeedThePassword) {
    // The text is stored and returned exactly, CR LF line ends included.
    const std::string lines = "s1,1\r\ns2,0\r\n";
    EXPECT_EQ(service::searchsetsave(frame_, account_, lines), ReplyKind::Ok);
    auto got = service::getsearchset(frame_, account_);
    EXPECT_EQ(got.kind, ReplyKind::Ok);
    EXPECT_EQ(got.text, lines);
    service::Account wrong("bob", "nope");
    EXPECT_EQ(service::searchsetsave(frame_, wrong, ""), ReplyKind::LoginFail);
    auto refused = service::getsearchset(frame_, wrong);
    EXPECT_EQ(refused.kind, ReplyKind::LoginFail);
    // A refused read returns empty text alongside LoginFail.
    EXPECT_EQ(refused.text, "");
}

// The window's list: search with wrap, the shared sort direction, drag, marks and delete.
TEST(WebstackListTest, SearchSortDragAndMarks) {
    // This list is a standalone model with no service behind it.
    service::WebstackList list;
    list.load({{"alpha", "x", "c1", "u1"},
               {"Beta", "Amy", "c2", "u2"},
               {"gamma", "bob", "c3", "u3"},
               {"delta", "amy", "c4", "u4"}});
    // Search: after the selection, then wrapping up to it; without a selection no wrap.
    EXPECT_EQ(list.search("amy", -1), 3);
    // Nothing follows row 3, so the search wraps to row 0, "alpha", the first match.
    EXPECT_EQ(list.search("a", 3), 0);
    EXPECT_EQ(list.search("alpha", 3), 0);
    EXPECT_EQ(list.search("alpha", 0), 0);  // the selected row itself comes last
    EXPECT_EQ(list.search("Amy", 1), 1);    // letter case counts: row 3 "amy" is no match
    // A pattern found nowhere, and an empty pattern, both give no row.
    EXPECT_EQ(list.search("zzz", -1), std::nullopt);
    EXPECT_EQ(list.search("", -1), std::nullopt);

    // This lambda joins the book names in the current row order, each followed by a space, so an
    // order can be compared as one string.
    auto names = [&] {
        std::string out;
        for (const auto& r : list.rows()) out += r.record.bookname + " ";
        return out;
    };
    // One direction flag for all columns: descending, ascending, descending.
    list.sortByColumn(0);
    // The first sort on column 0 is descending and ignores letter case: gamma, delta, Beta, alpha.
    // A case-sensitive order would have put Beta last.
    EXPECT_EQ(names(), "gamma delta Beta alpha ");
    list.sortByColumn(0);
    EXPECT_EQ(names(), "alpha Beta delta gamma ");
    list.sortByColumn(1);  // authors: x, bob, Amy/amy (kept in order), descending
    // The shared flag flips again to descending. Authors order x, bob, then Amy and amy, which
    // compare equal and keep their earlier order (Beta before delta), so the sort is stable.
    EXPECT_EQ(names(), "alpha gamma Beta delta ");

    // Drag: the last row onto the first goes first; the first onto the last goes just above it.
    EXPECT_EQ(list.drop(3, 0), 0);
    EXPECT_EQ(names(), "delta alpha gamma Beta ");
    // Dropping row 0 onto row 3 returns 2, because removing the row above shifts the target up by
    // one.
    EXPECT_EQ(list.drop(0, 3), 2);
    EXPECT_EQ(names(), "alpha gamma delta Beta ");
    // Dropping a row onto itself, or onto index 4 past the last of four rows, returns nothing and
    // leaves the order as it is.
    EXPECT_EQ(list.drop(1, 1), std::nullopt);
    EXPECT_EQ(list.drop(1, 4), std::nullopt);

    list.rows()[1].checked = true;
    // rows() gives mutable entries. Checking row 1 and inverting leaves rows 0, 2 and 3 checked.
    list.invertChecks();
    EXPECT_EQ(list.checkedRecords().size(), 3u);
    list.setAllChecked(false);
    list.rows()[0].checked = list.rows()[3].checked = true;
    // Rows 0 and 3 (alpha, Beta) are checked, so deleting them leaves gamma and delta.
    list.deleteChecked();
    EXPECT_EQ(names(), "gamma delta ");
    EXPECT_EQ(list.records().size(), 2u);
}

// A service that answers what it likes.
class HostileService {
  public:
    // Every POST and GET path is answered with reply(path) as plain text. The server is bound
    // before the thread starts, so port_ is known by the time frame() is called.
    explicit HostileService(std::function<std::string(const std::string& path)> reply) {
        server_.Post(".*", [reply](const httplib::Request& req, httplib::Response& res) {
            res.set_content(reply(req.path), "text/plain");
        });
        server_.Get(".*", [reply](const httplib::Request& req, httplib::Response& res) {
            res.set_content(reply(req.path), "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop() is called, which is why it runs on its own thread.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HostileService() {
        // stop() makes the listening thread return, so the join that follows can finish.
        server_.stop();
        thread_.join();
    }
    service::ServiceFrame frame() const {
        return service::ServiceFrame("http://127.0.0.1:" + std::to_string(port_));
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST(HostileServiceTest, RepliesAreCappedInSizeAndCount) {
    std::string many = "<ok>";
    // This builds kMaxStackRecords + 10 well-formed records after "<ok>". getstack must keep
    // exactly kMaxStackRecords of them and still report Ok.
    for (size_t i = 0; i < service::kMaxStackRecords + 10; ++i)
        many += "<book><bn>" + std::to_string(i) + "</bn><an></an><bt>t</bt><du>u</du></book>";
    // The reply is "<ok>" plus kMaxReplyBytes bytes, four bytes over the cap. clearstack gets it
    // and reports Failure even though the reply starts with "<ok>".
    std::string huge = "<ok>" + std::string(service::kMaxReplyBytes, 'x');
    HostileService hostile(
        [&](const std::string& path) { return path == "/lp_getstack.php" ? many : huge; });
    service::Account account("bob", "pw");
    auto stack = service::getstack(hostile.frame(), account);
    EXPECT_EQ(stack.kind, ReplyKind::Ok);
    EXPECT_EQ(stack.rows.size(), service::kMaxStackRecords);
    EXPECT_EQ(service::clearstack(hostile.frame(), account), ReplyKind::Failure);
}

}  // namespace
}  // namespace lumo::test
