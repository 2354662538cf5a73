/*
 * Looks up the add-novel dialog's search controls by their object names and reports whether the
 * ones the search needs were all found. find fills the pointers that complete() then tests; a
 * missing control stays null.
 */
#include "search/ui/addnovelview.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QTreeWidget>

namespace lumo::ui {

AddNovelView AddNovelView::find(QDialog* dialog) {
    AddNovelView v;
    // A null dialog gives a view whose pointers are all null, so complete() returns false for it.
    if (!dialog) return v;
    v.dialog = dialog;
    v.sbt = dialog->findChild<QComboBox*>(QStringLiteral("sbt"));
    v.bookn = dialog->findChild<QLineEdit*>(QStringLiteral("bookn"));
    v.authorn = dialog->findChild<QLineEdit*>(QStringLiteral("authorn"));
    v.bookm = dialog->findChild<QLineEdit*>(QStringLiteral("bookm"));
    v.zhunqs = dialog->findChild<QCheckBox*>(QStringLiteral("zhunqs"));
    v.sbb = dialog->findChild<QAbstractButton*>(QStringLiteral("sbb"));
    v.searchConfig = dialog->findChild<QAbstractButton*>(QStringLiteral("searchConfig"));
    v.srlv = dialog->findChild<QTreeWidget*>(QStringLiteral("srlv"));
    v.statusBar = dialog->findChild<QStatusBar*>();
    return v;
}

// searchConfig is not tested: SearchControl connects that button only when it is present, so the
// search works without it.
bool AddNovelView::complete() const {
    return dialog && sbt && bookn && authorn && bookm && zhunqs && sbb && srlv && statusBar;
}

}  // namespace lumo::ui
