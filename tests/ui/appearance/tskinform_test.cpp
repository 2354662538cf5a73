// The skin manager: the local list page and its commands, downloads from a local server with
// their progress, the installed list kept in order, deleting entries, and commands only from
// the user's clicks.
#include "appearance/ui/tskinform.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "appearance/skinfile.h"
#include "appearance/skinlist.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "reading/ui/embeddedwb.h"
#include "rules/http.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "support/loopback_server.h"
#include "ui/reading/held_navigations.h"
#include "support/trickle_server.h"

using namespace lumo;
using lumo::ui::Tskinform;

namespace {

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// A server whose skin answers only when the test lets it, so the download can be seen running.
struct SkinServer {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    std::atomic<bool> notASkin{false};  // answer 200 with a page instead of the skin
    std::atomic<int> requests{0};
    const std::string skinBytes = skin::writeSkin("[M/4,4,4,4,#000000,#000000]", "");
    // The service's skin page ("更多皮肤"); set before the window shows.
    std::string skinPage = "<html><body></body></html>";
    test::LoopbackServer server{[this](httplib::Server& s) {
        s.Get("/lp_skin.php", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(skinPage, "text/html; charset=utf-8");
        });
        s.Get("/files/skins/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return open; });
            if (req.matches[1] == "missing.skn") {
                res.status = 404;
                return;
            }
            if (notASkin) {
                res.set_content("<html>busy, try later</html>", "text/html");
                return;
            }
            res.set_content(skinBytes, "application/octet-stream");
        });
    }};

    void hold() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    std::string command(const std::string& file, const std::string& nameUtf8) {
        return "about:blank?[act/dskin][skinurl/" + server.url("/files/skins/" + file) +
               "][skinpic/" + server.url("/p.png") + "][downname/" + file + "][skinname/" +
               nameUtf8 + "]";
    }
};

}  // namespace

class TskinformTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SkinServer> server;
    std::unique_ptr<Tskinform> form;
    QStringList boxes;
    std::deque<bool> answers;
    int applied = 0;

    std::string list() { return readtxt(programPath("skins/skin.txt")); }

    QString run(const QString& script, int page = 1) {
        QVariant out;
        bool got = false;
        (page == 1 ? form->EmbeddedWB1() : form->EmbeddedWB2())
            ->page()
            ->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                out = v;
                got = true;
            });
        if (!QTest::qWaitFor([&] { return got; }, 10000)) return QStringLiteral("<no answer>");
        return out.toString();
    }

    // A real mouse click in the middle of the first element the selector finds on a page.
    void click(const QString& selector, int page = 1) {
        const QStringList at =
            run(QString("(function(){var r=document.querySelector(\"%1\").getBoundingClientRect();"
                        "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()")
                    .arg(selector),
                page)
                .split(',');
        QCOMPARE(at.size(), 2);
        QWidget* target =
            (page == 1 ? form->EmbeddedWB1() : form->EmbeddedWB2())->view()->focusProxy();
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(at[0].toInt(), at[1].toInt()));
    }

    void download(const std::string& file, const char* name, bool ok = true) {
        QSignalSpy done(form.get(), &Tskinform::downloadFinished);
        form->urlactdo(QString::fromUtf8(server->command(file, name)));
        // A refused name ends at once; a download ends later.
        QVERIFY(!done.isEmpty() || done.wait(20000));
        QCOMPARE(done.first().first().toBool(), ok);
    }

  private slots:
    void init() {
        QVERIFY(dir.isValid());
        setProgramFolder(dir.path().toStdString() + "/");
        for (const char* d : {"skins", "config"}) QDir(dir.path()).mkpath(d);
        for (const char* f : {"skin.html", "del.gif"}) {
            QFile::remove(dir.path() + "/skins/" + f);
            QVERIFY(
                QFile::copy(QStringLiteral(LUMO_SKIN_DATA "/") + f, dir.path() + "/skins/" + f));
        }
        QFile::remove(dir.path() + "/skins/skin.txt");
        QFile::remove(dir.path() + "/config/set.ini");
        settings = std::make_unique<Settings>(programPath("config/set.ini"));
        settings->newset();
        settings->setready = true;
        server = std::make_unique<SkinServer>();
        form = std::make_unique<Tskinform>(*settings, server->server.baseUrl());
        applied = 0;
        form->useskin = [this] { ++applied; };
        boxes.clear();
        answers.clear();
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes << kind + ":" + message;
            if (answers.empty()) return true;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void cleanup() {
        form.reset();
        server.reset();
        ui::setBoxAnswerer({});
        setProgramFolder("");
    }

    void theLocalPageListsTheSkinsAndAClickUsesOne() {
        std::string text = skin::withSkinInstalled("", "a.skn", gbk("甲"), "a.png");
        text = skin::withSkinInstalled(text, "b.skn", gbk("乙 <b>"), "b.png");
        QVERIFY(skin::writeSkinList(text));
        QSignalSpy shown(form.get(), &Tskinform::listShown);
        form->show();
        QVERIFY(shown.wait(20000));
        QCOMPARE(run("document.querySelectorAll('.item').length"), QString("2"));
        // The name is text on the page, not markup.
        QCOMPARE(run("document.querySelectorAll('.item b').length"), QString("0"));
        QVERIFY(run("document.body.innerText").contains(QStringLiteral("乙 <b>")));
        // A click on the first preview uses that skin at once and stores the choice.
        click(".item a");
        QVERIFY(QTest::qWaitFor([&] { return applied == 1; }, 10000));
        QCOMPARE(settings->get(set::defaultskin), std::string("b.skn"));
        QVERIFY(readtxt(programPath("config/set.ini")).find("defaultskin=b.skn") !=
                std::string::npos);
    }

    void downloadsInstallAndMoveToTheTop() {
        form->show();
        // "@$" in the command is "]" in the file name.
        server->hold();
        QSignalSpy done(form.get(), &Tskinform::downloadFinished);
        form->urlactdo(QString::fromUtf8(server->command("x@$y.skn", "甲")));
        QVERIFY(form->downloading());
        QVERIFY(!form->RzPanel1()->isHidden());
        // A second download waits for the first: its link does nothing meanwhile.
        form->urlactdo(QString::fromUtf8(server->command("z.skn", "丙")));
        server->release();
        QVERIFY(done.wait(20000));
        QCOMPARE(done.count(), 1);
        QVERIFY(form->RzPanel1()->isHidden());
        std::string bytes;
        QVERIFY(readFileBytes(programPath("skins/x]y.skn"), bytes));
        QCOMPARE(bytes, server->skinBytes);
        QCOMPARE(settings->get(set::defaultskin), std::string("x]y.skn"));
        QCOMPARE(applied, 1);

        download("b.skn", "乙");
        QVERIFY(list().find(skin::skinMarker("b.skn")) < list().find(skin::skinMarker("x]y.skn")));
        // Downloading the first again moves it to the top; it is listed once.
        download("x@$y.skn", "甲");
        const std::string l = list();
        QVERIFY(l.find(skin::skinMarker("x]y.skn")) < l.find(skin::skinMarker("b.skn")));
        const std::string use = "[act/uskin]" + skin::skinMarker("x]y.skn");
        QCOMPARE(l.find(use), l.rfind(use));
        QCOMPARE(settings->get(set::defaultskin), std::string("x]y.skn"));
        QVERIFY(boxes.isEmpty());
    }

    void failedAndRefusedDownloadsChangeNothing() {
        form->show();
        download("b.skn", "乙");
        const std::string before = list();
        download("missing.skn", "缺", false);
        QCOMPARE(boxes, QStringList{"tsxx:下载失败!"});
        QCOMPARE(list(), before);
        QCOMPARE(settings->get(set::defaultskin), std::string("b.skn"));
        // A reply that reads as no skin neither replaces the file of that name nor is used.
        settings->put(set::defaultskin, "a.skn");
        server->notASkin = true;
        boxes.clear();
        download("b.skn", "乙", false);
        QCOMPARE(boxes, QStringList{"tsxx:下载失败!"});
        std::string bytes;
        QVERIFY(readFileBytes(programPath("skins/b.skn"), bytes));
        QCOMPARE(bytes, server->skinBytes);
        QCOMPARE(list(), before);
        QCOMPARE(settings->get(set::defaultskin), std::string("a.skn"));
        server->notASkin = false;
        boxes.clear();
        // A file name with a folder is refused before anything is fetched.
        const int requests = server->requests;
        for (const char* file : {"..@$/evil.skn", "../evil.skn", "skin.txt", ""}) {
            boxes.clear();
            download(file, "坏", false);
            QCOMPARE(boxes, QStringList{"tsxx:下载失败!"});
        }
        QCOMPARE(server->requests.load(), requests);
        QCOMPARE(list(), before);
        // The service's own refusal is shown as it is.
        boxes.clear();
        form->urlactdo(QStringLiteral("about:blank?[act/cantdo][err/皮肤暂时不能下载]"));
        QCOMPARE(boxes, QStringList{"tsxx:皮肤暂时不能下载"});
    }

    // A service page that sends itself to a download command (a refresh) downloads nothing and
    // uses no skin; it stays, and the user's own click on its links still works.
    void onlyAClickOnTheServicePageRunsACommand() {
        server->skinPage =
            "<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
            server->command("a.skn", "甲") +
            "\"></head><body><p><a id=\"ok\" href=\"about:blank?[act/cantdo][err/点了]\">"
            "点这里点这里</a></p></body></html>";
        test::recordHeldNavigations(form->EmbeddedWB2()->page());
        form->show();
        form->findChild<QTabWidget*>(QStringLiteral("RzPageControl1"))->setCurrentIndex(1);
        QVERIFY(QTest::qWaitFor(
            [&] { return run(test::heldNavigations(), 2).contains("about:blank"); }, 20000));
        click("#ok", 2);
        QVERIFY(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 10000));
        QCOMPARE(boxes, QStringList{"tsxx:点了"});
        QCOMPARE(server->requests.load(), 0);
        QCOMPARE(applied, 0);
        QVERIFY(!form->downloading());
        QVERIFY(!fileExists(programPath("skins/a.skn")));
        QVERIFY(form->EmbeddedWB2()->page()->url().path().endsWith("lp_skin.php"));
    }

    void aTricklingDownloadEndsByItsDeadline() {
        form->show();
        download("b.skn", "乙");
        test::TrickleServer trickle;
        setServiceDeadline(Deadline{std::chrono::milliseconds(300), 1 << 20});
        const std::string command = "about:blank?[act/dskin][skinurl/" +
                                    trickle.server.url("/files/skins/c.skn") +
                                    "][skinpic/p.png][downname/c.skn][skinname/c]";
        QSignalSpy done(form.get(), &Tskinform::downloadFinished);
        form->urlactdo(QString::fromUtf8(command));
        QVERIFY(done.wait(20000));
        setServiceDeadline(std::nullopt);
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(boxes, QStringList{"tsxx:下载失败!"});
        QVERIFY(trickle.waitForHangUp());
        QCOMPARE(trickle.whole(), 0);
        QVERIFY(!fileExists(programPath("skins/c.skn")));
        QCOMPARE(settings->get(set::defaultskin), std::string("b.skn"));
        // The slot is free again: the next download runs.
        boxes.clear();
        download("d.skn", "丁");
        QCOMPARE(settings->get(set::defaultskin), std::string("d.skn"));
        QVERIFY(boxes.isEmpty());
    }

    void deletingEntries() {
        std::string text = skin::withSkinInstalled("", "a.skn", gbk("甲"), "a.png");
        text = skin::withSkinInstalled(text, "b.skn", gbk("乙"), "b.png");
        QVERIFY(skin::writeSkinList(text));
        settings->put(set::defaultskin, "a.skn");
        // The skin in use stays.
        form->urlactdo1(QStringLiteral("about:blank?[act/sskin][skinname/a.skn]"));
        QCOMPARE(boxes, QStringList{"tsxx:正在使用中的皮肤不可以删除!"});
        QCOMPARE(list(), text);
        // Asked first; "no" keeps it.
        boxes.clear();
        answers = {false};
        form->sskin("b.skn");
        QCOMPARE(boxes, QStringList{"qrxx:确实删除该皮肤？"});
        QCOMPARE(list(), text);
        answers = {true};
        form->sskin("b.skn");
        QCOMPARE(list(), skin::withSkinRemoved(text, "b.skn"));
        QVERIFY(fileExists(programPath("skins/skin.html")));
        // The last entry goes: an empty list.
        settings->put(set::defaultskin, "");
        form->sskin("a.skn");
        QCOMPARE(list(), std::string());
    }
};

QTEST_MAIN(TskinformTest)
#include "tskinform_test.moc"
