/*
 * These tests cover the INI-backed Settings list. They check the key table and its defaults,
 * reading with bounded retries, rewriting one key in place or writing the whole list, matching
 * without regard to case, and a proxy password stored protected under a key file. Each test runs
 * in a fresh temporary folder, with XDG_CONFIG_HOME and HOME pointed inside it, so config and key
 * files stay there. Nothing is written until setready is true, so tests set it after getset and
 * before writing. A pluggable retryPause lets the read retries be counted instead of slept.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <thread>

#include "base/files.h"
#include "shell/profile.h"
#include "shell/secret.h"

namespace fs = std::filesystem;
using namespace lumo;

namespace {

// This returns the whole file as a byte string, so CR LF and NUL bytes can be compared exactly.
std::string slurp(const std::string& p) {
    std::string s;
    readFileBytes(p, s);
    return s;
}

void writeRaw(const std::string& p, const std::string& bytes) {
    // The file is opened in binary mode, so "\r\n" and embedded NULs go out unchanged. The
    // temporary stream closes at the end of the statement, before Settings reads the file.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every test gets a temporary program folder and a temporary home for the key file,
// so nothing touches the real home.
class ShellTest : public ::testing::Test {
  protected:
    fs::path dir;
    std::string ini;

    void SetUp() override {
        char tmpl[] = "/tmp/lumo_shell_XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, which is why tmpl is a writable array and not a
        // literal.
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "config");
        ini = (dir / "config/set.ini").string();
        // The last argument, 1, overwrites any existing value. The key tests below show the key
        // path follows XDG_CONFIG_HOME first and falls back to HOME/.config.
        setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
        setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string fixture() { return slurp(LUMO_SHELL_FIXTURES "/set.ini"); }
    std::string keyFile() { return (dir / "xdg/lumopage/secret.key").string(); }
};

}  // namespace

TEST_F(ShellTest, KeyTableOrderAndDefaults) {
    // clang-format off
    const char* keys[] = {
        "autostart",   "firstrun",     "autodbook",    "width",       "height",
        "fullscreen",  "versionid",    "autoup",       "sscount",     "closehide",
        "closenoqr",   "defaultskin",  "userlist",     "useproxy",    "proxytype",
        "proxyserver", "proxyport",    "proxyuser",    "proxypass",   "showkey",
        "capkey",      "bosskey",      "bossstop",     "automark",    "voicechoise",
        "voicerate",   "voicevolume",  "voiceread",    "autonext",    "showcaption",
        "captionleft", "captiontop",   "captionwidth", "captionback", "backcolor",
        "captionfont", "captionsize",  "captionbold",  "vertical",    "captioncolor",
        "showshadow",  "shadowcolor",  "showshade",    "shadecolor",  "shadetype",
        "lockcap",     "ssout",        "setvid",       "upvid"};
    // clang-format on
    ASSERT_EQ(set::count, 49);
    // Settings::key(i) follows table index i, for 49 entries at indices 0 to 48.
    for (int i = 0; i < set::count; ++i) EXPECT_EQ(Settings::key(i), keys[i]) << i;
    // Sections come from index ranges: mainset holds 0 to 12 and 46 to 48.
    for (int i : {0, 12, 46, 47, 48}) EXPECT_EQ(Settings::section(i), "mainset");
    EXPECT_EQ(Settings::section(set::useproxy), "proxyset");
    EXPECT_EQ(Settings::section(set::proxypass), "proxyset");
    EXPECT_EQ(Settings::section(set::showkey), "keyset");
    EXPECT_EQ(Settings::section(set::automark), "readset");
    EXPECT_EQ(Settings::section(set::autonext), "voiceset");
    EXPECT_EQ(Settings::section(set::showcaption), "captionset");
    EXPECT_EQ(Settings::section(set::lockcap), "captionset");
    EXPECT_EQ(set::upvid, 48);
    EXPECT_EQ(set::proxypass, 18);

    Settings s(ini);
    // A fresh Settings is not yet allowed to write and holds the defaults before any getset.
    EXPECT_FALSE(s.setready);
    EXPECT_EQ(s.get(set::firstrun), "1");
    EXPECT_EQ(s.get(set::width), "800");
    EXPECT_EQ(s.get(set::versionid), "1.00");
    EXPECT_EQ(s.get(set::defaultskin), "");
    EXPECT_EQ(s.get(set::showkey), "Alt+B");
    EXPECT_EQ(s.get(set::voicevolume), "100");
    EXPECT_EQ(s.get(set::captionfont), "\xCB\xCE\xCC\xE5");  // 宋体
    EXPECT_EQ(s.get(set::captioncolor), "#FF0000");
    EXPECT_EQ(s.get(set::shadetype), "2");
    EXPECT_EQ(s.get(set::ssout), "10");
    EXPECT_EQ(s.get(set::upvid), "0");
    // An index outside the table reads as an empty string.
    EXPECT_EQ(s.get(49), "");
    EXPECT_EQ(s.get(-1), "");
    s.put(set::width, "1");
    // newset puts every entry back to its default.
    s.newset();
    EXPECT_EQ(s.get(set::width), "800");
}

TEST_F(ShellTest, ReadsFixtureWithCommentsDuplicatesAndNoFinalBreak) {
    writeRaw(ini, fixture());
    Settings s(ini);
    // With duplicates, the first value is read. A key found only in a repeated [mainset] section
    // is ignored.
    s.getset();
    EXPECT_EQ(s.get(set::width), "1024");                    // "Width = 1024" in "[MainSet]"
    EXPECT_EQ(s.get(set::height), "768");                    // an LF line end
    EXPECT_EQ(s.get(set::captionfont), "\xBA\xDA\xCC\xE5");  // the first of two, 黑体
    EXPECT_EQ(s.get(set::backcolor), "#00ff00");
    EXPECT_EQ(s.get(set::sscount), "5");  // only in a second [mainset]: not read
    EXPECT_EQ(s.get(set::proxyserver), "proxy.example");
    EXPECT_EQ(s.get(set::proxypass), "clearpass");  // last line, no line break
    EXPECT_EQ(s.get(set::versionid), "1.00");       // missing: the default
}

TEST_F(ShellTest, WritingOneKeyKeepsEveryOtherByte) {
    const std::string original = fixture();
    writeRaw(ini, original);
    Settings s(ini);
    s.getset();
    s.setready = true;

    std::string expected = original;
    s.put(set::width, "1280");
    s.writesetx(set::width);  // in place, the file's spelling of the key kept
    // Only the value changes, and the file's spelling of the key is kept. "Width = 1024" (12
    // bytes) becomes "Width=1280", with no spaces around "=".
    expected.replace(expected.find("Width = 1024"), 12, "Width=1280");
    EXPECT_EQ(slurp(ini), expected);

    s.put(set::backcolor, "#123456");
    s.writesetx(set::backcolor);
    expected.replace(expected.find("backcolor=#00ff00"), 17, "backcolor=#123456");
    EXPECT_EQ(slurp(ini), expected);

    s.put(set::autostart, "1");  // missing key: after the last filled line of the section
    s.writesetx(set::autostart);
    // "captionfont=wrong section\r\n" is 27 bytes, so the new line lands right after that last
    // filled line of the section.
    expected.insert(expected.find("captionfont=wrong section\r\n") + 27, "autostart=1\r\n");
    EXPECT_EQ(slurp(ini), expected);

    s.put(set::voicevolume, "50");  // missing section: at the end, after a line break
    s.writesetx(set::voicevolume);
    // The fixture ends without a line break, so "\r\n" is added before the new section header.
    expected += "\r\n[voiceset]\r\nvoicevolume=50\r\n";
    EXPECT_EQ(slurp(ini), expected);
    EXPECT_TRUE(s.setready);

    // A second Settings reads the edited file back, checking that the in-place edits parse.
    Settings again(ini);
    again.getset();
    EXPECT_EQ(again.get(set::width), "1280");
    EXPECT_EQ(again.get(set::autostart), "1");
    EXPECT_EQ(again.get(set::voicevolume), "50");
    EXPECT_EQ(again.get(set::proxypass), "clearpass");
}

TEST_F(ShellTest, SectionsAndKeysMatchWithoutRegardToCase) {
    writeRaw(ini, "[CAPTIONSET]\r\nBackColor = #abcdef\r\n[MAINSET]\nUPVID=3\n");
    Settings s(ini);
    s.getset();
    EXPECT_EQ(s.get(set::backcolor), "#abcdef");
    EXPECT_EQ(s.get(set::upvid), "3");
    s.setready = true;
    s.put(set::upvid, "4");
    s.writesetx(set::upvid);
    // Writing keeps the file's upper-case spellings and its LF line end.
    EXPECT_EQ(slurp(ini), "[CAPTIONSET]\r\nBackColor = #abcdef\r\n[MAINSET]\nUPVID=4\n");
}

TEST_F(ShellTest, MissingFileGivesDefaultsAndFirstWriteHoldsOnlyThatKey) {
    Settings s(ini);
    s.getset();
    // Reading never creates the file.
    EXPECT_FALSE(fileExists(ini));  // reading never creates the file
    EXPECT_EQ(s.get(set::fullscreen), "1");
    s.setready = true;
    s.writesetx(set::fullscreen);
    // The first write creates a file that holds only this key under its section, with CR LF line
    // ends.
    EXPECT_EQ(slurp(ini), "[mainset]\r\nfullscreen=1\r\n");
}

TEST_F(ShellTest, WritesetWritesEveryEntryInIndexOrder) {
    Settings s(ini);
    s.setready = true;
    s.writeset();
    const std::string text = slurp(ini);
    EXPECT_EQ(text.rfind("[mainset]\r\nautostart=0\r\nfirstrun=1\r\n", 0), 0u);
    // userlist (12) and ssout (46) sit next to each other because mainset holds indices 0 to 12
    // and 46 to 48, written in index order.
    EXPECT_NE(text.find("userlist=\r\nssout=10\r\nsetvid=0\r\nupvid=0\r\n[proxyset]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("proxypass=\r\n[keyset]\r\n"), std::string::npos);
    EXPECT_NE(text.find("captionfont=\xCB\xCE\xCC\xE5\r\n"), std::string::npos);
    EXPECT_LT(text.find("[readset]"), text.find("[voiceset]"));
    EXPECT_LT(text.find("[voiceset]"), text.find("[captionset]"));
    // An empty password is stored as is, so no key file is made.
    EXPECT_FALSE(fileExists(keyFile()));  // an empty password needs no key

    Settings again(ini);
    again.getset();
    for (int i = 0; i < set::count; ++i) EXPECT_EQ(again.get(i), s.get(i)) << i;
    again.setready = true;
    again.writeset();
    // Reading back and writing again gives the same bytes.
    EXPECT_EQ(slurp(ini), text);  // idempotent
}

TEST_F(ShellTest, MissingFolderFailsSilently) {
    const std::string nowhere = (dir / "absent/set.ini").string();
    Settings s(nowhere);
    s.setready = true;
    s.put(set::width, "1000");
    // A missing folder is neither created nor reported. The value stays in the list and setready
    // stays true.
    s.writeset();
    s.writesetx(set::width);
    EXPECT_FALSE(fs::exists(dir / "absent"));
    EXPECT_EQ(s.get(set::width), "1000");  // stays in the list
    EXPECT_TRUE(s.setready);
}

TEST_F(ShellTest, NothingIsWrittenWhileSetreadyIsFalse) {
    Settings s(ini);
    s.put(set::width, "1000");
    s.writeset();
    // While setready is false, neither writeset nor writesetx touches the disk.
    s.writesetx(set::width);
    EXPECT_FALSE(fileExists(ini));
    EXPECT_FALSE(s.setready);
}

TEST_F(ShellTest, ClearProxyPasswordIsReadThenStoredProtected) {
    writeRaw(ini, "[proxyset]\r\nproxypass=s3cret\r\n");
    Settings s(ini);
    s.getset();
    EXPECT_EQ(s.get(set::proxypass), "s3cret");
    s.setready = true;
    s.writesetx(set::proxypass);
    // The written file must not contain the plain password, yet the key stays in its section.
    const std::string text = slurp(ini);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.rfind("[proxyset]\r\nproxypass=", 0), 0u);

    std::string stored;
    ASSERT_TRUE(profileRead(text, "proxyset", "proxypass", stored));
    std::string plain;
    // Reading the stored value directly and opening it with unprotectSecret recovers the plain
    // text.
    ASSERT_TRUE(unprotectSecret(stored, plain));
    EXPECT_EQ(plain, "s3cret");

    Settings again(ini);
    again.getset();
    EXPECT_EQ(again.get(set::proxypass), "s3cret");
    // Both get and snapshot hand back the plain text after reading.
    EXPECT_EQ(again.snapshot(set::proxypass), "s3cret");
}

TEST_F(ShellTest, KeyFileIsPrivateAndOnlyItsKeyOpensTheBox) {
    EXPECT_EQ(secretKeyPath(), keyFile());
    std::string out;
    // Sixty 'A' characters decode as base64, but no key file exists yet. The call fails and
    // creates no key.
    EXPECT_FALSE(unprotectSecret(std::string(60, 'A'), out));  // never makes the key
    EXPECT_FALSE(fileExists(keyFile()));

    const std::string plain = "p\xC3\xDC\xC2\xEB";  // GBK bytes survive
    const std::string box = protectSecret(plain);
    ASSERT_FALSE(box.empty());
    // Two protections of the same text differ.
    EXPECT_NE(box, protectSecret(plain));  // a fresh nonce each time
    struct stat st {};
    ASSERT_EQ(stat(keyFile().c_str(), &st), 0);
    // The key file is readable by its owner only and holds 32 bytes. Its folder below is 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat((dir / "xdg/lumopage").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(unprotectSecret(box, out));
    EXPECT_EQ(out, plain);
    std::string tampered = box;
    // Flipping one character in the middle must make the check fail.
    tampered[box.size() / 2] = tampered[box.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(unprotectSecret(tampered, out));
    EXPECT_FALSE(unprotectSecret("not base64 at all!", out));

    unsetenv("XDG_CONFIG_HOME");  // falls back to $HOME/.config: another key
    EXPECT_EQ(secretKeyPath(), (dir / "home/.config/lumopage/secret.key").string());
    // Under the fallback path, the box no longer opens with that path's key.
    EXPECT_FALSE(unprotectSecret(box, out));
}

TEST_F(ShellTest, JunkBytesLongLinesAndOddLineEndsAreRead) {
    const std::string longValue(200000, 'x');
    // The length is given as 11, so the embedded NUL and the bytes after it are kept.
    std::string text = std::string("\xFF\xFE\x00junk\x01\x02\r\n", 11);
    text += std::string(300000, '\xB0') + "\r\n";           // a very long line without "="
    text += "no equals sign here\r[mainset]\rwidth=900\r";  // lone CR line ends
    text += "=nokey\n";
    text += std::string(
        "height=7\x00"
        "99\n",
        12);  // a NUL ends the value
    text += "userlist=" + longValue + "\n";
    text += "\xD5\xC5\xC8\xFD=\xC0\xEE\xCB\xC4\r\n";  // a GBK key not in the table
    text += "versionid = \"2.50\" \n";                // quotes dropped, as Windows does
    writeRaw(ini, text);
    Settings s(ini);
    s.getset();
    EXPECT_EQ(s.get(set::width), "900");
    EXPECT_EQ(s.get(set::height), "7");
    EXPECT_EQ(s.get(set::userlist), longValue);
    EXPECT_EQ(s.get(set::versionid), "2.50");
    EXPECT_EQ(s.get(set::autostart), "0");

    s.setready = true;
    s.put(set::width, "901");
    s.writesetx(set::width);
    std::string expected = text;
    expected.replace(expected.find("width=900"), 9, "width=901");
    // Rewriting one key leaves every junk byte, long line and odd line end exactly as it was.
    EXPECT_EQ(slurp(ini), expected);
}

// The waits of getset between tries, noted instead of slept; `during` runs at each wait.
struct Waits {
    std::vector<std::chrono::milliseconds> each;
    std::function<void()> during;

    // The returned pause captures this, so a Waits must outlive the Settings that uses it.
    RetryPause pause() {
        return [this](std::chrono::milliseconds wait) {
            each.push_back(wait);
            if (during) during();
        };
    }
    std::chrono::milliseconds total() const {
        return std::accumulate(each.begin(), each.end(), std::chrono::milliseconds(0));
    }
};

TEST_F(ShellTest, UnreadableFileGivesDefaultsWithinTheBound) {
    // The path is a directory, so every read try fails.
    fs::create_directory(ini);  // exists but can never be read, even by root
    Settings s(ini);
    Waits waits;
    s.retryPause = waits.pause();
    s.put(set::width, "1000");
    s.getset();
    // The expected pattern is fifteen waits of 100 ms, 1500 ms in all, which lies between the 1 s
    // and 2 s bounds. The list is left unchanged.
    EXPECT_EQ(waits.each,
              std::vector<std::chrono::milliseconds>(15, std::chrono::milliseconds(100)));
    EXPECT_LT(waits.total(), std::chrono::seconds(2));
    EXPECT_GE(waits.total(), std::chrono::milliseconds(1000));  // it did retry
    EXPECT_EQ(s.get(set::width), "1000");                       // the list as it was

    s.setready = true;
    s.writeset();  // never replaced: fails silently
    // writeset cannot replace a directory, so it fails silently.
    EXPECT_TRUE(fs::is_directory(ini));
    EXPECT_TRUE(s.setready);
}

TEST_F(ShellTest, FileThatBecomesReadableDuringTheRetryIsRead) {
    fs::create_directory(ini);
    Waits waits;
    // At the third wait the directory is swapped for a real file by writing a temporary file and
    // renaming it, so the next try reads width 1111 and no further wait follows.
    waits.during = [&] {
        if (waits.each.size() < 3) return;
        fs::remove(ini);
        writeRaw(ini + ".new", "[mainset]\r\nwidth=1111\r\n");
        fs::rename(ini + ".new", ini);
    };
    Settings s(ini);
    s.retryPause = waits.pause();
    s.getset();
    EXPECT_EQ(s.get(set::width), "1111");
    EXPECT_EQ(waits.each.size(), 3u);  // read at the try after the file was mended
}

TEST_F(ShellTest, ReadableOrMissingFileIsReadWithoutWaiting) {
    Waits waits;
    Settings missing(ini);
    missing.retryPause = waits.pause();
    missing.getset();
    writeRaw(ini, "[mainset]\r\nwidth=1234\r\n");
    Settings s(ini);
    s.retryPause = waits.pause();
    s.getset();
    EXPECT_EQ(s.get(set::width), "1234");
    // Neither a missing nor a readable file triggers a wait, because only an unreadable file is
    // retried.
    EXPECT_TRUE(waits.each.empty());
}

TEST_F(ShellTest, SnapshotIsSafeFromWorkerThreads) {
    Settings s(ini);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            std::string v = s.snapshot(set::proxyserver);
            // The reader must see either the empty default or a full 20-byte value, never a torn
            // write. A failed ASSERT ends only the lambda, so join still returns.
            ASSERT_TRUE(v.empty() || v.size() == 20) << v.size();
        }
    });
    for (int i = 0; i < 20000; ++i)
        s.put(set::proxyserver, std::string(20, static_cast<char>('a' + i % 26)));
    stop = true;
    reader.join();
}

TEST_F(ShellTest, EntriesAfterTheTableLiveInTheirOwnSection) {
    Settings s(ini);
    EXPECT_EQ(s.get(set::connections), "4");
    EXPECT_EQ(Settings::section(set::connections), "updateset");
    EXPECT_EQ(Settings::key(set::connections), "connections");
    // Index -1, 49, 99 and set::end are all rejected, yet set::connections is valid beyond the
    // table.
    for (int i : {-1, 49, 99, int(set::end)}) EXPECT_FALSE(Settings::valid(i)) << i;
    EXPECT_TRUE(Settings::valid(set::connections));

    s.setready = true;
    s.put(set::connections, "8");
    s.writesetx(set::connections);
    EXPECT_EQ(slurp(ini), "[updateset]\r\nconnections=8\r\n");
    fs::remove(ini);
    // The file is removed first, so the text holds only writeset's output, with connections
    // written once.
    s.writeset();  // the whole list: the table's sections first
    const std::string text = slurp(ini);
    EXPECT_LT(text.find("[captionset]"), text.find("[updateset]"));
    EXPECT_EQ(text.find("connections="), text.rfind("connections="));

    Settings again(ini);
    again.getset();
    EXPECT_EQ(again.get(set::connections), "8");
    // readFresh reads the listed entries straight from the file, in the order asked. sscount comes
    // back as the value writeset stored for it.
    EXPECT_EQ(Settings::readFresh(ini, {set::connections, set::sscount}),
              (std::vector<std::string>{"8", "5"}));
}
