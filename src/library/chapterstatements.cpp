// Statements on book_zhangjie: the chapters.
#include "library/connection.h"

namespace lumo {

using namespace libdb;

// Counts shown chapters (shifuxianshi above 0) whose readstate is still 0.
std::optional<int> Library::unreadCount(int bookid) {
    return value(*d_,
                 "SELECT count(*) AS noreadcount FROM book_zhangjie WHERE bookid = ? AND "
                 "shifuxianshi > 0 AND readstate = 0",
                 bookid);
}

std::optional<std::vector<ChapterRow>> Library::chapterList(int bookid, ChapterOrder order) {
// String literal concatenation builds the four statements at compile time; each sorts by its key
// and then by zhangjieid, so ties keep a fixed order.
#define LUMO_CHAPTER_LIST(ORDER)                                                                  \
    "SELECT zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, readstate " \
    "FROM book_zhangjie WHERE bookid = ? AND shifuxianshi = 1 ORDER BY " ORDER
    static constexpr std::string_view sql[] = {
        LUMO_CHAPTER_LIST("paix, zhangjieid"),
        LUMO_CHAPTER_LIST("zhangjiename, zhangjieid"),
        LUMO_CHAPTER_LIST("addtime, zhangjieid"),
        LUMO_CHAPTER_LIST("zhangjieurl, zhangjieid"),
    };
#undef LUMO_CHAPTER_LIST
    int i = static_cast<int>(order);
    // An order value outside 0 to 3 gives nullopt without running any query.
    if (i < 0 || i > 3) return std::nullopt;
    return rows<ChapterRow>(*d_, sql[i], readChapter, bookid);
}

// Lists the hidden chapters (shifuxianshi 0) that filterChapter leaves behind, in the same paix
// order as the chapter list.
std::optional<std::vector<ChapterRef>> Library::filteredChapters(int bookid) {
    return rows<ChapterRef>(*d_,
                            "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE bookid = ? "
                            "AND shifuxianshi = 0 ORDER BY paix, zhangjieid",
                            readRef, bookid);
}

// Hides the chapter rather than deleting it; the row stays and filteredChapters shows it.
bool Library::filterChapter(int bookid, int zhangjieid) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET shifuxianshi = 0 WHERE bookid = ? AND zhangjieid = ?",
                   bookid, zhangjieid);
}

// Removes only the row that matches both bookid and zhangjieid.
bool Library::deleteChapter(int bookid, int zhangjieid) {
    return execute(*d_, "DELETE FROM book_zhangjie WHERE bookid = ? AND zhangjieid = ?", bookid,
                   zhangjieid);
}

// Removes every row of the book, hidden chapters included.
bool Library::deleteChaptersOf(int bookid) {
    return execute(*d_, "DELETE FROM book_zhangjie WHERE bookid = ?", bookid);
}

Lookup<int> Library::readState(int bookid, int zhangjieid) {
    // coalesce: a row with an empty value counts as 0; no row stays "not found".
    return first<int>(
        *d_, "SELECT coalesce(readstate, 0) FROM book_zhangjie WHERE bookid = ? AND zhangjieid = ?",
        [](const Query& q) { return q.integer(0); }, bookid, zhangjieid);
}

// Nothing is changed when no row matches bookid and zhangjieid.
bool Library::setReadState(int bookid, int zhangjieid, int readstate) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET readstate = ? WHERE bookid = ? AND zhangjieid = ?",
                   readstate, bookid, zhangjieid);
}

// Every row of the book gets the state, hidden chapters too.
bool Library::markAllChapters(int bookid, int readstate) {
    return execute(*d_, "UPDATE book_zhangjie SET readstate = ? WHERE bookid = ?", readstate,
                   bookid);
}

bool Library::markChapters(int bookid, const std::vector<int>& zhangjieids, int readstate) {
    // With no ids no statement runs, and the result only tells whether the library is open.
    if (zhangjieids.empty()) return isOpen();
    return guarded([&]() -> bool {
        // All ids go in as one bound parameter that json_each expands, so the statement text is
        // the same for any number of ids.
        return execute(*d_,
                       "UPDATE book_zhangjie SET readstate = ? WHERE bookid = ? AND zhangjieid IN "
                       "(SELECT value FROM json_each(?))",
                       readstate, bookid, idList(zhangjieids));
    });
}

// No shifuxianshi condition, so hidden chapters count toward the highest paix.
Lookup<int> Library::lastChapterPaix(int bookid) {
    return first<int>(
        *d_, "SELECT max(paix) AS mpx FROM book_zhangjie WHERE bookid = ?",
        [](const Query& q) { return q.integer(0); }, bookid);
}

Lookup<int> Library::chapterKnown(int bookid, const std::string& zhangjieurl) {
    // The numbered parameters bind the url once and use it twice: the row needs both plain
    // equality and gbkeq on the same text. LIMIT 1 picks one row when the url repeats.
    return first<int>(
        *d_,
        "SELECT zhangjieid FROM book_zhangjie WHERE bookid = ?1 AND zhangjieurl = ?2 AND "
        "gbkeq(zhangjieurl, ?2) LIMIT 1",
        [](const Query& q) { return q.integer(0); }, bookid, zhangjieurl);
}

bool Library::addChapter(int bookid, const std::string& zhangjiename,
                         const std::string& fenjuanname, const std::string& zhangjieurl, int paix) {
    // Columns not named here, such as zishutongji and readstate, take the table's defaults.
    return execute(*d_,
                   "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, zhangjieurl, "
                   "paix) VALUES (?, ?, ?, ?, ?)",
                   bookid, zhangjiename, fenjuanname, zhangjieurl, paix);
}

bool Library::addImportedChapter(int bookid, const std::string& zhangjiename, int paix,
                                 int zishutongji) {
    // The volume and url are stored as empty text, and the character count comes from the caller.
    return execute(*d_,
                   "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, zhangjieurl, "
                   "paix, zishutongji) VALUES (?, ?, '', '', ?, ?)",
                   bookid, zhangjiename, paix, zishutongji);
}

Lookup<ChapterRow> Library::newestChapter(int bookid) {
    // Newest means the highest zhangjieid, not the highest paix, and a hidden chapter can be the
    // one returned.
    return first<ChapterRow>(
        *d_,
        "SELECT zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, "
        "readstate FROM book_zhangjie WHERE bookid = ? ORDER BY zhangjieid DESC LIMIT 1",
        readChapter, bookid);
}

bool Library::setPaixByUrl(int bookid, const std::string& zhangjieurl, int paix) {
    // Every row of the book with that url gets the paix, so a repeated url moves each of those
    // rows.
    return execute(*d_,
                   "UPDATE book_zhangjie SET paix = ?1 WHERE bookid = ?2 AND zhangjieurl = ?3 AND "
                   "gbkeq(zhangjieurl, ?3)",
                   paix, bookid, zhangjieurl);
}

bool Library::setChapterNameAndVolume(int bookid, int zhangjieid, const std::string& zhangjiename,
                                      const std::string& fenjuanname) {
    // Changes the name and volume but leaves the url; editChapter changes all three.
    return execute(*d_,
                   "UPDATE book_zhangjie SET zhangjiename = ?, fenjuanname = ? WHERE bookid = ? "
                   "AND zhangjieid = ?",
                   zhangjiename, fenjuanname, bookid, zhangjieid);
}

bool Library::editChapter(int bookid, int zhangjieid, const std::string& zhangjiename,
                          const std::string& fenjuanname, const std::string& zhangjieurl) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET zhangjiename = ?, fenjuanname = ?, zhangjieurl = ? "
                   "WHERE bookid = ? AND zhangjieid = ?",
                   zhangjiename, fenjuanname, zhangjieurl, bookid, zhangjieid);
}

bool Library::setChapterCount(int bookid, int zhangjieid, int zishutongji) {
    // A count of 0 makes the chapter blank for blankChaptersToDownload and chaptersToDownload.
    return execute(*d_,
                   "UPDATE book_zhangjie SET zishutongji = ? WHERE bookid = ? AND zhangjieid = ?",
                   zishutongji, bookid, zhangjieid);
}

std::optional<std::vector<DownloadRow>> Library::selectedChaptersToDownload(
    int bookid, const std::vector<int>& zhangjieids) {
    return guarded([&]() -> std::optional<std::vector<DownloadRow>> {
        // Ids that are hidden or belong to another book are dropped; rows come back in paix order,
        // not in the order of the list.
        return rows<DownloadRow>(*d_,
                                 "SELECT zhangjieid, zhangjiename, zhangjieurl FROM book_zhangjie "
                                 "WHERE bookid = ? AND shifuxianshi = 1 AND zhangjieid IN "
                                 "(SELECT value FROM json_each(?)) ORDER BY paix, zhangjieid",
                                 readDownload, bookid, idList(zhangjieids));
    });
}

std::optional<std::vector<DownloadRow>> Library::blankChaptersToDownload(int bookid) {
    // Blank means shown chapters whose zishutongji is 0.
    return rows<DownloadRow>(*d_,
                             "SELECT zhangjieid, zhangjiename, zhangjieurl FROM book_zhangjie "
                             "WHERE bookid = ? AND shifuxianshi = 1 AND zishutongji = 0 "
                             "ORDER BY paix, zhangjieid",
                             readDownload, bookid);
}

std::optional<std::vector<DownloadRow>> Library::chaptersToDownload(
    int bookid, const std::vector<int>& zhangjieids) {
    return guarded([&]() -> std::optional<std::vector<DownloadRow>> {
        // One SELECT joins the chosen ids with the blank chapters, so a chapter that is both comes
        // back once.
        return rows<DownloadRow>(*d_,
                                 "SELECT zhangjieid, zhangjiename, zhangjieurl FROM book_zhangjie "
                                 "WHERE bookid = ? AND shifuxianshi = 1 AND (zhangjieid IN "
                                 "(SELECT value FROM json_each(?)) OR zishutongji = 0) "
                                 "ORDER BY paix, zhangjieid",
                                 readDownload, bookid, idList(zhangjieids));
    });
}

std::optional<int> Library::chapterPaix(int bookid, int zhangjieid) {
    // Has no shifuxianshi condition, so hidden chapters have a paix here too.
    return value(*d_, "SELECT paix FROM book_zhangjie WHERE bookid = ? AND zhangjieid = ?", bookid,
                 zhangjieid);
}

bool Library::openChapterGap(int bookid, int a, int b) {
    // Both ends count: openChapterGap(b, 3, 5) turns paix 3, 4, 5 into 4, 5, 6, which frees 3 for
    // placeChapter. Hidden rows shift with the rest.
    return execute(*d_,
                   "UPDATE book_zhangjie SET paix = paix + 1 WHERE bookid = ? AND paix >= ? AND "
                   "paix <= ?",
                   bookid, a, b);
}

bool Library::closeChapterGap(int bookid, int a, int b) {
    // The upper end is excluded: closeChapterGap(b, 3, 6) turns 3, 4, 5 into 2, 3, 4 and leaves 6
    // as it is.
    return execute(*d_,
                   "UPDATE book_zhangjie SET paix = paix - 1 WHERE bookid = ? AND paix >= ? AND "
                   "paix < ?",
                   bookid, a, b);
}

bool Library::placeChapter(int bookid, int zhangjieid, int paix) {
    // Sets the paix and nothing else; other rows keep theirs, so two rows can share a paix unless
    // a gap was opened first.
    return execute(*d_, "UPDATE book_zhangjie SET paix = ? WHERE bookid = ? AND zhangjieid = ?",
                   paix, bookid, zhangjieid);
}

std::optional<std::vector<ExportRow>> Library::chaptersForExport(int bookid) {
    return rows<ExportRow>(
        *d_,
        "SELECT zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, paix, "
        "readstate FROM book_zhangjie WHERE bookid = ? AND shifuxianshi = 1 "
        "ORDER BY paix, zhangjieid",
        [](const Query& q) {
            // The fields follow the column order of the SELECT: id, name, volume, url, count,
            // addtime, paix, readstate.
            return ExportRow{q.integer(0), q.text(1), q.text(2),    q.text(3),
                             q.integer(4), q.text(5), q.integer(6), q.integer(7)};
        },
        bookid);
}

Lookup<ChapterRef> Library::neighbourChapter(int bookid, int zhangjieid, Neighbour direction) {
    if (direction == Neighbour::Previous) {
        // The subquery reads the current chapter's paix even when it is hidden. Strict comparison
        // skips chapters with the same paix, and an unknown zhangjieid makes the subquery NULL, so
        // no row matches.
        return first<ChapterRef>(
            *d_,
            "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE bookid = ?1 AND "
            "shifuxianshi = 1 AND paix < (SELECT paix FROM book_zhangjie WHERE bookid = ?1 AND "
            "zhangjieid = ?2) ORDER BY paix DESC, zhangjieid DESC LIMIT 1",
            readRef, bookid, zhangjieid);
    }
    // Next is the lowest paix above the current one, with zhangjieid breaking ties upward.
    return first<ChapterRef>(
        *d_,
        "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE bookid = ?1 AND "
        "shifuxianshi = 1 AND paix > (SELECT paix FROM book_zhangjie WHERE bookid = ?1 AND "
        "zhangjieid = ?2) ORDER BY paix, zhangjieid LIMIT 1",
        readRef, bookid, zhangjieid);
}

Lookup<ChapterRef> Library::firstChapter(int bookid, bool unreadOnly) {
    if (unreadOnly) {
        // Unread here means readstate exactly 0, the same test that unreadCount uses.
        return first<ChapterRef>(*d_,
                                 "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE "
                                 "bookid = ? AND shifuxianshi = 1 AND readstate = 0 "
                                 "ORDER BY paix, zhangjieid LIMIT 1",
                                 readRef, bookid);
    }
    return first<ChapterRef>(*d_,
                             "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE "
                             "bookid = ? AND shifuxianshi = 1 ORDER BY paix, zhangjieid LIMIT 1",
                             readRef, bookid);
}

}  // namespace lumo
