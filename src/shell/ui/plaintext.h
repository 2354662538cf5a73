#pragma once
// Names, chapter titles and notices come from the library and from web sites: widgets must show
// them as they are, never as markup or with a letter taken as a keyboard mnemonic.
#include <QString>

class QLabel;

namespace lumo::ui {

// A caption for a button, tab or menu item: "&" doubled so that it shows as itself; a tab
// character becomes a space (a menu item's text would split at it).
QString captionText(const QString& text);

// A tool tip that shows the text literally (tool tips guess rich text from the text itself).
QString toolTipText(const QString& text);

// A label that shows whatever it is given literally.
void makePlainLabel(QLabel* label);

}  // namespace lumo::ui
