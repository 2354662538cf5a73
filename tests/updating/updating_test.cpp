// The update worker against small novel sites served on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/text.h"
#include "library/library.h"
#include "rules/rulefile.h"
#include "support/loopback_server.h"
#include "updating/hostlimit.h"
#include "updating/jobstate.h"
#include "updating/sitelistjob.h"
#include "updating/tthreaddown.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumo::TThreadDown;

namespace {

// Names, texts and status reports the worker handles are GBK bytes, so every non-ASCII literal the
// tests compare with them goes through this conversion first.
std::string gbk(const char* utf8) { return lumo::utf8ToGbk(utf8); }

// Bounds every wait on the worker; generous for a loaded machine, never reached when it works.
constexpr auto kPatience = 30s;

// A novel site: pages by path, a log of the paths asked for, and one path that can be made to
// hang until the test lets it go.
class Site {
  public:
    // Each request is logged under the mutex before anything else, so requests() also shows a
    // fetch that is still held. On the hang path, cv_.wait drops the lock while waiting, which
    // lets release() and the other accessors run. released_ is never reset, so after a release
    // every request passes straight through. Paths with no page get 404.
    Site()
        : server_([this](httplib::Server& s) {
              s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  std::unique_lock<std::mutex> lock(mutex_);
                  requests_.push_back(req.path);
                  if (req.path == hangPath_) {
                      arrived_ = true;
                      cv_.notify_all();
                      cv_.wait(lock, [this] { return released_; });
                  }
                  auto it = pages_.find(req.path);
                  if (it == pages_.end()) {
                      res.status = 404;
                      return;
                  }
                  res.set_content(it->second, "text/html");
              });
          }) {}
    // Letting a held handler go first keeps server_'s stop from waiting on it forever. server_ is
    // declared last, so it is destroyed before the members its handler reads.
    ~Site() { release(); }

    std::string url(const std::string& path) const { return server_.url(path); }
    // Rule records are built from this key, so a record made with key() is the one an update uses
    // for this site's addresses, and not for another Site's.
    std::string key() const { return lumo::geturlkey(url("/")); }

    void page(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        pages_[path] = body;
    }
    // Every request to this path waits in the handler until release(), or until the Site is
    // destroyed.
    void hang(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        hangPath_ = path;
    }
    bool waitArrived() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns true once the hang path has been asked for. If kPatience passes first it returns
        // false, which fails the calling ASSERT instead of blocking the test.
        return cv_.wait_for(lock, kPatience, [this] { return arrived_; });
    }
    bool released() {
        std::lock_guard<std::mutex> lock(mutex_);
        return released_;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void clearRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> requests_;
    std::string hangPath_;
    bool arrived_ = false;
    bool released_ = false;
    lumo::test::LoopbackServer server_;  // last: it stops before what its handler uses goes
};

// The site rule record of one site.
std::string ruleRecord(const std::string& key, const std::array<std::string, 11>& s) {
    return lumo::siteRuleRecord(key, s);
}

// The chapter list in <div id='list'>, a chapter's text in <div id='content'> with <br />
// between lines, pictures as <img src='...'>.
std::array<std::string, 11> divRule() {
    // These are fields 0 to 10 of one site rule. The tests change field 7 (paraRule), fields 5 and
    // 6 (volumeRule) and field 10 (AnEmptiedChapterStaysBlankAndIsFetchedAgain).
    // ModeZeroStoresNewChaptersAndTheirTexts shows that a <br /> in the text becomes CRLF and a
    // picture's src becomes a local bookid\zhangjieid\0.png path.
    return {"",
            "{{1}}<div id='list'>{{t}}</div>",
            "<a href='(.*?)'>(.*?)</a>",
            "$2",
            "[webpath]$1",
            "",
            "",
            "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
            "<img src='(.*?)'>",
            "[webpath]$1",
            "{{2}}<br />{{t}}#13#10"};
}

// A second site whose text stands in <p class='txt'>.
std::array<std::string, 11> paraRule() {
    auto s = divRule();
    // other_'s page has no <div id='content'>, so its text is found only when this record, not
    // divRule, is used.
    s[7] = "{{1}}<p class='txt'>{{t}}</p>{{br}}{{3}}<p class='txt'>|</p>{{t}}";
    return s;
}

std::string listPage(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The h1 and the footer around <div id='list'> lie outside the part the list field cuts, so
    // they never become entries.
    std::string p = "<html><body><h1>x</h1><div id='list'>";
    for (const auto& [href, name] : entries) p += "<a href='" + href + "'>" + name + "</a>";
    return p + "</div><div>footer</div></body></html>";
}

std::string chapterPage(const std::string& inner) {
    // The CRLFs and the <p>ad</p> outside <div id='content'> are what the text cut must drop. A
    // stored file holds only the inner text, with <br /> turned into CRLF and one CRLF added at
    // the end.
    return "<html>\r\n<body><div id='content'>" + inner + "</div>\r\n<p>ad</p></body></html>";
}

// Panel -1 with empty text stands for finished(). RecordingSink logs it in the same list, so the
// tests also check where it falls among the status reports.
struct Event {
    int panel;
    std::string text;  // "" for finished
    bool operator==(const Event&) const = default;
};

// What a sink saw; it outlives the sink, whose end shows that the worker's thread let go.
struct Record {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    int finishedCount = 0;
    // Set by the sink's destructor. The worker holds the sink through a shared_ptr, so this turns
    // true only after the last owner, the worker's thread included, has dropped it.
    bool sinkGone = false;

    template <class P>
    bool waitFor(P pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, kPatience, pred);
    }
    bool waitFinished() {
        return waitFor([this] { return finishedCount > 0; });
    }
    bool waitSinkGone() {
        return waitFor([this] { return sinkGone; });
    }
    std::vector<Event> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    int finished() {
        std::lock_guard<std::mutex> lock(mutex);
        return finishedCount;
    }
};

class RecordingSink : public lumo::DownSink {
  public:
    explicit RecordingSink(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    ~RecordingSink() override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->sinkGone = true;
        record_->cv.notify_all();
    }
    void status(int panel, std::string textGbk) override {
        {
            std::lock_guard<std::mutex> lock(record_->mutex);
            record_->events.push_back({panel, textGbk});
        }
        // onStatus runs after the lock is released. A callback that stops the worker, as in
        // StopFromTheSinkLeavesBeforeTheNextChapter, therefore never runs while holding the
        // record's mutex.
        if (onStatus) onStatus(textGbk);
    }
    // Notifies waiters, as the destructor does. status() does not, because no wait predicate reads
    // events.
    void finished() override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->events.push_back({-1, ""});
        ++record_->finishedCount;
        record_->cv.notify_all();
    }

    // Called after each status report, on the worker's thread.
    std::function<void(const std::string&)> onStatus;

  private:
    std::shared_ptr<Record> record_;
};

const Event kFinished{-1, ""};
// Expected texts come from TThreadDown's own text functions, so the tests check which reports come
// and in what order, not their wording. Every report is on panel 1.
Event listEvent() { return {1, TThreadDown::listText()}; }
Event toFetchEvent() { return {1, TThreadDown::toFetchText()}; }
Event chapterEvent(const std::string& nameGbk) { return {1, TThreadDown::chapterText(nameGbk)}; }

class UpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // setProgramFolder runs before the library connects and before any update. The updates'
        // chapter files are then found under dir_/book, where chapterFile looks.
        char tmpl[] = "/tmp/lumo-updating-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "db");
        fs::copy_file(LUMO_TEST_LIBRARY_DB, dir_ / "db" / "book.dat");
        lumo::setProgramFolder(dir_.string());
        ASSERT_TRUE(lib_.connectioncreat());
        auto type = lib_.appendType(gbk("玄幻"));
        ASSERT_TRUE(type);
        typeid_ = *type;
    }
    void TearDown() override {
        // Held handlers are let go first, so neither server waits on them while it stops. The
        // global rule text and program folder are emptied so the next test starts without them.
        site_.release();
        other_.release();
        lib_.connectionend();
        lumo::setSiteRuleText("");
        lumo::setProgramFolder("");
        fs::remove_all(dir_);
    }

    void setRules(const std::vector<std::string>& records) {
        // Rule records go one per CRLF-ended line after a leading header line. An empty vector
        // leaves only the header, which SiteJobTest uses to give a site no rule.
        std::string text = "some header line\r\n";
        for (const auto& r : records) text += r + "\r\n";
        lumo::setSiteRuleText(text);
    }

    int addNovel(const std::string& muluurl) {
        auto id = lib_.appendNovel(typeid_, gbk("测试小说"), gbk("作者"), muluurl);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    // A chapter row already stored, as a former list import left it.
    int addChapter(int bookid, const std::string& name, const std::string& url, int paix) {
        EXPECT_TRUE(lib_.addChapter(bookid, name, gbk("正文"), url, paix));
        // The new row's zhangjieid is taken from the newest chapter, so this must run right after
        // the insert. Each row gets the GBK volume 正文.
        auto row = lib_.newestChapter(bookid);
        EXPECT_TRUE(row.found());
        return row.found() ? row.row->zhangjieid : 0;
    }

    // Runs one update to its end and hands back what the sink saw.
    std::vector<Event> update(int bookid, int mode, const std::string& muluurl,
                              std::vector<int> ids = {}, int connections = 1) {
        // The worker must report kRunning before start() and kEnded once its thread has exited,
        // with finished() called exactly once. TThreadDown is destroyed on return, while the
        // Record, shared with the sink, keeps what was seen.
        auto record = std::make_shared<Record>();
        TThreadDown down(lib_, bookid, mode, muluurl, std::move(ids),
                         std::make_shared<RecordingSink>(record), connections);
        EXPECT_EQ(down.updateState(), TThreadDown::kRunning);
        down.start();
        EXPECT_TRUE(record->waitFinished());
        EXPECT_TRUE(down.waitForExit(kPatience));
        EXPECT_EQ(down.updateState(), TThreadDown::kEnded);
        EXPECT_EQ(record->finished(), 1);
        return record->seen();
    }

    std::string chapterFile(int bookid, int zhangjieid) const {
        return (dir_ / "book" / std::to_string(bookid) / (std::to_string(zhangjieid) + ".txt"))
            .string();
    }
    std::string readFile(const std::string& path) const {
        std::string bytes;
        lumo::readFileBytes(path, bytes);
        return bytes;
    }

    std::vector<lumo::ChapterRow> chapters(int bookid) {
        auto rows = lib_.chapterList(bookid, lumo::ChapterOrder::ByPaix);
        EXPECT_TRUE(rows);
        return rows.value_or(std::vector<lumo::ChapterRow>{});
    }

    fs::path dir_;
    lumo::Library lib_;
    int typeid_ = 0;
    Site site_;
    Site other_;
};

TEST_F(UpdateTest, ModeZeroStoresNewChaptersAndTheirTexts) {
    const std::string name1 = gbk("第一章 开始"), name2 = gbk("第二章"), name3 = gbk("第三章");
    site_.page("/book/7/", listPage({{"1.html", name1}, {"2.html", name2}, {"3.html", name3}}));
    site_.page("/book/7/1.html", chapterPage(gbk("一行") + "<br />" + gbk("二行")));
    site_.page("/book/7/2.html", chapterPage(gbk("图") + "<img src='p.png'>"));
    site_.page("/book/7/3.html", chapterPage(gbk("“引号”") + " <b>x</b>"));
    // The picture that chapter 2's img tag points to, served from the same folder so [webpath]$1
    // reaches it.
    site_.page("/book/7/p.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
    setRules({ruleRecord(site_.key(), divRule())});
    const std::string muluurl = site_.url("/book/7/");
    const int bookid = addNovel(muluurl);

    // With one connection the order is fixed: the list first, then each chapter page, with chapter
    // 2's picture fetched before chapter 3 is asked for.
    auto events = update(bookid, TThreadDown::kListAndBlank, muluurl);
    EXPECT_EQ(events, (std::vector<Event>{listEvent(), toFetchEvent(), chapterEvent(name1),
                                          chapterEvent(name2), chapterEvent(name3), kFinished}));
    EXPECT_EQ(site_.requests(),
              (std::vector<std::string>{"/book/7/", "/book/7/1.html", "/book/7/2.html",
                                        "/book/7/p.png", "/book/7/3.html"}));

    auto rows = chapters(bookid);
    ASSERT_EQ(rows.size(), 3u);
    // In the expected file texts, <br /> has become CRLF and the picture's src has become
    // bookid\zhangjieid\0.png in double quotes. The <b> tag, which no field touches, stays as it
    // was.
    const std::string texts[] = {gbk("一行") + "\r\n" + gbk("二行"),
                                 gbk("图") + "<img src=\"" + std::to_string(bookid) + "\\" +
                                     std::to_string(rows[1].zhangjieid) + "\\0.png\">",
                                 gbk("“引号”") + " <b>x</b>"};
    const std::string names[] = {name1, name2, name3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].zhangjiename, names[i]);
        EXPECT_EQ(rows[i].zhangjieurl, site_.url("/book/7/" + std::to_string(i + 1) + ".html"));
        // Each file ends with an added CRLF, while zishutongji is counted on the text without it.
        EXPECT_EQ(readFile(chapterFile(bookid, rows[i].zhangjieid)), texts[i] + "\r\n");
        EXPECT_EQ(rows[i].zishutongji, lumo::zishutj(texts[i]));
        EXPECT_GT(rows[i].zishutongji, 0);
    }
    // The picture is stored at the path its rewritten src names, inside a folder named after the
    // chapter's id.
    EXPECT_TRUE(lumo::fileExists(
        (dir_ / "book" / std::to_string(bookid) / std::to_string(rows[1].zhangjieid) / "0.png")
            .string()));

    // Nothing new on the site: the second run adds and fetches nothing.
    site_.clearRequests();
    // Every list address is already stored and every row has a count, so only the list page is
    // read.
    events = update(bookid, TThreadDown::kListAndBlank, muluurl);
    EXPECT_EQ(events, (std::vector<Event>{listEvent(), toFetchEvent(), kFinished}));
    EXPECT_EQ(site_.requests(), std::vector<std::string>{"/book/7/"});
    EXPECT_EQ(chapters(bookid).size(), 3u);
}

TEST_F(UpdateTest, AnEmptiedChapterStaysBlankAndIsFetchedAgain) {
    site_.page("/b/", listPage({{"1.html", "c1"}, {"2.html", "c2"}}));
    site_.page("/b/1.html", chapterPage("text one"));
    site_.page("/b/2.html", chapterPage("text two"));
    auto rule = divRule();
    // Field 10 is replaced by a step whose pattern finds no match on these chapter pages.
    rule[10] = "{{4}}<nolink href='(.*?)'>{{t}}[webpath]$1";  // no link: the text empties
    setRules({ruleRecord(site_.key(), rule)});
    const std::string muluurl = site_.url("/b/");
    const int bookid = addNovel(muluurl);

    // An empty text leaves neither a file nor a count, so each row stays blank. The second run
    // therefore fetches both pages again, with the same reports as the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        site_.clearRequests();
        auto events = update(bookid, TThreadDown::kListAndBlank, muluurl);
        EXPECT_EQ(events, (std::vector<Event>{listEvent(), toFetchEvent(), chapterEvent("c1"),
                                              chapterEvent("c2"), kFinished}));
        EXPECT_EQ(site_.requests(), (std::vector<std::string>{"/b/", "/b/1.html", "/b/2.html"}));
        auto rows = chapters(bookid);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            EXPECT_EQ(row.zishutongji, 0);
            EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, row.zhangjieid)));
        }
    }
}

TEST_F(UpdateTest, EndsAtOnceWithoutARuleOrALibrary) {
    site_.page("/b/", listPage({{"1.html", "c1"}}));
    // The only rule is keyed to other_, so site_'s list address has no rule. The update reports
    // only finished() and sends no request.
    setRules({ruleRecord(other_.key(), divRule())});
    const std::string muluurl = site_.url("/b/");
    const int bookid = addNovel(muluurl);

    EXPECT_EQ(update(bookid, TThreadDown::kListAndBlank, muluurl), std::vector<Event>{kFinished});
    EXPECT_TRUE(site_.requests().empty());
    EXPECT_TRUE(chapters(bookid).empty());

    setRules({ruleRecord(site_.key(), divRule())});
    // Now a rule is present, and a closed library alone ends the update before any request.
    lib_.connectionend();
    EXPECT_EQ(update(bookid, TThreadDown::kListAndBlank, muluurl), std::vector<Event>{kFinished});
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(UpdateTest, StopDuringAHangingFetchReturnsAndWritesNothingMore) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    // The rows are stored directly, so a blank-only update finds two blank chapters without
    // reading any list page.
    const int first = addChapter(bookid, "c1", site_.url("/b/1.html"), 1);
    const int second = addChapter(bookid, "c2", site_.url("/b/2.html"), 2);
    site_.page("/b/1.html", chapterPage("one"));
    site_.page("/b/2.html", chapterPage("two"));
    site_.hang("/b/1.html");

    auto record = std::make_shared<Record>();
    {
        // Mode kBlankOnly goes straight to the blank rows, and the site holds c1's page.
        TThreadDown down(lib_, bookid, TThreadDown::kBlankOnly, site_.url("/b/"), {},
                         std::make_shared<RecordingSink>(record));
        down.start();
        ASSERT_TRUE(site_.waitArrived());
        down.stop();  // returns while the site still holds the fetch
        EXPECT_FALSE(site_.released());
        // The state is already kEnded when stop() returns, even though the thread is still inside
        // the held fetch.
        EXPECT_EQ(down.updateState(), TThreadDown::kEnded);
        site_.release();
        EXPECT_TRUE(down.waitForExit(kPatience));
    }
    // A stopped update reports no finished(). c1's page, answered only after the release, is
    // neither written nor counted, and c2 is never asked for.
    EXPECT_EQ(record->seen(), (std::vector<Event>{toFetchEvent(), chapterEvent("c1")}));
    EXPECT_EQ(site_.requests(), std::vector<std::string>{"/b/1.html"});
    for (int id : {first, second}) EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, id)));
    for (const auto& row : chapters(bookid)) EXPECT_EQ(row.zishutongji, 0);
}

TEST_F(UpdateTest, DestroyedWhileAFetchHangsTheThreadLeavesOnItsOwn) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    const int first = addChapter(bookid, "c1", site_.url("/b/1.html"), 1);
    site_.page("/b/1.html", chapterPage("one"));
    site_.hang("/b/1.html");

    auto record = std::make_shared<Record>();
    auto down =
        std::make_unique<TThreadDown>(lib_, bookid, TThreadDown::kBlankOnly, site_.url("/b/"),
                                      std::vector<int>{}, std::make_shared<RecordingSink>(record));
    down->start();
    ASSERT_TRUE(site_.waitArrived());
    down.reset();  // stops; the thread still waits on the site and keeps its own state
    site_.release();
    ASSERT_TRUE(record->waitSinkGone());  // the thread has let go of everything it held
    // The reports are the same two as after a stop. c1's late page is neither written nor counted,
    // so destroying the object left the thread storing nothing.
    EXPECT_EQ(record->seen(), (std::vector<Event>{toFetchEvent(), chapterEvent("c1")}));
    EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, first)));
    EXPECT_EQ(chapters(bookid).at(0).zishutongji, 0);
}

TEST_F(UpdateTest, StopFromTheSinkLeavesBeforeTheNextChapter) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    const int first = addChapter(bookid, "c1", site_.url("/b/1.html"), 1);
    const int second = addChapter(bookid, "c2", site_.url("/b/2.html"), 2);
    site_.page("/b/1.html", chapterPage("one"));
    site_.page("/b/2.html", chapterPage("two"));

    auto record = std::make_shared<Record>();
    auto sink = std::make_shared<RecordingSink>(record);
    TThreadDown down(lib_, bookid, TThreadDown::kBlankOnly, site_.url("/b/"), {}, sink);
    // This runs on the worker's thread. stop() is called from inside the worker when c2 is
    // announced, before its page is asked for, and the update must still end, as waitForExit
    // checks.
    sink->onStatus = [&](const std::string& text) {
        if (text == TThreadDown::chapterText("c2")) down.stop();
    };
    down.start();
    ASSERT_TRUE(down.waitForExit(kPatience));
    // A stopped update reports no finished(). c1 was written in full, and c2 was announced but
    // never fetched.
    EXPECT_EQ(record->finished(), 0);
    EXPECT_EQ(readFile(chapterFile(bookid, first)), "one\r\n");
    EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, second)));
    EXPECT_EQ(site_.requests(), std::vector<std::string>{"/b/1.html"});
}

TEST_F(UpdateTest, EachChapterIsCutWithTheRuleOfItsOwnSite) {
    // third's address has no rule, so its chapter is skipped without a request. The chapters
    // around it, from two other hosts, are each cut with their own host's record.
    Site third;  // a site without a rule
    setRules({ruleRecord(site_.key(), divRule()), ruleRecord(other_.key(), paraRule())});
    const int bookid = addNovel(site_.url("/b/"));
    const int ids[] = {addChapter(bookid, "a1", site_.url("/b/1.html"), 1),
                       addChapter(bookid, "b1", other_.url("/x/1.htm"), 2),
                       addChapter(bookid, "n1", third.url("/n/1.html"), 3),
                       addChapter(bookid, "a2", site_.url("/b/2.html"), 4)};
    site_.page("/b/1.html", chapterPage("first"));
    site_.page("/b/2.html", chapterPage("fourth"));
    other_.page("/x/1.htm", "<html><p class='txt'>second<br />line</p><div>no</div></html>");
    third.page("/n/1.html", chapterPage("third"));

    update(bookid, TThreadDown::kBlankOnly, site_.url("/b/"));
    EXPECT_EQ(readFile(chapterFile(bookid, ids[0])), "first\r\n");
    // paraRule cuts the <p class='txt'> text: its <br /> becomes CRLF and the <div>no</div> after
    // it is left out.
    EXPECT_EQ(readFile(chapterFile(bookid, ids[1])), "second\r\nline\r\n");
    EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, ids[2])));
    // A chapter without a rule is not fetched at all, so third never sees a request.
    EXPECT_TRUE(third.requests().empty());
    EXPECT_EQ(readFile(chapterFile(bookid, ids[3])), "fourth\r\n");
}

TEST_F(UpdateTest, ModeOneFetchesTheSelectedChaptersOnly) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    const int c1 = addChapter(bookid, "c1", site_.url("/b/1.html"), 1);
    const int c2 = addChapter(bookid, "c2", site_.url("/b/2.html"), 2);
    const int c3 = addChapter(bookid, "c3", site_.url("/b/3.html"), 3);
    for (int i = 1; i <= 3; ++i)
        site_.page("/b/" + std::to_string(i) + ".html", chapterPage("new " + std::to_string(i)));
    ASSERT_TRUE(lumo::makeDirs((dir_ / "book" / std::to_string(bookid)).string()));
    ASSERT_TRUE(lumo::writeFileAtomic(chapterFile(bookid, c1), "old\r\n"));
    // c1 already has a file and a count of 3. Because it is selected, it is fetched again and its
    // file is replaced.
    ASSERT_TRUE(lib_.setChapterCount(bookid, c1, 3));

    // Selected in list order c3, c1: fetched in paix order; c2 (blank) is left alone.
    auto events = update(bookid, TThreadDown::kSelected, site_.url("/b/"), {c3, c1});
    EXPECT_EQ(events, (std::vector<Event>{toFetchEvent(), chapterEvent("c1"), chapterEvent("c3"),
                                          kFinished}));
    EXPECT_EQ(readFile(chapterFile(bookid, c1)), "new 1\r\n");
    EXPECT_EQ(readFile(chapterFile(bookid, c3)), "new 3\r\n");
    EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, c2)));

    site_.clearRequests();
    // An empty selection fetches nothing but still reports the to-fetch step and finished(). In
    // this mode no list event appears.
    EXPECT_EQ(update(bookid, TThreadDown::kSelected, site_.url("/b/"), {}),
              (std::vector<Event>{toFetchEvent(), kFinished}));
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(UpdateTest, ModeTwoFetchesShownBlankChaptersInPaixOrder) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    site_.page("/b/", listPage({{"9.html", "new on site"}}));
    // Inserted out of order; c0 is filtered out of the list and c4 already has its text.
    const int c3 = addChapter(bookid, "c3", site_.url("/b/3.html"), 3);
    const int c1 = addChapter(bookid, "c1", site_.url("/b/1.html"), 1);
    const int c0 = addChapter(bookid, "c0", site_.url("/b/0.html"), 0);
    const int c4 = addChapter(bookid, "c4", site_.url("/b/4.html"), 4);
    ASSERT_TRUE(lib_.filterChapter(bookid, c0));
    ASSERT_TRUE(lib_.setChapterCount(bookid, c4, 9));
    for (int i = 0; i <= 4; ++i)
        site_.page("/b/" + std::to_string(i) + ".html", chapterPage("t" + std::to_string(i)));

    // Blank-only mode fetches rows that the chapter list shows and that have no count. It takes c1
    // and c3 in paix order, although c3 was inserted first. c0 is filtered out, and c4 already has
    // a count of 9.
    auto events = update(bookid, TThreadDown::kBlankOnly, site_.url("/b/"));
    EXPECT_EQ(events, (std::vector<Event>{toFetchEvent(), chapterEvent("c1"), chapterEvent("c3"),
                                          kFinished}));
    EXPECT_EQ(site_.requests(), (std::vector<std::string>{"/b/1.html", "/b/3.html"}));
    EXPECT_EQ(readFile(chapterFile(bookid, c1)), "t1\r\n");
    EXPECT_EQ(readFile(chapterFile(bookid, c3)), "t3\r\n");
    EXPECT_EQ(chapters(bookid).size(), 3u);  // the list page was not read
}

TEST_F(UpdateTest, AFailedWriteEndsTheUpdateWithoutACount) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    addChapter(bookid, "c1", site_.url("/b/1.html"), 1);
    addChapter(bookid, "c2", site_.url("/b/2.html"), 2);
    site_.page("/b/1.html", chapterPage("one"));
    site_.page("/b/2.html", chapterPage("two"));
    // A file where the novel's folder should be: the chapter text cannot be written.
    ASSERT_TRUE(lumo::makeDirs((dir_ / "book").string()));
    // A plain file now sits at the novel's folder path, so no chapter file can be made below it.
    ASSERT_TRUE(lumo::writeFileAtomic((dir_ / "book" / std::to_string(bookid)).string(), "x"));

    // The failed write ends the update after c1, and c2 is never requested. Unlike a stop, the
    // update still reports finished().
    EXPECT_EQ(update(bookid, TThreadDown::kBlankOnly, site_.url("/b/")),
              (std::vector<Event>{toFetchEvent(), chapterEvent("c1"), kFinished}));
    EXPECT_EQ(site_.requests(), std::vector<std::string>{"/b/1.html"});
    for (const auto& row : chapters(bookid)) EXPECT_EQ(row.zishutongji, 0);
}

}  // namespace

namespace {

// A pid that no process can have (above any pid_max), so its temporary files are stale.
constexpr const char* kDeadPid = "999999999";

}  // namespace

TEST_F(UpdateTest, StaleTemporaryFilesAreRemovedBeforeTheUpdate) {
    setRules({ruleRecord(site_.key(), divRule())});
    const int bookid = addNovel(site_.url("/b/"));
    const fs::path book = dir_ / "book" / std::to_string(bookid);
    const fs::path outside = dir_ / "outside";
    fs::create_directories(book / "12");
    fs::create_directories(outside);
    // The running test's own pid, so a name carrying it must be kept even though it is otherwise
    // shaped like a stale one.
    const std::string dead = kDeadPid, own = std::to_string(getpid());
    auto touch = [](const fs::path& p, const std::string& bytes) {
        ASSERT_TRUE(lumo::writeFileAtomic(p.string(), bytes)) << p;
    };
    const std::vector<fs::path> stale = {
        book / ("12.txt.tmp" + dead + ".3"), book / ("12.txt.tmp" + dead + ".40"),
        book / ("bookmark.txt.tmp" + dead + ".0"), book / "12" / ("0.jpg.tmp" + dead + ".7")};
    for (const auto& p : stale) touch(p, p == stale[1] ? "" : "half");
    // Not ours, not stale, or reached through a link: all stay.
    const std::vector<fs::path> kept = {
        book / "12.txt",
        book / "12.txt.tmp",
        book / ("12.txt.tmp" + dead),
        book / ("12.txt.tmpx" + dead + ".1"),
        book / ("12.txt.tmp" + dead + ".1x"),
        book / ("12.txt.tmp" + own + ".5"),  // this process may be writing it
        outside / ("1.txt.tmp" + dead + ".1"),
        outside / ("0.jpg.tmp" + dead + ".2"),
    };
    for (const auto& p : kept) touch(p, "keep");
    // A file link and a folder link inside the novel's folder both point outside it. The links
    // stay and so do their targets, so the clean-up neither removes a matching link nor walks
    // through the folder link.
    fs::create_symlink(outside / ("1.txt.tmp" + dead + ".1"), book / ("9.txt.tmp" + dead + ".1"));
    fs::create_directory_symlink(outside, book / "13");

    // Mode 2 with no blank chapter: the update only tidies the folder and ends.
    EXPECT_EQ(update(bookid, TThreadDown::kBlankOnly, site_.url("/b/")),
              (std::vector<Event>{toFetchEvent(), kFinished}));
    // symlink_status looks at the path itself, so a removed entry counts as gone whatever it was.
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : kept) EXPECT_EQ(readFile(p.string()), "keep") << p;
    EXPECT_TRUE(fs::is_symlink(book / ("9.txt.tmp" + dead + ".1")));
    EXPECT_TRUE(fs::is_symlink(book / "13"));
}

TEST_F(UpdateTest, APictureArrivingAfterAStopOrADeletionIsNotStored) {
    // Each pass needs its own Site because released_ is never reset. A second pass on the first
    // Site would not hold the picture.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "stopped");
        Site site;
        setRules({ruleRecord(site.key(), divRule())});
        const int bookid = addNovel(site.url("/b/"));
        const int chapter = addChapter(bookid, "c1", site.url("/b/1.html"), 1);
        site.page("/b/1.html", chapterPage("one<img src='p.png'>"));
        site.page("/b/p.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
        // The chapter page comes at once but its picture's fetch is held, so stop() lands between
        // the text and the picture.
        site.hang("/b/p.png");
        const fs::path book = dir_ / "book" / std::to_string(bookid);

        auto record = std::make_shared<Record>();
        TThreadDown down(lib_, bookid, TThreadDown::kBlankOnly, site.url("/b/"), {},
                         std::make_shared<RecordingSink>(record));
        down.start();
        ASSERT_TRUE(site.waitArrived());
        down.stop();
        if (deleted) lumo::DeleteDir(book.string());  // as deleting the novel does after a stop
        site.release();
        ASSERT_TRUE(down.waitForExit(kPatience));

        // After the late answer, neither the picture's folder nor the chapter text appears, and
        // after a deletion the novel's folder is not created again.
        EXPECT_EQ(site.requests(), (std::vector<std::string>{"/b/1.html", "/b/p.png"}));
        EXPECT_FALSE(fs::exists(book / std::to_string(chapter)));
        EXPECT_FALSE(lumo::fileExists(chapterFile(bookid, chapter)));
        if (deleted) {
            EXPECT_FALSE(fs::exists(book));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Several chapter pages at once.

namespace {

// A site that answers every request through the test's `answer`, on a pool large enough for
// every connection an update may open, and notes how many requests were under way when each
// arrived.
class BusySite {
  public:
    // Written and read only under mutex_. state() hands out a copy, so callers can inspect it
    // without holding the lock.
    struct State {
        int inFlight = 0;
        std::vector<int> atArrival;  // by request number, the count including that request
        bool released = false;
    };
    // Runs on the server's thread for request number `order` (0 for the first).
    using Answer = std::function<void(int order, const std::string& path, httplib::Response&)>;

    explicit BusySite(Answer answer)
        : answer_(std::move(answer)), server_([this](httplib::Server& s) {
              // Each handler may block inside answer_. The pool must therefore hold every
              // connection an update opens, or the counts below would be capped by the server
              // rather than by the worker.
              s.new_task_queue = [] { return new httplib::ThreadPool(40); };
              s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  // order and the in-flight count are taken under the lock, but answer_ runs
                  // without it. Answers can therefore block, even in this site's own waitFor, and
                  // overlap, and the in-flight count falls only once an answer is done.
                  int order = 0;
                  {
                      std::lock_guard<std::mutex> lock(mutex_);
                      order = static_cast<int>(state_.atArrival.size());
                      state_.atArrival.push_back(++state_.inFlight);
                      cv_.notify_all();
                  }
                  answer_(order, req.path, res);
                  std::lock_guard<std::mutex> lock(mutex_);
                  --state_.inFlight;
                  cv_.notify_all();
              });
          }) {}
    ~BusySite() { release(); }

    std::string url(const std::string& path) const { return server_.url(path); }
    std::string key() const { return lumo::geturlkey(url("/")); }

    // Waits until pred holds (true) or the patience is spent (false).
    bool waitFor(const std::function<bool(const State&)>& pred) {
        // The predicate is checked under the lock against the live state. Every change to it
        // notifies, so a waiter wakes on arrivals, completions and the release alike.
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kPatience, [&] { return pred(state_); });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.released = true;
        cv_.notify_all();
    }
    State state() {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }
    // Returns the largest in-flight count seen at the arrival of requests from number `from` on.
    // With atArrival {1, 2, 3, 4, 1, 2}, peak() is 4 and peak(4) is 2.
    int peak(size_t from = 0) {
        const State s = state();
        int most = 0;
        for (size_t i = from; i < s.atArrival.size(); ++i) most = std::max(most, s.atArrival[i]);
        return most;
    }

  private:
    Answer answer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    State state_;
    lumo::test::LoopbackServer server_;  // last: it stops before what its handler uses goes
};

// "<before><n><after>" (GCC 12 warns falsely on "literal" + std::string in optimised builds).
std::string numbered(const char* before, int n, const char* after = "") {
    return std::string(before).append(std::to_string(n)).append(after);
}

// The chapter number of "/b/<n>.html", or 0.
int chapterNumber(const std::string& path) {
    int n = 0;
    // sscanf reads no number from the list path "/b/", so the result for it is 0.
    return std::sscanf(path.c_str(), "/b/%d.html", &n) == 1 ? n : 0;
}

}  // namespace

TEST_F(UpdateTest, ParallelFetchesStoreEachChapterInItsPlace) {
    static constexpr int kCount = 24, kConnections = 4;
    // Later chapters come back sooner, so pages arrive out of order; some fail.
    const std::map<int, int> failing = {{5, 500}, {11, 404}, {17, 503}};
    BusySite site([&](int, const std::string& path, httplib::Response& res) {
        // The list page comes from the same answer; it lists chapters 1 to 24 with names c1 to
        // c24.
        if (path == "/b/") {
            std::vector<std::pair<std::string, std::string>> entries;
            for (int i = 1; i <= kCount; ++i)
                entries.push_back({numbered("", i, ".html"), numbered("c", i)});
            res.set_content(listPage(entries), "text/html");
            return;
        }
        const int n = chapterNumber(path);
        // The delay is (kCount - n) % 6 * 3 ms. Chapter 1 waits 15 ms, chapter 5 waits 3 ms and
        // chapter 6 does not wait, so within each run of six a later chapter is answered sooner.
        std::this_thread::sleep_for(std::chrono::milliseconds((kCount - n) % 6 * 3));
        if (auto f = failing.find(n); f != failing.end()) {
            res.status = f->second;
            return;
        }
        res.set_content(chapterPage(numbered("text ", n)), "text/html");
    });
    setRules({ruleRecord(site.key(), divRule())});
    const std::string muluurl = site.url("/b/");
    const int bookid = addNovel(muluurl);

    const auto events = update(bookid, TThreadDown::kListAndBlank, muluurl, {}, kConnections);
    // The reports are the list, the to-fetch step, one per chapter including the failing ones, and
    // finished(), so 24 + 3 in all.
    ASSERT_EQ(events.size(), static_cast<size_t>(kCount + 3));
    EXPECT_EQ(events[0], listEvent());
    EXPECT_EQ(events[1], toFetchEvent());
    EXPECT_EQ(events.back(), kFinished);
    // Every chapter was named once while it was fetched.
    std::vector<Event> named(events.begin() + 2, events.end() - 1), expected;
    for (int i = 1; i <= kCount; ++i) expected.push_back(chapterEvent(numbered("c", i)));
    auto byText = [](const Event& a, const Event& b) { return a.text < b.text; };
    // With four connections the chapter reports come in no fixed order, so both sides are sorted
    // by text before the comparison.
    std::sort(named.begin(), named.end(), byText);
    std::sort(expected.begin(), expected.end(), byText);
    EXPECT_EQ(named, expected);

    const auto rows = chapters(bookid);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kCount));
    for (int i = 1; i <= kCount; ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[static_cast<size_t>(i - 1)];
        EXPECT_EQ(row.zhangjiename, numbered("c", i));  // list order, whatever came first
        const std::string file = chapterFile(bookid, row.zhangjieid);
        // Chapters 5, 11 and 17 got 500, 404 and 503. They stay blank while every other chapter is
        // stored.
        if (failing.count(i)) {
            EXPECT_EQ(row.zishutongji, 0);
            EXPECT_FALSE(lumo::fileExists(file));
        } else {
            const std::string text = numbered("text ", i);
            EXPECT_EQ(readFile(file), text + "\r\n");
            EXPECT_EQ(row.zishutongji, lumo::zishutj(text));
        }
    }
    // At no arrival were more requests under way than the four connections asked for.
    EXPECT_LE(site.peak(), kConnections);
}

TEST_F(UpdateTest, StopWithEightConnectionsLeavesNoFileWithoutItsCount) {
    static constexpr int kCount = 40, kServed = 10, kConnections = 8;
    // The first pages come at once; every later one is held until the test lets go.
    BusySite* site = nullptr;
    BusySite server([&](int order, const std::string& path, httplib::Response& res) {
        if (order >= kServed) site->waitFor([](const BusySite::State& s) { return s.released; });
        res.set_content(chapterPage(std::string("text ").append(path)), "text/html");
    });
    // The answer reaches its own site through this pointer. No request can arrive before the
    // update starts, so the pointer is set in time.
    site = &server;
    setRules({ruleRecord(server.key(), divRule())});
    const int bookid = addNovel(server.url("/b/"));
    for (int i = 1; i <= kCount; ++i)
        addChapter(bookid, numbered("c", i), server.url(numbered("/b/", i, ".html")), i);

    auto record = std::make_shared<Record>();
    {
        TThreadDown down(lib_, bookid, TThreadDown::kBlankOnly, server.url("/b/"), {},
                         std::make_shared<RecordingSink>(record), kConnections);
        down.start();
        // Every connection waits on a held page.
        ASSERT_TRUE(server.waitFor([](const BusySite::State& s) {
            // At least 18 arrivals, the 10 answered at once plus 8 held, with all 8 connections
            // waiting on a held page.
            return s.inFlight == kConnections && s.atArrival.size() >= kServed + kConnections;
        }));
        down.stop();  // returns while the site still holds eight fetches
        EXPECT_FALSE(server.state().released);
        EXPECT_EQ(down.updateState(), TThreadDown::kEnded);
        server.release();
        EXPECT_TRUE(down.waitForExit(kPatience));
    }
    EXPECT_EQ(record->finished(), 0);
    // No request was made after the stop: exactly 10 + 8 arrived.
    EXPECT_EQ(server.state().atArrival.size(), static_cast<size_t>(kServed + kConnections));
    EXPECT_LE(server.peak(), kConnections);
    int stored = 0;
    for (const auto& row : chapters(bookid)) {
        SCOPED_TRACE(row.zhangjiename);
        const bool file = lumo::fileExists(chapterFile(bookid, row.zhangjieid));
        // A file exists exactly when its count is set, so no chapter is left with text but no
        // count.
        EXPECT_EQ(file, row.zishutongji > 0);
        stored += file ? 1 : 0;
    }
    EXPECT_EQ(stored, kServed);  // the held pages, answered after the stop, were not stored
}

TEST_F(UpdateTest, ConnectionsToOneHostStayWithinTheLimitAndFallAfter429) {
    static constexpr int kConnections = 4, kAfter = 3;
    // The first wave is held until all four are under way, then refused with 429; the
    // chapters after it are answered at once.
    BusySite* site = nullptr;
    BusySite server([&](int order, const std::string& path, httplib::Response& res) {
        // Requests 0 to 3 each wait until all four have arrived, so the first wave truly overlaps,
        // and then every one of them gets 429.
        if (order < kConnections) {
            site->waitFor([](const BusySite::State& s) {
                return s.atArrival.size() >= static_cast<size_t>(kConnections);
            });
            res.status = 429;
            return;
        }
        res.set_content(chapterPage(std::string("text ").append(path)), "text/html");
    });
    site = &server;
    setRules({ruleRecord(server.key(), divRule())});
    const int bookid = addNovel(server.url("/b/"));
    for (int i = 1; i <= kConnections + kAfter; ++i)
        addChapter(bookid, numbered("c", i), server.url(numbered("/b/", i, ".html")), i);

    // The four 429s halve the allowance 4, 2, 1, 1, 1, since it stops at 1, as
    // HalvesOnOverloadAndGrowsBackSlowly shows for a single host.
    update(bookid, TThreadDown::kBlankOnly, server.url("/b/"), {}, kConnections);
    EXPECT_EQ(server.state().atArrival.size(), static_cast<size_t>(kConnections + kAfter));
    EXPECT_EQ(server.peak(), kConnections);  // the wave was under way at once
    // After four refusals the host gets one connection, growing back one at a time.
    EXPECT_LE(server.peak(kConnections), 2);
    // The four refused chapters stay blank, and the three after them are stored.
    const auto rows = chapters(bookid);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].zishutongji > 0, i >= static_cast<size_t>(kConnections)) << i;
}

TEST(HostLimit, HalvesOnOverloadAndGrowsBackSlowly) {
    lumo::HostLimit limit(8);
    const std::string h = "http://a";
    const auto never = [] { return false; };
    // One answer fed to release(). Status 0 stands for no answer and -1 for a request that was not
    // made, as the table's comments mark.
    struct Step {
        long status;
        int allowance;  // after the answer
    };
    // From 8, a 200 leaves 8, the top. 429, 503 and no answer halve it down to 1, where it stays,
    // and -1 and 404 leave it alone. From 1, one 200 gives 2; at 2 it takes two; at 3, three 200s
    // after the 302 give 4. A 500 then halves 4 to 2.
    const Step steps[] = {
        {200, 8}, {429, 4}, {503, 2}, {0, 1},   {0, 1},    // overloaded or no answer: halved
        {-1, 1},  {404, 1}, {200, 2}, {200, 2}, {200, 3},  // not asked, 404: no change
        {302, 3}, {200, 3}, {200, 3}, {200, 4}, {500, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.status);
        // Each step takes a place and gives it back with the answer's status, so no place is held
        // when the loop ends.
        ASSERT_TRUE(limit.acquire(h, never));
        limit.release(h, step.status);
        EXPECT_EQ(limit.allowance(h), step.allowance);
    }
    EXPECT_EQ(limit.allowance("http://other"), 8);  // each host on its own

    // A host with every place taken: acquire waits, and gives up once cancelled.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(limit.acquire(h, never));
    // The allowance after the table is 2 and both places are now taken, so an acquire whose cancel
    // test is already true returns false at once.
    EXPECT_FALSE(limit.acquire(h, [] { return true; }));
    // Another host has its own places, so it is not blocked by h being full.
    EXPECT_TRUE(limit.acquire("http://other", never));
    std::atomic<bool> cancelled{false};
    std::thread waiter([&] { EXPECT_FALSE(limit.acquire(h, [&] { return cancelled.load(); })); });
    // cancelled is set before wake(), so the waiter finds its predicate true whether it was
    // already waiting or had not yet started.
    cancelled = true;
    limit.wake();
    waiter.join();
}

TEST(HostLimit, HostOfAnAddress) {
    // The host keeps scheme, host and port, lowercased. User info, path, query and a backslash
    // path are dropped, and text without a scheme comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/b/1.html", "http://127.0.0.1:8080"},
        {"HTTP://Www.Example.ORG/x?y", "http://www.example.org"},
        {"http://user:pw@a.example:81/x", "http://a.example:81"},
        {"https://a.example", "https://a.example"},
        {"http://a.example\\b\\1.html", "http://a.example"},
        {"no-scheme/path", "no-scheme/path"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(lumo::hostOf(url), host) << url;
}

TEST(Connections, SettingTextIsBounded) {
    // Integers are trimmed and clamped to 1..16. Empty text, anything not wholly an integer and a
    // value too large to read all give 4.
    const std::pair<const char*, int> cases[] = {
        {"8", 8},   {" 3 ", 3}, {"1", 1},   {"16", 16}, {"0", 1},   {"-5", 1},
        {"17", 16}, {"", 4},    {"abc", 4}, {"4x", 4},  {"2.5", 4}, {"99999999999", 4},
    };
    for (const auto& [text, n] : cases)
        EXPECT_EQ(TThreadDown::connectionsFromText(text), n) << text;
}

TEST_F(UpdateTest, ConnectionsAreReadFromTheSettingsFile) {
    // Only connections= under [updateset] in config/set.ini counts; the [mainset] key before it is
    // ignored. Unreadable text falls back to 4, and 64 is clamped to 16, as the setting text is.
    EXPECT_EQ(TThreadDown::savedConnections(), 4);  // no config/set.ini
    fs::create_directories(dir_ / "config");
    const std::string ini = (dir_ / "config" / "set.ini").string();
    ASSERT_TRUE(
        lumo::writeFileAtomic(ini, "[mainset]\r\nsscount=3\r\n[updateset]\r\nconnections=12\r\n"));
    EXPECT_EQ(TThreadDown::savedConnections(), 12);
    ASSERT_TRUE(lumo::writeFileAtomic(ini, "[updateset]\r\nconnections=lots\r\n"));
    EXPECT_EQ(TThreadDown::savedConnections(), 4);
    ASSERT_TRUE(lumo::writeFileAtomic(ini, "[updateset]\r\nconnections=64\r\n"));
    EXPECT_EQ(TThreadDown::savedConnections(), 16);
}

// ---------------------------------------------------------------------------------------------
// The site commands of the chapter list as jobs.

namespace {

struct SiteJobRecord {
    std::mutex mutex;
    std::condition_variable cv;
    int finished = 0;
    // The entry a Reread job hands back. It stays empty for SyncOrder and when no list entry
    // matches the row's address.
    std::optional<lumo::ChapterEntry> entry;

    bool waitFinished() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, kPatience, [this] { return finished > 0; });
    }
};

class SiteJobRecorder : public lumo::SiteJobSink {
  public:
    explicit SiteJobRecorder(std::shared_ptr<SiteJobRecord> r) : r_(std::move(r)) {}
    void finished(std::optional<lumo::ChapterEntry> entry) override {
        std::lock_guard<std::mutex> lock(r_->mutex);
        ++r_->finished;
        r_->entry = std::move(entry);
        r_->cv.notify_all();
    }

  private:
    std::shared_ptr<SiteJobRecord> r_;
};

// Site rule with volumes: <h3> headings before the entries.
std::array<std::string, 11> volumeRule() {
    // Adds the volume fields, so entries after an <h3> get its text as their volume.
    auto s = divRule();
    s[5] = "<h3>(.*?)</h3>";
    s[6] = "$1";
    return s;
}

}  // namespace

class SiteJobTest : public UpdateTest {
  protected:
    // Two stored chapters, 1.html and 2.html; the site lists them the other way round, with
    // new names under a volume heading.
    void SetUp() override {
        UpdateTest::SetUp();
        setRules({ruleRecord(site_.key(), volumeRule())});
        // The hrefs are relative to /list.html's folder, so they resolve to /2.html and /1.html,
        // the addresses of the two stored rows.
        site_.page("/list.html",
                   "<div id='list'><h3>V</h3><a href='2.html'>two</a>"
                   "<a href='1.html'>one</a></div>");
        bookid_ = addNovel(site_.url("/list.html"));
        first_ = addChapter(bookid_, "c1", site_.url("/1.html"), 1);
        second_ = addChapter(bookid_, "c2", site_.url("/2.html"), 2);
    }

    std::unique_ptr<lumo::SiteListJob> job(lumo::SiteListJob::Kind kind,
                                           std::shared_ptr<SiteJobRecord> record,
                                           const std::string& rowUrl = "") {
        // Every job targets first_, the 1.html row. rowUrl is the address a Reread must find on
        // the list.
        return std::make_unique<lumo::SiteListJob>(lib_, kind, bookid_, site_.url("/list.html"),
                                                   first_, rowUrl,
                                                   std::make_shared<SiteJobRecorder>(record));
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& c : chapters(bookid_)) out.push_back(c.zhangjiename);
        return out;
    }

    int bookid_ = 0, first_ = 0, second_ = 0;
};

TEST_F(SiteJobTest, SyncOrderTakesTheOrderOfTheSiteList) {
    auto record = std::make_shared<SiteJobRecord>();
    auto j = job(lumo::SiteListJob::Kind::SyncOrder, record);
    j->start();
    ASSERT_TRUE(record->waitFinished());
    EXPECT_TRUE(j->waitForExit(kPatience));
    EXPECT_FALSE(j->running());
    EXPECT_FALSE(record->entry);
    // SyncOrder only reorders and reports no entry. The site's order puts c2 first, and the names
    // stay as stored.
    EXPECT_EQ(names(), (std::vector<std::string>{"c2", "c1"}));
}

TEST_F(SiteJobTest, RereadStoresAndReportsTheNameAndVolume) {
    auto record = std::make_shared<SiteJobRecord>();
    auto j = job(lumo::SiteListJob::Kind::Reread, record, site_.url("/1.html"));
    j->start();
    ASSERT_TRUE(record->waitFinished());
    ASSERT_TRUE(record->entry);
    EXPECT_EQ(record->entry->name, "one");
    EXPECT_EQ(record->entry->volume, "V");
    // Reread renamed only the first_ row, from c1 to one under volume V, and c2 keeps its name.
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "c2"}));

    // An address the list does not hold: nothing stored, nothing reported.
    auto other = std::make_shared<SiteJobRecord>();
    auto k = job(lumo::SiteListJob::Kind::Reread, other, site_.url("/9.html"));
    k->start();
    ASSERT_TRUE(other->waitFinished());
    // A Reread that finds no matching entry still reports finished(), with an empty entry.
    EXPECT_FALSE(other->entry);
}

TEST_F(SiteJobTest, WithoutARuleItEndsHavingDoneNothing) {
    setRules({});
    auto record = std::make_shared<SiteJobRecord>();
    auto j = job(lumo::SiteListJob::Kind::SyncOrder, record);
    j->start();
    ASSERT_TRUE(record->waitFinished());
    // Without a rule the job still reports finished() but never asks the site for the list.
    EXPECT_TRUE(site_.requests().empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"c1", "c2"}));
}

TEST_F(SiteJobTest, StopDuringTheFetchStoresAndReportsNothing) {
    site_.hang("/list.html");
    auto record = std::make_shared<SiteJobRecord>();
    auto j = job(lumo::SiteListJob::Kind::SyncOrder, record);
    j->start();
    ASSERT_TRUE(site_.waitArrived());
    j->stop();  // returns at once: the fetch is not waited for
    // running() is already false when stop() returns. After the release, the late list is neither
    // applied nor reported.
    EXPECT_FALSE(j->running());
    site_.release();
    EXPECT_TRUE(j->waitForExit(kPatience));
    EXPECT_EQ(record->finished, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"c1", "c2"}));
}

TEST(JobState, AnExceptionEndsTheJobNotTheProgram) {
    auto state = std::make_shared<lumo::JobState>();
    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    // The step throws instead of returning. The finish callback still runs exactly once, and the
    // state counts as stopped.
    lumo::JobState::launch(
        state, []() -> bool { throw std::runtime_error("a step failed"); },
        [&] {
            std::lock_guard<std::mutex> lock(m);
            ++finished;
            cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, kPatience, [&] { return finished > 0; }));
    lock.unlock();
    EXPECT_TRUE(state->waitForExit(kPatience));
    EXPECT_TRUE(state->stopped());
    EXPECT_EQ(finished, 1);
}
