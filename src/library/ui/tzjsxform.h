#pragma once
// The chapter attributes dialog: name, volume and address of one chapter. The save button's
// caption ("修改", "新增", "插入") says what saving does.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace lumo::ui {

class Tzjsxform : public QDialog {
    Q_OBJECT
  public:
    explicit Tzjsxform(QWidget* parent = nullptr);
    QLineEdit* zjnm;
    QLineEdit* fjnm;
    QLineEdit* zjml;
    QPushButton* RzBitBtn1;  // opens the address
    QPushButton* RzBitBtn2;  // save
    QPushButton* cancel;
};

}  // namespace lumo::ui
