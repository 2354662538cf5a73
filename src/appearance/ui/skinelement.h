#pragma once
// One element of a skin on the main window: a gradient panel (B line) with an optional picture
// over it, or a picture (P line). It keeps its position code and distances, so it can be placed
// again for every window size, and draws itself the same way on the screen and into the layer
// the window's see-through areas are computed from.
#include <QColor>
#include <QImage>
#include <QWidget>

#include "appearance/skinfile.h"

namespace lumo::ui {

class SkinElement : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { Panel, Picture };

    // A gradient panel; `picture` may be null (gradient only).
    static SkinElement* panel(QWidget* window, const skin::PanelLine& line, const QImage& picture);
    // A picture element.
    static SkinElement* picture(QWidget* window, const skin::PictureLine& line,
                                const QImage& picture);

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    const skin::Distances& distances() const { return distances_; }
    // False for a position code that names no position: the element exists but is not shown.
    bool placed() const { return placed_; }
    void setPlaced(bool placed);

    // Can any of its pixels be the see-through colour?
    bool seeThrough() const { return seeThrough_; }

    // Draws the element into `target` (its rectangle on the painter). For the layer, pictures
    // are drawn unscaled-smooth with maroon kept, so see-through pixels stay exact.
    enum class Mode { Screen, Layer };
    void paintOn(QPainter& painter, const QRect& target, Mode mode) const;

    // Gradient and picture styles, shared with anything else that draws like a skin panel.
    static void drawGradient(QPainter& painter, const QRect& r, const QColor& start,
                             const QColor& end, int direction);
    static void drawPicture(QPainter& painter, const QRect& r, const QImage& picture, int style,
                            bool smooth);

  signals:
    // imMouseDown: a left-button press on the element.
    void pressed(QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    SkinElement(QWidget* window, Kind kind, int code, const skin::Distances& d);

    Kind kind_;
    int code_;
    skin::Distances distances_;
    bool placed_ = false;
    bool seeThrough_ = false;
    QColor start_, end_;
    int direction_ = 0;
    int style_ = 0;
    bool stretch_ = false;
    QImage picture_;  // as decoded, maroon kept (the layer)
    QImage shown_;    // maroon clear (the screen)
};

}  // namespace lumo::ui
