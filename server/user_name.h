#pragma once
// The rule every account name follows, wherever the account is made.
#include <string>

namespace lumo {

// 1 to 32 bytes (GBK, as the reader sends it), no control character.
bool validUserName(const std::string& gbk);

// The name as one line of text: control bytes and backslashes written as \xNN, so a name
// stored before the rule existed cannot forge lines.
std::string printableUserName(const std::string& text);

}  // namespace lumo
