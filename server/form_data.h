#pragma once
// Fields of an application/x-www-form-urlencoded body. Values stay the bytes that were
// sent (GBK from the reader); nothing is converted.
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumo {

class FormData {
  public:
    // Splits at "&", decodes "+" and "%XX" in names and values; a malformed escape is
    // kept as it stands. The first occurrence of a repeated name wins.
    static FormData parse(std::string_view body);

    bool has(const std::string& name) const { return fields_.count(name) != 0; }
    // The value, or "" when the field is missing.
    std::string value(const std::string& name) const;

  private:
    std::unordered_map<std::string, std::string> fields_;
};

// "%XX" and "+" decoding of one form component.
std::string formDecode(std::string_view text);

}  // namespace lumo
