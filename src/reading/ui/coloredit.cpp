/*
 * A push button that displays a colour as its "#rrggbb" text and background. Clicking it opens the
 * colour dialog, and every set colour, picked or programmatic, emits colorChanged.
 */
#include "reading/ui/coloredit.h"

#include <QColorDialog>

namespace lumo::ui {

ColorEdit::ColorEdit(QWidget* parent) : QPushButton(parent) {
    setMinimumWidth(90);
    connect(this, &QPushButton::clicked, this, [this] { pick(); });
    setSelectedColor(0);
}

void ColorEdit::setSelectedColor(Color color) {
    color_ = color;
    const QString html = QString::fromStdString(ColorToHtml(color));
    setText(html);
    const QColor c(html);
    // Text is white on colours with a lightness below 128 and black otherwise, so the label stays
    // readable.
    setStyleSheet(QStringLiteral("background:%1;color:%2;")
                      .arg(html, c.lightness() < 128 ? QStringLiteral("#ffffff")
                                                     : QStringLiteral("#000000")));
    emit colorChanged(color);
}

void ColorEdit::pick() {
    const QColor now(QString::fromStdString(ColorToHtml(color_)));
    const QColor c = QColorDialog::getColor(now, this);
    // A cancelled dialog returns an invalid colour, which leaves the current colour in place.
    if (c.isValid()) setSelectedColor(rgb(c.red(), c.green(), c.blue()));
}

}  // namespace lumo::ui
