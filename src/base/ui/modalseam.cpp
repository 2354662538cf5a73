/*
 * Routes modal dialogs and the file chooser through hooks that tests install, falling back to the
 * real Qt dialogs when none is set.
 */
#include "base/ui/modalseam.h"

#include <QDialog>
#include <QFileDialog>
#include <QString>

namespace lumo::ui {

namespace {
ModalSeam::Driver& driver() {
    static ModalSeam::Driver d;
    return d;
}
ModalSeam::FileChooser& chooser() {
    static ModalSeam::FileChooser c;
    return c;
}
}  // namespace

void ModalSeam::set(Driver d) { driver() = std::move(d); }

int ModalSeam::exec(QDialog& dialog) {
    if (!driver()) return dialog.exec();
    // The result is set to Rejected first, so a driver that clicks nothing gives Rejected.
    dialog.setResult(QDialog::Rejected);
    driver()(dialog);
    return dialog.result();
}

void ModalSeam::setFileChooser(FileChooser c) { chooser() = std::move(c); }

QString ModalSeam::openFile(QWidget* parent, const QString& filter) {
    if (chooser()) return chooser()(filter);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

}  // namespace lumo::ui
