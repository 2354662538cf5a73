#pragma once
// The program folder: every data path (config/, db/, book/, skins/) is relative to it.
#include <string>
#include <string_view>

namespace lumo {

// The folder of the running executable, or LUMOPAGE_HOME when set. Ends with "/".
std::string programFolder();

// programFolder() + relative path.
std::string programPath(std::string_view relative);

// Overrides the program folder for this process (tests); empty restores the default.
void setProgramFolder(std::string folder);

}  // namespace lumo
