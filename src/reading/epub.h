#pragma once
// EPUB 3 export of one novel, the second file type of "制作电子书": the shown chapters in list
// order, one XHTML page each, a page per volume, and the chapters' stored pictures. The table
// of contents is there twice (nav.xhtml for EPUB 3 readers, toc.ncx for older ones).
#include <string>

namespace lumo {

class Library;

// The novel as the bookshelf knows it; texts are GBK.
struct EpubNovel {
    int bookid = 0;
    std::string bookname;
    std::string authorname;
    std::string muluurl;  // makes the book's identifier, so a new export replaces the old one
};

// The chosen name, ending in ".epub": kept when it does, a ".txt" ending (the name the dialog
// offers) replaced, anything else extended. Letter case is ignored.
std::string epubFileName(const std::string& chosen);

// Writes the novel as an EPUB file at the path, replacing a file that is there only once the
// new one is complete. False, with nothing changed, when the query or the write fails.
bool makeepub(Library& library, const EpubNovel& novel, const std::string& path);

}  // namespace lumo
