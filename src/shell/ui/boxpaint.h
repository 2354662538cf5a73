#pragma once
// Shared look of the two boxes: the diagonal white-to-sky-blue background and the picture.
class QWidget;
class QLabel;

namespace lumo::ui {

void paintBoxBackground(QWidget* box);
QLabel* makeBoxPicture(QWidget* box, bool question);
// Centres a box on its owner window (the main window), or on the screen without one.
void centreBoxOn(QWidget* box, QWidget* owner);

}  // namespace lumo::ui
