/*
 * Implements the modal "我的网络书架" window: a search field, a checkable list of the service's
 * bookshelf rows, and buttons to check, download, delete and save. list_ holds the rows and their
 * check states. The tree widget only shows them: fill rebuilds it, syncChecks updates its marks,
 * and itemChanged copies a person's clicks back except while filling_ is set. Each showing reloads
 * the list through ServiceControl's runner, saving sends list_'s records back, and downloads go
 * through ServiceControl::addToShelf. While a request runs, setBusy disables the controls, and
 * generation_ (bumped on every hide) is compared with reloadFor_ to decide whether a reload reply
 * still belongs to the current opening.
 */
#include "service/ui/twebstack.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/ui/gridlines.h"
#include "service/servicetexts.h"
#include "service/ui/servicecontrol.h"
#include "service/ui/servicehost.h"
#include "service/ui/servicerunner.h"
#include "service/ui/uihelpers.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {
namespace {

// Makes a named push button for this window with the default-button behaviour turned off.
QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    // Enter in the search field searches; it never presses a button of the window.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

Twebstack::Twebstack(ServiceControl& control, QWidget* parent)
    : QDialog(parent), control_(control) {
    setObjectName(QStringLiteral("Twebstack"));
    setWindowTitle(QStringLiteral("我的网络书架"));
    setModal(true);
    resize(640, 460);

    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    RzEdit1 = new QLineEdit(this);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzEdit1->installEventFilter(this);
    SpeedButton1 = button(this, "SpeedButton1", "搜索");
    RzButton6 = button(this, "RzButton6", "刷新");
    top->addWidget(RzEdit1, 1);
    top->addWidget(SpeedButton1);
    top->addSpacing(12);
    top->addWidget(RzButton6);
    v->addLayout(top);

    RzListView1 = new QTreeWidget(this);
    RzListView1->setObjectName(QStringLiteral("RzListView1"));
    RzListView1->setHeaderLabels({text("书名"), text("作者"), text("分类"), text("下载地址")});
    int column = 0;
    // Fixed starting widths for the title, author, category and download-address columns, in that
    // order.
    for (int width : {100, 100, 100, 144}) RzListView1->setColumnWidth(column++, width);
    RzListView1->setRootIsDecorated(false);
    RzListView1->setUniformRowHeights(true);
    RzListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    RzListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    RzListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree's own drag and drop is off; dragEvent handles moving rows.
    RzListView1->setDragEnabled(false);
    // Header clicks go to RzListView1ColumnClick, which sorts list_ itself. The view never sorts
    // on its own, so tree index i always shows list_ row i.
    RzListView1->header()->setSectionsClickable(true);
    RzListView1->header()->setSortIndicatorShown(false);
    showGridLines(RzListView1);
    // The filter sits on the viewport because the list's mouse events are delivered there, not to
    // the tree.
    RzListView1->viewport()->installEventFilter(this);
    v->addWidget(RzListView1, 1);

    auto* marks = new QHBoxLayout;
    RzCheckBox1 = new QCheckBox(text("全选"), this);
    RzCheckBox1->setObjectName(QStringLiteral("RzCheckBox1"));
    RzButton1 = button(this, "RzButton1", "反选");
    RzBitBtn2 = button(this, "RzBitBtn2", "下载");
    RzBitBtn1 = button(this, "RzBitBtn1", "下载全部");
    RzBitBtn3 = button(this, "RzBitBtn3", "删除");
    RzBitBtn4 = button(this, "RzBitBtn4", "删除全部");
    RzBitBtn5 = button(this, "RzBitBtn5", "保存");
    RzBitBtn5->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // "保存" is made twice the height of an ordinary button.
    RzBitBtn5->setMinimumHeight(2 * RzBitBtn1->sizeHint().height());
    marks->addWidget(RzCheckBox1);
    marks->addWidget(RzButton1);
    marks->addSpacing(12);
    for (QPushButton* b : {RzBitBtn2, RzBitBtn1, RzBitBtn3, RzBitBtn4}) marks->addWidget(b);
    marks->addStretch(1);
    marks->addWidget(RzBitBtn5);
    v->addLayout(marks);
    Label1 = new QLabel(text(service::text::kSaveHint), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    makePlainLabel(Label1);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    v->addWidget(Label1);

    connect(SpeedButton1, &QPushButton::clicked, this, &Twebstack::SpeedButton1Click);
    connect(RzButton6, &QPushButton::clicked, this, &Twebstack::RzButton6Click);
    connect(RzCheckBox1, &QCheckBox::clicked, this, &Twebstack::RzCheckBox1Click);
    connect(RzButton1, &QPushButton::clicked, this, &Twebstack::RzButton1Click);
    connect(RzBitBtn2, &QPushButton::clicked, this, &Twebstack::RzBitBtn2Click);
    connect(RzBitBtn1, &QPushButton::clicked, this, &Twebstack::RzBitBtn1Click);
    connect(RzBitBtn3, &QPushButton::clicked, this, &Twebstack::RzBitBtn3Click);
    connect(RzBitBtn4, &QPushButton::clicked, this, &Twebstack::RzBitBtn4Click);
    connect(RzBitBtn5, &QPushButton::clicked, this, &Twebstack::RzBitBtn5Click);
    connect(RzListView1->header(), &QHeaderView::sectionClicked, this,
            &Twebstack::RzListView1ColumnClick);
    connect(RzListView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int col) {
        // A check mark clicked by the person goes into the rows.
        if (filling_ || col != 0) return;
        // A plain index lookup works because fill adds items in list_ order. The bounds check
        // guards against a view that does not match the list.
        const int i = RzListView1->indexOfTopLevelItem(item);
        if (i >= 0 && i < static_cast<int>(list_.rows().size()))
            list_.rows()[i].checked = item->checkState(0) == Qt::Checked;
    });
}

// Returns -1 when nothing is selected. With single selection, the first selected item is the only
// one.
int Twebstack::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = RzListView1->selectedItems();
    return selected.isEmpty() ? -1 : RzListView1->indexOfTopLevelItem(selected.first());
}

// filling_ keeps the setCheckState calls below from writing back into list_ through itemChanged.
// An out-of-range select, such as -1, leaves nothing selected.
void Twebstack::fill(int select) {
    filling_ = true;
    RzListView1->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(list_.rows().size()));
    for (const service::WebstackRow& row : list_.rows()) {
        const service::BookRecord& r = row.record;
        auto* item = new QTreeWidgetItem(QStringList{fromGbk(r.bookname), fromGbk(r.authorname),
                                                     fromGbk(r.booktype), fromGbk(r.downurl)});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        items.append(item);
    }
    RzListView1->addTopLevelItems(items);
    if (select >= 0 && select < items.size()) {
        RzListView1->setCurrentItem(items[select]);
        RzListView1->scrollToItem(items[select]);
    }
    filling_ = false;
}

// Updates the marks in place instead of rebuilding, so the selection and scroll position are kept.
// It stops at the shorter of the view and the list.
void Twebstack::syncChecks() {
    filling_ = true;
    const auto& rows = list_.rows();
    for (int i = 0, n = RzListView1->topLevelItemCount(); i < n && i < int(rows.size()); ++i)
        RzListView1->topLevelItem(i)->setCheckState(0,
                                                    rows[i].checked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
}

// RzEdit1 stays enabled, but Enter there only clicks the disabled "搜索" button, which then does
// nothing.
void Twebstack::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* w :
         std::initializer_list<QWidget*>{SpeedButton1, RzButton6, RzCheckBox1, RzButton1, RzBitBtn2,
                                         RzBitBtn1, RzBitBtn3, RzBitBtn4, RzBitBtn5, RzListView1})
        w->setEnabled(!busy);
}

void Twebstack::RzButton6Click() {
    // checklogin may show the modal login dialog first. If nobody is logged in afterwards, nothing
    // is reloaded.
    if (busy_ || !control_.checklogin()) return;
    // The old rows are cleared before the request, so the window shows an empty list while it
    // loads.
    list_.clear();
    fill(-1);
    setBusy(true);
    reloadFor_ = generation_;
    control_.runner().run<service::StackReply>(
        [frame = control_.frame(), account = control_.account()] {
            return service::getstack(frame, account);
        },
        this,
        [this](service::StackReply reply) {
            // The controls come back even for a reply that is then dropped as stale.
            setBusy(false);
            if (reloadFor_ != generation_) return;  // closed meanwhile
            if (reply.kind == service::ReplyKind::LoginFail) {
                control_.loginRejected();  // logged in again, the window reloads
            } else if (reply.kind != service::ReplyKind::Ok) {
                tsxx(text(service::text::kFailed), this);
            } else {
                list_.load(std::move(reply.rows));
                fill(-1);
            }
            // Emitted for every reply that belongs to this opening, whatever its outcome, but not
            // for a stale one.
            emit refreshed();
        });
}

void Twebstack::SpeedButton1Click() {
    const std::string needle = toGbk(RzEdit1->text());
    if (needle.empty()) return;
    // The selected row (-1 when none) goes to list_.search with the needle. The index it returns
    // is a list_ index, which fill keeps equal to the tree index.
    if (auto found = list_.search(needle, selectedRow())) {
        QTreeWidgetItem* item = RzListView1->topLevelItem(*found);
        RzListView1->setCurrentItem(item);
        RzListView1->scrollToItem(item);
    } else {
        tsxx(text(service::text::kNoMatch), this);
    }
}

void Twebstack::RzCheckBox1Click() {
    // The box's new state applies to every row, and the view follows through syncChecks.
    list_.setAllChecked(RzCheckBox1->isChecked());
    syncChecks();
}

void Twebstack::RzButton1Click() {
    list_.invertChecks();
    syncChecks();
}

// Only the checked rows are sent; addToShelf checks each record for duplicates.
void Twebstack::RzBitBtn2Click() { control_.addToShelf(list_.checkedRecords()); }

void Twebstack::RzBitBtn1Click() { control_.addToShelf(list_.records()); }

void Twebstack::RzBitBtn3Click() {
    // Deletes only after the person confirms. Rebuilding drops the selection.
    if (!qrxx(text(service::text::kDeleteMarkedAsk), this)) return;
    list_.deleteChecked();
    fill(-1);
}

void Twebstack::RzBitBtn4Click() {
    if (!qrxx(text(service::text::kDeleteAllAsk), this)) return;
    list_.clear();
    fill(-1);
}

// Shares the busy guard and login check with the reload.
void Twebstack::RzBitBtn5Click() {
    if (busy_ || !control_.checklogin()) return;
    setBusy(true);
    control_.runner().run<service::ReplyKind>(
        [frame = control_.frame(), account = control_.account(), rows = list_.records()] {
            return service::savestack(frame, account, rows);
        },
        this,
        [this](service::ReplyKind kind) {
            // A savestack that throws arrives as Failure and shows the save-failed notice. saved
            // is emitted after every outcome.
            setBusy(false);
            if (kind == service::ReplyKind::Ok)
                tsxx(text(service::text::kSaveDone), this);
            else if (kind == service::ReplyKind::LoginFail)
                control_.loginRejected();
            else
                tsxx(text(service::text::kSaveFailed), this);
            emit saved();
        },
        service::ReplyKind::Failure);
}

void Twebstack::RzListView1ColumnClick(int column) {
    // The selection stays with its row.
    const int selected = selectedRow();
    std::optional<service::WebstackRow> keep;
    // The selected row is copied before sorting because sortByColumn reorders the rows.
    if (selected >= 0) keep = list_.rows()[selected];
    list_.sortByColumn(column);
    int select = -1;
    if (keep) {
        const auto& rows = list_.rows();
        // The kept row is found again by matching its record and its check mark, and the first
        // match wins. For example, if row 3 was selected and sorts to position 0, fill(0) selects
        // it again.
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (rows[i].record == keep->record && rows[i].checked == keep->checked) {
                select = i;
                break;
            }
    }
    fill(select);
}

void Twebstack::dropRow(int dragged, int target) {
    const bool wasSelected = dragged == selectedRow();
    // list_.drop gives the moved row's new index, or nothing when no move happened, in which case
    // the view is left alone. The selection follows the row only if the dragged row was the
    // selected one.
    if (auto moved = list_.drop(dragged, target)) fill(wasSelected ? *moved : -1);
}

void Twebstack::showEvent(QShowEvent* event) {
    // The base showing runs first, then the window is centred on the main window the same way as
    // the login dialog.
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->frameGeometry().center() - rect().center());
    // FormShow: every opening shows the service's current list. Opened again while the last
    // opening's reload still runs, that reload fills this opening's list.
    if (busy_)
        reloadFor_ = generation_;
    else
        RzButton6->click();
}

void Twebstack::hideEvent(QHideEvent* event) {
    // The bump makes a reload still running for this opening stale. dragRow_ is reset so a drag
    // cut short by closing does not carry into the next opening.
    ++generation_;
    dragRow_ = -1;
    QDialog::hideEvent(event);
}

bool Twebstack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RzEdit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SpeedButton1->click();
            return true;
        }
        // Other keys in the search field pass through untouched.
        return false;
    }
    // All viewport events go through dragEvent, which returns false for every event it leaves to
    // the tree.
    if (watched == RzListView1->viewport()) return dragEvent(event);
    return QDialog::eventFilter(watched, event);
}

bool Twebstack::dragEvent(QEvent* event) {
    // A press on a row starts dragging it at once; letting go over another row than the
    // selected one drops it there. The drag never changes the selection on its way.
    auto rowAt = [this](QEvent* e) {
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        QTreeWidgetItem* item = RzListView1->itemAt(at);
        return item ? RzListView1->indexOfTopLevelItem(item) : -1;
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                dragRow_ = rowAt(event);
            return false;
        case QEvent::MouseMove: {
            if (dragRow_ < 0 || !(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton))
                return false;
            const int over = rowAt(event);
            // The cursor tells whether letting go here would drop: only over a row other than the
            // selected one.
            RzListView1->viewport()->setCursor(
                over >= 0 && over != selectedRow() ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
            // The move is consumed so the tree does not extend or move its selection while
            // dragging.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || dragRow_ < 0)
                return false;
            const int dragged = dragRow_;
            dragRow_ = -1;
            // The cursor is restored before any check, so it never stays a drag cursor after a
            // release.
            RzListView1->viewport()->unsetCursor();
            const int target = rowAt(event);
            // A click ends on its own row: it stays a click (check marks toggle on release).
            if (target < 0 || target == selectedRow() || target == dragged) return false;
            // For example, a press on row 2 and a release over row 5 gives dropRow(2, 5), and the
            // event is consumed so the tree does not act on the release.
            dropRow(dragged, target);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace lumo::ui
