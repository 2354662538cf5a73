// lumorule run as a program against a site on a loopback port.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/gbk.h"
#include "rules/rulefile.h"
#include "support/loopback_server.h"

using namespace lumo;
namespace fs = std::filesystem;

namespace {

// Pages and raw output are GBK, so G converts UTF-8 literals into GBK.
std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }

// Wraps s in single quotes for the shell. Each ' inside closes the quote, adds an escaped quote
// and reopens, so a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Result {
    // Stays -1 when the program did not exit normally.
    int status = -1;
    std::string out, err;
};

class Lumorule : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lumo-lumorule-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        // Each test gets a temporary folder that holds the rule file and, through LUMOPAGE_HOME,
        // the program's home.
        dir = tmpl;
        // The site rule for this server, in a rule file as the service ships it.
        const std::string key = ".127.0.0.1:" + std::to_string(server.port());
        const std::string fields[11] = {
            "",
            "{{1}}<div id='list'>{{t}}</div>",
            "<a href='(.*?)'>(.*?)</a>",
            "$2",
            "[webpath]$1",
            "<h3>(.*?)</h3>",
            "$1",
            "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
            "<img src='(.*?)'>",
            "[webpath]$1",
            "{{2}}<br />{{t}}#13#10{{br}}{{0}}4{{t}}",
        };
        // The eleven fields go in order between <s0> and <s10>, after the key in <wk>, all inside
        // <dw>.
        std::string rule = "<dw><wk>" + key + "</wk>";
        for (int n = 0; n <= 10; ++n)
            rule += "<s" + std::to_string(n) + ">" + fields[n] + "</s" + std::to_string(n) + ">";
        rule += "</dw>";
        rules = dir + "/bookset.dat";
        // The rule follows another line in the text given to makeRuleFile.
        ASSERT_TRUE(writeFileAtomic(rules, makeRuleFile({"", "other\r\n" + rule + "\r\n"})));
    }
    void TearDown() override { fs::remove_all(dir); }

    Result run(const std::string& args, const std::string& input = "") {
        const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
        std::ofstream(in, std::ios::binary) << input;
        // Input comes from a file on standard input, and output and errors go to files. Every path
        // is quoted because the command runs through the shell.
        const std::string cmd = "LUMOPAGE_HOME=" + quote(dir + "/home/") + " " +
                                quote(LUMORULE_PATH) + " " + args + " <" + quote(in) + " >" +
                                quote(out) + " 2>" + quote(err);
        Result r;
        const int rc = std::system(cmd.c_str());
        // A run ended by a signal reports -1.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        readFileBytes(out, r.out);
        readFileBytes(err, r.err);
        return r;
    }
    std::string url(const std::string& path) { return quote(server.url(path)); }
    std::string write(const std::string& name, const std::string& bytes) {
        writeFileAtomic(dir + "/" + name, bytes);
        // Returns the quoted path, ready to splice into a command line.
        return quote(dir + "/" + name);
    }
    // A failure: non-zero status, nothing but one line on standard error.
    void expectFailure(const Result& r, const std::string& words) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
        // The only newline is the last byte, so the message is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }

    // All pages are GBK. The index lists two volumes, and the chapter has a picture and an ad
    // outside its content block.
    test::LoopbackServer server{[](httplib::Server& s) {
        s.Get("/book/7/index.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(G("<html>header\r\n<div id='list'><h3>第一卷</h3><a href='1.html'>第1章"
                            "</a><a href='2.html'>Chapter 2</a><h3>Volume Two</h3>"
                            "<a href='3.html'>Chapter 3</a></div>footer</html>"),
                          "text/html");
        });
        s.Get("/book/7/1.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(G("<html><div id='content'>第一行<br />&#8220;Line two&#8221;"
                            "<img src='p.png'></div><p>ad</p></html>"),
                          "text/html");
        });
        s.Get("/book/7/p.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("\x89PNG-picture", "image/png");
        });
    }};
    std::string dir, rules;
};

}  // namespace

TEST_F(Lumorule, Key) {
    const std::string key = ".127.0.0.1:" + std::to_string(server.port());
    // Output lists the url key, each key tried and the rule found.
    Result r = run("key " + url("/book/7/index.html") + " --rules " + quote(rules));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "url key: " + key + "\ntry: " + key + "\nrule: " + key + "\n");

    r = run("key http://www.example.com/x --rules " + quote(rules));
    // With no rule, the tries are still printed but the run exits non-zero.
    EXPECT_EQ(r.out,
              "url key: .example.com\ntry: .example.com\ntry: com\ntry: com\ntry: com\ntry: com\n"
              "rule: no rule\n");
    expectFailure(r, "no rule");
    // A key that is no pattern ends the lookup, as getdsbykey does, even where a shorter key
    // would have found a rule.
    const std::string other = write("other.txt",
                                    "<dw><wk>example.com</wk><s0></s0><s1></s1><s2>"
                                    "</s2><s3></s3><s4></s4><s5></s5><s6></s6><s7>"
                                    "</s7><s8></s8><s9></s9><s10></s10></dw>\r\n");
    r = run("key http://news.example.com/ --rules " + other);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rule: example.com\n"), std::string::npos) << r.out;
    r = run("key " + quote("http://a(b.example.com/") + " --rules " + other);
    EXPECT_EQ(r.out, "url key: .a(b.example.com\ntry: .a(b.example.com\nrule: no rule\n");
    expectFailure(r, "no rule");
    // Without --rules: the program folder's rule file, missing here.
    expectFailure(run("key " + url("/book/7/index.html")), "no rule");
}

TEST_F(Lumorule, TocPrintsWhatTheImportWouldStore) {
    // Each entry prints as volume, name and address separated by tabs. The text is in UTF-8
    // although the page is GBK, and addresses are built on the list's folder.
    Result r = run("toc --rules " + quote(rules) + " " + url("/book/7/index.html"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string w = server.url("/book/7/");
    EXPECT_EQ(r.out, "第一卷\t第1章\t" + w + "1.html\n第一卷\tChapter 2\t" + w +
                         "2.html\nVolume Two\tChapter 3\t" + w + "3.html\n");
    // A page the server lacks, an unreadable rule file and a missing --rules each fail with their
    // own message.
    expectFailure(run("toc --rules " + quote(rules) + " " + url("/missing.html")),
                  "nothing fetched");
    expectFailure(run("toc --rules " + quote(dir + "/none.dat") + " " + url("/book/7/index.html")),
                  "cannot read");
    expectFailure(run("toc " + url("/book/7/index.html")), "--rules");
}

TEST_F(Lumorule, ChapterPrintsTheStoredText) {
    const std::string chapter = url("/book/7/1.html");
    Result r = run("chapter --rules " + quote(rules) + " " + chapter);
    EXPECT_EQ(r.status, 0) << r.err;
    // The <br /> became CRLF, the character references became quotes, and the ad was dropped. The
    // text prints as UTF-8 with a newline.
    EXPECT_EQ(r.out, "第一行\r\n“Line two”<img src='p.png'>\n");

    r = run("chapter --raw --rules " + quote(rules) + " " + chapter);
    // --raw prints the GBK bytes without the newline.
    EXPECT_EQ(r.out, G("第一行\r\n“Line two”<img src='p.png'>"));

    // With both ids, the picture is stored under home/book/3/9 and its tag is rewritten to
    // 3\9\0.png.
    r = run("chapter --rules " + quote(rules) + " " + chapter + " --bookid 3 --zhangjieid 9");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "第一行\r\n“Line two”<img src=\"3\\9\\0.png\">\n");
    std::string picture;
    EXPECT_TRUE(readFileBytes(dir + "/home/book/3/9/0.png", picture));
    EXPECT_EQ(picture, "\x89PNG-picture");

    // One id on its own fails and names the other, and an address on port 1 matches no rule.
    expectFailure(run("chapter --rules " + quote(rules) + " " + chapter + " --bookid 3"),
                  "--zhangjieid");
    expectFailure(run("chapter --rules " + quote(rules) + " http://127.0.0.1:1/x.html"), "no rule");
}

TEST_F(Lumorule, EvalAppliesARuleFileToAPage) {
    const std::string rule =
        write("rule.txt", "{{1}}<b>{{t}}</b>\r\n{{3}}<b>(.*?)</b>{{t}}[webpath]$1");
    const std::string page = G("x<b>第一章</b>y");
    Result r = run("eval --rule " + rule + " --url http://h/p/", page);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "http://h/p/第一章\n");
    // The address of the page itself: [webpath] is its base, as after fetching it.
    r = run("eval --rule " + rule + " --url http://h/p/index.html", page);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "http://h/p/第一章\n");
    // --page reads the page from a file instead of standard input, and --raw gives GBK with no
    // newline.
    r = run("eval --raw --rule " + rule + " --page " + write("page.html", page));
    EXPECT_EQ(r.out, G("第一章"));

    // A step whose pattern does not compile, a missing rule file and an unknown option each fail.
    expectFailure(run("eval --rule " + write("bad.txt", "{{3}}(x{{t}}y"), page),
                  "does not compile");
    expectFailure(run("eval --rule " + quote(dir + "/none.txt"), page), "cannot read");
    expectFailure(run("eval --rule " + rule + " --bogus 1", page), "unknown option");
}

TEST_F(Lumorule, MatchShowsMatchesAndGroups) {
    // Matching ignores case, and a group that took no part prints as empty.
    Result r = run("match " + quote("<a>(.*?)</a>(x)?"), G("<a>第一</a><A>二</A>x"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "match 1: <a>第一</a>\n  $1: 第一\n  $2: \nmatch 2: <A>二</A>x\n  $1: 二\n"
              "  $2: x\n");
    // The pattern is given in UTF-8 yet matches the GBK file, with "." taking a whole character.
    // Output is UTF-8.
    r = run("match " + quote("第(.)") + " " + write("m.txt", G("第一第二")));
    EXPECT_EQ(r.out, "match 1: 第一\n  $1: 一\nmatch 2: 第二\n  $1: 二\n");
    // A bad pattern, no match, an unreadable file and an unknown command each fail with one line.
    expectFailure(run("match " + quote("(")), "does not compile");
    expectFailure(run("match zz", "abc"), "no match");
    expectFailure(run("match a " + quote(dir + "/none")), "cannot read");
    expectFailure(run("frobnicate"), "unknown command");
}
