#pragma once
// The chapter list `mululv` of the current novel: drawing in four orders, the commands of
// `zjmenu`, moving chapters by drag and drop, the filter menu `glmenu`, importing a text file,
// the site commands and the two chapter dialogs. Widgets are found by objectName under the
// main window: mululv (QTreeWidget, five columns), zjmenu (QMenu), glmenu (QMenu), newdlv
// (QTreeWidget, the latest chapters; optional). Menu items already there are reused.
// The controller owns these widgets: other controllers add their zjmenu commands through
// addCommand and read the current novel, the selected chapters and the rows through the
// methods below. The caller owns the controller; it may outlive the widgets.
// The work is split by job: chapterlist.cpp (widgets, menus, rows, selection, read marks,
// deleting), chapterorder.cpp (sorting and moving), chapterfilter.cpp (glmenu),
// chapterdialogs.cpp (the two chapter dialogs) and chaptersite.cpp (import and site jobs).
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ui/commandmenu.h"
#include "rules/chapterimport.h"
#include "updating/sitelistjob.h"

class QString;
class QTreeWidgetItem;
class QWidget;

namespace lumo {
struct ChapterRow;
class Library;
class Settings;
}  // namespace lumo

namespace lumo::ui {

class Tzjform;
class Tzjsxform;
class ViewTabs;

// A chapter row as the reader sees it. Texts of the row; url is GBK.
struct ListedChapter {
    int bookid = 0;
    int zhangjieid = 0;
    QString title;
    std::string url;
    bool unread = false;
};

class ChapterList : public QObject {
    Q_OBJECT
  public:
    ChapterList(Library& library, Settings& settings, QWidget* root);
    ~ChapterList() override;

    // The novel whose chapters the list shows (0: none). Set by whoever opens a novel.
    void setCurrentNovel(int bookid) { bookid_ = bookid; }
    int currentNovel() const { return bookid_; }

    // --- The rest of the program -------------------------------------------------------------
    // A command of another controller in zjmenu (nullptr without the menu); the caller
    // connects it.
    QAction* addCommand(const char* name, const QString& caption, const MenuPlace& place = {});
    // While an update runs the site commands refuse (the update controls say so).
    void setUpdateRunning(bool running) { updateRunning_ = running; }
    // The view tabs: in view 3 the chapter dialogs edit the latest chapters' selection.
    void setViewTabs(const ViewTabs* tabs);
    // The chapter list address (muluurl) of a novel, GBK; "" when unknown.
    std::string novelUrl(int bookid);
    // "同步网络顺序" and "章节名称及分卷名称" for the current novel; the second gets the first
    // selected row. Both start the site job (SiteListJob), which redraws the list or updates
    // the row when it ends; its commands are disabled meanwhile. Tests put stand-ins here.
    std::function<void(int bookid)> syncSiteOrder;
    std::function<void(int bookid, QTreeWidgetItem* row)> rereadNameAndVolume;

    // --- What others read and change through the list -------------------------------------
    // The first selected chapter of mululv, or of newdlv (the latest chapters) when latest.
    std::optional<ListedChapter> selectedChapter(bool latest) const;
    // Its row shows the read picture.
    void markSelectedRead(bool latest);
    // The selected chapters of mululv in list order.
    std::vector<int> selectedChapterIds() const;
    // The name of a chapter in the list; nullopt when it is not there.
    std::optional<QString> chapterName(int zhangjieid) const;
    // Makes the chapter the only selected one (when it is in the list) and scrolls to the
    // selection.
    void selectChapter(int zhangjieid);
    // A novel just opened: its first row is selected when nothing is.
    void selectFirstIfNone();
    // Selects the row a jump word names ("noread", "last", "next", "first", "end") in mululv,
    // or in newdlv when latest; false when there is none.
    bool jumpTo(bool latest, const QString& word);
    // Draws the list again in stored order without telling anyone, keeping the selected
    // chapter selected (the first row when it has gone) and in view; gives that chapter when
    // it is still there and selected, else 0.
    int redrawKeepingSelection();

    // --- Drawing and finding ------------------------------------------------------------------
    void drawmulu(int order);
    QTreeWidgetItem* getzjTListItem(int zhangjieid) const;
    static QTreeWidgetItem* getnzjTListItem(QTreeWidget* newdlv, int bookid, int zhangjieid);
    static QTreeWidgetItem* getzjlt(QTreeWidget* list, const QString& word);
    // The first selected row in list order, or nullptr.
    QTreeWidgetItem* selectedRow() const;
    // Rebuild in stored order keeping the selected chapter (the toolbar's refresh).
    void refreshKeepSelection();

    static int zhangjieidOf(const QTreeWidgetItem* row);
    static int imageOf(const QTreeWidgetItem* row);
    static void setImage(QTreeWidgetItem* row, int image);

    // --- Read marks, sorting, moving, deleting ------------------------------------------------
    void mulubiaoj(int variant);
    void zjpaix(int order);
    bool zjpaixsql();
    bool moveLocked() const;
    // May a drag start on this row / may the dragged (selected) row be dropped on target?
    bool canDrag(QTreeWidgetItem* row) const;
    bool canDrop(QTreeWidgetItem* target) const;
    // The drop: moves the selected row in front of target (nullptr: nothing).
    void zjmove(QTreeWidgetItem* target);
    bool zjmovesql(int moving, int target);
    void zjdel();
    void zjdelsql(int zhangjieid);

    // --- Filter menu --------------------------------------------------------------------------
    void drawguolv();
    void newguolv(int zhangjieid, const std::string& name);
    void delguolv(QAction* item);

    // --- Import -------------------------------------------------------------------------------
    void filetozj(const QString& path);

    // --- Commands -----------------------------------------------------------------------------
    void N47Click();  // 全选
    void N52Click();  // 反选
    void N49Click();  // 选择所有已读章节
    void N50Click();  // 选择所有未读章节
    void N53Click();  // 选择此章以上所有章节
    void N54Click();  // 选择本分卷所有章节
    void N55Click();
    void N56Click();
    void N58Click();
    void N59Click();
    void N61Click();
    void N70Click();  // 编辑章节内容
    void N71Click();  // 编辑章节属性
    void N93Click();  // 新增章节
    void N94Click();  // 插入章节
    void N80Click();  // 导入本地文件
    void N95Click();
    void N96Click();
    void N97Click();
    void N98Click();   // 同步网络顺序
    void N76Click();   // 章节名称及分卷名称
    void N82Click();   // 删除
    void N101Click();  // 加入过滤
    void mululvColumnClick(int column);

    // A site job is under way (its end is told by siteJobEnded()).
    bool siteJobRunning() const;

    QTreeWidget* mululv() const { return mululv_; }
    QMenu* zjmenu() const { return zjmenu_.menu(); }
    QMenu* glmenu() const { return glmenu_; }
    Tzjform* zjform();
    Tzjsxform* zjsxform();

  signals:
    // A site job ended and the list shows its result.
    void siteJobEnded();
    // Read marks changed or chapters went: the novel's unread count is to be drawn again.
    void unreadChanged(int bookid);
    // A row of mululv or newdlv was selected or clicked: show the chapter.
    void chapterPicked();
    // The jump commands of zjmenu: "noread", "last", "next", "first", "end".
    void jumpRequested(const QString& word);
    // The text editor closed: show the selected chapter again.
    void chapterEdited();
    // The chapter on screen was renamed or filtered: fill the page again from the selection,
    // or leave it empty when nothing is selected any more.
    void shownChapterChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class Tzjsxform;
    friend class Tzjform;
    void wireMenus();
    void wireFilterMenu();
    QTreeWidgetItem* makeRow(const ChapterRow& row) const;
    void zjsxformSave();
    void moveRow(QTreeWidgetItem* moving, QTreeWidgetItem* target);
    void startDrag();
    void siteSyncOrder(int bookid);
    void siteReread(int bookid, QTreeWidgetItem* row);
    class SiteSink;
    void startSiteJob(SiteListJob::Kind kind, int bookid, int zhangjieid, std::string rowUrl);
    void siteJobFinished(std::uint64_t id, const std::optional<ChapterEntry>& entry);
    void setSiteCommandsEnabled(bool enabled);

    Library& library_;
    Settings& settings_;
    QPointer<QWidget> root_;
    QPointer<QTreeWidget> mululv_;
    QPointer<QTreeWidget> newdlv_;
    CommandMenu zjmenu_;
    QPointer<QMenu> glmenu_;
    QPointer<QAction> N98_;
    QPointer<QAction> N76_;
    QPointer<QAction> N112_;
    Tzjform* zjform_ = nullptr;
    Tzjsxform* zjsxform_ = nullptr;
    int bookid_ = 0;
    // The chapter the attributes dialog edits, or the row a new chapter goes in front of.
    int sxBookid_ = 0;
    int sxId_ = 0;
    bool sxLatest_ = false;
    QPoint pressPos_;
    QTreeWidgetItem* pressRow_ = nullptr;
    std::unique_ptr<SiteListJob> siteJob_;
    std::uint64_t siteJobId_ = 0;
    std::uint64_t lastSiteJobId_ = 0;
    bool updateRunning_ = false;
    QPointer<const ViewTabs> tabs_;
};

}  // namespace lumo::ui
