#pragma once
// GBK (the library's text) to and from the widgets' QString.
#include <QString>
#include <string>

#include "base/gbk.h"

namespace lumo::ui {

inline QString fromGbk(const std::string& gbk) { return QString::fromUtf8(gbkToUtf8(gbk)); }
inline std::string toGbk(const QString& text) { return utf8ToGbk(text.toUtf8().toStdString()); }

}  // namespace lumo::ui
