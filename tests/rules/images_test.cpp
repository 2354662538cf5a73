/*
 * Checks how getpt names a picture's kind from its leading bytes, and how stoimg downloads the
 * pictures a chapter's text points to and rewrites their tags. The StoImg fixture gives each test
 * a fresh temporary program folder and points webpath at a loopback server under /c/. That server
 * answers from the pictures map, which tests change between calls so a later fetch returns other
 * bytes. Results are read back from the book folder and sorted by name, so each test can compare
 * the stored files with the names in the rewritten text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>

#include "base/files.h"
#include "base/paths.h"
#include "rules/chapterimages.h"
#include "rules/http.h"
#include "support/loopback_server.h"

using namespace lumo;
namespace fs = std::filesystem;

// Any prefix the table does not name falls back to ".jpg": a single byte, no bytes, and two zero
// bytes all do.
TEST(Getpt, NamesEveryKindByItsFirstTwoBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"BM....", ".bmp"},
        {"\xFF\xD8\xFF", ".jpg"},
        {"GIF89a", ".gif"},
        {"\x0A\x05\x01", ".pcx"},
        {"\x89PNG\r\n", ".png"},
        {"8BPS", ".psd"},
        {"\x59\xA6\x6A\x95", ".ras"},
        {"\x01\xDA\x01", ".sgi"},
        {"II*\0", ".tif"},
        {"MM\0*", ".jpg"},  // big-endian TIFF is not recognised
        {"<html>", ".jpg"},
        {"B", ".jpg"},
        {"", ".jpg"},
        {std::string("\0\0", 2), ".jpg"},
    };
    for (const auto& [bytes, ext] : cases) EXPECT_EQ(getpt(bytes), ext) << bytes;
}

namespace {

// Each body starts with the bytes that decide its kind and ends with its own tag, so a stored file
// can be told apart by its content.
const std::string kPng = "\x89PNG\r\n\x1A\n-png-";
const std::string kGif = "GIF89a-gif-";
const std::string kBmp = "BM-bmp-";

class StoImg : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lumo-images-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of tmpl in place, so home names the folder it made.
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        home = tmpl;
        setProgramFolder(home + "/");
        // With webpath at the server's /c/, the template "[webpath]$1" becomes an address on this
        // server.
        webpath() = server.url("/c/");
    }
    // Both settings are process-wide, so they are reset before the next test runs.
    void TearDown() override {
        setProgramFolder("");
        webpath().clear();
        fs::remove_all(home);
    }
    std::string file(const std::string& rel) {
        std::string bytes;
        // A failed read returns "<missing>", so the mismatch shows up in the check.
        return readFileBytes(home + "/book/" + rel, bytes) ? bytes : "<missing>";
    }
    std::vector<std::string> files(const std::string& rel) {
        std::vector<std::string> names;
        // directory_iterator gives no order, hence the sort; it throws when the folder does not
        // exist.
        for (const auto& e : fs::directory_iterator(home + "/book/" + rel))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Keyed by request path and read at request time. It is declared before server, so the map is
    // built before the handler can read it.
    std::map<std::string, std::string> pictures{
        {"/c/a.jpg", kPng}, {"/c/b.gif", kGif}, {"/c/c.bmp", kBmp}};
    test::LoopbackServer server{[this](httplib::Server& s) {
        s.Get(R"(/c/(.*))", [this](const httplib::Request& req, httplib::Response& r) {
            auto it = pictures.find(req.path);
            // A path that is not in the map gets 404, which is how a failed download is made.
            if (it == pictures.end()) {
                r.status = 404;
                return;
            }
            r.set_content(it->second, "application/octet-stream");
        });
    }};
    std::string home;
};

// The lazy group stops at the first "'>", so several tags on one line give separate matches.
const std::string kPattern = "<img src='(.*?)'>";
const std::string kTemplate = "[webpath]$1";

}  // namespace

TEST_F(StoImg, StoresEachPictureUnderItsNumberAndKind) {
    const std::string text = "1<img src='a.jpg'>2<IMG SRC='b.gif'>3<img src='c.bmp'>";
    // Tags are numbered from 0 in page order. a.jpg is served PNG bytes, so it is stored as 0.png.
    // The upper-case tag is matched too and comes out lower-case.
    EXPECT_EQ(stoimg(text, 12, 345, kPattern, kTemplate),
              "1<img src=\"12\\345\\0.png\">2<img src=\"12\\345\\1.gif\">3"
              "<img src=\"12\\345\\2.bmp\">");
    EXPECT_EQ(files("12/345"), (std::vector<std::string>{"0.png", "1.gif", "2.bmp"}));
    EXPECT_EQ(file("12/345/0.png"), kPng);

    // Fetching the chapter again replaces the files by number.
    pictures["/c/a.jpg"] = kGif;
    EXPECT_EQ(stoimg("<img src='a.jpg'>", 12, 345, kPattern, kTemplate),
              "<img src=\"12\\345\\0.gif\">");
    EXPECT_EQ(file("12/345/0.gif"), kGif);
}

TEST_F(StoImg, EveryKindFromTheSite) {
    // Each body is served at /c/kN and stored as N plus its kind, so k4 becomes 4.png, whose bytes
    // are checked at the end.
    const std::pair<std::string, std::string> kinds[] = {{"BM..", ".bmp"},
                                                         {"\xFF\xD8..", ".jpg"},
                                                         {"GIF8", ".gif"},
                                                         {"\x0A\x05..", ".pcx"},
                                                         {"\x89PNG", ".png"},
                                                         {"8BPS", ".psd"},
                                                         {"\x59\xA6..", ".ras"},
                                                         {"\x01\xDA..", ".sgi"},
                                                         {"II*.", ".tif"},
                                                         {"MM.*", ".jpg"},
                                                         {"", ".jpg"}};
    std::string text, expected;
    std::vector<std::string> names;
    for (size_t n = 0; n < std::size(kinds); ++n) {
        const std::string path = "/c/k" + std::to_string(n);
        pictures[path] = kinds[n].first;
        text += "<img src='k" + std::to_string(n) + "'>";
        names.push_back(std::to_string(n) + kinds[n].second);
        expected += "<img src=\"5\\6\\" + names.back() + "\">";
    }
    EXPECT_EQ(stoimg(text, 5, 6, kPattern, kTemplate), expected);
    // Sorted as strings, the same way files() sorts, so "10.jpg" comes before "2.gif".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(files("5/6"), names);
    EXPECT_EQ(file("5/6/4.png"), "\x89PNG");
}

TEST_F(StoImg, TheSameTagTwiceUsesFileZero) {
    const std::string text = "<img src='a.jpg'>x<img src='a.jpg'>";
    // Both tags name 0.png, yet the second occurrence is still downloaded and kept as 1.png.
    EXPECT_EQ(stoimg(text, 1, 2, kPattern, kTemplate),
              "<img src=\"1\\2\\0.png\">x<img src=\"1\\2\\0.png\">");
    EXPECT_EQ(files("1/2"), (std::vector<std::string>{"0.png", "1.png"}));
}

TEST_F(StoImg, AFailedDownloadStopsAtThatPicture) {
    const std::string text = "<img src='a.jpg'><img src='missing.png'><img src='b.gif'>";
    // The 404 ends the work at that picture: its tag and every later one stay as written, and
    // b.gif is never stored.
    EXPECT_EQ(stoimg(text, 1, 2, kPattern, kTemplate),
              "<img src=\"1\\2\\0.png\"><img src='missing.png'><img src='b.gif'>");
    EXPECT_EQ(files("1/2"), (std::vector<std::string>{"0.png"}));
}

TEST_F(StoImg, NothingHappensWithoutAUsableRule) {
    const std::string text = "<img src='a.jpg'>";
    // Each call has one unusable half: an empty template, an empty pattern, a pattern that does
    // not compile, one that matches nothing, or a group that does not exist, which gives an empty
    // address.
    EXPECT_EQ(stoimg(text, 1, 2, kPattern, ""), text);
    EXPECT_EQ(stoimg(text, 1, 2, "", kTemplate), text);
    EXPECT_EQ(stoimg(text, 1, 2, "<img src='(.*?'>", kTemplate), text);
    EXPECT_EQ(stoimg(text, 1, 2, "nomatch", kTemplate), text);
    EXPECT_EQ(stoimg(text, 1, 2, kPattern, "$2"), text);  // empty address
    EXPECT_FALSE(fs::exists(home + "/book"));
}

TEST_F(StoImg, PageTextNeverReachesThePath) {
    // Hostile addresses and names stay inside the chapter's picture folder.
    pictures["/c/../../x.png"] = kPng;
    const std::string text = "<img src='../../x.png'><img src='/etc/passwd'>";
    stoimg(text, 1, 2, kPattern, kTemplate);
    // Every file written under home must sit directly in book/1/2, whatever the src says.
    for (const auto& e : fs::recursive_directory_iterator(home)) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(e.path().parent_path(), fs::path(home + "/book/1/2")) << e.path();
    }
}
