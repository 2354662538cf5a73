#pragma once
// A colour edit: a button that shows its colour and lets the user pick another.
#include <QPushButton>

#include "base/color.h"

namespace lumo::ui {

class ColorEdit : public QPushButton {
    Q_OBJECT
  public:
    explicit ColorEdit(QWidget* parent = nullptr);

    Color selectedColor() const { return color_; }
    void setSelectedColor(Color color);

  signals:
    void colorChanged(lumo::Color color);

  private:
    void pick();
    Color color_ = 0;
};

}  // namespace lumo::ui
