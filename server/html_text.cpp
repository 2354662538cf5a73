/*
 * Text helpers for generated pages: plain markup escaping, and command values with brackets and
 * spaces rewritten before escaping.
 */
#include "server/html_text.h"

#include "base/text.h"

namespace lumo {

std::string htmlEscape(std::string_view text) { return escapeMarkup(text); }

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
