// The novel search in the real reader: "新增小说" on the main window, a search over the demo
// novel sites, the double click that fills the dialog and the novel that then updates; the
// "搜索配置" commands; the rule refresh marking the site list for a rebuild; and the "addbook"
// command without an address.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "app/app.h"
#include "fixture.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tpitem.h"
#include "library/ui/tsbform.h"
#include "search/ui/tbssform.h"
#include "service/portal.h"
#include "shell/ui/tmainform.h"
#include "support/loopback_server.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// A loopback address where nothing listens: the rule refresh at start-up fails quietly.
std::string closedUrl() {
    LoopbackServer gone(nullptr);
    return gone.baseUrl();
}

// The reader on a program folder with the demo sites' rule file and the category "演示".
struct Reader {
    SearchUiFixture f;
    TempDir data;
    Demo demo{data.path()};
    std::unique_ptr<App> app;

    Reader() {
        f.writeRules(demo.block0, demo.block1);
        if (!QFile::copy(LUMO_TEST_LIBRARY_DB, QString::fromStdString(f.path("db/book.dat"))))
            qFatal("no library");
        {
            Library lib;
            if (!lib.connectioncreat() || !lib.appendType(g("演示"))) qFatal("no category");
            lib.connectionend();
        }
        app = std::make_unique<App>(AppOptions{false, closedUrl()});
        app->start();
        app->quitHook() = [] {};
        QSignalSpy refreshed(app.get(), &App::upsetFinished);
        app->txtadvtimeTimer();
        if (!refreshed.wait(30000)) qFatal("no rule refresh");
    }
    ~Reader() {
        app.reset();
        f.dialog = nullptr;
    }
    ui::Tmainform* form() const { return app->mainform(); }
    ui::Tsbform* sbform() const { return app->bookshelf()->sbform(); }
    QString status() const {
        auto* panel = sbform()->findChild<QLabel*>(QStringLiteral("StatusBar1Panel0"));
        return panel ? panel->text() : QString();
    }
};

}  // namespace

class SearchMainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void addNovelFoundBySearch();
    void searchConfigCommandsOpenTheDialog();
    void ruleRefreshMarksTheSiteList();
    void addbookWithoutAddressStartsASearch();
};

void SearchMainWindowTest::addNovelFoundBySearch() {
    Reader r;
    const QString listUrl = "http://127.0.0.1:" + r.demo.port() + "/gbk/book/1/";
    int rows = -1;
    r.f.dialog = [&](QDialog& dialog) {
        auto* f = dynamic_cast<ui::Tsbform*>(&dialog);
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), q("新增小说"));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        // As a person does it: the name typed (an input method commits Chinese text), "搜索"
        // pressed.
        f->bookn->setFocus();
        QInputMethodEvent typed;
        typed.setCommitString(q("青石巷"));
        QCoreApplication::sendEvent(f->bookn, &typed);
        QCOMPARE(f->bookn->text(), q("青石巷"));
        QTest::mouseClick(f->sbb, Qt::LeftButton);
        QCOMPARE(f->sbb->text(), q("停止"));
        QTRY_COMPARE_WITH_TIMEOUT(r.status(), q("搜索结束！"), 30000);
        rows = f->srlv->topLevelItemCount();
        QCOMPARE(rows, 1);
        QTreeWidgetItem* row = f->srlv->topLevelItem(0);
        QCOMPARE(row->text(1), q("墨页书屋（GBK）"));
        const QRect rect = f->srlv->visualItemRect(row);
        QTest::mouseClick(f->srlv->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(f->srlv->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(f->bookm->text(), listUrl);
        QCOMPARE(f->authorn->text(), q("林听雨"));
        QCOMPARE(f->bookt->currentText(), q("演示"));
        f->dob->click();
        f->hide();
    };
    r.form()->button(QStringLiteral("RzToolButton15"))->click();
    QCOMPARE(r.f.dialogsShown, 1);
    QCOMPARE(rows, 1);
    // The novel is on the bookshelf and fetches its chapters as one added by hand does.
    ui::TPItem* added = ui::tpitem(r.form()->booktree()->currentItem());
    QVERIFY(added && added->isNovel());
    QCOMPARE(added->name, g("青石巷"));
    QCOMPARE(QString::fromStdString(added->muluurl), listUrl);
    QTRY_VERIFY_WITH_TIMEOUT(r.form()->downsb()->isHidden(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!r.app->library()
                                  .chapterList(added->id, ChapterOrder::ByPaix)
                                  .value_or(std::vector<ChapterRow>{})
                                  .empty(),
                             30000);
}

void SearchMainWindowTest::searchConfigCommandsOpenTheDialog() {
    Reader r;
    auto* config = qobject_cast<ui::Tbssform*>(r.app->form(QStringLiteral("Tbssform")));
    QVERIFY(config);
    QCOMPARE(config->frame.baseUrl(), r.app->serviceUrl());
    QStringList shown;
    int sites = 0;
    r.f.dialog = [&](QDialog& dialog) {
        shown << dialog.objectName();
        if (&dialog == r.sbform()) r.sbform()->searchConfig->click();
        if (&dialog == config) {
            config->FormShow();  // what showing it does
            sites = config->ListView1->topLevelItemCount();
        }
    };
    // The main menu's item, the one of the "配置" drop-down, and the button on "新增小说".
    r.form()->action(QStringLiteral("N29"))->trigger();
    r.form()->action(QStringLiteral("N3"))->trigger();
    r.form()->button(QStringLiteral("RzToolButton15"))->click();
    QCOMPARE(shown, (QStringList{"Tbssform", "Tbssform", "Tsbform", "Tbssform"}));
    // It lists the search sites of the rule file.
    QCOMPARE(sites, 2);
}

void SearchMainWindowTest::ruleRefreshMarksTheSiteList() {
    Reader r;
    search::reloadMark() = false;
    emit r.app->searchReloadNeeded();
    QVERIFY(search::reloadMark());
}

void SearchMainWindowTest::addbookWithoutAddressStartsASearch() {
    Reader r;
    // What the portal's in-page command asks of the bookshelf.
    const auto command = service::addbookCommand(
        g("about:blank?[act/addbook][booktype/演示][bookname/风过竹林][yange/1]"));
    QVERIFY(command);
    QStringList seen;
    r.f.dialog = [&](QDialog& dialog) {
        auto& f = static_cast<ui::Tsbform&>(dialog);
        seen << f.sbb->text();
        QTRY_COMPARE_WITH_TIMEOUT(r.status(), q("搜索结束！"), 30000);
        for (int i = 0; i < f.srlv->topLevelItemCount(); ++i)
            seen << f.srlv->topLevelItem(i)->text(0) + "|" + f.srlv->topLevelItem(i)->text(1);
    };
    r.app->bookshelf()->newbook(command->bookname, command->authorname, command->booktype,
                                command->bookurl, command->yange);
    QCOMPARE(seen, (QStringList{q("停止"), q("风过竹林|北窗小说（UTF-8）")}));
}

QTEST_MAIN(SearchMainWindowTest)
#include "mainwindow_test.moc"
