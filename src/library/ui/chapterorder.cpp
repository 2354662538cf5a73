/*
 * Sorts the chapter list, moves chapters by drag and drop, and stores each new order in the
 * library. zjpaix redraws the list in one of three orders, selects the same chapter again, and
 * then zjpaixsql writes the order of the rows through renumberChapters. Dragging works through
 * eventFilter on mululv's viewport. A left press on a draggable row is remembered, and moving it
 * past the start-drag distance starts a drag tagged with kDragMime. Drag and drop events go to
 * handleTreeDrop, which asks canDrop and calls zjmove. moveRow moves the item in the widget first
 * and then stores the move through zjmovesql. While N112 is checked, moveLocked blocks dragging.
 */
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>

#include "base/ui/treedrag.h"
#include "library/library.h"
#include "library/ui/chapterlist.h"
#include "library/ui/chapterrows.h"
#include "shell/ui/boxes.h"

namespace lumo::ui {

namespace {
const char* kDragMime = "application/x-lumopage-chapter";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Sorting

void ChapterList::zjpaix(int order) {
    if (!bookid_ || !mululv_) return;
    // The chapter is kept by id, not by row, so it can be looked up again among the rows drawmulu
    // draws.
    const int id = zhangjieidOf(selectedRow());
    drawmulu(order);
    QTreeWidgetItem* row = id ? getzjTListItem(id) : nullptr;
    // The chapter has gone, so the first row is used. On an empty list this is nullptr, and
    // selectOnly then only clears the selection.
    if (!row) row = mululv_->topLevelItem(0);
    selectOnly(mululv_, row);
    // The ids go in the order of the rows. Rows showing chapters 7, 3, 5 pass {7, 3, 5} to
    // renumberChapters.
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

// After a confirm box, column 0 sorts by name (1), column 3 by update time (2) and column 4 by
// address (3); columns 1 and 2 do nothing.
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

// A null target passes this test; moveRow then does nothing.
bool ChapterList::canDrop(QTreeWidgetItem* target) const {
    QTreeWidgetItem* selected = selectedRow();
    return selected && target != selected;
}

void ChapterList::zjmove(QTreeWidgetItem* target) { moveRow(selectedRow(), target); }

// The target's index is read after the row is taken out, so the row always lands in front of
// target. From A B C D, moving A before C gives B A C D, and moving D before B gives A D B C.
void ChapterList::moveRow(QTreeWidgetItem* moving, QTreeWidgetItem* target) {
    if (!bookid_ || !mululv_ || !moving || !target || moving == target) return;
    // Taking the row out of the tree loses its selection and current state, so both are saved here
    // and put back afterwards.
    const bool selected = moving->isSelected();
    const bool current = mululv_->currentItem() == moving;
    mululv_->takeTopLevelItem(mululv_->indexOfTopLevelItem(moving));
    mululv_->insertTopLevelItem(mululv_->indexOfTopLevelItem(target), moving);
    // NoUpdate makes the row current again without changing the selection.
    if (current) mululv_->setCurrentItem(moving, 0, QItemSelectionModel::NoUpdate);
    moving->setSelected(selected);
    // The widget is changed first, and the result of storing the move is not checked.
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
            // A press not on a draggable row clears the candidate, so a later move cannot start a
            // drag.
            pressRow_ = nullptr;
            QTreeWidgetItem* row = mululv_->itemAt(e->position().toPoint());
            if (e->button() == Qt::LeftButton && canDrag(row)) {
                pressRow_ = row;
                pressPos_ = e->position().toPoint();
            }
            // The press is passed on so the tree still selects the row.
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The lock is checked again because N112 may have been checked after the press.
            if (pressRow_ && (e->buttons() & Qt::LeftButton) && !moveLocked() &&
                (e->position().toPoint() - pressPos_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                pressRow_ = nullptr;
                startDrag();
                // The move is consumed so the tree does not also act on it.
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
            // The drop side uses the same kDragMime that startDrag puts on the drag.
            return handleTreeDrop(
                mululv_, event, kDragMime, [this](QTreeWidgetItem* t) { return canDrop(t); },
                [this](QTreeWidgetItem* t) { zjmove(t); });
        default:
            return false;
    }
}

}  // namespace lumo::ui
