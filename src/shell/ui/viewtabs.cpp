/*
 * Switches the main window's views by tab number. Each tab maps to a view code, and showbar uses
 * that code to pick the visible toolbar buttons and the front pane. The state is then recorded and
 * viewChanged emitted. The constructor wires the four tab buttons by name and opens view 1. The
 * reading tab's width and caption come from a GBK book name.
 */
#include "shell/ui/viewtabs.h"

#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVariant>
#include <algorithm>

#include "base/ui/qgbk.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {

ViewTabs::ViewTabs(QWidget* root) : QObject(root), root_(root) {
    if (!root) return;
    for (int tab = 1; tab <= 4; ++tab)
        if (auto* b = root->findChild<QToolButton*>(QStringLiteral("topbp%1").arg(tab)))
            connect(b, &QToolButton::clicked, this, [this, tab] { topbpClick(tab); });
    // state_ starts at 0, so this first call is never skipped as a repeat.
    topbpClick(1);
}

void ViewTabs::topbp1Click() { topbpClick(1); }
void ViewTabs::topbp2Click() { topbpClick(2); }
void ViewTabs::topbp3Click() { topbpClick(3); }
void ViewTabs::topbp4Click() { topbpClick(4); }

void ViewTabs::topbpClick(int tab) {
    // Clicking the tab already shown does nothing and emits no signal.
    if (state_ == tab || !root_) return;
    // The line is raised before the chosen button, so that tab ends up above it.
    if (auto* line = root_->findChild<QWidget*>(QStringLiteral("topline"))) line->raise();
    if (auto* b = root_->findChild<QToolButton*>(QStringLiteral("topbp%1").arg(tab))) {
        b->raise();
        b->setChecked(true);
    }
    // Tab n maps to the code 10^(4-n): tab 2 gives 100.
    static const int codes[] = {1000, 100, 10, 1};
    showbar(codes[tab - 1]);
    state_ = tab;
    emit viewChanged(tab);
}

void ViewTabs::showbar(int code) {
    if (!root_ || code <= 0) return;
    if (QWidget* bar = root_->findChild<QWidget*>(QStringLiteral("topbar"))) {
        for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            const QVariant tag = b->property("Tag");
            // A button shows when its Tag's digit at the code's place is nonzero. Tag 1010 with
            // code 100 gives 1010 % 1000 = 10 < 100 (hidden); with code 10 it gives 1010 % 100 =
            // 10 >= 10 (shown). Untagged buttons keep their visibility.
            if (tag.isValid()) b->setVisible(tag.toInt() % (code * 10) >= code);
        }
    }
    // Any code other than 1000, 100 or 10 picks mululv.
    const QString pane = QString::fromLatin1(code == 1000  ? "booktree"
                                             : code == 100 ? "toptree"
                                             : code == 10  ? "newdlv"
                                                           : "mululv");
    auto* stack = root_->findChild<QStackedWidget*>(QStringLiteral("leftpane"));
    if (!stack) return;
    for (int i = 0; i < stack->count(); ++i)
        if (stack->widget(i)->objectName() == pane) stack->setCurrentIndex(i);
}

void ViewTabs::showReadingTab(const std::string& booknameGbk) {
    auto* tab = root_ ? root_->findChild<QToolButton*>(QStringLiteral("topbp4")) : nullptr;
    if (!tab) return;
    // 7 pixels a byte of the name, up to 20 Chinese characters' worth; a longer name is cut
    // with "…" and shows whole in the tab's tip.
    constexpr int kMaxTabWidth = 40 * 7 + 24;
    // A 10-byte name gives 10*7+24 = 94 pixels; 40 bytes or more stop at 304.
    const int width = std::min(static_cast<int>(booknameGbk.size()) * 7 + 24, kMaxTabWidth);
    const QString name = fromGbk(booknameGbk);
    // The button's margins on both sides come off the width, and the result is never below 0.
    const int room = std::max(0, width - 2 * tab->style()->pixelMetric(QStyle::PM_ButtonMargin));
    tab->setFixedWidth(width);
    tab->setText(captionText(tab->fontMetrics().elidedText(name, Qt::ElideRight, room)));
    tab->setToolTip(toolTipText(name));
    tab->show();
}

void ViewTabs::hideReadingTab() {
    if (auto* tab = root_ ? root_->findChild<QToolButton*>(QStringLiteral("topbp4")) : nullptr)
        tab->hide();
}

}  // namespace lumo::ui
