#pragma once
// What the shell needs from the skin of the main window: the skin sizes and places the
// window, says where maximising and restoring put it, and moves it through its frame. The
// skin's windows build on the shell's, so the shell knows it only through this interface.
#include <QPoint>
#include <QRect>

namespace lumo::ui {

class WindowSkin {
  public:
    virtual ~WindowSkin() = default;

    // Applies the skin named by defaultskin and sizes the window from width and height, never
    // beyond the work area; `centre` centres it (start-up).
    virtual void useskin(bool centre) = 0;
    // Where the window goes when maximised (the work area) and when restored.
    virtual QRect maximisedGeometry() const = 0;
    virtual QRect restoredGeometry() const = 0;
    // The window was maximised or restored: the frame's sizing bands and see-through areas
    // follow.
    virtual void frameChanged() = 0;
    // A move through the rubber band, following the pointer from where it is now.
    virtual void beginmove(QPoint globalPos) = 0;
};

}  // namespace lumo::ui
