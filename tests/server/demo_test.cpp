// The demo novel sites, their rule file and the rule tester working on them.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "server/demo_catalogue.h"
#include "server/rule_file.h"
#include "server_fixture.h"
#include "support/commands.h"

namespace lumo::test {
namespace {

class DemoSitesTest : public ServiceFixture {
  protected:
    void SetUp() override {
        startDemo();
        site_ = std::make_unique<httplib::Client>("127.0.0.1", demoPort_);
    }

    std::string page(const std::string& path, int* status = nullptr) {
        auto r = site_->Get(path.c_str());
        if (status) *status = r ? r->status : -1;
        return r ? r->body : "";
    }

    std::unique_ptr<httplib::Client> site_;
};

bool validUtf8(const std::string& s) { return utf8ToGbk(s).find('?') == std::string::npos; }

TEST_F(DemoSitesTest, SitesSpeakTheirOwnEncodings) {
    std::string gbkList = page("/gbk/book/1/");
    EXPECT_NE(gbkList.find(utf8ToGbk("<dt>第一卷 雨季</dt>")), std::string::npos);
    EXPECT_NE(gbkList.find("<dd><a href=\"1.html\">"), std::string::npos);  // relative links
    EXPECT_EQ(gbkList.find("青石巷"), std::string::npos);                   // not UTF-8
    std::string chapter = page("/gbk/book/1/1.html");
    EXPECT_NE(chapter.find("&ldquo;"), std::string::npos);
    EXPECT_NE(chapter.find("&rdquo;"), std::string::npos);
    EXPECT_NE(gbkToUtf8(chapter).find("梅雨落了整整七天"), std::string::npos);

    std::string utf8List = page("/utf8/books/4/");
    EXPECT_TRUE(validUtf8(utf8List));
    EXPECT_NE(utf8List.find("<li class=\"volume\">上卷 冬</li>"), std::string::npos);
    std::string utf8Chapter = page("/utf8/books/5/chapter-3.html");
    EXPECT_NE(utf8Chapter.find("竹林客"), std::string::npos);
    EXPECT_NE(utf8Chapter.find("&ldquo;"), std::string::npos);

    int status = 0;
    for (const char* missing : {"/gbk/book/4/", "/utf8/books/1/", "/gbk/book/1/9.html",
                                "/gbk/book/1/0.html", "/gbk/book/2/img/nothing.png"}) {
        page(missing, &status);
        EXPECT_EQ(status, 404) << missing;
    }
}

TEST_F(DemoSitesTest, PictureChapterServesPictures) {
    std::string chapter = page("/gbk/book/2/2.html");
    EXPECT_NE(chapter.find("<img src=\"img/lamp-1.png\""), std::string::npos);
    std::string png = page("/gbk/book/2/img/lamp-1.png");
    std::string gif = page("/gbk/book/2/img/lamp-2.gif");
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';');
}

TEST_F(DemoSitesTest, SearchByNameAndAuthor) {
    // GBK site: the key as GBK bytes; UTF-8 site: the key in UTF-8 escapes.
    std::string byAuthor =
        gbkToUtf8(page("/gbk/search.php?searchtype=author&searchkey=" + enc(utf8ToGbk("林听雨"))));
    EXPECT_NE(byAuthor.find("<a href=\"book/1/\">青石巷</a>"), std::string::npos);
    EXPECT_NE(byAuthor.find("<a href=\"book/3/\">不眠书</a>"), std::string::npos);
    EXPECT_EQ(byAuthor.find("纸上灯"), std::string::npos);
    std::string byName =
        gbkToUtf8(page("/gbk/search.php?searchtype=name&searchkey=" + enc(utf8ToGbk("纸上"))));
    EXPECT_NE(byName.find("苏未眠"), std::string::npos);
    EXPECT_NE(byName.find("第三章 点灯人"), std::string::npos);

    std::string utf8 = page("/utf8/search?by=title&q=" + enc("河灯"));
    EXPECT_NE(utf8.find("<li><a href=\"/utf8/books/4/\">北方的河灯</a> / <span>周远</span> / "
                        "<em>第三章 开河</em></li>"),
              std::string::npos);
    EXPECT_EQ(page("/utf8/search?by=author&q=" + enc("周远")).find("风过竹林"), std::string::npos);
    EXPECT_EQ(page("/utf8/search?by=author&q=" + enc("<script>")).find("<script>"),
              std::string::npos);
}

TEST_F(DemoSitesTest, GrowingNovelGainsAChapterOnRequest) {
    int status = 0;
    page("/gbk/book/3/3.html", &status);
    EXPECT_EQ(status, 404);
    auto r = site_->Post("/admin/grow");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "chapters 3\n");
    EXPECT_NE(gbkToUtf8(page("/gbk/book/3/")).find("<dd><a href=\"3.html\">第3章 第3夜</a></dd>"),
              std::string::npos);
    EXPECT_NE(gbkToUtf8(page("/gbk/book/3/3.html", &status)).find("第3夜"), std::string::npos);
    EXPECT_EQ(status, 200);
    // The operator's command shares the count with the running site.
    DemoCatalogue(dir_.path()).grow();
    EXPECT_NE(gbkToUtf8(page("/gbk/book/3/")).find("4.html"), std::string::npos);
}

TEST(LoopbackAddressTest, OnlyThisMachinesOwnAddressesAreLoopback) {
    struct Case {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.1.2.3", true},   {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},   {"192.0.2.2", false},
        {"0.0.0.0", false},         {"::", false},         {"::ffff:10.0.0.1", false},
        {"fe80::1", false},         {"128.0.0.1", false},  {"", false},
        {"localhost", false},       {"127.0.0.1 ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackAddress(c.address), c.loopback) << c.address;
}

// The demo sites may listen on every address; only this machine may make the novel grow.
TEST(DemoAdminTest, GrowAnswersOnlyLoopbackPeers) {
    std::string own;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i && own.empty(); i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
                (i->ifa_flags & IFF_LOOPBACK))
                continue;
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                      sizeof text);
            own = text;
        }
        freeifaddrs(list);
    }
    if (own.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    TempDir dir;
    DemoSites sites(dir.path());
    std::string error;
    int port = sites.bind(own, 0, error);
    ASSERT_GT(port, 0) << error;
    std::thread serving([&] { sites.run(); });
    httplib::Client client(own, port);
    auto grow = client.Post("/admin/grow");
    auto page = client.Get("/gbk/book/3/3.html");
    sites.stop();
    serving.join();
    ASSERT_TRUE(grow && page);
    EXPECT_EQ(grow->status, 403);
    EXPECT_EQ(page->status, 404) << "the novel did not grow";
    EXPECT_EQ(DemoCatalogue(dir.path()).grow(), 3) << "the count is where it was";
}

TEST(DemoRuleFileTest, BlocksHoldTheSearchRecordsAndTheSiteRules) {
    std::string out, error;
    ASSERT_TRUE(
        buildRuleFile("# comment\n[search]\nwn = 站\ns1 = k\n[site]\nwk = .{gbksite}\n"
                      "s1 = {{1}}a{{t}}b\n| {{2}}c{{t}}d\ns10 = x\n",
                      "127.0.0.1:9", "localhost:9", out, error))
        << error;
    auto block = [&](size_t& at) {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(out[at + i])) << (8 * i);
        std::string content = out.substr(at + 4, n);
        at += 4 + n;
        return content;
    };
    size_t at = 0;
    EXPECT_EQ(block(at), utf8ToGbk("<sw><wn>站</wn><s0></s0><s1>k</s1><s2></s2><s3></s3><s4></s4>"
                                   "<s5></s5><s6></s6><s7></s7><s8></s8><s9></s9><s10></s10>"
                                   "</sw>\r\n"));
    EXPECT_EQ(block(at),
              "<dw><wk>.127.0.0.1:9</wk><s0></s0><s1>{{1}}a{{t}}b{{br}}{{2}}c{{t}}d"
              "</s1><s2></s2><s3></s3><s4></s4><s5></s5><s6></s6><s7></s7><s8></s8>"
              "<s9></s9><s10>x</s10></dw>\r\n");
    EXPECT_EQ(at, out.size());
    EXPECT_FALSE(buildRuleFile("s1 = x\n", "a", "b", out, error));
    EXPECT_FALSE(buildRuleFile("[site]\ns11 = x\n", "a", "b", out, error));
    EXPECT_EQ(error, "line 2: no field s11");
    // Numbers too large for an int are refused the same way; leading zeros still count.
    for (const char* key : {"s9999999999", "s99999999999999999999999", "s011"}) {
        EXPECT_FALSE(buildRuleFile(std::string("[site]\n") + key + "=\n", "a", "b", out, error));
        EXPECT_EQ(error, std::string("line 2: no field ") + key);
    }
    EXPECT_TRUE(buildRuleFile("[site]\ns007 = x\n", "a", "b", out, error));
}

TEST_F(DemoSitesTest, RuleTesterReadsEveryDemoNovel) {
#ifndef LUMORULE_PATH
    GTEST_SKIP() << "lumorule is not built";
#else
    std::string source, rules, error;
    ASSERT_TRUE(readFileBytes(LUMO_RULE_SOURCE, source));
    ASSERT_TRUE(buildRuleFile(source, DemoCatalogue::gbkSite(demoPort_),
                              DemoCatalogue::utf8Site(demoPort_), rules, error));
    std::string ruleFile = dir_.path() + "/bookset.dat";
    ASSERT_TRUE(writeFileAtomic(ruleFile, rules));
    DemoCatalogue catalogue(dir_.path());
    for (const auto& novel : DemoCatalogue::novels()) {
        std::string url = DemoCatalogue::listUrl(novel, demoPort_);
        int status = -1;
        std::string toc =
            run(std::string(LUMORULE_PATH) + " toc --rules " + ruleFile + " " + url, status);
        ASSERT_EQ(status, 0) << url;
        // One line per chapter: volume, name and address, separated by tabs.
        std::vector<std::string> lines;
        for (size_t p = 0, e; (e = toc.find('\n', p)) != std::string::npos; p = e + 1)
            lines.push_back(toc.substr(p, e - p));
        int count = catalogue.chapterCount(novel);
        ASSERT_EQ(static_cast<int>(lines.size()), count) << toc;
        for (int i = 1; i <= count; ++i) {
            DemoChapter c = catalogue.chapter(novel, i);
            std::string volume = c.volumeUtf8.empty() ? "正文" : c.volumeUtf8;
            std::string line = lines[i - 1];
            ASSERT_EQ(line.substr(0, line.rfind('\t')), volume + "\t" + c.titleUtf8) << line;
            std::string address = line.substr(line.rfind('\t') + 1);
            std::string text =
                run(std::string(LUMORULE_PATH) + " chapter --rules " + ruleFile + " " + address,
                    status);
            EXPECT_EQ(status, 0) << address;
            if (!c.images.empty()) {
                EXPECT_NE(text.find("<img src="), std::string::npos) << address;
                continue;
            }
            // The first words of the chapter, with the entities turned into characters.
            std::string first = c.textUtf8.substr(0, c.textUtf8.find('\n'));
            first = first.substr(0, std::min(first.find('&'), first.size()));
            EXPECT_NE(text.find(first), std::string::npos) << address << "\n" << text;
            EXPECT_EQ(text.find("&ldquo;"), std::string::npos) << address;
            EXPECT_EQ(text.find("&#"), std::string::npos) << address;
            EXPECT_EQ(text.find("<"), std::string::npos) << address;
        }
    }
#endif
}

TEST_F(DemoSitesTest, SearchRecordsFindTheDemoNovels) {
#ifndef LUMORULE_PATH
    GTEST_SKIP() << "lumorule is not built";
#else
    // The result pattern (s5) of each search record, run by the rule tester on a result page
    // as the search sees it (the UTF-8 page after its conversion step).
    struct Case {
        std::string path;
        bool utf8;
        std::string pattern;
        std::string title;
    } cases[] = {
        {"/gbk/search.php?searchtype=name&searchkey=" + enc(utf8ToGbk("青石")), false,
         R"re(<tr><td class="odd"><a href="(.*?)">(.*?)</a></td><td class="odd">(.*?)</td><td class="even"><a href="[^"]*">(.*?)</a></td></tr>)re",
         "青石巷"},
        {"/utf8/search?by=author&q=" + enc("沈青禾"), true,
         R"re(<li><a href="(.*?)">(.*?)</a> / <span>(.*?)</span> / <em>(.*?)</em></li>)re",
         "风过竹林"},
    };
    std::string source;
    ASSERT_TRUE(readFileBytes(LUMO_RULE_SOURCE, source));
    for (const auto& c : cases) {
        ASSERT_NE(source.find("s5 = " + c.pattern + "\n"), std::string::npos) << c.pattern;
        std::string body = page(c.path);
        std::string file = dir_.path() + "/result.html";
        ASSERT_TRUE(writeFileAtomic(file, c.utf8 ? utf8ToGbk(body) : body));
        int status = -1;
        std::string out =
            run(std::string(LUMORULE_PATH) + " match '" + c.pattern + "' " + file, status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("  $2: " + c.title + "\n"), std::string::npos) << out;
    }
#endif
}

}  // namespace
}  // namespace lumo::test
