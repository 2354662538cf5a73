/*
 * Builds and draws the main window's skin elements. panel and picture make an element from a
 * parsed skin line and its decoded picture, and keep two copies of the picture: one with maroon
 * kept for the layer and one with maroon cleared for the screen. paintOn draws a panel's gradient
 * and then its picture, choosing the copy by mode, and paintEvent calls it in Screen mode.
 * drawGradient and drawPicture are static so other code can draw the same styles; boxGradient and
 * fillRing paint the box styles as nested rectangular rings. An element starts hidden and shows
 * through setPlaced, and a left press emits pressed with the screen position.
 */
#include "appearance/ui/skinelement.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "appearance/skinpicture.h"

namespace lumo::ui {
namespace {

// QColor(r, g, b) is fully opaque, whatever else the source value holds.
QColor colorOf(Color c) { return QColor(red(c), green(c), blue(c)); }

// Only an exact match counts: a colour one step off maroon is drawn like any other.
bool isMaroon(Color c) { return c == rgb(0x80, 0, 0); }

// Gives step i of n from a to b, per channel, with integer division; n of zero or less gives a,
// and i equal to n gives b. Example: a red channel going from 0 to 255 with i 1 and n 3 gives 0 +
// 255 * 1 / 3 = 85.
QColor mix(const QColor& a, const QColor& b, int i, int n) {
    if (n <= 0) return a;
    auto at = [i, n](int x, int y) { return x + (y - x) * i / n; };
    return QColor(at(a.red(), b.red()), at(a.green(), b.green()), at(a.blue(), b.blue()));
}

// Fills the ring between the outer and the inner rectangle.
void fillRing(QPainter& p, const QRect& outer, const QRect& inner, const QColor& c) {
    // An empty inner rectangle means the rings have closed up, so the whole outer rectangle takes
    // the colour.
    if (inner.isEmpty()) {
        p.fillRect(outer, c);
        return;
    }
    // The top and bottom strips span the full outer width, while the side strips span only the
    // inner height, so each corner is filled once. QRect's right() and bottom() are inclusive,
    // hence the + 1.
    p.fillRect(QRect(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()), c);
    p.fillRect(
        QRect(outer.left(), inner.bottom() + 1, outer.width(), outer.bottom() - inner.bottom()), c);
    p.fillRect(QRect(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()), c);
    p.fillRect(QRect(inner.right() + 1, inner.top(), outer.right() - inner.right(), inner.height()),
               c);
}

// Box gradients: rectangular rings from the border (start colour) to the centre (end colour).
// Square rings have the same width everywhere; big square rings follow the rectangle's shape.
void boxGradient(QPainter& p, const QRect& r, const QColor& start, const QColor& end, bool big) {
    const int w = r.width(), h = r.height();
    // Square rings inset by one pixel per step, so half the shorter side is enough to close them;
    // big rings use half the longer side and scale each axis. Example: for 100x40, square gives 20
    // steps with ring i inset by i; big gives 50 steps with insets of 100*i/100 = i and 40*i/100.
    const int steps = std::max(1, (big ? std::max(w, h) : std::min(w, h)) / 2);
    auto inset = [&](int i) {
        if (!big) return r.adjusted(i, i, -i, -i);
        // The product is taken in long long so that w * i cannot overflow int for a large
        // rectangle.
        const int dx = static_cast<int>(static_cast<long long>(w) * i / (2 * steps));
        const int dy = static_cast<int>(static_cast<long long>(h) * i / (2 * steps));
        return r.adjusted(dx, dy, -dx, -dy);
    };
    for (int i = 0; i < steps; ++i) {
        const QRect outer = inset(i);
        // Big rings can close on the shorter side before the steps run out; then the loop stops
        // early.
        if (outer.isEmpty()) break;
        // Dividing by steps - 1 makes the innermost ring exactly the end colour; with a single
        // step, mix gets n = 0 and returns the start colour.
        fillRing(p, outer, inset(i + 1), mix(start, end, i, steps - 1));
    }
    // Whatever the rings left open in the middle is filled with the end colour.
    const QRect centre = inset(steps);
    if (!centre.isEmpty()) p.fillRect(centre, end);
}

}  // namespace

// Each element starts hidden and only appears once setPlaced(true) is called.
SkinElement::SkinElement(QWidget* window, Kind kind, int code, const skin::Distances& d)
    : QWidget(window), kind_(kind), code_(code), distances_(d) {
    setObjectName(kind == Kind::Panel ? QStringLiteral("skinpanel")
                                      : QStringLiteral("skinpicture"));
    hide();
}

SkinElement* SkinElement::panel(QWidget* window, const skin::PanelLine& line,
                                const QImage& picture) {
    auto* e = new SkinElement(window, Kind::Panel, line.code, line.distances);
    e->start_ = colorOf(line.start);
    e->end_ = colorOf(line.end);
    e->direction_ = line.direction;
    e->style_ = line.style;
    e->picture_ = picture;
    // The maroon scan runs only for a real picture, but a maroon start or end colour also makes
    // the panel see-through.
    const bool maroonPicture = !picture.isNull() && skin::hasMaroon(picture);
    e->shown_ = maroonPicture ? skin::withMaroonClear(picture) : picture;
    e->seeThrough_ = maroonPicture || isMaroon(line.start) || isMaroon(line.end);
    // A gradient covers the whole panel: nothing beneath needs drawing first.
    e->setAttribute(Qt::WA_OpaquePaintEvent, !e->seeThrough_);
    return e;
}

SkinElement* SkinElement::picture(QWidget* window, const skin::PictureLine& line,
                                  const QImage& picture) {
    auto* e = new SkinElement(window, Kind::Picture, line.code, line.distances);
    e->stretch_ = line.stretch;
    // Maps the stretch flag to drawPicture's styles: 3 is stretched, 1 is clipped at the top-left.
    e->style_ = line.stretch ? 3 : 1;
    e->picture_ = picture;
    const bool maroon = skin::hasMaroon(picture);
    e->shown_ = maroon ? skin::withMaroonClear(picture) : picture;
    e->seeThrough_ = maroon;
    return e;
}

void SkinElement::setPlaced(bool placed) {
    // Visibility simply follows placement, so an unplaced element is neither drawn nor clickable.
    placed_ = placed;
    setVisible(placed);
}

void SkinElement::paintOn(QPainter& p, const QRect& r, Mode mode) const {
    if (r.isEmpty()) return;
    if (kind_ == Kind::Panel) drawGradient(p, r, start_, end_, direction_);
    // The layer uses the copy with maroon kept and no smoothing, so see-through pixels are not
    // blended; the screen uses the cleared copy, smoothed.
    const QImage& img = mode == Mode::Layer ? picture_ : shown_;
    if (!img.isNull()) drawPicture(p, r, img, style_, mode == Mode::Screen);
}

void SkinElement::drawGradient(QPainter& p, const QRect& r, const QColor& start, const QColor& end,
                               int direction) {
    if (r.isEmpty()) return;
    // br lies one past the inclusive bottom-right pixel, so the gradient reaches the last column
    // and row.
    const QPointF tl = r.topLeft(), br = QPointF(r.right() + 1, r.bottom() + 1);
    QLinearGradient g;
    switch (direction) {
        case 0:  // horizontal from one end
        case 1:  // horizontal from the centre
        case 2:  // horizontal box
            g = QLinearGradient(tl.x(), 0, br.x(), 0);
            break;
        case 3:
        case 4:
        case 5:
            g = QLinearGradient(0, tl.y(), 0, br.y());
            break;
        case 6:
        case 7:
            boxGradient(p, r, start, end, direction == 7);
            return;
        case 8:  // no named style: a diagonal down
            g = QLinearGradient(tl, br);
            break;
        // Direction 9 and any other value not matched above fall here.
        default:  // 9: a diagonal up
            g = QLinearGradient(QPointF(tl.x(), br.y()), QPointF(br.x(), tl.y()));
            break;
    }
    // Directions 1 and 4 run from end at the edges to start in the middle, and 2 and 5 the other
    // way. Example: a width of 100 with direction 1 gives end at x 0, start at x 50 and end at x
    // 100.
    if (direction == 1 || direction == 4) {
        g.setColorAt(0, end);
        g.setColorAt(0.5, start);
        g.setColorAt(1, end);
    } else if (direction == 2 || direction == 5) {
        g.setColorAt(0, start);
        g.setColorAt(0.5, end);
        g.setColorAt(1, start);
    } else {
        g.setColorAt(0, start);
        g.setColorAt(1, end);
    }
    p.fillRect(r, g);
}

void SkinElement::drawPicture(QPainter& p, const QRect& r, const QImage& img, int style,
                              bool smooth) {
    if (r.isEmpty() || img.isNull()) return;
    p.save();
    // The clip keeps an oversized, filled or centred picture inside r; save and restore undo the
    // clip and the hint.
    p.setClipRect(r, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    switch (style) {
        case 1:  // clipped at the top-left
            p.drawImage(r.topLeft(), img);
            break;
        case 2: {  // filled: scaled with its proportions until it covers the element
            // Example: a 200x100 image in a 100x100 element is scaled to 200x100 to cover it,
            // placed at x offset (100 - 200) / 2 = -50, and clipped.
            const QSize s = img.size().scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect(QPoint(r.x() + (r.width() - s.width()) / 2,
                                     r.y() + (r.height() - s.height()) / 2),
                              s),
                        img);
            break;
        }
        case 3:  // stretched
            p.drawImage(r, img);
            break;
        case 4:  // tiled from the top-left
            // Without the origin, tiles would align to the painter's origin rather than the
            // element's corner.
            p.setBrushOrigin(r.topLeft());
            p.fillRect(r, QBrush(img));
            break;
        default:  // centred at its own size
            // A picture larger than r gets a negative offset and is clipped evenly on both sides.
            p.drawImage(QPoint(r.x() + (r.width() - img.width()) / 2,
                               r.y() + (r.height() - img.height()) / 2),
                        img);
            break;
    }
    p.restore();
}

void SkinElement::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole widget is painted from its own rectangle, in the screen copy.
    paintOn(p, rect(), Mode::Screen);
}

void SkinElement::mousePressEvent(QMouseEvent* event) {
    // Only the left button emits pressed, but every press is accepted so it does not reach the
    // window beneath.
    if (event->button() == Qt::LeftButton) emit pressed(event->globalPosition().toPoint());
    event->accept();
}

}  // namespace lumo::ui
