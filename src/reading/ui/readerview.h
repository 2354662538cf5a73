#pragma once
// The reader view: opening a novel, showing the selected chapter of the chapter list (view 4)
// or of the latest chapters (view 3) in the main browser webem through the reading template
// book/bank.html, moving between chapters and marking them read. It owns webem (a
// QWebEngineView; any other widget means no browser) and the buttons RzToolButton9,
// vnoreadb, vlastb, vnextb; the lists and menus it uses are read and filled through their
// owners (the chapter list, the bookshelf, the view tabs).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QUrl>
#include <optional>
#include <string>

class QTreeWidgetItem;
class QWidget;

namespace lumo {
class Library;
}

namespace lumo::ui {

class Bookshelf;
class ChapterList;
struct ListedChapter;
class EmbeddedWB;
class ViewTabs;

class ReaderView : public QObject {
    Q_OBJECT
  public:
    ReaderView(Library& library, QWidget* root, Bookshelf& bookshelf, ChapterList& chapterlist,
               ViewTabs& tabs);
    ~ReaderView() override;

    // --- The current novel (bookid 0: none) -------------------------------------------------
    int currentBookid() const { return bookid_; }
    const std::string& currentBookname() const { return bookname_; }  // GBK
    // Its bookshelf node, looked up now (nodes come and go with every redraw).
    QTreeWidgetItem* currentNode() const;

    // --- Operations -------------------------------------------------------------------------
    void viewbook(int bookid, QTreeWidgetItem* node = nullptr);
    void zjview();
    // The chapter shown changed or went away: fill the page again from the active list's
    // selection, or leave it empty when there is none.
    void redrawView();
    void zjviewxx();
    void zjviewt(const QString& word);
    static QString geturlcans(const QString& url, const QString& name);
    // False when the library could not be read or written.
    bool zjrschange(int bookid, int zhangjieid, int state);
    void zjrschangeview(int bookid, int state);
    // A novel is being deleted: let go of it if it is the current one.
    void delbcheckvm(int bookid);

    // The reading URL: book/bank.html?viewtype=zjview in the program folder.
    static QUrl readingUrl();

    // --- Handlers ---------------------------------------------------------------------------
    void N19Click();  // 阅读小说
    void N78Click();  // 访问章节地址
    void RzToolButton9Click();
    void vnoreadbClick() { zjviewt(QStringLiteral("noread")); }
    void vlastbClick() { zjviewt(QStringLiteral("last")); }
    void vnextbClick() { zjviewt(QStringLiteral("next")); }
    void webemxDocumentComplete(const QUrl& url);

    EmbeddedWB* webem() const { return webem_; }

  signals:
    // An in-page command of the main browser (an "about:blank" address).
    void urlactdo(const QString& address);
    // A novel became the current one (the bookmark menu rebuilds).
    void novelOpened(int bookid);
    // The chapter has been written into the page.
    void chapterShown();

  private:
    // The page body with the selected chapter; false when filling must stop (body stays empty).
    bool fillBody(QString& html);
    bool fillFrom(const ListedChapter& chapter, bool latest, QString& html);
    // The list the view shows chapters of: the latest chapters (true), the chapter list
    // (false), or none.
    std::optional<bool> activeList() const;

    Library& library_;
    QPointer<QWidget> root_;
    Bookshelf& bookshelf_;
    ChapterList& chapterlist_;
    ViewTabs& tabs_;
    EmbeddedWB* webem_ = nullptr;
    int bookid_ = 0;
    std::string bookname_;
};

}  // namespace lumo::ui
