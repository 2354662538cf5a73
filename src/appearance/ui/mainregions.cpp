/*
 * Gathers the main window's skinnable parts into one SkinRegions value, through the form's
 * accessors and by object name. It also binds two callbacks to the maximise button.
 */
#include "appearance/ui/mainregions.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>

#include "shell/ui/tmainform.h"

namespace lumo::ui {

SkinRegions mainWindowRegions(Tmainform& f) {
    SkinRegions r;
    r.window = &f;
    r.mainshap = f.mainshap();
    r.titlel = f.titlel();
    r.skey = f.skey();
    r.textAreas = {f.titlep(), f.barp(), f.topbar(), static_cast<QWidget*>(f.downsb()),
                   f.bottomp()};
    r.lines = {f.findChild<QWidget*>(QStringLiteral("topline")),
               f.findChild<QWidget*>(QStringLiteral("botline"))};
    for (const char* t : {"topbp1", "topbp2", "topbp3", "topbp4"})
        r.tabs << f.button(QString::fromLatin1(t));
    r.grip = f.findChild<QWidget*>(QStringLiteral("Image1"));
    QToolButton* maxb = f.button(QStringLiteral("maxb"));
    // The maximised test reads only the button's image index, and toggling is a plain click, so
    // both follow whatever that button does.
    r.maximised = [maxb] { return Tmainform::imageIndex(maxb) == 5; };
    r.toggleMaximised = [maxb] { maxb->click(); };
    return r;
}

}  // namespace lumo::ui
