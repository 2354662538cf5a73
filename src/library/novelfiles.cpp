/*
 * Builds the paths of a novel's folder and of its chapters' text files and picture folders, reads
 * and writes those files, and runs the operations that change Library rows and files together. The
 * paths nest: chapterTextPath is chapterPictureFolder plus ".txt", and chapterPictureFolder is
 * novelFolder plus the chapter number. Saving and importing write the file first. Removing a novel
 * touches its folder only after its row is gone.
 */
#include "library/novelfiles.h"

#include <system_error>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace lumo {

std::string novelFolder(int bookid) { return programPath(numbered("book/", bookid)); }

std::string chapterTextPath(int bookid, int zhangjieid) {
    // Book 7, chapter 42 gives the folder book/7/42 and the text book/7/42.txt, side by side in
    // the novel's folder.
    return chapterPictureFolder(bookid, zhangjieid).append(".txt");
}

std::string chapterPictureFolder(int bookid, int zhangjieid) {
    return novelFolder(bookid).append("/").append(std::to_string(zhangjieid));
}

std::string readChapterText(int bookid, int zhangjieid) {
    return readtxt(chapterTextPath(bookid, zhangjieid));
}

std::string chapterFileBytes(int bookid, int zhangjieid) {
    std::string bytes;
    // Clearing on failure makes the result "" whatever readFileBytes left in the buffer.
    if (!readFileBytes(chapterTextPath(bookid, zhangjieid), bytes)) bytes.clear();
    return bytes;
}

std::optional<std::filesystem::file_time_type> chapterFileTime(int bookid, int zhangjieid) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(chapterTextPath(bookid, zhangjieid), ec);
    if (ec) return std::nullopt;
    return written;
}

ChapterSave saveChapterText(Library& library, int bookid, int zhangjieid, std::string_view text) {
    ChapterSave r;
    r.written =
        makeDirs(novelFolder(bookid)) && writeFileAtomic(chapterTextPath(bookid, zhangjieid), text);
    // A failed write leaves count 0 and counted false.
    if (!r.written) return r;
    r.count = zishutj(text);
    r.counted = library.setChapterCount(bookid, zhangjieid, r.count);
    return r;
}

void removeChapter(Library& library, int bookid, int zhangjieid) {
    library.deleteChapter(bookid, zhangjieid);
    std::error_code ec;
    std::filesystem::remove(chapterTextPath(bookid, zhangjieid), ec);
    DeleteDir(chapterPictureFolder(bookid, zhangjieid));
}

bool removeNovel(Library& library, int bookid) {
    // A row that could not be deleted comes back at the next start: keep its texts then.
    if (!library.deleteNovel(bookid)) return false;
    library.deleteChaptersOf(bookid);
    DeleteDir(novelFolder(bookid));
    return true;
}

void removeNovelTemps(int bookid) {
    namespace fs = std::filesystem;
    const std::string folder = novelFolder(bookid);
    std::error_code ec;
    // symlink_status does not follow links, so a linked novel folder is left alone.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    removeStaleTemps(folder);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const std::string name = it->path().filename().string();
        // Only all-digit names are taken as picture folders: "12" passes, "12a" does not.
        if (fs::is_directory(it->symlink_status(ec2)) && !ec2 &&
            name.find_first_not_of("0123456789") == std::string::npos)
            removeStaleTemps(it->path().string());
    }
}

ChapterImport importTextChapter(Library& library, int bookid, const std::string& path,
                                const std::string& nameGbk) {
    ChapterImport r;
    const std::string text = readtxt(path);
    const auto paix = library.nextChapterPaix(bookid);
    // nextChapterPaix is the last paix plus one, or 1 for a novel without chapters, so the new
    // chapter goes at the end.
    if (!paix || !library.addImportedChapter(bookid, nameGbk, *paix, zishutj(text))) return r;
    // addImportedChapter gives only success or failure, so the new row is read back as the novel's
    // newest chapter.
    auto newest = library.newestChapter(bookid);
    if (!newest.found()) return r;
    if (!makeDirs(novelFolder(bookid)) ||
        !writeFileAtomic(chapterTextPath(bookid, newest.row->zhangjieid), text)) {
        library.deleteChapter(bookid, newest.row->zhangjieid);
        r.fileFailed = true;
        return r;
    }
    r.row = std::move(newest.row);
    return r;
}

}  // namespace lumo
