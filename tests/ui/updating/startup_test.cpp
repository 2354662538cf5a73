// The reader program's deferred start-up runs "更新全部" when autodbook is "1": the novels on
// the bookshelf are brought up to date from their site, with the rules read from the rule file.
// Then it refreshes the rule file from the service, off the window's thread. Every fetch goes
// through the proxy that config/set.ini names.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "rules/http.h"
#include "rules/rulefile.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"
#include "support/loopback_server.h"
#include "support/proxy_servers.h"

using namespace lumo;

namespace {

// Page bodies and novel names are handed over in GBK, converted here from the UTF-8 literals
// written in this source.
std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// The site's rule record: the chapter list in <div id='list'>, the text in <div id='content'>.
std::string ruleRecord(const std::string& key) {
    // The eleven fields follow the key in order. The second one is the list rule that listRuleFor
    // reads back as fields[1], and the relative links it captures are completed through
    // [webpath]$1.
    return lumo::siteRuleRecord(
        key,
        {"", "{{1}}<div id='list'>{{t}}</div>", "<a href='(.*?)'>(.*?)</a>", "$2", "[webpath]$1",
         "", "", "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
         "<img src='(.*?)'>", "[webpath]$1", "{{2}}<br />{{t}}#13#10"});
}

// A loopback address where nothing listens, so no test reaches a service it did not start.
std::string closedUrl() {
    // The server is built with no routes only to borrow a loopback address. It is destroyed when
    // this function returns, so the URL handed out points at a port with no listener.
    test::LoopbackServer gone(nullptr);
    return gone.baseUrl();
}

// A program folder with the shipped empty library, made the current one.
struct ReaderFolder {
    QTemporaryDir dir;
    // home is initialised from dir, which is declared first and so already exists; swapping the
    // two members would read the path of an unconstructed QTemporaryDir.
    QString home = dir.path();
    ReaderFolder() {
        // The trailing slash matters: programPath joins relative names such as "db/bookset.dat"
        // directly onto this folder.
        setProgramFolder(home.toStdString() + "/");
        // Pointing XDG_CONFIG_HOME into the temporary folder keeps any per-user configuration
        // lookups away from the real home directory.
        qputenv("XDG_CONFIG_HOME", (home + "/xdg").toUtf8());
        makeDirs((home + "/db").toStdString());
        makeDirs((home + "/config").toStdString());
        QFile::copy(LUMO_TEST_LIBRARY_DB, home + "/db/book.dat");
    }
    // Resolved through programPath, so it follows whatever folder setProgramFolder made current.
    std::string ruleFile() const { return programPath("db/bookset.dat"); }
};

std::string fileBytes(const std::string& path) {
    std::string bytes;
    readFileBytes(path, bytes);
    return bytes;
}

// Saves settings as the reader does (the proxy password protected).
void saveSettings(const std::vector<std::pair<int, std::string>>& values) {
    // Settings are written without calling newset first, unlike startupUpdatesAll; setready is set
    // before writeset in both places.
    Settings s;
    for (const auto& [index, value] : values) s.put(index, value);
    s.setready = true;
    s.writeset();
}

// The s1 field of the rule a lookup finds for the address now.
std::string listRuleFor(const std::string& url) {
    // A record is taken as found only when it has all eleven fields; otherwise "(none)" is
    // returned, so a comparison fails with a readable value.
    auto fields = getdsbykey(geturlkey(url));
    return fields.size() == 11 ? fields[1] : "(none)";
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private slots:
    // Clears any site rules held in memory, so each test starts with only the rules it installs
    // itself.
    void init() { setSiteRuleText(""); }
    void cleanup() {
        // The answerer installed by startupUpdatesAll captures that test's local list by
        // reference, so it must be removed before the list goes out of scope.
        ui::setBoxAnswerer(nullptr);
        setSiteRuleText("");
        setProgramFolder("");
    }

    void startupUpdatesAll_data() {
        QTest::addColumn<QString>("autodbook");
        QTest::addColumn<bool>("updates");
        QTest::newRow("autodbook 1") << "1" << true;
        QTest::newRow("autodbook 0") << "0" << false;
    }
    void startupUpdatesAll() {
        QFETCH(QString, autodbook);
        QFETCH(bool, updates);
        // The site serves only the chapter list, which links to 1.html, and that chapter's page;
        // any other path gets no page from this server.
        test::LoopbackServer site([](httplib::Server& s) {
            s.Get("/list.html", [](const httplib::Request&, httplib::Response& r) {
                r.set_content("<div id='list'><a href='1.html'>" + gbk("第一章") + "</a></div>",
                              "text/html");
            });
            s.Get("/1.html", [](const httplib::Request&, httplib::Response& r) {
                r.set_content("<div id='content'>" + gbk("正文") + "</div>", "text/html");
            });
        });

        QTemporaryDir dir;
        const QString home = dir.path();
        setProgramFolder(home.toStdString() + "/");
        qputenv("XDG_CONFIG_HOME", (home + "/xdg").toUtf8());
        QStringList boxes;
        // Every message box is recorded and answered with true. The test ends by requiring that
        // none appeared.
        ui::setBoxAnswerer([&](const QString& kind, const QString& message) {
            boxes << kind + ":" + message;
            return true;
        });
        QVERIFY(makeDirs((home + "/db").toStdString()) &&
                makeDirs((home + "/config").toStdString()));
        QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, home + "/db/book.dat"));
        // The single rule record is keyed by geturlkey of the server's root, so the later lookup
        // for the list address on the same server can find it.
        QVERIFY(writeFileAtomic(
            programPath("db/bookset.dat"),
            makeRuleFile({"", "rules\r\n" + ruleRecord(geturlkey(site.url("/"))) + "\r\n"})));
        int bookid = 0;
        {
            Library lib;
            QVERIFY(lib.connectioncreat());
            // A failed append yields 0 through value_or, which the next QVERIFY rejects. The
            // Library goes out of scope before the App opens the same database.
            bookid =
                lib.appendNovel(*lib.appendType(gbk("玄幻")), gbk("书"), "", site.url("/list.html"))
                    .value_or(0);
            QVERIFY(bookid);
        }
        {
            Settings s;
            // newset starts from fresh settings, and only autodbook is changed from there.
            s.newset();
            s.put(set::autodbook, autodbook.toStdString());
            s.setready = true;
            s.writeset();
        }

        // The service address is one where nothing listens, so the rule refresh that follows the
        // update fails locally instead of reaching outside.
        auto app = std::make_unique<App>(AppOptions{false, closedUrl()});
        app->start();
        // Replaced with an empty function, so a quit request from the app runs nothing.
        app->quitHook() = [] {};
        // Calling the timer's handler directly runs the deferred start-up now instead of waiting
        // for the timer.
        app->txtadvtimeTimer();
        QTimer* downtime = app->mainform()->downtime();
        // downtime is running immediately after start-up exactly in the row where autodbook is
        // "1".
        QCOMPARE(downtime->isActive(), updates);
        // The update counts as finished once the timer has stopped and the download status bar is
        // hidden again.
        QTRY_VERIFY_WITH_TIMEOUT(!downtime->isActive() && app->mainform()->downsb()->isHidden(),
                                 30000);
        auto chapters = app->library().chapterList(bookid, ChapterOrder::ByPaix);
        QVERIFY(chapters);
        // The list page yields exactly one chapter when the update ran, and none when it did not.
        QCOMPARE(chapters->size(), size_t(updates ? 1 : 0));
        // A positive zishutongji shows the chapter text was fetched and stored, not just its
        // title.
        if (updates) QVERIFY(chapters->front().zishutongji > 0);
        QVERIFY(boxes.isEmpty());
        app.reset();
    }

    // With useproxy "1" the update of every novel and the rule refresh reach the sites and the
    // service only through the proxy: their names (.invalid) resolve nowhere else.
    void startupFetchesThroughTheProxy_data() {
        QTest::addColumn<QString>("proxytype");
        QTest::newRow("HTTP proxy, Basic authentication") << "1";
        QTest::newRow("SOCKS5 proxy") << "0";
    }
    void startupFetchesThroughTheProxy() {
        QFETCH(QString, proxytype);
        const std::string list = "http://novel.invalid/list.html";
        const std::string lpSet = "http://service.invalid/lp_set.php?lpv=100&stv=0";
        const std::string ruleUrl = "http://files.invalid/bookset.dat";
        // The downloaded file differs from the installed one by an extra block, so the byte
        // comparison later proves the download replaced it.
        const std::string newRules = makeRuleFile(
            {"", ruleRecord(".novel.invalid") + "\r\n<dw><wk>.new.test</wk></dw>\r\n"});
        // The origin stands in for every site behind the proxy. It answers only the four URLs the
        // start-up should ask for, and nullopt for anything else.
        const test::Origin origin = [&](const std::string& url) -> std::optional<std::string> {
            if (url == list)
                return "<div id='list'><a href='1.html'>" + gbk("第一章") + "</a></div>";
            if (url == "http://novel.invalid/1.html")
                return "<div id='content'>" + gbk("正文") + "</div>";
            // The offer names version 42 and the rule file's address, which the test later expects
            // to find stored as setvid.
            if (url == lpSet) return "<si>42</si><st>" + ruleUrl + "</st>";
            if (url == ruleUrl) return newRules;
            return std::nullopt;
        };
        // Both proxies run in every row, so the check that the unused one saw no traffic means
        // something.
        test::HttpProxy http(origin);
        test::Socks5Proxy socks(origin);
        const bool socksType = proxytype == "0";

        ReaderFolder folder;
        QVERIFY(writeFileAtomic(folder.ruleFile(),
                                makeRuleFile({"", ruleRecord(".novel.invalid") + "\r\n"})));
        int bookid = 0;
        {
            Library lib;
            QVERIFY(lib.connectioncreat());
            bookid = lib.appendNovel(*lib.appendType(gbk("玄幻")), gbk("书"), "", list).value_or(0);
            QVERIFY(bookid);
        }
        // The port chooses which proxy is used. The credentials are saved in both rows, and the
        // SOCKS row checks that they are never offered.
        saveSettings({{set::autodbook, "1"},
                      {set::useproxy, "1"},
                      {set::proxytype, proxytype.toStdString()},
                      {set::proxyserver, "127.0.0.1"},
                      {set::proxyport, std::to_string(socksType ? socks.port() : http.port())},
                      {set::proxyuser, "reader"},
                      {set::proxypass, "pw"}});

        // The service address is also under .invalid, so the refresh can only succeed through the
        // proxy.
        auto app = std::make_unique<App>(AppOptions{false, "http://service.invalid/"});
        app->start();
        app->quitHook() = [] {};
        // The spy is attached before the start-up is triggered, so an early emission of
        // upsetFinished cannot be missed.
        QSignalSpy refreshed(app.get(), &App::upsetFinished);
        app->txtadvtimeTimer();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        // The first argument of the single emission is true only when new rules were installed.
        QCOMPARE(refreshed.at(0).at(0).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(
            !app->mainform()->downtime()->isActive() && app->mainform()->downsb()->isHidden(),
            30000);
        auto chapters = app->library().chapterList(bookid, ChapterOrder::ByPaix);
        QVERIFY(chapters);
        QCOMPARE(chapters->size(), size_t(1));
        QVERIFY(chapters->front().zishutongji > 0);
        QCOMPARE(fileBytes(folder.ruleFile()), newRules);
        // setvid takes the version from the offer's <si> tag.
        QCOMPARE(app->settings().get(set::setvid), std::string("42"));
        // The reader's own fetch function goes the same way.
        QCOMPARE(opurl("http://novel.invalid/1.html"),
                 "<div id='content'>" + gbk("正文") + "</div>");

        std::vector<std::string> asked;
        if (socksType) {
            for (const auto& seen : socks.seen()) {
                QCOMPARE(seen.methods, std::vector<int>{0});  // no password offered
                // SOCKS reports the host and the request target separately; joining them gives the
                // full URL for the comparison below.
                asked.push_back("http://" + seen.host + seen.target);
            }
            QVERIFY(http.seen().empty());
        } else {
            for (const auto& seen : http.seen()) {
                QCOMPARE(seen.proxyAuth, std::string("Basic cmVhZGVyOnB3"));  // reader:pw
                // Through the HTTP proxy the request target is already the absolute URL.
                asked.push_back(seen.target);
            }
            QVERIFY(socks.seen().empty());
        }
        // Each expected URL must appear at least once; neither order nor repeats are checked.
        for (const std::string& url :
             {list, std::string("http://novel.invalid/1.html"), lpSet, ruleUrl})
            QVERIFY2(std::find(asked.begin(), asked.end(), url) != asked.end(), url.c_str());
        app.reset();
    }

#ifdef LUMO_SERVICE_PATH
    // Against the service program: it publishes the rule file that publish.txt names, and the
    // start-up installs it; a reader built with a publisher key only when "rules --key" signed
    // it.
    void startupInstallsTheServicesRuleFile_data() {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<bool>("signedRules");
        QTest::newRow("a build without a key, unsigned rules") << false << false;
        QTest::newRow("a build with the key, signed rules") << true << true;
        QTest::newRow("a build with the key, unsigned rules") << true << false;
    }
    void startupInstallsTheServicesRuleFile() {
        QFETCH(bool, keyed);
        QFETCH(bool, signedRules);
        // Rules install unless the build carries a key and the rule file is unsigned.
        const bool installs = signedRules || !keyed;
        QTemporaryDir serviceDir;
        const std::string data = serviceDir.path().toStdString();
        const std::string service = LUMO_SERVICE_PATH;
        QVERIFY(makeDirs(data + "/files/mine"));
        QVERIFY(writeFileAtomic(data + "/publish.txt", "rules = mine/bookset.dat\n"));
        QVERIFY(writeFileAtomic(data + "/rules.txt",
                                "[site]\nwk = .site.test\ns1 = {{1}}<ol>{{t}}</ol>\n"));
        const std::string keyFile = data + "/publisher.key";
        // keygen writes the private key to keyFile and the public half to keyFile.pub.
        const std::string keygen = service + " keygen --key " + keyFile + " >/dev/null";
        QCOMPARE(std::system(keygen.c_str()), 0);
        // The reader is given only the first 64 characters of the public key file.
        const std::string publicKey = fileBytes(keyFile + ".pub").substr(0, 64);
        // Only the signed rows pass --key and --version 3 to the rule build.
        const std::string build = service + " rules " +
                                  (signedRules ? "--key " + keyFile + " --version 3 " : "") + data +
                                  "/rules.txt " + data + "/files/mine/bookset.dat";
        QCOMPARE(std::system(build.c_str()), 0);
        const std::string published = fileBytes(data + "/files/mine/bookset.dat");
        QVERIFY(isRuleFile(published));

        const int port = test::LoopbackServer(nullptr).port();  // free a moment ago
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // The child sends its stdout and stderr to a log file inside the service folder.
            int fd = open((data + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(service.c_str(), service.c_str(), "serve", "--listen", listen.c_str(), "--data",
                  data.c_str(), nullptr);
            // Reached only if execl fails. _exit leaves the child without running the parent's
            // exit handlers.
            _exit(127);
        }
        // The destructor stops and reaps the service on every way out of the test, including an
        // early return from a failing QVERIFY.
        struct Stop {
            pid_t pid;
            ~Stop() {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        } stop{pid};
        httplib::Client client("127.0.0.1", port);
        std::string offer;
        // The request is repeated until the service answers, which also waits out its start-up;
        // offer keeps the body of the last reply.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto r = client.Get("/lp_set.php?lpv=100&stv=0");
                if (r) offer = r->body;
                return bool(r);
            }(),
            10000);
        // The version is the text between <si> and </si>, and the check requires the closing tag
        // to come after the opening one.
        const size_t a = offer.find("<si>"), b = offer.find("</si>");
        QVERIFY2(a != std::string::npos && b > a, offer.c_str());
        const std::string version = offer.substr(a + 4, b - a - 4);

        ReaderFolder folder;
        const std::string oldRules =
            makeRuleFile({"", siteRuleRecord(".site.test", {"", "old"}) + "\r\n"});
        QVERIFY(writeFileAtomic(folder.ruleFile(), oldRules));
        const std::string serviceUrl = "http://" + listen + "/";
        if (signedRules) QCOMPARE(version, std::string("3"));
        // Two starts in the same folder: the first may install rules, and the second must find
        // itself already up to date.
        for (int start = 0; start < 2; ++start) {
            auto app = std::make_unique<App>(
                AppOptions{false, serviceUrl, keyed ? publicKey : std::string()});
            app->start();
            app->quitHook() = [] {};
            QSignalSpy refreshed(app.get(), &App::upsetFinished);
            app->txtadvtimeTimer();
            // Right after the start-up is triggered, the old rules are still the ones in use.
            if (start == 0) QCOMPARE(listRuleFor("http://www.site.test/b/1/"), std::string("old"));
            QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
            // The second start is up to date: the service answers without <si> and <st>.
            QCOMPARE(refreshed.at(0).at(0).toBool(), installs && start == 0);
            QCOMPARE(fileBytes(folder.ruleFile()), installs ? published : oldRules);
            // When nothing installs, setvid is expected to stay "0".
            const std::string setvid = installs ? version : std::string("0");
            QCOMPARE(app->settings().get(set::setvid), setvid);
            // Reading the settings back from disk shows that setvid was saved, not just changed in
            // memory.
            Settings stored;
            stored.getset();
            QCOMPARE(stored.get(set::setvid), setvid);
            QCOMPARE(listRuleFor("http://www.site.test/b/1/"),
                     std::string(installs ? "{{1}}<ol>{{t}}</ol>" : "old"));
        }
    }
#endif

    // A reply with <si> but without <st>, and replies the service should never give, change
    // neither the rule file, nor setvid, nor the rules in use.
    void refreshWithoutBothTagsChangesNothing_data() {
        QTest::addColumn<QString>("reply");
        QTest::newRow("no <st>") << "<si>99</si>";
        QTest::newRow("no <si>") << "<st>{files}</st>";
        QTest::newRow("a line break in the version") << "<si>9\r\nuseproxy=1</si><st>{files}</st>";
        QTest::newRow("a rule file over the limit") << "<si>99</si><st>{huge}</st>";
    }
    void refreshWithoutBothTagsChangesNothing() {
        QFETCH(QString, reply);
        const std::string newRules = makeRuleFile({"", siteRuleRecord(".site.test", {"", "new"})});
        // The handler reads service by reference inside that server's own setup. This works
        // because it only runs when a request arrives, after construction has finished.
        test::LoopbackServer service([&](httplib::Server& s) {
            s.Get("/lp_set.php", [&](const httplib::Request&, httplib::Response& r) {
                std::string text = reply.toStdString();
                for (auto [mark, path] :
                     {std::pair{"{files}", "/bookset.dat"}, std::pair{"{huge}", "/huge.dat"}})
                    if (size_t at = text.find(mark); at != std::string::npos)
                        text.replace(at, std::string(mark).size(), service.url(path));
                r.set_content(text, "text/html");
            });
            s.Get("/bookset.dat", [&](const httplib::Request&, httplib::Response& r) {
                r.set_content(newRules, "application/octet-stream");
            });
            s.Get("/huge.dat", [&](const httplib::Request&, httplib::Response& r) {
                // A well-formed rule file one byte over the limit.
                std::string block(size_t(kMaxRuleFileBytes) - 7, 'x');
                r.set_content(makeRuleFile({"", block}), "application/octet-stream");
            });
        });
        ReaderFolder folder;
        const std::string oldRules =
            makeRuleFile({"", siteRuleRecord(".site.test", {"", "old"}) + "\r\n"});
        QVERIFY(writeFileAtomic(folder.ruleFile(), oldRules));
        // setvid starts at "7". The snapshot of set.ini taken next is compared again after the app
        // is destroyed, so nothing may be written even at shutdown.
        saveSettings({{set::setvid, "7"}});
        const std::string ini = fileBytes(programPath("config/set.ini"));

        auto app = std::make_unique<App>(AppOptions{false, service.baseUrl()});
        app->start();
        app->quitHook() = [] {};
        QSignalSpy refreshed(app.get(), &App::upsetFinished);
        app->txtadvtimeTimer();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        // Every row must report false, leave the rule file byte for byte as it was, and keep
        // setvid at "7".
        QCOMPARE(refreshed.at(0).at(0).toBool(), false);
        QCOMPARE(fileBytes(folder.ruleFile()), oldRules);
        QCOMPARE(app->settings().get(set::setvid), std::string("7"));
        // The rules in use are still the old ones for site.test.
        QCOMPARE(listRuleFor("http://site.test/"), std::string("old"));
        app.reset();
        // The check comes after app.reset(), so any save made while the app shuts down would also
        // be caught.
        QCOMPARE(fileBytes(programPath("config/set.ini")), ini);
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
