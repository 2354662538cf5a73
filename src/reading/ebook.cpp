/*
 * Builds the plain-text export by adding, for each row chaptersForExport returns, a heading, a
 * blank line, the chapter text and a blank line. makeebook writes the result in one atomic write,
 * and ebookFileName makes sure the chosen name ends in ".txt".
 */
#include "reading/ebook.h"

#include <algorithm>

#include "base/files.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "reading/chapterpage.h"

namespace lumo {

std::optional<std::string> ebookText(Library& library, int bookid) {
    const auto rows = library.chaptersForExport(bookid);
    if (!rows) return std::nullopt;
    std::string out;
    for (const auto& row : *rows) {
        out += row.fenjuanname;
        out += ' ';
        out += row.zhangjiename;
        out += "\r\n\r\n";
        out += readChapterText(bookid, row.zhangjieid);  // ends with CR LF unless empty
        out += "\r\n\r\n";
    }
    return out;
}

std::string ebookDefaultName(const std::string& bookname) { return bookname + ".txt"; }

std::string ebookFileName(const std::string& chosen) {
    // Names shorter than four characters are compared whole, so they always get the extension:
    // "a.TXT" is kept as it is, and "story" becomes "story.txt".
    std::string ext = chosen.size() >= 4 ? chosen.substr(chosen.size() - 4) : chosen;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        // Only ASCII letters are lowered, so GBK bytes of the name stay unchanged.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return ext == ".txt" ? chosen : chosen + ".txt";
}

bool makeebook(Library& library, int bookid, const std::string& path) {
    const auto text = ebookText(library, bookid);
    return text && writeFileAtomic(path, *text);
}

}  // namespace lumo
