#pragma once
// The category dialog: one name edit; the caption and the confirm button's caption are set
// by the opener (add or rename).
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace lumo::ui {

class Tbtform : public QDialog {
    Q_OBJECT
  public:
    explicit Tbtform(QWidget* parent = nullptr);
    static constexpr int kWidth = 300;
    QLineEdit* bookt;
    QPushButton* RzBitBtn1;  // confirm
    QPushButton* cancel;
};

}  // namespace lumo::ui
