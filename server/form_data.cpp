/*
 * Decodes application/x-www-form-urlencoded bodies into a name-to-value map. parse splits the body
 * into fields and formDecode turns each name and value back into bytes.
 */
#include "server/form_data.h"

namespace lumo {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // A '%' is decoded only when two hex digits follow it, so "a%2" and "%zz" stay as
            // written.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

FormData FormData::parse(std::string_view body) {
    FormData form;
    size_t start = 0;
    // start <= size lets the last field, after the final '&', be parsed. Empty parts from "&&" are
    // skipped, and a part without '=' gets an empty value.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view part = body.substr(start, end - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string name = formDecode(part.substr(0, eq));
            std::string value = eq == std::string_view::npos ? "" : formDecode(part.substr(eq + 1));
            // emplace leaves an existing name unchanged, which is why the first occurrence wins.
            form.fields_.emplace(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return form;
}

std::string FormData::value(const std::string& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? std::string() : it->second;
}

}  // namespace lumo
