/*
 * Opens web addresses either through an opener installed by tests or through the desktop, and
 * connects named buttons or actions to handlers. The opener lives in a function-local static, so
 * setting it affects every later openWebAddress call.
 */
#include "base/ui/menuitems.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "base/ui/qgbk.h"

namespace lumo::ui {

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
    // The GBK text is converted and trimmed before its scheme is read; any scheme but http or
    // https opens nothing.
    const QUrl u(fromGbk(url).trimmed());
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(u);
}

bool wireClick(QWidget* root, const char* name, QObject* context, std::function<void()> handler) {
    if (!root) return false;
    const QString n = QString::fromLatin1(name);
    if (auto* b = root->findChild<QAbstractButton*>(n)) {
        // A button is looked for before an action of the same name. The connection ends when
        // context is destroyed.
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
