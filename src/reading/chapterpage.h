#pragma once
// The chapter as the reader view shows it: chapter text to HTML, and the reading template's
// body with its two markers filled. All texts are GBK.
#include <string>
#include <string_view>

namespace lumo {

// Chapter text to HTML: every CR LF becomes a line break followed by an indent of four
// non-breaking spaces, and the first line gets the same indent unless the result has at most
// four characters or starts with "<img". Markup in the text stays markup (the reader view
// runs no page scripts).
std::string stohtml(std::string_view text);

// The template body with every "[[title]]" replaced by the chapter name and every
// "[[content]]" by the chapter text as HTML (stohtml of the normalised text, normalised again).
// A body without markers comes back unchanged.
std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName,
                            std::string_view chapterText);

// fillChapterPage with the text of the chapter's file (readChapterText).
std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName, int bookid,
                            int zhangjieid);

}  // namespace lumo
