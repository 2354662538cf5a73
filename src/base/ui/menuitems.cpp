#include "base/ui/menuitems.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <QWidget>

#include "base/ui/qgbk.h"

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

QAction* findAction(QMenu* menu, QWidget* root, const char* name) {
    const QString n = QString::fromLatin1(name);
    QAction* a = findIn(menu, n);
    if (!a && root) a = root->findChild<QAction*>(n);
    return a;
}

QAction* ensureAction(QMenu* menu, QWidget* root, const char* name, const QString& caption,
                      QMenu* addTo) {
    QAction* a = findAction(menu, root, name);
    if (a) return a;
    const QString n = QString::fromLatin1(name);
    QMenu* target = addTo ? addTo : menu;
    if (!target) return nullptr;
    a = target->addAction(caption);
    a->setObjectName(n);
    return a;
}

QMenu* ensureSubmenu(QMenu* menu, const char* name, const QString& caption) {
    if (!menu) return nullptr;
    const QString n = QString::fromLatin1(name);
    for (QAction* a : menu->actions())
        if (a->menu() && (a->menu()->objectName() == n || a->text() == caption)) return a->menu();
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(n);
    return sub;
}

namespace {
std::function<void(const std::string&)>& webAddressOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
}  // namespace

void setWebAddressOpener(std::function<void(const std::string& url)> opener) {
    webAddressOpener() = std::move(opener);
}

void openWebAddress(const std::string& url) {
    if (webAddressOpener()) {
        webAddressOpener()(url);
        return;
    }
    const QUrl u(fromGbk(url).trimmed());
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(u);
}

bool wireClick(QWidget* root, const char* name, QObject* context, std::function<void()> handler) {
    if (!root) return false;
    const QString n = QString::fromLatin1(name);
    if (auto* b = root->findChild<QAbstractButton*>(n)) {
        QObject::connect(b, &QAbstractButton::clicked, context, [handler] { handler(); });
        return true;
    }
    if (auto* a = root->findChild<QAction*>(n)) {
        QObject::connect(a, &QAction::triggered, context, [handler] { handler(); });
        return true;
    }
    return false;
}

}  // namespace lumo::ui
