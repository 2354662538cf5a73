#pragma once
// Whole-file helpers. Texts are 8-bit (GBK) and never converted here.
#include <string>
#include <string_view>

namespace lumo {

// The whole content of a text file with line breaks normalised to CR LF (each line,
// the last included, ends with CR LF); content ends at the first NUL byte.
// A missing or unreadable file gives "".
std::string readtxt(const std::string& path);

// What readtxt gives for these bytes: up to the first NUL, every line ended by CR LF.
std::string textLines(std::string_view raw);

// Deletes the folder with everything in it. Symbolic links are removed as links and
// never followed, so nothing outside the folder is touched. Failures are silent.
void DeleteDir(const std::string& path);

// Reads the raw bytes of a file; false when it does not exist or cannot be read.
bool readFileBytes(const std::string& path, std::string& out);

// Writes the bytes to a temporary file beside the target and renames it into place,
// so a crash leaves either the old or the new file, never half of one.
// False when the folder is missing or the write fails (nothing is left behind).
bool writeFileAtomic(const std::string& path, std::string_view bytes);

// writeFileAtomic giving the file exactly this mode (the umask does not apply), for a
// program that must be executable. The temporary file is created only for this write and
// is readable by the owner alone until it is complete.
bool writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode);

// Removes the temporary files that writeFileAtomic left in the folder when its process was
// killed mid-write ("<name>.tmp<pid>.<n>", of a process other than this one that has ended
// or whose file is an hour old). Only regular files directly in the folder are removed;
// symbolic links are neither followed nor removed. Failures are silent.
void removeStaleTemps(const std::string& folder);

// Creates the folder and its parents; true when it exists afterwards.
bool makeDirs(const std::string& path);

bool fileExists(const std::string& path);

}  // namespace lumo
