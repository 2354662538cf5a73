// Published files, version replies, signatures, notices, portal and skin pages.
#include <sodium.h>
#include <unistd.h>

#include "appearance/skinfile.h"
#include "base/filestatement.h"
#include "base/release_manifest.h"
#include "server/publications.h"
#include "server/release_publisher.h"
#include "server/rule_file.h"
#include "server/signer.h"
#include "server_fixture.h"
#include "support/commands.h"

namespace lumo::test {
namespace {

// Returns the text between the first open marker and the first close marker after it, e.g.
// "<si>12</si>" with "<si>" and "</si>" gives "12". It returns empty when either marker is
// missing, so callers cannot tell an absent tag from an empty one.
std::string between(const std::string& body, const std::string& open, const std::string& close) {
    size_t a = body.find(open);
    if (a == std::string::npos) return {};
    a += open.size();
    size_t b = body.find(close, a);
    return b == std::string::npos ? std::string() : body.substr(a, b - a);
}

std::string pathOf(const std::string& url) {
    size_t p = url.find('/', url.find("//") + 2);
    return p == std::string::npos ? "/" : url.substr(p);
}

// The tests write publish.txt, files and signatures while the service is already running, and
// expect the next request to reflect them.
class ServicePublishTest : public ServiceFixture {
  protected:
    void SetUp() override { startService(); }

    // Parent folders are made first because callers pass nested paths such as
    // files/release/9.00.manifest. A failed ASSERT here returns only from this helper, so the test
    // goes on after it.
    void write(const std::string& relative, const std::string& bytes) {
        std::string path = dir_.path() + "/" + relative;
        makeDirs(path.substr(0, path.rfind('/')));
        ASSERT_TRUE(writeFileAtomic(path, bytes));
    }

    // Writes a new key pair to publisher.key and returns its public half. Signer::keygen refuses
    // an existing file, so a second call within one test fails.
    std::string key() {
        std::string pub, error;
        std::string file = dir_.path() + "/publisher.key";
        EXPECT_TRUE(Signer::keygen(file, pub, error)) << error;
        return pub;
    }
};

// Every path here must fail, not only the ones that would leak. The list covers dot-dot segments,
// encoded slashes and dots, a backslash, an encoded NUL, directories, a symlink to a file outside,
// a symlink to a system folder, and data-folder files outside files/.
TEST_F(ServicePublishTest, FileAddressesStayInsideTheDataFolder) {
    write("files/ok.txt", "inside");
    write("secret.txt", "outside");
    ASSERT_EQ(
        symlink((dir_.path() + "/secret.txt").c_str(), (dir_.path() + "/files/link.txt").c_str()),
        0);
    ASSERT_EQ(symlink("/etc", (dir_.path() + "/files/etc").c_str()), 0);
    int status = 0;
    EXPECT_EQ(get("/files/ok.txt", &status), "inside");
    EXPECT_EQ(status, 200);
    // "/files/./ok.txt" names a real file, yet it must not succeed, so the service refuses paths
    // that are not already in plain form rather than tidying them.
    for (const char* path :
         {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/..%2fsecret.txt",
          "/files//etc/passwd", "/files/%2Fetc%2Fpasswd", "/files/link.txt", "/files/etc/passwd",
          "/files/skins/../../secret.txt", "/files/./ok.txt", "/files/", "/files/skins",
          "/files/..\\secret.txt", "/files/ok.txt%00.png", "/secret.txt", "/service.db",
          "/files/../service.db"}) {
        std::string body = get(path, &status);
        // Any status other than 200 passes. The body checks below still catch a leak inside an
        // error page.
        EXPECT_EQ(status == 200, false) << path;
        EXPECT_EQ(body.find("outside"), std::string::npos) << path;
        EXPECT_EQ(body.find("root:"), std::string::npos) << path;
    }
}

// Each case points one publish.txt entry at a file. A path that leaves files/ must make the
// matching offer tag disappear. For a release that means the whole release, shown by the missing
// <mlpv>.
TEST_F(ServicePublishTest, PublishedPathsOutsideTheFilesFolderAreNotOffered) {
    write("files/plain.txt", "notes");
    write("secret.txt", "outside");
    const std::string outside = dir_.path() + "/secret.txt";
    struct Case {
        std::string publish;
        const char* path;
        const char* tag;
        bool offered;
    } cases[] = {
        {"rules = plain.txt\n", "/lp_set.php?lpv=100&stv=0", "<st>", true},
        {"rules = ../secret.txt\n", "/lp_set.php?lpv=100&stv=0", "<st>", false},
        {"rules = demo/../../secret.txt\n", "/lp_set.php?lpv=100&stv=0", "<st>", false},
        {"rules = " + outside + "\n", "/lp_set.php?lpv=100&stv=0", "<st>", false},
        {"updater = plain.txt\n", "/lp_update.php?upv=0", "<up>", true},
        {"updater = ../secret.txt\n", "/lp_update.php?upv=0", "<up>", false},
        {"updater = " + outside + "\n", "/lp_update.php?upv=0", "<up>", false},
        {"release = 9.00\nfile = a.txt | plain.txt | 0\n", "/lp_checkupxx.php?lpv=100", "<upx>",
         true},
        {"release = 9.00\nfile = a.txt | ../secret.txt | 0\n", "/lp_checkupxx.php?lpv=100",
         "<mlpv>", false},
        {"release = 9.00\nfile = a.txt | " + outside + " | 0\n", "/lp_checkupxx.php?lpv=100",
         "<mlpv>", false},
        {"release = 9.00\nfile = a.txt | ../secret.txt | 0\n", "/lp_checkup.php?lpv=100", "[up]",
         false},
    };
    // Only the files' places are under test here: the release has its manifest.
    write("files/release/9.00.manifest", "lumopage-release 1\n");
    write("files/release/9.00.manifest.sig", std::string(64, 'x'));
    // Each pass replaces publish.txt entirely. The reply must not contain "secret" at all, which
    // rules out both the outside file's bytes and its name.
    for (const auto& c : cases) {
        write("publish.txt", c.publish);
        std::string reply = get(c.path);
        EXPECT_EQ(reply.find(c.tag) != std::string::npos, c.offered) << c.publish << reply;
        EXPECT_EQ(reply.find("secret"), std::string::npos) << c.publish << reply;
    }

    // A skin whose file or preview lies outside the skins folder is not offered for download.
    write("files/skins/list.txt",
          "../../secret.txt | S | light.png\nlight.skn | B | ../../secret.txt\n"
          "light.skn | OK | light.png\n");
    // The skin page is GBK, so it is converted before searching for UTF-8 text. Of the three list
    // lines, the first escapes with its file and the second with its preview. Only the third,
    // named OK, may be offered.
    std::string skins = gbkToUtf8(get("/lp_skin.php?lpv=100"));
    EXPECT_NE(skins.find("light.png][downname/light.skn][skinname/OK]"), std::string::npos)
        << skins;
    EXPECT_EQ(skins.find("[skinname/S]"), std::string::npos) << skins;
    EXPECT_EQ(skins.find("[skinname/B]"), std::string::npos) << skins;
    EXPECT_EQ(skins.find("secret.txt]"), std::string::npos) << skins;
}

// Runs prepare() on two lists, each in a fresh folder. A list equal to the former demo list is
// replaced by the three shipped skins, in that order, while any other list is kept as the operator
// wrote it.
TEST(ServicePublications, ShippedSkinsReplaceTheFormerDemoSkinsOnly) {
    const std::string former =
        "# One skin a line: file | name | preview picture (all below skins/)\n"
        "blue.skn | 蓝色经典 | blue.png\n"
        "bamboo.skn | 青竹 | bamboo.png\n";
    for (const std::string& list : {former, std::string("mine.skn | 我的 | mine.png\n")}) {
        TempDir dir;
        ASSERT_TRUE(makeDirs(dir.path() + "/files/skins"));
        ASSERT_TRUE(writeFileAtomic(dir.path() + "/files/skins/list.txt", list));
        Publications publications(dir.path());
        std::string error;
        ASSERT_TRUE(publications.prepare(error)) << error;
        std::vector<std::string> files;
        for (const auto& s : publications.skins()) files.push_back(s.file);
        if (list == former)
            EXPECT_EQ(files, (std::vector<std::string>{"light.skn", "dark.skn", "ink.skn"}));
        else
            EXPECT_EQ(files, std::vector<std::string>{"mine.skn"});  // the operator's own list
    }
}

TEST_F(ServicePublishTest, RuleFileIsOfferedToOlderVersionsOnly) {
    std::string reply = get("/lp_set.php?lpv=100&stv=0");
    std::string si = between(reply, "<si>", "</si>"), st = between(reply, "<st>", "</st>");
    ASSERT_FALSE(si.empty()) << reply;
    ASSERT_EQ(st.rfind("http://127.0.0.1:" + std::to_string(port_) + "/", 0), 0u) << st;

    std::string source, expected, error;
    ASSERT_TRUE(readFileBytes(LUMO_RULE_SOURCE, source));
    ASSERT_TRUE(buildRuleFile(source, "127.0.0.1:8791", "localhost:8791", expected, error));
    EXPECT_EQ(get(pathOf(st)), expected);

    // A reader already at the offered version gets no <si>, and one a version ahead gets no <st>.
    // A stv that is not a number is treated as older and still gets the offer.
    EXPECT_EQ(get("/lp_set.php?lpv=100&stv=" + si).find("<si>"), std::string::npos);
    long long newer = std::stoll(si) + 1;
    EXPECT_EQ(get("/lp_set.php?lpv=100&stv=" + std::to_string(newer)).find("<st>"),
              std::string::npos);
    EXPECT_NE(get("/lp_set.php?lpv=100&stv=junk").find("<st>"), std::string::npos);
}

// A program with no signature beside it gets no <up>. After signFile, the offer appears, and the
// file, together with the .sig at the same address plus ".sig", verifies with the public key.
TEST_F(ServicePublishTest, UpdaterIsOfferedOnlyWhenSigned) {
    std::string program = std::string(
                              "\x7f"
                              "ELF",
                              4) +
                          "updater bytes";
    write("files/update", program);
    EXPECT_EQ(get("/lp_update.php?upv=0").find("<up>"), std::string::npos);

    std::string pub = key(), error;
    ASSERT_TRUE(
        Signer::signFile(dir_.path() + "/publisher.key", dir_.path() + "/files/update", error))
        << error;
    std::string reply = get("/lp_update.php?upv=0");
    std::string ui = between(reply, "<ui>", "</ui>"), up = between(reply, "<up>", "</up>");
    ASSERT_FALSE(ui.empty()) << reply;
    std::string bytes = get(pathOf(up));
    std::string sig = get(pathOf(up) + ".sig");
    EXPECT_EQ(bytes, program);
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_TRUE(Signer::verify(bytes, sig, pub));
    // A reader reporting the offered version is not offered it again.
    EXPECT_EQ(get("/lp_update.php?upv=" + ui).find("<ui>"), std::string::npos);
}

// "rules --key" and "sign --version" write the statements a reader built with the key checks,
// and the service offers their versions with the address of the statement.
TEST_F(ServicePublishTest, RuleFileAndUpdaterAreOfferedWithTheirSignedStatements) {
    int status = -1;
    const std::string keyFile = dir_.path() + "/publisher.key";
    // The public key is read from the first line keygen prints, then parsed with publisherKey.
    std::string out = serviceCommand("keygen --key " + keyFile, status);
    ASSERT_EQ(status, 0) << out;
    const auto key = publisherKey(out.substr(0, out.find('\n')));
    ASSERT_TRUE(key);
    const std::string rules = dir_.path() + "/files/mine/bookset.dat";
    const std::string updater = dir_.path() + "/files/update";
    const std::string rulesCommand =
        "rules --key " + keyFile + " " + LUMO_RULE_SOURCE + " " + rules;
    // With --version 5 the rules command writes the rule file and its signed statement. sign
    // --version 3 does the same for the updater.
    out = serviceCommand(rulesCommand + " --version 5", status);
    ASSERT_EQ(status, 0) << out;
    write("files/update", "#!/bin/sh\necho updater\n");
    out = serviceCommand("sign --key " + keyFile + " --version 3 " + updater, status);
    ASSERT_EQ(status, 0) << out;
    write("publish.txt", "rules = mine/bookset.dat\nupdater = update\n");
    // An empty check() means the service found nothing wrong with what is published.
    EXPECT_TRUE(service_.server().check().empty());

    // The statement an offer leads to, as the reader takes it: verified, then describing the
    // offered file.
    auto offered = [&](const std::string& path, const char* versionTag, const char* fileTag,
                       const char* statementTag, std::string_view kind) {
        // Returns the offered version when the reply carries the version, file and statement tags,
        // the statement verifies for this kind under the key, its "version" equals the offered one
        // and it describes the served file bytes. It returns "" when a tag is missing and
        // "unverified" otherwise.
        std::string reply = get(path);
        std::string version = between(reply, std::string("<") + versionTag + ">",
                                      std::string("</") + versionTag + ">");
        std::string file =
            between(reply, std::string("<") + fileTag + ">", std::string("</") + fileTag + ">");
        std::string statement = between(reply, std::string("<") + statementTag + ">",
                                        std::string("</") + statementTag + ">");
        if (version.empty() || file.empty() || statement.empty()) return std::string();
        auto verified =
            verifiedStatement(get(pathOf(statement)), get(pathOf(statement) + ".sig"), *key, kind);
        if (!verified || verified->value("version") != version ||
            !describes(*verified, get(pathOf(file))))
            return std::string("unverified");
        return version;
    };
    EXPECT_EQ(offered("/lp_set.php?lpv=100&stv=0", "si", "st", "ss", kRulesStatement), "5");
    EXPECT_EQ(offered("/lp_set.php?lpv=100&stv=1765951200", "si", "st", "ss", kRulesStatement),
              "5");
    // Dotted versions compare as numbers: 4.9 is below 5, so the offer is made, while 5 and 5.0.1
    // on the next lines are not below it.
    EXPECT_EQ(offered("/lp_set.php?lpv=100&stv=4.9", "si", "st", "ss", kRulesStatement), "5");
    EXPECT_EQ(get("/lp_set.php?lpv=100&stv=5").find("<si>"), std::string::npos);
    EXPECT_EQ(get("/lp_set.php?lpv=100&stv=5.0.1").find("<si>"), std::string::npos);
    EXPECT_EQ(offered("/lp_update.php?upv=0", "ui", "up", "us", kUpdaterStatement), "3");
    // upv=2.9 is older than the updater's version 3, so it is offered.
    EXPECT_EQ(offered("/lp_update.php?upv=2.9", "ui", "up", "us", kUpdaterStatement), "3");
    EXPECT_EQ(get("/lp_update.php?upv=3").find("<ui>"), std::string::npos);
    // Old readers still find the program's own signature beside it.
    std::string program, sig;
    // sign --version also leaves the plain .sig beside the program, and signedBy checks it against
    // the same key.
    ASSERT_TRUE(readFileBytes(updater, program));
    ASSERT_TRUE(readFileBytes(updater + ".sig", sig));
    EXPECT_TRUE(signedBy(program, sig, *key));

    // Without --version the rules take the build time, a version above the one before.
    out = serviceCommand(rulesCommand, status);
    ASSERT_EQ(status, 0) << out;
    std::string stamped = offered("/lp_set.php?lpv=100&stv=5", "si", "st", "ss", kRulesStatement);
    EXPECT_TRUE(compareVersions(stamped, "20200101") == 1) << stamped;

    // A file changed after its statement is offered by its time and without a statement, and
    // the service says so at start-up.
    write("files/mine/bookset.dat", "changed");
    write("files/update", "#!/bin/sh\necho changed\n");
    EXPECT_TRUE(Signer::signFile(keyFile, updater, out)) << out;
    std::string reply = get("/lp_set.php?lpv=100&stv=0");
    EXPECT_NE(reply.find("<st>"), std::string::npos);
    EXPECT_EQ(reply.find("<ss>"), std::string::npos);
    reply = get("/lp_update.php?upv=0");
    EXPECT_NE(reply.find("<up>"), std::string::npos);
    EXPECT_EQ(reply.find("<us>"), std::string::npos);
    EXPECT_EQ(service_.server().check().size(), 2u);

    // A version that is not dotted numbers is refused, and no statement is written.
    std::remove((updater + ".statement").c_str());
    out = serviceCommand("sign --key " + keyFile + " --version 9999999999 " + updater, status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_FALSE(fileExists(updater + ".statement"));
}

// A signature fails for changed message bytes, for a single flipped bit and under another key.
// keygen will not replace an existing key file, so the old key keeps verifying.
TEST_F(ServicePublishTest, SignaturesRoundTrip) {
    std::string pub = key(), error, other;
    write("files/app", "program");
    ASSERT_TRUE(
        Signer::signFile(dir_.path() + "/publisher.key", dir_.path() + "/files/app", error));
    std::string sig;
    ASSERT_TRUE(readFileBytes(dir_.path() + "/files/app.sig", sig));
    EXPECT_TRUE(Signer::verify("program", sig, pub));
    EXPECT_FALSE(Signer::verify("programX", sig, pub));
    // Flips the lowest bit of one byte of the in-memory copy.
    sig[10] ^= 1;
    EXPECT_FALSE(Signer::verify("program", sig, pub));
    // Another key does not verify; an existing key file is never overwritten.
    ASSERT_TRUE(Signer::keygen(dir_.path() + "/other.key", other, error));
    ASSERT_TRUE(readFileBytes(dir_.path() + "/files/app.sig", sig));
    EXPECT_FALSE(Signer::verify("program", sig, other));
    EXPECT_FALSE(Signer::keygen(dir_.path() + "/publisher.key", other, error));
    EXPECT_TRUE(Signer::verify("program", sig, pub));
}

// Neither release page offers anything until publish.txt names a release whose programs, files to
// run and manifest are all signed.
TEST_F(ServicePublishTest, ReleaseListNamesEveryFile) {
    EXPECT_EQ(get("/lp_checkup.php?lpv=100").find("[up]"), std::string::npos);
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=100").find("<mlpv>"), std::string::npos);

    std::string pub = key(), error;
    write("files/release/lumopage", std::string("\x7f"
                                                "ELF",
                                                4) +
                                        "reader");
    write("files/release/readme.txt", "notes");
    ASSERT_TRUE(Signer::signFile(dir_.path() + "/publisher.key",
                                 dir_.path() + "/files/release/lumopage", error));
    // The updater runs readme.txt (1 below), so it needs a signature like a program.
    ASSERT_TRUE(Signer::signFile(dir_.path() + "/publisher.key",
                                 dir_.path() + "/files/release/readme.txt", error));
    // Each file line is target | source below files/ | run flag. The run flag of 1 is why
    // readme.txt needed its own signature above.
    write("publish.txt",
          "release = 1.01\n"
          "file = lumopage | release/lumopage | 0\n"
          "file = doc/readme.txt | release/readme.txt | 1\n");
    // Without its signed manifest the release is not offered.
    EXPECT_EQ(get("/lp_checkup.php?lpv=100").find("[up]"), std::string::npos);
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=100").find("<mlpv>"), std::string::npos);
    write("files/release/1.01.manifest", "lumopage-release 1\nversion=1.01\n");
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=100").find("<mlpv>"), std::string::npos);
    ASSERT_TRUE(Signer::signFile(dir_.path() + "/publisher.key",
                                 dir_.path() + "/files/release/1.01.manifest", error));
    EXPECT_NE(get("/lp_checkup.php?lpv=100").find("[up]"), std::string::npos);
    // A reader reporting lpv=101 is not offered 1.01, while lpv=100 is.
    EXPECT_EQ(get("/lp_checkup.php?lpv=101").find("[up]"), std::string::npos);
    std::string list = get("/lp_checkupxx.php?lpv=100");
    EXPECT_EQ(between(list, "<mlpv>", "</mlpv>"), "1.01");
    // The addresses are built from this service's own address followed by files/release/ and the
    // source path.
    std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/files/release/";
    EXPECT_EQ(between(list, "<mf>", "</mf>"), base + "1.01.manifest");
    EXPECT_NE(list.find("<upx><nm>lumopage</nm><ur>" + base + "lumopage</ur><tp>0</tp></upx>"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("<upx><nm>doc/readme.txt</nm><ur>" + base +
                        "readme.txt</ur><tp>1</tp>"
                        "</upx>"),
              std::string::npos)
        << list;
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=101").find("<mlpv>"), std::string::npos);

    // A program or a file to run without its signature, or a target outside the program
    // folder, withholds the whole release.
    std::remove((dir_.path() + "/files/release/readme.txt.sig").c_str());
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=100").find("<mlpv>"), std::string::npos);
    std::remove((dir_.path() + "/files/release/lumopage.sig").c_str());
    EXPECT_EQ(get("/lp_checkup.php?lpv=100").find("[up]"), std::string::npos);
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=100").find("<mlpv>"), std::string::npos);
    // A target that climbs out of the program folder is refused even with every signature present.
    write("publish.txt", "release = 1.01\nfile = ../evil | release/readme.txt | 0\n");
    EXPECT_EQ(get("/lp_checkupxx.php?lpv=100").find("<mlpv>"), std::string::npos);
}

// "lumopage-service release": beside the files, one statement signed with the publisher key
// that names the version and every file's target, size, SHA-256 and run flag.
TEST_F(ServicePublishTest, ReleaseWritesASignedManifest) {
    std::string pub = key(), error;
    TempDir src;
    const std::string program = std::string(
                                    "\x7f"
                                    "ELF",
                                    4) +
                                "reader";
    ASSERT_TRUE(writeFileAtomic(src.path() + "/lumopage", program));
    ASSERT_TRUE(makeDirs(src.path() + "/skins"));
    ASSERT_TRUE(writeFileAtomic(src.path() + "/skins/blue sky.skn", "skin"));
    ASSERT_TRUE(writeFileAtomic(src.path() + "/setup.sh", "#!/bin/sh\n"));
    std::vector<std::string> lines;
    ASSERT_TRUE(publishRelease({dir_.path(),
                                dir_.path() + "/publisher.key",
                                "1.02",
                                src.path(),
                                {"lumopage", "skins\\blue sky.skn", "setup.sh:run"}},
                               lines, error))
        << error;

    std::string text, sig;
    ASSERT_TRUE(readFileBytes(dir_.path() + "/files/release/1.02.manifest", text));
    ASSERT_TRUE(readFileBytes(dir_.path() + "/files/release/1.02.manifest.sig", sig));
    // The manifest is only trusted through verifiedStatement with the release kind.
    // readReleaseManifest then parses the verified text.
    auto statement = verifiedStatement(text, sig, *publisherKey(pub), kReleaseKind);
    ASSERT_TRUE(statement) << text;
    auto manifest = readReleaseManifest(*statement);
    ASSERT_TRUE(manifest) << text;
    EXPECT_EQ(manifest->version, "1.02");
    struct Expected {
        const char* name;
        std::string bytes;
        bool run;
    } expected[] = {{"lumopage", program, false},
                    {"skins/blue sky.skn", "skin", false},
                    {"setup.sh", "#!/bin/sh\n", true}};
    // The entries come in the order the names were given, and each carries the size and SHA-256 of
    // the source bytes.
    ASSERT_EQ(manifest->files.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ManifestFile& f = manifest->files[i];
        EXPECT_EQ(f.name, expected[i].name);
        EXPECT_EQ(f.size, expected[i].bytes.size());
        EXPECT_EQ(f.sha256, sha256Hex(expected[i].bytes));
        EXPECT_EQ(f.run, expected[i].run);
    }

    // The list leads to it, and the same bytes come from that address.
    std::string list = get("/lp_checkupxx.php?lpv=100");
    EXPECT_EQ(get(pathOf(between(list, "<mf>", "</mf>"))), text);
    EXPECT_EQ(get(pathOf(between(list, "<mf>", "</mf>")) + ".sig"), sig);
    EXPECT_NE(list.find("<nm>skins/blue sky.skn</nm>"), std::string::npos) << list;

    // A name given twice, or one that no line of a statement can hold, publishes nothing.
    const std::string publish = [&] {
        std::string t;
        readFileBytes(dir_.path() + "/publish.txt", t);
        return t;
    }();
    // The file really exists, so the refusal comes from the newline in its name and not from a
    // missing file.
    ASSERT_TRUE(writeFileAtomic(src.path() + "/a\nb", "x"));
    // "lumopage" and "lumopage:run" count as the same name given twice. Neither case may write a
    // 1.03 manifest.
    for (std::vector<std::string> names :
         {std::vector<std::string>{"lumopage", "lumopage:run"}, {"a\nb"}}) {
        EXPECT_FALSE(
            publishRelease({dir_.path(), dir_.path() + "/publisher.key", "1.03", src.path(), names},
                           lines, error));
        EXPECT_FALSE(fileExists(dir_.path() + "/files/release/1.03.manifest"));
        std::string now;
        readFileBytes(dir_.path() + "/publish.txt", now);
        EXPECT_EQ(now, publish);
    }
}

TEST_F(ServicePublishTest, NoticesPortalAndSkinPages) {
    std::string notices = get("/lp_txtadv.php");
    // Line breaks are removed first because '.' in the pattern does not match them. Exactly three
    // notices must remain, and the first links to this service's forum page.
    std::regex adv("<adv><advtxt>(.*?)</advtxt><advurl>(.*?)</advurl></adv>");
    std::string flat = notices;
    std::erase(flat, '\r');
    std::erase(flat, '\n');
    auto first = std::sregex_iterator(flat.begin(), flat.end(), adv);
    ASSERT_EQ(std::distance(first, std::sregex_iterator()), 3);
    EXPECT_EQ((*first)[2].str(), "http://127.0.0.1:" + std::to_string(port_) + "/forum.php");

    // Top lists as the reader cuts them: colons removed, webdiv/topdiv pairs, relative links.
    std::string portal = gbkToUtf8(get("/lumopage/lp_bookweb.php"));
    std::erase(portal, '\r');
    std::erase(portal, '\n');
    std::erase(portal, ':');
    // Only links inside each topdiv that follows a webdiv are collected. There must be at least
    // three, and each must load under /lumopage/ as a page of add-book commands.
    std::regex group(R"(<div class="webdiv">(.*?)</div><div class="topdiv">(.*?)</div>)");
    std::regex link(R"re(<a href="(.*?)">(.*?)</a>)re");
    std::vector<std::string> hrefs;
    for (auto g = std::sregex_iterator(portal.begin(), portal.end(), group);
         g != std::sregex_iterator(); ++g) {
        std::string inner = (*g)[2];
        for (auto l = std::sregex_iterator(inner.begin(), inner.end(), link);
             l != std::sregex_iterator(); ++l)
            hrefs.push_back((*l)[1]);
    }
    ASSERT_GE(hrefs.size(), 3u);
    for (const auto& href : hrefs) {
        int status = 0;
        std::string page = gbkToUtf8(get("/lumopage/" + href, &status));
        EXPECT_EQ(status, 200) << href;
        EXPECT_NE(page.find("about:blank?[act/addbook][booktype/"), std::string::npos) << href;
    }
    // The hot list links its book to the demo site on demoPort_, with author and title as written
    // here.
    std::string hot = gbkToUtf8(get("/lumopage/top.php?id=hot"));
    EXPECT_NE(hot.find("[bookurl/http://127.0.0.1:" + std::to_string(demoPort_) +
                       "/gbk/book/1/][yange/1][authorname/林听雨][bookname/青石巷]"),
              std::string::npos);
    // The search list carries an empty book address.
    EXPECT_NE(gbkToUtf8(get("/lumopage/top.php?id=search")).find("[bookurl/]"), std::string::npos);

    // The shipped skins, each read whole by the reader, with PNG previews.
    std::string skins = gbkToUtf8(get("/lp_skin.php?lpv=100"));
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/files/skins/";
    for (auto [file, name] :
         {std::pair{"light", "晴空"}, std::pair{"dark", "夜幕"}, std::pair{"ink", "水墨"}}) {
        EXPECT_NE(
            skins.find("about:blank?[act/dskin][skinurl/" + url + file + ".skn][skinpic/" + url +
                       file + ".png][downname/" + file + ".skn][skinname/" + name + "]"),
            std::string::npos)
            << skins;
        skin::SkinRead read = skin::readSkin(get(std::string("/files/skins/") + file + ".skn"));
        EXPECT_TRUE(read.complete) << file << ": " << read.error;
        EXPECT_GT(read.steps.size(), 5u) << file;
        EXPECT_EQ(get(std::string("/files/skins/") + file + ".png").substr(1, 3), "PNG");
    }
    // With one listed skin file missing, the page becomes a cantdo error instead of a shorter
    // list.
    std::remove((dir_.path() + "/files/skins/ink.skn").c_str());
    EXPECT_NE(gbkToUtf8(get("/lp_skin.php?lpv=100")).find("about:blank?[act/cantdo][err/"),
              std::string::npos);

    int status = 0;
    // Each forum page must answer 200 and declare charset gbk, including one with an empty extra
    // parameter.
    for (const char* page : {"/", "/forum.php", "/forum.php?mod=forumdisplay&fid=38",
                             "/forum.php?mod=viewthread&tid=5&extra="}) {
        std::string body = get(page, &status);
        EXPECT_EQ(status, 200) << page;
        EXPECT_NE(body.find("charset=gbk"), std::string::npos) << page;
    }
    get("/forum.php?mod=viewthread&tid=999", &status);
    // A thread id with no thread answers 404 rather than an empty page.
    EXPECT_EQ(status, 404);
    // The settings dialog's proxy test looks for this text on the home page by default.
    EXPECT_NE(get("/").find(utf8ToGbk(LUMO_PROXYTEST_MARKER)), std::string::npos);
}

}  // namespace
}  // namespace lumo::test
