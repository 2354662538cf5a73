#include "updating/chapterstore.h"

#include <exception>

#include "library/library.h"

namespace lumo {

int stozj(Library& library, std::string_view listText, int bookid,
          const std::vector<std::string>& fields) {
    if (fields.size() < kSiteRuleFields) return 0;
    try {
        ListEntries list(listText, fields);
        if (list.size() == 0) return 0;
        int inserted = 0;
        auto store = [&] {
            inserted = 0;
            const Lookup<int> mpx = library.lastChapterPaix(bookid);
            if (!mpx) return;
            int last = mpx.found() ? *mpx.row : 0;
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string url = list.url(i);
                const Lookup<int> known = library.chapterKnown(bookid, url);
                if (!known || known.found()) continue;
                ++last;  // used even when the insert fails
                if (library.addChapter(bookid, list.name(i), list.volume(i), url, last)) ++inserted;
            }
        };
        // One commit for the whole list; each entry still succeeds or fails on its own. Should
        // the group be lost, the entries are stored again one by one (known ones are skipped).
        if (!library.batch(store)) store();
        return inserted;
    } catch (const std::exception&) {  // a bad pattern, a bound, no memory
        return 0;
    }
}

void stozjpx(Library& library, std::string_view listText, int bookid,
             const std::vector<std::string>& fields) {
    if (fields.size() < kSiteRuleFields) return;
    try {
        ListEntries list(listText, fields);
        for (size_t i = 0; i < list.size(); ++i)
            library.setPaixByUrl(bookid, list.url(i), static_cast<int>(i) + 1);
    } catch (const std::exception&) {  // a bad pattern, a bound, no memory
    }
}

std::optional<ChapterEntry> regetzjfjnm(Library& library, std::string_view listText, int bookid,
                                        int zhangjieid, const std::string& rowUrl,
                                        const std::vector<std::string>& fields) {
    std::optional<ChapterEntry> result;
    if (fields.size() < kSiteRuleFields) return result;
    try {
        ListEntries list(listText, fields);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string url = list.url(i);
            if (url != rowUrl) continue;
            ChapterEntry e{list.volume(i), list.name(i), std::move(url)};
            if (library.setChapterNameAndVolume(bookid, zhangjieid, e.name, e.volume))
                result = std::move(e);
        }
    } catch (const std::exception&) {  // a bad pattern, a bound, no memory
        result.reset();
    }
    return result;
}

}  // namespace lumo
