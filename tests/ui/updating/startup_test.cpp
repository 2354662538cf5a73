// The reader program's deferred start-up runs "更新全部" when autodbook is "1": the novels on
// the bookshelf are brought up to date from their site, with the rules read from the rule file.
#include <QFile>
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
#include "rules/rulefile.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"
#include "support/loopback_server.h"

using namespace lumo;

namespace {

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// The site's rule record: the chapter list in <div id='list'>, the text in <div id='content'>.
std::string ruleRecord(const std::string& key) {
    return lumo::siteRuleRecord(key, {
        "",
        "{{1}}<div id='list'>{{t}}</div>",
        "<a href='(.*?)'>(.*?)</a>",
        "$2",
        "[webpath]$1",
        "",
        "",
        "{{1}}<div id='content'>{{t}}</div>{{br}}{{3}}<div id='content'>|</div>{{t}}",
        "<img src='(.*?)'>",
        "[webpath]$1",
        "{{2}}<br />{{t}}#13#10"});
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { setSiteRuleText(""); }
    void cleanup() {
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
        ui::setBoxAnswerer([&](const QString& kind, const QString& message) {
            boxes << kind + ":" + message;
            return true;
        });
        QVERIFY(makeDirs((home + "/db").toStdString()) &&
                makeDirs((home + "/config").toStdString()));
        QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, home + "/db/book.dat"));
        QVERIFY(writeFileAtomic(
            programPath("db/bookset.dat"),
            makeRuleFile({"", "rules\r\n" + ruleRecord(geturlkey(site.url("/"))) + "\r\n"})));
        int bookid = 0;
        {
            Library lib;
            QVERIFY(lib.connectioncreat());
            bookid =
                lib.appendNovel(*lib.appendType(gbk("玄幻")), gbk("书"), "", site.url("/list.html"))
                    .value_or(0);
            QVERIFY(bookid);
        }
        {
            Settings s;
            s.newset();
            s.put(set::autodbook, autodbook.toStdString());
            s.setready = true;
            s.writeset();
        }

        auto app = std::make_unique<App>(AppOptions{false});
        app->start();
        app->quitHook() = [] {};
        app->txtadvtimeTimer();
        QTimer* downtime = app->mainform()->downtime();
        QCOMPARE(downtime->isActive(), updates);
        QTRY_VERIFY_WITH_TIMEOUT(!downtime->isActive() && app->mainform()->downsb()->isHidden(),
                                 30000);
        auto chapters = app->library().chapterList(bookid, ChapterOrder::ByPaix);
        QVERIFY(chapters);
        QCOMPARE(chapters->size(), size_t(updates ? 1 : 0));
        if (updates) QVERIFY(chapters->front().zishutongji > 0);
        QVERIFY(boxes.isEmpty());
        app.reset();
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
