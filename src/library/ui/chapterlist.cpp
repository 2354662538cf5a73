/*
 * Controls the chapter list mululv and the latest-chapters list newdlv of the novel in bookid_. It
 * finds both lists and the menus zjmenu and glmenu under root by objectName, fills mululv from the
 * library, and runs the selection, read-mark, jump and delete commands of zjmenu. Each row keeps
 * its chapter id and its picture number in item data roles. The picture number also serves as the
 * read state that the selection, mark and jump code tests. Mark and delete commands write to the
 * library and then emit unreadChanged, and selection changes and clicks in either list go to
 * chapterPicked.
 */
#include "library/ui/chapterlist.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <string_view>

#include "base/ui/listroles.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "library/ui/chapterrows.h"
#include "shell/ui/boxes.h"
#include "shell/ui/viewtabs.h"

namespace lumo::ui {

namespace {

// Any image other than kReadImage gets the unread icon. The icons are built on the first call, so
// a QApplication must exist by then.
const QIcon& rowIcon(int image) {
    static const QIcon unread = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    static const QIcon read = QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
    return image == kReadImage ? read : unread;
}

// Names of the submenus of zjmenu, by caption.
const char* submenuName(const char* caption) {
    static const struct {
        const char* caption;
        const char* name;
    } names[] = {{"选择", "zjselect"},  {"标记", "zjmark"},       {"跳转", "zjjump"},
                 {"编辑", "zjedit"},    {"重新下载", "zjredown"}, {"添加章节", "zjadd"},
                 {"章节排序", "zjsort"}};
    // A caption missing from the table falls back to the name "zjsub".
    for (const auto& n : names)
        if (std::string_view(caption) == n.caption) return n.name;
    return "zjsub";
}

}  // namespace

ChapterList::ChapterList(Library& library, Settings& settings, QWidget* root)
    : library_(library), settings_(settings), root_(root) {
    // Without root no widget is looked up and no menu is wired, so the list and menu pointers stay
    // null.
    if (!root) return;
    mululv_ = root->findChild<QTreeWidget*>("mululv");
    newdlv_ = root->findChild<QTreeWidget*>("newdlv");
    zjmenu_ = CommandMenu(root->findChild<QMenu*>("zjmenu"));
    glmenu_ = root->findChild<QMenu*>("glmenu");

    if (mululv_) {
        // The header is rebuilt only when the column count is not five, so an existing five-column
        // header keeps its labels and widths.
        if (mululv_->columnCount() != 5) {
            mululv_->setColumnCount(5);
            mululv_->setHeaderLabels({QStringLiteral("章节"), QStringLiteral("字数"),
                                      QStringLiteral("分卷名称"), QStringLiteral("更新时间"),
                                      QStringLiteral("下载地址")});
            mululv_->setColumnWidth(0, 150);
            mululv_->setColumnWidth(2, 100);
            mululv_->setColumnWidth(3, 100);
            mululv_->setColumnWidth(4, 300);
        }
        mululv_->setRootIsDecorated(false);
        mululv_->setUniformRowHeights(true);
        mululv_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        mululv_->setSelectionBehavior(QAbstractItemView::SelectRows);
        mululv_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        mululv_->setDragDropMode(QAbstractItemView::NoDragDrop);
        mululv_->setSortingEnabled(false);
        mululv_->header()->setSectionsClickable(true);
        connect(mululv_->header(), &QHeaderView::sectionClicked, this,
                [this](int column) { mululvColumnClick(column); });
        mululv_->viewport()->setAcceptDrops(true);
        // Events on the viewport, drops among them, pass through this controller's eventFilter.
        mululv_->viewport()->installEventFilter(this);
        if (zjmenu_.menu()) {
            mululv_->setContextMenuPolicy(Qt::CustomContextMenu);
            // The click point comes in viewport coordinates and is mapped to global coordinates
            // for popup.
            connect(mululv_, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
                if (QMenu* menu = zjmenu_.menu()) menu->popup(mululv_->viewport()->mapToGlobal(p));
            });
        }
    }
    // Both signals go to chapterPicked, so clicking an already selected row reaches it as well.
    for (QTreeWidget* list : {mululv_.data(), newdlv_.data()}) {
        if (!list) continue;
        connect(list, &QTreeWidget::itemSelectionChanged, this, &ChapterList::chapterPicked);
        connect(list, &QTreeWidget::itemClicked, this, &ChapterList::chapterPicked);
    }
    syncSiteOrder = [this](int bookid) { siteSyncOrder(bookid); };
    rereadNameAndVolume = [this](int bookid, QTreeWidgetItem* row) { siteReread(bookid, row); };
    wireMenus();
}

ChapterList::~ChapterList() = default;

void ChapterList::wireMenus() {
    struct Item {
        const char* submenu;  // caption of the submenu, or nullptr for the menu itself
        const char* name;
        const char* caption;
        void (ChapterList::*handler)();
    };
    // The table order is the menu order. Entries with a nullptr handler are jumps and take words
    // from jumps[] by position: N62 gets "noread", N90 "last", N91 "next", N63 "first" and N64
    // "end".
    static const Item items[] = {
        {"选择", "N47", "全选", &ChapterList::N47Click},
        {"选择", "N52", "反选", &ChapterList::N52Click},
        {"选择", "N49", "选择所有已读章节", &ChapterList::N49Click},
        {"选择", "N50", "选择所有未读章节", &ChapterList::N50Click},
        {"选择", "N53", "选择此章以上所有章节", &ChapterList::N53Click},
        {"选择", "N54", "选择本分卷所有章节", &ChapterList::N54Click},
        {"标记", "N55", "标记为已读", &ChapterList::N55Click},
        {"标记", "N56", "标记为未读", &ChapterList::N56Click},
        {"标记", "N58", "全部标记为已读", &ChapterList::N58Click},
        {"标记", "N59", "全部标记为未读", &ChapterList::N59Click},
        {"标记", "N61", "此章以上章节标记为已读", &ChapterList::N61Click},
        {"跳转", "N62", "跳转至未读章节", nullptr},
        {"跳转", "N90", "跳转至上一章", nullptr},
        {"跳转", "N91", "跳转至下一章", nullptr},
        {"跳转", "N63", "跳转至第一章", nullptr},
        {"跳转", "N64", "跳转至最后一章", nullptr},
        {"编辑", "N70", "编辑章节内容", &ChapterList::N70Click},
        {"编辑", "N71", "编辑章节属性", &ChapterList::N71Click},
        {"重新下载", "N76", "章节名称及分卷名称", &ChapterList::N76Click},
        {"添加章节", "N93", "新增章节", &ChapterList::N93Click},
        {"添加章节", "N94", "插入章节", &ChapterList::N94Click},
        {nullptr, "N80", "导入本地文件", &ChapterList::N80Click},
        {"章节排序", "N95", "按章节名称", &ChapterList::N95Click},
        {"章节排序", "N96", "按下载时间", &ChapterList::N96Click},
        {"章节排序", "N97", "按下载地址", &ChapterList::N97Click},
        {"章节排序", "N98", "同步网络顺序", &ChapterList::N98Click},
        {nullptr, "N82", "删除", &ChapterList::N82Click},
    };
    static const char* const jumps[] = {"noread", "last", "next", "first", "end"};
    // Without zjmenu only the filter menu is wired.
    if (!zjmenu_.menu()) {
        wireFilterMenu();
        return;
    }
    int jump = 0;
    for (const Item& item : items) {
        // The checkable lock N112 is added just before N82 and starts checked.
        if (std::string_view(item.name) == "N82") {
            // The lock sits just above "删除".
            N112_ = zjmenu_.add("N112", QStringLiteral("移动锁定"));
            N112_->setCheckable(true);
            N112_->setChecked(true);
        }
        // Submenu items go into the submenu named by submenuName under its caption; items without
        // a submenu go on the menu itself.
        const MenuPlace place{MenuPlace::End, item.submenu ? submenuName(item.submenu) : nullptr,
                              item.submenu};
        QAction* a = zjmenu_.add(item.name, QString::fromUtf8(item.caption), place);
        // An action that the menu did not return is skipped.
        if (!a) continue;
        if (item.handler) {
            auto handler = item.handler;
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        } else {
            const QString word = QString::fromLatin1(jumps[jump++]);
            connect(a, &QAction::triggered, this, [this, word] {
                if (bookid_) emit jumpRequested(word);
            });
        }
    }
    // N98 and N76 are looked up after the loop, so they also resolve when they were reused from an
    // existing menu.
    N98_ = zjmenu_.find("N98");
    N76_ = zjmenu_.find("N76");
    wireFilterMenu();
}

void ChapterList::setViewTabs(const ViewTabs* tabs) { tabs_ = tabs; }

QAction* ChapterList::addCommand(const char* name, const QString& caption, const MenuPlace& place) {
    return zjmenu_.add(name, caption, place);
}

// ---------------------------------------------------------------------------------------------
// Rows

int ChapterList::zhangjieidOf(const QTreeWidgetItem* row) {
    // Both nullptr and a row without a stored id give 0, which callers treat as no chapter.
    return row ? row->data(0, kZhangjieidRole).toInt() : 0;
}

int ChapterList::imageOf(const QTreeWidgetItem* row) {
    return row ? row->data(0, kImageRole).toInt() : -1;
}

// A nullptr row and an unchanged picture both return early, so the icon is set only on a real
// change.
void ChapterList::setImage(QTreeWidgetItem* row, int image) {
    if (!row || imageOf(row) == image) return;
    row->setData(0, kImageRole, image);
    row->setIcon(0, rowIcon(image));
}

// The column order must match the header: name, count, volume, time, address. A readstate of 0
// gives kUnreadImage.
QTreeWidgetItem* ChapterList::makeRow(const ChapterRow& c) const {
    auto* row = new QTreeWidgetItem(
        QStringList{fromGbk(c.zhangjiename), QString::number(c.zishutongji), fromGbk(c.fenjuanname),
                    QString::fromStdString(displayTime(c.addtime)), fromGbk(c.zhangjieurl)});
    row->setData(0, kZhangjieidRole, c.zhangjieid);
    setImage(row, c.readstate + kUnreadImage);
    return row;
}

// The list is always cleared first. No novel or an order outside 0..3 leaves it empty, and the
// rows are added in one call.
void ChapterList::drawmulu(int order) {
    if (!mululv_) return;
    mululv_->clear();
    if (!bookid_ || order < 0 || order > 3) return;
    auto chapters = library_.chapterList(bookid_, static_cast<ChapterOrder>(order));
    if (!chapters) return;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(chapters->size()));
    for (const ChapterRow& c : *chapters) rows.append(makeRow(c));
    mululv_->addTopLevelItems(rows);
}

QTreeWidgetItem* ChapterList::getzjTListItem(int zhangjieid) const {
    if (!mululv_) return nullptr;
    // A linear search by id over the top-level rows that returns the first match or nullptr.
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* row = mululv_->topLevelItem(i);
        if (zhangjieidOf(row) == zhangjieid) return row;
    }
    return nullptr;
}

QTreeWidgetItem* ChapterList::getnzjTListItem(QTreeWidget* newdlv, int bookid, int zhangjieid) {
    if (!newdlv) return nullptr;
    for (int i = 0, n = newdlv->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* row = newdlv->topLevelItem(i);
        if (row->data(0, kNewdlvBookidRole).toInt() == bookid &&
            row->data(0, kNewdlvZhangjieidRole).toInt() == zhangjieid)
            return row;
    }
    return nullptr;
}

// Both first and end ignore the selection, and noread returns the first unread row or nullptr. For
// next and last with nothing selected, row 0 is returned. Otherwise the index is clamped: with 10
// rows and index 9 selected, next stays at 9, and with index 0 selected, last stays at 0. Any
// other word gives nullptr.
QTreeWidgetItem* ChapterList::getzjlt(QTreeWidget* list, const QString& word) {
    if (!list || list->topLevelItemCount() == 0) return nullptr;
    const int n = list->topLevelItemCount();
    if (word == QLatin1String("first")) return list->topLevelItem(0);
    if (word == QLatin1String("end")) return list->topLevelItem(n - 1);
    if (word == QLatin1String("noread")) {
        for (int i = 0; i < n; ++i)
            if (imageOf(list->topLevelItem(i)) == kUnreadImage) return list->topLevelItem(i);
        return nullptr;
    }
    if (word != QLatin1String("next") && word != QLatin1String("last")) return nullptr;
    QTreeWidgetItem* selected = firstSelected(list);
    if (!selected) return list->topLevelItem(0);
    const int k = list->indexOfTopLevelItem(selected);
    if (word == QLatin1String("next")) return list->topLevelItem(std::min(k + 1, n - 1));
    return list->topLevelItem(std::max(k - 1, 0));
}

QTreeWidgetItem* ChapterList::selectedRow() const { return firstSelected(mululv_); }

void ChapterList::refreshKeepSelection() {
    if (!mululv_) return;
    // Remembers the selected id, redraws in order 0 and reselects that chapter if it is still
    // listed.
    const int id = zhangjieidOf(selectedRow());
    drawmulu(0);
    if (QTreeWidgetItem* row = id ? getzjTListItem(id) : nullptr) selectOnly(mululv_, row);
}

std::optional<ListedChapter> ChapterList::selectedChapter(bool latest) const {
    // The two lists keep the name and address in different columns: newdlv in 1 and 5, mululv in 0
    // and 4. The last field is true when the row is unread.
    if (latest) {
        QTreeWidgetItem* row = firstSelected(newdlv_);
        if (!row) return std::nullopt;
        return ListedChapter{row->data(0, kNewdlvBookidRole).toInt(),
                             row->data(0, kNewdlvZhangjieidRole).toInt(), row->text(1),
                             toGbk(row->text(5)), imageOf(row) == kUnreadImage};
    }
    QTreeWidgetItem* row = selectedRow();
    if (!row) return std::nullopt;
    return ListedChapter{bookid_, zhangjieidOf(row), row->text(0), toGbk(row->text(4)),
                         imageOf(row) == kUnreadImage};
}

void ChapterList::markSelectedRead(bool latest) {
    setImage(latest ? firstSelected(newdlv_) : selectedRow(), kReadImage);
}

std::vector<int> ChapterList::selectedChapterIds() const {
    std::vector<int> ids;
    for (QTreeWidgetItem* row : selectedInOrder(mululv_)) ids.push_back(zhangjieidOf(row));
    return ids;
}

std::optional<QString> ChapterList::chapterName(int zhangjieid) const {
    if (QTreeWidgetItem* row = zhangjieid ? getzjTListItem(zhangjieid) : nullptr)
        return row->text(0);
    return std::nullopt;
}

void ChapterList::selectChapter(int zhangjieid) {
    if (!mululv_) return;
    // NoUpdate makes the row current without changing the selection, and then only that row is
    // selected.
    if (QTreeWidgetItem* row = zhangjieid ? getzjTListItem(zhangjieid) : nullptr) {
        mululv_->clearSelection();
        mululv_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        row->setSelected(true);
    }
    // Scrolls to whatever row is selected, even when the id was not found.
    if (QTreeWidgetItem* selected = selectedRow()) mululv_->scrollToItem(selected);
}

void ChapterList::selectFirstIfNone() {
    // Calling setCurrentItem with its default flags also selects the row.
    if (mululv_ && !selectedRow() && mululv_->topLevelItemCount() > 0)
        mululv_->setCurrentItem(mululv_->topLevelItem(0));
}

bool ChapterList::jumpTo(bool latest, const QString& word) {
    QTreeWidget* list = latest ? newdlv_.data() : mululv_.data();
    // getzjlt returns nullptr for a null list, so list is used only after a target is found.
    QTreeWidgetItem* target = getzjlt(list, word);
    if (!target) return false;
    list->clearSelection();
    list->setCurrentItem(target, 0, QItemSelectionModel::NoUpdate);
    target->setSelected(true);
    list->scrollToItem(target);
    return true;
}

// Returns the noted id only when that chapter is selected again, and 0 otherwise. If chapter 57
// was selected and then deleted, the first row gets selected and 0 is returned. If nothing was
// selected before, 0 is returned even though the first row ends up selected.
int ChapterList::redrawKeepingSelection() {
    if (!mululv_) return 0;
    const int noted = zhangjieidOf(selectedRow());
    QTreeWidgetItem* row = nullptr;
    {
        // The redraw must not show a chapter in the reader view.
        const QSignalBlocker block(mululv_);
        drawmulu(0);
        row = noted ? getzjTListItem(noted) : nullptr;
        // The chapter has gone (deleted, or the list was rebuilt): the first row stands in.
        if (!row) row = mululv_->topLevelItem(0);
        if (row) {
            // Called while the signals are blocked, so chapterPicked does not fire for this row.
            mululv_->setCurrentItem(row);
            row->setSelected(true);
        }
    }
    if (!row) return 0;
    mululv_->scrollToItem(row);
    return row->isSelected() && zhangjieidOf(row) == noted ? noted : 0;
}

// ---------------------------------------------------------------------------------------------
// Selection commands

void ChapterList::N47Click() {
    if (bookid_ && mululv_) mululv_->selectAll();
}

void ChapterList::N52Click() {
    if (!bookid_ || !mululv_) return;
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* row = mululv_->topLevelItem(i);
        // Inverts the selection state of every row.
        row->setSelected(!row->isSelected());
    }
}

void ChapterList::N49Click() {
    if (!bookid_ || !mululv_) return;
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i)
        if (imageOf(mululv_->topLevelItem(i)) == kReadImage)
            mululv_->topLevelItem(i)->setSelected(true);
}

void ChapterList::N50Click() {
    if (!bookid_ || !mululv_) return;
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i)
        if (imageOf(mululv_->topLevelItem(i)) == kUnreadImage)
            mululv_->topLevelItem(i)->setSelected(true);
}

void ChapterList::N53Click() {
    QTreeWidgetItem* selected = selectedRow();
    if (!bookid_ || !selected) return;
    const int k = mululv_->indexOfTopLevelItem(selected);
    // Selects from row 0 down to the selected row, that row included, adding to the current
    // selection.
    for (int i = 0; i <= k; ++i) mululv_->topLevelItem(i)->setSelected(true);
}

void ChapterList::N54Click() {
    QTreeWidgetItem* selected = selectedRow();
    if (!bookid_ || !selected) return;
    // Matches on the volume text in column 2, so chapters with an empty volume select the other
    // rows with an empty volume.
    const QString volume = selected->text(2);
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i)
        if (mululv_->topLevelItem(i)->text(2) == volume)
            mululv_->topLevelItem(i)->setSelected(true);
}

// ---------------------------------------------------------------------------------------------
// Read marks

void ChapterList::mulubiaoj(int variant) {
    // Variant 0 marks the selected rows read, 1 marks them unread, 2 marks the rows above the
    // selected one read, 3 marks all rows read and 4 marks all unread. Variants 0 to 2 need a
    // selection, and any other value does nothing and emits nothing. The library is passed 1 for
    // read and 0 for unread.
    if (!bookid_ || !mululv_) return;
    QTreeWidgetItem* selected = selectedRow();
    if (variant >= 0 && variant <= 2 && !selected) return;
    if (variant == 0 || variant == 1) {
        const int image = variant == 0 ? kReadImage : kUnreadImage;
        std::vector<int> ids;
        for (QTreeWidgetItem* row : selectedInOrder(mululv_)) {
            setImage(row, image);
            ids.push_back(zhangjieidOf(row));
        }
        library_.markChapters(bookid_, ids, variant == 0 ? 1 : 0);
    } else if (variant == 2) {
        const int k = mululv_->indexOfTopLevelItem(selected);
        std::vector<int> ids;
        // The loop stops before k, so the selected row keeps its mark: with the selection at index
        // 3, only rows 0, 1 and 2 are marked.
        for (int i = 0; i < k; ++i) {
            setImage(mululv_->topLevelItem(i), kReadImage);
            ids.push_back(zhangjieidOf(mululv_->topLevelItem(i)));
        }
        // With no rows above the selection the library is not called, but unreadChanged is still
        // emitted.
        if (!ids.empty()) library_.markChapters(bookid_, ids, 1);
    } else if (variant == 3 || variant == 4) {
        const int image = variant == 3 ? kReadImage : kUnreadImage;
        for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i)
            setImage(mululv_->topLevelItem(i), image);
        library_.markAllChapters(bookid_, variant == 3 ? 1 : 0);
    } else {
        return;
    }
    emit unreadChanged(bookid_);
}

void ChapterList::N55Click() { mulubiaoj(0); }
void ChapterList::N56Click() { mulubiaoj(1); }
void ChapterList::N58Click() { mulubiaoj(3); }
void ChapterList::N59Click() { mulubiaoj(4); }
void ChapterList::N61Click() { mulubiaoj(2); }

// ---------------------------------------------------------------------------------------------
// Deleting

void ChapterList::zjdel() {
    if (!bookid_ || !mululv_) return;
    std::vector<QTreeWidgetItem*> rows = selectedInOrder(mululv_);
    if (rows.empty()) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    if (!qrxx(QStringLiteral("确实要删除选中章节？"), root_)) return;
    // Each chapter is removed from storage before its row is deleted, walking the selection from
    // its last row back to its first.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        zjdelsql(zhangjieidOf(*it));
        delete *it;
    }
    emit unreadChanged(bookid_);
}

void ChapterList::zjdelsql(int zhangjieid) { removeChapter(library_, bookid_, zhangjieid); }

void ChapterList::N82Click() { zjdel(); }

}  // namespace lumo::ui
