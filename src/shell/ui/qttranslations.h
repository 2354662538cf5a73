#pragma once
// Qt's own dialogs and controls (file open and save, context menus of edits) in Chinese, like
// the rest of the program.
class QCoreApplication;

namespace lumo::ui {

// Loads Qt's Simplified Chinese translations from Qt's translations folder; false when they
// are not installed (Qt's texts then stay in English).
bool installQtTranslations(QCoreApplication& app);

}  // namespace lumo::ui
