// Statements on book_list: the novels.
#include "library/connection.h"

namespace lumo {

using namespace libdb;

// noreadcount counts, per novel, the chapters with readstate 0 and shifuxianshi 1; rows come in
// paix order, with bookid breaking ties.
std::optional<std::vector<NovelRow>> Library::novelsOfType(int typeid_) {
    return rows<NovelRow>(
        *d_,
        "SELECT a.bookid, a.bookname, a.authorname, a.muluurl, a.downtype, a.paix, "
        "(SELECT count(*) FROM book_zhangjie b WHERE b.bookid = a.bookid AND b.readstate = 0 "
        "AND b.shifuxianshi = 1) AS noreadcount "
        "FROM book_list a WHERE a.typeid = ? ORDER BY a.paix, a.bookid",
        [](const Query& q) {
            // Fields are read by column position, so NovelRow's field order must match the SELECT
            // list.
            return NovelRow{q.integer(0), q.text(1),    q.text(2),   q.text(3),
                            q.integer(4), q.integer(5), q.integer(6)};
        },
        typeid_);
}

std::optional<bool> Library::novelExists(const std::string& bookname, const std::string& authorname,
                                         const std::string& muluurl) {
    // ?1 to ?3 are each used twice: a row counts only when it passes both = and gbkeq for all
    // three values.
    return exists(*d_,
                  "SELECT bookname FROM book_list WHERE bookname = ?1 AND authorname = ?2 AND "
                  "muluurl = ?3 AND gbkeq(bookname, ?1) AND gbkeq(authorname, ?2) AND "
                  "gbkeq(muluurl, ?3)",
                  bookname, authorname, muluurl);
}

std::optional<int> Library::nextNovelPaix() {
    // max(paix) is NULL on an empty table, so coalesce makes the first novel's paix 1; after paix
    // 1 and 2 the next is 3.
    return value(*d_, "SELECT coalesce(max(paix), 0) + 1 AS newpaix FROM book_list");
}

bool Library::addNovel(int typeid_, const std::string& bookname, const std::string& authorname,
                       const std::string& muluurl, int paix) {
    // downtype always starts at 0; newbook_do stores another value with editNovel afterwards.
    return execute(*d_,
                   "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix) "
                   "VALUES (?, ?, ?, ?, 0, ?)",
                   typeid_, bookname, authorname, muluurl, paix);
}

std::optional<int> Library::newBookId() {
    // appendNovel calls this right after addNovel and takes the largest bookid as the new row's
    // id.
    return value(*d_, "SELECT max(bookid) AS newbookid FROM book_list");
}

bool Library::editNovel(int bookid, int typeid_, const std::string& bookname,
                        const std::string& authorname, const std::string& muluurl, int downtype) {
    return execute(*d_,
                   "UPDATE book_list SET typeid = ?, bookname = ?, authorname = ?, muluurl = ?, "
                   "downtype = ? WHERE bookid = ?",
                   typeid_, bookname, authorname, muluurl, downtype, bookid);
}

std::optional<int> Library::novelPaix(int bookid) {
    return value(*d_, "SELECT paix FROM book_list WHERE bookid = ?", bookid);
}

// Shifts the novels strictly between a and b down by one, across every typeid: a = 2, b = 5 turns
// paix 3, 4 into 2, 3, freeing 4 for moveNovelBefore.
bool Library::closeNovelGap(int a, int b) {
    return execute(*d_, "UPDATE book_list SET paix = paix - 1 WHERE paix > ? AND paix < ?", a, b);
}

// Shifts a <= paix < b up by one: a = 2, b = 5 turns 2, 3, 4 into 3, 4, 5; the moving novel at 5
// is outside the range and is then placed at 2.
bool Library::openNovelGap(int a, int b) {
    return execute(*d_, "UPDATE book_list SET paix = paix + 1 WHERE paix >= ? AND paix < ?", a, b);
}

bool Library::placeNovel(int bookid, int paix, int typeid_) {
    return execute(*d_, "UPDATE book_list SET paix = ?, typeid = ? WHERE bookid = ?", paix, typeid_,
                   bookid);
}

bool Library::setNovelTypeAndPaix(int bookid, int typeid_, int paix) {
    return execute(*d_, "UPDATE book_list SET typeid = ?, paix = ? WHERE bookid = ?", typeid_, paix,
                   bookid);
}

bool Library::deleteNovel(int bookid) {
    // Only the book_list row is deleted here; removeNovel deletes the chapter rows afterwards with
    // deleteChaptersOf.
    return execute(*d_, "DELETE FROM book_list WHERE bookid = ?", bookid);
}

std::optional<std::vector<LatestRow>> Library::latestChapters() {
    // CROSS JOIN keeps book_zhangjie as the outer loop, so the engine walks the (addtime, paix)
    // index backwards and stops after 100 rows instead of sorting every chapter.
    return rows<LatestRow>(
        *d_,
        "SELECT a.bookid, a.bookname, b.zhangjieid, b.zhangjiename, b.fenjuanname, "
        "b.zhangjieurl, b.zishutongji, b.addtime, b.readstate "
        "FROM book_zhangjie b CROSS JOIN book_list a ON a.bookid = b.bookid "
        "WHERE b.shifuxianshi = 1 ORDER BY b.addtime DESC, b.paix DESC LIMIT 100",
        [](const Query& q) {
            return LatestRow{q.integer(0), q.text(1),    q.integer(2), q.text(3),   q.text(4),
                             q.text(5),    q.integer(6), q.text(7),    q.integer(8)};
        });
}

}  // namespace lumo
