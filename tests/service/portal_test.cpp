// Portal data from the service: the top lists, the pages their nodes open, "addbook" commands,
// the notices and the latest updates rows.
#include "service/portal.h"

#include "service/notices.h"
#include "service_fixture.h"

namespace lumo::test {
namespace {

// Each test on this fixture runs against a live service; the plain TEST cases below need none and
// build their input by hand.
class PortalTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // startService comes after the base SetUp, once the program folder and settings exist; it
        // replaces frame_, which until then points at a port that refuses connections.
        startService();
    }
};

TEST_F(PortalTest, TopListsFromThePortalPageAndTheirPages) {
    auto lists = service::fetchTopLists(frame_);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0].name, gbk("总榜"));
    EXPECT_EQ(lists[2].name, gbk("书站"));
    ASSERT_EQ(lists[1].links.size(), 3u);
    EXPECT_EQ(lists[1].links[0].text, gbk("都市言情"));
    EXPECT_EQ(lists[1].links[0].href, "top.php?id=city");

    // A link node opens its page below lumopage/; the root and a list open the portal.
    const std::string page = service::toptreeUrl(frame_, 2, lists[0].links[0].href);
    EXPECT_EQ(page, base() + "lumopage/top.php?id=hot");
    EXPECT_EQ(service::toptreeUrl(frame_, 1, ""), base() + "lumopage/lp_bookweb.php");
    EXPECT_EQ(service::toptreeUrl(frame_, 0, ""), frame_.portalUrl());

    // The list page carries "addbook" links the command parser reads.
    std::string html = service::serviceText(page);
    size_t at = html.find("about:blank?[act/addbook]");
    ASSERT_NE(at, std::string::npos);
    // Cuts from the marker to the next double quote, which is the rest of the quoted href value
    // without its closing quote.
    std::string href = html.substr(at, html.find('"', at) - at);
    auto command = service::addbookCommand(href);
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->bookname.empty());
    EXPECT_EQ(command->yange, "1");
    // rfind with position 0 only matches at the start, so this checks the prefix.
    EXPECT_EQ(command->bookurl.rfind("http://", 0), 0u);

    // A refused connection gives an empty list, not an error.
    EXPECT_TRUE(service::fetchTopLists(deadFrame()).empty());
}

// After the leading 1, each of the four digits switches one view, in order: 11001 shows in views 1
// and 4 only.
TEST(ShowbarTest, TagDigitsSayTheViews) {
    struct Case {
        int tag;
        bool views[4];
    };
    const Case cases[] = {
        {11111, {true, true, true, true}},    {11000, {true, false, false, false}},
        {10111, {false, true, true, true}},   {11001, {true, false, false, true}},
        {10010, {false, false, true, false}}, {10001, {false, false, false, true}},
    };
    for (const auto& c : cases)
        for (int view = 1; view <= 4; ++view)
            EXPECT_EQ(service::showbarVisible(c.tag, service::viewCode(view)), c.views[view - 1])
                << c.tag << " in view " << view;
    // View 0 is shown by no tag, even one with every digit set.
    EXPECT_FALSE(service::showbarVisible(11111, service::viewCode(0)));
}

TEST(TopListsTest, ColonsGoAndAbsoluteLinksTurnRelative) {
    auto lists = service::parseTopLists(
        "<DIV class=\"webdiv\">A:B</div><div class=\"topdiv\"><a href=\"http://x/y\">X</a>"
        "<a href=\"list.php?id=3\">Y</a></div><div class=\"webdiv\">broken</div>"
        "<div class=\"webdiv\">C</div><div class=\"topdiv\"></div>");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "AB");
    ASSERT_EQ(lists[0].links.size(), 2u);
    EXPECT_EQ(lists[0].links[0].href, "http//x/y");
    EXPECT_EQ(lists[0].links[1].text, "Y");
    service::ServiceFrame frame("http://svc/");
    EXPECT_EQ(service::toptreeUrl(frame, 2, lists[0].links[0].href),
              "http://svc/lumopage/http//x/y");
    // The second pair takes its name from the first webdiv after the broken one.
    EXPECT_EQ(lists[1].name, "broken</div><div class=\"webdiv\">C");
    // A topdiv with no links still makes a list; it is not dropped.
    EXPECT_TRUE(lists[1].links.empty());
}

// Only an about:blank? address with act exactly "addbook" is a command. The scheme matches without
// case, but parameter names and values keep theirs. A 70000-character value rejects the whole
// command.
TEST(CommandTest, AddbookValues) {
    using C = service::AddBookCommand;
    struct Case {
        std::string address;
        std::optional<C> expected;
    };
    const Case cases[] = {
        {"about:blank?[act/addbook][booktype/T][bookurl/http://h/1/][yange/1][authorname/A]"
         "[bookname/Tom%20$@X@$]",
         C{"Tom [X]", "A", "T", "http://h/1/", "1"}},
        {"ABOUT:BLANK?[bookname/N][act/addbook]", C{"N", "", "", "", ""}},  // any order
        {"about:blank?[act/addbook]", C{}},
        {"about:blank?[ACT/addbook][bookname/N]", std::nullopt},  // names keep their case
        {"about:blank?[act/AddBook]", std::nullopt},
        {"about:blank?[act/dskin]", std::nullopt},
        {"http://x/?[act/addbook]", std::nullopt},
        {"about:blank?[act/addbook][bookname/" + std::string(70000, 'x') + "]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service::addbookCommand(c.address), c.expected) << c.address.substr(0, 80);

    EXPECT_EQ(service::geturlcansx("about:blank?[a/x][b/y", "b"), "y");  // unclosed: to the end
    EXPECT_EQ(service::geturlcansx("about:blank?[a/x]", "c"), "");
    // Only %20 is decoded; $@ and @$ become the brackets, and "%41" stays as written.
    EXPECT_EQ(service::geturlcansx("about:blank?[a/x%20%20y$@@$%41]", "a"), "x  y[]%41");
}

TEST_F(PortalTest, NoticesRotateInOrder) {
    auto notices = service::fetchNotices(frame_);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].url, base() + "forum.php");
    EXPECT_EQ(notices[2].text, gbk("中文朗读使用说明"));

    service::NoticeRotation rotation;
    auto idle = rotation.txtadv();
    EXPECT_FALSE(idle.shown);
    // Before any notices, a step shows nothing and asks for the next try after 600000 ms.
    EXPECT_EQ(idle.intervalMs, 600000);
    // An empty fill, as from a dead service, leaves the rotation open to a later fill.
    rotation.fill(service::fetchNotices(deadFrame()));
    EXPECT_TRUE(rotation.empty());

    rotation.fill(notices);
    rotation.fill({{"other", ""}});  // filled once per run
    // Seven steps wrap the three notices as 0,1,2,0,1,2,0, each 60000 ms apart.
    for (int i = 0; i < 7; ++i) {
        auto step = rotation.txtadv();
        EXPECT_TRUE(step.shown);
        EXPECT_EQ(step.intervalMs, 60000);
        EXPECT_EQ(step.notice, notices[i % 3]) << i;
        EXPECT_EQ(rotation.currentUrl(), notices[i % 3].url);
    }
}

TEST_F(PortalTest, LatestUpdatesRows) {
    auto type = library_.appendType("t");
    auto book = library_.appendNovel(*type, gbk("书"), "", "http://a/");
    ASSERT_TRUE(book);
    ASSERT_TRUE(library_.addChapter(*book, gbk("第一章"), gbk("卷一"), "http://a/1", 1));
    ASSERT_TRUE(library_.addChapter(*book, gbk("第二章"), "", "http://a/2", 2));
    // chapterKnown looks the chapter up by its URL to get the row that the setters below need.
    auto first = library_.chapterKnown(*book, "http://a/1");
    ASSERT_TRUE(first.found());
    ASSERT_TRUE(library_.setReadState(*book, *first.row, 1));
    ASSERT_TRUE(library_.setChapterCount(*book, *first.row, 1234));

    // One row per chapter. Here the unread second chapter comes first with image 4, and the read
    // first chapter has image 5.
    auto rows = service::drawnewdlv(library_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].caption, gbk("书"));
    EXPECT_EQ(rows[0].subItems[0], gbk("第二章"));
    EXPECT_EQ(rows[0].imageIndex, 4);
    const auto& r = rows[1];
    EXPECT_EQ(r.imageIndex, 5);
    ASSERT_EQ(r.subItems.size(), 7u);
    // The remaining sub-items carry the value given to setChapterCount, the volume, the chapter
    // URL, then the book id and chapter row as decimal text.
    EXPECT_EQ(r.subItems[1].size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
    EXPECT_EQ(r.subItems[2], "1234");
    EXPECT_EQ(r.subItems[3], gbk("卷一"));
    EXPECT_EQ(r.subItems[4], "http://a/1");
    EXPECT_EQ(r.subItems[5], std::to_string(*book));
    EXPECT_EQ(r.subItems[6], std::to_string(*first.row));
}

}  // namespace
}  // namespace lumo::test
