#pragma once
// "搜索配置": which search sites the search asks, in which order. The list widget mirrors a
// SearchSiteList; every command changes the list and draws it again. Saving writes
// db/searchset.dat; "上传" and "下载" copy the list to and from the user's account on the
// service as jobs on a worker thread, with the two buttons disabled meanwhile.
#include <QDialog>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>

#include "search/searchsitelist.h"
#include "service/account.h"
#include "service/replies.h"
#include "service/serviceframe.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumo::ui {

class Tbssform : public QDialog {
    Q_OBJECT
  public:
    explicit Tbssform(QWidget* parent = nullptr);
    ~Tbssform() override;

    // --- What the account side provides (wired by the program; tests set their own) ------------
    // The service the lists go to and come from.
    service::ServiceFrame frame;
    // checklogin: the login dialog when nobody is logged in; then whether someone is.
    std::function<bool()> checklogin;
    // The current account (a copy goes to the job).
    std::function<service::Account()> account;
    // After a rejected account: opens the login dialog (the menu item "用户登录").
    std::function<void()> showLogin;

    // The list file (default db/searchset.dat in the program folder).
    void setListPath(std::string path) { listPath_ = std::move(path); }
    const std::string& listPath() const { return listPath_; }

    const search::SearchSiteList& list() const { return list_; }
    // An upload or download is on its way.
    bool busy() const { return job_ != nullptr; }

    // --- Handlers ----------------------------------------------------------------------------
    void FormShow();                        // the dialog is shown: "刷新重置"
    void Button7Click();                    // "刷新重置"
    void RzCheckBox1Click();                // "全选"
    void RzBitBtn1Click();                  // "反选"
    void RzBitBtn3Click();                  // "按启用排序"
    void ListView1ColumnClick(int column);  // a header
    // Dragging: whether the selected row may be dropped on `row`, and the drop itself.
    bool ListView1DragOver(QTreeWidgetItem* row) const;
    void ListView1DragDrop(QTreeWidgetItem* row);
    void SpeedButton1Click();  // "搜索" beside skey
    void RzBitBtn5Click();     // "保存"
    void RzBitBtn2Click();     // "上传"
    void RzBitBtn4Click();     // "下载"

    QTreeWidget* ListView1;
    QCheckBox* RzCheckBox1;
    QPushButton* RzBitBtn1;
    QPushButton* RzBitBtn3;
    QPushButton* Button7;
    QLineEdit* skey;
    QToolButton* SpeedButton1;
    QPushButton* RzBitBtn5;
    QPushButton* RzBitBtn2;
    QPushButton* RzBitBtn4;

  signals:
    // An upload or download has ended and its notice has been shown.
    void jobFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Job;
    void drawList(int current = -1);
    int rowOf(const QTreeWidgetItem* item) const;
    int selectedRow() const;
    void rowChecked(QTreeWidgetItem* item);
    void startJob(std::function<service::ReplyKind()> work,
                  std::function<void(service::ReplyKind)> then);
    bool loggedIn();

    search::SearchSiteList list_;
    std::string listPath_;
    std::shared_ptr<Job> job_;
    bool drawing_ = false;
    QPoint pressPos_;
    bool pressed_ = false;  // the left button went down on a row, off its check box
};

}  // namespace lumo::ui
