#pragma once
// Notice box: one message and "确认".
#include <QDialog>

class QLabel;
class QPushButton;

namespace lumo::ui {

class Ttsform : public QDialog {
    Q_OBJECT
  public:
    explicit Ttsform(QWidget* parent = nullptr);

    // The one notice box of the process, made on first use.
    static Ttsform* instance();

    // Sizes the box for the message (GBK byte length rule) and sets the label.
    void prepare(const QString& message);

    QLabel* tsxx() const { return tsxx_; }
    QPushButton* okButton() const { return ok_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* tsxx_;
    QPushButton* ok_;
};

}  // namespace lumo::ui
