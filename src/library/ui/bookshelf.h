#pragma once
// The bookshelf tree `booktree`: categories and novels, their dialogs, moving and deleting.
// The controller finds its widgets by objectName under the main window and fills them:
// booktree (QTreeWidget), bookmenu (QMenu), RzToolButton15/16/17, skey, SpeedButton9. Any of
// them may be missing; menu items already present (same objectName) are reused, not duplicated.
// A double click on a novel reads it: that is the reader's command (N19), wired by the caller.
// The caller owns the controller; it may outlive the widgets.
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>
#include <functional>
#include <string>

class QAbstractButton;
class QTreeWidgetItem;
class QWidget;

namespace lumo {
class Library;
class Settings;
}  // namespace lumo

namespace lumo::ui {

class TPItem;
class Tbtform;
class Tsbform;

class Bookshelf : public QObject {
    Q_OBJECT
  public:
    Bookshelf(Library& library, Settings& settings, QWidget* root);
    ~Bookshelf() override;

    // --- Hooks to the rest of the program (all optional) ---------------------------------
    // Start an update of one novel (whole chapter list and blank chapters) as the current one.
    std::function<void(int bookid)> startUpdate;
    // True while an update runs.
    std::function<bool()> updateRunning;
    // Stop the running update.
    std::function<void()> stopdown;
    // A novel is being deleted: the reader view lets go of it if it is the current novel.
    std::function<void(int bookid)> delbcheckvm;
    // Main view state (4: current reading) and the current novel's id (0: none).
    std::function<int()> viewState;
    std::function<int()> currentNovelId;
    // Opens an address in the user's web browser (default: the desktop's handler).
    std::function<void(const std::string& url)> openUrl;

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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void wireMenu(QMenu* menu);
    TPItem* addNovelNode(TPItem* category, int bookid, const std::string& title,
                         const std::string& author, const std::string& url, int downtype,
                         int noreadcount);
    void btformConfirm();
    void sbformConfirm();
    void refillCategories(const std::string& select);
    void startDrag();

    Library& library_;
    Settings& settings_;
    QPointer<QWidget> root_;
    QPointer<QTreeWidget> booktree_;
    QPointer<QMenu> bookmenu_;
    QPointer<QLineEdit> skey_;
    Tbtform* btform_ = nullptr;
    Tsbform* sbform_ = nullptr;
    QTreeWidgetItem* editnode_ = nullptr;
    QPoint pressPos_;
    QTreeWidgetItem* pressNode_ = nullptr;
};

}  // namespace lumo::ui
