#include "service/ui/servicehost.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace lumo::ui {

void ServiceHost::openUrl(const QString& url) {
    // Addresses come from the service's replies: anything but a web address could name a
    // program or a local file.
    const QUrl u(url.trimmed());
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(u);
}

bool ServiceHost::startProgram(const QString& path) {
    return QProcess::startDetached(path, QStringList());
}

}  // namespace lumo::ui
