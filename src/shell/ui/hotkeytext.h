#pragma once
// Key texts of the hotkey settings ("Alt+B", "Ctrl+Alt+F12") as modifier bits and key codes.
#include <QString>

namespace lumo::ui {

// Modifier bits as the settings know them.
enum HotkeyModifier : int { ModAlt = 1, ModCtrl = 2, ModShift = 4 };

struct HotkeyCode {
    int modifiers = 0;
    // 'A'..'Z', '0'..'9', 112..123 for F1..F12; 0 when the text has no usable key part.
    int key = 0;
    bool operator==(const HotkeyCode&) const = default;
};

// The modifier words may stand anywhere; what remains after removing them and "+" is the key.
HotkeyCode parseHotkeyText(const QString& text);

}  // namespace lumo::ui
