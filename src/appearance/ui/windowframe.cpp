/*
 * Turns presses and pointer moves on the four edge bands, presses on the size grip, and beginmove
 * requests into rubber-band moves and resizes of the skinned main window. Band mouse events are
 * filtered, mapped to frame coordinates and resolved by skin::bandAt into a frame mode. startShape
 * then hands Tshapform that mode, the frame's on-screen rectangle, the move offset, a line colour
 * and size limits from the work area. When Tshapform finishes, shapend gives the window the
 * geometry around the new frame and, once settings are ready, stores the restored size. refresh
 * keeps the bands over the frame and hides them while maximised.
 */
#include "appearance/ui/windowframe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include "appearance/ui/mainskin.h"
#include "appearance/ui/tshapform.h"
#include "shell/settings.h"

namespace lumo::ui {

WindowFrame::WindowFrame(Settings& settings, MainSkin& skin, Tshapform& shapform, QObject* parent)
    : QObject(parent), settings_(settings), skin_(skin), shapform_(shapform) {
    QWidget* window = skin_.regions().window;
    // Bands are made in left, top, right, bottom order, and refresh pairs bands_[i] with strips[i]
    // in that same order.
    for (const char* name : {"mainshapleft", "mainshaptop", "mainshapright", "mainshapbottom"}) {
        // Invisible strips over the frame's edges: the frame itself lies under its contents.
        auto* band = new QWidget(window);
        band->setObjectName(QString::fromLatin1(name));
        // Mouse tracking makes MouseMove arrive with no button held, so the sizing cursor follows
        // the pointer.
        band->setMouseTracking(true);
        band->installEventFilter(this);
        bands_.append(band);
    }
    // Resize, show and layout events of the window re-place the bands through eventFilter.
    window->installEventFilter(this);
    if (QWidget* grip = skin_.regions().grip) grip->installEventFilter(this);
    connect(&shapform_, &Tshapform::finished, this, &WindowFrame::shapend);
    connect(&skin_, &MainSkin::beginmoveRequested, this, &WindowFrame::beginmove);
    connect(&skin_, &MainSkin::skinChanged, this, &WindowFrame::refresh);
    refresh();
}

// Only the filters are removed; the bands were created as children of the window.
WindowFrame::~WindowFrame() {
    if (QWidget* window = skin_.regions().window) window->removeEventFilter(this);
    if (QWidget* grip = skin_.regions().grip) grip->removeEventFilter(this);
}

bool WindowFrame::maximised() const {
    const auto& r = skin_.regions();
    // The maximised callback is optional; without one the window always counts as restored.
    return r.maximised && r.maximised();
}

skin::FrameMode WindowFrame::framemode() const { return shapform_.framemode(); }

void WindowFrame::refresh() {
    const QRect f = skin_.frameRect();
    const int b = skin::kBand;
    // Each strip is kBand thick along one edge. With f = (10,20,400,300) and b = 4, f.right() is
    // 409, so the right strip starts at x = 409 + 1 - 4 = 406 and covers the last four columns.
    const QRect strips[] = {
        {f.left(), f.top(), b, f.height()},
        {f.left(), f.top(), f.width(), b},
        {f.right() + 1 - b, f.top(), b, f.height()},
        {f.left(), f.bottom() + 1 - b, f.width(), b},
    };
    const bool shown = !maximised();
    for (int i = 0; i < bands_.size(); ++i) {
        bands_[i]->setGeometry(strips[i]);
        bands_[i]->setVisible(shown);
        // Raising keeps the bands above the window's contents, which would otherwise take the
        // mouse events.
        bands_[i]->raise();
    }
}

void WindowFrame::mainshapMouseMove(QPoint p) {
    const QRect f = skin_.frameRect();
    const skin::FrameMode mode =
        maximised() ? skin::Idle : skin::bandAt(p.x(), p.y(), f.width(), f.height());
    for (QWidget* band : bands_) band->setCursor(frameCursor(mode));
}

void WindowFrame::mainshapMouseDown(QPoint p) {
    if (maximised()) return;
    const QRect f = skin_.frameRect();
    startShape(skin::bandAt(p.x(), p.y(), f.width(), f.height()));
}

void WindowFrame::Image1MouseDown() {
    if (maximised()) return;
    startShape(skin::BottomRight);
}

void WindowFrame::beginmove(QPoint globalPos) {
    if (maximised()) return;
    // The grab point relative to the frame is kept for the whole move. A pointer at (500,300) over
    // a frame at (450,280) gives an offset of (50,20).
    moveOffset_ = globalPos - skin_.frameOnScreen().topLeft();
    startShape(skin::Move);
}

void WindowFrame::startShape(skin::FrameMode mode) {
    const auto& r = skin_.regions();
    QScreen* screen = r.window->screen() ? r.window->screen() : QGuiApplication::primaryScreen();
    // A workArea callback on the skin takes precedence over the screen's available geometry.
    const QRect area =
        skin_.workArea ? skin_.workArea() : (screen ? screen->availableGeometry() : QRect());
    skin::RubberBand limits;
    // With no usable area, the limits keep RubberBand's defaults.
    if (!area.isEmpty()) {
        const skin::Rect a{area.x(), area.y(), area.width(), area.height()};
        limits.maxWidth = skin::maxFrameWidth(skin_.margins(), a);
        limits.maxHeight = skin::maxFrameHeight(skin_.margins(), a);
    }
    shapform_.start(mode, skin_.frameOnScreen(), mode == skin::Move ? moveOffset_ : QPoint(),
                    skin_.lineColor().isValid() ? skin_.lineColor() : QColor(0x3a, 0x6e, 0xa5),
                    limits);
}

void WindowFrame::shapend(const QRect& band) {
    QWidget* window = skin_.regions().window;
    // The band is the frame's rectangle, so the skin margins are added back to get the window's
    // geometry.
    const skin::Rect w =
        skin::windowForFrame({band.x(), band.y(), band.width(), band.height()}, skin_.margins());
    window->setGeometry(w.left, w.top, w.width, w.height);
    for (QWidget* b : bands_) b->unsetCursor();
    // Before settings are ready, the window still takes its new geometry but nothing is stored.
    if (!settings_.setready) return;
    settings_.put(set::fullscreen, "0");
    // The stored width and height are those of the frame, not of the whole window.
    settings_.put(set::width, std::to_string(band.width()));
    settings_.put(set::height, std::to_string(band.height()));
    for (int index : {set::fullscreen, set::width, set::height}) settings_.writesetx(index);
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    QWidget* window = skin_.regions().window;
    if (watched == window) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
            event->type() == QEvent::LayoutRequest)
            refresh();
        // Window events are only observed here and go on to the window itself.
        return QObject::eventFilter(watched, event);
    }
    if (watched == skin_.regions().grip && event->type() == QEvent::MouseButtonPress) {
        // The grip resizes through the rubber band, never through the window manager.
        Image1MouseDown();
        return true;
    }
    auto* band = qobject_cast<QWidget*>(watched);
    if (band && bands_.contains(band)) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The press position is mapped into window coordinates and made relative to the
            // frame's top-left corner, the coordinates bandAt and the mainshap handlers expect.
            const QPoint framePos =
                band->mapTo(window, me->position().toPoint()) - skin_.frameRect().topLeft();
            if (event->type() == QEvent::MouseMove)
                mainshapMouseMove(framePos);
            else
                mainshapMouseDown(framePos);
            // Band moves and presses are consumed; other band events fall through.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumo::ui
