/*
 * Switches a window among four views, picked by the buttons topbp1..topbp4 found by name under the
 * root widget. Each switch raises the tab's button above the "topline" widget, shows only the
 * "topbar" buttons whose Tag has a nonzero digit at that view's place, brings the matching pane to
 * the front of the "leftpane" stack, and then reports the tab through the signal and the callback.
 */
#include "reading/ui/viewtabs.h"

#include <QStackedWidget>
#include <QToolButton>
#include <QVariant>

namespace lumo::ui {

ViewTabs::ViewTabs(QWidget* root) : QObject(root), root_(root) {
    if (!root) return;
    for (int tab = 1; tab <= 4; ++tab)
        if (auto* b = root->findChild<QToolButton*>(QStringLiteral("topbp%1").arg(tab)))
            connect(b, &QToolButton::clicked, this, [this, tab] { topbpClick(tab); });
    topbpClick(1);
}

void ViewTabs::topbp1Click() { topbpClick(1); }
void ViewTabs::topbp2Click() { topbpClick(2); }
void ViewTabs::topbp3Click() { topbpClick(3); }
void ViewTabs::topbp4Click() { topbpClick(4); }

void ViewTabs::topbpClick(int tab) {
    // Clicking the tab already shown does nothing, so the signal and callback never repeat for it.
    if (state_ == tab || !root_) return;
    if (auto* line = root_->findChild<QWidget*>(QStringLiteral("topline"))) line->raise();
    if (auto* b = root_->findChild<QToolButton*>(QStringLiteral("topbp%1").arg(tab))) {
        b->raise();
        b->setChecked(true);
    }
    // Tab 1..4 picks the thousands, hundreds, tens or units digit of a Tag; any other tab would
    // index past this table.
    static const int codes[] = {1000, 100, 10, 1};
    showbar(codes[tab - 1]);
    state_ = tab;
    emit viewChanged(tab);
    if (tabShown) tabShown(tab);
}

void ViewTabs::showbar(int code) {
    if (!root_ || code <= 0) return;
    if (QWidget* bar = root_->findChild<QWidget*>(QStringLiteral("topbar"))) {
        for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            const QVariant tag = b->property("Tag");
            // A button shows when its Tag's digit at this place is nonzero: Tag 1010 with code 100
            // gives 1010 % 1000 = 10 < 100, so it is hidden; with code 10 it gives 10 >= 10, so it
            // is shown. Buttons without a Tag are left as they are.
            if (tag.isValid()) b->setVisible(tag.toInt() % (code * 10) >= code);
        }
    }
    const char* pane = code == 1000  ? "booktree"
                       : code == 100 ? "toptree"
                       : code == 10  ? "newdlv"
                                     : "mululv";
    auto* stack = root_->findChild<QStackedWidget*>(QStringLiteral("leftpane"));
    QWidget* w = root_->findChild<QWidget*>(QString::fromLatin1(pane));
    // The pane is switched only when the stack holds it.
    if (stack && w && stack->indexOf(w) >= 0) stack->setCurrentWidget(w);
}

}  // namespace lumo::ui
