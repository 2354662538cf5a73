/*
 * Drives the portal side of the main window from tab switches, the toolbar and the menu: it points
 * the host's browser at the portal, top list and service pages, fills the top lists tree and the
 * latest updates list, and rotates the service notices in the status label. Service fetches run on
 * the shared ServiceRunner with a copy of the frame, and their results come back to this object.
 * The widgets are held by QPointer, so each method first checks that its widget still exists.
 */
#include "service/ui/portalcontrol.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "service/portal.h"
#include "service/servicetexts.h"
#include "service/ui/servicecontrol.h"
#include "service/ui/servicehost.h"
#include "service/ui/servicerunner.h"
#include "service/ui/uihelpers.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {
namespace {

// The top lists tree keeps a link's href (GBK) here.
constexpr int kHrefRole = Qt::UserRole;

// Icons come from the current application style.
QIcon styleIcon(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

// Returns the selected top-level row with the lowest row number, or null; child rows are ignored
// and the current item plays no part. Example: rows 5 and 2 selected gives row 2.
QTreeWidgetItem* firstSelected(QTreeWidget* list) {
    if (!list || !list->selectionModel()) return nullptr;
    int best = -1;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        if (!i.parent().isValid() && (best < 0 || i.row() < best)) best = i.row();
    return best < 0 ? nullptr : list->topLevelItem(best);
}

// Depth below the top: the root is 0, a list 1, a link 2; toptreeview passes it on to pick the
// page.
int level(const QTreeWidgetItem* node) {
    int n = 0;
    for (auto* p = node->parent(); p; p = p->parent()) ++n;
    return n;
}

}  // namespace

PortalControl::PortalControl(Library& library, ServiceHost& host, ServiceRunner& runner,
                             const service::ServiceFrame& frame, const ServiceWidgets& widgets,
                             QObject* parent)
    : QObject(parent),
      library_(library),
      host_(host),
      runner_(runner),
      frame_(frame),
      toptree_(widgets.toptree),
      newdlv_(widgets.newdlv),
      txtadvlab_(widgets.txtadvlab),
      txtadvtime_(widgets.txtadvtime) {
    // Both a click and a move of the current item open the chosen node's page; clicking the item
    // that is already current still arrives through itemClicked.
    if (toptree_) {
        connect(toptree_, &QTreeWidget::itemClicked, this, [this] { toptreeview(); });
        connect(toptree_, &QTreeWidget::currentItemChanged, this, [this] { toptreeview(); });
    }
    if (txtadvlab_) {
        // Notice texts come from the service: shown as text, never as markup.
        makePlainLabel(txtadvlab_);
        // The filter realigns the notice on resize and opens its page on a left click.
        txtadvlab_->installEventFilter(this);
    }
}

// Example: switching to tab 2 loads the portal page and, while the tree is still empty, starts
// building the top lists; tab 4 does nothing here.
void PortalControl::tabShown(int tab) {
    if (tab == 1 || tab == 2) host_.navigate(fromGbk(frame_.portalUrl()));
    if (tab == 2 && toptree_ && toptree_->topLevelItemCount() == 0) drawtoptree();
    if (tab == 3 && newdlv_) {
        if (newdlv_->topLevelItemCount() == 0) drawnewdlv();
        // Tab 3 ends with a row selected whenever there is one, so refrebClick has a selection to
        // keep.
        if (!firstSelected(newdlv_) && newdlv_->topLevelItemCount() > 0)
            newdlv_->setCurrentItem(newdlv_->topLevelItem(0));
    }
}

QString PortalControl::failedLoadWords(const QUrl& url) const {
    const QString base = fromGbk(frame_.baseUrl());
    // Only addresses starting with the base URL, compared without case, get the message; with an
    // empty base none does.
    if (base.isEmpty() || !url.toString().startsWith(base, Qt::CaseInsensitive)) return {};
    return QStringLiteral("无法连接到 LumoPage 服务（%1），请确认服务已经启动。")
        .arg(base);
}

void PortalControl::drawtoptree() {
    if (!toptree_) return;
    toptree_->clear();
    // The root is shown at once; the lists are added under it when the fetch answers.
    auto* root = new QTreeWidgetItem(toptree_, {QString::fromUtf8(service::text::kTopListsRoot)});
    root->setIcon(0, styleIcon(QStyle::SP_DriveNetIcon));
    // Each build takes a new number and its reply carries that number, so an older fetch answering
    // after a newer build began is ignored.
    const unsigned build = ++toptreeBuild_;
    // The frame is copied into the job, so the worker thread does not read this object.
    runner_.run<std::vector<service::TopList>>(
        [frame = frame_] { return service::fetchTopLists(frame); }, this,
        [this, build](std::vector<service::TopList> lists) {
            // The reply is also dropped when the tree is gone or has been cleared since, which
            // would leave no root to fill.
            if (build != toptreeBuild_ || !toptree_ || toptree_->topLevelItemCount() == 0) return;
            QTreeWidgetItem* root = toptree_->topLevelItem(0);
            for (const service::TopList& list : lists) {
                auto* node = new QTreeWidgetItem(root, {fromGbk(list.name)});
                node->setIcon(0, styleIcon(QStyle::SP_DirIcon));
                // Expands the root once, when its first list arrives, not on every list.
                if (root->childCount() == 1) root->setExpanded(true);
                for (const service::TopLink& link : list.links) {
                    auto* leaf = new QTreeWidgetItem(node, {fromGbk(link.text)});
                    leaf->setIcon(0, styleIcon(QStyle::SP_FileLinkIcon));
                    // The href stays in its raw GBK bytes; only the shown texts are decoded.
                    leaf->setData(0, kHrefRole, QByteArray::fromStdString(link.href));
                }
            }
            emit toptreeDrawn();
        });
}

void PortalControl::toptreeview() {
    if (!toptree_) return;
    QTreeWidgetItem* node = toptree_->currentItem();
    // Ignores a current item that is not selected, such as after the selection was cleared.
    if (!node || !node->isSelected()) return;
    const int depth = level(node);
    // Root and list nodes carry no href, so they give an empty string; service::toptreeUrl chooses
    // the page from depth and href.
    const std::string href = node->data(0, kHrefRole).toByteArray().toStdString();
    host_.navigate(fromGbk(service::toptreeUrl(frame_, depth, href)));
}

void PortalControl::drawnewdlv() {
    if (!newdlv_) return;
    newdlv_->clear();
    // Built once, on the first draw, when the application style already exists.
    static const QIcon unread = styleIcon(QStyle::SP_FileIcon);
    static const QIcon read = styleIcon(QStyle::SP_DialogApplyButton);
    QList<QTreeWidgetItem*> items;
    // Rows come straight from the library on this thread; no service call is made.
    for (const service::NewdlvRow& r : service::drawnewdlv(library_)) {
        QStringList texts{fromGbk(r.caption)};
        for (const std::string& s : r.subItems) texts << fromGbk(s);
        auto* item = new QTreeWidgetItem(texts);
        // The book and chapter ids let refrebClick find the same row again after a redraw.
        item->setData(0, kNewdlvBookidRole, r.bookid);
        item->setData(0, kNewdlvZhangjieidRole, r.zhangjieid);
        item->setData(0, kImageRole, r.imageIndex);
        item->setIcon(0, r.imageIndex == kReadImage ? read : unread);
        items.append(item);
    }
    newdlv_->addTopLevelItems(items);
}

void PortalControl::refrebClick() {
    // Acts on the view the host reports: 4 refreshes the chapter list, 3 redraws the latest
    // updates, 2 rebuilds the top lists; any other view is left alone.
    switch (host_.viewState()) {
        case 4:
            host_.refreshChapterList();
            return;
        case 3: {
            if (!newdlv_) return;
            int bookid = 0, zhangjieid = 0;
            // Without a selection both ids stay 0, so only a row whose ids are both 0 would match.
            if (QTreeWidgetItem* row = firstSelected(newdlv_)) {
                bookid = row->data(0, kNewdlvBookidRole).toInt();
                zhangjieid = row->data(0, kNewdlvZhangjieidRole).toInt();
            }
            drawnewdlv();
            QTreeWidgetItem* again = nullptr;
            // Stops at the first row with the same book and chapter ids; when none matches, the
            // first row is selected instead.
            for (int i = 0, n = newdlv_->topLevelItemCount(); i < n && !again; ++i) {
                QTreeWidgetItem* row = newdlv_->topLevelItem(i);
                if (row->data(0, kNewdlvBookidRole).toInt() == bookid &&
                    row->data(0, kNewdlvZhangjieidRole).toInt() == zhangjieid)
                    again = row;
            }
            if (!again && newdlv_->topLevelItemCount() > 0) again = newdlv_->topLevelItem(0);
            if (again) {
                newdlv_->setCurrentItem(again);
                newdlv_->scrollToItem(again);
            }
            return;
        }
        case 2:
            drawtoptree();
            return;
        default:
            return;
    }
}

void PortalControl::urlactdo(const QString& address) {
    // The address is handed over as GBK; only addresses that service::addbookCommand turns into a
    // command open the add-novel dialog, the rest are ignored.
    if (auto command = service::addbookCommand(toGbk(address))) host_.newbook(*command);
}

void PortalControl::txtadv() {
    // Once notices are held, a tick only moves on to the next one; a fetch starts only while none
    // are held.
    if (!notices_.empty()) {
        showNotice();
        return;
    }
    // A tick that comes while a fetch is running starts no second fetch.
    if (fetchingNotices_) return;
    fetchingNotices_ = true;
    runner_.run<std::vector<service::Notice>>(
        [frame = frame_] { return service::fetchNotices(frame); }, this,
        [this](std::vector<service::Notice> notices) {
            fetchingNotices_ = false;
            notices_.fill(std::move(notices));
            showNotice();
            emit noticesFetched();
        });
}

void PortalControl::showNotice() {
    // Each step sets the timer's next interval; the label changes only when the step shows a
    // notice.
    const service::NoticeRotation::Step step = notices_.txtadv();
    if (txtadvtime_) txtadvtime_->setInterval(step.intervalMs);
    if (step.shown && txtadvlab_) {
        txtadvlab_->setText(fromGbk(step.notice.text));
        // The tooltip keeps the whole text, since a long notice is cut in the label.
        txtadvlab_->setToolTip(txtadvlab_->text());
        alignNotice();
    }
}

// The notice stands at the right of the status row; one wider than its place is cut at its
// end instead, so that it can still be read from its start.
void PortalControl::alignNotice() {
    if (!txtadvlab_) return;
    // Compares the text's pixel width with the label's inner width, so the result depends on the
    // current font and label size.
    const bool fits = txtadvlab_->fontMetrics().horizontalAdvance(txtadvlab_->text()) <=
                      txtadvlab_->contentsRect().width();
    txtadvlab_->setAlignment((fits ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void PortalControl::txtadvlabClick() {
    // Does nothing when the current notice has no address.
    if (!notices_.currentUrl().empty()) host_.openUrl(fromGbk(notices_.currentUrl()));
}

// The path is appended to the base URL as written, then decoded from GBK for the host.
void PortalControl::openPage(std::string_view path) { host_.openUrl(fromGbk(frame_.url(path))); }

void PortalControl::N42Click() { openPage(service::address::home.path); }
void PortalControl::N11Click() { openPage(service::address::forum.path); }
void PortalControl::N43Click() { openPage(service::address::guide.path); }
void PortalControl::N45Click() { openPage(service::address::voiceguide.path); }

bool PortalControl::eventFilter(QObject* watched, QEvent* event) {
    // A resize is only observed, not consumed; the label still receives it.
    if (watched == txtadvlab_ && event->type() == QEvent::Resize) alignNotice();
    if (watched == txtadvlab_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        txtadvlabClick();
        // The left-button release is consumed so the label does not handle it too; other buttons
        // pass through.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumo::ui
