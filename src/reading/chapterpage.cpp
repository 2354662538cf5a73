#include "reading/chapterpage.h"

#include "library/novelfiles.h"
#include "reading/htmlallow.h"
#include "text/gbkfind.h"
#include "text/gbktext.h"

namespace lumo {

namespace {

constexpr std::string_view kIndent = "&nbsp;&nbsp;&nbsp;&nbsp;";

// Line breaks with the next line's indent; the first line indented unless `pictureFirst`.
std::string breakLines(std::string_view text, bool pictureFirst) {
    std::string html = replaceAllGbk(text, "\r\n", "<br>&nbsp;&nbsp;&nbsp;&nbsp;");
    if (gbkCharCount(html) > 4 && !pictureFirst) html.insert(0, kIndent);
    return html;
}

// A chapter stored as a picture starts with its image tag and needs no indent.
bool startsWithPicture(std::string_view text) { return text.substr(0, 4) == "<img"; }

}  // namespace

std::string stohtml(std::string_view text) { return breakLines(text, startsWithPicture(text)); }

std::string chapterHtml(std::string_view text, int bookid) {
    return breakLines(allowChapterMarkup(text, bookid), startsWithPicture(text));
}

std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName,
                            std::string_view chapterText, int bookid) {
    std::string page = replaceAllGbk(bodyHtml, "[[title]]", chapterName);
    if (findGbk(page, "[[content]]") == std::string::npos) return page;
    const std::string html = normaliseLineEnds(chapterHtml(normaliseLineEnds(chapterText), bookid));
    return replaceAllGbk(page, "[[content]]", html);
}

std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName, int bookid,
                            int zhangjieid) {
    return fillChapterPage(bodyHtml, chapterName, readChapterText(bookid, zhangjieid), bookid);
}

}  // namespace lumo
