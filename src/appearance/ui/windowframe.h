#pragma once
// Moving and resizing the borderless main window through its visible frame: the outer bands
// of the frame show sizing cursors and start a resize, the size grip a resize from the
// bottom-right corner, beginmove a move. The rubber band Tshapform follows the mouse; on the
// release the window takes the new frame once and the restored size is stored.
#include <QList>
#include <QObject>
#include <QPoint>

#include "appearance/skingeometry.h"

class QWidget;

namespace lumo {
class Settings;
}

namespace lumo::ui {

class MainSkin;
class Tshapform;

class WindowFrame : public QObject {
    Q_OBJECT
  public:
    // The bands are made over the skin's frame; the grip (the skin's regions) is watched.
    WindowFrame(Settings& settings, MainSkin& skin, Tshapform& shapform, QObject* parent = nullptr);
    ~WindowFrame() override;

    // Pointer over the frame at a position in frame coordinates: the sizing cursor of its band
    // (the default cursor while maximised).
    void mainshapMouseMove(QPoint framePos);
    // A press on the frame: a resize by the band pressed, while restored.
    void mainshapMouseDown(QPoint framePos);
    // A press on the size grip: a resize from the bottom-right corner, while restored.
    void Image1MouseDown();
    // A move that follows the pointer from where it is now.
    void beginmove(QPoint globalPos);

    skin::FrameMode framemode() const;
    QPoint moveOffset() const { return moveOffset_; }
    // The four band strips (left, top, right, bottom) over the frame's edges.
    const QList<QWidget*>& bands() const { return bands_; }
    // Places the bands again (after maximising or restoring); hidden while maximised.
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool maximised() const;
    void startShape(skin::FrameMode mode);
    void shapend(const QRect& band);

    Settings& settings_;
    MainSkin& skin_;
    Tshapform& shapform_;
    QList<QWidget*> bands_;
    QPoint moveOffset_;
};

}  // namespace lumo::ui
