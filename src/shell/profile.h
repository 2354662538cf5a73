#pragma once
// INI text as the Windows private-profile functions read and write it. The text is the
// whole file in bytes (GBK); sections and keys match without regard to ASCII case, the
// first matching section and, inside it, the first matching key win.
#include <string>
#include <string_view>

namespace lumo {

// The value of the key, trimmed of blanks (and of one pair of enclosing quotes, as
// GetPrivateProfileString does); false when the section or key is missing.
bool profileRead(std::string_view text, std::string_view section, std::string_view key,
                 std::string& value);

// Sets the key in place; every other byte of the text stays as it was. A missing key is
// added after the last non-blank line of its section, a missing section at the end.
// New lines end with CR LF; a replaced line keeps its own line end.
void profileWrite(std::string& text, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace lumo
