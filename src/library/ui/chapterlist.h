#pragma once
// The chapter list `mululv` of the current novel: drawing in four orders, the commands of
// `zjmenu`, moving chapters by drag and drop, the filter menu `glmenu`, importing a text file,
// and the two chapter dialogs. Widgets are found by objectName under the main window:
// mululv (QTreeWidget, five columns), zjmenu (QMenu, with the checkable N112 "移动锁定"),
// glmenu (QMenu), newdlv (QTreeWidget, optional). Missing menu items are created.
// The caller owns the controller; it may outlive the widgets.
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

class ChapterList : public QObject {
    Q_OBJECT
  public:
    ChapterList(Library& library, Settings& settings, QWidget* root);
    ~ChapterList() override;

    // The novel whose chapters the list shows (0: none). Set by whoever opens a novel.
    void setCurrentNovel(int bookid) { bookid_ = bookid; }
    int currentNovel() const { return bookid_; }

    // --- Hooks to the rest of the program (all optional) ---------------------------------
    // The novel's unread count changed: redraw its bookshelf node.
    std::function<void(int bookid)> redrawbookx;
    // Jump in the reader view: "noread", "last", "next", "first", "end".
    std::function<void(const QString& word)> zjviewt;
    // Show the selected chapter in the reader view again (after the text editor closes).
    std::function<void()> zjview;
    // The chapter shown was renamed, filtered or fetched again: the reader view fills its page
    // again from the selection, or leaves it empty when nothing is selected any more.
    std::function<void()> redrawView;
    // True while an update runs.
    std::function<bool()> updateRunning;
    // Main view state (3: latest updates).
    std::function<int()> viewState;
    // Opens an address with the desktop's handler.
    std::function<void(const std::string& url)> openUrl;
    // The chapter list address (muluurl) of a novel, GBK; "" when unknown. Default: looked up
    // in the library.
    std::function<std::string(int bookid)> novelUrl;
    // "同步网络顺序" and "章节名称及分卷名称" for the current novel; the second gets the first
    // selected row. Both are set at construction to start the site job (SiteListJob), which
    // redraws the list or updates the row when it ends; its commands are disabled meanwhile.
    std::function<void(int bookid)> syncSiteOrder;
    std::function<void(int bookid, QTreeWidgetItem* row)> rereadNameAndVolume;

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
    QMenu* zjmenu() const { return zjmenu_; }
    QMenu* glmenu() const { return glmenu_; }
    Tzjform* zjform();
    Tzjsxform* zjsxform();

  signals:
    // A site job ended and the list shows its result.
    void siteJobEnded();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class Tzjsxform;
    friend class Tzjform;
    void wireMenus();
    QTreeWidgetItem* makeRow(const ChapterRow& row) const;
    void selectedIds(std::vector<int>& ids) const;
    void zjsxformSave();
    void moveRow(QTreeWidgetItem* moving, QTreeWidgetItem* target);
    void startDrag();
    std::string findNovelUrl(int bookid);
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
    QPointer<QMenu> zjmenu_;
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
};

}  // namespace lumo::ui
