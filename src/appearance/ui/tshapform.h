#pragma once
// Tshapform: the full-screen rubber band shown while the main window's frame is moved or
// resized. The rectangle Shape1 follows the mouse; the main window changes once, when the
// button is released (shapend). Where the desktop composites windows the screen is veiled in
// half-transparent white with the rectangle filled; elsewhere only the rectangle's outline
// shows (a veil could not be see-through there).
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "appearance/skingeometry.h"

namespace lumo::ui {

static_assert(int(skin::FrameCursor::Arrow) == Qt::ArrowCursor &&
              int(skin::FrameCursor::SizeVertical) == Qt::SizeVerCursor &&
              int(skin::FrameCursor::SizeHorizontal) == Qt::SizeHorCursor &&
              int(skin::FrameCursor::SizeRisingDiagonal) == Qt::SizeBDiagCursor &&
              int(skin::FrameCursor::SizeFallingDiagonal) == Qt::SizeFDiagCursor &&
              int(skin::FrameCursor::SizeAll) == Qt::SizeAllCursor);

// The cursor over a band of the frame and on the rubber band while it follows the mouse.
inline Qt::CursorShape frameCursor(skin::FrameMode mode) {
    return static_cast<Qt::CursorShape>(skin::cursorFor(mode));
}

class Tshapform : public QWidget {
    Q_OBJECT
  public:
    explicit Tshapform(QWidget* parent = nullptr);

    // Covers the screen holding `band` and follows the mouse from there: `band` is the frame's
    // rectangle on the screen, `fill` the frame's line colour.
    void start(skin::FrameMode mode, const QRect& band, QPoint moveOffset, const QColor& fill,
               const skin::RubberBand& limits);

    skin::FrameMode framemode() const { return mode_; }
    // The rectangle in screen coordinates.
    QRect band() const { return band_; }
    QWidget* shape1() const { return shape_; }

    // The pointer at a screen position: the rectangle follows.
    void follow(QPoint globalPos);
    // framemode 0, the window closes; finished tells the rectangle.
    void shapend();

    // Whether the veil is drawn (a compositing desktop) or only the outline.
    bool veiled() const { return veiled_; }

  signals:
    void finished(QRect band);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void placeShape();

    QWidget* shape_ = nullptr;
    skin::FrameMode mode_ = skin::Idle;
    QRect band_;
    QPoint moveOffset_;
    QColor fill_;
    skin::RubberBand limits_;
    bool veiled_ = true;
};

}  // namespace lumo::ui
