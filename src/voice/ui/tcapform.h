#pragma once
// Tcapform: the floating caption window of reading aloud. Frameless, above every window, a
// window of the desktop (never owned by the main window), and see-through except for what it
// paints: the spoken line, the optional background and, while the pointer is over the text,
// the toolbar strip. The user drags it by the strip (kept on the screen) and changes its width
// at its left and right edges.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "voice/captionlayout.h"

class QLabel;
class QTimer;
class QToolButton;

namespace lumo {
class Settings;
}

namespace lumo::ui {

class CapMemo;
class CaptionLabel;

class Tcapform : public QWidget {
    Q_OBJECT
  public:
    explicit Tcapform(Settings& settings);
    ~Tcapform() override;

    // Applies the caption settings; writes none of them.
    void setcaption();
    // The width of capmemo from the caption's width (how many glyphs a caption line holds).
    void changecaplen();
    // Cuts the window down to what it paints.
    void noborder();

    // The spoken text; the caption shows the line of the word being spoken.
    void setCapmemo(const std::string& gbk);
    // A word at this character position of the spoken text sounds (hidden: nothing).
    void readvoiceWord(int position);
    void clearCaption();
    QString caption() const;

    // Keeps the caption above this window while it covers its whole monitor: window managers
    // put such a frameless window in a layer above every "always on top" window unless the
    // caption is its transient. Otherwise the caption stays a window of the desktop.
    void keepAbove(QWidget* window);
    // The window the caption is a transient of now (none most of the time).
    QWidget* keptAbove() const;

    // --- Handlers -----------------------------------------------------------------------------
    void caplabMouseMove();  // hover starts
    void captmTimer();       // hover ends, from the fifth tick on, once the pointer is outside
    void lockcapClick();
    void bgimMouseDown(QPoint global);
    void bgimMouseMove(QPoint global);
    void bgimMouseUp();

    // --- State --------------------------------------------------------------------------------
    bool hovering() const { return hovering_; }
    bool stripShown() const;
    StripPlace stripPlace() const { return place_; }
    QToolButton* button(const QString& name) const;
    CaptionLabel* caplab() const { return caplab_; }
    QWidget* capbp() const { return capbp_; }
    QWidget* capb() const { return capb_; }
    CapMemo* capmemo() const { return capmemo_; }
    QTimer* captm() const { return captm_; }

    // Seams: the pointer's screen position and the screen rectangle at a point.
    std::function<QPoint()> cursorPos;
    std::function<QRect(QPoint)> screenRect;

  signals:
    // "锁定朗读字幕" was clicked (the main window's lock button shows "locked").
    void locked();
    // The caption shows another line (empty: cleared).
    void captionChanged(const QString& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormResize();
    void relayout();
    void showStrip(bool show);
    void setCaptionText(const QString& text);
    // Sizing at an edge (-1 left, 1 right) or moving by the caption, when the window manager
    // cannot; true when the press was taken.
    bool pressAt(QObject* watched, QPoint global, Qt::MouseButton button);

    Settings& settings_;
    QWidget* capbp_;
    CaptionLabel* caplab_;
    QWidget* capb_;
    QWidget* bgim_;
    QWidget* captb_;
    CapMemo* capmemo_;
    QLabel* lslab_;
    QTimer* captm_;
    QPointer<QWidget> above_;  // the window of keepAbove
    // Makes the caption a transient of above_ exactly while that covers its monitor.
    void followAbove();

    StripPlace place_ = StripPlace::Below;
    bool back_ = false;  // opaque background when not hovering
    bool hovering_ = false;
    int ticks_ = 0;
    std::optional<QPoint> dragOffset_;  // drag by the strip
    // Moving or sizing by hand where the window manager does not.
    std::optional<QPoint> moveOffset_;
    int sizing_ = 0;
    QRect sizingFrom_;
    QPoint sizingCursor_;
};

}  // namespace lumo::ui
