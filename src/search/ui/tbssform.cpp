/*
 * Edits the list of sites the search uses. The rows live in list_, and after every command
 * drawList redraws ListView1 from them, while ticking a check box writes back through rowChecked.
 * Each showing rebuilds the rows from listPath_ and block 0 of the rule file, and "保存" writes them
 * to listPath_. Sorting, "按启用排序" and drag and drop reorder the rows, and findRow keeps the
 * selected site selected. Upload and download run on a detached thread through startJob, and a
 * shared Job lets that thread post its result only while the dialog still exists.
 */
#include "search/ui/tbssform.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QTreeWidget>
#include <mutex>
#include <thread>
#include <utility>

#include "base/files.h"
#include "base/ui/gridlines.h"
#include "base/paths.h"
#include "rules/rulefile.h"
#include "search/searchtexts.h"
#include "search/ui/uihelpers.h"
#include "shell/ui/boxes.h"

namespace lumo::ui {

namespace {

// The same type is given to startTreeDrag and to handleTreeDrop, which pairs the drags this list
// starts with the drops it takes.
constexpr const char* kRowMime = "application/x-lumopage-searchsite";
// Column 0 of each item keeps its site's key under this role, next to the name and address it
// shows.
constexpr int kKeyRole = Qt::UserRole;

QString u8(const char* text) { return QString::fromUtf8(text); }

// What identifies a row across a reordering (a site is listed once).
bool sameSite(const search::SearchSiteRow& a, const search::SearchSiteRow& b) {
    // All three fields must match, so two rows that share a key but differ in name are two
    // different sites.
    return a.key == b.key && a.name == b.name && a.address == b.address;
}

// Commands that reorder the rows keep the selected site selected.
int findRow(const search::SearchSiteList& list, const search::SearchSiteRow& row) {
    // Returns the first match, or -1 when the site is no longer in the list; drawList ignores -1
    // and leaves no row current.
    for (size_t i = 0; i < list.rows().size(); ++i)
        if (sameSite(list.rows()[i], row)) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The link between a job's thread and the dialog: the thread posts its result only while the
// dialog is there, and the dialog cuts the link under the same lock before it goes.
class Tbssform::Job {
  public:
    // Guards dialog, so the job thread can read the pointer and post while the destructor cannot
    // clear it in between.
    std::mutex mutex;
    Tbssform* dialog = nullptr;
};

// listPath_ is fixed here, and both loading and saving use it.
Tbssform::Tbssform(QWidget* parent) : QDialog(parent), listPath_(programPath("db/searchset.dat")) {
    setObjectName("Tbssform");
    setWindowTitle(u8("搜索配置"));
    setFixedSize(600, 446);

    auto* note = new QLabel(u8(search::text::kListNote), this);
    note->setObjectName("Label1");
    note->setGeometry(10, 8, 580, 20);
    note->setStyleSheet(QStringLiteral("color: #b03a2e;"));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(10, 32, 580, 330);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({u8("网站"), u8("地址")});
    ListView1->setColumnWidth(0, 200);
    // The list sorts itself (one direction flag for both columns); the header only reports
    // clicks. setSortingEnabled sets the clickability too, so it goes first.
    ListView1->setSortingEnabled(false);
    // The list does its own sorting, so the header shows no sort arrow that could disagree with
    // it.
    ListView1->header()->setSortIndicatorShown(false);
    ListView1->header()->setSectionsClickable(true);
    showGridLines(ListView1);
    // The viewport filter sees the presses and moves that start a drag and the drag events that
    // end in a drop; drops must be accepted by both the tree and its viewport.
    ListView1->viewport()->installEventFilter(this);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ListView1ColumnClick(column); });
    // itemChanged also fires for changes made from code; rowChecked ignores them while drawing_ is
    // set.
    connect(ListView1, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { rowChecked(item); });

    // Builds one 26-pixel-high button at a fixed place. The dialog has a fixed size, so absolute
    // geometry holds.
    auto button = [this](const char* name, const char* caption, int x, int y, int w) {
        auto* b = new QPushButton(u8(caption), this);
        b->setObjectName(name);
        b->setGeometry(x, y, w, 26);
        // Enter belongs to skey's "搜索"; no button of the dialog takes it as default.
        b->setAutoDefault(false);
        return b;
    };
    RzCheckBox1 = new QCheckBox(u8("全选"), this);
    RzCheckBox1->setObjectName("RzCheckBox1");
    RzCheckBox1->setGeometry(12, 370, 60, 24);
    RzBitBtn1 = button("RzBitBtn1", "反选", 74, 369, 64);
    RzBitBtn3 = button("RzBitBtn3", "按启用排序", 144, 369, 96);
    Button7 = button("Button7", "刷新重置", 246, 369, 84);
    skey = new QLineEdit(this);
    skey->setObjectName("skey");
    skey->setGeometry(380, 371, 150, 22);
    skey->installEventFilter(this);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText(u8("搜索"));
    SpeedButton1->setGeometry(536, 369, 54, 26);
    RzBitBtn5 = button("RzBitBtn5", "保存", 346, 408, 76);
    RzBitBtn2 = button("RzBitBtn2", "上传", 430, 408, 76);
    RzBitBtn4 = button("RzBitBtn4", "下载", 514, 408, 76);

    // clicked fires only for a user's click, not for setChecked, so setting the box from code runs
    // no command.
    connect(RzCheckBox1, &QCheckBox::clicked, this, [this] { RzCheckBox1Click(); });
    connect(RzBitBtn1, &QPushButton::clicked, this, [this] { RzBitBtn1Click(); });
    connect(RzBitBtn3, &QPushButton::clicked, this, [this] { RzBitBtn3Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(RzBitBtn5, &QPushButton::clicked, this, [this] { RzBitBtn5Click(); });
    connect(RzBitBtn2, &QPushButton::clicked, this, [this] { RzBitBtn2Click(); });
    connect(RzBitBtn4, &QPushButton::clicked, this, [this] { RzBitBtn4Click(); });
}

// Taking the lock waits for a job thread that is in the middle of posting. After this the thread
// finds a null dialog and posts nothing more.
Tbssform::~Tbssform() {
    if (job_) {
        std::lock_guard lock(job_->mutex);
        job_->dialog = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// The list

void Tbssform::drawList(int current) {
    // drawing_ stays set while the tree is rebuilt, so nothing is written back to list_ during the
    // redraw.
    drawing_ = true;
    ListView1->clear();
    QList<QTreeWidgetItem*> items;
    for (const auto& r : list_.rows()) {
        auto* item = new QTreeWidgetItem({fromGbk(r.name), fromGbk(r.address)});
        item->setData(0, kKeyRole, fromGbk(r.key));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       Qt::ItemIsDragEnabled);
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
        items.append(item);
    }
    ListView1->addTopLevelItems(items);
    // A negative or out-of-range index leaves no row current. For example, drawList(selectedRow())
    // with nothing selected passes -1.
    if (current >= 0 && current < items.size()) ListView1->setCurrentItem(items[current]);
    drawing_ = false;
}

int Tbssform::rowOf(const QTreeWidgetItem* item) const {
    // Only top-level rows exist here. The const_cast is needed because indexOfTopLevelItem takes a
    // non-const pointer; a null item gives -1.
    return item ? ListView1->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

// The selection mode allows one item at most, so the first selected item is the selected row.
int Tbssform::selectedRow() const {
    const auto selected = ListView1->selectedItems();
    return selected.isEmpty() ? -1 : rowOf(selected.front());
}

void Tbssform::rowChecked(QTreeWidgetItem* item) {
    if (drawing_) return;
    const int row = rowOf(item);
    // A row of the tree has the same index as its row in list_, because drawList adds the rows in
    // list order.
    if (row >= 0) list_.setChecked(static_cast<size_t>(row), item->checkState(0) == Qt::Checked);
}

// Runs at every showing, so the rows follow the file each time the dialog opens.
void Tbssform::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tbssform::FormShow() { Button7Click(); }

void Tbssform::Button7Click() {
    // A key that is no valid pattern ends the rebuild there; the rows so far are listed.
    list_.rebuild(readtxt(listPath_), getsetstr(0));
    drawList();
}

// Only the check states change and the order stays the same, so the selected index still points at
// the same site.
void Tbssform::RzCheckBox1Click() {
    list_.setAll(RzCheckBox1->isChecked());
    drawList(selectedRow());
}

void Tbssform::RzBitBtn1Click() {
    list_.invert();
    drawList(selectedRow());
}

// Copies the selected site before the reorder, then looks up its new index. The empty row is never
// searched for when nothing was selected.
void Tbssform::RzBitBtn3Click() {
    const int row = selectedRow();
    const auto kept = row >= 0 ? list_.rows()[static_cast<size_t>(row)] : search::SearchSiteRow{};
    list_.enabledFirst();
    drawList(row >= 0 ? findRow(list_, kept) : -1);
}

void Tbssform::ListView1ColumnClick(int column) {
    // Only the two columns "网站" and "地址" exist.
    if (column < 0 || column > 1) return;
    const int row = selectedRow();
    const auto kept = row >= 0 ? list_.rows()[static_cast<size_t>(row)] : search::SearchSiteRow{};
    list_.sortByColumn(column);
    drawList(row >= 0 ? findRow(list_, kept) : -1);
}

// A drop is allowed only over a row other than the selected one. With row 2 selected, hovering
// over row 2 gives false and over row 5 gives true.
bool Tbssform::ListView1DragOver(QTreeWidgetItem* row) const {
    const int selected = selectedRow();
    const int over = rowOf(row);
    return selected >= 0 && over >= 0 && over != selected;
}

// A negative result from move leaves the view as it was; otherwise the moved site becomes current
// at its new index.
void Tbssform::ListView1DragDrop(QTreeWidgetItem* row) {
    if (!ListView1DragOver(row)) return;
    const int moved =
        list_.move(static_cast<size_t>(selectedRow()), static_cast<size_t>(rowOf(row)));
    if (moved >= 0) drawList(moved);
}

void Tbssform::SpeedButton1Click() {
    // Empty text searches nothing, and no match keeps the current row. The index list_.find
    // returns is also the tree's row index.
    if (skey->text().isEmpty()) return;
    const int row = list_.find(toGbk(skey->text()));
    if (row < 0) return;
    ListView1->setFocus();
    ListView1->setCurrentItem(ListView1->topLevelItem(row));
    ListView1->scrollToItem(ListView1->currentItem());
}

// Two objects are watched: skey, whose Enter runs the site search, and the viewport, which handles
// dragging rows.
bool Tbssform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == skey && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SpeedButton1->click();
            return true;  // consumed: the dialog sees no Enter
        }
        return false;
    }
    if (watched != ListView1->viewport()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // A press on a row (off its check box) may become a drag once the pointer moves.
            auto* e = static_cast<QMouseEvent*>(event);
            // Cleared at every press, so a press that missed a row cannot start a drag later.
            pressed_ = false;
            const QPoint at = e->position().toPoint();
            QTreeWidgetItem* item = ListView1->itemAt(at);
            if (e->button() != Qt::LeftButton || !item) return false;
            // Describes the item as it is drawn with a check indicator, so the style reports where
            // the box is. A press on the box toggles the tick and does not start a drag.
            QStyleOptionViewItem option;
            option.initFrom(ListView1);
            option.rect = ListView1->visualItemRect(item);
            option.features = QStyleOptionViewItem::HasCheckIndicator;
            const QRect box = ListView1->style()->subElementRect(
                QStyle::SE_ItemViewItemCheckIndicator, &option, ListView1);
            if (!box.contains(at)) {
                pressed_ = true;
                pressPos_ = at;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The pointer must move at least startDragDistance in Manhattan length. With a
            // distance of 10, moving from (5,5) to (11,9) gives 6+4=10 and starts the drag.
            if (pressed_ && (e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - pressPos_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                pressed_ = false;
                // The move is consumed, so the tree does not also extend or change the selection.
                if (selectedRow() >= 0) startTreeDrag(ListView1, kRowMime);
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            pressed_ = false;
            return false;
        default:
            // handleTreeDrop is given every other viewport event, with ListView1DragOver deciding
            // where a drop may land and ListView1DragDrop doing the move.
            return handleTreeDrop(
                ListView1, event, kRowMime,
                [this](QTreeWidgetItem* row) { return ListView1DragOver(row); },
                [this](QTreeWidgetItem* row) { ListView1DragDrop(row); });
    }
}

// ---------------------------------------------------------------------------------------------
// Saving, and the copy on the service

void Tbssform::RzBitBtn5Click() {
    if (list_.save(listPath_))
        tsxx(u8(search::text::kSaved), this);
    else
        tsxx(u8("搜索配置保存失败！"), this);
}

bool Tbssform::loggedIn() {
    // A checklogin hook takes precedence over account; with neither set, the user counts as logged
    // out.
    if (checklogin) return checklogin();
    return account && account().loggedIn();
}

void Tbssform::startJob(std::function<service::ReplyKind()> work,
                        std::function<void(service::ReplyKind)> then) {
    // Each job gets a new Job, and job_ points at the latest one.
    auto job = std::make_shared<Job>();
    job->dialog = this;
    job_ = job;
    // Both service buttons stay disabled until the posted result re-enables them.
    RzBitBtn2->setEnabled(false);
    RzBitBtn4->setEnabled(false);
    // The thread holds the Job by shared_ptr, so the Job outlives the dialog even though the
    // thread is detached.
    std::thread([job, work = std::move(work), then = std::move(then)] {
        const service::ReplyKind kind = work();
        // The lock is held from the null test through the post, so the destructor cannot run in
        // between.
        std::lock_guard lock(job->mutex);
        Tbssform* d = job->dialog;
        if (!d) return;
        QMetaObject::invokeMethod(
            d,
            [d, job, then, kind] {
                // job_ is cleared only if no newer job has replaced it.
                if (d->job_ == job) d->job_.reset();
                d->RzBitBtn2->setEnabled(true);
                d->RzBitBtn4->setEnabled(true);
                then(kind);
                emit d->jobFinished();
            },
            Qt::QueuedConnection);
    }).detach();
}

void Tbssform::RzBitBtn2Click() {
    // account is tested again after loggedIn, because a checklogin hook can pass while no account
    // is set.
    if (busy() || !loggedIn() || !account) return;
    // The rows as they are now, saved or not.
    startJob([frame = frame, account = account(),
              list = list_] { return search::uploadSearchSet(frame, account, list); },
             [this](service::ReplyKind kind) {
                 if (kind == service::ReplyKind::Ok) {
                     tsxx(u8(search::text::kUploadDone), this);
                 } else if (kind == service::ReplyKind::LoginFail) {
                     tsxx(u8(search::text::kLoginRejected), this);
                     if (showLogin) showLogin();
                 } else {
                     tsxx(u8(search::text::kUploadFailed), this);
                 }
             });
}

void Tbssform::RzBitBtn4Click() {
    if (busy() || !loggedIn() || !account) return;
    // The account's list replaces the file at once; the reload mark is left alone.
    startJob([frame = frame, account = account(),
              path = listPath_] { return search::downloadSearchSet(frame, account, path); },
             [this](service::ReplyKind kind) {
                 // After a successful download the rows are rebuilt from the new file, so the list
                 // shows it at once.
                 if (kind == service::ReplyKind::Ok) {
                     Button7Click();
                     tsxx(u8(search::text::kDownloadDone), this);
                 } else {
                     tsxx(u8(search::text::kDownloadFailed), this);
                 }
             });
}

}  // namespace lumo::ui
