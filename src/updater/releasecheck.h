#pragma once
// What the updater checks before a downloaded file goes into the program folder.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::updater {

// A record's target name (GBK) as the manifest writes it: UTF-8, "\" read as a folder
// separator and written "/". nullopt for a name that would lie outside the folder or cannot be
// a file name: empty, absolute, with a drive ("C:"), with a ".." part, or holding a NUL byte.
std::optional<std::string> targetName(const std::string& nmGbk);

// The folder (which ends in "/") followed by targetName.
std::optional<std::string> targetPath(const std::string& folder, const std::string& nmGbk);

// The path to write `name` (a targetName) at inside the folder whose real path (no symbolic
// link left, no "/" at the end) is realFolder: the real path of its parent folder and its last
// part. nullopt when the parent folder is missing or leads (through a symbolic link anywhere on
// the way) outside realFolder, or when the name itself is a folder or a link leading out.
std::optional<std::string> pathInside(const std::string& realFolder, const std::string& name);

// Where a release's file goes. The user's own files are never replaced: the settings, the
// library, the search settings and the installed skin list are written only where none exists
// yet, and the reading template goes to the default's place (and to the template's own only
// where none exists yet).
struct Place {
    std::string path;           // written in any case ("" for none)
    std::string unlessPresent;  // written only when nothing is there yet ("" for none)
    bool operator==(const Place&) const = default;
};

// The place of `name` (a targetName) inside the real folder, each path as pathInside gives it;
// nullopt when one of them is refused.
std::optional<Place> placeOf(const std::string& realFolder, const std::string& name);

// A program: an ELF image, a "#!" script or a Windows executable image (written executable).
bool isProgram(std::string_view bytes);

// The real path of a folder (no "/" at the end), or nullopt when it does not exist.
std::optional<std::string> realFolder(const std::string& folder);

}  // namespace lumo::updater
