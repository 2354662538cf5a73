/*
 * Lets a tree move its own rows by drag and drop: startTreeDrag sends an empty payload whose type
 * alone marks it, and handleTreeDrop, fed the viewport's events, accepts only drags from the same
 * tree with that type.
 */
#include "base/ui/treedrag.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>

namespace lumo::ui {

void startTreeDrag(QTreeWidget* tree, const char* mimeType) {
    auto* drag = new QDrag(tree);
    auto* mime = new QMimeData;
    mime->setData(mimeType, QByteArray());
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

bool handleTreeDrop(QTreeWidget* tree, QEvent* event, const char* mimeType,
                    const std::function<bool(QTreeWidgetItem*)>& canDrop,
                    const std::function<void(QTreeWidgetItem*)>& drop) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            // Returning false leaves foreign drags and other types to the default handling.
            if (e->source() != tree || !e->mimeData()->hasFormat(mimeType)) return false;
            // Enter is accepted whatever lies under the pointer so that move events follow;
            // canDrop decides on each move and again on the drop.
            if (event->type() == QEvent::DragEnter ||
                canDrop(tree->itemAt(e->position().toPoint())))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (e->source() != tree || !e->mimeData()->hasFormat(mimeType)) return false;
            // itemAt gives null over empty space, and canDrop receives that null.
            QTreeWidgetItem* target = tree->itemAt(e->position().toPoint());
            if (canDrop(target)) {
                e->acceptProposedAction();
                drop(target);
            } else {
                e->ignore();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace lumo::ui
