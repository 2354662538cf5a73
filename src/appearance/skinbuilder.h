#pragma once
// The skin builder: a definition source and its pictures made into one skin file.
//
// The source is the definition text in UTF-8 (stored as GBK). Lines that begin with "#" are
// comments and are left out. "{pic:NAME}" stands for the two fields "offset,length" of the
// picture file NAME; a picture named twice is stored once.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::skin {

// Reads a picture file by the name the source gives; nothing when it cannot be read.
using PictureLoader = std::function<std::optional<std::string>(const std::string& name)>;

struct BuildResult {
    std::string skin;                // the file's bytes; empty on failure
    std::string error;               // why it failed
    std::vector<std::string> notes;  // what went in: one line per picture, the line counts
};

// Builds the skin file. It fails on a picture that is missing, of a kind the reader does not
// take (BMP, JPEG, GIF, PNG), a definition text the reader would stop in, or a file over the
// reader's limits: a skin made here is read whole.
BuildResult buildSkin(std::string_view sourceUtf8, const PictureLoader& load);

}  // namespace lumo::skin
