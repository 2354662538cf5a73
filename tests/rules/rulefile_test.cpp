/*
 * Tests the rule file reader and the rule refresh that replaces it. Rule files are length-prefixed
 * blocks read back as CRLF text; site keys come from addresses and are tried in a shrinking order;
 * a key selects an eleven-field record from block 1. ProgramFolder points the process-wide program
 * folder at a temporary directory, and setSiteRuleText and loadSiteRules set rule text that every
 * thread shares, so the tests that load rules reset it with setSiteRuleText(""). UpsetTest runs
 * upset against a loopback service whose answers come from fixture fields, which each test sets
 * before calling run().
 */
#include "rules/rulefile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/filestatement.h"
#include "base/paths.h"
#include "support/loopback_server.h"
#include "support/test_key.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::LoopbackServer;

// One site rule line; `fields` are s0..s10.
std::string record(const std::string& key, const std::vector<std::string>& fields) {
    // Fields are numbered by position from s0, so a vector of ten fields writes s0 to s9 and no
    // s10. For example, record(".a", {"x"}) gives "<dw><wk>.a</wk><s0>x</s0></dw>".
    std::string line = "<dw><wk>" + key + "</wk>";
    for (size_t n = 0; n < fields.size(); ++n) {
        std::string s = std::to_string(n);
        line += "<s" + s + ">" + fields[n] + "</s" + s + ">";
    }
    return line + "</dw>";
}

// Eleven fields, tag0 to tag10: the full record that a successful lookup returns and that the
// lookup tests compare against.
std::vector<std::string> fieldsOf(const std::string& tag) {
    std::vector<std::string> f;
    for (int n = 0; n <= 10; ++n) f.push_back(tag + std::to_string(n));
    return f;
}

// Writes n as four bytes, least significant first, as makeRuleFile lays out block lengths. For
// example, 5 gives 05 00 00 00, and 0xFFFFFFFF gives four FF bytes, which the damaged-file cases
// treat as a negative length.
std::string lengthField(std::uint32_t n) {
    std::string out;
    for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
    return out;
}

// A program folder of its own with a db/ folder.
class ProgramFolder {
  public:
    // mkdtemp rewrites the XXXXXX of its writable buffer in place and creates the directory, so
    // the buffer must be tmpl.data() and not a copy. The trailing slash lets readers add
    // "db/bookset.dat" directly to the folder name.
    ProgramFolder() {
        std::string tmpl = (fs::temp_directory_path() / "lumo-rulefile-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        makeDirs(dir_ + "/db");
        setProgramFolder(dir_ + "/");
    }
    // The program folder is cleared before the directory is deleted, so no later test reads
    // through a folder that no longer exists.
    ~ProgramFolder() {
        setProgramFolder("");
        DeleteDir(dir_);
    }
    std::string ruleFile() const { return dir_ + "/db/bookset.dat"; }

  private:
    std::string dir_;
};

// Block 1's lone CR, lone LF and CR LF all become CR LF, and each non-empty block ends with
// exactly one CR LF. A zero-length block and any index out of range, negative included, give "".
TEST(RuleBlockTest, ReadsBlocksAsCrLfLines) {
    std::string file = makeRuleFile({"<sw>a</sw>", "one\rtwo\nthree\r\nfour", "", "extra\r\n"});
    EXPECT_EQ(ruleBlockText(file, 0), "<sw>a</sw>\r\n");
    EXPECT_EQ(ruleBlockText(file, 1), "one\r\ntwo\r\nthree\r\nfour\r\n");
    EXPECT_EQ(ruleBlockText(file, 2), "");  // length 0
    EXPECT_EQ(ruleBlockText(file, 3), "extra\r\n");
    EXPECT_EQ(ruleBlockText(file, 4), "");  // past the last block
    EXPECT_EQ(ruleBlockText(file, 1000000), "");
    EXPECT_EQ(ruleBlockText(file, -1), "");
}

// The s suffix keeps the NUL inside the literal. Blank lines, a CR CR pair, GBK bytes and the NUL
// must all come out of ruleBlockText as readtxt gives them.
TEST(RuleBlockTest, SameTextAsReadingTheBytesAsATextFile) {
    ProgramFolder folder;
    const std::string content = "a\r\n\r\nb\n\nc\r\rd\r\n\xD6\xD0\r\ne\0tail\r\n"s;
    ASSERT_TRUE(writeFileAtomic(folder.ruleFile() + ".txt", content));
    EXPECT_EQ(ruleBlockText(makeRuleFile({"", content}), 1), readtxt(folder.ruleFile() + ".txt"));
}

// The whole file is 4 + 5 + 4 + 18 bytes. Cutting at 9 ends it right after block 0, and cutting at
// 11 ends it two bytes into block 1's length field. A block that lies wholly before the damage
// still reads, but the file as a whole is never accepted.
TEST(RuleBlockTest, DamagedFilesGiveEmptyText) {
    const std::string whole = makeRuleFile({"sites", "rules of the sites"});
    struct Case {
        const char* what;
        std::string bytes;
        std::string block0, block1;
    } cases[] = {
        {"empty file", "", "", ""},
        {"cut inside a length field", whole.substr(0, 2), "", ""},
        {"cut inside block 1", whole.substr(0, whole.size() - 3), "sites\r\n", ""},
        {"cut after block 0", whole.substr(0, 9), "sites\r\n", ""},
        {"cut inside block 1's length", whole.substr(0, 11), "sites\r\n", ""},
        {"negative length", lengthField(0xFFFFFFFF) + "sites", "", ""},
        {"negative length of block 1", lengthField(5) + "sites" + lengthField(0x80000000) + "x",
         "sites\r\n", ""},
        {"huge length", lengthField(0x7FFFFFFF) + "sites", "", ""},
        {"length one past the end", lengthField(6) + "sites", "", ""},
        {"negative length before block 1", lengthField(0xFFFFFFF0) + whole, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ruleBlockText(c.bytes, 0), c.block0) << c.what;
        EXPECT_EQ(ruleBlockText(c.bytes, 1), c.block1) << c.what;
        // isRuleFile accepts only files that hold at least two blocks and end exactly at the last
        // block: one block, or one extra byte, is enough to reject a file.
        EXPECT_FALSE(isRuleFile(c.bytes)) << c.what;
    }
    EXPECT_TRUE(isRuleFile(whole));
    EXPECT_TRUE(isRuleFile(makeRuleFile({"", "", "more"})));
    EXPECT_FALSE(isRuleFile(makeRuleFile({"only one block"})));
    EXPECT_FALSE(isRuleFile(whole + "x"));
}

TEST(RuleBlockTest, GetsetstrReadsTheProgramFolder) {
    ProgramFolder folder;
    EXPECT_EQ(getsetstr(1), "");  // no file yet
    ASSERT_TRUE(writeFileAtomic(folder.ruleFile(), makeRuleFile({"sites", "rules"})));
    EXPECT_EQ(getsetstr(0), "sites\r\n");
    EXPECT_EQ(getsetstr(1), "rules\r\n");
    EXPECT_EQ(getsetstr(2), "");
}

// Only the lower-case, fully closed "{{br}}" becomes CR LF; "{{BR}}" and the unclosed "{{br}" stay
// as they are.
TEST(RuleTextTest, Shh) {
    EXPECT_EQ(shh("a{{br}}b{{br}}{{br}}"), "a\r\nb\r\n\r\n");
    EXPECT_EQ(shh("{{BR}} {{br}"), "{{BR}} {{br}");
}

TEST(UrlKeyTest, Geturlkey) {
    struct Case {
        std::string url, key;
    } cases[] = {
        {"http://www.example.com/book/1/index.html", ".example.com"},
        {"http://example.com/book/1/", ".example.com"},
        {"HTTPS://Book.Example.COM/x", ".book.example.com"},
        {"http://example.com:8080/a/b", ".example.com:8080"},
        {"http:\\\\www.example.com\\a", ".example.com"},
        {"http://www.wwwx.com/", ".x.com"},
        {"http://localhost/list.html", ".localhost"},
        {"example.com/a", "example.com"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(geturlkey(c.url), c.key) << c.url;
}

// Once one label is left, the tries repeat it rather than shrinking further. A key that is a
// single dotted label, such as ".com", falls back to "." instead.
TEST(UrlKeyTest, KeysTried) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(urlKeyTries(".book.example.com"),
              (Keys{".book.example.com", "example.com", "com", "com", "com"}));
    EXPECT_EQ(urlKeyTries(".com"), (Keys{".com", "."}));
    EXPECT_EQ(urlKeyTries(".localhost"), (Keys{".localhost", "."}));
    EXPECT_EQ(urlKeyTries("."), (Keys{"."}));
    EXPECT_EQ(urlKeyTries("a.b"), (Keys{"a.b", "b", "b", "b", "b"}));
}

// Upper-case tags and a field with a line break code.
std::string upperRecord() {
    // The opening tags, s0 and the closing s10 are upper-cased so that lookups must match tags
    // without regard to case. The {{br}} in field 0 must come back as CR LF.
    auto fields = fieldsOf("u");
    fields[0] = "x{{br}}y";
    std::string line = record(".upper.net", fields);
    for (auto [from, to] :
         {std::pair{"<dw><wk>", "<DW><WK>"}, {"<s0>", "<S0>"}, {"</s10>", "</S10>"}})
        line.replace(line.find(from), std::string_view(from).size(), to);
    return line;
}

// Records share their lines with header, junk and trailing text. The ".news.broken.org" record has
// only ten fields, and the "*" record can only be reached by a key used as a pattern.
class LookupTest : public ::testing::Test {
  protected:
    std::string text =
        "header line\r\n" + record(".example.com", fieldsOf("a")) + "\r\n" + "junk " +
        record("example.com", fieldsOf("b")) + " trailing\r\n" +
        record(".news.broken.org", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) + "\r\n" +
        record("broken.org", fieldsOf("c")) + "\r\n" + upperRecord() + "\r\n" +
        record("*", fieldsOf("any")) + "\r\n";
};

TEST_F(LookupTest, FindsTheRuleOfTheNearestKey) {
    struct Case {
        std::string url;
        std::string tag;  // "" for no rule
    } cases[] = {
        {"http://www.example.com/book/1/", "a"},
        {"http://example.com/", "a"},
        {"http://news.example.com/list.html", "b"},  // second try: example.com
        {"http://news.broken.org/", "c"},            // its own record lacks s10
        {"http://www.broken.org/", ""},              // tries .broken.org, then org
        {"http://localhost/", "any"},                // second try "." finds a one-letter key
        {"http://x.y.nowhere.com/", ""},             // com never shrinks to "."
    };
    for (const auto& c : cases) {
        // The key from geturlkey is tried as urlKeyTries orders it. The ten-field record is passed
        // over, so "news.broken.org" falls through to the "broken.org" record with tag c.
        auto rule = getdsbykey(text, geturlkey(c.url));
        if (c.tag.empty()) {
            EXPECT_TRUE(rule.empty()) << c.url;
        } else {
            EXPECT_EQ(rule, fieldsOf(c.tag)) << c.url;
        }
    }
}

// ".upper.net" is matched even though its record's tags are upper-case, and all eleven fields come
// back.
TEST_F(LookupTest, TagsIgnoreCaseAndLineBreakCodesAreRestored) {
    auto rule = getdsbykey(text, ".upper.net");
    ASSERT_EQ(rule.size(), 11u);
    EXPECT_EQ(rule[0], "x\r\ny");
    EXPECT_EQ(rule[10], "u10");
}

// The key is used as a regular expression: one that does not compile finds nothing rather than
// failing, and so does empty text.
TEST_F(LookupTest, KeyThatIsNoPatternFindsNothing) {
    EXPECT_TRUE(getdsbykey(text, ".exa(mple.com").empty());
    EXPECT_TRUE(getdsbykey("", ".example.com").empty());
}

// Readers keep taking snapshots and doing lookups while the main thread swaps the two texts. Every
// snapshot must equal one text in full, and every lookup must return one record in full.
TEST(SiteRuleTextTest, ReloadIsSeenWholeByEveryThread) {
    // Two texts whose rules differ in every field, padded so that a torn copy would show.
    std::string filler(200000, 'f');
    std::string textA = filler + "\r\n" + record(".site.com", fieldsOf("old")) + "\r\n";
    std::string textB = record(".site.com", fieldsOf("new")) + "\r\n" + filler + filler + "\r\n";
    setSiteRuleText(textA);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done) {
                auto snapshot = siteRuleText();
                if (*snapshot != textA && *snapshot != textB) ++bad;
                auto rule = getdsbykey(".site.com");
                if (rule != fieldsOf("old") && rule != fieldsOf("new")) ++bad;
                ++lookups;
            }
        });
    // At least 200 swaps are made, and swapping goes on until the readers have made 50 lookups
    // between them, so reads really overlap with reloads.
    for (int i = 0; i < 200 || lookups < 50; ++i) setSiteRuleText(i % 2 ? textA : textB);
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad, 0);
    setSiteRuleText("");
}

// Only block 1 is searched for site records; the search line in block 0 is never a rule.
TEST(SiteRuleTextTest, LoadTakesBlockOne) {
    ProgramFolder folder;
    ASSERT_TRUE(writeFileAtomic(
        folder.ruleFile(), makeRuleFile({"<sw>search</sw>", record(".a.com", fieldsOf("a"))})));
    loadSiteRules();
    EXPECT_EQ(getdsbykey(".a.com"), fieldsOf("a"));
    EXPECT_TRUE(getdsbykey(".b.com").empty());
    setSiteRuleText("");
}

// The rule refresh against a local service.
class UpsetTest : public ::testing::Test {
  protected:
    ProgramFolder folder;
    // Handlers read these fields when a request arrives, so each test sets them before run() and
    // reads query after it.
    std::string reply;   // what lp_set.php answers
    std::string query;   // what it was asked
    std::string served;  // bookset.dat on the service
    const std::string oldFile = makeRuleFile({"old sites", record(".a.com", fieldsOf("old"))});
    const std::string newFile = makeRuleFile({"new sites", record(".a.com", fieldsOf("new"))});
    std::string statement, signature;  // bookset.dat.statement and its .sig on the service
    std::vector<std::string> stored;
    // Counts calls to markSearchReload; stored collects each value passed to storeSetvid.
    int marks = 0;
    std::string buildKey;      // the reader's publisher key ("" : a build without one)
    std::string setvid = "0";  // the rule version installed

    LoopbackServer service{[this](httplib::Server& s) {
        s.Get("/lp_set.php", [this](const auto& req, auto& res) {
            query = req.target;
            res.set_content(reply, "text/html");
        });
        s.Get("/files/bookset.dat", [this](const auto&, auto& res) {
            res.set_content(served, "application/octet-stream");
        });
        s.Get("/files/bookset.dat.statement",
              [this](const auto&, auto& res) { res.set_content(statement, "text/plain"); });
        // An empty signature is answered with 404, the same as a signature that is missing.
        s.Get("/files/bookset.dat.statement.sig", [this](const auto&, auto& res) {
            if (signature.empty())
                res.status = 404;
            else
                res.set_content(signature, "application/octet-stream");
        });
    }};

    // The service's reply offering bookset.dat as the version, with its statement or without.
    std::string offer(const std::string& version, bool withStatement = true) const {
        // The <si> tag carries the offered version, <st> the file address and <ss> the address of
        // the statement.
        std::string text =
            "<si>" + version + "</si><st>" + service.url("/files/bookset.dat") + "</st>";
        if (withStatement) text += "<ss>" + service.url("/files/bookset.dat.statement") + "</ss>";
        return text;
    }

    // The old file is installed and loaded first, so expectUnchanged can compare both the bytes on
    // disk and the rules in memory. The service serves newFile unless a case replaces it.
    void SetUp() override {
        ASSERT_TRUE(writeFileAtomic(folder.ruleFile(), oldFile));
        loadSiteRules();
        served = newFile;
    }
    void TearDown() override { setSiteRuleText(""); }

    // versionid "1.00" reaches the service as lpv=100, and setvid is sent as stv.
    bool run(std::string url = "") {
        UpsetContext context;
        context.serviceUrl = url.empty() ? service.baseUrl() : url;
        context.versionid = "1.00";
        context.setvid = setvid;
        context.publisherKey = buildKey;
        context.storeSetvid = [this](const std::string& v) { stored.push_back(v); };
        context.markSearchReload = [this] { ++marks; };
        return upset(context);
    }

    void expectUnchanged() {
        std::string bytes;
        ASSERT_TRUE(readFileBytes(folder.ruleFile(), bytes));
        EXPECT_EQ(bytes, oldFile);
        EXPECT_TRUE(stored.empty());
        EXPECT_EQ(marks, 0);
        EXPECT_EQ(getdsbykey(".a.com"), fieldsOf("old"));
    }
    // The new file is in place, its version 17 stored, the search marked and the rules swapped.
    void expectInstalled() {
        std::string bytes;
        ASSERT_TRUE(readFileBytes(folder.ruleFile(), bytes));
        EXPECT_EQ(bytes, newFile);
        EXPECT_EQ(stored, std::vector<std::string>{"17"});
        EXPECT_EQ(marks, 1);
        EXPECT_EQ(getdsbykey(".a.com"), fieldsOf("new"));
    }
};

TEST_F(UpsetTest, InstallsTheNewRuleFile) {
    reply = "<si>17</si>\r\n<st>" + service.url("/files/bookset.dat") + "</st>";
    EXPECT_TRUE(run());
    // Success requires that the file is replaced, version 17 is stored once, the search is marked
    // once and the in-memory rules are swapped.
    EXPECT_EQ(query, "/lp_set.php?lpv=100&stv=0");
    expectInstalled();
}

// Each case must fail before any change is made: a reply without both tags, a download that fails,
// or bytes that isRuleFile rejects all leave the disk, the stored version and the loaded rules as
// they were.
TEST_F(UpsetTest, FailuresChangeNothing) {
    const std::string file = "<st>" + service.url("/files/bookset.dat") + "</st>";
    struct Case {
        const char* what;
        std::string reply;
        std::string served;
    } cases[] = {
        {"no <st>", "<si>17</si>", newFile},
        {"no <si>", file, newFile},
        {"no reply", "", newFile},
        {"no closing tag", "<si>17</si><st>" + service.url("/files/bookset.dat"), newFile},
        {"file address fails", "<si>17</si><st>" + service.url("/nothing") + "</st>", newFile},
        {"an error page instead of a rule file", "<si>17</si>" + file, "<html>busy</html>"},
        {"a cut-off rule file", "<si>17</si>" + file, newFile.substr(0, newFile.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        served = c.served;
        EXPECT_FALSE(run());
        expectUnchanged();
    }
}

// A build with a publisher key takes a rule file only with a signed statement of the
// offered version, newer than setvid, that describes the downloaded bytes.
TEST_F(UpsetTest, KeyedBuildTakesOnlyAVerifiedNewerRuleFile) {
    const test::TestKey publisher, other;
    auto signedStatement = [](const test::TestKey& key, std::string_view kind,
                              const std::string& version, const std::string& bytes) {
        std::string text = writeStatement(fileStatement(kind, version, bytes));
        return std::pair{text, key.sign(text)};
    };
    const auto good = signedStatement(publisher, kRulesStatement, "17", newFile);
    auto flipped = good;
    // Toggling one bit of the signature's sixth byte leaves the statement text intact but makes
    // the signature fail to verify.
    flipped.second[5] ^= 1;
    struct Case {
        const char* what;
        std::string reply;
        std::pair<std::string, std::string> statement;  // text and signature served
        std::string key;                                // the build's key
        std::string setvid;                             // installed before
        bool installs;
    } cases[] = {
        {"unsigned", offer("17", false), good, publisher.hex(), "0", false},
        {"no signature", offer("17"), {good.first, ""}, publisher.hex(), "0", false},
        {"a bad signature", offer("17"), flipped, publisher.hex(), "0", false},
        {"signed with another key", offer("17"),
         signedStatement(other, kRulesStatement, "17", newFile), publisher.hex(), "0", false},
        {"a build key that is no key", offer("17"), good, "zz" + publisher.hex().substr(2), "0",
         false},
        {"a statement of other bytes", offer("17"),
         signedStatement(publisher, kRulesStatement, "17", oldFile), publisher.hex(), "0", false},
        {"a statement of another version", offer("18"), good, publisher.hex(), "0", false},
        {"an updater's statement", offer("17"),
         signedStatement(publisher, kUpdaterStatement, "17", newFile), publisher.hex(), "0", false},
        {"an older signed rule file again", offer("17"), good, publisher.hex(), "20", false},
        {"the same version again", offer("17"), good, publisher.hex(), "17", false},
        {"a good statement", offer("17"), good, publisher.hex(), "0", true},
        {"a good statement over a file time", offer("17"), good, publisher.hex(), "1765951200",
         true},
        {"no key: unsigned", offer("17", false), good, "", "0", true},
    };
    // Every case starts from the old file, reloaded, with the counters cleared, so no case sees
    // what an earlier one installed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileAtomic(folder.ruleFile(), oldFile));
        loadSiteRules();
        stored.clear();
        marks = 0;
        reply = c.reply;
        // The statement and signature are set apart from the reply, so "unsigned" can serve a good
        // statement that the offer never points to.
        std::tie(statement, signature) = c.statement;
        buildKey = c.key;
        setvid = c.setvid;
        EXPECT_EQ(run(), c.installs);
        if (!c.installs) {
            expectUnchanged();
            continue;
        }
        expectInstalled();
    }
}

// A server that has already been destroyed gives an address that nothing listens on, so the
// request itself fails.
TEST_F(UpsetTest, NoServiceChangesNothing) {
    std::string gone;
    {
        LoopbackServer closed{nullptr};
        gone = closed.baseUrl();
    }
    EXPECT_FALSE(run(gone));
    expectUnchanged();
}

}  // namespace
}  // namespace lumo
