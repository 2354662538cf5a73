// Storing the entries of a list text in the library: new chapters, the site's order, one
// chapter's name and volume.
#include "updating/chapterstore.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "library/library.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "support/loopback_server.h"
#include "templibrary.h"

using namespace lumo;

namespace {

// GBK bytes of the volume name a new row gets when no volume heading comes before its entry.
// Preface in kList shows this, and so does every row once the volume pattern is empty.
const std::string kZhengwen = utf8ToGbk("正文");

// Site rule fields: s2 entry pattern, s3 name, s4 address, s5 volume pattern, s6 volume name.
std::vector<std::string> fields(std::string s5 = "<h3>(.*?)</h3>", std::string s6 = "$1",
                                std::string s4 = "[webpath]$1") {
    // Eleven fields, with only the list cut (1) and s2 to s6 filled. Tests shorten the array or
    // break one pattern to reach stozj's failure paths.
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

// Four entries. Preface comes before any <h3>, so it falls under kZhengwen; Chapters 1 and 2 sit
// under Volume One and Chapter 3 under Volume Two. Through [webpath], each relative href becomes W
// plus the file name.
const std::string kList =
    "<div id='list'><a href='0.html'>Preface</a><h3>Volume One</h3>"
    "<a href='1.html'>Chapter 1</a><a href='2.html'>Chapter 2</a><h3>Volume Two</h3>"
    "<a href='3.html'>Chapter 3</a></div>";

class ChapterStore : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok());
        bookid = db.addNovel();
        ASSERT_GT(bookid, 0);
        // The [webpath] in s4 reads this value and turns href '1.html' into W + "1.html". TearDown
        // empties it so no later test inherits this folder.
        webpath() = "http://site.test/book/7/";
    }
    void TearDown() override { webpath().clear(); }

    // (paix, volume, name, address) of the novel's rows in position order.
    std::vector<std::tuple<int, std::string, std::string, std::string>> rows() {
        std::vector<std::tuple<int, std::string, std::string, std::string>> out;
        for (const auto& r :
             db.library().chaptersForExport(bookid).value_or(std::vector<ExportRow>{}))
            out.emplace_back(r.paix, r.fenjuanname, r.zhangjiename, r.zhangjieurl);
        return out;
    }
    // Every row stored here gets volume "v", which tells it apart from the rows stozj writes.
    void add(const std::string& name, const std::string& url, int paix) {
        ASSERT_TRUE(db.library().addChapter(bookid, name, "v", url, paix));
    }

    test::TempLibrary db;
    int bookid = 0;
};

using Rows = std::vector<std::tuple<int, std::string, std::string, std::string>>;
const std::string W = "http://site.test/book/7/";

}  // namespace

TEST_F(ChapterStore, AppendsNewChaptersAfterTheLastPosition) {
    add("old", W + "1.html", 10);
    // 1.html is already stored at paix 10, so only three entries are new. They take 11, 12 and 13
    // in list order, and the old row keeps its own name and volume.
    EXPECT_EQ(stozj(db.library(), kList, bookid, fields()), 3);
    EXPECT_EQ(rows(), (Rows{{10, "v", "old", W + "1.html"},
                            {11, kZhengwen, "Preface", W + "0.html"},
                            {12, "Volume One", "Chapter 2", W + "2.html"},
                            {13, "Volume Two", "Chapter 3", W + "3.html"}}));
    // A second run finds every address stored, whatever its case.
    EXPECT_EQ(stozj(db.library(), kList, bookid, fields()), 0);
    // This s4 builds upper-case addresses, yet they still match the stored lower-case ones, so
    // nothing is added.
    EXPECT_EQ(stozj(db.library(), kList, bookid,
                    fields("<h3>(.*?)</h3>", "$1", "HTTP://SITE.TEST/BOOK/7/$1")),
              0);
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ChapterStore, AddressesAreTrimmedAndDuplicatesStoredOnce) {
    const std::string list =
        "<a href=' \t1.html '>A</a><a href='1.html'>B</a><a href='2.html'> C </a>";
    // With no volume pattern and a bare "$1" address, every row falls under kZhengwen and keeps
    // its trimmed href. B's address equals A's once trimmed, so only A and C are stored, at 1 and
    // 2 on an empty novel. C's name loses its spaces as well.
    EXPECT_EQ(stozj(db.library(), list, bookid, fields("", "", "$1")), 2);
    EXPECT_EQ(rows(), (Rows{{1, kZhengwen, "A", "1.html"}, {2, kZhengwen, "C", "2.html"}}));
    EXPECT_EQ(stozj(db.library(), "<a href='  1.html'>A</a>", bookid, fields("", "", "$1")), 0);
}

TEST_F(ChapterStore, AFailingEntryIsSkippedAndTheOthersStay) {
    ASSERT_TRUE(db.rawSql(
        "CREATE TRIGGER refuse BEFORE INSERT ON book_zhangjie WHEN NEW.zhangjiename = 'Chapter 1' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // The trigger aborts only Chapter 1's insert, and stozj returns 3, the rows actually stored.
    // The other rows keep the positions they would have had with Chapter 1 in place.
    EXPECT_EQ(stozj(db.library(), kList, bookid, fields()), 3);
    // The refused entry keeps its number: a gap.
    EXPECT_EQ(rows(), (Rows{{1, kZhengwen, "Preface", W + "0.html"},
                            {3, "Volume One", "Chapter 2", W + "2.html"},
                            {4, "Volume Two", "Chapter 3", W + "3.html"}}));
}

TEST_F(ChapterStore, NothingHappensWithoutEntries) {
    add("old", W + "1.html", 5);
    for (const std::string& list : {std::string(), std::string("no entries here")})
        EXPECT_EQ(stozj(db.library(), list, bookid, fields()), 0);
    auto bad = fields();
    // This entry pattern has an unclosed group. As the final rows check shows, each call below
    // ends without touching the stored rows.
    bad[2] = "<a href='(.*?'>";
    EXPECT_EQ(stozj(db.library(), kList, bookid, bad), 0);
    stozjpx(db.library(), kList, bookid, bad);
    EXPECT_FALSE(regetzjfjnm(db.library(), kList, bookid, 1, W + "1.html", bad));
    EXPECT_EQ(stozj(db.library(), kList, bookid, {"too", "few"}), 0);
    EXPECT_EQ(rows(), (Rows{{5, "v", "old", W + "1.html"}}));
    // A closed library: every entry's lookup fails, nothing is stored, nothing crashes.
    db.library().connectionend();
    EXPECT_EQ(stozj(db.library(), kList, bookid, fields()), 0);
}

TEST_F(ChapterStore, SiteOrder) {
    add("c3", W + "3.html", 1);
    add("c1", W + "1.HTML", 2);
    add("gone", W + "9.html", 3);
    add("c0", W + "0.html", 4);
    // The rows found on the list (c3, c1 and c0) held positions 1, 2 and 4. They get those same
    // positions back in site order: c0, then c1, then c3. Gone is absent from the list and keeps
    // 3, and 1.HTML counts as 1.html.
    stozjpx(db.library(), kList, bookid, fields());
    EXPECT_EQ(rows(), (Rows{{1, "v", "c0", W + "0.html"},
                            {2, "v", "c1", W + "1.HTML"},
                            {3, "v", "gone", W + "9.html"},
                            {4, "v", "c3", W + "3.html"}}));
}

TEST_F(ChapterStore, NameAndVolumeOfOneRow) {
    add("old name", W + "2.html", 1);
    add("other", W + "3.html", 2);
    // The two rows just added are taken to have consecutive ids, so one below the newest is the
    // "old name" row.
    const int id = db.library().newestChapter(bookid).row->zhangjieid - 1;
    auto e = regetzjfjnm(db.library(), kList, bookid, id, W + "2.html", fields());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Chapter 2");
    EXPECT_EQ(e->volume, "Volume One");
    EXPECT_EQ(rows(), (Rows{{1, "Volume One", "Chapter 2", W + "2.html"},
                            {2, "v", "other", W + "3.html"}}));
    // The row's address must match exactly, case counted.
    EXPECT_FALSE(regetzjfjnm(db.library(), kList, bookid, id, W + "2.HTML", fields()));
}

TEST_F(ChapterStore, VolumesAndChaptersFromALoopbackSite) {
    const std::string page =
        "<html>header<div id='list'><h3>Volume One</h3><a href='1.html'>Chapter 1</a>"
        "<a href='2.html'>Chapter 2</a><h3>Volume Two</h3><a href='3.html'>Chapter 3</a></div>"
        "footer</html>";
    test::LoopbackServer server([&](httplib::Server& s) {
        s.Get("/book/7/index.html", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(page, "text/html");
        });
    });
    const auto f = fields();
    // opurl fetches the served page and guizstr cuts it with the list field. The expected
    // addresses use the server's folder rather than the value SetUp put in webpath(). No entry
    // comes before the first <h3>, so no row falls under kZhengwen.
    const std::string listText = guizstr(opurl(server.url("/book/7/index.html")), f[1]);
    EXPECT_EQ(stozj(db.library(), listText, bookid, f), 3);
    const std::string w = server.url("/book/7/");
    EXPECT_EQ(rows(), (Rows{{1, "Volume One", "Chapter 1", w + "1.html"},
                            {2, "Volume One", "Chapter 2", w + "2.html"},
                            {3, "Volume Two", "Chapter 3", w + "3.html"}}));
}
