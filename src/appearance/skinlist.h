#pragma once
// The installed skin list skins/skin.txt: one HTML entry per line, newest first, CR LF between
// lines, shown as the body of the skin manager's local page. Texts are GBK.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::skin {

// A list larger than this is not read (and so never rewritten).
inline constexpr size_t kMaxSkinListBytes = 4u << 20;
// Longest skin file name taken.
inline constexpr size_t kMaxSkinNameBytes = 200;

// A skin file name the program writes and reads below skins/: not empty, no drive, no folder
// separator, not "." or "..", no control character, and none of the skin manager's own files
// (skin.txt, skin.html, del.gif).
bool isPlainSkinName(std::string_view file);

// The entry of a skin: its preview links to the "uskin" command and its name carries the
// "sskin" delete icon. The values are written so that the page shows them as text: "&", "<",
// ">" and quotes become references, and "[" and "]" of the file name are written "$@" and "@$",
// which the command parameter reading turns back.
std::string skinEntry(std::string_view file, std::string_view name, std::string_view pic);

// The part of an entry that names its file: "[skinname/" + file (written as in the entry) + "]".
std::string skinMarker(std::string_view file);

// nskin steps 2 to 4: every line naming the file emptied, the new entry and CR LF in front,
// each CR LF CR LF then made one CR LF (one pass, left to right). A list left with nothing but
// line breaks becomes "".
std::string withSkinInstalled(std::string_view list, std::string_view file, std::string_view name,
                              std::string_view pic);
// sskin step 3: every line naming the file emptied, double line breaks collapsed as above.
std::string withSkinRemoved(std::string_view list, std::string_view file);

// skins/skin.txt of the program folder with CR LF line ends; "" when it does not exist;
// nothing when it cannot be read or is too large.
std::optional<std::string> readSkinList();
// Replaces skins/skin.txt whole (temporary file and rename); false on failure.
bool writeSkinList(std::string_view text);

// skins/ + file in the program folder.
std::string skinPath(std::string_view file);

}  // namespace lumo::skin
