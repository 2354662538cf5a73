#pragma once
// Confirm box: one message with "确认" and "取消"; result() is true only after "确认".
#include <QDialog>

class QLabel;
class QPushButton;

namespace lumo::ui {

class Tqrform : public QDialog {
    Q_OBJECT
  public:
    explicit Tqrform(QWidget* parent = nullptr);

    static Tqrform* instance();

    void prepare(const QString& message);
    bool answer() const { return answer_; }

    QLabel* qrxx() const { return qrxx_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* qrxx_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool answer_ = false;
};

}  // namespace lumo::ui
