#pragma once
// The parts of the main window a skin changes, handed over by the window that owns them, so
// the skin code knows no window class.
#include <QList>
#include <QMargins>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace lumo::ui {

struct SkinRegions {
    // The borderless main window; skin elements become its children.
    QWidget* window = nullptr;
    // The visible frame mainshap, a direct child of the window; the elements lie beneath it.
    QWidget* mainshap = nullptr;
    // Take the text colour: the title label, and the rows whose labels and buttons show text
    // over the skin (title row, tab row, command bar, status bar, bottom row).
    QLabel* titlel = nullptr;
    QList<QWidget*> textAreas;
    // Take the line colour: the search edit's frame, the separator lines, the tab panels.
    QLineEdit* skey = nullptr;
    QList<QWidget*> lines;
    QList<QAbstractButton*> tabs;
    // The size grip Image1 (resizes from the bottom-right corner).
    QWidget* grip = nullptr;
    // maxb's state (image 5) and a click on it.
    std::function<bool()> maximised;
    std::function<void()> toggleMaximised;
    // Puts the frame at these margins inside the window; when not given, the window's layout
    // margins are set (or, without a layout, the frame's geometry).
    std::function<void(const QMargins&)> setFrameMargins;
};

}  // namespace lumo::ui
