#pragma once
// Runs the windows' modal dialogs. Tests install a driver that fills the dialog and
// clicks its buttons instead of showing it, so nothing waits on a person.
#include <functional>

class QDialog;
class QString;
class QWidget;

namespace lumo::ui {

class ModalSeam {
  public:
    // Driver: receives the dialog (not shown); the dialog's result is what it leaves there.
    using Driver = std::function<void(QDialog& dialog)>;
    static void set(Driver driver);
    // exec() of the dialog, or the driver while one is set. Gives the dialog's result.
    static int exec(QDialog& dialog);

    // The file open dialog; a test supplies the chosen path (empty = cancelled).
    using FileChooser = std::function<QString(const QString& filter)>;
    static void setFileChooser(FileChooser chooser);
    static QString openFile(QWidget* parent, const QString& filter);
};

}  // namespace lumo::ui
