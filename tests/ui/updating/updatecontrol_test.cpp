// The update controls on the real main window: novels in a temporary program folder, their
// site on loopback, the boxes answered through their seam.
#include "updating/ui/updatecontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/listroles.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tpitem.h"
#include "rules/rulefile.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"
#include "support/loopback_server.h"
#include "updating/tthreaddown.h"

using namespace lumo;
using namespace std::chrono_literals;

namespace {

// Wraps utf8ToGbk so that UTF-8 literals in this test are turned into GBK bytes before they reach
// the library or a page; every title, name and chapter text below goes through it.
std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// Bounds every wait; generous for a loaded machine, never reached when it works.
constexpr int kPatienceMs = 30000;

// A novel site: pages by path, the paths asked for in order, and paths that hang until the
// test releases them.
class Site {
  public:
    // The setup callback routes every GET, through the catch-all pattern, to handle(), so pages,
    // hangs and the request log all live in this object.
    Site()
        : server_([this](httplib::Server& s) {
              s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  handle(req, res);
              });
          }) {}
    ~Site() { release(); }  // before the server waits for its handlers

    // Full URL of a path on the loopback server; init() passes the URL of "/" to geturlkey to get
    // the key that the site rule is registered under.
    std::string url(const std::string& path) const { return server_.url(path); }

    // A later call for the same path replaces the earlier body; a path never given a body is
    // answered with 404 in handle().
    void page(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        pages_[path] = body;
    }
    // Arms a hang. It resets released_ so that hanging paths block again after an earlier release,
    // and it forgets earlier arrivals so that waitArrived waits for a fresh request.
    void hang(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        hang_.insert(path);
        released_ = false;
        arrived_.clear();
    }
    // Waits (without running the event loop) until a hanging path has been asked for.
    bool waitArrived(const std::string& path) {
        // The predicate is checked under the lock before any waiting, so an arrival recorded
        // before this call returns true at once; the result is false only after kPatienceMs pass
        // with no arrival.
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                            [&] { return arrived_.count(path) > 0; });
    }
    // Empties the hang set so later requests pass straight through, and wakes every handler
    // blocked in handle(); the destructor and waitWorkerLeft rely on this to unblock server
    // threads.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        hang_.clear();
        released_ = true;
        cv_.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can compare it while server threads keep
    // appending.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Tests clear the log before a step so that requests() shows only the fetches of that step.
    void clearRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

  private:
    // Runs on a server thread. The path is logged before any hang, so a hanging request already
    // shows in requests().
    void handle(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(req.path);
        // A hanging path records its arrival and wakes waitArrived, then blocks until release()
        // sets released_; wait gives up the lock meanwhile, so other requests are still handled.
        if (hang_.count(req.path)) {
            arrived_.insert(req.path);
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
        }
        // The page is looked up only after the hang ends, so a body changed during the hang is the
        // one served.
        auto it = pages_.find(req.path);
        if (it == pages_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "text/html");
    }

    // mutex_ guards every container below and released_; cv_ serves both waitArrived and the
    // handlers blocked in handle().
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> requests_;
    std::set<std::string> hang_;
    std::set<std::string> arrived_;
    bool released_ = false;
    test::LoopbackServer server_;  // last: it goes first, once the handlers are released
};

// The site's rule: the chapter list in <div id='list'>, a chapter's text in
// <div id='content'> with <br /> between lines.
std::string siteRule(const std::string& key) {
    // Builds the rule text for one site key: a "rules" header line, one record from
    // siteRuleRecord, and CRLF line ends; its patterns are written to match the markup that
    // listPage and chapterPage produce.
    return "rules\r\n" +
           lumo::siteRuleRecord(
               key, {"", "{{1}}<div id='list'>{{t}}</div>", "<a href='(.*?)'>(.*?)</a>", "$2",
                     "[webpath]$1", "", "",
                     "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
                     "<img src='(.*?)'>", "[webpath]$1", "{{2}}<br />{{t}}#13#10"}) +
           "\r\n";
}

// Each entry is a relative href and a UTF-8 name. Only the name is converted to GBK, because the
// href is passed to the page unchanged as the link's first capture.
std::string listPage(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string p = "<html><body><div id='list'>";
    for (const auto& [href, name] : entries)
        p += "<a href='" + href + "'>" + gbk(name.c_str()) + "</a>";
    return p + "</div></body></html>";
}

// Wraps GBK chapter text in the content div, with CRLF before and after the closing div; callers
// put <br /> between their lines.
std::string chapterPage(const char* utf8) {
    return "<html>\r\n<body><div id='content'>" + gbk(utf8) + "</div>\r\n</body></html>";
}

}  // namespace

// For each test, init() builds a fresh temporary program folder with a copied library database, a
// new Site whose rule is registered, and a main window holding a bookshelf, a chapter list and an
// UpdateControl; cleanup() tears them down again.
class UpdateControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Site> site_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<ui::Tmainform> main_;
    std::unique_ptr<ui::Bookshelf> shelf_;
    std::unique_ptr<ui::ChapterList> chapters_;
    std::unique_ptr<ui::UpdateControl> control_;
    // Every message box raised is recorded here as "kind:message" by the answerer set in init();
    // the notice cases compare this list with the box they expect.
    QStringList boxes_;

    // --- Building the library ----------------------------------------------------------------
    int category(const char* name) { return library_->appendType(gbk(name)).value_or(0); }
    // appendNovel is given no downtype here, so only a nonzero downtype makes editNovel rewrite
    // the record with it; the result is 0 if appending failed.
    int novel(int typeid_, const char* title, const std::string& url, int downtype = 0) {
        const int id = library_->appendNovel(typeid_, gbk(title), "", url).value_or(0);
        if (downtype) library_->editNovel(id, typeid_, gbk(title), "", url, downtype);
        return id;
    }
    // A chapter with its text already stored (count 10), read.
    int storedChapter(int bookid, const char* name, const std::string& url, int paix) {
        // The id of the new chapter is read back through newestChapter, which relies on the
        // chapter just added being the newest of the book.
        library_->addChapter(bookid, gbk(name), "", url, paix);
        const int id = library_->newestChapter(bookid).row->zhangjieid;
        library_->setChapterCount(bookid, id, 10);
        library_->setReadState(bookid, id, 1);
        return id;
    }
    // Gives an empty vector when chapterList fails, so the lookups below find nothing instead of
    // failing.
    std::vector<ChapterRow> rows(int bookid) {
        return library_->chapterList(bookid, ChapterOrder::ByPaix)
            .value_or(std::vector<ChapterRow>{});
    }
    // Matches by GBK name and returns the first match in paix order, or 0 when no chapter has that
    // name.
    int chapterId(int bookid, const char* name) {
        for (const ChapterRow& c : rows(bookid))
            if (c.zhangjiename == gbk(name)) return c.zhangjieid;
        return 0;
    }
    // Returns -1 when there is no such chapter, which keeps it distinct from a stored count of 0.
    int chapterCount(int bookid, const char* name) {
        for (const ChapterRow& c : rows(bookid))
            if (c.zhangjiename == gbk(name)) return c.zishutongji;
        return -1;
    }
    // The path under the program folder where the text file of a chapter is expected:
    // book/<bookid>/<zhangjieid>.txt.
    QString chapterFile(int bookid, int zhangjieid) {
        return QString::fromStdString(programPath("book/" + std::to_string(bookid) + "/" +
                                                  std::to_string(zhangjieid) + ".txt"));
    }

    // --- The window --------------------------------------------------------------------------
    QAbstractButton* button(const char* name) { return main_->button(name); }
    // Index 0 reads the label downsb1 and any other index reads downsb2; the tests expect the
    // novel line in panel 0 and the progress line in panel 1.
    QString panel(int i) {
        return main_->downsb()->findChild<QLabel*>(i ? "downsb2" : "downsb1")->text();
    }
    ui::TPItem* node(int bookid) { return shelf_->getbn(bookid); }
    // The picture index stored on the shelf node; the tests expect 3 while its novel updates and 2
    // afterwards.
    int picture(int bookid) { return node(bookid)->data(0, ui::kPictureRole).toInt(); }
    // Finds the action anywhere under the main window by object name; a failed QVERIFY2 returns
    // from this helper only, so the calling test records the failure and goes on.
    void trigger(const char* name) {
        QAction* a = main_->findChild<QAction*>(name);
        QVERIFY2(a, name);
        a->trigger();
    }
    // Clearing first means a null argument leaves nothing selected at all, which the N14 notice
    // case uses.
    void selectNode(QTreeWidgetItem* n) {
        main_->booktree()->clearSelection();
        if (n) main_->booktree()->setCurrentItem(n);
    }
    // drawmulu(0) fills the chapter list for the novel just set; a bookid of 0 gives the case with
    // no current novel.
    void openNovel(int bookid) {
        chapters_->setCurrentNovel(bookid);
        chapters_->drawmulu(0);
    }
    // An empty list leaves no row selected; each index must name an existing row, because
    // topLevelItem returns null past the end.
    void selectRows(std::initializer_list<int> rows) {
        QTreeWidget* list = main_->mululv();
        list->clearSelection();
        for (int r : rows) list->topLevelItem(r)->setSelected(true);
    }
    // Idle means the download status bar is hidden; the QTRY waits poll this while the event loop
    // delivers the reports of the worker.
    bool idle() { return main_->downsb()->isHidden(); }

    // Called right after an update is started, before any events are processed, so every change
    // checked here must happen synchronously on start.
    void verifyRunning(const char* title) {
        QCOMPARE(button("downb")->text(), QString("停止更新"));
        QCOMPARE(button("downallb")->text(), QString("停止更新"));
        QCOMPARE(ui::Tmainform::imageIndex(button("downb")), 5);
        QCOMPARE(ui::Tmainform::imageIndex(button("downallb")), 5);
        QVERIFY(!main_->downsb()->isHidden());
        QCOMPARE(panel(0), QString("更新小说 ") + title);
    }
    // afterUpdate: an update has run, so panel 1 says it stopped.
    void verifyIdle(bool afterUpdate = true) {
        QCOMPARE(button("downb")->text(), QString("更新"));
        QCOMPARE(button("downallb")->text(), QString("更新全部"));
        QCOMPARE(ui::Tmainform::imageIndex(button("downb")), 4);
        QCOMPARE(ui::Tmainform::imageIndex(button("downallb")), 4);
        QVERIFY(main_->downsb()->isHidden());
        if (afterUpdate) QCOMPARE(panel(1), QString("更新停止"));
        // A failed list can end the update while the bar stays up, so both conditions are required
        // here.
        QVERIFY(!control_->updateRunning());
    }
    // Lets a stopped worker leave before its site and library go.
    void waitWorkerLeft() {
        // The hang is released first so that a worker blocked on a hanging fetch can return;
        // waitForExit then bounds how long it takes to leave.
        site_->release();
        if (control_->current()) QVERIFY(control_->current()->waitForExit(30s));
    }

  private slots:
    // Order matters here: the folder and database copy come before Library connects, the site
    // exists before its key is taken from its URL, and the box answerer is set before any window
    // can raise a box.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        setProgramFolder(dir_->path().toStdString() + "/");
        QDir(dir_->path()).mkpath("db");
        QDir(dir_->path()).mkpath("config");
        QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, dir_->path() + "/db/book.dat"));
        site_ = std::make_unique<Site>();
        setSiteRuleText(siteRule(geturlkey(site_->url("/"))));
        library_ = std::make_unique<Library>();
        QVERIFY(library_->connectioncreat());
        settings_ = std::make_unique<Settings>(programPath("config/set.ini"));
        settings_->newset();
        boxes_.clear();
        // Answering true to every box keeps a modal dialog from blocking the test.
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + ":" + message;
            return true;
        });
        main_ = std::make_unique<ui::Tmainform>(false);
        shelf_ = std::make_unique<ui::Bookshelf>(*library_, *settings_, main_.get());
        chapters_ = std::make_unique<ui::ChapterList>(*library_, *settings_, main_.get());
        // UpdateControl holds the library, shelf and chapter list, so those must outlive it;
        // cleanup resets it first.
        control_ = std::make_unique<ui::UpdateControl>(*library_, *shelf_, *chapters_, main_.get());
    }

    void cleanup() {
        // The worker must leave before the site and library it uses are destroyed. After that the
        // widgets go in reverse order of creation, the answerer is removed, and the global folder
        // and rule text are reset for the next test.
        waitWorkerLeft();
        control_.reset();
        chapters_.reset();
        shelf_.reset();
        main_.reset();
        ui::setBoxAnswerer(nullptr);
        library_.reset();
        site_.reset();
        setSiteRuleText("");
        setProgramFolder("");
        dir_.reset();
    }

    void startsIdleWithItsMenuItems() {
        // Called with false because no update has run yet, so panel 1 has nothing to say and is
        // not compared.
        verifyIdle(false);
        QVERIFY(!main_->downtime()->isActive());
        const struct {
            const char* name;
            const char* caption;
        } shelfItems[] = {{"N14", "下载更新"}, {"N15", "停止更新"}, {"N16", "更新全部"}};
        for (const auto& item : shelfItems) {
            QAction* a = main_->bookmenu()->findChild<QAction*>(item.name);
            QVERIFY2(a && main_->bookmenu()->actions().contains(a), item.name);
            QCOMPARE(a->text(), QString(item.caption));
        }
        QAction* n73 = main_->zjmenu()->findChild<QAction*>("N73");
        QAction* n74 = main_->zjmenu()->findChild<QAction*>("N74");
        QVERIFY(n73 && n74);
        QCOMPARE(n73->text(), QString("选中章节"));
        QCOMPARE(n74->text(), QString("空白章节"));
        // The three re-download items share one submenu, in order.
        QMenu* redown = nullptr;
        for (QAction* a : main_->zjmenu()->actions())
            if (a->menu() && a->text() == "重新下载") redown = a->menu();
        QVERIFY(redown);
        QStringList names;
        for (QAction* a : redown->actions()) names << a->objectName();
        QCOMPARE(names, (QStringList{"N73", "N74", "N76"}));
        // N14 must exist exactly once in the window, so that trigger() and the menu lookup find
        // the same action.
        QCOMPARE(main_->findChildren<QAction*>("N14").size(), 1);
    }

    // One chapter is already stored and the site lists four, so the update must fetch only the
    // three new ones.
    void updateBringsNewChaptersAndRedrawsTheList() {
        const int type = category("玄幻");
        const int book = novel(type, "书", site_->url("/a/list.html"));
        storedChapter(book, "一", site_->url("/a/1.html"), 1);
        site_->page(
            "/a/list.html",
            listPage({{"1.html", "一"}, {"2.html", "二"}, {"3.html", "三"}, {"4.html", "四"}}));
        for (const char* n : {"2", "3", "4"})
            site_->page(std::string("/a/") + n + ".html", chapterPage("第一行<br />第二行"));
        shelf_->drawbookpanel();
        openNovel(book);
        selectRows({0});
        QSignalSpy changes(main_->mululv(), &QTreeWidget::itemSelectionChanged);

        // The picture of the shelf node turns to 3 synchronously on start and back to 2 once the
        // update ends.
        button("downb")->click();
        verifyRunning("书");
        QCOMPARE(panel(1), QString("开始更新..."));
        QCOMPARE(picture(book), 3);

        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        verifyIdle();
        QCOMPARE(picture(book), 2);
        // With three new chapters, the node title gets the count in brackets and a bold font.
        QCOMPARE(node(book)->text(0), QString("书(3)"));
        QVERIFY(node(book)->font(0).bold());
        // The list was redrawn with the new chapters, the noted row selected again, and the
        // reader view was not asked to show anything.
        QTreeWidget* list = main_->mululv();
        QCOMPARE(list->topLevelItemCount(), 4);
        // A positive count in column 1 of each new row shows that its text was fetched and
        // counted.
        for (int r = 1; r < 4; ++r) QVERIFY(list->topLevelItem(r)->text(1).toInt() > 0);
        QCOMPARE(chapters_->selectedRow(), list->topLevelItem(0));
        QCOMPARE(list->selectedItems().size(), 1);
        // The spy has counted itemSelectionChanged since before the update; zero shows that the
        // redraw and the reselection emitted no selection change.
        QCOMPARE(changes.count(), 0);
        QVERIFY(QFile::exists(chapterFile(book, chapterId(book, "四"))));

        // "选中章节": only the selected chapter is fetched again, without the list page.
        site_->page("/a/3.html", chapterPage("改过的第三章，比原来的长得多<br />第二行"));
        const int before = chapterCount(book, "三");
        site_->clearRequests();
        selectRows({2});
        trigger("N73");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        // Exactly one request, the chapter page: no list page and no other chapter.
        QCOMPARE(site_->requests(), std::vector<std::string>{"/a/3.html"});
        QVERIFY(chapterCount(book, "三") > before);
        QCOMPARE(chapters_->selectedRow()->text(0), QString("三"));

        // "空白章节": only the blank chapters, again without the list page.
        library_->setChapterCount(book, chapterId(book, "二"), 0);
        site_->clearRequests();
        trigger("N74");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        QCOMPARE(site_->requests(), std::vector<std::string>{"/a/2.html"});
        QVERIFY(chapterCount(book, "二") > 0);
    }

    // Stops while the worker is blocked inside its fetch of chapter one.
    void stopDuringAHangingFetch() {
        const int type = category("玄幻");
        const int book = novel(type, "慢书", site_->url("/b/list.html"));
        site_->page("/b/list.html", listPage({{"1.html", "一"}, {"2.html", "二"}}));
        site_->page("/b/1.html", chapterPage("正文"));
        site_->page("/b/2.html", chapterPage("正文"));
        site_->hang("/b/1.html");
        shelf_->drawbookpanel();
        selectNode(node(book));

        // N14 acts on the shelf node selected above, not on a current novel in the chapter list.
        trigger("N14");
        verifyRunning("慢书");
        // The worker reported "更新章节 一..." before it asked for the page; that report is
        // still queued when the stop comes.
        QVERIFY(site_->waitArrived("/b/1.html"));
        // The state is checked at once after N15 and again after processEvents, so the queued
        // report of the worker must not bring the running state back.
        trigger("N15");
        verifyIdle();
        QCOMPARE(picture(book), 2);
        QCoreApplication::processEvents();
        verifyIdle();

        // Once its fetch returns the worker leaves without writing.
        waitWorkerLeft();
        // A count of 0 and no file show that the page served after the release was not stored.
        QCOMPARE(chapterCount(book, "一"), 0);
        QVERIFY(!QFile::exists(chapterFile(book, chapterId(book, "一"))));
        QCoreApplication::processEvents();
        verifyIdle();

        // A novel added while nothing runs is updated at once.
        site_->page("/c/list.html", listPage({{"1.html", "一"}}));
        site_->page("/c/1.html", chapterPage("正文"));
        // newbook_do starts an update at once while idle; the test has no id for the new book, so
        // it reads the bookid from the current worker afterwards.
        shelf_->newbook_do(gbk("新书"), "", gbk("玄幻"), site_->url("/c/list.html"), 0, false);
        verifyRunning("新书");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        const int added = control_->current()->bookid();
        QVERIFY(added != book);
        QVERIFY(chapterCount(added, "一") > 0);
        QCOMPARE(node(added)->text(0), QString("新书(1)"));
    }

    // A novel added with an address that gives no chapter list is stored without chapters, as
    // before, but the status bar stays up saying why until the next update.
    void aListThatCannotBeFetchedIsReported() {
        // The category must exist because newbook_do is given the category by name.
        category("玄幻");
        site_->page("/e/list.html", "<html><body>no list here</body></html>");
        site_->page("/f/list.html", listPage({{"1.html", "一"}}));
        site_->page("/f/1.html", chapterPage("正文"));
        // The expected texts come from TThreadDown itself, converted from GBK, so a change of
        // wording there does not break these cases.
        const QString noRule = ui::fromGbk(TThreadDown::noRuleText());
        const QString noList = ui::fromGbk(TThreadDown::listFailedText());
        const struct {
            std::string url;
            QString said;
        } cases[] = {
            {site_->url("/d/missing.html"), noList},        // the site answers 404
            {site_->url("/e/list.html"), noList},           // a page, but no chapter list in it
            {"http://no-rule.invalid/list.html", noRule},   // a site without a rule
        };
        shelf_->drawbookpanel();
        int n = 0;
        // Each case adds one novel whose update must end on its own, leaving the bar up with the
        // reason in panel 1, no chapters stored, and picture 2.
        for (const auto& c : cases) {
            const std::string title = "书" + std::to_string(++n);
            shelf_->newbook_do(gbk(title.c_str()), "", gbk("玄幻"), c.url, 0, false);
            QVERIFY(control_->updateRunning());
            const int book = control_->current()->bookid();
            QTRY_VERIFY_WITH_TIMEOUT(!control_->updateRunning(), kPatienceMs);
            QVERIFY2(!main_->downsb()->isHidden(), c.url.c_str());
            QCOMPARE(panel(1), c.said);
            QCOMPARE(button("downb")->text(), QString("更新"));
            QVERIFY(rows(book).empty());
            QCOMPARE(picture(book), 2);
        }
        // The next update that gets its list puts the bar away as usual.
        shelf_->newbook_do(gbk("好书"), "", gbk("玄幻"), site_->url("/f/list.html"), 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        verifyIdle();
    }

    void updateAllSkipsNovelsNotUpdated() {
        const int a = novel(category("甲"), "一号", site_->url("/1/list.html"));
        // Only this novel gets downtype 1, and it is the one the run must leave out.
        const int b = novel(category("乙"), "二号", site_->url("/2/list.html"), 1);
        const int c = novel(category("丙"), "三号", site_->url("/3/list.html"));
        for (const char* n : {"1", "2", "3"}) {
            site_->page(std::string("/") + n + "/list.html", listPage({{"a.html", "一"}}));
            site_->page(std::string("/") + n + "/a.html", chapterPage("正文"));
        }
        shelf_->drawbookpanel();
        QTreeWidgetItem* root = shelf_->rootNode();
        // The categories start collapsed; afterwards only those whose novel was updated are
        // expanded.
        for (int i = 0; i < 3; ++i) QVERIFY(!root->child(i)->isExpanded());

        button("downallb")->click();
        QVERIFY(main_->downtime()->isActive());
        // The wait requires the downtime timer to have stopped as well as the bar to be hidden.
        QTRY_VERIFY_WITH_TIMEOUT(idle() && !main_->downtime()->isActive(), kPatienceMs);
        // One novel after the other, the one marked "不再更新" left out.
        QCOMPARE(site_->requests(), (std::vector<std::string>{"/1/list.html", "/1/a.html",
                                                              "/3/list.html", "/3/a.html"}));
        QVERIFY(root->child(0)->isExpanded());
        QVERIFY(!root->child(1)->isExpanded());
        QVERIFY(root->child(2)->isExpanded());
        QCOMPARE(node(a)->text(0), QString("一号(1)"));
        // The title has no count suffix because novel b was never updated.
        QCOMPARE(node(b)->text(0), QString("二号"));
        QCOMPARE(node(c)->text(0), QString("三号(1)"));

        // "更新全部" pressed again while the first novel hangs stops the whole run.
        library_->setChapterCount(a, chapterId(a, "一"), 0);
        library_->setChapterCount(c, chapterId(c, "一"), 0);
        site_->clearRequests();
        site_->hang("/1/a.html");
        button("downallb")->click();
        // This time the start is polled rather than checked at once, since the run begins through
        // the timer.
        QTRY_VERIFY_WITH_TIMEOUT(control_->updateRunning(), kPatienceMs);
        QVERIFY(site_->waitArrived("/1/a.html"));
        // processEvents delivers the queued reports of the worker before the running state is
        // checked.
        QCoreApplication::processEvents();
        verifyRunning("一号");
        button("downallb")->click();
        verifyIdle();
        QVERIFY(!main_->downtime()->isActive());
        waitWorkerLeft();
        QCoreApplication::processEvents();
        verifyIdle();
        // Only the two requests of novel a appear: the stop ended the whole run, and novel c was
        // never reached.
        QCOMPARE(site_->requests(), (std::vector<std::string>{"/1/list.html", "/1/a.html"}));
    }

    // Each command is tried in a state where it must refuse or do nothing; the expected box is
    // compared exactly, and an empty string means no box.
    void noticesOfTheCommands() {
        const int type = category("玄幻");
        // Its list page never answers: starting it gives a running update.
        const int busy = novel(type, "忙", site_->url("/k/list.html"));
        const int book = novel(type, "书", site_->url("/m/list.html"));
        storedChapter(book, "一", site_->url("/m/1.html"), 1);
        storedChapter(book, "二", site_->url("/m/2.html"), 2);
        site_->hang("/k/list.html");
        shelf_->drawbookpanel();
        QTreeWidgetItem* categoryNode = shelf_->rootNode()->child(0);

        const QString noNovel = "tsxx:当前没有选中小说!";
        const QString busyShelf = "tsxx:当前有小说正在更新，不可以同时更新多本小说!";
        const QString noRow = "tsxx:当前没有选中任何章节!";
        const QString busyList = "tsxx:当前下载更新进程执行中，不可以执行该操作!";
        struct Case {
            const char* name;
            bool running;
            std::function<void()> arrange;
            const char* command;
            QString box;  // "" for none
        };
        const std::vector<Case> cases = {
            {"N14 without a selection", false, [&] { selectNode(nullptr); }, "N14", noNovel},
            {"N14 on a category", false, [&] { selectNode(categoryNode); }, "N14", noNovel},
            {"N73 without a current novel", false, [&] { openNovel(0); }, "N73", ""},
            {"N74 without a current novel", false, [&] { openNovel(0); }, "N74", ""},
            {"N73 without a selected row", false,
             [&] {
                 openNovel(book);
                 selectRows({});
             },
             "N73", noRow},
            {"downb without a current novel", false, [&] { openNovel(0); }, "downb", ""},
            {"N15 with nothing running", false, [] {}, "N15", ""},
            {"N14 while updating", true, [&] { selectNode(node(book)); }, "N14", busyShelf},
            {"N16 while updating", true, [] {}, "N16", busyShelf},
            {"N73 while updating", true,
             [&] {
                 openNovel(book);
                 selectRows({1});
             },
             "N73", busyList},
            {"N74 while updating", true, [&] { openNovel(book); }, "N74", busyList},
        };
        // A running update is started on the first case that needs one and is kept for the rest;
        // the idle cases are listed first, so they all see nothing running.
        for (const Case& c : cases) {
            if (c.running && !control_->updateRunning())
                control_->startdown(busy, TThreadDown::kListAndBlank);
            QVERIFY2(control_->updateRunning() == c.running, c.name);
            c.arrange();
            boxes_.clear();
            TThreadDown* before = control_->current();
            // downb is a button rather than an action, so it is clicked instead of triggered.
            if (std::string(c.command) == "downb")
                button("downb")->click();
            else
                trigger(c.command);
            QCOMPARE(boxes_, c.box.isEmpty() ? QStringList{} : QStringList{c.box});
            // Nothing was started, nothing was stopped.
            QVERIFY2(control_->current() == before, c.name);
            QVERIFY2(control_->updateRunning() == c.running, c.name);
            QVERIFY2(main_->downtime()->isActive() == false, c.name);
            if (c.running) QCOMPARE(panel(0), QString("更新小说 忙"));
            // Panel 1 is compared with 更新停止 only after N15, even though nothing was running.
            if (!c.running) verifyIdle(std::string(c.command) == "N15");
        }
        // stopdown ends the hanging update of busy; waitWorkerLeft in cleanup releases the hang so
        // its worker can leave.
        control_->stopdown();
        verifyIdle();
        QCOMPARE(picture(busy), 2);
    }

    // The chapter on screen is shown again when an update fetched it anew, and only then.
    void chapterShownIsRedrawnWhenFetchedAgain() {
        const int type = category("玄幻");
        const int book = novel(type, "书", site_->url("/r/list.html"));
        const int first = storedChapter(book, "一", site_->url("/r/1.html"), 1);
        // Chapter one starts with stored text on disk, so the first update has no reason to fetch
        // it.
        writeFileAtomic(chapterFile(book, first).toStdString(), gbk("旧的"));
        site_->page("/r/list.html", listPage({{"1.html", "一"}, {"2.html", "二"}}));
        for (const char* n : {"1", "2"})
            site_->page(std::string("/r/") + n + ".html", chapterPage("新的正文"));
        int redraws = 0;
        // Counts the emissions of shownChapterFetched, which stand for redraws of the chapter on
        // screen.
        QObject::connect(control_.get(), &ui::UpdateControl::shownChapterFetched,
                         [&] { ++redraws; });
        shelf_->drawbookpanel();
        openNovel(book);
        selectRows({0});

        // A new chapter arrives; the one on screen is not fetched.
        button("downb")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        QCOMPARE(main_->mululv()->topLevelItemCount(), 2);
        // Row 0 is selected but already stored, so only chapter two is fetched and no redraw is
        // signalled.
        QCOMPARE(redraws, 0);

        // "选中章节" fetches the chapter on screen again.
        selectRows({0});
        trigger("N73");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        QCOMPARE(chapters_->selectedRow()->text(0), QString("一"));
        // N73 fetched the selected chapter on screen again, giving exactly one redraw.
        QCOMPARE(redraws, 1);
    }

    // Panel 1 has the room its text needs, and names from the site are shown as they are.
    void statusBarShowsTheChapterBeingFetched() {
        const int type = category("玄幻");
        // A title with quotes, a tag and an entity checks that the labels show their text as it
        // is.
        const char* name = "书\"引\"<b>&amp;";
        const int book = novel(type, name, site_->url("/s/list.html"));
        site_->page("/s/list.html", listPage({{"1.html", "第一百二十三章 风起云涌"}}));
        site_->hang("/s/1.html");
        shelf_->drawbookpanel();
        // The window is shown at a fixed size so that the label widths are laid out and can be
        // measured.
        main_->resize(800, 600);
        main_->show();
        control_->startdown(book, TThreadDown::kListAndBlank);
        // The hang holds the worker on chapter one, so panel 1 keeps its fetching text while it is
        // measured.
        QVERIFY(site_->waitArrived("/s/1.html"));
        const QString fetching = "更新章节 第一百二十三章 风起云涌...";
        QTRY_COMPARE_WITH_TIMEOUT(panel(1), fetching, kPatienceMs);
        for (const char* objectName : {"downsb1", "downsb2"}) {
            auto* label = main_->downsb()->findChild<QLabel*>(objectName);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // Each label must be at least as wide as the advance of its text in its own font, so
            // nothing is cut off.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     objectName);
        }
        QCOMPARE(panel(0), QString("更新小说 ") + name);
        // Stopped here; cleanup releases the hang so the worker can leave.
        control_->stopdown();
    }

    void novelWithoutARuleEndsAtOnce() {
        const int type = category("玄幻");
        // The host has no rule in the rule text registered in init(), so the update ends on its
        // own without a chapter list.
        const int book = novel(type, "无规则", "http://norule.invalid/list.html");
        shelf_->drawbookpanel();
        openNovel(book);
        button("downb")->click();
        verifyRunning("无规则");
        // Ended, with the reason left on the status bar.
        QTRY_VERIFY_WITH_TIMEOUT(!control_->updateRunning(), kPatienceMs);
        // The reason stays in panel 1 and the bar stays up, unlike after a successful update.
        QCOMPARE(panel(1), ui::fromGbk(TThreadDown::noRuleText()));
        QVERIFY(!main_->downsb()->isHidden());
        QCOMPARE(button("downb")->text(), QString("更新"));
        QVERIFY(rows(book).empty());
        QCOMPARE(picture(book), 2);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test function, with
// init and cleanup around each one.
QTEST_MAIN(UpdateControlTest)
#include "updatecontrol_test.moc"
