#pragma once
// A window whose content is not built yet; it exists under its name
// so the order of creation and hideforms stay as they will be.
#include <QDialog>

namespace lumo {

class PlaceholderForm : public QDialog {
    Q_OBJECT
  public:
    PlaceholderForm(const QString& className, const QString& caption);
};

}  // namespace lumo
