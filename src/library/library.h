#pragma once
// The library database: one connection to db/book.dat and every statement the program runs
// on it as a method, plus the position rules built from them (appending and moving
// categories, novels and chapters). The connection, its statement cache and the GBK
// collation are in connection.cpp, the statements in one file per table, the position rules
// in positions.cpp.
//
// Texts are GBK bytes (std::string) and are stored and read back byte for byte. Equality of
// texts in statements (typename, bookname, authorname, muluurl, zhangjieurl) ignores the case of
// ASCII letters; GBK double-byte characters compare exactly. Every value is a bound parameter.
//
// Lists come back as std::optional<std::vector<...>>: keep the optional in a variable before
// looping, since `for (auto& r : *lib.typesForShelf())` reads a destroyed temporary.
//
// Failure: nothing here throws. A statement on a closed or broken connection, or one the engine
// rejects, gives false / std::nullopt / a Lookup that is not ok; the caller stops at that
// statement (statements already run stay in effect).
//
// Threads: one Library may be used from several threads at once (the window and the update
// worker). Each method call runs its statement (and reads its whole result) alone under the
// connection's mutex; no lock is held between calls, and no transaction spans two statements.
// The composite position helpers run several statements, each on its own.
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Result of a statement that yields at most one row: ok when the statement ran; row holds the
// row (or value) when there was one. `if (auto r = lib.x(...))` tests "ran"; r.found() tests
// "ran and found".
template <class T>
struct Lookup {
    bool ok = false;
    std::optional<T> row;
    explicit operator bool() const { return ok; }
    bool found() const { return ok && row.has_value(); }
};

// book_type: one category. (Members named after the columns; C++ keywords get a trailing _.)
struct TypeRow {
    int typeid_ = 0;
    std::string typename_;
    int paix = 0;
};

// book_list: one novel with its unread count (novels of a category).
struct NovelRow {
    int bookid = 0;
    std::string bookname;
    std::string authorname;
    std::string muluurl;
    int downtype = 0;
    int paix = 0;
    int noreadcount = 0;
};

// book_zhangjie: one chapter as the chapter list and "newest row of a novel" read it.
// addtime is the stored local time text "YYYY-MM-DD HH:MM:SS.SSS" (see displayTime()).
struct ChapterRow {
    int zhangjieid = 0;
    std::string zhangjiename;
    std::string fenjuanname;
    std::string zhangjieurl;
    int zishutongji = 0;
    std::string addtime;
    int readstate = 0;
};

// A chapter as export reads it: the chapter list columns plus paix.
struct ExportRow {
    int zhangjieid = 0;
    std::string zhangjiename;
    std::string fenjuanname;
    std::string zhangjieurl;
    int zishutongji = 0;
    std::string addtime;
    int paix = 0;
    int readstate = 0;
};

// A chapter known by id and name (filter menu, voice reading neighbours, first chapter).
struct ChapterRef {
    int zhangjieid = 0;
    std::string zhangjiename;
};

// A chapter the update worker fetches.
struct DownloadRow {
    int zhangjieid = 0;
    std::string zhangjiename;
    std::string zhangjieurl;
};

// One row of the latest-chapters query.
struct LatestRow {
    int bookid = 0;
    std::string bookname;
    int zhangjieid = 0;
    std::string zhangjiename;
    std::string fenjuanname;
    std::string zhangjieurl;
    int zishutongji = 0;
    std::string addtime;
    int readstate = 0;
};

// The four orders of the chapter list (drawmulu's argument).
enum class ChapterOrder : int {
    ByPaix = 0,     // paix, then zhangjieid
    ByName = 1,     // zhangjiename, then zhangjieid
    ByAddTime = 2,  // addtime, then zhangjieid
    ByUrl = 3,      // zhangjieurl
};

// Direction of the neighbour-chapter query.
enum class Neighbour { Previous, Next };

// addtime as the list shows it: "YYYY-MM-DD HH:MM:SS" (the stored fraction of a second dropped).
std::string displayTime(std::string_view addtime);

class Library {
  public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // --- Connection ---------------------------------------------------------------------------

    // The default library file: programPath("db/book.dat").
    static std::string defaultPath();

    // Opens the library file (WAL journal, busy timeout). Fails, leaving the connection closed,
    // when the file is missing, is not a database or lacks one of the three tables (or their
    // columns); never creates anything. The caller shows "连接数据库失败!" on false.
    bool connectioncreat(const std::string& path = defaultPath());
    // Closes the connection; failures are ignored. Safe when closed.
    void connectionend();
    bool isOpen() const;

    // Runs fn holding the connection, with the statements it issues on this thread grouped into
    // one transaction: a bulk import then costs one commit instead of one per row. A statement
    // that fails inside still fails alone (the others stay). False when the group could not be
    // committed whole; the caller then redoes its work statement by statement.
    bool batch(const std::function<void()>& fn);

    // --- book_type -----------------------------------------------------------------------------

    // Draw the bookshelf: every category ordered by paix.
    std::optional<std::vector<TypeRow>> typesForShelf();
    // Name taken? (add): is there a category with this name (case ignored)?
    std::optional<bool> typeNameTaken(const std::string& name);
    // Name taken? (rename): is there a category with this name and another typeid?
    std::optional<bool> typeNameTakenExcept(const std::string& name, int typeid_);
    // Next position: (largest paix, or 0) + 1.
    std::optional<int> nextTypePaix();
    // Insert a category.
    bool addType(const std::string& name, int paix);
    // Key of the new row: the largest typeid (nullopt on an empty table too).
    std::optional<int> newTypeId();
    // Rename a category.
    bool renameType(int typeid_, const std::string& name);
    // Position of one category (nullopt when there is no such row).
    std::optional<int> typePaix(int typeid_);
    // Close a gap: paix - 1 where a < paix < b.
    bool closeTypeGap(int a, int b);
    // Open a gap: paix + 1 where a <= paix < b.
    bool openTypeGap(int a, int b);
    // Place a category: set its paix.
    bool placeType(int typeid_, int paix);
    // Delete a category row (its novels are the caller's business).
    bool deleteType(int typeid_);

    // --- book_list ----------------------------------------------------------------------------

    // Novels of a category ordered by paix, each with noreadcount (shown unread chapters).
    std::optional<std::vector<NovelRow>> novelsOfType(int typeid_);
    // Already there? A novel with this title, author and address (case ignored).
    std::optional<bool> novelExists(const std::string& bookname, const std::string& authorname,
                                    const std::string& muluurl);
    // Next position over all novels: (largest paix, or 0) + 1.
    std::optional<int> nextNovelPaix();
    // Insert a novel (downtype 0).
    bool addNovel(int typeid_, const std::string& bookname, const std::string& authorname,
                  const std::string& muluurl, int paix);
    // Key of the new row: the largest bookid.
    std::optional<int> newBookId();
    // Edit a novel: category, title, author, address, downtype.
    bool editNovel(int bookid, int typeid_, const std::string& bookname,
                   const std::string& authorname, const std::string& muluurl, int downtype);
    // Position of one novel.
    std::optional<int> novelPaix(int bookid);
    // Close a gap over all novels: paix - 1 where a < paix < b.
    bool closeNovelGap(int a, int b);
    // Open a gap over all novels: paix + 1 where a <= paix < b.
    bool openNovelGap(int a, int b);
    // Place a novel: set paix and typeid (the target's category) in one statement.
    bool placeNovel(int bookid, int paix, int typeid_);
    // Move into a category: set typeid and paix.
    bool setNovelTypeAndPaix(int bookid, int typeid_, int paix);
    // Delete a novel row (its chapters: deleteChaptersOf).
    bool deleteNovel(int bookid);
    // Latest chapters: at most 100 shown chapters joined with their novel, newest
    // addtime first, then higher paix first.
    std::optional<std::vector<LatestRow>> latestChapters();

    // --- book_zhangjie -------------------------------------------------------------------------

    // Unread count of a novel: shown (shifuxianshi > 0) chapters with readstate 0.
    std::optional<int> unreadCount(int bookid);
    // Chapter list of a novel: its shown chapters in one of the four orders.
    std::optional<std::vector<ChapterRow>> chapterList(int bookid, ChapterOrder order);
    // Filtered chapters (shifuxianshi 0) ordered by paix.
    std::optional<std::vector<ChapterRef>> filteredChapters(int bookid);
    // Filter a chapter: shifuxianshi 0.
    bool filterChapter(int bookid, int zhangjieid);
    // Delete one chapter row.
    bool deleteChapter(int bookid, int zhangjieid);
    // Delete all chapter rows of a novel.
    bool deleteChaptersOf(int bookid);
    // Read state of a chapter; not found when there is no such row.
    Lookup<int> readState(int bookid, int zhangjieid);
    // Set the read state of a chapter.
    bool setReadState(int bookid, int zhangjieid, int readstate);
    // Mark read (1) or unread (0) every chapter of a novel, filtered ones included.
    bool markAllChapters(int bookid, int readstate);
    // Mark read or unread the chapters of a novel whose zhangjieid is in the list (one statement;
    // the ids are bound as one parameter, never spliced into the SQL). An empty list is a no-op.
    bool markChapters(int bookid, const std::vector<int>& zhangjieids, int readstate);
    // Last position: largest paix of the novel (mpx); not found when it has no chapters.
    Lookup<int> lastChapterPaix(int bookid);
    // Chapter known? The zhangjieid of a chapter of the novel with this address (case ignored).
    Lookup<int> chapterKnown(int bookid, const std::string& zhangjieurl);
    // Add a chapter (the schema gives zishutongji 0, readstate 0, shifuxianshi 1, addtime now).
    bool addChapter(int bookid, const std::string& zhangjiename, const std::string& fenjuanname,
                    const std::string& zhangjieurl, int paix);
    // Add an imported chapter: empty volume and address, with its character count.
    bool addImportedChapter(int bookid, const std::string& zhangjiename, int paix, int zishutongji);
    // Newest row of a novel: the chapter with the largest zhangjieid.
    Lookup<ChapterRow> newestChapter(int bookid);
    // Site order: set paix on the novel's chapters with this address (case ignored).
    bool setPaixByUrl(int bookid, const std::string& zhangjieurl, int paix);
    // Name and volume from the site.
    bool setChapterNameAndVolume(int bookid, int zhangjieid, const std::string& zhangjiename,
                                 const std::string& fenjuanname);
    // Edit attributes: name, volume, address.
    bool editChapter(int bookid, int zhangjieid, const std::string& zhangjiename,
                     const std::string& fenjuanname, const std::string& zhangjieurl);
    // Text stored: set zishutongji.
    bool setChapterCount(int bookid, int zhangjieid, int zishutongji);
    // Chapters to download, mode 1: shown chapters whose zhangjieid is in the list,
    // ordered by paix. An empty list gives an empty result.
    std::optional<std::vector<DownloadRow>> selectedChaptersToDownload(
        int bookid, const std::vector<int>& zhangjieids);
    // Chapters to download, modes 0 and 2: shown chapters with zishutongji 0, ordered by paix.
    std::optional<std::vector<DownloadRow>> blankChaptersToDownload(int bookid);
    // Chapters to download, both kinds in one statement: shown chapters whose zhangjieid is in
    // the list or whose zishutongji is 0, ordered by paix.
    std::optional<std::vector<DownloadRow>> chaptersToDownload(int bookid,
                                                               const std::vector<int>& zhangjieids);
    // Position of a chapter.
    std::optional<int> chapterPaix(int bookid, int zhangjieid);
    // Open a gap: paix + 1 where a <= paix <= b within the novel.
    bool openChapterGap(int bookid, int a, int b);
    // Close a gap: paix - 1 where a <= paix < b within the novel.
    bool closeChapterGap(int bookid, int a, int b);
    // Place a chapter: set its paix.
    bool placeChapter(int bookid, int zhangjieid, int paix);
    // Export: shown chapters with paix, ordered by paix.
    std::optional<std::vector<ExportRow>> chaptersForExport(int bookid);
    // Neighbour chapter: the shown chapter just below (Previous) or above (Next) the
    // paix of the given chapter.
    Lookup<ChapterRef> neighbourChapter(int bookid, int zhangjieid, Neighbour direction);
    // First chapter, or first unread chapter, among the shown ones by paix.
    Lookup<ChapterRef> firstChapter(int bookid, bool unreadOnly);

    // --- Position rules, built from the statements above ---------------------------------------
    // Each runs its statements one by one; on a failing statement it stops there and gives
    // false / nullopt (earlier statements stay in effect).

    // Append a category at the next position; gives its new typeid. (Name check: the caller's.)
    std::optional<int> appendType(const std::string& name);
    // Append a novel at the next position of all novels; gives its new bookid.
    std::optional<int> appendNovel(int typeid_, const std::string& bookname,
                                   const std::string& authorname, const std::string& muluurl);
    // Position for a new chapter: last position + 1, or 1 for a novel without chapters.
    std::optional<int> nextChapterPaix(int bookid);
    // Move a category before a target category ("move before").
    bool moveTypeBefore(int typeid_, int targetTypeid);
    // Move a novel before a target novel, taking the target's category targetTypeid.
    bool moveNovelBefore(int bookid, int targetBookid, int targetTypeid);
    // Move a novel into a category: the next novel position and the category's typeid.
    bool moveNovelIntoType(int bookid, int typeid_);
    // Move a chapter before a target chapter of the same novel (zjmovesql).
    bool moveChapterBefore(int bookid, int zhangjieid, int targetZhangjieid);
    // Renumber: the given chapters of the novel get paix 1, 2, 3 ... in this order.
    bool renumberChapters(int bookid, const std::vector<int>& zhangjieidsInOrder);
    // Renumber the novel's shown chapters in one of the orders (zjpaix: list, then renumber).
    bool renumberChapters(int bookid, ChapterOrder order);

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace lumo
