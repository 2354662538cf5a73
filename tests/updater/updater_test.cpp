// The updater against lumopage-service on loopback: releases published with the service's
// own "release" command, and hand-written lists for what an honest service never sends.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "base/gbk.h"
#include "rules/http.h"
#include "support/loopback_server.h"
#include "updater/releasecheck.h"
#include "updater_fixture.h"

namespace lumo::test {
namespace {

using updater::Failure;

// Split into two literals so the hex escape stops after 7f instead of running on into the E of
// "ELF"; the length 6 keeps exactly those bytes before the text is appended.
const std::string kElf = std::string(
                             "\x7f"
                             "ELF\x02\x01",
                             6) +
                         "not really a program";

TEST_F(UpdaterTest, SignedReleaseIsInstalledRunAndRecorded) {
    TempDir src;
    // The new reader, a data file in a subfolder and a script the updater runs once written.
    ASSERT_TRUE(writeFileAtomic(src.path() + "/lumopage", "#!/bin/sh\necho reader\n"));
    ASSERT_TRUE(makeDirs(src.path() + "/book"));
    ASSERT_TRUE(writeFileAtomic(src.path() + "/book/bank.html", "<html>new</html>"));
    ASSERT_TRUE(writeFileAtomic(src.path() + "/migrate.sh",
                                "#!/bin/sh\necho migrated >> \"$(dirname \"$0\")/ran.txt\"\n"));
    // The ":run" suffix sets the run flag, which the release command prints as the last field of
    // the file line, 1 here.
    std::string out = release("1.01", {"lumopage", "book/bank.html", "migrate.sh:run"}, src.path());
    EXPECT_NE(out.find("file = migrate.sh | release/1.01/migrate.sh | 1"), std::string::npos)
        << out;

    // run() reads set.ini afresh, so it sees versionid 1.00 and the service lists 1.01.
    updater::UpdateOutcome o = run(base(), publicKey);
    EXPECT_TRUE(o.installed);
    EXPECT_EQ(o.failure, Failure::None);
    // All three files count as written, the script included.
    EXPECT_EQ(o.written, 3u);
    EXPECT_EQ(fileText(home + "lumopage"), "#!/bin/sh\necho reader\n");
    // The reader comes out executable and the page does not.
    EXPECT_EQ(fileMode(home + "lumopage"), 0755u);
    EXPECT_EQ(fileText(home + "book/bank.html"), "<html>new</html>");
    EXPECT_EQ(fileMode(home + "book/bank.html"), 0644u);
    // The release's template is also the default "恢复默认" restores.
    EXPECT_EQ(fileText(home + "book/default.html"), "<html>new</html>");
    // The marked script ran once, and had ended before the run went on.
    EXPECT_EQ(launcher.ran, std::vector<std::string>{home + "migrate.sh"});
    // ran.txt holding one line shows the script ran once and wrote next to itself, in the program
    // folder.
    EXPECT_EQ(fileText(home + "ran.txt"), "migrated\n");

    // Only versionid changed in the settings file, byte for byte.
    std::string ini = kIni;
    // The first "1.00" in kIni is the versionid value, so this yields the exact file expected
    // after the update.
    ini.replace(ini.find("1.00"), 4, "1.01");
    EXPECT_EQ(fileText(home + "config/set.ini"), ini);
    EXPECT_EQ(launcher.started, std::vector<std::string>{home + "lumopage"});

    // The service has nothing newer for 1.01: nothing happens, the reader starts again.
    o = run(base(), publicKey);
    EXPECT_FALSE(o.listed);
    // Each run starts the reader once, whatever its result; the script is not run again.
    EXPECT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(launcher.ran.size(), 1u);
}

// The reader program is far bigger than any page: a release of it still goes in whole.
TEST_F(UpdaterTest, ProgramBiggerThanAPageIsInstalled) {
    TempDir src;
    std::string program = kElf;
    // One byte past kMaxBodyBytes, so any download capped at that size would cut the program
    // short.
    program.resize(static_cast<size_t>(kMaxBodyBytes) + 1, '\x90');
    ASSERT_TRUE(writeFileAtomic(src.path() + "/lumopage", program));
    release("1.01", {"lumopage"}, src.path());
    updater::UpdateOutcome o = run(base(), publicKey);
    EXPECT_TRUE(o.installed);
    EXPECT_EQ(o.failure, Failure::None);
    EXPECT_EQ(versionid(), "1.01");
    // Compared through EXPECT_TRUE so that a mismatch does not print two copies of the large
    // buffer.
    EXPECT_TRUE(fileText(home + "lumopage") == program);
}

// "lumopage-service release" replaces only the release lines of publish.txt, and refuses what
// the updater would refuse, leaving publish.txt as it was.
TEST_F(UpdaterTest, ReleaseCommandKeepsTheOtherLinesAndRefusesBadInput) {
    TempDir src;
    ASSERT_TRUE(writeFileAtomic(src.path() + "/a.txt", "A"));
    release("1.01", {"a.txt"}, src.path());
    // A second release on the same data folder must replace the first one's lines, which the two
    // EXPECT_EQ checks below confirm.
    release("1.02", {"a.txt"}, src.path());
    std::string publish = fileText(dataDir() + "/publish.txt");
    // These lines are not about the release and must survive both runs of the command.
    EXPECT_NE(publish.find("rules = demo/bookset.dat\n"), std::string::npos) << publish;
    EXPECT_NE(publish.find("updater = update\n"), std::string::npos) << publish;
    EXPECT_NE(publish.find("release = 1.02\nfile = a.txt | release/1.02/a.txt | 0\n"),
              std::string::npos)
        << publish;
    EXPECT_EQ(publish.find("release/1.01"), std::string::npos) << publish;
    EXPECT_EQ(publish.find("\nrelease = 1.01"), std::string::npos) << publish;

    // In turn: a version that is not a number, a name leading out of --from, an absolute name, a
    // file not there, and no files at all; each must exit non-zero with publish.txt left byte for
    // byte.
    for (const char* args :
         {"--version 1.x a.txt", "--version 1.03 ../a.txt", "--version 1.03 /etc/hostname",
          "--version 1.03 missing.txt", "--version 1.03"}) {
        SCOPED_TRACE(args);
        int status = -1;
        shell(std::string(LUMO_SERVICE_PATH) + " release --data " + dataDir() + " --key " +
                  keyFile() + " --from " + src.path() + " " + args,
              status);
        EXPECT_NE(status, 0);
        EXPECT_EQ(fileText(dataDir() + "/publish.txt"), publish);
    }
}

TEST_F(UpdaterTest, VersionIsAskedWithoutDots) {
    TempDir src;
    ASSERT_TRUE(writeFileAtomic(src.path() + "/notes.txt", "1.05"));
    release("1.05", {"notes.txt"}, src.path());
    // 1.05 is asked as 105, which is not older than the release: nothing to do.
    ASSERT_TRUE(writeFileAtomic(home + "config/set.ini", "[mainset]\r\nversionid=1.05\r\n"));
    EXPECT_FALSE(run(base(), publicKey).listed);
    EXPECT_FALSE(fileExists(home + "notes.txt"));
    // 1.04 becomes 104, below 105, so the same release is now installed.
    ASSERT_TRUE(writeFileAtomic(home + "config/set.ini", "[mainset]\r\nversionid=1.04\r\n"));
    EXPECT_TRUE(run(base(), publicKey).installed);
    EXPECT_EQ(versionid(), "1.05");
    // Both runs started the reader, the one that found nothing included.
    EXPECT_EQ(launcher.started.size(), 2u);
}

// Everything below the folder, links not followed: path -> content (a link: "-> target").
std::map<std::string, std::string> snapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    // Keys are full paths, so comparing two snapshots catches added, removed and changed entries
    // alike; folders map to "/" so their presence counts too.
    std::map<std::string, std::string> out;
    // The iterator does not descend into linked folders by default, so a link leading out is
    // recorded by its target, never by what lies behind it.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const std::string path = it->path().string();
        if (it->is_symlink())
            out[path] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[path] = fileText(path);
        else
            out[path] = "/";
    }
    return out;
}

// What a stand-in for the service may send with a genuine release of 1.01 at hand: each
// refusal writes nothing at all, keeps the version and still starts the reader.
TEST_F(UpdaterTest, ManifestRefusals) {
    TempDir src, outsideDir;
    ASSERT_TRUE(writeFileAtomic(src.path() + "/lumopage", "#!/bin/sh\necho reader\n"));
    ASSERT_TRUE(makeDirs(src.path() + "/book"));
    ASSERT_TRUE(writeFileAtomic(src.path() + "/book/bank.html", "<html>new</html>"));
    ASSERT_TRUE(writeFileAtomic(src.path() + "/setup.sh",
                                "#!/bin/sh\necho ran >> \"$(dirname \"$0\")/ran.txt\"\n"));
    release("1.01", {"lumopage", "book/bank.html", "setup.sh:run"}, src.path());
    // Same length as the genuine page, so only the hash can tell them apart.
    put("evil.html", "<html>bad</html>");  // as long as the genuine page
    // Would switch the proxy on if it ever replaced the settings file.
    put("evil.ini", "[proxyset]\r\nuseproxy=1\r\n");
    put("longer.html", "<html>new</html> and more");
    put("other.txt", "other");

    const std::string rel = "release/1.01/";
    // The manifest the release command published for 1.01, referenced as a genuine list would.
    const std::string mf = "<mf>" + base() + "files/release/1.01.manifest</mf>";
    const std::string reader = record("lumopage", rel + "lumopage");
    const std::string bank = record("book/bank.html", rel + "book/bank.html");
    // Run flag "1" matches the run flag the manifest records for setup.sh.
    const std::string setup = record("setup.sh", rel + "setup.sh", "1");
    const std::string genuine = "<mlpv>1.01</mlpv>" + mf + reader + bank + setup;
    const std::string outside = outsideDir.path();
    // Signed with a key other than publicKey, so its signature cannot be verified with the key the
    // run is given.
    const std::string otherKeyManifest =
        manifest("other.manifest", "1.01", {{"other.txt", "other.txt"}}, "other.key");
    const std::string unsignedManifest =
        manifest("unsigned.manifest", "1.01", {{"other.txt", "other.txt"}}, nullptr);

    // installed is the versionid written before the run; setup, when set, changes the program
    // folder before the snapshot; withKey false runs with an empty key.
    struct Case {
        const char* what;
        std::string list;
        std::string installed = "1.00";
        Failure failure;
        std::function<void()> setup = nullptr;
        bool withKey = true;
    } cases[] = {
        {"a data file the manifest does not name", genuine + record("config/set.ini", "evil.ini"),
         "1.00", Failure::Unlisted},
        {"wrong hash",
         "<mlpv>1.01</mlpv>" + mf + reader + record("book/bank.html", "evil.html") + setup, "1.00",
         Failure::Mismatch},
        {"longer than the manifest says",
         "<mlpv>1.01</mlpv>" + mf + reader + record("book/bank.html", "longer.html") + setup,
         "1.00", Failure::Mismatch},
        {"a signed script under a name not in the manifest",
         "<mlpv>1.01</mlpv>" + mf + reader + bank + record("db/x.sh", rel + "setup.sh", "1"),
         "1.00", Failure::Unlisted},
        {"another run flag",
         "<mlpv>1.01</mlpv>" + mf + reader + bank +
             record("book/bank.html", rel + "book/bank.html", "1"),
         "1.00", Failure::Unlisted},
        {"a file of the manifest left out", "<mlpv>1.01</mlpv>" + mf + reader + bank, "1.00",
         Failure::Unlisted},
        {"a record twice", genuine + bank, "1.00", Failure::Unlisted},
        {"older version", genuine, "1.02", Failure::NotNewer},
        {"same version", genuine, "1.01", Failure::NotNewer},
        {"same version written another way", genuine, "1.1", Failure::NotNewer},
        {"a genuine statement of 1.01 replayed as 1.02",
         "<mlpv>1.02</mlpv>" + mf + reader + bank + setup, "1.00", Failure::Manifest},
        {"manifest signed by another key",
         "<mlpv>1.01</mlpv>" + otherKeyManifest + record("other.txt", "other.txt"), "1.00",
         Failure::Manifest},
        {"manifest not signed",
         "<mlpv>1.01</mlpv>" + unsignedManifest + record("other.txt", "other.txt"), "1.00",
         Failure::Manifest},
        {"no manifest", "<mlpv>1.01</mlpv>" + reader + bank + setup, "1.00", Failure::Manifest},
        {"no key built in", genuine, "1.00", Failure::Manifest, nullptr, false},
        {"a linked folder inside the program folder leading out", genuine, "1.00", Failure::Target,
         [&] {
             // The program's book folder becomes a link to outsideDir, so writing book/bank.html
             // through it would land outside.
             std::filesystem::remove(home + "book");
             ASSERT_EQ(symlink(outside.c_str(), (home + "book").c_str()), 0);
         }},
        {"a linked folder further up leading out", genuine, "1.00", Failure::Target,
         [&] {
             ASSERT_TRUE(makeDirs(outside + "/in/book"));
             // Two hops: book is a relative link to data/book, and data leads to outside/in, so
             // only resolving the whole chain shows the page would land outside.
             ASSERT_EQ(symlink((outside + "/in").c_str(), (home + "data").c_str()), 0);
             std::filesystem::remove(home + "book");
             ASSERT_EQ(symlink("data/book", (home + "book").c_str()), 0);
         }},
        {"a link named like a file leading out", genuine, "1.00", Failure::Target,
         [&] {
             // lumopage is a link to an outside name that does not exist, so writing the reader
             // through it would create a file outside.
             ASSERT_EQ(symlink((outside + "/reader").c_str(), (home + "lumopage").c_str()), 0);
         }},
        {"a subfolder that does not exist",
         "<mlpv>1.01</mlpv>" + manifest("sub.manifest", "1.01", {{"nosuch/x.txt", "other.txt"}}) +
             record("nosuch/x.txt", "other.txt"),
         "1.00", Failure::Target},
        {"a manifest the service does not have",
         "<mlpv>1.01</mlpv><mf>" + base() + "files/absent.manifest</mf>" + reader + bank + setup,
         "1.00", Failure::Manifest},
        {"a manifest that does not come",
         "<mlpv>1.01</mlpv><mf>http://127.0.0.1:9/1.01.manifest</mf>" + reader + bank + setup,
         "1.00", Failure::Download},
        {"download fails",
         "<mlpv>1.01</mlpv>" + manifest("gone.manifest", "1.01", {{"x.txt", "other.txt"}}) +
             record("x.txt", "gone.txt"),
         "1.00", Failure::Download},
        {"a cut-off list", genuine + "<upx><nm>a", "1.00", Failure::List},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds both folders from nothing, so links or files left by one case cannot
        // decide the next.
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(outside);
        ASSERT_TRUE(makeDirs(home + "config") && makeDirs(home + "book") && makeDirs(outside));
        ASSERT_TRUE(writeFileAtomic(home + "config/set.ini",
                                    "[mainset]\r\nversionid=" + c.installed + "\r\n"));
        // Runs before the snapshots so the links it makes belong to the state that must stay
        // unchanged.
        if (c.setup) c.setup();
        auto before = snapshot(home);
        const auto beforeOutside = snapshot(outside);
        const std::string url = handList(c.list);
        // Counted per case because the launcher lives on across cases; exactly one more start is
        // expected each time.
        size_t starts = launcher.started.size();
        // ran is cleared so that a marked script run in this case alone would show.
        launcher.ran.clear();
        updater::UpdateOutcome o = run(url, c.withKey ? publicKey : "");
        EXPECT_EQ(o.failure, c.failure);
        EXPECT_FALSE(o.installed);
        EXPECT_EQ(o.written, 0u);
        // What the service sent is refused for good: its version goes into the settings file,
        // and nothing else changes. A failed download, or a folder in the way, may do better
        // another time and is not recorded.
        const bool refused = c.failure != Failure::Download && c.failure != Failure::Target;
        EXPECT_EQ(o.refusalRecorded, refused);
        if (refused) {
            // 6 is the length of "<mlpv>"; for the replay case the list begins
            // "<mlpv>1.02</mlpv>", so "refusedvid=1.02" is expected, not the installed version.
            const size_t open = c.list.find("<mlpv>") + 6;
            before[home + "config/set.ini"] +=
                "refusedvid=" + c.list.substr(open, c.list.find("</mlpv>") - open) + "\r\n";
        }
        // With the refusal line added to before, the whole folder must match: nothing else was
        // written, removed or retargeted.
        EXPECT_EQ(snapshot(home), before);
        EXPECT_EQ(snapshot(outside), beforeOutside);
        EXPECT_TRUE(launcher.ran.empty());
        EXPECT_EQ(versionid(), c.installed);
        EXPECT_EQ(launcher.started.size(), starts + 1);
    }

    // The genuine release, served the same way, goes in whole.
    std::filesystem::remove_all(home);
    ASSERT_TRUE(makeDirs(home + "config") && makeDirs(home + "book"));
    ASSERT_TRUE(writeFileAtomic(home + "config/set.ini", "[mainset]\r\nversionid=1.00\r\n"));
    // The same served path now installing the genuine list shows each refusal above came from its
    // case and not from serving the list by hand.
    updater::UpdateOutcome o = run(handList(genuine), publicKey);
    EXPECT_TRUE(o.installed);
    EXPECT_EQ(o.written, 3u);
    EXPECT_EQ(versionid(), "1.01");
    EXPECT_EQ(fileText(home + "book/bank.html"), "<html>new</html>");
    EXPECT_EQ(fileText(home + "ran.txt"), "ran\n");
}

// A release never replaces the user's settings, library, search settings, skin list or reading
// template, whatever way its names are written: each is written only where there is none yet,
// and the release's template becomes the default that "恢复默认" restores.
TEST_F(UpdaterTest, ReleaseKeepsTheUsersOwnFiles) {
    ASSERT_TRUE(makeDirs(home + "db") && makeDirs(home + "skins"));
    const std::map<std::string, std::string> own = {
        {"config/set.ini", kIni},
        {"db/book.dat", "my library"},
        {"book/bank.html", "<html>my template</html>"},
        {"skins/skin.txt", "my skins"},
    };
    // These are the user's copies of four files the release also carries.
    for (const auto& [name, bytes] : own) ASSERT_TRUE(writeFileAtomic(home + name, bytes));

    TempDir src;
    for (const char* folder : {"/config", "/db", "/book", "/skins"})
        ASSERT_TRUE(makeDirs(src.path() + folder));
    const std::vector<std::string> names = {"config/set.ini",   "db/book.dat",    "book/bank.html",
                                            "db/searchset.dat", "skins/skin.txt", "notes.txt"};
    for (const auto& n : names) ASSERT_TRUE(writeFileAtomic(src.path() + "/" + n, "new " + n));
    // Six names: four the user already has, and searchset.dat and notes.txt, which the user has
    // none of.
    release("1.01", names, src.path());
    updater::UpdateOutcome o = run(base(), publicKey);
    ASSERT_TRUE(o.installed);
    // written counts all six names, the ones whose user copies were kept included.
    EXPECT_EQ(o.written, names.size());
    std::string ini = kIni;
    ini.replace(ini.find("1.00"), 4, "1.01");
    // Only versionid differs from kIni: the release's own set.ini was not used.
    EXPECT_EQ(fileText(home + "config/set.ini"), ini);
    for (const char* name : {"db/book.dat", "book/bank.html", "skins/skin.txt"})
        EXPECT_EQ(fileText(home + name), own.at(name)) << name;
    EXPECT_EQ(fileText(home + "book/default.html"), "new book/bank.html");
    // What the user has none of yet is the release's.
    EXPECT_EQ(fileText(home + "db/searchset.dat"), "new db/searchset.dat");
    EXPECT_EQ(fileText(home + "notes.txt"), "new notes.txt");

    // The same files under other spellings of their names, in a hand-made release.
    put("x.dat", "hostile");
    // Manifest and records spell the protected names with "./", a doubled slash and, for the page,
    // backslashes in the record but "/./" in the manifest; installing still succeeds, so the
    // spellings are matched as one name.
    const std::string list = "<mlpv>1.02</mlpv>" +
                             manifest("1.02.manifest", "1.02",
                                      {{"./db/book.dat", "x.dat"},
                                       {"db//searchset.dat", "x.dat"},
                                       {"book/./bank.html", "x.dat"}}) +
                             record("./db/book.dat", "x.dat") +
                             record("db//searchset.dat", "x.dat") +
                             record("book\\.\\bank.html", "x.dat");
    o = run(handList(list), publicKey);
    ASSERT_TRUE(o.installed);
    EXPECT_EQ(fileText(home + "db/book.dat"), "my library");
    // searchset.dat now exists from the first release, so it too counts as the user's and is kept.
    EXPECT_EQ(fileText(home + "db/searchset.dat"), "new db/searchset.dat");
    EXPECT_EQ(fileText(home + "book/bank.html"), "<html>my template</html>");
    // The page's default still takes the release's bytes, here the hostile ones.
    EXPECT_EQ(fileText(home + "book/default.html"), "hostile");
}

// A link inside the program folder that stays inside is only a way to a folder of it.
TEST(UpdaterChecks, PathsInsideTheRealFolder) {
    TempDir top;
    // The temporary folder is resolved first, so expected paths compare with what realFolder and
    // pathInside return even when the temporary folder is itself reached through a link.
    const std::string root = *updater::realFolder(top.path());
    ASSERT_TRUE(makeDirs(root + "/prog/skins") && makeDirs(root + "/elsewhere"));
    // themes points at a folder inside prog, out points beside it, rootlink points at the
    // filesystem root.
    ASSERT_EQ(symlink("skins", (root + "/prog/themes").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere", (root + "/prog/out").c_str()), 0);
    ASSERT_EQ(symlink("/", (root + "/prog/rootlink").c_str()), 0);
    // The program folder reached through a link: paths come out in the real folder.
    ASSERT_EQ(symlink("prog", (root + "/linked").c_str()), 0);
    const std::string prog = *updater::realFolder(root + "/linked/");
    EXPECT_EQ(prog, root + "/prog");
    EXPECT_EQ(updater::pathInside(prog, "a.txt"), prog + "/a.txt");
    // The file need not exist; its folder, reached through themes, is resolved to skins.
    EXPECT_EQ(updater::pathInside(prog, "themes/b.skn"), prog + "/skins/b.skn");
    // Refused: names leading out through a link, a folder that does not exist, and names that are
    // themselves a folder or a link to one rather than a file path.
    for (const char* bad : {"out/a.txt", "rootlink/etc/x", "nosuch/a.txt", "skins", "out"})
        EXPECT_EQ(updater::pathInside(prog, bad), std::nullopt) << bad;
}

TEST_F(UpdaterTest, ListsAsTheyComeFromTheWire) {
    put("a.txt", "A");
    put("b.txt", "B");
    const std::string onlyA = manifest("a.manifest", "1.01", {{"a.txt", "a.txt"}});
    const std::string both =
        manifest("ab.manifest", "1.01", {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}});
    const std::string none = manifest("none.manifest", "1.01", {});
    struct Case {
        const char* what;
        std::string list;
        bool installed;
        // written must exist after the run and absent must not; installed also decides which
        // versionid is expected.
        std::vector<std::string> written, absent;
    } cases[] = {
        {"upper-case tags match; a record with its tags in another order is ignored",
         "<MLPV>x</MLPV><mlpv>1.01</mlpv>" + onlyA + "<UPX><NM>a.txt</NM><UR>" + base() +
             "files/a.txt</UR><TP>0</TP></UPX>"
             "<upx><ur>" +
             base() + "files/b.txt</ur><nm>b.txt</nm><tp>0</tp></upx>",
         true,
         {"a.txt"},
         {"b.txt"}},
        {"cut off in the second record: nothing is written",
         "<mlpv>1.01</mlpv>" + both + record("a.txt", "a.txt") + "<upx><nm>b.txt</nm><ur>" +
             base() + "files/b.t",
         false,
         {},
         {"a.txt", "b.txt"}},
        {"a version and no files", "<mlpv>1.01</mlpv>" + none, true, {}, {"a.txt", "b.txt"}},
        {"a version that is no version",
         "<mlpv>1.01\r\n[x]</mlpv>" + record("a.txt", "a.txt"),
         false,
         {},
         {"a.txt"}},
        {"no <mlpv>: nothing to do", record("a.txt", "a.txt"), false, {}, {"a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from versionid 1.00 and with neither file present.
        ASSERT_TRUE(writeFileAtomic(home + "config/set.ini", kIni));
        for (const char* f : {"a.txt", "b.txt"}) std::remove((home + f).c_str());
        size_t starts = launcher.started.size();
        updater::UpdateOutcome o = run(handList(c.list), publicKey);
        EXPECT_EQ(o.installed, c.installed);
        // A run that does not install leaves versionid at 1.00.
        EXPECT_EQ(versionid(), c.installed ? "1.01" : "1.00");
        for (const auto& f : c.written) EXPECT_TRUE(fileExists(home + f)) << f;
        for (const auto& f : c.absent) EXPECT_FALSE(fileExists(home + f)) << f;
        // Each case adds exactly one start, installed or not.
        EXPECT_EQ(launcher.started.size(), starts + 1);
    }
}

TEST_F(UpdaterTest, NoServiceStillRestartsTheReader) {
    // Nothing answers on this loopback port here, so the list is never fetched.
    updater::UpdateOutcome o = run("http://127.0.0.1:9/", publicKey);
    EXPECT_FALSE(o.listed);
    EXPECT_EQ(versionid(), "1.00");
    EXPECT_EQ(launcher.started, std::vector<std::string>{home + "lumopage"});
}

// With useproxy "1" the list comes through the proxy (with Basic authentication), while the
// files come straight from the service.
TEST_F(UpdaterTest, ListThroughTheProxyFilesDirect) {
    put("a.txt", "A");
    const std::string list = "<mlpv>1.01</mlpv>" +
                             manifest("a.manifest", "1.01", {{"a.txt", "a.txt"}}) +
                             record("a.txt", "a.txt");
    // Guarded by mutex because the proxy's handler runs on the server's threads, not the test's.
    std::vector<std::string> seen;
    std::mutex mutex;
    LoopbackServer proxy([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // req.target holds the absolute URL, as a request sent through a proxy carries it.
            seen.push_back(req.target + " " + req.get_header_value("Proxy-Authorization"));
            res.set_content(list, "text/plain");
        });
    });
    // Points the proxy settings at the loopback server, with proxyuser and proxypass as its
    // credentials.
    ASSERT_TRUE(writeFileAtomic(home + "config/set.ini",
                                "[mainset]\r\nversionid=1.00\r\n[proxyset]\r\nuseproxy=1\r\n"
                                "proxytype=1\r\nproxyserver=127.0.0.1\r\nproxyport=" +
                                    std::to_string(proxy.port()) +
                                    "\r\nproxyuser=reader\r\nproxypass=secret\r\n"));
    // "http://service.invalid/" resolves nowhere: only the proxy can answer for it.
    updater::UpdateOutcome o = run("http://service.invalid/", publicKey);
    // Stopped before the checks, so seen no longer changes while it is read.
    proxy.stop();
    EXPECT_TRUE(o.installed);
    EXPECT_EQ(fileText(home + "a.txt"), "A");
    // Only the list went through the proxy: the manifest and a.txt come from base() URLs written
    // into the list.
    ASSERT_EQ(seen.size(), 1u);
    // lpv=100 is versionid 1.00 with its dot removed; the header carries the Basic value the run
    // builds from the proxy settings.
    EXPECT_EQ(seen[0],
              "http://service.invalid/lp_checkupxx.php?lpv=100 Basic cmVhZGVyOnNlY3JldA==");
}

TEST(UpdaterChecks, TargetNames) {
    const std::string folder = "/opt/lumo/";
    EXPECT_EQ(updater::targetPath(folder, "lumopage"), "/opt/lumo/lumopage");
    // Backslashes become slashes, and dots inside a segment are kept; only a whole ".." segment is
    // refused, below.
    EXPECT_EQ(updater::targetPath(folder, "skins\\blue.skn"), "/opt/lumo/skins/blue.skn");
    EXPECT_EQ(updater::targetPath(folder, "a..b/..c"), "/opt/lumo/a..b/..c");
    // Names arrive GBK-encoded and come out as UTF-8 paths.
    EXPECT_EQ(updater::targetPath(folder, utf8ToGbk("说明.txt")), "/opt/lumo/说明.txt");
    for (const char* bad :
         {"", "/etc/passwd", "\\x", "..", "../x", "a/../../x", "a/..", "C:x", "d:\\x", "book/"})
        EXPECT_EQ(updater::targetPath(folder, bad), std::nullopt) << bad;
    // Built with an explicit length so the NUL stays in the name; from a C string it would end at
    // "a".
    EXPECT_EQ(updater::targetPath(folder, std::string("a\0/../x", 7)), std::nullopt);
}

TEST(UpdaterLaunch, RunWaitsAndStartDetaches) {
    TempDir dir;
    const std::string script = dir.path() + "/s.sh";
    // Writes its pid and its session (field 6 of /proc/PID/stat).
    ASSERT_TRUE(writeFileAtomic(
        script, "#!/bin/sh\necho $$ $(cut -d' ' -f6 /proc/$$/stat) > \"$0.out\"\n"));
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // 1 means the script was started and waited for; a missing path or a folder gives 0.
    EXPECT_EQ(updater::WinExecAndWait32(script), 1);
    EXPECT_TRUE(fileExists(script + ".out"));  // waited for
    EXPECT_EQ(updater::WinExecAndWait32(dir.path() + "/missing"), 0);
    EXPECT_EQ(updater::WinExecAndWait32(dir.path()), 0);

    std::remove((script + ".out").c_str());
    // The returned pid is the test's direct child, so the test can reap it with waitpid.
    pid_t pid = updater::startDetached(script);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A session of its own: the reader outlives the updater and its terminal.
    EXPECT_EQ(fileText(script + ".out"), std::to_string(pid) + " " + std::to_string(pid) + "\n");
    // -1 when the program cannot be started.
    EXPECT_EQ(updater::startDetached(dir.path() + "/missing"), -1);
}

// An unreadable settings file is tried again 100 ms apart, 15 times, then the defaults stand;
// one mended meanwhile is read at the next try. The waits are counted, not slept.
TEST(UpdaterSettings, UnreadableFileIsRetriedThenLeftAlone) {
    TempDir dir;
    const std::string ini = dir.path() + "/set.ini";
    ASSERT_EQ(mkdir(ini.c_str(), 0700), 0);  // exists but can never be read, even by root
    std::vector<std::chrono::milliseconds> waits;
    updater::UpdateSettings settings(ini);
    settings.retryPause = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
    settings.getset();
    // The first getset() waits 15 times, then keeps the default versionid 1.00.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(15, std::chrono::milliseconds(100)));
    EXPECT_EQ(settings.get(updater::upset::versionid), "1.00");

    waits.clear();
    settings.retryPause = [&](std::chrono::milliseconds wait) {
        waits.push_back(wait);
        // The first pause leaves the folder in place; the second replaces it with a readable file,
        // so the attempt after it succeeds and no further wait follows.
        if (waits.size() < 2) return;
        rmdir(ini.c_str());
        writeFileAtomic(ini, "[mainset]\r\nversionid=2.00\r\n");
    };
    settings.getset();
    EXPECT_EQ(waits.size(), 2u);
    EXPECT_EQ(settings.get(updater::upset::versionid), "2.00");
}

}  // namespace
}  // namespace lumo::test
