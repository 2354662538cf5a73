#pragma once
// The updater's logo, drawn rather than shipped as a file.
#include <QPixmap>

namespace lumo::updater::ui {

QPixmap logoPixmap(int size);

}  // namespace lumo::updater::ui
