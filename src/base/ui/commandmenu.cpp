/*
 * Keeps a context menu that several controllers add to by object name. find searches the menu and
 * its submenus recursively, and add reuses an item whose name is found there. front_ counts per
 * menu how many items went in front, so front items stay in the order they were added.
 */
#include "base/ui/commandmenu.h"

#include <QAction>
#include <QMenu>

namespace lumo::ui {

namespace {
QAction* findIn(QMenu* menu, const QString& name) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->objectName() == name) return a;
        if (QMenu* sub = a->menu())
            if (QAction* found = findIn(sub, name)) return found;
    }
    return nullptr;
}
}  // namespace

QAction* CommandMenu::find(const char* name) const {
    return findIn(menu_, QString::fromLatin1(name));
}

QMenu* CommandMenu::submenu(const char* name, const QString& caption) {
    if (!menu_) return nullptr;
    const QString n = QString::fromLatin1(name);
    for (QAction* a : menu_->actions())
        if (a->menu() && a->menu()->objectName() == n) return a->menu();
    QMenu* sub = menu_->addMenu(caption);
    sub->setObjectName(n);
    return sub;
}

QAction* CommandMenu::add(const char* name, const QString& caption, const MenuPlace& place) {
    // A name already present returns that item; the caption and place given are then ignored.
    if (QAction* a = find(name)) return a;
    QMenu* into = place.submenu ? submenu(place.submenu, QString::fromUtf8(place.submenuCaption))
                                : menu_.data();
    if (!into) return nullptr;
    auto* a = new QAction(caption, into);
    a->setObjectName(QString::fromLatin1(name));
    if (place.position == MenuPlace::Front) {
        int& front = front_[into];
        // actions().value(front) is null once front is past the end, and inserting before null
        // appends. Example: [A, B] becomes [X, A, B] with front 1, then [X, Y, A, B].
        into->insertAction(into->actions().value(front), a);
        ++front;
    } else {
        into->addAction(a);
    }
    return a;
}

}  // namespace lumo::ui
