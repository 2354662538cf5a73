#pragma once
// The program's icon, drawn rather than shipped as a file.
#include <QIcon>

namespace lumo::ui {

QIcon appIcon();

}  // namespace lumo::ui
