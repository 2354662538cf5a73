#pragma once
// What the updater checks before a downloaded file goes into the program folder.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::updater {

// The full path of a record's target name (GBK) below the folder (which ends in "/"), with
// "\" read as a folder separator. nullopt for a name that would lie outside the folder or
// cannot be a file name: empty, absolute, with a drive ("C:"), with a ".." part, or holding a
// NUL byte.
std::optional<std::string> targetPath(const std::string& folder, const std::string& nmGbk);

// A program: an ELF image, a "#!" script or a Windows executable image.
bool isProgram(std::string_view bytes);

// True when the detached Ed25519 signature of the bytes verifies with the publisher key
// (64 hexadecimal characters). An empty or malformed key accepts nothing.
bool signatureValid(std::string_view bytes, std::string_view signature,
                    std::string_view publisherKeyHex);

}  // namespace lumo::updater
