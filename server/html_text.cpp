#include "server/html_text.h"

namespace lumo {

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string commandValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '[')
            out += "$@";
        else if (c == ']')
            out += "@$";
        else if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return htmlEscape(out);
}

}  // namespace lumo
