#include "reading/chapterpage.h"

#include "library/novelfiles.h"
#include "text/gbkfind.h"
#include "text/gbktext.h"

namespace lumo {

namespace {
constexpr std::string_view kIndent = "&nbsp;&nbsp;&nbsp;&nbsp;";
}

std::string stohtml(std::string_view text) {
    std::string html = replaceAllGbk(text, "\r\n", "<br>&nbsp;&nbsp;&nbsp;&nbsp;");
    // A chapter stored as a picture starts with its image tag and needs no indent.
    if (gbkCharCount(html) > 4 && html.compare(0, 4, "<img") != 0) html.insert(0, kIndent);
    return html;
}

std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName,
                            std::string_view chapterText) {
    std::string page = replaceAllGbk(bodyHtml, "[[title]]", chapterName);
    if (findGbk(page, "[[content]]") == std::string::npos) return page;
    const std::string html = normaliseLineEnds(stohtml(normaliseLineEnds(chapterText)));
    return replaceAllGbk(page, "[[content]]", html);
}

std::string fillChapterPage(std::string_view bodyHtml, std::string_view chapterName, int bookid,
                            int zhangjieid) {
    return fillChapterPage(bodyHtml, chapterName, readChapterText(bookid, zhangjieid));
}

}  // namespace lumo
