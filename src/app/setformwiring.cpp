/*
 * Creates the settings dialog and connects it. Its apply and close signals go to the shell, its
 * view-mode and voice-help requests trigger the main window's actions N35 and N45, and action N30
 * opens it on page 0.
 */
#include "app/setformwiring.h"

#include <QAction>

#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/tsetform.h"

namespace lumo {

ui::Tsetform* createSetform(Settings& settings, ui::Tmainform& form, ui::Shell& shell) {
    // The voices as the speech engine lists them (the dialog's default).
    auto* setform = new ui::Tsetform(settings);
    QObject::connect(setform, &ui::Tsetform::usesetx, &shell, &ui::Shell::usesetx);
    QObject::connect(setform, &ui::Tsetform::closeset, &shell, &ui::Shell::closeset);
    // The lambdas are connected with the main window as context, so they are dropped with it; an
    // action name that finds nothing is ignored.
    auto trigger = [&form](const char* name) {
        if (QAction* a = form.action(QString::fromLatin1(name))) a->trigger();
    };
    QObject::connect(setform, &ui::Tsetform::viewmodeRequested, &form,
                     [trigger] { trigger("N35"); });
    QObject::connect(setform, &ui::Tsetform::voiceHelpRequested, &form,
                     [trigger] { trigger("N45"); });
    if (QAction* n30 = form.action(QStringLiteral("N30")))
        QObject::connect(n30, &QAction::triggered, setform, [setform] { setform->showset(0); });
    return setform;
}

}  // namespace lumo
