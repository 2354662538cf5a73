#pragma once
// The about box: name, version and the service's home address.
#include <QDialog>

class QLabel;

namespace lumo::ui {

class Taboutform : public QDialog {
    Q_OBJECT
  public:
    explicit Taboutform(QWidget* parent = nullptr);

    // Sets the version label to "版本：V" + versionid (UTF-8 of the setting).
    void setVersion(const QString& versionid);
    QLabel* versionLabel() const { return version_; }

  private:
    QLabel* version_;
};

}  // namespace lumo::ui
