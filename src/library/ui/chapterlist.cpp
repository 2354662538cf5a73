#include "library/ui/chapterlist.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <string_view>
#include <utility>

#include "base/ui/listroles.h"
#include "base/ui/menuitems.h"
#include "base/ui/modalseam.h"
#include "base/ui/qgbk.h"
#include "base/ui/treedrag.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "library/ui/tzjform.h"
#include "library/ui/tzjsxform.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"
#include "shell/ui/viewtabs.h"

namespace lumo::ui {

namespace {

const char* kDragMime = "application/x-lumopage-chapter";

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
    for (const auto& n : names)
        if (std::string_view(caption) == n.caption) return n.name;
    return "zjsub";
}

}  // namespace

ChapterList::ChapterList(Library& library, Settings& settings, QWidget* root)
    : library_(library), settings_(settings), root_(root) {
    if (!root) return;
    mululv_ = root->findChild<QTreeWidget*>("mululv");
    newdlv_ = root->findChild<QTreeWidget*>("newdlv");
    zjmenu_ = CommandMenu(root->findChild<QMenu*>("zjmenu"));
    glmenu_ = root->findChild<QMenu*>("glmenu");

    if (mululv_) {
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
        mululv_->viewport()->installEventFilter(this);
        if (zjmenu_.menu()) {
            mululv_->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(mululv_, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
                if (QMenu* menu = zjmenu_.menu()) menu->popup(mululv_->viewport()->mapToGlobal(p));
            });
        }
    }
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

// Hands a site job's end to the GUI thread. The job calls it on its own thread; the list stops
// its job before it goes, and a stopped job reports nothing, so the pointer stays good for the
// call. A call still queued when the list goes is discarded by Qt.
class ChapterList::SiteSink : public SiteJobSink {
  public:
    SiteSink(ChapterList* list, std::uint64_t id) : list_(list), id_(id) {}
    void finished(std::optional<ChapterEntry> entry) override {
        ChapterList* l = list_;
        const std::uint64_t id = id_;
        QMetaObject::invokeMethod(
            l, [l, id, entry = std::move(entry)] { l->siteJobFinished(id, entry); },
            Qt::QueuedConnection);
    }

  private:
    ChapterList* list_;
    std::uint64_t id_;
};

void ChapterList::wireMenus() {
    struct Item {
        const char* submenu;  // caption of the submenu, or nullptr for the menu itself
        const char* name;
        const char* caption;
        void (ChapterList::*handler)();
    };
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
    if (!zjmenu_.menu()) {
        wireFilterMenu();
        return;
    }
    int jump = 0;
    for (const Item& item : items) {
        if (std::string_view(item.name) == "N82") {
            // The lock sits just above "删除".
            N112_ = zjmenu_.add("N112", QStringLiteral("移动锁定"));
            N112_->setCheckable(true);
            N112_->setChecked(true);
        }
        const MenuPlace place{MenuPlace::End, item.submenu ? submenuName(item.submenu) : nullptr,
                              item.submenu};
        QAction* a = zjmenu_.add(item.name, QString::fromUtf8(item.caption), place);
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
    N98_ = zjmenu_.find("N98");
    N76_ = zjmenu_.find("N76");
    wireFilterMenu();
}

void ChapterList::setViewTabs(const ViewTabs* tabs) { tabs_ = tabs; }

QAction* ChapterList::addCommand(const char* name, const QString& caption, const MenuPlace& place) {
    return zjmenu_.add(name, caption, place);
}

void ChapterList::wireFilterMenu() {
    if (glmenu_) {
        QAction* add = CommandMenu(glmenu_).find("N101");
        if (!add) {
            glmenu_->clear();
            add = glmenu_->addAction(QStringLiteral("加入过滤"));
            add->setObjectName("N101");
            glmenu_->addSeparator();
        } else if (glmenu_->actions().size() < 2) {
            glmenu_->addSeparator();
        }
        connect(add, &QAction::triggered, this, [this] { N101Click(); });
    }
}

Tzjform* ChapterList::zjform() {
    if (!zjform_) {
        zjform_ = new Tzjform(library_, root_);
        connect(zjform_, &QDialog::finished, this, [this] { emit chapterEdited(); });
    }
    return zjform_;
}

Tzjsxform* ChapterList::zjsxform() {
    if (!zjsxform_) {
        zjsxform_ = new Tzjsxform(root_);
        connect(zjsxform_->RzBitBtn2, &QPushButton::clicked, this, [this] { zjsxformSave(); });
        connect(zjsxform_->RzBitBtn1, &QPushButton::clicked, this, [this] {
            const std::string url = toGbk(zjsxform_->zjml->text().trimmed());
            if (url.empty()) return;
            openWebAddress(url);
        });
    }
    return zjsxform_;
}

// ---------------------------------------------------------------------------------------------
// Rows

int ChapterList::zhangjieidOf(const QTreeWidgetItem* row) {
    return row ? row->data(0, kZhangjieidRole).toInt() : 0;
}

int ChapterList::imageOf(const QTreeWidgetItem* row) {
    return row ? row->data(0, kImageRole).toInt() : -1;
}

void ChapterList::setImage(QTreeWidgetItem* row, int image) {
    if (!row || imageOf(row) == image) return;
    row->setData(0, kImageRole, image);
    row->setIcon(0, rowIcon(image));
}

QTreeWidgetItem* ChapterList::makeRow(const ChapterRow& c) const {
    auto* row = new QTreeWidgetItem(
        QStringList{fromGbk(c.zhangjiename), QString::number(c.zishutongji), fromGbk(c.fenjuanname),
                    QString::fromStdString(displayTime(c.addtime)), fromGbk(c.zhangjieurl)});
    row->setData(0, kZhangjieidRole, c.zhangjieid);
    setImage(row, c.readstate + kUnreadImage);
    return row;
}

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

namespace {
// The first selected row in list order.
QTreeWidgetItem* firstSelected(QTreeWidget* list) {
    if (!list || !list->selectionModel()) return nullptr;
    int best = -1;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        if (!i.parent().isValid() && (best < 0 || i.row() < best)) best = i.row();
    return best < 0 ? nullptr : list->topLevelItem(best);
}

std::vector<QTreeWidgetItem*> selectedInOrder(QTreeWidget* list) {
    std::vector<QTreeWidgetItem*> rows;
    if (!list || !list->selectionModel()) return rows;
    std::vector<int> indexes;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        if (!i.parent().isValid()) indexes.push_back(i.row());
    std::sort(indexes.begin(), indexes.end());
    for (int i : indexes) rows.push_back(list->topLevelItem(i));
    return rows;
}

void selectOnly(QTreeWidget* list, QTreeWidgetItem* row) {
    list->clearSelection();
    if (!row) return;
    list->setCurrentItem(row);
    row->setSelected(true);
    list->scrollToItem(row);
}
}  // namespace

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
    const int id = zhangjieidOf(selectedRow());
    drawmulu(0);
    if (QTreeWidgetItem* row = id ? getzjTListItem(id) : nullptr) selectOnly(mululv_, row);
}

std::optional<ListedChapter> ChapterList::selectedChapter(bool latest) const {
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
    if (QTreeWidgetItem* row = zhangjieid ? getzjTListItem(zhangjieid) : nullptr) {
        mululv_->clearSelection();
        mululv_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        row->setSelected(true);
    }
    if (QTreeWidgetItem* selected = selectedRow()) mululv_->scrollToItem(selected);
}

void ChapterList::selectFirstIfNone() {
    if (mululv_ && !selectedRow() && mululv_->topLevelItemCount() > 0)
        mululv_->setCurrentItem(mululv_->topLevelItem(0));
}

bool ChapterList::jumpTo(bool latest, const QString& word) {
    QTreeWidget* list = latest ? newdlv_.data() : mululv_.data();
    QTreeWidgetItem* target = getzjlt(list, word);
    if (!target) return false;
    list->clearSelection();
    list->setCurrentItem(target, 0, QItemSelectionModel::NoUpdate);
    target->setSelected(true);
    list->scrollToItem(target);
    return true;
}

int ChapterList::redrawKeepingSelection() {
    if (!mululv_) return 0;
    const int noted = zhangjieidOf(selectedRow());
    QTreeWidgetItem* row = nullptr;
    {
        // The redraw must not show a chapter in the reader view.
        const QSignalBlocker block(mululv_);
        drawmulu(0);
        row = noted ? getzjTListItem(noted) : nullptr;
        if (row) {
            mululv_->setCurrentItem(row);
            row->setSelected(true);
        }
    }
    if (!row) return 0;
    mululv_->scrollToItem(row);
    return row->isSelected() ? noted : 0;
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
    for (int i = 0; i <= k; ++i) mululv_->topLevelItem(i)->setSelected(true);
}

void ChapterList::N54Click() {
    QTreeWidgetItem* selected = selectedRow();
    if (!bookid_ || !selected) return;
    const QString volume = selected->text(2);
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i)
        if (mululv_->topLevelItem(i)->text(2) == volume)
            mululv_->topLevelItem(i)->setSelected(true);
}

// ---------------------------------------------------------------------------------------------
// Read marks

void ChapterList::mulubiaoj(int variant) {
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
        for (int i = 0; i < k; ++i) {
            setImage(mululv_->topLevelItem(i), kReadImage);
            ids.push_back(zhangjieidOf(mululv_->topLevelItem(i)));
        }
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
// Sorting

void ChapterList::zjpaix(int order) {
    if (!bookid_ || !mululv_) return;
    const int id = zhangjieidOf(selectedRow());
    drawmulu(order);
    QTreeWidgetItem* row = id ? getzjTListItem(id) : nullptr;
    if (!row) row = mululv_->topLevelItem(0);
    selectOnly(mululv_, row);
    zjpaixsql();
}

bool ChapterList::zjpaixsql() {
    if (!bookid_ || !mululv_) return false;
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(mululv_->topLevelItemCount()));
    for (int i = 0, n = mululv_->topLevelItemCount(); i < n; ++i)
        ids.push_back(zhangjieidOf(mululv_->topLevelItem(i)));
    return library_.renumberChapters(bookid_, ids);
}

void ChapterList::N95Click() { zjpaix(1); }
void ChapterList::N96Click() { zjpaix(2); }
void ChapterList::N97Click() { zjpaix(3); }

void ChapterList::mululvColumnClick(int column) {
    if (!bookid_) return;
    if (column == 0) {
        if (qrxx(QStringLiteral("确认按章节名称排序？"), root_)) zjpaix(1);
    } else if (column == 3) {
        if (qrxx(QStringLiteral("确认按更新时间排序？"), root_)) zjpaix(2);
    } else if (column == 4) {
        if (qrxx(QStringLiteral("确认按章节地址排序？"), root_)) zjpaix(3);
    }
}

// ---------------------------------------------------------------------------------------------
// Moving

bool ChapterList::moveLocked() const { return N112_ && N112_->isChecked(); }

bool ChapterList::canDrag(QTreeWidgetItem* row) const { return bookid_ && row && !moveLocked(); }

bool ChapterList::canDrop(QTreeWidgetItem* target) const {
    QTreeWidgetItem* selected = selectedRow();
    return selected && target != selected;
}

void ChapterList::zjmove(QTreeWidgetItem* target) { moveRow(selectedRow(), target); }

void ChapterList::moveRow(QTreeWidgetItem* moving, QTreeWidgetItem* target) {
    if (!bookid_ || !mululv_ || !moving || !target || moving == target) return;
    const bool selected = moving->isSelected();
    const bool current = mululv_->currentItem() == moving;
    mululv_->takeTopLevelItem(mululv_->indexOfTopLevelItem(moving));
    mululv_->insertTopLevelItem(mululv_->indexOfTopLevelItem(target), moving);
    if (current) mululv_->setCurrentItem(moving, 0, QItemSelectionModel::NoUpdate);
    moving->setSelected(selected);
    zjmovesql(zhangjieidOf(moving), zhangjieidOf(target));
}

bool ChapterList::zjmovesql(int moving, int target) {
    return bookid_ && library_.moveChapterBefore(bookid_, moving, target);
}

void ChapterList::startDrag() { startTreeDrag(mululv_, kDragMime); }

bool ChapterList::eventFilter(QObject* watched, QEvent* event) {
    if (!mululv_ || watched != mululv_->viewport()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            pressRow_ = nullptr;
            QTreeWidgetItem* row = mululv_->itemAt(e->position().toPoint());
            if (e->button() == Qt::LeftButton && canDrag(row)) {
                pressRow_ = row;
                pressPos_ = e->position().toPoint();
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (pressRow_ && (e->buttons() & Qt::LeftButton) && !moveLocked() &&
                (e->position().toPoint() - pressPos_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                pressRow_ = nullptr;
                startDrag();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            pressRow_ = nullptr;
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return handleTreeDrop(
                mululv_, event, kDragMime, [this](QTreeWidgetItem* t) { return canDrop(t); },
                [this](QTreeWidgetItem* t) { zjmove(t); });
        default:
            return false;
    }
}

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
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        zjdelsql(zhangjieidOf(*it));
        delete *it;
    }
    emit unreadChanged(bookid_);
}

void ChapterList::zjdelsql(int zhangjieid) { removeChapter(library_, bookid_, zhangjieid); }

void ChapterList::N82Click() { zjdel(); }

// ---------------------------------------------------------------------------------------------
// Filter menu

void ChapterList::newguolv(int zhangjieid, const std::string& name) {
    if (!glmenu_) return;
    const QString id = QString::number(zhangjieid);
    auto* item = new QMenu(captionText(fromGbk(name)), glmenu_);
    item->setObjectName(QStringLiteral("bg") + id);
    item->menuAction()->setObjectName(QStringLiteral("bg") + id);
    QAction* undo = item->addAction(QStringLiteral("取消过滤"));
    undo->setObjectName(QStringLiteral("dg") + id);
    connect(undo, &QAction::triggered, this, [this, undo] { delguolv(undo); });
    glmenu_->addMenu(item);
}

void ChapterList::drawguolv() {
    if (!glmenu_) return;
    const QList<QAction*> actions = glmenu_->actions();
    for (int i = 2; i < actions.size(); ++i) {
        glmenu_->removeAction(actions[i]);
        if (QMenu* sub = actions[i]->menu()) {
            sub->setParent(nullptr);
            sub->deleteLater();
        }
    }
    if (!bookid_) return;
    auto filtered = library_.filteredChapters(bookid_);
    if (!filtered) return;
    for (const ChapterRef& c : *filtered) newguolv(c.zhangjieid, c.zhangjiename);
}

void ChapterList::delguolv(QAction* item) {
    if (!bookid_ || !item || !glmenu_) return;
    auto* parent = qobject_cast<QMenu*>(item->parent());
    if (!parent) return;
    bool ok = false;
    const int id = parent->objectName().mid(2).toInt(&ok);
    if (!ok || !library_.deleteChapter(bookid_, id)) return;
    glmenu_->removeAction(parent->menuAction());
    parent->deleteLater();
}

void ChapterList::N101Click() {
    if (!bookid_ || !mululv_) return;
    QTreeWidgetItem* row = selectedRow();
    if (!row) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    if (!qrxx(QStringLiteral("确实要将当前章节设为过滤章节？设置后将不在章节列表中显示！"), root_))
        return;
    const int id = zhangjieidOf(row);
    if (!library_.filterChapter(bookid_, id)) return;
    newguolv(id, toGbk(row->text(0)));
    delete row;
    // A filtered chapter no longer counts as unread.
    emit unreadChanged(bookid_);
    // It was the chapter shown: the page must not go on showing it.
    emit shownChapterChanged();
}

// ---------------------------------------------------------------------------------------------
// Import

void ChapterList::filetozj(const QString& path) {
    if (!bookid_ || !mululv_ || path.isEmpty()) return;
    QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0) name = name.left(dot);
    const ChapterImport imported =
        importTextChapter(library_, bookid_, QFile::encodeName(path).toStdString(), toGbk(name));
    if (imported.fileFailed) tsxx(QStringLiteral("操作失败!"), root_);
    if (imported.row) mululv_->addTopLevelItem(makeRow(*imported.row));
}

void ChapterList::N80Click() {
    if (!bookid_) return;
    const QString path = ModalSeam::openFile(root_, QStringLiteral("TXT文件(*.txt)"));
    if (!path.isEmpty()) filetozj(path);
}

// ---------------------------------------------------------------------------------------------
// Chapter dialogs

void ChapterList::N70Click() {
    if (!bookid_) return;
    int bookid = bookid_, id = 0;
    const bool latest = tabs_ && tabs_->viewState() == 3;
    if (latest) {
        QTreeWidgetItem* row = firstSelected(newdlv_);
        if (!row) return;
        bookid = row->data(0, kNewdlvBookidRole).toInt();
        id = row->data(0, kNewdlvZhangjieidRole).toInt();
    } else {
        QTreeWidgetItem* row = selectedRow();
        if (!row) return;
        id = zhangjieidOf(row);
    }
    QPointer<ChapterList> self(this);
    zjform()->setChapter(bookid, id, [self, latest, bookid, id](int count) {
        if (!self) return;
        if (latest) {
            if (auto* row = getnzjTListItem(self->newdlv_, bookid, id))
                row->setText(3, QString::number(count));
        } else if (auto* row = self->getzjTListItem(id)) {
            row->setText(1, QString::number(count));
        }
    });
    ModalSeam::exec(*zjform());
}

void ChapterList::N71Click() {
    if (!bookid_) return;
    Tzjsxform* f = zjsxform();
    if (tabs_ && tabs_->viewState() == 3) {
        QTreeWidgetItem* row = firstSelected(newdlv_);
        if (!row) return;
        sxBookid_ = row->data(0, kNewdlvBookidRole).toInt();
        sxId_ = row->data(0, kNewdlvZhangjieidRole).toInt();
        sxLatest_ = true;
        f->zjnm->setText(row->text(1));
        f->fjnm->setText(row->text(4));
        f->zjml->setText(row->text(5));
    } else {
        QTreeWidgetItem* row = selectedRow();
        if (!row) return;
        sxBookid_ = bookid_;
        sxId_ = zhangjieidOf(row);
        sxLatest_ = false;
        f->zjnm->setText(row->text(0));
        f->fjnm->setText(row->text(2));
        f->zjml->setText(row->text(4));
    }
    f->RzBitBtn2->setText(QStringLiteral("修改"));
    ModalSeam::exec(*f);
}

void ChapterList::N93Click() {
    if (!bookid_) return;
    Tzjsxform* f = zjsxform();
    sxBookid_ = bookid_;
    sxId_ = 0;
    f->zjnm->clear();
    f->fjnm->clear();
    f->zjml->clear();
    f->RzBitBtn2->setText(QStringLiteral("新增"));
    ModalSeam::exec(*f);
}

void ChapterList::N94Click() {
    QTreeWidgetItem* row = selectedRow();
    if (!bookid_ || !row) return;
    Tzjsxform* f = zjsxform();
    sxBookid_ = bookid_;
    sxId_ = zhangjieidOf(row);
    f->zjnm->clear();
    f->fjnm->clear();
    f->zjml->clear();
    f->RzBitBtn2->setText(QStringLiteral("插入"));
    ModalSeam::exec(*f);
}

void ChapterList::zjsxformSave() {
    Tzjsxform* f = zjsxform();
    const QString caption = f->RzBitBtn2->text();
    if (f->zjnm->text().isEmpty()) {
        tsxx(QStringLiteral("章节名称不可为空!"), f);
        return;
    }
    const std::string name = toGbk(f->zjnm->text()), volume = toGbk(f->fjnm->text()),
                      url = toGbk(f->zjml->text());
    if (caption == QStringLiteral("修改")) {
        if (!library_.editChapter(sxBookid_, sxId_, name, volume, url)) {
            tsxx(QStringLiteral("操作失败!"), f);
            return;
        }
        bool shown = false;
        if (sxLatest_) {
            if (auto* row = getnzjTListItem(newdlv_, sxBookid_, sxId_)) {
                row->setText(1, f->zjnm->text());
                row->setText(4, f->fjnm->text());
                row->setText(5, f->zjml->text());
                shown = row == firstSelected(newdlv_);
            }
        } else if (sxBookid_ == bookid_) {
            if (auto* row = getzjTListItem(sxId_)) {
                row->setText(0, f->zjnm->text());
                row->setText(2, f->fjnm->text());
                row->setText(4, f->zjml->text());
                shown = row == selectedRow();
            }
        }
        f->accept();
        // The page shows the old title until it is filled again.
        if (shown) emit shownChapterChanged();
        return;
    }
    // "新增" and "插入": a new chapter at the end of the novel.
    auto paix = library_.nextChapterPaix(sxBookid_);
    if (!paix || !library_.addChapter(sxBookid_, name, volume, url, *paix)) {
        tsxx(QStringLiteral("操作失败!"), f);
        return;
    }
    auto newest = library_.newestChapter(sxBookid_);
    if (!newest.found()) {
        tsxx(QStringLiteral("操作失败!"), f);
        return;
    }
    if (sxBookid_ == bookid_ && mululv_) {
        QTreeWidgetItem* row = makeRow(*newest.row);
        mululv_->addTopLevelItem(row);
        if (caption == QStringLiteral("插入")) moveRow(row, getzjTListItem(sxId_));
    }
    f->accept();
}

// ---------------------------------------------------------------------------------------------
// Site commands

std::string ChapterList::novelUrl(int bookid) {
    const auto types = library_.typesForShelf();
    if (!types) return {};
    for (const TypeRow& t : *types) {
        const auto novels = library_.novelsOfType(t.typeid_);
        if (!novels) return {};
        for (const NovelRow& n : *novels)
            if (n.bookid == bookid) return n.muluurl;
    }
    return {};
}

void ChapterList::siteSyncOrder(int bookid) {
    startSiteJob(SiteListJob::Kind::SyncOrder, bookid, 0, {});
}

void ChapterList::siteReread(int bookid, QTreeWidgetItem* row) {
    if (!row) return;
    startSiteJob(SiteListJob::Kind::Reread, bookid, zhangjieidOf(row), toGbk(row->text(4)));
}

void ChapterList::startSiteJob(SiteListJob::Kind kind, int bookid, int zhangjieid,
                               std::string rowUrl) {
    if (siteJob_) return;  // one at a time: its commands are disabled meanwhile
    const std::string url = novelUrl(bookid);
    if (url.empty()) return;
    siteJobId_ = ++lastSiteJobId_;
    siteJob_ =
        std::make_unique<SiteListJob>(library_, kind, bookid, url, zhangjieid, std::move(rowUrl),
                                      std::make_shared<SiteSink>(this, siteJobId_));
    setSiteCommandsEnabled(false);
    siteJob_->start();
}

void ChapterList::siteJobFinished(std::uint64_t id, const std::optional<ChapterEntry>& entry) {
    if (!siteJob_ || id != siteJobId_) return;
    const SiteListJob::Kind kind = siteJob_->kind();
    const int bookid = siteJob_->bookid(), zhangjieid = siteJob_->zhangjieid();
    siteJob_.reset();
    setSiteCommandsEnabled(true);
    // The list may show another novel by now, or have been redrawn: find the row again.
    if (bookid == bookid_) {
        if (kind == SiteListJob::Kind::SyncOrder) {
            refreshKeepSelection();
        } else if (QTreeWidgetItem* row = entry ? getzjTListItem(zhangjieid) : nullptr) {
            row->setText(0, fromGbk(entry->name));
            row->setText(2, fromGbk(entry->volume));
            if (row == selectedRow()) emit shownChapterChanged();
        }
    }
    emit siteJobEnded();
}

bool ChapterList::siteJobRunning() const { return siteJob_ != nullptr; }

void ChapterList::setSiteCommandsEnabled(bool enabled) {
    if (N98_) N98_->setEnabled(enabled);
    if (N76_) N76_->setEnabled(enabled);
}

void ChapterList::N98Click() {
    if (!bookid_) return;
    if (updateRunning_) {
        tsxx(QStringLiteral("当前下载更新进程执行中，不可以执行该操作!"), root_);
        return;
    }
    // The list is drawn again in the new order when the job ends.
    if (syncSiteOrder) syncSiteOrder(bookid_);
}

void ChapterList::N76Click() {
    if (!bookid_) return;
    QTreeWidgetItem* row = selectedRow();
    if (!row) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    if (updateRunning_) {
        tsxx(QStringLiteral("当前下载更新进程执行中，不可以执行该操作!"), root_);
        return;
    }
    if (rereadNameAndVolume) rereadNameAndVolume(bookid_, row);
}

}  // namespace lumo::ui
