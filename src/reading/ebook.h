#pragma once
// Plain-text export of one novel: its shown chapters in list order, each as a heading
// (volume name, a space, chapter name), an empty line, the chapter text and an empty line.
// GBK text with CR LF line ends.
#include <optional>
#include <string>

namespace lumo {

class Library;

// The export text of the novel; nullopt when the chapter query fails.
std::optional<std::string> ebookText(Library& library, int bookid);

// The file name the save dialog offers: the novel's name followed by ".txt".
std::string ebookDefaultName(const std::string& bookname);

// The chosen name, with ".txt" appended unless its last four characters are ".txt" in any
// letter case.
std::string ebookFileName(const std::string& chosen);

// Writes the export of the novel to the path (replacing a file that is there; asking first is
// the caller's business). False, with nothing written, when the query or the write fails.
bool makeebook(Library& library, int bookid, const std::string& path);

}  // namespace lumo
