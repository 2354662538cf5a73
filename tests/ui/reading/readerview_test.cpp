// The reader view driven through the main window: chapters shown through the template, read
// marks, navigation, template links, chapter markup kept harmless, bookmarks, conversions and
// export.
#include <QAction>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWebEngineView>

#include "base/ui/listroles.h"
#include "base/ui/modalseam.h"
#include "fixture.h"
#include "library/novelfiles.h"
#include "library/ui/tpitem.h"
#include "library/ui/tzjsxform.h"

using namespace lumo;
using namespace lumo::test;
using lumo::ui::ChapterList;
using lumo::ui::ReaderView;

// Every test gets a fresh Fixture from init(), so each starts on its own temporary program folder
// with an empty library.
class ReaderViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> fx;
    // Spy on chapterShown; seen is how many of its emissions shows() has already looked at.
    std::unique_ptr<QSignalSpy> shown;
    int seen = 0;
    // Set by the novel helper through its out parameter.
    int bookid = 0;
    // Chapter keys of the current novel in list order, so index i matches row i.
    std::vector<int> ids;

    // The novel 四字书名 with three chapters; the third has no text file.
    void standardNovel() {
        ids = fx->novel(
            "四字书名",
            {{"第一章 开始", "abc\r\ndef"}, {"第二章 中途", "second"}, {"第三章 结尾", nullptr}},
            &bookid);
    }

    // Looks at the page only after a chapter has been written: a script run while the page
    // loads slows the load down badly.
    bool shows(const QString& text) {
        // Looks at the page once for each new chapterShown emission and at no other time, waiting
        // up to 200 ms at a time for one, and gives false after 15 s. A call therefore needs a
        // fresh emission even for text already on the page, as after zjview in the first test.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (shown->count() > seen) {
                // Jumping to the latest count means several emissions since the last look lead to
                // one check of the current page.
                seen = shown->count();
                if (fx->bodyText().contains(text)) return true;
            } else {
                shown->wait(200);
            }
        }
        return false;
    }

    int selectedIndex() const {
        QTreeWidgetItem* r = fx->list->selectedRow();
        // -1 when no chapter row is selected.
        return r ? fx->window->mululv()->indexOfTopLevelItem(r) : -1;
    }

    // A real mouse click in the middle of the page element.
    void clickInPage(const QString& selector) {
        // Scrolls the element into view so its centre lies in the viewport; a selector with no
        // match returns null, which fails the size check. The selector sits inside double quotes
        // in the script, so callers write attribute values in single quotes.
        const QVariantList r =
            fx->eval(QString("(function(){var e=document.querySelector(\"%1\");if(!e)return null;"
                             "e.scrollIntoView();var r=e.getBoundingClientRect();"
                             "return [r.left+r.width/2, r.top+r.height/2];})()")
                         .arg(selector))
                .toList();
        QCOMPARE(r.size(), 2);
        // Clicks go to the view's focus proxy, the widget that takes its input.
        auto* view = qobject_cast<QWebEngineView*>(fx->window->webem());
        QVERIFY(view && view->focusProxy());
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {},
                          QPoint(r[0].toInt(), r[1].toInt()));
    }

    // The shelf caption carries the unread count in parentheses, as the tests expect: (3) with
    // three unread chapters, (2) after one is read, and no parentheses when none are left.
    QString novelCaption() {
        QTreeWidgetItem* node = fx->shelf->getbn(bookid);
        return node ? node->text(0) : QString();
    }

  private slots:
    void init() {
        // A new Fixture per test: folder, library, window and controllers are all built again.
        fx = std::make_unique<Fixture>();
        // The spy is tied to the new reader, and seen is reset so shows() starts from zero.
        shown = std::make_unique<QSignalSpy>(fx->reader.get(), &ReaderView::chapterShown);
        seen = 0;
    }
    void cleanup() {
        // Removes any dialog hook a test set, before the window and its dialogs go.
        ui::ModalSeam::set(nullptr);
        shown.reset();
        fx.reset();
    }

    void openingANovelShowsItsFirstChapterAndMarksItRead() {
        standardNovel();
        // Three chapters, none read yet.
        QCOMPARE(novelCaption(), QString("四字书名(3)"));
        fx->reader->viewbook(bookid);

        // Opening the novel switches to view state 4 and shows the tab with the novel's name.
        QCOMPARE(fx->tabs->viewState(), 4);
        QToolButton* tab = fx->window->button("topbp4");
        QVERIFY(tab->isVisible());
        QCOMPARE(tab->text(), QString("四字书名"));
        QCOMPARE(tab->width(), 80);
        QCOMPARE(fx->window->leftPane()->currentWidget(), fx->window->mululv());
        QVERIFY(fx->window->button("vnextb")->isVisible());
        QVERIFY(!fx->window->button("RzToolButton15")->isVisible());

        QVERIFY(shows("第一章 开始"));
        const QString html = fx->bodyHtml();
        // Each line of the chapter gets four non-breaking spaces in front and a <br> after it:
        // abc, a line break, then def become two indented lines followed by one more indent.
        QVERIFY2(html.contains("&nbsp;&nbsp;&nbsp;&nbsp;abc<br>&nbsp;&nbsp;&nbsp;&nbsp;def<br>"
                               "&nbsp;&nbsp;&nbsp;&nbsp;"),
                 qPrintable(html));
        // Both template markers are replaced.
        QVERIFY(!html.contains("[[title]]") && !html.contains("[[content]]"));
        // The template's head and style sheet stay.
        QVERIFY(fx->eval("document.head.innerHTML").toString().contains("bookname{"));

        // Showing the chapter marks it read in the list and in the library, and the count drops
        // from 3 to 2; the caption stays bold while unread chapters remain.
        QCOMPARE(ChapterList::imageOf(fx->row(0)), ui::kReadImage);
        QCOMPARE(fx->library->readState(bookid, ids[0]).row.value_or(-1), 1);
        QCOMPARE(novelCaption(), QString("四字书名(2)"));
        QVERIFY(fx->shelf->getbn(bookid)->font(0).bold());

        // Showing it again changes nothing.
        fx->reader->zjview();
        // zjview shows the current chapter again; reading a chapter already read leaves the count
        // at 2.
        QVERIFY(shows("第一章 开始"));
        QCOMPARE(novelCaption(), QString("四字书名(2)"));
    }

    // Renaming the chapter shown puts the new title on the page; filtering it empties the page
    // rather than leave a chapter there that the list no longer holds.
    void thePageFollowsTheChapterShown() {
        standardNovel();
        fx->reader->viewbook(bookid);
        QVERIFY(shows("第一章 开始"));
        // The hook receives the dialog that N71 opens and fills it in without a modal loop: a new
        // name, then RzBitBtn2.
        ui::ModalSeam::set([](QDialog& d) {
            auto& f = static_cast<ui::Tzjsxform&>(d);
            f.zjnm->setText("第一章 改名");
            f.RzBitBtn2->click();
        });
        fx->window->findChild<QAction*>("N71")->trigger();
        // The list row carries the new name, and the page is drawn again with it.
        QCOMPARE(fx->row(0)->text(0), QString("第一章 改名"));
        QVERIFY(shows("第一章 改名"));

        // After N101 two rows remain, and the shown chapter's text must leave the page.
        fx->window->findChild<QAction*>("N101")->trigger();
        QCOMPARE(fx->window->mululv()->topLevelItemCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!fx->bodyText().contains("abc"), 15000);
        QVERIFY(!fx->bodyText().contains("改名"));
    }

    // A chapter title from a site is text on the page, not markup.
    void theTitleIsShownAsItStands() {
        ids = fx->novel("书", {{"第1章 <b>风&amp;起</b>", "abc"}}, &bookid);
        fx->reader->viewbook(bookid);
        // The raw title, tag and entity included, appears as visible text, so it was escaped
        // rather than parsed.
        QVERIFY(shows("第1章 <b>风&amp;起</b>"));
    }

    void navigationMovesAndStopsAtTheEnds() {
        standardNovel();
        fx->reader->viewbook(bookid);
        QVERIFY(shows("第一章 开始"));

        // Each move selects the next row and shows it.
        fx->window->button("vnextb")->click();
        QVERIFY(shows("第二章 中途"));
        QVERIFY(fx->bodyText().contains("second"));

        // The template's own link to itself with viewtype=next moves on like the button.
        clickInPage("a[href$='viewtype=next']");
        // The third chapter has no text file.
        QVERIFY(shows("第三章 结尾"));
        // A chapter without a text file shows its title and no text.
        QCOMPARE(fx->eval("document.querySelector('.content').innerHTML").toString(), QString());
        // All three chapters are read now, so the caption has no count and is no longer bold.
        QCOMPARE(novelCaption(), QString("四字书名"));
        QVERIFY(!fx->shelf->getbn(bookid)->font(0).bold());

        // At the last chapter "下一章" shows it again.
        fx->window->button("vnextb")->click();
        // At index 2, the last row, the selection stays where it is.
        QCOMPARE(selectedIndex(), 2);
        // Going back steps from 2 to 1, then the template's viewtype=last link from 1 to 0, and at
        // 0 vlastb stays put.
        fx->window->button("vlastb")->click();
        QCOMPARE(selectedIndex(), 1);
        QVERIFY(shows("第二章 中途"));
        clickInPage("a[href$='viewtype=last']");
        QVERIFY(shows("第一章 开始"));
        QCOMPARE(selectedIndex(), 0);
        fx->window->button("vlastb")->click();
        QCOMPARE(selectedIndex(), 0);

        // Every chapter read: "未读章节" does nothing.
        fx->window->button("vnextb")->click();
        QCOMPARE(selectedIndex(), 1);
        // Nothing is unread, so the selection stays at 1.
        fx->window->button("vnoreadb")->click();
        QCOMPARE(selectedIndex(), 1);
        // With one unread again it goes there.
        fx->reader->zjrschange(bookid, ids[2], 0);
        ChapterList::setImage(fx->row(2), ui::kUnreadImage);
        QCOMPARE(novelCaption(), QString("四字书名(1)"));
        // vnoreadb goes to the unread row, index 2.
        fx->window->button("vnoreadb")->click();
        QCOMPARE(selectedIndex(), 2);
        QVERIFY(shows("第三章 结尾"));
    }

    void chapterMarkupRunsNoScript() {
        // The chapter starts without a file; writeChapter then puts the markup in it directly.
        ids = fx->novel("脚本", {{"危险", nullptr}}, &bookid);
        // A picture of the novel's own folder that is not there: it fails, and would call its
        // error handler if one were left.
        fx->writeChapter(bookid, ids[0],
                         ("<script>document.title='ran';document.body.innerHTML='pwned'</script>"
                          "<img src=\"" +
                          std::to_string(bookid) +
                          "\\1\\9.png\" onerror=\"document.title='onerror';"
                          "document.body.innerHTML='pwned'\">"
                          "<svg onload=\"document.title='svg'\"></svg>"
                          "<p id=\"after\">之后</p>")
                             .c_str());
        // The markup is shown as the first chapter's text when the novel opens.
        fx->reader->viewbook(bookid);
        QVERIFY(shows("之后"));
        // Once the picture has failed, its error handler would have had its turn.
        QTRY_VERIFY_WITH_TIMEOUT(fx->eval("document.querySelector('img').complete").toBool(),
                                 10000);
        // The title is unchanged: none of the script, onerror or svg onload set it.
        QCOMPARE(fx->eval("document.title").toString(), QString("阅读"));
        // Neither handler replaced the body, and the chapter title is still there.
        QVERIFY(!fx->bodyText().contains("pwned"));
        QVERIFY(fx->bodyText().contains("危险"));
    }

    // A chapter file as a hostile site could have it stored: what reaches the page is its text,
    // plain formatting and its stored picture; the file itself stays as it is.
    void aHostileChapterIsShownFiltered() {
        ids = fx->novel("恶意", {{"恶意章节", nullptr}}, &bookid);
        // The stored picture goes under book/<bookid>/<chapter key>/, the place the img path in
        // the text names with backslashes.
        const std::string b = std::to_string(bookid), z = std::to_string(ids[0]);
        makeDirs(programPath("book/" + b + "/" + z));
        QVERIFY(
            writeFileAtomic(programPath("book/" + b + "/" + z + "/0.png"),
                            QByteArray::fromBase64(
                                "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQ"
                                "DwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
                                .toStdString()));
        // Each line tests one thing: the stored picture; content that would navigate, hide the
        // text, embed a frame or send a form; a styled paragraph with a handler; character
        // references that spell tags; and a command link.
        const std::string text =
            "<img src=\"" + b + "\\" + z +
            "\\0.png\">\r\n"
            "<meta http-equiv=\"refresh\" content=\"0;url=about:blank?[act/addbook][bookname/x]\">"
            "<style>.content{display:none}</style>"
            "<iframe src=\"about:blank?[act/addbook]\"></iframe>"
            "<form action=\"about:blank?[act/addbook]\"><input name=\"bookname\" value=\"x\">"
            "</form>\r\n"
            "<p style=\"color:red\" onclick=\"x()\"><b>第一段</b></p>\r\n"
            "&#60;b&#62;不是粗体&#60;/b&#62;\r\n"
            "<a href=\"about:blank?[act/addbook][bookname/y]\">不是链接</a>\r\n";
        fx->writeChapter(bookid, ids[0], text.c_str());
        // Bytes read before showing, to prove that showing does not rewrite the file.
        const std::string stored = chapterFileBytes(bookid, ids[0]);
        fx->reader->viewbook(bookid);
        QVERIFY(shows("不是粗体"));

        const QString tags = fx->eval(
                                   "Array.from(document.querySelectorAll('.content *'))"
                                   ".map(function (e) { return e.localName; }).join(' ')")
                                 .toString();
        // Only img, p, b and the line breaks are left: img and its br, the br of the line whose
        // elements were all dropped, p with b and its br, the br after the literal tags, and the
        // br after the link's text.
        QCOMPARE(tags, QString("img br br p b br br br"));
        // The character references stay visible text, not a bold element.
        QVERIFY(fx->bodyText().contains("<b>不是粗体</b>"));
        // The command link's text stays while the link itself is gone.
        QVERIFY(fx->bodyText().contains("不是链接"));
        // The style and onclick attributes are removed from the paragraph.
        QCOMPARE(fx->eval("document.querySelector('.content p').attributes.length").toInt(), 0);
        // The stored picture shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            fx->eval("document.querySelector('.content img').complete").toBool(), 10000);
        // The stored picture loads, with the width the test expects.
        QCOMPARE(fx->eval("document.querySelector('.content img').naturalWidth").toInt(), 1);
        // The file is unchanged, so filtering happens only on the way to the page.
        QCOMPARE(chapterFileBytes(bookid, ids[0]), stored);
        // None of the meta refresh, frame, form or link produced a command.
        QVERIFY(fx->commands.isEmpty());
    }

    // Commands come from the program's own pages (the template, the service's pages); a link in
    // a chapter's text is text.
    void commandLinkInTheTemplateReachesTheHandler() {
        // Overwrites the template before the novel is opened, so the reader loads this one.
        writeFileAtomic(
            programPath("book/bank.html"),
            gbk("<html><head><title>阅读</title></head><body><p>[[title]]</p><div>[[content]]</div>"
                "<p style=\"margin:20px\"><a id=\"cmd\" href=\"about:blank?[act/addbook]"
                "[bookname/中文 书名][booktype/玄幻%20$@X@$]\">加入书架</a></p></body></html>"));
        ids = fx->novel("链接", {{"有链接", "正文"}}, &bookid);
        fx->reader->viewbook(bookid);
        QVERIFY(shows("加入书架"));
        // The address before the click; it must not change.
        const QUrl before = fx->reader->webem()->page()->url();
        clickInPage("#cmd");
        QTRY_COMPARE_WITH_TIMEOUT(fx->commands.size(), 1, 10000);
        // The command arrives exactly as written in the template, with the space, %20 and $@X@$.
        QCOMPARE(fx->commands.first(),
                 QString("about:blank?[act/addbook][bookname/中文 书名][booktype/玄幻%20$@X@$]"));
        QCOMPARE(fx->reader->webem()->page()->url(), before);
        // The chapter stays on the page.
        QVERIFY(fx->bodyText().contains("正文"));
    }

    void templateWithoutMarkersShowsNoChapter() {
        // A template without [[title]] or [[content]]: the page shows only the template's own
        // text.
        writeFileAtomic(programPath("book/bank.html"),
                        gbk("<html><head><title>空</title></head><body><p>没有标记</p></body>"
                            "</html>"));
        standardNovel();
        fx->reader->viewbook(bookid);
        QVERIFY(shows("没有标记"));
        QVERIFY(!fx->bodyText().contains("abc"));
        QVERIFY(!fx->bodyText().contains("第一章"));
        // The chapter counts as read even though none of it appeared.
        QCOMPARE(fx->library->readState(bookid, ids[0]).row.value_or(-1), 1);
    }

    void menuItemsCarryTheirNamesAndCaptions() {
        standardNovel();
        fx->reader->viewbook(bookid);
        fx->list->mululv()->clearSelection();
        // Row 1 is selected, so N99 adds a bookmark for it, which creates the vm and dm entries
        // named by its key.
        fx->row(1)->setSelected(true);
        fx->window->action("N99")->trigger();
        const QString b = QString::number(ids[1]);
        // Each expected action by object name, with its caption and, where one is given, the title
        // of the submenu it must sit in.
        const struct {
            QString name;
            const char* caption;
            const char* submenu;  // caption of the menu that holds it; nullptr: not checked
        } items[] = {
            {"N19", "阅读小说", nullptr},
            {"N78", "访问章节地址", nullptr},
            {"N88", "制作电子书", nullptr},
            {"N99", "加入书签", nullptr},
            {"N66", "转换为繁体", "编码"},
            {"N67", "转换为简体", "编码"},
            {"Unicode1", "Unicode码转换为汉字", "编码"},
            {"vm" + b, "跳至书签", "第二章 中途"},
            {"dm" + b, "删除书签", "第二章 中途"},
        };
        for (const auto& item : items) {
            const QList<QAction*> found = fx->window->findChildren<QAction*>(item.name);
            // Exactly one action of each name, so none was created twice.
            QVERIFY2(found.size() == 1, qPrintable(item.name));
            QCOMPARE(found.first()->text(), QString(item.caption));
            if (!item.submenu) continue;
            bool inSubmenu = false;
            // Scans every menu under the window for one with that title that holds the action.
            for (QMenu* m : fx->window->findChildren<QMenu*>())
                if (m->title() == QString(item.submenu) && m->actions().contains(found.first()))
                    inSubmenu = true;
            QVERIFY2(inSubmenu, qPrintable(item.name));
        }
        // N19 and N88 must also sit in bookmenu, and N78 in zjmenu.
        QVERIFY(fx->window->bookmenu()->actions().contains(fx->window->action("N19")));
        QVERIFY(fx->window->bookmenu()->actions().contains(fx->window->action("N88")));
        QVERIFY(fx->window->zjmenu()->actions().contains(fx->window->action("N78")));
    }

    void visitingAChapterAddressNeedsASelectedRow() {
        standardNovel();
        QStringList opened;
        // Catches the address instead of opening it.
        ui::setWebAddressOpener(
            [&](const std::string& url) { opened << QString::fromStdString(url); });
        fx->reader->viewbook(bookid);
        fx->list->mululv()->clearSelection();
        fx->window->action("N78")->trigger();
        // With no selection: one tsxx box and nothing opened.
        QCOMPARE(fx->boxes, QStringList{"tsxx:当前没有选中任何章节!"});
        QVERIFY(opened.isEmpty());

        fx->row(1)->setSelected(true);
        fx->window->action("N78")->trigger();
        QCOMPARE(opened, QStringList{"http://site/2"});
        QCOMPARE(fx->boxes.size(), 1);
    }

    void readingFromTheShelfNeedsANovelNode() {
        standardNovel();
        // A category: nothing opens.
        fx->window->booktree()->setCurrentItem(fx->shelf->getbn(bookid)->parent());
        fx->window->action("N19")->trigger();
        // Nothing opened: no current book, and the view stays at state 1.
        QCOMPARE(fx->reader->currentBookid(), 0);
        QCOMPARE(fx->tabs->viewState(), 1);
        // The novel: it opens in the reading view.
        fx->window->booktree()->setCurrentItem(fx->shelf->getbn(bookid));
        fx->window->action("N19")->trigger();
        QCOMPARE(fx->reader->currentBookid(), bookid);
        QCOMPARE(fx->tabs->viewState(), 4);
        QVERIFY(shows("abc"));
    }

    void latestListRowShowsItsChapterAndOpensTheNovel() {
        standardNovel();
        QTreeWidget* newdlv = fx->window->newdlv();
        // A row built by hand, with the book and chapter keys in the roles the latest list reads.
        auto* r = new QTreeWidgetItem(QStringList{"四字书名", "第二章 中途"});
        r->setData(0, ui::kNewdlvBookidRole, bookid);
        r->setData(0, ui::kNewdlvZhangjieidRole, ids[1]);
        ChapterList::setImage(r, ui::kUnreadImage);
        newdlv->addTopLevelItem(r);
        // No current row yet, so the notice box appears.
        fx->window->button("RzToolButton9")->click();
        QVERIFY(fx->boxes.contains("tsxx:当前没有选中任何章节!"));

        // Switches to view state 3, where this list is shown.
        fx->window->button("topbp3")->click();
        QCOMPARE(fx->tabs->viewState(), 3);
        // Making the row current shows its chapter and marks it read, both in the row image and in
        // the library.
        newdlv->setCurrentItem(r);
        QVERIFY(shows("second"));
        QCOMPARE(ChapterList::imageOf(r), ui::kReadImage);
        QCOMPARE(fx->library->readState(bookid, ids[1]).row.value_or(-1), 1);

        // With a current row, RzToolButton9 opens its novel in the reading view.
        fx->window->button("RzToolButton9")->click();
        QCOMPARE(fx->reader->currentBookid(), bookid);
        QCOMPARE(fx->tabs->viewState(), 4);
    }

    void aNovelNotOnTheShelfIsNotOpened() {
        // An id that no shelf node holds: the view stays at state 1 and no reading tab appears.
        fx->reader->viewbook(4242);
        QCOMPARE(fx->reader->currentBookid(), 0);
        QCOMPARE(fx->tabs->viewState(), 1);
        QVERIFY(!fx->window->button("topbp4")->isVisible());
    }

    void urlParameters_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("value");
        // Rows: the name first or later in the query; absent; the name in capitals, which does not
        // match; and xviewtype, which must not be taken for viewtype, so the later viewtype=last
        // is found.
        QTest::newRow("first") << "file:///p/book/bank.html?viewtype=zjview&a=1"
                               << "zjview";
        QTest::newRow("later") << "file:///p/book/bank.html?a=1&viewtype=next"
                               << "next";
        QTest::newRow("none") << "file:///p/book/bank.html"
                              << "";
        QTest::newRow("case") << "bank.html?VIEWTYPE=next"
                              << "";
        QTest::newRow("prefix") << "bank.html?xviewtype=next&viewtype=last"
                                << "last";
    }
    void urlParameters() {
        QFETCH(QString, url);
        QFETCH(QString, value);
        // geturlcans gives the value of the named parameter, or an empty string.
        QCOMPARE(ReaderView::geturlcans(url, "viewtype"), value);
    }

    void bookmarksSurviveJunkAndEdits() {
        standardNovel();
        const std::string a = std::to_string(ids[0]), c = std::to_string(ids[2]);
        makeDirs(programPath("book/" + std::to_string(bookid)));
        const std::string file = programPath("book/" + std::to_string(bookid) + "/bookmark.txt");
        // The file mixes a non-number, a tag split by a line break, an empty tag, a key no chapter
        // has, a repeated key and a trailing unterminated tag with a stray byte.
        writeFileAtomic(file, "<bm>junk</bm>\r\n<b\r\nm>" + a + "</bm><bm></bm>\n<bm>99999</bm>" +
                                  "<bm>" + c + "</bm><bm>" + a + "</bm><bm>\x81");
        fx->reader->viewbook(bookid);
        QMenu* sq = fx->window->sqmenu();
        auto names = [&] {
            QStringList n;
            for (QAction* x : sq->actions()) n << (x->isSeparator() ? "-" : x->objectName());
            return n;
        };
        // The menu holds N99, a separator, then a, c and a again: the split tag still yields a,
        // the duplicate stays, and the non-number, empty, unknown and unterminated entries are
        // left out.
        QCOMPARE(names(),
                 QStringList({"N99", "-", "bm" + QString::fromStdString(a),
                              "bm" + QString::fromStdString(c), "bm" + QString::fromStdString(a)}));
        // Entry 3 is c's, captioned with the third chapter's title.
        QCOMPARE(sq->actions()[3]->text(), QString("第三章 结尾"));

        // Adding: once only.
        fx->row(1)->setSelected(true);
        fx->list->mululv()->clearSelection();
        fx->row(1)->setSelected(true);
        // Adding the same chapter twice leaves one menu entry and one copy in the file: find and
        // rfind agree, and the entry is present.
        fx->window->action("N99")->trigger();
        fx->window->action("N99")->trigger();
        QCOMPARE(names().count("bm" + QString::number(ids[1])), 1);
        std::string text;
        QVERIFY(readFileBytes(file, text));
        const std::string bmB = "<bm>" + std::to_string(ids[1]) + "</bm>";
        QCOMPARE(text.find(bmB), text.rfind(bmB));
        QVERIFY(text.find(bmB) != std::string::npos);

        // Going to one selects its chapter.
        fx->window->findChild<QAction*>("vm" + QString::fromStdString(c))->trigger();
        // Going to c's bookmark selects row 2 and shows it.
        QCOMPARE(selectedIndex(), 2);
        QVERIFY(shows("第三章 结尾"));

        // Removing drops every copy of the entry; the rest of the file stays.
        fx->window->findChild<QAction*>("dm" + QString::fromStdString(a))->trigger();
        // Lets pending events run before the menu is read.
        QCoreApplication::processEvents();
        QVERIFY(!names().contains("bm" + QString::fromStdString(a)));
        QVERIFY(readFileBytes(file, text));
        // Every copy of a's entry is gone from the file, while the unknown key and the junk entry
        // stay.
        QVERIFY(text.find("<bm>" + a + "</bm>") == std::string::npos);
        QVERIFY(text.find("<bm>99999</bm>") != std::string::npos);
        QVERIFY(text.find("<bm>junk</bm>") != std::string::npos);

        // Without a selected chapter: the notice.
        fx->list->mululv()->clearSelection();
        // With no selection, N99 raises the notice instead of adding.
        fx->window->action("N99")->trigger();
        QVERIFY(fx->boxes.contains("tsxx:当前没有选中任何章节!"));
    }

    void conversionRewritesTheSelectedChaptersOnly() {
        // The third chapter holds numeric character references followed by abc.
        ids = fx->novel(
            "转换", {{"一", "汉字与后来"}, {"二", "汉字"}, {"三", "&#27721;&#23383;abc"}}, &bookid);
        fx->reader->viewbook(bookid);
        QVERIFY(shows("汉字与后来"));
        auto file = [&](int i) {
            return readtxt(programPath("book/" + std::to_string(bookid) + "/" +
                                       std::to_string(ids[i]) + ".txt"));
        };
        fx->list->mululv()->clearSelection();
        // Only rows 0 and 2 are selected, so row 1 must come through every conversion untouched.
        fx->row(0)->setSelected(true);
        fx->row(2)->setSelected(true);
        fx->window->action("N66")->trigger();
        // Row 0 is converted to the traditional form; each rewritten file ends with CR LF.
        QCOMPARE(file(0), gbk("漢字與後來\r\n"));
        QCOMPARE(file(1), gbk("汉字\r\n"));
        // The shown chapter is drawn again with the converted text.
        QVERIFY(shows("漢字與後來"));
        // Unicode1 turns row 2's character references into characters and keeps abc.
        fx->window->action("Unicode1")->trigger();
        QCOMPARE(file(2), gbk("汉字abc\r\n"));
        // N67 turns row 0 back.
        fx->window->action("N67")->trigger();
        QCOMPARE(file(0), gbk("汉字与后来\r\n"));
    }

    void exportAsksForAFileAndUsesTheOpenNovel() {
        standardNovel();
        int other = 0;
        // A second novel, so the bookshelf can point somewhere other than the open one.
        fx->novel("别的书", {{"别章", "别的"}}, &other);
        QStringList offered;
        QString answer;
        // The chooser records the suggested name and filter and returns answer as the chosen path;
        // an empty answer stands for cancel.
        ui::EbookExport::setSaveChooser(
            [&](const QString& suggested, const QString& filter, QString&) {
                offered << suggested + "|" + filter;
                return answer;
            });

        // Bookshelf view: a category selected is no novel.
        fx->window->booktree()->setCurrentItem(fx->shelf->getbn(bookid)->parent());
        fx->window->button("RzToolButton13")->click();
        // A category node: the no-novel notice, and the chooser is never asked.
        QVERIFY(fx->boxes.contains("tsxx:当前没有选中小说!"));
        QVERIFY(offered.isEmpty());

        // Reading view: the open novel, whatever the bookshelf has selected.
        fx->reader->viewbook(bookid);
        // The shelf points at the other novel, yet the export takes the open one.
        fx->window->booktree()->setCurrentItem(fx->shelf->getbn(other));
        // No extension given, so .txt is added.
        answer = fx->dir.path() + "/out";
        fx->window->button("RzToolButton13")->click();
        QCOMPARE(offered, QStringList{"四字书名.txt|TXT文件(*.txt);;EPUB电子书(*.epub)"});
        std::string text;
        QVERIFY(readFileBytes((answer + ".txt").toStdString(), text));
        // Each chapter is written as volume and title, a blank line, its text lines, then two
        // blank lines; the third chapter has no file, so its text part is empty.
        QCOMPARE(text, gbk("第一卷 第一章 开始\r\n\r\nabc\r\ndef\r\n\r\n\r\n"
                           "第一卷 第二章 中途\r\n\r\nsecond\r\n\r\n\r\n"
                           "第一卷 第三章 结尾\r\n\r\n\r\n\r\n"));

        // An existing file is replaced only when the user agrees.
        answer = fx->dir.path() + "/OLD.TXT";
        // OLD.TXT already exists and holds keep.
        writeFileAtomic(answer.toStdString(), "keep");
        // The first box is answered no, so the file stays; the next run answers yes and the file
        // is replaced.
        fx->answers = {false};
        fx->window->button("RzToolButton13")->click();
        QVERIFY(fx->boxes.contains("qrxx:文件已存在，是否覆盖？"));
        QVERIFY(readFileBytes(answer.toStdString(), text));
        QCOMPARE(text, std::string("keep"));
        fx->answers = {true};
        fx->window->button("RzToolButton13")->click();
        QVERIFY(readFileBytes(answer.toStdString(), text));
        QVERIFY(text.starts_with(gbk("第一卷 第一章 开始")));

        // Cancelled: nothing written.
        answer.clear();
        // Box count before the cancelled export; an empty answer must raise no box.
        const int before = fx->boxes.size();
        fx->window->action("N88")->trigger();
        QCOMPARE(fx->boxes.size(), before);
    }

    // The EPUB type chosen in the dialog makes an EPUB file, named for it, whatever the name.
    void exportWritesEpubWhenThatTypeIsChosen() {
        standardNovel();
        // The novel is selected on the shelf, in the bookshelf view.
        fx->window->booktree()->setCurrentItem(fx->shelf->getbn(bookid));
        const QString chosen = fx->dir.path() + "/四字书名.txt";
        ui::EbookExport::setSaveChooser(
            [&](const QString&, const QString& filter, QString& selected) {
                // Picks the second filter entry, the EPUB type, while the returned path ends in
                // .txt.
                selected = filter.split(QStringLiteral(";;")).value(1);
                return chosen;
            });
        fx->window->action("N88")->trigger();
        // No .txt file: the chosen type wins, and the name gets .epub instead.
        QVERIFY(!QFile::exists(chosen));
        std::string bytes;
        QVERIFY(readFileBytes((fx->dir.path() + "/四字书名.epub").toStdString(), bytes));
        // PK\x03\x04 is the signature of a ZIP local file header.
        QVERIFY(bytes.starts_with(std::string("PK\x03\x04", 4)));
        // EPUB requires mimetype as the first, uncompressed entry: after the 30-byte fixed header
        // come the 8-byte name and the 20-byte content, 28 bytes in all.
        QCOMPARE(bytes.substr(30, 28), std::string("mimetypeapplication/epub+zip"));
        // ZIP keeps entry names as plain bytes, so a byte search finds them.
        for (const char* name : {"OEBPS/content.opf", "OEBPS/nav.xhtml", "OEBPS/c3.xhtml"})
            QVERIFY2(bytes.find(name) != std::string::npos, name);
    }
};

QTEST_MAIN(ReaderViewTest)
#include "readerview_test.moc"
