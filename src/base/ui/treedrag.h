#pragma once
// Drag and drop within one tree: the bookshelf and the chapter list move their own rows.
#include <QByteArray>
#include <functional>

class QEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumo::ui {

// Starts a move drag from the tree carrying an empty payload of the given type.
void startTreeDrag(QTreeWidget* tree, const char* mimeType);

// Handles DragEnter, DragMove and Drop on the tree's viewport: only drags from the tree
// itself with the type count; the item under the pointer is offered to canDrop and, on a
// drop, handed to drop. False (not handled) for anything else.
bool handleTreeDrop(QTreeWidget* tree, QEvent* event, const char* mimeType,
                    const std::function<bool(QTreeWidgetItem*)>& canDrop,
                    const std::function<void(QTreeWidgetItem*)>& drop);

}  // namespace lumo::ui
