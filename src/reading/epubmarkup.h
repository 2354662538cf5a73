#pragma once
// The XML side of the EPUB export: chapter text (UTF-8 here) made safe as XML character data,
// and a chapter's lines turned into XHTML paragraphs with its stored pictures.
#include <functional>
#include <string>
#include <string_view>

namespace lumo {

// The text as XML character data: '&', '<', '>' and '"' escaped, and the characters XML 1.0
// forbids (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF; invalid UTF-8) left out.
std::string xmlText(std::string_view utf8);

// The text with the characters XML 1.0 forbids left out, and spaces at both ends trimmed;
// what a label or title shows.
std::string xmlLabel(std::string_view utf8);

// A picture tag of the chapter text in the form stored pictures take:
// <img src="BOOKID\ZHANGJIEID\N.EXT"> (either slash), all three numbers plain decimals.
struct PictureTag {
    int bookid = 0;
    int zhangjieid = 0;
    int n = 0;
    std::string ext;  // with its dot, lower case
};

// Where a picture tag points in the book: the markup for it ("" to leave it out).
using PictureMarkup = std::function<std::string(const PictureTag&)>;

// The chapter's text (UTF-8, CR LF or LF line ends) as XHTML paragraphs, one per line that
// holds anything; picture tags in the stored form become the markup `picture` gives, and
// every other character is text.
std::string chapterParagraphs(std::string_view utf8, const PictureMarkup& picture);

}  // namespace lumo
