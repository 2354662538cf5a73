#pragma once
// Grid lines between the cells of a list view (a style sheet on the items takes their
// selection colours too, so the selected row gets the palette's back).
#include <QAbstractItemView>
#include <QString>

namespace lumo::ui {

inline void showGridLines(QAbstractItemView* view) {
    view->setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"
        "QTreeView::item:selected { background: palette(highlight);"
        " color: palette(highlighted-text); }"));
}

}  // namespace lumo::ui
