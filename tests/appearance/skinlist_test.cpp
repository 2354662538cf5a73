// The installed skin list: the entry format, installing (a re-installed skin moves to the
// top), removing, file names that may be written, and values shown as text.
#include "appearance/skinlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "service/portal.h"

using namespace lumo;
using namespace lumo::skin;

namespace {

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

std::string entry(const char* file, const char* name) {
    return skinEntry(file, gbk(name), std::string("http://s/") + file + ".png");
}

}  // namespace

TEST(SkinList, EntryIsTheConcatenationOfItsPieces) {
    EXPECT_EQ(skinEntry("ink.skn", gbk("水墨"), "http://s/p.png"),
              gbk("<DIV class=item><A href=\"about:blank?[act/uskin][skinname/ink.skn]\">"
                  "<IMG src=\"http://s/p.png\" title=\"水墨\"></A><SPAN title=\"水墨\">"
                  "<A href=\"about:blank?[act/sskin][skinname/ink.skn]\"><img src=\"del.gif\">"
                  "</A>水墨</SPAN></DIV>"));
}

TEST(SkinList, InstallingPutsTheEntryOnTopOnce) {
    std::string list = withSkinInstalled("", "a.skn", gbk("甲"), "http://s/a.skn.png");
    EXPECT_EQ(list, entry("a.skn", "甲") + "\r\n");
    list = withSkinInstalled(list, "b.skn", gbk("乙"), "http://s/b.skn.png");
    list = withSkinInstalled(list, "c.skn", gbk("丙"), "http://s/c.skn.png");
    EXPECT_EQ(list, entry("c.skn", "丙") + "\r\n" + entry("b.skn", "乙") + "\r\n" +
                        entry("a.skn", "甲") + "\r\n");
    // Re-installing the middle one moves it to the top; the list never holds it twice.
    list = withSkinInstalled(list, "b.skn", gbk("乙二"), "http://s/b.skn.png");
    EXPECT_EQ(list, entry("b.skn", "乙二") + "\r\n" + entry("c.skn", "丙") + "\r\n" +
                        entry("a.skn", "甲") + "\r\n");
    // A name that only begins like another is a different skin.
    list = withSkinInstalled(list, "b.sk", gbk("丁"), "http://s/b.sk.png");
    EXPECT_NE(list.find(skinMarker("b.skn")), std::string::npos);

    list = withSkinRemoved(list, "c.skn");
    EXPECT_EQ(list.find(skinMarker("c.skn")), std::string::npos);
    EXPECT_EQ(list.find("\r\n\r\n"), std::string::npos);
    for (const char* f : {"b.sk", "b.skn", "a.skn"}) list = withSkinRemoved(list, f);
    EXPECT_EQ(list, "");
    EXPECT_EQ(withSkinRemoved("", "x.skn"), "");
}

TEST(SkinList, ValuesFromTheServiceStayText) {
    // A name with markup shows as text; a file name with brackets goes through the command
    // link and comes back whole.
    const std::string file = "a]b[c.skn";
    const std::string e = skinEntry(file, "<img src=x onerror=alert(1)>\"", "p.png\"><b>");
    EXPECT_EQ(e.find("<img src=x"), std::string::npos);
    EXPECT_EQ(e.find("<b>"), std::string::npos);
    EXPECT_NE(e.find("&lt;img src=x onerror=alert(1)&gt;&quot;"), std::string::npos);
    const size_t href = e.find("about:blank?[act/uskin]");
    const std::string link = e.substr(href, e.find('"', href) - href);
    EXPECT_EQ(service::geturlcansx(link, "skinname"), file);
    // Removing finds the entry by the same writing.
    EXPECT_EQ(withSkinRemoved(e + "\r\n", file), "");
}

TEST(SkinList, PlainSkinNames) {
    for (const char* ok : {"ink.skn", "a..b.skn", "夜.skn", "x]y.skn", "skin.txt.skn"})
        EXPECT_TRUE(isPlainSkinName(gbk(ok))) << ok;
    for (const char* bad : {"", ".", "..", "../x.skn", "a/b.skn", "a\\b.skn", "C:x.skn", "skin.txt",
                            "SKIN.HTML", "del.gif", "a\nb", "a\tb"})
        EXPECT_FALSE(isPlainSkinName(bad)) << bad;
    EXPECT_FALSE(isPlainSkinName(std::string(kMaxSkinNameBytes + 1, 'a')));
}

TEST(SkinList, ReadAndWriteInTheProgramFolder) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumo-skinlist-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setProgramFolder(dir.string() + "/");
    EXPECT_EQ(readSkinList(), std::string());  // no file yet: an empty list
    ASSERT_TRUE(writeSkinList("a\r\nb"));
    EXPECT_EQ(readSkinList(), std::string("a\r\nb\r\n"));
    ASSERT_TRUE(writeFileAtomic(skinPath("skin.txt"), std::string(kMaxSkinListBytes + 1, 'x')));
    EXPECT_FALSE(readSkinList().has_value());  // too large: neither read nor rewritten
    setProgramFolder("");
    std::filesystem::remove_all(dir);
}
