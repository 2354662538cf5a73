/*
 * Builds a whole reading setup in a temporary program folder: the test library database and
 * reading template are copied in, the library and settings are opened, and then the main window
 * and its controllers are created and connected. The controllers are made with the window as
 * parent and then unparented, so the unique_ptr members alone own them. Message boxes go to a hook
 * that records each one and answers from a queue. Helpers add novels and GBK chapter files and
 * read the reader's page through scripts; the destructor clears the global hooks and tears down in
 * reverse order.
 */
#pragma once
// A program folder with an empty library and the shipped reading template, the real main
// window with its browser, and the library and reading controllers wired as the program does.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/menuitems.h"
#include "library/library.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "reading/ui/bookmarkmenu.h"
#include "reading/ui/ebookexport.h"
#include "reading/ui/embeddedwb.h"
#include "reading/ui/readerview.h"
#include "reading/ui/textconversion.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/viewtabs.h"

namespace lumo::test {

// Tests write literals in source form; names and texts stored in the library or in chapter files
// pass through this.
inline std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Library> library;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ui::Tmainform> window;
    std::unique_ptr<ui::Bookshelf> shelf;
    std::unique_ptr<ui::ChapterList> list;
    std::unique_ptr<ui::ViewTabs> tabs;
    std::unique_ptr<ui::ReaderView> reader;
    std::unique_ptr<ui::BookmarkMenu> bookmarks;
    std::unique_ptr<ui::TextConversion> conversion;
    std::unique_ptr<ui::EbookExport> ebook;
    // Every box shown, as kind:message, for example tsxx:当前没有选中任何章节!.
    QStringList boxes;
    // Replies for the next boxes, taken from the front; when it is empty every box gets true.
    std::deque<bool> answers;
    // Addresses the reader passed on through urlactdo.
    QStringList commands;

    Fixture() {
        // Must come before the library and settings, which find their files through programPath;
        // the trailing slash lets relative paths be appended directly.
        setProgramFolder(dir.path().toStdString() + "/");
        for (const char* d : {"db", "config", "book"}) QDir(dir.path()).mkpath(d);
        // The folder is fresh, so QFile::copy, which does not overwrite, writes both files.
        QFile::copy(LUMO_TEST_LIBRARY_DB, dir.path() + "/db/book.dat");
        QFile::copy(LUMO_TEST_TEMPLATE, dir.path() + "/book/bank.html");
        library = std::make_unique<Library>();
        // qFatal ends the whole run, since no test can work without the library.
        if (!library->connectioncreat()) qFatal("the test library did not open");
        settings = std::make_unique<Settings>(programPath("config/set.ini"));
        settings->newset();
        // Example: with answers {false}, the first box returns false and every later one returns
        // true.
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            boxes << kind + ":" + message;
            if (answers.empty()) return true;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        });

        window = std::make_unique<ui::Tmainform>(true);
        window->resize(1000, 700);
        shelf = std::make_unique<ui::Bookshelf>(*library, *settings, window.get());
        list = std::make_unique<ui::ChapterList>(*library, *settings, window.get());
        tabs = std::make_unique<ui::ViewTabs>(window.get());
        reader = std::make_unique<ui::ReaderView>(*library, window.get(), *shelf, *list, *tabs);
        bookmarks = std::make_unique<ui::BookmarkMenu>(window.get(), *list);
        conversion = std::make_unique<ui::TextConversion>(window.get(), *list);
        ebook = std::make_unique<ui::EbookExport>(*library, window.get(), *shelf, *reader, *tabs);
        // The controllers were given the window as parent; unparenting them keeps the window's
        // destruction from deleting objects that the unique_ptrs also delete.
        for (QObject* o :
             std::initializer_list<QObject*>{shelf.get(), list.get(), tabs.get(), reader.get(),
                                             bookmarks.get(), conversion.get(), ebook.get()})
            o->setParent(nullptr);
        // Chapter read changes redraw the shelf node, a conversion shows the chapter again,
        // opening a novel rebuilds the bookmark menu, and commands are recorded.
        QObject::connect(list.get(), &ui::ChapterList::unreadChanged,
                         [this](int id) { shelf->redrawbookx(id); });
        QObject::connect(conversion.get(), &ui::TextConversion::converted, reader.get(),
                         &ui::ReaderView::zjview);
        QObject::connect(reader.get(), &ui::ReaderView::novelOpened, bookmarks.get(),
                         [this] { bookmarks->drawshuqian(); });
        QObject::connect(reader.get(), &ui::ReaderView::urlactdo,
                         [this](const QString& address) { commands << address; });
        // Fills the shelf from the library before the window shows.
        shelf->drawbookpanel();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the window did not show");
    }

    ~Fixture() {
        // Hooks are cleared first, so nothing during teardown calls back into a fixture being
        // destroyed; then objects go in reverse order of creation, the library after everything
        // built on it, and the program folder last.
        ui::EbookExport::setSaveChooser(nullptr);
        ui::setWebAddressOpener(nullptr);
        ui::setBoxAnswerer(nullptr);
        ebook.reset();
        conversion.reset();
        bookmarks.reset();
        reader.reset();
        tabs.reset();
        list.reset();
        shelf.reset();
        window.reset();
        library.reset();
        setProgramFolder("");
    }

    // A novel in category 甲 with chapters of these names and texts (nullptr text: no file).
    // Returns the chapter keys in list order.
    std::vector<int> novel(const char* name,
                           const std::vector<std::pair<const char*, const char*>>& chapters,
                           int* bookidOut) {
        shelf->newbook_do(gbk(name), "", gbk("甲"), "http://site/", 0, false);
        const int bookid = *library->newBookId();
        std::vector<int> ids;
        int paix = 0;
        for (const auto& [title, text] : chapters) {
            ++paix;
            library->addChapter(bookid, gbk(title), gbk("第一卷"),
                                "http://site/" + std::to_string(paix), paix);
            // The chapter just added is the newest one, which gives its key.
            const int id = library->newestChapter(bookid).row->zhangjieid;
            ids.push_back(id);
            // A nullptr text leaves the chapter without a file.
            if (text) writeChapter(bookid, id, text);
        }
        // Redraws the shelf node so its caption counts the new chapters.
        shelf->redrawbookx(bookid);
        *bookidOut = bookid;
        return ids;
    }

    void writeChapter(int bookid, int zhangjieid, const char* utf8) {
        // Files live at book/<bookid>/<key>.txt under the program folder, written in GBK.
        makeDirs(programPath("book/" + std::to_string(bookid)));
        writeFileAtomic(programPath("book/" + std::to_string(bookid) + "/" +
                                    std::to_string(zhangjieid) + ".txt"),
                        gbk(utf8));
    }

    QVariant eval(const QString& script) {
        QVariant out;
        bool got = false;
        // Works like the browser test's helper, on the reader's page: application world, 10 s, an
        // invalid QVariant when no answer comes.
        reader->webem()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                               [&](const QVariant& v) {
                                                   out = v;
                                                   got = true;
                                               });
        if (!QTest::qWaitFor([&] { return got; }, 10000)) return QVariant();
        return out;
    }

    // An empty string while no body exists.
    QString bodyText() { return eval("document.body ? document.body.innerText : ''").toString(); }
    QString bodyHtml() { return eval("document.body ? document.body.innerHTML : ''").toString(); }

    // Top-level rows of the chapter list, in list order.
    QTreeWidgetItem* row(int i) const { return window->mululv()->topLevelItem(i); }
};

}  // namespace lumo::test
