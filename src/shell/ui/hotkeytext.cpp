/*
 * Parses a hotkey text by searching for words. Each modifier word found anywhere adds its bit
 * once. Whatever is left after removing the words and every '+' must be a single character, or F
 * followed by 1 to 12.
 */
#include "shell/ui/hotkeytext.h"

namespace lumo::ui {

HotkeyCode parseHotkeyText(const QString& text) {
    HotkeyCode code;
    if (text.contains(QLatin1String("Shift"))) code.modifiers += ModShift;
    if (text.contains(QLatin1String("Ctrl"))) code.modifiers += ModCtrl;
    if (text.contains(QLatin1String("Alt"))) code.modifiers += ModAlt;

    QString rest = text;
    for (const char* word : {"Shift", "Ctrl", "Alt", "+"}) rest.remove(QLatin1String(word));

    if (rest.size() == 1) {
        code.key = rest.at(0).unicode();
    } else if (rest.size() >= 2 && rest.at(0) == QLatin1Char('F')) {
        bool ok = false;
        const int n = rest.mid(1).toInt(&ok);
        // The round trip rejects forms such as F01 or "F 1". 'Ctrl+F12' gives 111+12 = 123, while
        // 'Alt+F' leaves 'F' as a one-letter key.
        if (ok && n >= 1 && n <= 12 && rest.mid(1) == QString::number(n)) code.key = 111 + n;
    }
    return code;
}

}  // namespace lumo::ui
