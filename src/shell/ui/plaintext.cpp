/*
 * Small helpers that keep text from outside the program from being read as markup or as mnemonics.
 */
#include "shell/ui/plaintext.h"

#include <QLabel>
#include <QTextDocument>

namespace lumo::ui {

QString captionText(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

QString toolTipText(const QString& text) {
    // An empty text gives a null string, so no tool tip shows; any other text is escaped and
    // wrapped as non-wrapping rich text.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

void makePlainLabel(QLabel* label) {
    if (!label) return;
    label->setTextFormat(Qt::PlainText);
}

}  // namespace lumo::ui
