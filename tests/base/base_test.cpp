/*
 * Tests the base helpers: GBK conversion both ways, the program folder and its environment
 * override, line-break normalisation in readtxt, DeleteDir refusing to follow links,
 * writeFileAtomic replacing whole with an exact mode and never writing through links planted at
 * its temporary names, lenient colour parsing, character counting and markup escaping. Each test
 * that touches files works in its own TempDir, made fresh under /tmp and removed with everything
 * in it when the test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/color.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/text.h"

namespace fs = std::filesystem;
using namespace lumo;

namespace {
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/lumo_base_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

void writeRaw(const std::string& p, const std::string& bytes) {
    // Binary mode writes the bytes unchanged; the temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(p, std::ios::binary) << bytes;
}
}  // namespace

TEST(Gbk, RoundTripsChineseAndMarksWhatGbkLacks) {
    const std::string utf8 = "第一章 abc";
    const std::string gbk = utf8ToGbk(utf8);
    // Each of the three Chinese characters becomes two GBK bytes; ASCII passes as it is.
    EXPECT_EQ(gbk, "\xB5\xDA\xD2\xBB\xD5\xC2 abc");
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
    EXPECT_EQ(utf8ToGbk("a😀b"), "a?b");  // no emoji in GBK
    EXPECT_EQ(utf8ToGbk("a\xFF"
                        "b"),
              "a?b");  // invalid UTF-8
    EXPECT_EQ(gbkToUtf8("a\xFF"
                        "b"),
              "a?b");                       // invalid GBK lead byte
    EXPECT_EQ(gbkToUtf8("ab\xB5"), "ab?");  // truncated double-byte character
    // A NUL byte passes through; the length-3 constructor keeps it from ending the string.
    EXPECT_EQ(gbkToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(gbkToUtf8(""), "");
}

// With the folder cleared, LUMOPAGE_HOME takes its place and gets a trailing slash; without it the
// executable's folder is used, also ending in a slash.
TEST(Paths, EnvironmentOverridesTheExecutableFolder) {
    setProgramFolder("");
    setenv("LUMOPAGE_HOME", "/tmp/lumohome", 1);
    EXPECT_EQ(programFolder(), "/tmp/lumohome/");
    EXPECT_EQ(programPath("config/set.ini"), "/tmp/lumohome/config/set.ini");
    unsetenv("LUMOPAGE_HOME");
    EXPECT_EQ(programFolder().back(), '/');
    setProgramFolder("/x/y");
    EXPECT_EQ(programPath("db/book.dat"), "/x/y/db/book.dat");
    // Cleared again so later tests see no leftover folder.
    setProgramFolder("");
}

// Every line ends in CR LF, a lone CR counts as a line break, the last line gets one, text after a
// NUL is dropped, a UTF-8 byte order mark is kept, and a missing file reads as empty.
TEST(Readtxt, NormalisesLineBreaksAndStopsAtNul) {
    TempDir d;
    EXPECT_EQ(readtxt(d / "missing.txt"), "");
    struct Case {
        std::string raw, expected;
    } cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r\rc", "a\r\nb\r\n\r\nc\r\n"},
        {std::string("ab\0cd\n", 6), "ab\r\n"},
        {"", ""},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx\r\n"},
    };
    for (const auto& c : cases) {
        writeRaw(d / "f.txt", c.raw);
        EXPECT_EQ(readtxt(d / "f.txt"), c.expected);
    }
    EXPECT_EQ(readtxt(d.path.string()), "");  // a folder is not a file
}

TEST(DeleteDir, RemovesNestedTreeButNeverFollowsLinks) {
    TempDir d;
    fs::create_directories(d.path / "outside");
    writeRaw(d / "outside/keep.txt", "keep");
    fs::create_directories(d.path / "victim/a/b");
    writeRaw(d / "victim/a/b/1.txt", "x");
    writeRaw(d / "victim/2.txt", "x");
    // A read-only file inside the tree must still be removed.
    chmod((d / "victim/2.txt").c_str(), 0444);
    fs::create_directory_symlink(d.path / "outside", d.path / "victim/link");
    fs::create_symlink(d.path / "outside/keep.txt", d.path / "victim/filelink");
    // The links inside the tree are removed as links; what they point to stays.
    DeleteDir(d / "victim");
    EXPECT_FALSE(fs::exists(d.path / "victim"));
    EXPECT_TRUE(fs::exists(d.path / "outside/keep.txt"));
    DeleteDir(d / "does-not-exist");  // nothing happens
    // A link given as the folder itself is not followed either.
    fs::create_directory_symlink(d.path / "outside", d.path / "dirlink");
    DeleteDir(d / "dirlink");
    EXPECT_TRUE(fs::exists(d.path / "outside/keep.txt"));
}

TEST(WriteFileAtomic, ReplacesWholeAndFailsWhenFolderMissing) {
    TempDir d;
    EXPECT_TRUE(writeFileAtomic(d / "a.txt", "first"));
    EXPECT_TRUE(writeFileAtomic(d / "a.txt", "second"));
    std::string got;
    ASSERT_TRUE(readFileBytes(d / "a.txt", got));
    EXPECT_EQ(got, "second");
    EXPECT_FALSE(writeFileAtomic(d / "nofolder/a.txt", "x"));
    // Exactly one entry left shows that no temporary file remains after either the replacement or
    // the failed write.
    size_t files = 0;
    for (auto& e : fs::directory_iterator(d.path)) (void)e, ++files;
    EXPECT_EQ(files, 1u);  // no temporary left behind
}

TEST(WriteFileAtomic, ModeIsExactWhateverTheUmask) {
    TempDir d;
    // With umask 077 an ordinary create would drop the group and other bits; an exact mode must
    // come out as asked. The umask is restored before any assertion can end the test early.
    const mode_t old = ::umask(077);
    const bool program = writeFileAtomic(d / "prog", "#!/bin/sh\n", 0755);
    const bool plain = writeFileAtomic(d / "prog", "data", 0644);
    const bool missing = writeFileAtomic(d / "nofolder/prog", "x", 0755);
    ::umask(old);
    EXPECT_TRUE(program);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(missing);
    struct stat st {};
    ASSERT_EQ(::stat((d / "prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the replacement's mode, not the old file's
    std::string got;
    ASSERT_TRUE(readFileBytes(d / "prog", got));
    EXPECT_EQ(got, "data");
    size_t files = 0;
    for (auto& e : fs::directory_iterator(d.path)) (void)e, ++files;
    EXPECT_EQ(files, 1u);
}

// Someone who may write the folder plants links at the temporary names a write could use,
// to a file of the program's user or to where a new one would be made. No write follows them.
TEST(WriteFileAtomic, NeverFollowsALinkPlantedAtATemporaryName) {
    TempDir d;
    fs::create_directories(d.path / "outside");
    struct Case {
        const char* what;
        std::optional<unsigned> mode;
        bool victimExists;
    } cases[] = {
        {"plain write, existing file", std::nullopt, true},
        {"plain write, dangling link", std::nullopt, false},
        {"exact mode, existing file", 0755u, true},
        {"exact mode, dangling link", 0755u, false},
    };
    // The names a counter would give this process, well beyond what this test binary writes.
    constexpr int kPlanted = 2000;
    for (const auto& c : cases) {
        const std::string target = d / "target";
        const std::string victim = d / "outside/victim";
        fs::remove(victim);
        if (c.victimExists) writeRaw(victim, "precious");
        // The temporary names a write of this process could pick: target.tmp<pid>.<counter>, each
        // made a link to the victim.
        const std::string stem = target + ".tmp" + std::to_string(getpid()) + ".";
        for (int n = 0; n < kPlanted; ++n) fs::create_symlink(victim, stem + std::to_string(n));
        const bool written =
            c.mode ? writeFileAtomic(target, "new", *c.mode) : writeFileAtomic(target, "new");
        EXPECT_TRUE(written) << c.what;
        std::string got;
        // symlink_status makes a link left at the target fail the check; the target must be a real
        // file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
        ASSERT_TRUE(readFileBytes(target, got)) << c.what;
        EXPECT_EQ(got, "new") << c.what;
        if (c.victimExists) {
            ASSERT_TRUE(readFileBytes(victim, got)) << c.what;
            EXPECT_EQ(got, "precious") << c.what;
        } else {
            // A dangling link must not lead the write into making the victim.
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << c.what;
        }
        for (int n = 0; n < kPlanted; ++n) fs::remove(stem + std::to_string(n));
        fs::remove(target);
    }
}

TEST(Color, ConvertsBothWaysLeniently) {
    EXPECT_EQ(ColorToHtml(rgb(255, 0, 0)), "#ff0000");
    EXPECT_EQ(ColorToHtml(rgb(0x12, 0xAB, 0x0C)), "#12ab0c");
    struct Case {
        const char* text;
        Color expected;
    } cases[] = {
        {"#FF0000", rgb(255, 0, 0)},
        {"ff0000", rgb(255, 0, 0)},
        {"\"#ff0000\"", rgb(255, 0, 0)},
        {"#00FF00", 65280},
        {"", 0},
        {"#12", rgb(18, 0, 0)},
        {"#1", rgb(1, 0, 0)},
        {"#zz00ff", rgb(0, 0, 255)},
        {"#   ff0000", rgb(255, 0, 0)},
        {"#ff00f", rgb(255, 0, 15)},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlToColor(c.text), c.expected) << c.text;
}

TEST(Zishutj, CountsVisibleCharacters) {
    // Spaces and line breaks are not counted, a GBK double-byte character counts once, and of tab,
    // space, DEL and 0x80 only one counts.
    EXPECT_EQ(zishutj("ab c"), 3);
    EXPECT_EQ(zishutj("\xB5\xDA\xD2\xBB"), 2);
    EXPECT_EQ(zishutj("\r\n"), 0);
    EXPECT_EQ(zishutj("\t \x7F\x80"), 1);
    EXPECT_EQ(zishutj(""), 0);
}

TEST(EscapeMarkup, ReplacesOnlyTheMarkupCharacters) {
    struct Case {
        std::string in;
        bool apostrophe;
        std::string out;
    };
    // The apostrophe is escaped only when asked; '&' is escaped even inside an existing entity,
    // and bytes of 0x80 and above, like NUL, pass unchanged.
    const Case cases[] = {
        {"a<b>&\"c\"", false, "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"it's", false, "it's"},
        {"it's", true, "it&#39;s"},
        {"&amp;", false, "&amp;amp;"},  // already escaped text is text too
        {"\xE7\x81\xAF\xB5\xC6", false, "\xE7\x81\xAF\xB5\xC6"},  // UTF-8 and GBK bytes pass
        {std::string("a\0b", 3), false, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeMarkup(c.in, c.apostrophe), c.out) << c.in;
}
