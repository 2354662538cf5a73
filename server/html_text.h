#pragma once
// Small text helpers for the pages the service and the demo sites write.
#include <string>
#include <string_view>

namespace lumo {

// Escapes &, <, > and " byte by byte; safe for GBK, whose second bytes are never below 0x40.
std::string htmlEscape(std::string_view text);

// A value for an in-page command parameter: "[" becomes "$@", "]" becomes "@$" and a
// space "%20"; the result is HTML-escaped for an href.
std::string commandValue(std::string_view text);

}  // namespace lumo
