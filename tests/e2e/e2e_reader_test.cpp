// The reader program end to end: the web service and its demo novel sites on free loopback
// ports, a program folder with the empty library and the service's rule file, and the real
// program with its windows. A person's steps: add a demo novel by its chapter list address,
// let it update, read it, export it; stop an update; update all; see a novel grow.
#include <httplib.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/modalseam.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tbtform.h"
#include "library/ui/tpitem.h"
#include "library/ui/tsbform.h"
#include "reading/ui/ebookexport.h"
#include "reading/ui/embeddedwb.h"
#include "rules/rulefile.h"
#include "server/demo_catalogue.h"
#include "server/demo_sites.h"
#include "server/service_server.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"

using namespace lumo;

namespace {

// Bounds every wait: generous for a loaded machine, never reached when things work.
constexpr int kPatienceMs = 40000;

// The growing novel starts long, so that a stop lands in the middle of its update.
constexpr int kGrowingChapters = 1000;

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }
QString q(const std::string& gbkText) { return QString::fromStdString(gbkToUtf8(gbkText)); }

std::string chapterFile(int bookid, int zhangjieid) {
    return programPath("book/" + std::to_string(bookid) + "/" + std::to_string(zhangjieid) +
                       ".txt");
}

}  // namespace

class E2eReaderTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_, serviceData_;
    std::unique_ptr<DemoSites> demo_;
    std::unique_ptr<ServiceServer> service_;
    std::thread demoThread_, serviceThread_;
    int demoPort_ = 0, servicePort_ = 0;
    std::unique_ptr<App> app_;
    QStringList boxes_;
    int lamp_ = 0, night_ = 0, river_ = 0;  // bookids: picture novel, growing novel, UTF-8 novel
    bool broken_ = false;                   // a step failed: the later ones build on it

    // --- The program's widgets, found as a person finds them: by their names -----------------
    ui::Tmainform* form() const { return app_->mainform(); }
    template <class T>
    T* widget(const char* name) const {
        T* w = form()->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QAction* action(const char* name) const { return widget<QAction>(name); }
    QAbstractButton* button(const char* name) const { return widget<QAbstractButton>(name); }
    QWebEngineView* browser() const { return qobject_cast<QWebEngineView*>(form()->webem()); }
    bool idle() const { return form()->downsb()->isHidden(); }
    QString progress() const {
        auto* panel = form()->downsb()->findChild<QLabel*>(QStringLiteral("downsb2"));
        return panel ? panel->text() : QString();
    }
    ui::TPItem* node(int bookid) const { return app_->bookshelf()->getbn(bookid); }
    void select(int bookid) { form()->booktree()->setCurrentItem(node(bookid)); }

    // Runs the modal dialog that the command opens through the driver, which fills it in.
    void withDialog(const std::function<void(QDialog&)>& fill, const std::function<void()>& cmd) {
        bool ran = false;
        ui::ModalSeam::set([&](QDialog& d) {
            ran = true;
            fill(d);
        });
        cmd();
        ui::ModalSeam::set(nullptr);
        QVERIFY2(ran, "the command opened no dialog");
    }

    // "新增小说" on the toolbar, filled with a demo novel's name and chapter list address.
    int addNovel(int demoId) {
        const DemoNovel* novel = DemoCatalogue::find(demoId);
        const std::string url = DemoCatalogue::listUrl(*novel, demoPort_);
        withDialog(
            [&](QDialog& d) {
                auto& f = dynamic_cast<ui::Tsbform&>(d);
                f.bookn->setText(QString::fromStdString(novel->titleUtf8));
                f.authorn->setText(QString::fromStdString(novel->authorUtf8));
                f.bookt->setCurrentIndex(f.bookt->findText(QStringLiteral("演示")));
                f.bookm->setText(QString::fromStdString(url));
                f.dob->click();
            },
            [&] { button("RzToolButton15")->click(); });
        ui::TPItem* added = ui::tpitem(form()->booktree()->currentItem());
        if (!added || !added->isNovel() || added->muluurl != url) return 0;
        return added->id;
    }

    // "小说属性" of a novel with "不再更新" set or cleared.
    void setNoUpdate(int bookid, bool noUpdate) {
        select(bookid);
        withDialog(
            [&](QDialog& d) {
                auto& f = dynamic_cast<ui::Tsbform&>(d);
                QVERIFY(f.downt->isVisibleTo(&f));
                f.downt->setChecked(noUpdate);
                f.dob->click();
            },
            [&] { action("N5")->trigger(); });
    }

    std::vector<ChapterRow> chapters(int bookid) {
        auto rows = app_->library().chapterList(bookid, ChapterOrder::ByPaix);
        return rows ? *rows : std::vector<ChapterRow>{};
    }

    // Every chapter file has its count in the library, and every count its file.
    void checkFilesMatchCounts(int bookid) {
        std::set<std::string> counted;
        for (const ChapterRow& c : chapters(bookid)) {
            const std::string path = chapterFile(bookid, c.zhangjieid);
            QVERIFY2((c.zishutongji > 0) == fileExists(path), path.c_str());
            if (c.zishutongji > 0) counted.insert(std::to_string(c.zhangjieid) + ".txt");
        }
        QDir folder(QString::fromStdString(programPath("book/" + std::to_string(bookid))));
        for (const QString& name : folder.entryList({"*.txt"}, QDir::Files))
            QVERIFY2(counted.count(name.toStdString()), qPrintable(name));
    }

    // A script in the program's own world of the reader view's page (page scripts are off).
    QVariant eval(const QString& script) {
        QVariant out;
        bool got = false;
        browser()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                         [&](const QVariant& v) {
                                             out = v;
                                             got = true;
                                         });
        if (!QTest::qWaitFor([&] { return got; }, 15000)) return {};
        return out;
    }
    // The reader view's body, as the browser host reads it.
    QString bodyHtml() {
        auto* host = browser()->findChild<ui::EmbeddedWB*>();
        if (!host) return {};
        QString html;
        bool got = false;
        host->readBody([&](bool ok, const QString& h) {
            html = ok ? h : QString();
            got = true;
        });
        if (!QTest::qWaitFor([&] { return got; }, 15000)) return {};
        return html;
    }
    // The body holds this chapter's first words (and so no other chapter).
    bool showing(const char* firstWordsUtf8) {
        return bodyHtml().contains(QString::fromUtf8(firstWordsUtf8));
    }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid() && serviceData_.isValid());
        // The growing novel has published many chapters already.
        const std::string data = serviceData_.path().toStdString();
        QVERIFY(makeDirs(data + "/demo"));
        QVERIFY(writeFileAtomic(data + "/demo/grow.txt", std::to_string(kGrowingChapters) + "\n"));

        // The demo sites first: the service publishes the rule file for their port.
        std::string error;
        demo_ = std::make_unique<DemoSites>(data);
        demoPort_ = demo_->bind("127.0.0.1", 0, error);
        QVERIFY2(demoPort_ > 0, error.c_str());
        demoThread_ = std::thread([this] { demo_->run(); });
        ServiceOptions options;
        options.dataDir = data;
        options.demoPort = demoPort_;
        options.cheapHashing = true;
        service_ = std::make_unique<ServiceServer>(options);
        QVERIFY2(service_->open(error), error.c_str());
        servicePort_ = service_->bind("127.0.0.1", 0, error);
        QVERIFY2(servicePort_ > 0, error.c_str());
        serviceThread_ = std::thread([this] { service_->run(); });

        // The program folder: the empty library, the reading template and the site rule file
        // as the service offers it.
        const QString home = home_.path();
        setProgramFolder(home.toStdString() + "/");
        qputenv("XDG_CONFIG_HOME", (home + "/xdg").toUtf8());
        for (const char* d : {"db", "config", "book"}) QVERIFY(QDir(home).mkpath(d));
        QVERIFY(QFile::copy(LUMO_TEST_LIBRARY_DB, home + "/db/book.dat"));
        QVERIFY(QFile::copy(LUMO_TEST_TEMPLATE, home + "/book/bank.html"));
        httplib::Client client("127.0.0.1", servicePort_);
        auto offer = client.Get("/lp_set.php?stv=0");
        QVERIFY(offer && offer->status == 200);
        const std::string& body = offer->body;
        const size_t a = body.find("<st>"), b = body.find("</st>");
        QVERIFY2(a != std::string::npos && b > a, body.c_str());
        const std::string fileUrl = body.substr(a + 4, b - a - 4);
        const std::string prefix = "http://127.0.0.1:" + std::to_string(servicePort_);
        QVERIFY2(fileUrl.rfind(prefix, 0) == 0, fileUrl.c_str());
        auto rules = client.Get(fileUrl.substr(prefix.size()));
        QVERIFY(rules && rules->status == 200 && !rules->body.empty());
        QVERIFY(rules->body.find(DemoCatalogue::gbkSite(demoPort_)) != std::string::npos);
        QVERIFY(writeFileAtomic(programPath("db/bookset.dat"), rules->body));

        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes_ << kind + ":" + message;
            return true;
        });
        setSiteRuleText("");
        // The service started here, which the start-up asks for a newer rule file too.
        app_ = std::make_unique<App>(
            AppOptions{true, "http://127.0.0.1:" + std::to_string(servicePort_) + "/"});
        app_->start();
        app_->quitHook() = [] {};
        app_->txtadvtimeTimer();  // the deferred start-up: library, bookshelf, site rules
        form()->resize(1100, 750);
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QVERIFY(browser());
        QVERIFY(idle());

        // An empty library has no category, and a novel needs one: "新增分类" first.
        withDialog(
            [](QDialog& d) {
                auto& f = dynamic_cast<ui::Tbtform&>(d);
                f.bookt->setText(QStringLiteral("演示"));
                f.RzBitBtn1->click();
            },
            [this] { action("N9")->trigger(); });
    }

    void init() {
        if (broken_) QSKIP("an earlier step failed");
    }
    void cleanup() {
        if (QTest::currentTestFailed()) broken_ = true;
    }

    void cleanupTestCase() {
        ui::ModalSeam::set(nullptr);
        ui::EbookExport::setSaveChooser(nullptr);
        app_.reset();
        ui::setBoxAnswerer(nullptr);
        setSiteRuleText("");
        if (service_) service_->stop();
        if (serviceThread_.joinable()) serviceThread_.join();
        if (demo_) demo_->stop();
        if (demoThread_.joinable()) demoThread_.join();
        setProgramFolder("");
    }

    // A novel added by its chapter list address updates at once: every chapter stored with its
    // count, the picture chapter's pictures in the chapter's folder.
    void addedNovelUpdates() {
        lamp_ = addNovel(2);  // 纸上灯, GBK site, its second chapter made of pictures
        QVERIFY(lamp_ > 0);
        QVERIFY(!idle());  // the update of the novel just added runs
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        const auto rows = chapters(lamp_);
        QCOMPARE(rows.size(), size_t(3));
        for (const ChapterRow& c : rows) QVERIFY(c.zishutongji > 0);
        QCOMPARE(q(rows[1].zhangjiename), QStringLiteral("第二章 画中灯（图）"));
        checkFilesMatchCounts(lamp_);

        std::string text = readtxt(chapterFile(lamp_, rows[0].zhangjieid));
        QVERIFY(text.find(gbk("北镇有个灯匠")) != std::string::npos);
        QVERIFY(text.size() > 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
        // Pictures: in book/<bookid>/<zhangjieid>/, the text pointing at them locally.
        const QString pictures = QString::fromStdString(programPath(
            "book/" + std::to_string(lamp_) + "/" + std::to_string(rows[1].zhangjieid)));
        QCOMPARE(QDir(pictures).entryList(QDir::Files).size(), qsizetype(3));
        text = readtxt(chapterFile(lamp_, rows[1].zhangjieid));
        QVERIFY2(text.find("http:") == std::string::npos, text.c_str());
        QVERIFY(text.find("<img src=\"" + std::to_string(lamp_)) != std::string::npos);

        // Three unread chapters on the bookshelf.
        QCOMPARE(node(lamp_)->text(0), QStringLiteral("纸上灯(3)"));
        QVERIFY(node(lamp_)->font(0).bold());
    }

    // Opened from the bookshelf: the first chapter is in the page and is marked read.
    void openedNovelShowsFirstChapter() {
        select(lamp_);
        action("N19")->trigger();  // 阅读小说
        QTRY_VERIFY_WITH_TIMEOUT(showing("北镇有个灯匠"), kPatienceMs);
        QCOMPARE(form()->mululv()->topLevelItemCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(node(lamp_)->text(0), QStringLiteral("纸上灯(2)"), kPatienceMs);
        const auto rows = chapters(lamp_);
        QCOMPARE(rows[0].readstate, 1);
        QCOMPARE(rows[1].readstate, 0);
        QCOMPARE(app_->library().unreadCount(lamp_).value_or(-1), 2);
    }

    // "下一章" shows the picture chapter through local tags; "上一章" goes back.
    void nextAndPrevious() {
        button("vnextb")->click();
        QTRY_VERIFY_WITH_TIMEOUT(bodyHtml().contains("<img"), kPatienceMs);
        QVERIFY(!showing("北镇有个灯匠"));
        // Every picture loads from the book folder (a failed load has no natural width).
        const QString bookFolder =
            QUrl::fromLocalFile(QString::fromStdString(programPath("book/"))).toString();
        QTRY_COMPARE_WITH_TIMEOUT(
            eval("Array.from(document.images).filter(i => i.complete && i.naturalWidth > 0)"
                 ".length")
                .toInt(),
            3, kPatienceMs);
        const QStringList sources =
            eval("Array.from(document.images).map(i => i.src).join('\\n')").toString().split('\n');
        QCOMPARE(sources.size(), 3);
        for (const QString& src : sources) QVERIFY2(src.startsWith(bookFolder), qPrintable(src));
        QTRY_COMPARE_WITH_TIMEOUT(node(lamp_)->text(0), QStringLiteral("纸上灯(1)"), kPatienceMs);

        button("vlastb")->click();
        QTRY_VERIFY_WITH_TIMEOUT(showing("北镇有个灯匠"), kPatienceMs);
        QVERIFY(!bodyHtml().contains("<img"));
        button("vnextb")->click();
        QTRY_VERIFY_WITH_TIMEOUT(bodyHtml().contains("<img"), kPatienceMs);
        button("vnextb")->click();
        QTRY_VERIFY_WITH_TIMEOUT(showing("温灯匠老了"), kPatienceMs);
        // All read: the plain name, not bold.
        QTRY_COMPARE_WITH_TIMEOUT(node(lamp_)->text(0), QStringLiteral("纸上灯"), kPatienceMs);
        QVERIFY(!node(lamp_)->font(0).bold());
    }

    // "制作电子书": per chapter its heading, an empty line, its text and two empty lines.
    void exportFile() {
        const QString chosen = home_.path() + "/export/lamp";
        QVERIFY(QDir().mkpath(home_.path() + "/export"));
        QString suggested;
        ui::EbookExport::setSaveChooser([&](const QString& s, const QString&, QString&) {
            suggested = s;
            return chosen;
        });
        select(lamp_);
        action("N88")->trigger();
        ui::EbookExport::setSaveChooser(nullptr);
        QCOMPARE(suggested, QStringLiteral("纸上灯.txt"));
        std::string written;
        QVERIFY(readFileBytes((chosen + ".txt").toStdString(), written));
        std::string expected;
        for (const ChapterRow& c : chapters(lamp_)) {
            const std::string text = readtxt(chapterFile(lamp_, c.zhangjieid));
            QVERIFY(!text.empty());
            expected += c.fenjuanname + " " + c.zhangjiename + "\r\n\r\n" + text + "\r\n\r\n";
        }
        QCOMPARE(q(written), q(expected));
        // A chapter outside any volume on the site is stored in the default volume.
        QVERIFY(written.rfind(gbk("正文 第一章 灯匠") + "\r\n\r\n", 0) == 0);
    }

    // Stopping during an update: the buttons come back at once, and no chapter file is left
    // without its count. A novel added meanwhile is stored but not updated.
    void stopDuringUpdate() {
        night_ = addNovel(3);  // 不眠书, the growing novel
        QVERIFY(night_ > 0);
        QVERIFY(!idle());
        river_ = addNovel(4);  // 北方的河灯, UTF-8 site: stored, its update waits
        QVERIFY(river_ > 0);
        QVERIFY(chapters(river_).empty());
        // Stop once a chapter is stored: with several pages fetched at once, the status may
        // name later chapters before the first one is in.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const ChapterRow& c : chapters(night_))
                    if (c.zishutongji > 0) return true;
                return idle();
            },
            kPatienceMs));
        QVERIFY2(!idle(), "the update ended before it could be stopped");
        QCOMPARE(button("downb")->text(), QStringLiteral("停止更新"));
        button("downb")->click();
        QVERIFY(idle());
        QCOMPARE(button("downb")->text(), QStringLiteral("更新"));
        QCOMPARE(button("downallb")->text(), QStringLiteral("更新全部"));
        QCOMPARE(progress(), QStringLiteral("更新停止"));

        const auto rows = chapters(night_);
        QCOMPARE(rows.size(), size_t(kGrowingChapters));
        int blank = 0;
        for (const ChapterRow& c : rows) blank += c.zishutongji == 0;
        QVERIFY2(blank > 0, "every chapter was fetched before the stop");
        QVERIFY(blank < kGrowingChapters);
        checkFilesMatchCounts(night_);
        QVERIFY(chapters(river_).empty());
    }

    // "更新全部" brings the other novels up to date and leaves one marked "不再更新" alone.
    void updateAllSkipsNoUpdate() {
        setNoUpdate(night_, true);
        QCOMPARE(node(night_)->downtype, 1);
        httplib::Client demo("127.0.0.1", demoPort_);
        auto grown = demo.Post("/admin/grow");
        QVERIFY(grown && grown->status == 200);
        std::vector<int> blankBefore;
        for (const ChapterRow& c : chapters(night_))
            if (c.zishutongji == 0) blankBefore.push_back(c.zhangjieid);

        button("downallb")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form()->downtime()->isActive() && idle(), kPatienceMs);
        const auto river = chapters(river_);
        QCOMPARE(river.size(), size_t(3));
        for (const ChapterRow& c : river) QVERIFY(c.zishutongji > 0);
        QCOMPARE(q(river[2].fenjuanname), QStringLiteral("下卷 春"));
        QVERIFY(readtxt(chapterFile(river_, river[0].zhangjieid)).find(gbk("腊月的河面")) !=
                std::string::npos);
        checkFilesMatchCounts(river_);
        // Untouched: no new chapter, the same blank ones.
        std::vector<int> blankAfter;
        const auto night = chapters(night_);
        QCOMPARE(night.size(), size_t(kGrowingChapters));
        for (const ChapterRow& c : night)
            if (c.zishutongji == 0) blankAfter.push_back(c.zhangjieid);
        QCOMPARE(blankAfter, blankBefore);
        QVERIFY(boxes_.isEmpty());
    }

    // Updated again ("下载更新"), the growing novel gains its new chapter and fills its blanks.
    void growingNovelGains() {
        setNoUpdate(night_, false);
        QCOMPARE(node(night_)->downtype, 0);
        select(night_);
        action("N14")->trigger();
        QVERIFY(!idle());
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kPatienceMs);
        const auto rows = chapters(night_);
        QCOMPARE(rows.size(), size_t(kGrowingChapters + 1));
        const std::string n = std::to_string(kGrowingChapters + 1);
        QCOMPARE(rows.back().zhangjiename, gbk(("第" + n + "章 第" + n + "夜").c_str()));
        for (const ChapterRow& c : rows) QVERIFY(c.zishutongji > 0);
        checkFilesMatchCounts(night_);
        checkFilesMatchCounts(lamp_);
        QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join('\n')));
    }
};

QTEST_MAIN(E2eReaderTest)
#include "e2e_reader_test.moc"
