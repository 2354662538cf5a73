#include "updating/ui/updatecontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ui/qgbk.h"
#include "library/novelfiles.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tpitem.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"
#include "shell/ui/tmainform.h"
#include "updating/tthreaddown.h"

namespace lumo::ui {

namespace {

// Button pictures: 4 idle, 5 while an update runs (the button then stops it).
constexpr int kIdleImage = 4;
constexpr int kRunningImage = 5;

const QString kBusy = QStringLiteral("当前有小说正在更新，不可以同时更新多本小说!");
const QString kBusyHere = QStringLiteral("当前下载更新进程执行中，不可以执行该操作!");

}  // namespace

// Hands the worker's reports to the GUI thread. The worker calls it on its own thread; the
// controller stops every update before it goes, and a stopped update reports nothing more, so
// the pointer stays good for every call. Calls still queued when it goes are discarded by Qt.
class UpdateControl::Sink : public DownSink {
  public:
    Sink(UpdateControl* control, std::uint64_t id) : control_(control), id_(id) {}

    void status(int panel, std::string textGbk) override {
        UpdateControl* u = control_;
        const std::uint64_t id = id_;
        QMetaObject::invokeMethod(
            u, [u, id, panel, text = std::move(textGbk)] { u->onStatus(id, panel, text); },
            Qt::QueuedConnection);
    }

    void listFailed(std::string textGbk) override {
        UpdateControl* u = control_;
        const std::uint64_t id = id_;
        QMetaObject::invokeMethod(
            u, [u, id, text = std::move(textGbk)] { u->onListFailed(id, text); },
            Qt::QueuedConnection);
    }

    void finished() override {
        UpdateControl* u = control_;
        const std::uint64_t id = id_;
        QMetaObject::invokeMethod(
            u, [u, id] { u->onFinished(id); }, Qt::QueuedConnection);
    }

  private:
    UpdateControl* control_;
    std::uint64_t id_;
};

UpdateControl::UpdateControl(Library& library, Bookshelf& bookshelf, ChapterList& chapters,
                             QWidget* root)
    : library_(library), bookshelf_(bookshelf), chapters_(chapters), root_(root) {
    if (root) {
        downb_ = root->findChild<QAbstractButton*>(QStringLiteral("downb"));
        downallb_ = root->findChild<QAbstractButton*>(QStringLiteral("downallb"));
        downsb_ = root->findChild<QStatusBar*>(QStringLiteral("downsb"));
        downtime_ = root->findChild<QTimer*>(QStringLiteral("downtime"));
    }
    if (downsb_) {
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("downsb%1").arg(i + 1);
            panels_[i] = downsb_->findChild<QLabel*>(name);
            if (!panels_[i]) {
                // As the main window makes them: panel 1 takes the rest of the row.
                auto* label = new QLabel(downsb_);
                label->setObjectName(name);
                if (i == 0) {
                    label->setFixedWidth(Tmainform::kStatusPanel0Width);
                } else {
                    label->setMinimumWidth(Tmainform::kStatusPanel1MinWidth);
                    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                }
                downsb_->addWidget(label, i);
                panels_[i] = label;
            }
            // Novel and chapter names are shown as they are.
            makePlainLabel(panels_[i]);
        }
    }
    if (!downtime_) {
        downtime_ = new QTimer(this);
        downtime_->setObjectName(QStringLiteral("downtime"));
    }
    downtime_->setInterval(100);
    downtime_->stop();
    connect(downtime_, &QTimer::timeout, this, [this] { downtimeTimer(); });

    // Idle: no bar, buttons ready to start.
    setButtons(false);
    if (downsb_) downsb_->hide();
    if (downb_) connect(downb_, &QAbstractButton::clicked, this, [this] { downbClick(); });
    if (downallb_) connect(downallb_, &QAbstractButton::clicked, this, [this] { downallbClick(); });
    wireMenus();

    connect(&bookshelf_, &Bookshelf::updateRequested, this,
            [this](int bookid) { startdown(bookid, TThreadDown::kListAndBlank); });
    connect(&bookshelf_, &Bookshelf::stopRequested, this, [this] { stopdown(); });
}

UpdateControl::~UpdateControl() {
    // Once stopped, the worker calls the sink no more: nothing reaches this object after it.
    if (current_) current_->stop();
    bookshelf_.setUpdateRunning(false);
    chapters_.setUpdateRunning(false);
}

void UpdateControl::wireMenus() {
    // "下载更新" and "停止更新" of bookmenu are the bookshelf's items; they reach this object
    // through its signals.
    if (QAction* a = bookshelf_.addCommand("N16", QStringLiteral("更新全部")))
        connect(a, &QAction::triggered, this, [this] { N16Click(); });
    // "重新下载" of zjmenu: in front of the chapter list's own item, in this order.
    const MenuPlace redown{MenuPlace::Front, "zjredown", "重新下载"};
    QAction* n73 = chapters_.addCommand("N73", QStringLiteral("选中章节"), redown);
    QAction* n74 = chapters_.addCommand("N74", QStringLiteral("空白章节"), redown);
    if (n73) connect(n73, &QAction::triggered, this, [this] { N73Click(); });
    if (n74) connect(n74, &QAction::triggered, this, [this] { N74Click(); });
}

// ---------------------------------------------------------------------------------------------
// Start and end

void UpdateControl::startdown(int bookid, int mode) {
    // One update at a time: a second one would leave the first without its end routine.
    if (bookid <= 0 || updateRunning()) return;
    TPItem* node = bookshelf_.getbn(bookid);
    std::string name;
    std::string url;
    if (node) {
        name = node->name;
        url = node->muluurl;
    } else {
        url = chapters_.novelUrl(bookid);
    }
    std::vector<int> selected;
    if (mode == TThreadDown::kSelected) {
        selected = chapters_.selectedChapterIds();
    }

    const std::uint64_t id = ++lastId_;
    runningId_ = id;
    bookshelf_.setUpdateRunning(true);
    chapters_.setUpdateRunning(true);
    startedAt_ = std::filesystem::file_time_type::clock::now();
    listFailure_.clear();
    bookshelf_.setUpdating(bookid, true);
    setPanel(0, fromGbk(TThreadDown::startNovelText(name)));
    setPanel(1, fromGbk(TThreadDown::startText()));
    setButtons(true);
    if (downsb_) downsb_->show();

    // The previous update has ended or been stopped: its thread writes nothing more. The
    // number of connections is what the settings dialog saved last.
    current_ = std::make_unique<TThreadDown>(library_, bookid, mode, std::move(url),
                                             std::move(selected), std::make_shared<Sink>(this, id),
                                             TThreadDown::savedConnections());
    current_->start();
}

void UpdateControl::onStatus(std::uint64_t id, int panel, const std::string& textGbk) {
    // Queued before a stop, or from an update that is no longer the running one.
    if (id != runningId_) return;
    setPanel(panel, fromGbk(textGbk));
}

void UpdateControl::onListFailed(std::uint64_t id, const std::string& textGbk) {
    if (id != runningId_) return;
    listFailure_ = fromGbk(textGbk);
    setPanel(1, listFailure_);
}

void UpdateControl::onFinished(std::uint64_t id) {
    if (id != runningId_) return;
    enddown();
}

void UpdateControl::enddown() {
    const int bookid = current_ ? current_->bookid() : 0;
    if (current_) current_->stop();
    runningId_ = 0;
    bookshelf_.setUpdateRunning(false);
    chapters_.setUpdateRunning(false);
    // The node is looked up now: the novel may have gone while it was updated.
    if (TPItem* node = bookid ? bookshelf_.getbn(bookid) : nullptr) {
        checkredrawmulu(bookid);
        bookshelf_.redrawbookx(bookid, node);
        bookshelf_.setUpdating(bookid, false);
    }
    setButtons(false);
    // A novel left without its chapter list keeps the reason in sight until the next update.
    if (!listFailure_.isEmpty()) {
        setPanel(1, listFailure_);
        return;
    }
    setPanel(1, fromGbk(TThreadDown::stoppedText()));
    if (downsb_) downsb_->hide();
}

void UpdateControl::stopdown() {
    if (downtime_) downtime_->stop();
    if (updateRunning()) enddown();
    setPanel(1, fromGbk(TThreadDown::stoppedText()));
    setButtons(false);
    if (downsb_) downsb_->hide();
}

void UpdateControl::checkredrawmulu(int bookid) {
    if (bookid == 0 || chapters_.currentNovel() != bookid) return;
    const int kept = chapters_.redrawKeepingSelection();
    if (kept && fetchedThisRun(bookid, kept))
        emit shownChapterFetched();  // the chapter shown was fetched again: show the new text
}

bool UpdateControl::fetchedThisRun(int bookid, int zhangjieid) const {
    const auto written = chapterFileTime(bookid, zhangjieid);
    // File times come from a coarse clock and may lag the start by a tick; a second's grace
    // at worst shows an unchanged chapter once more.
    return written && *written >= startedAt_ - std::chrono::seconds(1);
}

void UpdateControl::setButtons(bool running) {
    const QIcon icon = QApplication::style()->standardIcon(running ? QStyle::SP_BrowserStop
                                                                   : QStyle::SP_BrowserReload);
    const int image = running ? kRunningImage : kIdleImage;
    if (downallb_) {
        Tmainform::setImageIndex(downallb_, image);
        downallb_->setIcon(icon);
        downallb_->setText(running ? QStringLiteral("停止更新") : QStringLiteral("更新全部"));
    }
    if (downb_) {
        Tmainform::setImageIndex(downb_, image);
        downb_->setIcon(icon);
        downb_->setText(running ? QStringLiteral("停止更新") : QStringLiteral("更新"));
    }
}

void UpdateControl::setPanel(int panel, const QString& text) {
    if (panel < 0 || panel > 1 || !panels_[panel]) return;
    panels_[panel]->setText(text);
    panels_[panel]->setToolTip(toolTipText(text));  // a long name is cut off
}

// ---------------------------------------------------------------------------------------------
// Commands

void UpdateControl::downbClick() {
    if (Tmainform::imageIndex(downb_) == kRunningImage) {
        stopdown();
        return;
    }
    if (const int bookid = chapters_.currentNovel()) startdown(bookid, TThreadDown::kListAndBlank);
}

void UpdateControl::downallbClick() {
    if (Tmainform::imageIndex(downb_) == kRunningImage) {
        stopdown();
        return;
    }
    cursor_ = 0;
    if (downtime_) downtime_->start();
}

void UpdateControl::N14Click() { bookshelf_.N14Click(); }

void UpdateControl::N16Click() {
    if (updateRunning()) {
        tsxx(kBusy, root_);
        return;
    }
    cursor_ = 0;
    if (downtime_) downtime_->start();
}

void UpdateControl::N15Click() { stopdown(); }

void UpdateControl::N73Click() {
    const int bookid = chapters_.currentNovel();
    if (!bookid) return;
    if (!chapters_.selectedRow()) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    if (updateRunning()) {
        tsxx(kBusyHere, root_);
        return;
    }
    startdown(bookid, TThreadDown::kSelected);
}

void UpdateControl::N74Click() {
    const int bookid = chapters_.currentNovel();
    if (!bookid) return;
    if (updateRunning()) {
        tsxx(kBusyHere, root_);
        return;
    }
    startdown(bookid, TThreadDown::kBlankOnly);
}

void UpdateControl::downtimeTimer() {
    if (updateRunning()) return;  // the next tick looks again
    if (const auto [index, bookid] = bookshelf_.nextNovelToUpdate(cursor_); bookid) {
        cursor_ = index;
        startdown(bookid, TThreadDown::kListAndBlank);
        return;
    }
    if (downtime_) downtime_->stop();
}

}  // namespace lumo::ui
