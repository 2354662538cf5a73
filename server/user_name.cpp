/*
 * Accepts account names of 1 to 32 bytes without control bytes. It renders any byte string as one
 * line.
 */
#include "server/user_name.h"

namespace lumo {

bool validUserName(const std::string& gbk) {
    if (gbk.empty() || gbk.size() > 32) return false;
    for (unsigned char c : gbk)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string printableUserName(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        // Backslash is escaped as well, so literal text such as \x0a in a name stays distinct from
        // an escaped line feed.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace lumo
