#pragma once
// Bookmarks of a novel: book/<bookid>/bookmark.txt, a GBK text of entries "<bm>id</bm>".
// Line breaks carry no meaning and empty entries are ignored.
#include <string>
#include <vector>

namespace lumo {

// book/<bookid>/bookmark.txt in the program folder.
std::string bookmarkPath(int bookid);

// The file's text with every CR and LF and every "<bm></bm>" removed ("" when missing).
std::string readBookmarkText(int bookid);

// The chapter keys of the entries in file order, as written (junk included; the caller keeps
// only those naming a chapter of its list). Duplicates are kept.
std::vector<std::string> bookmarkIds(int bookid);

enum class BookmarkAdd { Added, AlreadyThere, Failed };

// Appends "<bm>id</bm>" on a line of its own unless the file already holds that entry.
BookmarkAdd addBookmark(int bookid, int zhangjieid);

// Removes every copy of the chapter's entry and writes the rest back as one line.
// False when the file could not be written.
bool removeBookmark(int bookid, const std::string& zhangjieid);

}  // namespace lumo
