/*
 * Keeps a novel's bookmarks as "<bm>id</bm>" entries in one file. Each operation reads the file
 * again through readBookmarkText, which removes line breaks and empty entries, then either parses
 * it or changes it and writes it back with writeFileAtomic.
 */
#include "reading/bookmarks.h"

#include "base/files.h"
#include "base/paths.h"
#include "text/gbkfind.h"
#include "text/gbktext.h"
#include "text/regexp.h"

namespace lumo {

namespace {
std::string entry(const std::string& zhangjieid) { return "<bm>" + zhangjieid + "</bm>"; }
}  // namespace

std::string bookmarkPath(int bookid) {
    return programPath("book/" + std::to_string(bookid) + "/bookmark.txt");
}

std::string readBookmarkText(int bookid) {
    std::string text = readtxt(bookmarkPath(bookid));
    // Line breaks go before "<bm></bm>" is removed, so an empty entry split over two lines is
    // still caught.
    std::erase(text, '\r');
    std::erase(text, '\n');
    return replaceAllGbk(text, "<bm></bm>", "");
}

std::vector<std::string> bookmarkIds(int bookid) {
    std::vector<std::string> ids;
    try {
        // The lazy match stops each entry at its own closing tag: "<bm>3</bm><bm>9</bm>" gives "3"
        // and "9".
        for (auto& m : RegExp("<bm>(.*?)</bm>").Execute(readBookmarkText(bookid)))
            ids.push_back(std::move(m.submatches.at(0)));
    } catch (const std::exception&) {
        // A pattern failure leaves the menu without entries, as any read error does.
    }
    return ids;
}

BookmarkAdd addBookmark(int bookid, int zhangjieid) {
    const std::string bm = entry(std::to_string(zhangjieid));
    std::string text = readBookmarkText(bookid);
    // The closing tag is part of the search, so "<bm>12</bm>" is not found inside "<bm>123</bm>".
    if (findGbk(text, bm) != std::string::npos) return BookmarkAdd::AlreadyThere;
    // The text read back has no line breaks, so the old entries end up on one line: "<bm>3</bm>"
    // plus chapter 9 gives "<bm>3</bm>\r\n<bm>9</bm>\r\n".
    text += text.empty() ? bm + "\r\n" : "\r\n" + bm + "\r\n";
    // A novel whose chapters were never downloaded has no folder yet.
    const std::string path = bookmarkPath(bookid);
    makeDirs(path.substr(0, path.rfind('/')));
    return writeFileAtomic(path, text) ? BookmarkAdd::Added : BookmarkAdd::Failed;
}

bool removeBookmark(int bookid, const std::string& zhangjieid) {
    // The text read back has lost its line breaks, so what is written back is a single line.
    const std::string text = replaceAllGbk(readBookmarkText(bookid), entry(zhangjieid), "");
    return writeFileAtomic(bookmarkPath(bookid), text);
}

}  // namespace lumo
