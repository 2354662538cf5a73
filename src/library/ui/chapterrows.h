#pragma once
// Selection helpers the chapter list's files share (mululv and newdlv are plain lists of
// top-level rows). Only the chapter list includes this.
#include <QTreeWidget>
#include <algorithm>
#include <vector>

namespace lumo::ui {

// The first selected row in list order.
inline QTreeWidgetItem* firstSelected(QTreeWidget* list) {
    if (!list || !list->selectionModel()) return nullptr;
    int best = -1;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        if (!i.parent().isValid() && (best < 0 || i.row() < best)) best = i.row();
    return best < 0 ? nullptr : list->topLevelItem(best);
}

inline std::vector<QTreeWidgetItem*> selectedInOrder(QTreeWidget* list) {
    std::vector<QTreeWidgetItem*> rows;
    if (!list || !list->selectionModel()) return rows;
    std::vector<int> indexes;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        if (!i.parent().isValid()) indexes.push_back(i.row());
    std::sort(indexes.begin(), indexes.end());
    for (int i : indexes) rows.push_back(list->topLevelItem(i));
    return rows;
}

inline void selectOnly(QTreeWidget* list, QTreeWidgetItem* row) {
    list->clearSelection();
    if (!row) return;
    list->setCurrentItem(row);
    row->setSelected(true);
    list->scrollToItem(row);
}

}  // namespace lumo::ui
