#pragma once
// The bookshelf tree `booktree`: categories and novels, their dialogs, moving and deleting.
// The controller finds its widgets by objectName under the main window and fills them:
// booktree (QTreeWidget), bookmenu (QMenu), RzToolButton15/16/17, skey, SpeedButton9. Any of
// them may be missing; menu items already present (same objectName) are reused, not duplicated.
// The controller owns booktree and bookmenu: other controllers add their commands to bookmenu
// through addCommand and learn of its events through its signals.
// The caller owns the controller; it may outlive the widgets.
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>
#include <array>
#include <string>
#include <utility>

#include "base/ui/commandmenu.h"

class QAbstractButton;
class QTreeWidgetItem;
class QWidget;

namespace lumo {
class Library;
class Settings;
}  // namespace lumo

namespace lumo::ui {

class ChapterList;
class TPItem;
class Tbtform;
class Tsbform;
class ViewTabs;

class Bookshelf : public QObject {
    Q_OBJECT
  public:
    Bookshelf(Library& library, Settings& settings, QWidget* root);
    ~Bookshelf() override;

    // --- The rest of the program -------------------------------------------------------------
    // A command of another controller in bookmenu (nullptr without the menu); the caller
    // connects it.
    QAction* addCommand(const char* name, const QString& caption, const MenuPlace& place = {});
    // While an update runs no other starts from here (the update controls say so).
    void setUpdateRunning(bool running) { updateRunning_ = running; }
    bool updateRunning() const { return updateRunning_; }
    // The view tabs and the chapter list of the current novel: "小说属性" on the toolbar shows
    // the current novel while view 4 (current reading) is in front. Either may be nullptr.
    void setReadingState(const ViewTabs* tabs, const ChapterList* chapters);
    // The update-all walk: the position (in tree order) and bookid of the first novel after
    // position `after` that updates with the others (downtype 0), its category opened; -1 and
    // 0 when there is none.
    std::pair<int, int> nextNovelToUpdate(int after);

    // --- Drawing ------------------------------------------------------------------------------
    void drawbookpanel();
    void drawbookpanelx(int typeid_, TPItem* category);
    static void BoldTreeNode(QTreeWidgetItem* node, bool bold);
    void redrawbookx(int bookid, TPItem* node = nullptr);
    void redrawbook(int bookid, int count, TPItem* node = nullptr);
    // Picture 3 while the novel is updated, 2 otherwise.
    void setUpdating(int bookid, bool updating);

    // --- Finding ------------------------------------------------------------------------------
    TPItem* getbn(int bookid) const;
    TPItem* getbtn(const std::string& typeName);  // creates the category when missing
    QTreeWidgetItem* rootNode() const;
    QTreeWidgetItem* selectedNode() const;

    // --- Categories and novels (names are GBK) ------------------------------------------------
    TPItem* newbookt_do(const std::string& name);
    void editbookt_do(const std::string& name);
    void newbook(const std::string& title, const std::string& author, const std::string& typeName,
                 const std::string& url, const std::string& exact);
    void newbook_do(const std::string& title, const std::string& author,
                    const std::string& typeName, const std::string& url, int downtype,
                    bool duplicateCheck);
    void editbook_do(const std::string& title, const std::string& author,
                     const std::string& typeName, const std::string& url, int downtype);
    void booktreemove(QTreeWidgetItem* moving, QTreeWidgetItem* target);
    void delebook(QTreeWidgetItem* node, bool force);
    void delebookt(TPItem* category);
    void bookshuxing(QTreeWidgetItem* node);
    void bookviewurl(QTreeWidgetItem* node);

    // --- Drag and drop ------------------------------------------------------------------------
    // May a drag start on this node (category or novel)?
    static bool canDrag(QTreeWidgetItem* node);
    // May the selected node be dropped on target?
    bool canDrop(QTreeWidgetItem* target) const;
    // The drop: moves the selected node before/into target when allowed.
    void dropOn(QTreeWidgetItem* target);

    // --- Commands -----------------------------------------------------------------------------
    void N4Click();   // 新增小说 (menu)
    void N5Click();   // 小说属性
    void N6Click();   // 访问网页
    void N7Click();   // 删除小说
    void N9Click();   // 新增分类
    void N10Click();  // 修改分类
    void N12Click();  // 删除分类
    void N14Click();  // 下载更新
    void N15Click();  // 停止更新
    void RzToolButton15Click();
    void RzToolButton16Click();
    void SpeedButton9Click();

    QTreeWidget* booktree() const { return booktree_; }
    Tbtform* btform();
    Tsbform* sbform();
    QTreeWidgetItem* editnode() const { return editnode_; }

  signals:
    // Start an update of one novel (whole chapter list and blank chapters).
    void updateRequested(int bookid);
    // Stop the running update.
    void stopRequested();
    // A novel is being deleted: whoever shows it lets go of it now.
    void novelDeleting(int bookid);
    // The tree's double click: read the selected novel.
    void readRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void wireMenu();
    // Picture n (0 root, 1 category, 2 novel, 3 novel being updated) and its number.
    void setPicture(QTreeWidgetItem* node, int n) const;
    // A novel node with its record, not yet in the tree.
    TPItem* makeNovelNode(int bookid, const std::string& title, const std::string& author,
                          const std::string& url, int downtype, int noreadcount) const;
    void btformConfirm();
    void sbformConfirm();
    void refillCategories(const std::string& select);
    void startDrag();

    Library& library_;
    Settings& settings_;
    std::array<QIcon, 4> pictures_;
    QPointer<QWidget> root_;
    QPointer<QTreeWidget> booktree_;
    CommandMenu bookmenu_;
    QPointer<QLineEdit> skey_;
    Tbtform* btform_ = nullptr;
    Tsbform* sbform_ = nullptr;
    QTreeWidgetItem* editnode_ = nullptr;
    QPoint pressPos_;
    QTreeWidgetItem* pressNode_ = nullptr;
    bool updateRunning_ = false;
    QPointer<const ViewTabs> tabs_;
    QPointer<const ChapterList> chapters_;
};

}  // namespace lumo::ui
