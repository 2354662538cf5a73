/*
 * Draws the logo into a transparent square pixmap of the given size. It fills a rounded page with
 * a dark top-to-bottom gradient, lays a fading warm radial glow over the same page, then draws a
 * bold centred character and a light outline around the page. Every measure is a fraction of size,
 * so the drawing scales.
 */
#include "updater/ui/logo.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace lumo::updater::ui {

// An ink-dark page with a lamp's warm glow and the character 墨.
QPixmap logoPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath page;
    page.addRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.16, s * 0.16);
    QLinearGradient ink(0, 0, 0, s);
    ink.setColorAt(0, QColor(0x2b, 0x36, 0x4a));
    ink.setColorAt(1, QColor(0x14, 0x1a, 0x26));
    p.fillPath(page, ink);
    QRadialGradient glow(QPointF(s * 0.5, s * 0.42), s * 0.42);
    glow.setColorAt(0, QColor(255, 214, 120, 230));
    glow.setColorAt(1, QColor(255, 214, 120, 0));
    p.fillPath(page, glow);
    QFont font;
    font.setPixelSize(static_cast<int>(s * 0.52));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x1d, 0x22, 0x2e));
    // The text box is 0.96 of the height, which centres the glyph a little above the middle,
    // nearer the glow's centre. For size 72 the font is 37 px.
    p.drawText(QRectF(0, 0, s, s * 0.96), Qt::AlignCenter, QStringLiteral("墨"));
    p.setPen(QColor(0xff, 0xf4, 0xd6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(page);
    return pixmap;
}

}  // namespace lumo::updater::ui
