#include "appearance/ui/tshapform.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cstdlib>
#include <cstring>

namespace lumo::ui {
namespace {

// Is a compositing manager running? Without one, window opacity has no effect and a veil
// would hide the screen. Platforms other than X11 composite (or draw off screen).
bool compositing() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return true;
    xcb_connection_t* c = x11->connection();
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

constexpr int kOutline = 3;

// The outline just outside the rectangle.
QRegion ring(const QRect& r) {
    return QRegion(r.adjusted(-kOutline, -kOutline, kOutline, kOutline)) - QRegion(r);
}

}  // namespace

Tshapform::Tshapform(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tshapform"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setWindowModality(Qt::ApplicationModal);
    setMouseTracking(true);
    shape_ = new QWidget(this);
    shape_->setObjectName(QStringLiteral("Shape1"));
    shape_->setMouseTracking(true);
    shape_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    shape_->installEventFilter(this);
}

void Tshapform::start(skin::FrameMode mode, const QRect& band, QPoint moveOffset,
                      const QColor& fill, const skin::RubberBand& limits) {
    mode_ = mode;
    band_ = band;
    moveOffset_ = moveOffset;
    fill_ = fill;
    limits_ = limits;
    QScreen* screen = QGuiApplication::screenAt(band.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) setGeometry(screen->geometry());
    veiled_ = compositing();
    setWindowOpacity(veiled_ ? 100.0 / 255.0 : 1.0);
    const QCursor cursor(frameCursor(mode));
    setCursor(cursor);
    shape_->setCursor(cursor);
    placeShape();
    show();
    raise();
    // Moves and the release come here while the button is still held on the main window.
    grabMouse();
}

void Tshapform::follow(QPoint p) {
    const skin::Rect r{band_.x(), band_.y(), band_.width(), band_.height()};
    const skin::Rect next =
        skin::followMouse(mode_, r, p.x(), p.y(), {moveOffset_.x(), moveOffset_.y()}, limits_);
    const QRect moved(next.left, next.top, next.width, next.height);
    if (moved == band_) return;
    band_ = moved;
    placeShape();
}

void Tshapform::shapend() {
    mode_ = skin::Idle;
    releaseMouse();
    unsetCursor();
    shape_->unsetCursor();
    hide();
    emit finished(band_);
}

void Tshapform::placeShape() {
    const QRect local = band_.translated(-geometry().topLeft());
    shape_->setGeometry(local);
    if (veiled_) {
        clearMask();
    } else {
        // The outline only: everything else of the screen stays visible.
        setMask(ring(local));
    }
    update();
}

void Tshapform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect r = shape_->geometry();
    if (veiled_) p.fillRect(r, fill_);
    for (const QRect& part : ring(r)) p.fillRect(part, fill_.darker(130));
}

void Tshapform::mouseMoveEvent(QMouseEvent* event) {
    // FormMouseMove: the form's coordinates are the screen's, offset by the screen's origin.
    follow(event->globalPosition().toPoint());
}

void Tshapform::mouseReleaseEvent(QMouseEvent*) { shapend(); }

bool Tshapform::eventFilter(QObject* watched, QEvent* event) {
    // Shape1MouseMove and Shape1MouseUp: the same as over the rest of the form.
    if (watched == shape_) {
        if (event->type() == QEvent::MouseMove) {
            follow(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            shapend();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumo::ui
