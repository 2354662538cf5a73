#pragma once
// The window side of the update worker: the buttons "更新" (downb) and "更新全部" (downallb),
// the status bar downsb, the update-all timer downtime, and the update commands of bookmenu
// and zjmenu (added through the bookshelf and the chapter list, their owners). Its own widgets
// are found by objectName under the main window; any may be missing.
// The worker's reports reach the GUI thread through queued calls; a report from an update
// that is no longer the running one is dropped.
// The caller owns the controller. The library and the two controllers it is given must
// outlive it; the widgets need not.
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QStatusBar;
class QTimer;
class QWidget;

namespace lumo {
class Library;
class TThreadDown;
}  // namespace lumo

namespace lumo::ui {

class Bookshelf;
class ChapterList;

class UpdateControl : public QObject {
    Q_OBJECT
  public:
    // Fills the update hooks of bookshelf and chapters.
    UpdateControl(Library& library, Bookshelf& bookshelf, ChapterList& chapters, QWidget* root);
    ~UpdateControl() override;

    // An update is running (the status bar is shown) until its end routine has run.
    bool updateRunning() const { return runningId_ != 0; }
    // The update started last, or nullptr.
    TThreadDown* current() const { return current_.get(); }
    // The update-all cursor: an index into the bookshelf tree's nodes in tree order.
    int cursor() const { return cursor_; }

    // Starts an update of one novel in the given mode (TThreadDown's mode constants).
    void startdown(int bookid, int mode);
    void enddown();
    void stopdown();
    void checkredrawmulu(int bookid);

    void downbClick();
    void downallbClick();
    void N14Click();  // 下载更新
    void N16Click();  // 更新全部
    void N15Click();  // 停止更新
    void N73Click();  // 重新下载 / 选中章节
    void N74Click();  // 重新下载 / 空白章节
    void downtimeTimer();

  signals:
    // The update fetched the chapter on screen again: show its new text.
    void shownChapterFetched();

  private:
    class Sink;
    // A report of the worker, on the GUI thread; `id` names the update that sent it.
    void onStatus(std::uint64_t id, int panel, const std::string& textGbk);
    void onFinished(std::uint64_t id);
    void onListFailed(std::uint64_t id, const std::string& textGbk);
    void setButtons(bool running);
    void setPanel(int panel, const QString& text);
    void wireMenus();
    // Whether the chapter's text file was written since the running update started.
    bool fetchedThisRun(int bookid, int zhangjieid) const;

    Library& library_;
    Bookshelf& bookshelf_;
    ChapterList& chapters_;
    QPointer<QWidget> root_;
    QPointer<QAbstractButton> downb_;
    QPointer<QAbstractButton> downallb_;
    QPointer<QStatusBar> downsb_;
    QPointer<QLabel> panels_[2];
    QPointer<QTimer> downtime_;

    std::unique_ptr<TThreadDown> current_;
    std::uint64_t lastId_ = 0;     // ids of started updates, counting up
    std::uint64_t runningId_ = 0;  // the update whose reports count; 0 when idle
    // When the running update started: a chapter file written since was fetched by it.
    std::filesystem::file_time_type startedAt_;
    // Why the running update got no chapter list; kept on the status bar when it ends.
    QString listFailure_;
    int cursor_ = 0;
};

}  // namespace lumo::ui
