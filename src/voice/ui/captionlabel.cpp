/*
 * Draws one caption line as a text path, filled with a solid colour or a gradient, over an offset
 * shadow and an optional background. All drawing goes through the static paint(), which paintEvent
 * and paintedRegion both use, so the window's region matches what is drawn. paintedRegion paints
 * into an offscreen image and keeps each pixel with any alpha.
 */
#include "voice/ui/captionlabel.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumo::ui {

CaptionLabel::CaptionLabel(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Pixels left unpainted stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void CaptionLabel::setLook(const Look& look) {
    look_ = look;
    update();
}

void CaptionLabel::setText(const QString& text) {
    // Setting the same text again causes no repaint.
    if (text == text_) return;
    text_ = text;
    update();
}

int CaptionLabel::lineHeight() const {
    const QFontMetrics fm(look_.font);
    // The shadow adds its offset to the height.
    return fm.ascent() + fm.descent() + (look_.shadow ? kShadowOffset : 0);
}

QLinearGradient CaptionLabel::gradient(ShadeType type, const QRectF& box, const QColor& from,
                                       const QColor& to) {
    QLinearGradient g;
    switch (type) {
        case ShadeType::LeftToRight:
            g = QLinearGradient(box.left(), 0, box.right(), 0);
            break;
        case ShadeType::RightToLeft:
            g = QLinearGradient(box.right(), 0, box.left(), 0);
            break;
        case ShadeType::TopToBottom:
        // MiddleToEnds runs along the vertical axis and MiddleToSides along the horizontal; the
        // stops set below put `from` in the middle.
        case ShadeType::MiddleToEnds:
            g = QLinearGradient(0, box.top(), 0, box.bottom());
            break;
        case ShadeType::BottomToTop:
            g = QLinearGradient(0, box.bottom(), 0, box.top());
            break;
        case ShadeType::MiddleToSides:
            g = QLinearGradient(box.left(), 0, box.right(), 0);
            break;
    }
    // For the middle styles, `from` sits at the centre and `to` at both ends, so a red-to-white
    // MiddleToSides is red in the middle and white at the left and right edges.
    if (type == ShadeType::MiddleToSides || type == ShadeType::MiddleToEnds) {
        g.setColorAt(0, to);
        g.setColorAt(0.5, from);
        g.setColorAt(1, to);
    } else {
        g.setColorAt(0, from);
        g.setColorAt(1, to);
    }
    return g;
}

void CaptionLabel::paint(QPainter& p, const QRect& rect, const Look& look, const QString& text) {
    // The background is the line's: without a line it would be an empty box.
    if (text.isEmpty()) return;
    // The background is drawn before setOpacity, so it keeps full alpha and still shows at opacity
    // 0.
    if (look.back) p.fillRect(rect, look.backcolor);
    if (look.opacity <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(look.opacity / 100.0);
    const QFontMetrics fm(look.font);
    const int shadow = look.shadow ? kShadowOffset : 0;
    const int w = fm.horizontalAdvance(text);
    const int h = fm.ascent() + fm.descent();
    // Centred both ways, the shadow counted in.
    const qreal x = rect.left() + (rect.width() - w - shadow) / 2.0;
    const qreal top = rect.top() + (rect.height() - h - shadow) / 2.0;
    QPainterPath path;
    // addText takes the baseline, so it goes one ascent below the top.
    path.addText(x, top + fm.ascent(), look.font, text);
    if (look.shadow) p.fillPath(path.translated(shadow, shadow), look.shadowcolor);
    if (look.shade)
        p.fillPath(path,
                   gradient(look.shadetype, QRectF(x, top, w, h), look.color, look.shadecolor));
    else
        p.fillPath(path, look.color);
    p.restore();
}

QRegion CaptionLabel::paintedRegion() const {
    if (width() <= 0 || height() <= 0) return {};
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paint(p, image.rect(), look_, text_);
    }
    QImage mono(size(), QImage::Format_MonoLSB);
    // Index 1 is color1, which QBitmap treats as a set pixel.
    mono.setColor(0, QColor(Qt::color0).rgb());
    mono.setColor(1, QColor(Qt::color1).rgb());
    mono.fill(0);
    bool any = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) > 0) {
                mono.setPixel(x, y, 1);
                any = true;
            }
    }
    // When nothing has alpha, for example with empty text, the region is empty rather than an
    // all-clear bitmap.
    return any ? QRegion(QBitmap::fromImage(mono)) : QRegion();
}

void CaptionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), look_, text_);
}

void CaptionLabel::mouseMoveEvent(QMouseEvent* event) {
    emit pointerMoved();
    event->ignore();  // the window sees it too (sizing edges)
}

}  // namespace lumo::ui
