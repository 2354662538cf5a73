/*
 * Names a modal placeholder window after its class, as object name and formClass property.
 */
#include "app/placeholderform.h"

namespace lumo {

PlaceholderForm::PlaceholderForm(const QString& className, const QString& caption) {
    setObjectName(className);
    setProperty("formClass", className);
    setWindowTitle(caption);
    setModal(true);
}

}  // namespace lumo
