#include "shell/ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lumo::ui {

// Tries the qtbase_ files for the Chinese China locale's UI language names in Qt's translations
// folder. The translator is parented to the application so it lives as long as the application,
// and it is deleted at once when loading fails.
bool installQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // The program speaks Chinese whatever the desktop's language is.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace lumo::ui
