#pragma once
// The close prompt "关闭提示": tray or quit, and whether to ask again. Each choice is stored
// the moment it is clicked, even when the prompt is then cancelled.
#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace lumo {
class Settings;
}

namespace lumo::ui {

class Tcloseform : public QDialog {
    Q_OBJECT
  public:
    explicit Tcloseform(Settings& settings, QWidget* parent = nullptr);

    // Sets the controls from closehide and closenoqr.
    void closeset();
    // Without a system tray the tray choice minimises to the taskbar; its caption says which.
    void setTrayAvailable(bool available);

    QRadioButton* minb() const { return minb_; }
    QRadioButton* quitb() const { return quitb_; }
    QCheckBox* nots() const { return nots_; }
    QPushButton* confirmButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  signals:
    // "确认": hide to the tray, or minimise where there is none (true), or quit (false).
    void confirmed(bool toTray);

  private:
    void store(int index, const char* value);

    Settings& settings_;
    QRadioButton* minb_;
    QRadioButton* quitb_;
    QCheckBox* nots_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace lumo::ui
