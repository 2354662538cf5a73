#pragma once
// The skins the service publishes in a new data folder: the shipped skins (data/skins), made
// with lumoskin at build time, and their preview pictures, built into the program.
#include <string_view>
#include <vector>

namespace lumo {

struct EmbeddedFile {
    const char* name;  // below files/skins/
    std::string_view bytes;
};

const std::vector<EmbeddedFile>& demoSkinFiles();

}  // namespace lumo
