#pragma once
// The window "我的网络书架": the service's list of the user's novels, searched, sorted,
// reordered by dragging, marked, deleted, added to the local bookshelf and saved back. The
// rows live in a WebstackList; the list view only shows them. Made once and reused; modal.
#include <QDialog>

#include "service/webstacklist.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumo::ui {

class ServiceControl;

class Twebstack : public QDialog {
    Q_OBJECT
  public:
    Twebstack(ServiceControl& control, QWidget* parent = nullptr);

    QLineEdit* RzEdit1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;  // 搜索
    QPushButton* RzButton6 = nullptr;     // 刷新
    QCheckBox* RzCheckBox1 = nullptr;     // 全选
    QPushButton* RzButton1 = nullptr;     // 反选
    QPushButton* RzBitBtn2 = nullptr;     // 下载
    QPushButton* RzBitBtn1 = nullptr;     // 下载全部
    QPushButton* RzBitBtn3 = nullptr;     // 删除
    QPushButton* RzBitBtn4 = nullptr;     // 删除全部
    QPushButton* RzBitBtn5 = nullptr;     // 保存
    QLabel* Label1 = nullptr;
    QTreeWidget* RzListView1 = nullptr;

    const service::WebstackList& list() const { return list_; }
    // Index of the selected row, -1 for none.
    int selectedRow() const;
    // True while the list is read from or saved to the service.
    bool busy() const { return busy_; }

    void RzButton6Click();     // reload from the service
    void SpeedButton1Click();  // search onwards from the selected row, wrapping once
    void RzCheckBox1Click();
    void RzButton1Click();
    void RzBitBtn2Click();
    void RzBitBtn1Click();
    void RzBitBtn3Click();
    void RzBitBtn4Click();
    void RzBitBtn5Click();
    void RzListView1ColumnClick(int column);
    // RzListView1DragDrop: the dragged row goes in front of the target row.
    void dropRow(int dragged, int target);

  signals:
    // The list has been reloaded from the service (or the reload failed).
    void refreshed();
    void saved();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The view drawn again from the rows, with the row `select` selected (-1: none).
    void fill(int select);
    void syncChecks();
    void setBusy(bool busy);
    bool dragEvent(QEvent* event);

    ServiceControl& control_;
    service::WebstackList list_;
    bool busy_ = false;
    bool filling_ = false;
    // Counts showings: a reload answered after the window closed is dropped.
    unsigned generation_ = 0;
    // The opening whose list the running reload fills.
    unsigned reloadFor_ = 0;
    int dragRow_ = -1;
};

}  // namespace lumo::ui
