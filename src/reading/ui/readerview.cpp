/*
 * Connects the bookshelf, the chapter list and the view tabs to the main browser webem, which
 * shows chapters through the template book/bank.html. Opening a chapter loads readingUrl(). When
 * that document completes, its viewtype query routes to zjviewxx. zjviewxx takes the body out of
 * the page, fills its [[title]] and [[content]] markers from the active list's selected chapter
 * and writes it back. On the way, unread chapters are marked read in the library and the bookshelf
 * caption is redrawn. The current novel is held in bookid_ and bookname_, where bookid 0 means
 * none.
 */
#include "reading/ui/readerview.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <QWebEngineView>

#include "base/paths.h"
#include "base/ui/listroles.h"
#include "base/ui/menuitems.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tpitem.h"
#include "reading/chapterpage.h"
#include "reading/ui/embeddedwb.h"
#include "shell/ui/boxes.h"
#include "shell/ui/viewtabs.h"
#include "text/gbktext.h"

namespace lumo::ui {

namespace {}  // namespace

ReaderView::ReaderView(Library& library, QWidget* root, Bookshelf& bookshelf,
                       ChapterList& chapterlist, ViewTabs& tabs)
    : QObject(root),
      library_(library),
      root_(root),
      bookshelf_(bookshelf),
      chapterlist_(chapterlist),
      tabs_(tabs) {
    // Without a root no signal, button or menu command is connected, and the object stays idle.
    if (!root) return;
    // Only a QWebEngineView named webem gets a browser. Otherwise webem_ stays null, and zjview,
    // redrawView and zjviewxx return at once.
    if (auto* view = root->findChild<QWebEngineView*>(QStringLiteral("webem"))) {
        // Chapters are markup from web sites: no page scripts, no files outside book/.
        webem_ = new EmbeddedWB(view, {false, QString::fromStdString(programPath("book"))});
        connect(webem_, &EmbeddedWB::documentComplete, this,
                [this](const QUrl& url) { webemxDocumentComplete(url); });
        // Signal to signal: the clicked about:blank address is passed on unchanged as urlactdo.
        connect(webem_, &EmbeddedWB::commandRequested, this, &ReaderView::urlactdo);
    }
    // A pick or an edit only reloads the template; the chapter is filled in later, when
    // documentComplete arrives.
    connect(&chapterlist_, &ChapterList::chapterPicked, this, [this] { zjview(); });
    connect(&chapterlist_, &ChapterList::jumpRequested, this,
            [this](const QString& word) { zjviewt(word); });
    connect(&chapterlist_, &ChapterList::chapterEdited, this, [this] { zjview(); });
    connect(&chapterlist_, &ChapterList::shownChapterChanged, this, [this] { redrawView(); });
    wireClick(root, "RzToolButton9", this, [this] { RzToolButton9Click(); });
    wireClick(root, "vnoreadb", this, [this] { vnoreadbClick(); });
    wireClick(root, "vlastb", this, [this] { vlastbClick(); });
    wireClick(root, "vnextb", this, [this] { vnextbClick(); });
    // "阅读小说" reads first in the bookshelf's menu; the tree's double click is the same.
    if (QAction* read = bookshelf_.addCommand("N19", QStringLiteral("阅读小说"),
                                              {MenuPlace::Front, nullptr, nullptr}))
        connect(read, &QAction::triggered, this, [this] { N19Click(); });
    connect(&bookshelf_, &Bookshelf::readRequested, this, [this] { N19Click(); });
    connect(&bookshelf_, &Bookshelf::novelDeleting, this,
            [this](int bookid) { delbcheckvm(bookid); });
    if (QAction* visit = chapterlist_.addCommand("N78", QStringLiteral("访问章节地址")))
        connect(visit, &QAction::triggered, this, [this] { N78Click(); });
}

ReaderView::~ReaderView() = default;

QTreeWidgetItem* ReaderView::currentNode() const {
    return bookid_ ? bookshelf_.getbn(bookid_) : nullptr;
}

QUrl ReaderView::readingUrl() {
    // The query comes back in documentComplete's URL, where webemxDocumentComplete reads
    // viewtype=zjview and starts the filling.
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(programPath("book/bank.html")));
    url.setQuery(QStringLiteral("viewtype=zjview"));
    return url;
}

void ReaderView::viewbook(int bookid, QTreeWidgetItem* node) {
    // A different novel is set up only when the id changes; for the same id this just switches to
    // the reading view through topbp4Click.
    if (bookid != bookid_) {
        TPItem* n = tpitem(node);
        // A null or non-novel node is replaced by a lookup by id. If the id is unknown, the method
        // stops here and the current novel stays as it was.
        if (!n || !n->isNovel()) n = bookshelf_.getbn(bookid);
        if (!n) return;
        bookid_ = bookid;
        bookname_ = n->name;
        tabs_.showReadingTab(bookname_);
        chapterlist_.setCurrentNovel(bookid);
        chapterlist_.drawmulu(0);
        emit novelOpened(bookid);
        chapterlist_.drawguolv();
        chapterlist_.selectFirstIfNone();
    }
    tabs_.topbp4Click();
}

std::optional<bool> ReaderView::activeList() const {
    // View state 3 gives the latest chapters list (true), 4 the chapter list (false); any other
    // state has no list.
    switch (tabs_.viewState()) {
        case 3:
            return true;
        case 4:
            return false;
        default:
            return std::nullopt;
    }
}

void ReaderView::zjview() {
    if (!webem_) return;
    const int state = tabs_.viewState();
    // In views 3 and 4 nothing loads without a selection in the matching list. In other views the
    // template loads and keeps its markers (see fillBody).
    if ((state == 3 || state == 4) && !chapterlist_.selectedChapter(state == 3)) return;
    webem_->Navigate(readingUrl());
}

void ReaderView::redrawView() {
    // Reloads only while view 3 or 4 is active. The fill that follows leaves the body empty when
    // that list has no selection.
    if (webem_ && activeList()) webem_->Navigate(readingUrl());
}

void ReaderView::zjviewxx() {
    if (!webem_) return;
    QPointer<ReaderView> self(this);
    // takeBody empties the body while reading it, so when filling stops the page shows an empty
    // body rather than the raw markers.
    webem_->takeBody([self](bool ok, const QString& body) {
        // ok is false when a newer document loaded in the meantime. self guards against this
        // object being destroyed before the answer comes.
        if (!ok || !self) return;
        QString html = body;
        if (!self->fillBody(html)) return;
        // The second async step is guarded the same way, and chapterShown fires only once the page
        // holds the filled body.
        self->webem_->writeBody(html, [self](bool written) {
            if (written && self) emit self->chapterShown();
        });
    });
}

bool ReaderView::fillBody(QString& html) {
    const std::optional<bool> latest = activeList();
    if (!latest) return true;  // other views keep the template as it is, markers included
    std::optional<ListedChapter> chapter = chapterlist_.selectedChapter(*latest);
    if (!chapter) return false;
    // The reading list shows the current novel's chapters.
    if (!*latest) chapter->bookid = bookid_;
    return fillFrom(*chapter, *latest, html);
}

bool ReaderView::fillFrom(const ListedChapter& chapter, bool latest, QString& html) {
    const int bookid = chapter.bookid, zhangjieid = chapter.zhangjieid;
    const QString& title = chapter.title;
    // Marking read happens before any text is read. If the library write fails, false leaves the
    // body empty.
    if (chapter.unread) {
        chapterlist_.markSelectedRead(latest);
        if (!zjrschange(bookid, zhangjieid, 1)) return false;
    }
    // The chapter's text keeps its pictures and plain formatting; its title is shown as it
    // stands.
    html.replace(QLatin1String("[[title]]"), title.toHtmlEscaped());
    // When the template has no content marker, the chapter file is not read at all.
    if (!html.contains(QLatin1String("[[content]]"))) return true;
    // The chapter text is read from its file, turned into HTML, given normalised line ends, then
    // converted from GBK. Every [[content]] marker gets the same text.
    const std::string page =
        normaliseLineEnds(chapterHtml(readChapterText(bookid, zhangjieid), bookid));
    html.replace(QLatin1String("[[content]]"), fromGbk(page));
    return true;
}

void ReaderView::zjviewt(const QString& word) {
    const std::optional<bool> latest = activeList();
    // The page reloads only after a successful jump. With no active list or a failed jump, it
    // stays as it is. The handlers pass the words noread, last and next.
    if (latest && chapterlist_.jumpTo(*latest, word)) zjview();
}

QString ReaderView::geturlcans(const QString& url, const QString& name) {
    // The name matches only right after ? or &, so a longer name that ends in it does not match.
    // Example: for bank.html?viewtype=zjview and the name viewtype, at points to ?, and the value
    // starts 10 characters later (8 for the name, 2 for ? and =), giving zjview. In
    // ?a=1&viewtype=next&b=2 the & match gives next. Values are not percent-decoded.
    qsizetype at = url.indexOf(QLatin1Char('?') + name + QLatin1Char('='));
    if (at < 0) at = url.indexOf(QLatin1Char('&') + name + QLatin1Char('='));
    if (at < 0) return QString();
    QString value = url.mid(at + name.size() + 2);
    const qsizetype amp = value.indexOf(QLatin1Char('&'));
    return amp < 0 ? value : value.left(amp);
}

bool ReaderView::zjrschange(int bookid, int zhangjieid, int state) {
    // A failed lookup reports false, and an empty row counts as state 0. When the stored state
    // already matches, nothing is written and the caption is not redrawn.
    const Lookup<int> now = library_.readState(bookid, zhangjieid);
    if (!now) return false;
    if (now.row.value_or(0) == state) return true;
    if (!library_.setReadState(bookid, zhangjieid, state)) return false;
    zjrschangeview(bookid, state);
    return true;
}

void ReaderView::zjrschangeview(int bookid, int /*state*/) {
    // The count is taken from the library again rather than stepped by one, so the caption
    // cannot drift from the stored read marks.
    auto* node = tpitem(bookid == bookid_ ? currentNode() : bookshelf_.getbn(bookid));
    // A novel that is not on the bookshelf has no caption to redraw.
    if (!node) return;
    bookshelf_.redrawbookx(bookid, node);
}

void ReaderView::delbcheckvm(int bookid) {
    // Id 0 and any novel other than the current one are ignored.
    if (!bookid || bookid != bookid_) return;
    bookid_ = 0;
    bookname_.clear();
    chapterlist_.setCurrentNovel(0);
    tabs_.topbp1Click();
    tabs_.hideReadingTab();
}

void ReaderView::N19Click() {
    QTreeWidgetItem* node = bookshelf_.selectedNode();
    // Only a novel node at tree level 2 opens; other nodes and levels are ignored.
    if (TPItem* n = tpitem(node); n && n->isNovel() && nodeLevel(n) == 2) viewbook(n->id, n);
}

void ReaderView::N78Click() {
    // Uses the chapter list's selection (false), not the latest list's; the chapter's url field
    // goes to openWebAddress.
    const std::optional<ListedChapter> chapter = chapterlist_.selectedChapter(false);
    if (!chapter) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    openWebAddress(chapter->url);
}

void ReaderView::RzToolButton9Click() {
    // Uses the latest chapters list (true). The chapter's novel becomes the current one; a novel
    // that is not on the bookshelf does nothing.
    const std::optional<ListedChapter> chapter = chapterlist_.selectedChapter(true);
    if (!chapter) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    const int bookid = chapter->bookid;
    if (TPItem* node = bookshelf_.getbn(bookid)) viewbook(bookid, node);
}

void ReaderView::webemxDocumentComplete(const QUrl& url) {
    // viewtype next and last step through the chapter list and load zjview again. Any other value,
    // or none, leaves the page as it loaded.
    const QString viewtype = geturlcans(url.toString(), QStringLiteral("viewtype"));
    if (viewtype == QLatin1String("zjview"))
        zjviewxx();
    else if (viewtype == QLatin1String("next"))
        vnextbClick();
    else if (viewtype == QLatin1String("last"))
        vlastbClick();
}

}  // namespace lumo::ui
