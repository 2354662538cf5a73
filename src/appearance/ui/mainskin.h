#pragma once
// The skin of the main window: useskin reads the skin file named by defaultskin and builds
// the frame's margins, the colours and the skin elements around and beneath the frame, then
// sizes and places the window. Maroon pixels of the skin are see-through (the window's mask).
#include <QColor>
#include <QList>
#include <QObject>
#include <QRect>
#include <functional>

class QAbstractButton;

#include "appearance/skinfile.h"
#include "appearance/skingeometry.h"
#include "appearance/ui/skinregions.h"

namespace lumo {
class Settings;
}

namespace lumo::ui {

class SkinElement;

class MainSkin : public QObject {
    Q_OBJECT
  public:
    // The frame starts at the margins the window has now.
    MainSkin(Settings& settings, SkinRegions regions, QObject* parent = nullptr);
    ~MainSkin() override;

    // Applies the skin named by defaultskin and sizes the window so that the frame has the
    // stored width and height (never more than fits the work area); `centre` centres the frame
    // in the work area (start-up), otherwise the frame keeps its place on the screen.
    void useskin(bool centre);

    void usemainset(const skin::MainLine& main);
    // The element is made, appended to its list and placed; nullptr on a picture's failure.
    SkinElement* newbg(const skin::PanelLine& line, const QImage& picture);
    SkinElement* newpic(const skin::PictureLine& line, const QImage& picture);
    // Places an element in the window's current size by its position code; an element with a
    // code that names no position is not shown.
    void shezhiweizhi(SkinElement* element);

    const QList<SkinElement*>& panels() const { return panels_; }
    const QList<SkinElement*>& pictures() const { return pictures_; }

    skin::Margins margins() const { return margins_; }
    QColor textColor() const { return text_; }
    QColor lineColor() const { return line_; }
    // The frame in window coordinates and on the screen.
    QRect frameRect() const;
    QRect frameOnScreen() const;
    const SkinRegions& regions() const { return regions_; }

    // Where maxbClick puts the window. Maximised, it fills the work area and the frame lies at
    // the skin's margins inside it (nothing of the window is off the screen); restored, the
    // frame has the stored width and height, centred in the work area.
    QRect maximisedGeometry() const;
    QRect restoredGeometry() const;

    // The window's see-through areas for its current size (cleared when there are none, and
    // while the window is maximised: it then is the plain rectangle of the work area).
    void updateMask();

    // The work area the window must fit (default: that of the window's screen).
    std::function<QRect()> workArea;

  signals:
    // imMouseDown: the left button went down on a skin element while the window is restored.
    void beginmoveRequested(QPoint globalPos);
    // A skin file was found and applied (its elements may be fewer when it was damaged).
    void skinChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void clearElements();
    void applyFile(const std::string& bytes);
    void applyColours();
    void placeAll();
    // Monochrome dark glyphs on the rows' buttons take the text colour (a dark skin would hide
    // them); the button's own icon is kept, and an icon set later is tinted when painted.
    void tintIcons();
    void tintIcon(QAbstractButton* button);
    void adopt(SkinElement* element);
    QRect currentWorkArea() const;
    skin::Rect placement(bool centre, QPoint framePos) const;

    Settings& settings_;
    SkinRegions regions_;
    skin::Margins margins_;
    QColor text_, line_;
    bool applying_ = false;  // useskin places everything once at its end
    QList<SkinElement*> panels_;
    QList<SkinElement*> pictures_;
    qint64 pixels_ = 0;  // decoded picture pixels of the current skin
};

}  // namespace lumo::ui
