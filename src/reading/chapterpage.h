#pragma once
// The chapter as the reader view shows it: chapter text to HTML, and the reading template's
// body with its two markers filled. All texts are GBK.
#include <string>
#include <string_view>

namespace lumo {

// Chapter text to HTML: every CR LF becomes a line break followed by an indent of four
// non-breaking spaces, and the first line gets the same indent unless the result has at most
// four characters or starts with "<img". Markup in the text stays as it is: shown chapters go
// through chapterHtml.
std::string stohtml(std::string_view text);

// A chapter of the novel `bookid` as the reader shows it: stohtml of the text with only the
// markup allowChapterMarkup keeps. The first line's indent follows the text as stored, so a
// chapter stored as a picture still starts without one.
std::string chapterHtml(std::string_view text, int bookid);

// The template body with every "[[title]]" replaced by the chapter name and every
// "[[content]]" by the chapter text of the novel `bookid` as HTML (chapterHtml of the
// normalised text, normalised again). A body without markers comes back unchanged.
std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName,
                            std::string_view chapterText, int bookid);

// fillChapterPage with the text of the chapter's file (readChapterText).
std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName, int bookid,
                            int zhangjieid);

}  // namespace lumo
