/*
 * Builds one icon from pixmaps drawn at 16, 24, 32, 48 and 64 pixels, each a blue rounded square
 * with a bold white glyph centred on it, so Qt can pick the size nearest to each use.
 */
#include "shell/ui/appicon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lumo::ui {

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The corner radius is a fifth of the side and the glyph three quarters of it: at 32 px,
        // 6.4 px corners and a 24 px glyph.
        path.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        p.fillPath(path, QColor(40, 90, 160));
        QFont f;
        f.setPixelSize(size * 3 / 4);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("墨"));
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace lumo::ui
