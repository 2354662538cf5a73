#pragma once
// The files of the novels, and the work on novels and chapters that touches both their rows
// and their files. A novel keeps book/<bookid>/ in the program folder: a text file per fetched
// chapter, <zhangjieid>.txt (GBK, CR LF line ends), and a picture folder per chapter,
// <zhangjieid>/. File names are made from numbers only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.h"

namespace lumo {

// book/<bookid> in the program folder.
std::string novelFolder(int bookid);
// book/<bookid>/<zhangjieid>.txt in the program folder.
std::string chapterTextPath(int bookid, int zhangjieid);
// book/<bookid>/<zhangjieid> in the program folder.
std::string chapterPictureFolder(int bookid, int zhangjieid);

// The chapter text with CR LF line ends; a missing or unreadable file gives "".
std::string readChapterText(int bookid, int zhangjieid);
// The bytes of the chapter's file as they are; "" when it is missing or unreadable.
std::string chapterFileBytes(int bookid, int zhangjieid);
// When the chapter's file was last written; nullopt when there is none.
std::optional<std::filesystem::file_time_type> chapterFileTime(int bookid, int zhangjieid);

// Writes the chapter's text file (atomically) and then stores its character count.
struct ChapterSave {
    bool written = false;  // the file is in place
    bool counted = false;  // and the count stored
    int count = 0;
};
ChapterSave saveChapterText(Library& library, int bookid, int zhangjieid, std::string_view text);

// Deletes a chapter: its row, its text file and its picture folder.
void removeChapter(Library& library, int bookid, int zhangjieid);

// Deletes a novel: its row, its chapters' rows and its folder. False, with nothing deleted,
// when its row could not be deleted (it would come back at the next start: its texts stay).
bool removeNovel(Library& library, int bookid);

// Removes the temporary files a killed earlier write left in the novel's folder and in its
// chapters' picture folders. Linked folders are not entered.
void removeNovelTemps(int bookid);

// Adds the text file at `path` (any line ends; read as readtxt reads) as a new chapter at the
// end of the novel, named nameGbk, with its text file and count. Gives the new row; nullopt
// when a statement failed. fileFailed: the text file could not be written, and the row was
// taken out again (without its text it would look fetched and stay empty for good).
struct ChapterImport {
    std::optional<ChapterRow> row;
    bool fileFailed = false;
};
ChapterImport importTextChapter(Library& library, int bookid, const std::string& path,
                                const std::string& nameGbk);

}  // namespace lumo
