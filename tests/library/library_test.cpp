// The library database, with the position rules for categories and chapters worked through.
#include "library/library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/paths.h"
#include "base/text.h"

namespace fs = std::filesystem;
using lumo::ChapterOrder;
using lumo::Library;
using lumo::numbered;

namespace {

// The rows of a list statement that must succeed. (Range-for over *lib.list() would keep a
// reference into a destroyed temporary.)
template <class T>
T val(std::optional<T> rows) {
    // EXPECT_TRUE records a non-fatal failure and lets the test go on, so a failed statement
    // yields an empty T and a caller's range-for simply runs zero times instead of dereferencing
    // an empty optional.
    EXPECT_TRUE(rows.has_value());
    return rows ? std::move(*rows) : T{};
}

// Makes a fresh, uniquely named folder under the system temp folder, or gives an empty path when
// that fails, which SetUp turns into a fatal assertion.
fs::path makeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lumo-library-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself and creates the folder, so the
    // string's own writable data() buffer is passed rather than a copy.
    char* made = mkdtemp(tmpl.data());
    return made ? fs::path(made) : fs::path();
}

// Runs raw SQL on a library file beside the Library (to set up what the API cannot).
void rawSql(const fs::path& file, const std::string& sql) {
    // Opens a second, independent SQLite connection on the file. An ASSERT in this void helper
    // returns from rawSql alone, so the calling test keeps running with the failure recorded.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The error text is copied before sqlite3_free releases it, because the message is only
    // printed by the assertion after the connection is closed.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    // The handle is closed before the result is checked, so a failing statement does not leave the
    // file open under the Library.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Each test gets its own temp folder holding a copy of the shipped empty library, opened in lib_.
// Because connectioncreat refuses a missing file, the copy must exist before opening.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = makeTempDir();
        ASSERT_FALSE(dir_.empty());
        file_ = dir_ / "book.dat";
        // Tests write to the database, so they work on a copy and the shipped file at
        // LUMO_TEST_LIBRARY_DB stays empty for ShippedFileHasTheSchemaDefaults.
        fs::copy_file(LUMO_TEST_LIBRARY_DB, file_);
        ASSERT_TRUE(lib_.connectioncreat(file_.string()));
    }
    void TearDown() override {
        // The connection is ended before the folder is removed. The error_code overload keeps a
        // failed removal from throwing out of TearDown.
        lib_.connectionend();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A failed append becomes -1, which the tests' ASSERT_GT(..., 0) checks catch before the key
    // is used.
    int addType(const std::string& name) { return lib_.appendType(name).value_or(-1); }
    int addNovel(int typeId, const std::string& name) {
        return lib_.appendNovel(typeId, name, "author", "http://site/" + name + "/").value_or(-1);
    }
    // Adds a chapter at the next position and gives its key.
    int addChapter(int bookid, const std::string& name, const std::string& url = "") {
        // addChapter reports only success, so the helper finds the new key by reading
        // newestChapter after the insert. NewChapterTakesTheSchemaDefaults checks that this is the
        // row just added. With no url given, chapter "c5" gets "u/c5".
        auto paix = lib_.nextChapterPaix(bookid);
        EXPECT_TRUE(paix.has_value());
        EXPECT_TRUE(lib_.addChapter(bookid, name, "正文", url.empty() ? "u/" + name : url, *paix));
        auto newest = lib_.newestChapter(bookid);
        EXPECT_TRUE(newest.found());
        return newest.found() ? newest.row->zhangjieid : -1;
    }
    // Gives the paix of every category in the order typesForShelf lists them. After 1 to 6 are
    // appended, this is {1, 2, 3, 4, 5, 6}.
    std::vector<int> typePositions() {
        std::vector<int> out;
        for (const auto& t : val(lib_.typesForShelf())) out.push_back(t.paix);
        return out;
    }

    fs::path dir_;
    fs::path file_;
    Library lib_;
};

// Every statement of the catalogue fails cleanly on a library that is not open.
void expectEverythingFails(Library& lib) {
    // Each call returns either an empty optional or a result whose ok is false, and both convert
    // to false, so one EXPECT_FALSE covers every kind of return.
    EXPECT_FALSE(lib.isOpen());
    EXPECT_FALSE(lib.typesForShelf());
    EXPECT_FALSE(lib.typeNameTaken("a"));
    EXPECT_FALSE(lib.typeNameTakenExcept("a", 1));
    EXPECT_FALSE(lib.nextTypePaix());
    EXPECT_FALSE(lib.addType("a", 1));
    EXPECT_FALSE(lib.newTypeId());
    EXPECT_FALSE(lib.renameType(1, "b"));
    EXPECT_FALSE(lib.typePaix(1));
    EXPECT_FALSE(lib.closeTypeGap(1, 3));
    EXPECT_FALSE(lib.openTypeGap(1, 3));
    EXPECT_FALSE(lib.placeType(1, 1));
    EXPECT_FALSE(lib.deleteType(1));
    EXPECT_FALSE(lib.novelsOfType(1));
    EXPECT_FALSE(lib.novelExists("a", "b", "c"));
    EXPECT_FALSE(lib.nextNovelPaix());
    EXPECT_FALSE(lib.addNovel(1, "a", "b", "c", 1));
    EXPECT_FALSE(lib.newBookId());
    EXPECT_FALSE(lib.editNovel(1, 1, "a", "b", "c", 0));
    EXPECT_FALSE(lib.novelPaix(1));
    EXPECT_FALSE(lib.closeNovelGap(1, 2));
    EXPECT_FALSE(lib.openNovelGap(1, 2));
    EXPECT_FALSE(lib.placeNovel(1, 1, 1));
    EXPECT_FALSE(lib.setNovelTypeAndPaix(1, 1, 1));
    EXPECT_FALSE(lib.deleteNovel(1));
    EXPECT_FALSE(lib.latestChapters());
    EXPECT_FALSE(lib.unreadCount(1));
    // Tries each ChapterOrder value from 0 through 3, so no list order bypasses the open check.
    for (int o = 0; o < 4; ++o) EXPECT_FALSE(lib.chapterList(1, static_cast<ChapterOrder>(o)));
    EXPECT_FALSE(lib.filteredChapters(1));
    EXPECT_FALSE(lib.filterChapter(1, 1));
    EXPECT_FALSE(lib.deleteChapter(1, 1));
    EXPECT_FALSE(lib.deleteChaptersOf(1));
    EXPECT_FALSE(lib.readState(1, 1));
    EXPECT_FALSE(lib.setReadState(1, 1, 1));
    EXPECT_FALSE(lib.markAllChapters(1, 1));
    EXPECT_FALSE(lib.markChapters(1, {1, 2}, 1));
    // An empty key list still fails here, although it succeeds on an open library in
    // ReadStatesAndUnreadCounts, so the open check comes before any early return for an empty
    // list.
    EXPECT_FALSE(lib.markChapters(1, {}, 1));
    EXPECT_FALSE(lib.lastChapterPaix(1));
    EXPECT_FALSE(lib.chapterKnown(1, "u"));
    EXPECT_FALSE(lib.addChapter(1, "a", "b", "c", 1));
    EXPECT_FALSE(lib.addImportedChapter(1, "a", 1, 5));
    EXPECT_FALSE(lib.newestChapter(1));
    EXPECT_FALSE(lib.setPaixByUrl(1, "u", 1));
    EXPECT_FALSE(lib.setChapterNameAndVolume(1, 1, "a", "b"));
    EXPECT_FALSE(lib.editChapter(1, 1, "a", "b", "c"));
    EXPECT_FALSE(lib.setChapterCount(1, 1, 5));
    EXPECT_FALSE(lib.selectedChaptersToDownload(1, {1}));
    EXPECT_FALSE(lib.blankChaptersToDownload(1));
    EXPECT_FALSE(lib.chaptersToDownload(1, {1}));
    EXPECT_FALSE(lib.chapterPaix(1, 1));
    EXPECT_FALSE(lib.openChapterGap(1, 1, 2));
    EXPECT_FALSE(lib.closeChapterGap(1, 1, 2));
    EXPECT_FALSE(lib.placeChapter(1, 1, 1));
    EXPECT_FALSE(lib.chaptersForExport(1));
    EXPECT_FALSE(lib.neighbourChapter(1, 1, lumo::Neighbour::Next));
    EXPECT_FALSE(lib.neighbourChapter(1, 1, lumo::Neighbour::Previous));
    EXPECT_FALSE(lib.firstChapter(1, false));
    EXPECT_FALSE(lib.firstChapter(1, true));
    EXPECT_FALSE(lib.appendType("a"));
    EXPECT_FALSE(lib.appendNovel(1, "a", "b", "c"));
    EXPECT_FALSE(lib.nextChapterPaix(1));
    EXPECT_FALSE(lib.moveTypeBefore(1, 2));
    EXPECT_FALSE(lib.moveNovelBefore(1, 2, 1));
    EXPECT_FALSE(lib.moveNovelIntoType(1, 1));
    EXPECT_FALSE(lib.moveChapterBefore(1, 1, 2));
    EXPECT_FALSE(lib.renumberChapters(1, std::vector<int>{1, 2}));
    // As with markChapters, an empty list of keys fails when closed rather than counting as
    // nothing to do.
    EXPECT_FALSE(lib.renumberChapters(1, std::vector<int>{}));
    EXPECT_FALSE(lib.renumberChapters(1, ChapterOrder::ByName));
    lib.connectionend();  // closing a closed library is harmless
    EXPECT_FALSE(lib.isOpen());
}

// A default-constructed Library is closed until connectioncreat succeeds.
TEST(LibraryConnection, NeverOpenedFailsCleanly) {
    Library lib;
    expectEverythingFails(lib);
}

// connectioncreat refuses a missing file, a missing parent folder, an empty path and a folder, and
// leaves the library closed after each of these.
TEST(LibraryConnection, MissingFileFailsAndIsNotCreated) {
    fs::path dir = makeTempDir();
    Library lib;
    EXPECT_FALSE(lib.connectioncreat((dir / "book.dat").string()));
    // Opening must not create the file as a side effect, which an SQLite open with default flags
    // would otherwise do.
    EXPECT_FALSE(fs::exists(dir / "book.dat"));
    EXPECT_FALSE(lib.connectioncreat((dir / "no" / "book.dat").string()));
    EXPECT_FALSE(lib.connectioncreat(""));
    EXPECT_FALSE(lib.connectioncreat(dir.string()));  // a folder
    expectEverythingFails(lib);
    fs::remove_all(dir);
}

TEST(LibraryConnection, NotADatabaseFails) {
    fs::path dir = makeTempDir();
    fs::path junk = dir / "book.dat";
    {
        std::ofstream out(junk, std::ios::binary);
        std::string bytes(8192, '\0');
        // A varied byte pattern follows the prefix, so the file is long and mostly non-zero but
        // still lacks an SQLite header.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
        out << "Standard Jet DB" << bytes;  // what an old Jet library file starts like
    }
    Library lib;
    // The refusal must not write to the file. The size checked below is 15, the length of the
    // "Standard Jet DB" prefix, plus the 8192 pattern bytes.
    EXPECT_FALSE(lib.connectioncreat(junk.string()));
    expectEverythingFails(lib);
    // The file is left as it was.
    EXPECT_EQ(fs::file_size(junk), 15u + 8192u);
    fs::remove_all(dir);
}

TEST(LibraryConnection, EmptyFileOrMissingTablesFails) {
    fs::path dir = makeTempDir();
    fs::path empty = dir / "empty.dat";
    // Creates a zero-byte file. SQLite accepts an empty file as a new, empty database, so only a
    // check of the tables can refuse it.
    std::ofstream(empty).close();
    Library lib;
    EXPECT_FALSE(lib.connectioncreat(empty.string()));
    // Still zero bytes, so the failed open created no schema in the file.
    EXPECT_EQ(fs::file_size(empty), 0u);  // no table was created

    fs::path partial = dir / "partial.dat";
    fs::copy_file(LUMO_TEST_LIBRARY_DB, partial);
    // Removes the chapter table from an otherwise valid copy. Having the other tables is not
    // enough to open.
    rawSql(partial, "DROP TABLE book_zhangjie");
    EXPECT_FALSE(lib.connectioncreat(partial.string()));

    fs::path oldColumns = dir / "columns.dat";
    fs::copy_file(LUMO_TEST_LIBRARY_DB, oldColumns);
    // Keeps a table named book_type but with only two columns, so the check looks at columns and
    // not just table names.
    rawSql(oldColumns,
           "DROP TABLE book_type; CREATE TABLE book_type (typeid INTEGER, paix INTEGER)");
    EXPECT_FALSE(lib.connectioncreat(oldColumns.string()));
    // After three refused files in a row, the same object is still fully closed.
    expectEverythingFails(lib);
    fs::remove_all(dir);
}

TEST(LibraryConnection, DefaultPathIsInTheProgramFolder) {
    fs::path dir = makeTempDir();
    fs::create_directories(dir / "db");
    fs::copy_file(LUMO_TEST_LIBRARY_DB, dir / "db" / "book.dat");
    // The program folder is given with a trailing slash, and defaultPath appends "db/book.dat" to
    // it.
    lumo::setProgramFolder(dir.string() + "/");
    EXPECT_EQ(Library::defaultPath(), (dir / "db" / "book.dat").string());
    Library lib;
    EXPECT_TRUE(lib.connectioncreat());
    EXPECT_TRUE(lib.isOpen());
    lib.connectionend();
    EXPECT_FALSE(lib.isOpen());
    // Resets the program folder so later tests do not resolve the default path into this removed
    // temp folder.
    lumo::setProgramFolder("");
    fs::remove_all(dir);
}

TEST(LibraryConnection, ShippedFileHasTheSchemaDefaults) {
    sqlite3* db = nullptr;
    // Reads the shipped file itself, read-only, with plain SQLite, apart from any Library.
    ASSERT_EQ(sqlite3_open_v2(LUMO_TEST_LIBRARY_DB, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT name, dflt_value FROM pragma_table_info('book_zhangjie')",
                           -1, &st, nullptr),
        SQLITE_OK);
    // Maps each column name of book_zhangjie to its declared default. A NULL dflt_value, meaning
    // no default, is stored as "".
    std::map<std::string, std::string> defaults;
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto* v = sqlite3_column_text(st, 1);
        defaults[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
            v ? reinterpret_cast<const char*>(v) : "";
    }
    sqlite3_finalize(st);
    sqlite3_stmt* rows = nullptr;
    // One query adds the row counts of all three tables, so a single zero proves each table is
    // empty.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM book_type) + (SELECT count(*) FROM "
                                 "book_list) + (SELECT count(*) FROM book_zhangjie)",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(rows, 0), 0);  // the shipped library is empty
    sqlite3_finalize(rows);
    sqlite3_close(db);
    // These defaults are what a chapter inserted without those columns gets.
    // NewChapterTakesTheSchemaDefaults relies on the 0 counts and the local-time addtime.
    EXPECT_EQ(defaults["zishutongji"], "0");
    EXPECT_EQ(defaults["readstate"], "0");
    EXPECT_EQ(defaults["shifuxianshi"], "1");
    EXPECT_NE(defaults["addtime"].find("localtime"), std::string::npos);
}

TEST_F(LibraryTest, ClosedAfterConnectionEnd) {
    addType("a");
    lib_.connectionend();
    expectEverythingFails(lib_);
    // Closing is not final: the same object reopens the file and sees the category added before it
    // was closed.
    ASSERT_TRUE(lib_.connectioncreat(file_.string()));  // and it opens again
    EXPECT_EQ(lib_.typesForShelf()->size(), 1u);
}

TEST_F(LibraryTest, EmptyLibraryStartsAtOne) {
    EXPECT_TRUE(lib_.typesForShelf()->empty());
    // Positions start at 1 on empty tables, and each next position is one past the highest. After
    // one category and one novel, both next values are 2.
    EXPECT_EQ(lib_.nextTypePaix(), 1);
    EXPECT_EQ(lib_.nextNovelPaix(), 1);
    EXPECT_EQ(lib_.newTypeId(), std::nullopt);  // "none" on an empty table
    EXPECT_EQ(lib_.newBookId(), std::nullopt);
    EXPECT_TRUE(lib_.latestChapters()->empty());

    int t = addType("玄幻");
    ASSERT_GT(t, 0);
    EXPECT_EQ(lib_.typePaix(t), 1);
    int b = addNovel(t, "小说");
    ASSERT_GT(b, 0);
    EXPECT_EQ(lib_.novelPaix(b), 1);
    EXPECT_EQ(lib_.nextTypePaix(), 2);
    EXPECT_EQ(lib_.nextNovelPaix(), 2);
}

TEST_F(LibraryTest, NovelWithoutChapters) {
    int t = addType("t");
    int b = addNovel(t, "n");
    EXPECT_EQ(lib_.unreadCount(b), 0);
    auto last = lib_.lastChapterPaix(b);
    // ok and found are separate: ok says the statement ran, and found says it gave a row. A novel
    // with no chapters is ok but not found.
    EXPECT_TRUE(last.ok);
    EXPECT_FALSE(last.found());
    // With no chapters, the next chapter position is 1, just as the next category position is on
    // an empty table.
    EXPECT_EQ(lib_.nextChapterPaix(b), 1);
    EXPECT_FALSE(lib_.newestChapter(b).found());
    EXPECT_TRUE(lib_.newestChapter(b).ok);
    auto novels = lib_.novelsOfType(t);
    ASSERT_EQ(novels->size(), 1u);
    EXPECT_EQ((*novels)[0].noreadcount, 0);
    EXPECT_EQ((*novels)[0].downtype, 0);
    EXPECT_TRUE(lib_.chapterList(b, ChapterOrder::ByPaix)->empty());
    EXPECT_FALSE(lib_.firstChapter(b, false).found());

    // Its first imported chapter gets paix 1 and keeps its count.
    ASSERT_TRUE(lib_.addImportedChapter(b, "第一章", *lib_.nextChapterPaix(b), 1234));
    auto exported = lib_.chaptersForExport(b);
    ASSERT_EQ(exported->size(), 1u);
    EXPECT_EQ((*exported)[0].paix, 1);
    EXPECT_EQ((*exported)[0].zishutongji, 1234);
    EXPECT_EQ((*exported)[0].fenjuanname, "");
    EXPECT_EQ((*exported)[0].zhangjieurl, "");
}

TEST_F(LibraryTest, NewChapterTakesTheSchemaDefaults) {
    int b = addNovel(addType("t"), "n");
    // before and after bracket the insert, so the stored addtime can be checked against the local
    // clock.
    std::time_t before = std::time(nullptr);
    int z = addChapter(b, "c1");
    // time() reads a coarse clock that can trail SQLite's by a tick across a second boundary.
    std::time_t after = std::time(nullptr) + 1;
    auto row = lib_.newestChapter(b);
    ASSERT_TRUE(row.found());
    EXPECT_EQ(row.row->zhangjieid, z);
    EXPECT_EQ(row.row->zishutongji, 0);
    EXPECT_EQ(row.row->readstate, 0);
    EXPECT_EQ(lib_.chapterList(b, ChapterOrder::ByPaix)->size(), 1u);  // shown
    EXPECT_EQ(lib_.unreadCount(b), 1);
    // addtime is local time with milliseconds: "YYYY-MM-DD HH:MM:SS.SSS".
    const std::string& at = row.row->addtime;
    // 23 characters fit "YYYY-MM-DD HH:MM:SS.SSS", with the space at index 10 and the dot at index
    // 19. displayTime drops the milliseconds and keeps the first 19 characters.
    ASSERT_EQ(at.size(), 23u) << at;
    EXPECT_EQ(at[10], ' ');
    EXPECT_EQ(at[19], '.');
    EXPECT_EQ(lumo::displayTime(at), at.substr(0, 19));
    char lo[32], hi[32];
    // Both bounds use the same fixed-width local format as the stored time, so plain string
    // comparison orders them as times.
    std::strftime(lo, sizeof lo, "%Y-%m-%d %H:%M:%S", std::localtime(&before));
    std::strftime(hi, sizeof hi, "%Y-%m-%d %H:%M:%S", std::localtime(&after));
    EXPECT_GE(lumo::displayTime(at), std::string(lo));
    EXPECT_LE(lumo::displayTime(at), std::string(hi));
}

TEST_F(LibraryTest, KeysGrowAndAreNeverReused) {
    int b = addNovel(addType("t"), "n");
    // Chapter keys only grow. After the newest key z2 is deleted, the next chapter still gets a
    // key above z2.
    int z1 = addChapter(b, "a");
    int z2 = addChapter(b, "b");
    EXPECT_GT(z2, z1);
    ASSERT_TRUE(lib_.deleteChapter(b, z2));
    int z3 = addChapter(b, "c");
    EXPECT_GT(z3, z2);  // a deleted chapter's text file name is never given out again
    int t2 = addType("u");
    int t3 = addType("v");
    EXPECT_GT(t3, t2);
    ASSERT_TRUE(lib_.deleteType(t3));
    // The same holds for category keys after the highest one is deleted.
    EXPECT_GT(addType("w"), t3);
}

TEST_F(LibraryTest, TextsRoundTripByteForByte) {
    // Holds both quote kinds and SQL syntax, and must be stored and returned unchanged in every
    // text column it goes into.
    std::string quotes = "It's \"quoted\" '; DROP TABLE book_list; --";
    std::string gbk;  // every GBK double-byte code, lead 0x81-0xFE, trail 0x40-0xFE
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            gbk += static_cast<char>(lead);
            gbk += static_cast<char>(trail);
        }
    std::string high;  // every byte value but NUL, in one text
    for (int c = 1; c < 256; ++c) high += static_cast<char>(c);
    // A text of 1 MiB in which every third byte cycles through 0xB0 to 0xB6, so long non-ASCII
    // text is covered as well.
    std::string longText(1 << 20, 'x');
    for (size_t i = 0; i < longText.size(); i += 3) longText[i] = static_cast<char>(0xB0 + i % 7);

    int t = addType(quotes);
    ASSERT_GT(t, 0);
    int b = *lib_.appendNovel(t, gbk, quotes, high);
    auto types = lib_.typesForShelf();
    EXPECT_EQ((*types)[0].typename_, quotes);
    auto novels = lib_.novelsOfType(t);
    ASSERT_EQ(novels->size(), 1u);
    EXPECT_EQ((*novels)[0].bookname, gbk);
    EXPECT_EQ((*novels)[0].authorname, quotes);
    EXPECT_EQ((*novels)[0].muluurl, high);
    EXPECT_EQ(lib_.novelExists(gbk, quotes, high), true);

    ASSERT_TRUE(lib_.addChapter(b, longText, gbk, quotes, 1));
    // The url "a\0b" holds an embedded NUL. Reading it back with length 3 shows that texts are not
    // cut at the first zero byte.
    ASSERT_TRUE(lib_.addChapter(b, high, "", std::string("a\0b", 3), 2));
    auto list = lib_.chapterList(b, ChapterOrder::ByPaix);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].zhangjiename, longText);
    EXPECT_EQ((*list)[0].fenjuanname, gbk);
    EXPECT_EQ((*list)[0].zhangjieurl, quotes);
    EXPECT_EQ((*list)[1].zhangjiename, high);
    EXPECT_EQ((*list)[1].zhangjieurl, std::string("a\0b", 3));
    // chapterKnown finds a chapter by its url and gives its key in row.
    EXPECT_EQ(lib_.chapterKnown(b, quotes).row, (*list)[0].zhangjieid);
    EXPECT_TRUE(lib_.chapterKnown(b, gbk).ok);
    EXPECT_FALSE(lib_.chapterKnown(b, gbk).found());

    // editChapter takes name, volume and url in that order, so the second chapter's url becomes
    // gbk, and chapterKnown finds it by gbk afterwards.
    ASSERT_TRUE(lib_.editChapter(b, (*list)[1].zhangjieid, quotes, high, gbk));
    auto latest = lib_.latestChapters();
    // The list holds both chapters, with the edited one, at paix 2, first.
    ASSERT_EQ(latest->size(), 2u);
    EXPECT_EQ((*latest)[0].bookname, gbk);
    EXPECT_EQ((*latest)[0].zhangjiename, quotes);
    EXPECT_EQ((*latest)[0].fenjuanname, high);
    EXPECT_EQ((*latest)[0].zhangjieurl, gbk);
    EXPECT_EQ(lib_.chapterKnown(b, gbk).row, (*list)[1].zhangjieid);
}

TEST_F(LibraryTest, NamesAndAddressesCompareWithoutCase) {
    int t = addType("Fantasy 玄幻");
    EXPECT_EQ(lib_.typeNameTaken("fantasy 玄幻"), true);
    EXPECT_EQ(lib_.typeNameTaken("FANTASY 玄幻"), true);
    EXPECT_EQ(lib_.typeNameTaken("Fantasy"), false);
    // typeNameTakenExcept leaves out the named key, so a category renamed to its own name in other
    // case is not a clash.
    EXPECT_EQ(lib_.typeNameTakenExcept("FANTASY 玄幻", t), false);  // only itself
    int u = addType("Other");
    EXPECT_EQ(lib_.typeNameTakenExcept("fantasy 玄幻", u), true);
    ASSERT_TRUE(lib_.renameType(u, "Second"));
    EXPECT_EQ(lib_.typeNameTaken("SECOND"), true);
    EXPECT_EQ(lib_.typeNameTaken("Other"), false);

    int b = *lib_.appendNovel(t, "Book", "Author", "http://Site/Book/");
    // All three fields compare without case, but otherwise exactly: a url with one more character
    // does not match.
    EXPECT_EQ(lib_.novelExists("BOOK", "author", "HTTP://site/book/"), true);
    EXPECT_EQ(lib_.novelExists("BOOK", "author", "HTTP://site/book/x"), false);

    int z = addChapter(b, "c", "http://Site/Book/1.HTML");
    EXPECT_EQ(lib_.chapterKnown(b, "HTTP://SITE/book/1.html").row, z);
    // chapterKnown looks only inside the given novel, so the same url under another novel key
    // finds nothing.
    EXPECT_FALSE(lib_.chapterKnown(b + 1, "http://Site/Book/1.HTML").found());  // other novel
    // setPaixByUrl also matches its url without case and sets that chapter's paix to 7.
    ASSERT_TRUE(lib_.setPaixByUrl(b, "http://site/book/1.html", 7));
    EXPECT_EQ(lib_.chapterPaix(b, z), 7);
}

TEST_F(LibraryTest, GbkCharactersAreNotFoldedLikeLetters) {
    // 0x81 0x41 and 0x81 0x61 are two different GBK characters whose trail bytes are "A" and
    // "a": only ASCII letters standing alone fold.
    std::string one =
        "\x81\x41"
        "abc";
    std::string other =
        "\x81\x61"
        "abc";
    addType(one);
    EXPECT_EQ(lib_.typeNameTaken(one), true);
    // Only the ASCII letters after the two-byte character are folded, so "ABC" still matches "abc"
    // behind the same lead pair.
    EXPECT_EQ(lib_.typeNameTaken("\x81\x41"
                                 "ABC"),
              true);
    EXPECT_EQ(lib_.typeNameTaken(other), false);
    int b = addNovel(1, "n");
    int z = addChapter(b, "c", "http://s/" + one);
    EXPECT_EQ(lib_.chapterKnown(b,
                                "HTTP://S/\x81\x41"
                                "ABC")
                  .row,
              z);
    EXPECT_FALSE(lib_.chapterKnown(b, "http://s/" + other).found());
}

TEST_F(LibraryTest, CategoryMovesBeforeATarget) {
    std::vector<int> ids;
    // Six categories c1 to c6 get keys in ids and positions 1 to 6.
    for (int i = 1; i <= 6; ++i) ids.push_back(addType(numbered("c", i)));
    ASSERT_EQ(typePositions(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // From position 2 before the category at 5: 3 and 4 become 2 and 3, the moved row 4.
    ASSERT_TRUE(lib_.moveTypeBefore(ids[1], ids[4]));
    EXPECT_EQ(lib_.typePaix(ids[0]), 1);
    EXPECT_EQ(lib_.typePaix(ids[2]), 2);
    EXPECT_EQ(lib_.typePaix(ids[3]), 3);
    // Moving down, the moved row ends one above the target: it left 2, rows 3 and 4 closed up, and
    // it took 4 while the target kept 5.
    EXPECT_EQ(lib_.typePaix(ids[1]), 4);
    EXPECT_EQ(lib_.typePaix(ids[4]), 5);
    EXPECT_EQ(lib_.typePaix(ids[5]), 6);
    std::vector<std::string> names;
    for (const auto& t : val(lib_.typesForShelf())) names.push_back(t.typename_);
    EXPECT_EQ(names, (std::vector<std::string>{"c1", "c3", "c4", "c2", "c5", "c6"}));

    // Back to 1..6, then from 5 before the category at 2: 2, 3, 4 become 3, 4, 5, the moved 2.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(lib_.placeType(ids[i], i + 1));
    ASSERT_TRUE(lib_.moveTypeBefore(ids[4], ids[1]));
    EXPECT_EQ(lib_.typePaix(ids[0]), 1);
    // Moving up, the moved row takes the target's old position 2, and rows 2 to 4 shift down by
    // one into 3 to 5.
    EXPECT_EQ(lib_.typePaix(ids[4]), 2);
    EXPECT_EQ(lib_.typePaix(ids[1]), 3);
    EXPECT_EQ(lib_.typePaix(ids[2]), 4);
    EXPECT_EQ(lib_.typePaix(ids[3]), 5);
    EXPECT_EQ(lib_.typePaix(ids[5]), 6);

    // An unknown target makes the move fail, and the check after it shows no position changed.
    EXPECT_FALSE(lib_.moveTypeBefore(ids[0], 9999));  // a target that is gone
    EXPECT_EQ(typePositions(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(lib_.deleteType(ids[0]));
    EXPECT_EQ(lib_.typesForShelf()->size(), 5u);
}

TEST_F(LibraryTest, NovelMovesAcrossCategories) {
    int a = addType("A");
    int b = addType("B");
    // Novel positions run across the whole shelf, not within a category: a1 to a3 hold 1 to 3, and
    // b1 and b2 hold 4 and 5.
    int a1 = addNovel(a, "a1"), a2 = addNovel(a, "a2"), a3 = addNovel(a, "a3");
    int b1 = addNovel(b, "b1"), b2 = addNovel(b, "b2");
    auto names = [&](int t) {
        std::vector<std::string> out;
        for (const auto& n : val(lib_.novelsOfType(t))) out.push_back(n.bookname);
        return out;
    };
    // a1 (paix 1) before b2 (paix 5): it moves down into B, just before b2.
    ASSERT_TRUE(lib_.moveNovelBefore(a1, b2, b));
    // Moving a1 down from 1 past 2, 3 and 4 closes that gap, so a2, a3 and b1 become 1 to 3 and a1
    // takes 4 in front of b2 at 5. Its category becomes B.
    EXPECT_EQ(lib_.novelPaix(a2), 1);
    EXPECT_EQ(lib_.novelPaix(a3), 2);
    EXPECT_EQ(lib_.novelPaix(b1), 3);
    EXPECT_EQ(lib_.novelPaix(a1), 4);
    EXPECT_EQ(lib_.novelPaix(b2), 5);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a2", "a3"}));
    EXPECT_EQ(names(b), (std::vector<std::string>{"b1", "a1", "b2"}));

    // b2 (5) up before a3 (2), into A.
    ASSERT_TRUE(lib_.moveNovelBefore(b2, a3, a));
    EXPECT_EQ(names(a), (std::vector<std::string>{"a2", "b2", "a3"}));
    EXPECT_EQ(names(b), (std::vector<std::string>{"b1", "a1"}));
    EXPECT_EQ(lib_.novelPaix(b2), 2);
    EXPECT_EQ(lib_.novelPaix(a3), 3);

    // Dropped on category B itself: the next novel position, B's last novel.
    ASSERT_TRUE(lib_.moveNovelIntoType(a2, b));
    // The highest position before this move is 5, held by a1, so a2 gets 6 and becomes the last
    // novel listed under B.
    EXPECT_EQ(lib_.novelPaix(a2), 6);
    EXPECT_EQ(names(b), (std::vector<std::string>{"b1", "a1", "a2"}));
    EXPECT_EQ(names(a), (std::vector<std::string>{"b2", "a3"}));

    // editNovel changes category, name, author, address and the last value, which reads back as
    // downtype, so a3 now lists under B.
    ASSERT_TRUE(lib_.editNovel(a3, b, "a3x", "who", "http://x/", 1));
    auto bs = lib_.novelsOfType(b);
    ASSERT_EQ(bs->size(), 4u);
    auto it = std::find_if(bs->begin(), bs->end(), [&](const auto& n) { return n.bookid == a3; });
    ASSERT_NE(it, bs->end());
    EXPECT_EQ(it->bookname, "a3x");
    EXPECT_EQ(it->downtype, 1);
    ASSERT_TRUE(lib_.deleteNovel(a3));
    EXPECT_EQ(lib_.novelsOfType(b)->size(), 3u);
}

// Each test starts with one novel holding six chapters, c1 to c6, at paix 1 to 6.
class ChapterMoves : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        book_ = addNovel(addType("t"), "n");
        for (int i = 1; i <= 6; ++i) ids_.push_back(addChapter(book_, numbered("c", i)));
    }
    std::vector<int> positions() {
        std::vector<int> out;
        // Gives the paix of each chapter in ids_ order, so {1, 3, 4, 5, 2, 6} means that ids_[4]
        // now sits at 2.
        for (int id : ids_) out.push_back(*lib_.chapterPaix(book_, id));
        return out;
    }
    int book_ = 0;
    std::vector<int> ids_;  // ids_[i] has paix i + 1 at the start
};

TEST_F(ChapterMoves, UpAndDownWithinANovel) {
    ASSERT_EQ(positions(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The chapter at 5 dropped on the one at 2: it gets 2, and 2, 3, 4 get 3, 4, 5.
    ASSERT_TRUE(lib_.moveChapterBefore(book_, ids_[4], ids_[1]));
    EXPECT_EQ(positions(), (std::vector<int>{1, 3, 4, 5, 2, 6}));

    // Renumbering by a key list gives the keys paix 1, 2, ... in list order, which here restores
    // the start state.
    ASSERT_TRUE(lib_.renumberChapters(book_, ids_));
    // The chapter at 2 dropped on the one at 5: it gets 4, and 3, 4 get 2, 3.
    ASSERT_TRUE(lib_.moveChapterBefore(book_, ids_[1], ids_[4]));
    EXPECT_EQ(positions(), (std::vector<int>{1, 4, 2, 3, 5, 6}));
    std::vector<std::string> names;
    for (const auto& c : val(lib_.chapterList(book_, ChapterOrder::ByPaix)))
        names.push_back(c.zhangjiename);
    EXPECT_EQ(names, (std::vector<std::string>{"c1", "c3", "c4", "c2", "c5", "c6"}));
}

TEST_F(ChapterMoves, FilteredChaptersShiftToo) {
    // The hidden chapter at 3 still shifts with the others. It goes to 4, just as a shown chapter
    // would.
    ASSERT_TRUE(lib_.filterChapter(book_, ids_[2]));  // paix 3, hidden
    ASSERT_TRUE(lib_.moveChapterBefore(book_, ids_[4], ids_[1]));
    EXPECT_EQ(positions(), (std::vector<int>{1, 3, 4, 5, 2, 6}));
    // A missing target, or keys checked against another novel, make the move fail, and every
    // position stays as it was.
    EXPECT_FALSE(lib_.moveChapterBefore(book_, ids_[0], 999999));
    EXPECT_FALSE(lib_.moveChapterBefore(book_ + 1, ids_[0], ids_[1]));  // other novel's keys
    EXPECT_EQ(positions(), (std::vector<int>{1, 3, 4, 5, 2, 6}));
}

TEST_F(ChapterMoves, RenumberingInAnOrder) {
    // Names as text: "c10" sorts before "c2".
    ASSERT_TRUE(lib_.editChapter(book_, ids_[0], "c9", "正文", "u/z"));
    ASSERT_TRUE(lib_.editChapter(book_, ids_[1], "c10", "正文", "u/y"));
    ASSERT_TRUE(lib_.filterChapter(book_, ids_[5]));
    // Only shown chapters are renumbered, 1 to 5 in name order: "c10" < "c3" < "c4" < "c5" < "c9"
    // as text.
    ASSERT_TRUE(lib_.renumberChapters(book_, ChapterOrder::ByName));
    std::vector<std::string> names;
    for (const auto& c : val(lib_.chapterList(book_, ChapterOrder::ByPaix)))
        names.push_back(c.zhangjiename);
    EXPECT_EQ(names, (std::vector<std::string>{"c10", "c3", "c4", "c5", "c9"}));
    EXPECT_EQ(*lib_.chapterPaix(book_, ids_[1]), 1);
    EXPECT_EQ(*lib_.chapterPaix(book_, ids_[0]), 5);
    EXPECT_EQ(*lib_.chapterPaix(book_, ids_[5]), 6);  // filtered chapters keep their paix

    // By url: "u/c3", "u/c4" and "u/c5" come before "u/y" (c10) and "u/z" (c9).
    ASSERT_TRUE(lib_.renumberChapters(book_, ChapterOrder::ByUrl));
    names.clear();
    for (const auto& c : val(lib_.chapterList(book_, ChapterOrder::ByPaix)))
        names.push_back(c.zhangjiename);
    EXPECT_EQ(names, (std::vector<std::string>{"c3", "c4", "c5", "c10", "c9"}));
}

TEST_F(ChapterMoves, FourOrdersOfTheChapterList) {
    ASSERT_TRUE(lib_.editChapter(book_, ids_[0], "b", "v", "http://s/3"));
    ASSERT_TRUE(lib_.editChapter(book_, ids_[1], "A", "v", "http://s/1"));
    ASSERT_TRUE(lib_.editChapter(book_, ids_[2], "a", "v", "HTTP://S/2"));
    auto order = [&](ChapterOrder o) {
        std::vector<int> out;
        for (const auto& c : val(lib_.chapterList(book_, o))) out.push_back(c.zhangjieid);
        return out;
    };
    EXPECT_EQ(order(ChapterOrder::ByPaix), ids_);
    // "A" and "a" tie without case, and the smaller key ids_[1] comes first, then "b". The later
    // chapters named c4 to c6 sort after "b".
    auto byName = order(ChapterOrder::ByName);  // case ignored, ties by zhangjieid
    EXPECT_EQ(std::vector<int>(byName.begin(), byName.begin() + 3),
              (std::vector<int>{ids_[1], ids_[2], ids_[0]}));
    auto byUrl = order(ChapterOrder::ByUrl);
    EXPECT_EQ(std::vector<int>(byUrl.begin(), byUrl.begin() + 3),
              (std::vector<int>{ids_[1], ids_[2], ids_[0]}));
    rawSql(file_,
           "UPDATE book_zhangjie SET addtime = '2020-01-0' || (7 - paix) || ' 10:00:00.000'");
    auto byTime = order(ChapterOrder::ByAddTime);
    EXPECT_EQ(byTime, (std::vector<int>{ids_[5], ids_[4], ids_[3], ids_[2], ids_[1], ids_[0]}));
}

TEST_F(ChapterMoves, ReadStatesAndUnreadCounts) {
    int t = *lib_.appendType("x");
    // Reads noreadcount of the first novel listed under category 1, which in this fixture is the
    // novel book_.
    auto count = [&] { return (*lib_.novelsOfType(1))[0].noreadcount; };
    EXPECT_EQ(lib_.unreadCount(book_), 6);
    EXPECT_EQ(count(), 6);
    // A filtered chapter that is unread does not count.
    ASSERT_TRUE(lib_.filterChapter(book_, ids_[0]));
    EXPECT_EQ(lib_.unreadCount(book_), 5);
    EXPECT_EQ(count(), 5);
    auto filtered = lib_.filteredChapters(book_);
    ASSERT_EQ(filtered->size(), 1u);
    EXPECT_EQ((*filtered)[0].zhangjieid, ids_[0]);
    EXPECT_EQ((*filtered)[0].zhangjiename, "c1");

    EXPECT_EQ(lib_.readState(book_, ids_[1]).row, 0);
    ASSERT_TRUE(lib_.setReadState(book_, ids_[1], 1));
    EXPECT_EQ(lib_.readState(book_, ids_[1]).row, 1);
    // A key with no chapter is ok but not found, the same split as for lastChapterPaix.
    EXPECT_FALSE(lib_.readState(book_, 999999).found());
    EXPECT_TRUE(lib_.readState(book_, 999999).ok);
    EXPECT_EQ(lib_.unreadCount(book_), 4);

    // Keys that are missing or belong to no chapter of this novel are skipped without failing the
    // call. Only ids_[2] and ids_[3] change, so the count goes from 4 to 2.
    ASSERT_TRUE(lib_.markChapters(book_, {ids_[2], ids_[3], 999999}, 1));
    EXPECT_EQ(lib_.unreadCount(book_), 2);
    // An empty key list is a successful no-op on an open library.
    ASSERT_TRUE(lib_.markChapters(book_, {}, 1));
    EXPECT_EQ(lib_.unreadCount(book_), 2);
    ASSERT_TRUE(lib_.markChapters(book_ + 1, {ids_[4]}, 1));  // another novel's key: nothing
    EXPECT_EQ(lib_.unreadCount(book_), 2);

    // With true, the first shown chapter that is unread is ids_[4], since ids_[1] to ids_[3] are
    // read and ids_[0] is hidden. With false, it is the first shown one, ids_[1].
    auto first = lib_.firstChapter(book_, true);
    ASSERT_TRUE(first.found());
    EXPECT_EQ(first.row->zhangjieid, ids_[4]);
    EXPECT_EQ(lib_.firstChapter(book_, false).row->zhangjieid, ids_[1]);  // c1 is filtered

    // "全部标记为已读" marks filtered chapters too.
    ASSERT_TRUE(lib_.markAllChapters(book_, 1));
    EXPECT_EQ(lib_.unreadCount(book_), 0);
    EXPECT_EQ(lib_.readState(book_, ids_[0]).row, 1);
    EXPECT_FALSE(lib_.firstChapter(book_, true).found());
    ASSERT_TRUE(lib_.markAllChapters(book_, 0));
    // Marking all unread brings all six back, but the hidden ids_[0] is not counted, so the count
    // is 5.
    EXPECT_EQ(lib_.unreadCount(book_), 5);
    EXPECT_TRUE(val(lib_.novelsOfType(t)).empty());  // the other category holds nothing
}

TEST_F(ChapterMoves, NeighboursAndNewest) {
    using lumo::Neighbour;
    ASSERT_TRUE(lib_.filterChapter(book_, ids_[2]));
    // Neighbours skip the hidden ids_[2] in both directions, and there is none after the last
    // chapter or before the first.
    EXPECT_EQ(lib_.neighbourChapter(book_, ids_[1], Neighbour::Next).row->zhangjieid, ids_[3]);
    EXPECT_EQ(lib_.neighbourChapter(book_, ids_[3], Neighbour::Previous).row->zhangjieid, ids_[1]);
    EXPECT_FALSE(lib_.neighbourChapter(book_, ids_[5], Neighbour::Next).found());
    EXPECT_FALSE(lib_.neighbourChapter(book_, ids_[0], Neighbour::Previous).found());
    EXPECT_FALSE(lib_.neighbourChapter(book_, 999999, Neighbour::Next).found());
    EXPECT_EQ(lib_.newestChapter(book_).row->zhangjieid, ids_[5]);
    // lastChapterPaix is the highest paix, 6, here in the row field.
    EXPECT_EQ(lib_.lastChapterPaix(book_).row, 6);

    ASSERT_TRUE(lib_.setChapterNameAndVolume(book_, ids_[5], "新名", "第二卷"));
    // Name, volume and count are updated in place and read back through newestChapter.
    ASSERT_TRUE(lib_.setChapterCount(book_, ids_[5], 3000));
    auto newest = lib_.newestChapter(book_);
    EXPECT_EQ(newest.row->zhangjiename, "新名");
    EXPECT_EQ(newest.row->fenjuanname, "第二卷");
    EXPECT_EQ(newest.row->zishutongji, 3000);

    // deleteChaptersOf removes every chapter of the novel, after which lastChapterPaix finds
    // nothing.
    ASSERT_TRUE(lib_.deleteChaptersOf(book_));
    EXPECT_TRUE(lib_.chapterList(book_, ChapterOrder::ByPaix)->empty());
    EXPECT_FALSE(lib_.lastChapterPaix(book_).found());
}

TEST_F(ChapterMoves, ChaptersToDownload) {
    ASSERT_TRUE(lib_.setChapterCount(book_, ids_[0], 100));
    ASSERT_TRUE(lib_.setChapterCount(book_, ids_[1], 100));
    ASSERT_TRUE(lib_.filterChapter(book_, ids_[5]));  // blank but hidden: never fetched
    // ids_[4] goes before ids_[2], giving ids_[4] paix 3, ids_[2] paix 4 and ids_[3] paix 5, so
    // results ordered by paix differ from key order.
    ASSERT_TRUE(lib_.moveChapterBefore(book_, ids_[4], ids_[2]));  // order by paix, not key
    auto idsOf = [](const std::optional<std::vector<lumo::DownloadRow>>& rows) {
        std::vector<int> out;
        for (const auto& r : *rows) out.push_back(r.zhangjieid);
        return out;
    };
    // Blank means a count of 0 on a shown chapter: ids_[0] and ids_[1] have 100, and ids_[5] is
    // hidden, which leaves paix 3, 4 and 5.
    EXPECT_EQ(idsOf(lib_.blankChaptersToDownload(book_)),
              (std::vector<int>{ids_[4], ids_[2], ids_[3]}));
    // Selected keys come back in paix order, not request order. The hidden ids_[5] is dropped even
    // when asked for.
    EXPECT_EQ(idsOf(lib_.selectedChaptersToDownload(book_, {ids_[3], ids_[0], ids_[5]})),
              (std::vector<int>{ids_[0], ids_[3]}));
    EXPECT_TRUE(lib_.selectedChaptersToDownload(book_, {})->empty());
    // The selected ids_[1] at paix 2 is merged with the blank chapters at 3 to 5, in one paix
    // order.
    EXPECT_EQ(idsOf(lib_.chaptersToDownload(book_, {ids_[1]})),
              (std::vector<int>{ids_[1], ids_[4], ids_[2], ids_[3]}));
    auto rows = lib_.blankChaptersToDownload(book_);
    EXPECT_EQ((*rows)[0].zhangjiename, "c5");
    EXPECT_EQ((*rows)[0].zhangjieurl, "u/c5");
}

TEST_F(LibraryTest, LatestChaptersAtMostHundredNewestFirst) {
    int t = addType("t");
    int b1 = addNovel(t, "one");
    int b2 = addNovel(t, "two");
    // Both novels get 70 chapters at paix 1 to 70, with urls "u1/..." and "u2/..." so chapterKnown
    // can find each one.
    for (int i = 1; i <= 70; ++i) {
        ASSERT_TRUE(lib_.addChapter(b1, numbered("x", i), "v", numbered("u1/", i), i));
        ASSERT_TRUE(lib_.addChapter(b2, numbered("y", i), "v", numbered("u2/", i), i));
    }
    // Give the chapters known times: b1's in 2021, b2's in 2022 (newer); within a novel pairs of
    // chapters share one time, so the position decides between them.
    rawSql(file_,
           "UPDATE book_zhangjie SET addtime = CASE bookid WHEN " + std::to_string(b1) +
               " THEN '2021' ELSE '2022' END || '-01-01 00:00:' || printf('%02d', (paix + 1) / 2) "
               "|| '.000'");
    auto hidden = lib_.chapterKnown(b2, "u2/70");
    // Hiding y70 removes it from the list, so b2 gives 69 rows and y69 comes first.
    ASSERT_TRUE(lib_.filterChapter(b2, *hidden.row));
    auto latest = lib_.latestChapters();
    ASSERT_EQ(latest->size(), 100u);
    // Newest first: b2's chapters 69 down to 1, then b1's 70, 69 ...
    EXPECT_EQ((*latest)[0].bookid, b2);
    EXPECT_EQ((*latest)[0].zhangjiename, "y69");
    EXPECT_EQ((*latest)[1].zhangjiename, "y68");
    // y68 and y67 share second 34, and the higher paix comes first on a tie.
    EXPECT_EQ((*latest)[2].zhangjiename, "y67");
    EXPECT_EQ((*latest)[68].zhangjiename, "y1");
    EXPECT_EQ((*latest)[69].zhangjiename, "x70");
    EXPECT_EQ((*latest)[69].bookname, "one");
    // b2 fills indexes 0 to 68, b1 starts at x70 in index 69, and index 99 is x70 minus 30, which
    // is x40.
    EXPECT_EQ((*latest)[99].zhangjiename, "x40");
    for (size_t i = 1; i < latest->size(); ++i) {
        const auto& a = (*latest)[i - 1];
        const auto& c = (*latest)[i];
        EXPECT_GE(a.addtime, c.addtime);
    }
    EXPECT_EQ((*latest)[0].readstate, 0);
    EXPECT_EQ((*latest)[0].zishutongji, 0);
}

// The update worker and the window use one Library at once: statements are serialised, none
// fails, none is lost.
TEST_F(LibraryTest, TwoThreadsShareTheConnection) {
    int t = addType("t");
    int worker = addNovel(t, "worker");
    int window = addNovel(t, "window");
    // Fifty window chapters give the other thread something to mark and reorder.
    for (int i = 1; i <= 50; ++i) addChapter(window, numbered("w", i));
    constexpr int kChapters = 600;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread update([&] {
        for (int i = 0; i < kChapters; ++i) {
            // i % 300 repeats every url once: iterations 300 to 599 find the rows stored by 0 to
            // 299, so exactly 300 chapters are added.
            std::string url = "http://site/" + std::to_string(i % (kChapters / 2)) + ".html";
            auto known = lib_.chapterKnown(worker, url);
            if (!known) {
                ++failures;
                continue;
            }
            if (known.found()) continue;  // the second half repeats the first: already stored
            auto last = lib_.lastChapterPaix(worker);
            // The next paix is the highest plus one, or 1 when the novel is still empty.
            if (!last || !lib_.addChapter(worker, "第" + std::to_string(i) + "章", "正文", url,
                                          last.row.value_or(0) + 1))
                ++failures;
            auto newest = lib_.newestChapter(worker);
            if (!newest.found() || !lib_.setChapterCount(worker, newest.row->zhangjieid, 10))
                ++failures;
        }
        done = true;
    });
    std::thread gui([&] {
        int round = 0;
        // The loop runs at least 50 rounds and keeps going until the worker has finished, so both
        // threads overlap for the worker's whole run.
        while (!done || round < 50) {
            ++round;
            if (!lib_.typesForShelf() || !lib_.novelsOfType(t) || !lib_.unreadCount(worker) ||
                !lib_.chapterList(worker, ChapterOrder::ByPaix) || !lib_.latestChapters() ||
                !lib_.markAllChapters(window, round % 2))
                ++failures;
            // A drag in the chapter list: the newest chapter before the first one.
            auto firstRow = lib_.firstChapter(window, false);
            auto newest = lib_.newestChapter(window);
            if (!firstRow.found() || !newest.found() ||
                !lib_.moveChapterBefore(window, newest.row->zhangjieid, firstRow.row->zhangjieid))
                ++failures;
        }
    });
    update.join();
    gui.join();
    EXPECT_EQ(failures.load(), 0);
    auto list = lib_.chapterList(worker, ChapterOrder::ByPaix);
    // 300 chapters, each with count 10 and paix 1 to 300, show that no insert or update from
    // either thread was lost or applied twice.
    ASSERT_EQ(list->size(), static_cast<size_t>(kChapters / 2));
    for (size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i].zishutongji, 10);
    EXPECT_EQ(lib_.lastChapterPaix(worker).row, kChapters / 2);
    EXPECT_EQ(lib_.chapterList(window, ChapterOrder::ByPaix)->size(), 50u);
}

// Several Library objects (connections) on one file, as a second process would: WAL and the
// busy timeout keep them from failing each other.
TEST_F(LibraryTest, BatchCommitsTogetherAndAFailingRowFailsAlone) {
    int b = addNovel(addType("t"), "n");
    // The trigger is added through a separate connection while lib_ is closed, and the reopened
    // lib_ works with it in place.
    lib_.connectionend();
    rawSql(file_,
           "CREATE TRIGGER refuse BEFORE INSERT ON book_zhangjie WHEN NEW.zhangjiename = 'bad' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ASSERT_TRUE(lib_.connectioncreat(file_.string()));

    // Another connection sees nothing until the group is committed.
    Library other;
    ASSERT_TRUE(other.connectioncreat(file_.string()));
    std::optional<int> seenInside;
    bool nestedRan = false;
    EXPECT_TRUE(lib_.batch([&] {
        EXPECT_TRUE(lib_.addChapter(b, "a", "", "u/a", 1));
        EXPECT_FALSE(lib_.addChapter(b, "bad", "", "u/bad", 2));
        EXPECT_TRUE(lib_.addChapter(b, "c", "", "u/c", 3));
        // Read through the second connection in the middle of the group: no chapter of b is
        // visible yet, so row has no value.
        seenInside = other.lastChapterPaix(b).row;
        // A batch started inside a batch runs its work directly and reports success.
        EXPECT_TRUE(lib_.batch([&] { nestedRan = true; }));  // runs plainly inside a group
    }));
    EXPECT_TRUE(nestedRan);
    EXPECT_FALSE(seenInside.has_value());
    // After the commit both good rows are visible. Only "bad", refused by the trigger, is missing.
    auto list = val(other.chapterList(b, ChapterOrder::ByPaix));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].zhangjiename, "a");
    EXPECT_EQ(list[1].zhangjiename, "c");

    // A closed library runs the work without a group.
    lib_.connectionend();
    bool ran = false;
    // Closed, batch still runs the work and returns true. The addChapter inside it fails, which
    // sets ran.
    EXPECT_TRUE(lib_.batch([&] { ran = !lib_.addChapter(b, "d", "", "u/d", 4); }));
    EXPECT_TRUE(ran);
}

TEST_F(LibraryTest, TwoConnectionsOnOneFile) {
    int b = addNovel(addType("t"), "n");
    Library other;
    ASSERT_TRUE(other.connectioncreat(file_.string()));
    std::atomic<int> failures{0};
    // Each connection adds 200 chapters from its own thread, both using paix 0 to 199, while the
    // other thread also reads counts.
    std::thread a([&] {
        for (int i = 0; i < 200; ++i)
            if (!lib_.addChapter(b, "a", "v", "a/" + std::to_string(i), i)) ++failures;
    });
    std::thread c([&] {
        for (int i = 0; i < 200; ++i)
            if (!other.addChapter(b, "c", "v", "c/" + std::to_string(i), i) ||
                !other.unreadCount(b))
                ++failures;
    });
    a.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    // 400 unread chapters show that every insert from both connections landed.
    EXPECT_EQ(lib_.unreadCount(b), 400);
}

TEST_F(LibraryTest, DamagedFileWhileOpenDoesNotCrash) {
    int b = addNovel(addType("t"), "n");
    std::vector<int> ids;
    std::vector<std::string> stored;
    // Twenty chapters c0 to c19; stored keeps the names that are expected to be read back in paix
    // order.
    for (int i = 0; i < 20; ++i) {
        stored.push_back(numbered("c", i));
        ids.push_back(addChapter(b, stored.back()));
    }
    lib_.connectionend();
    // Reopened so that the connection starts fresh on the intact file before it is overwritten.
    ASSERT_TRUE(lib_.connectioncreat(file_.string()));
    {
        // Overwrite the file (header included) while the connection is open.
        std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the first 4096 bytes, which include the SQLite header, with one repeated
        // byte.
        std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    std::error_code ec;
    // The write-ahead and shared-memory files are removed too, so nothing of the file's old state
    // is left on disk beside the connection.
    fs::remove(file_.string() + "-wal", ec);
    fs::remove(file_.string() + "-shm", ec);
    // Whatever each statement gives, it returns: a failure, or what the file held (the pages
    // the connection still has), never rows made of the junk.
    auto names = [](const auto& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.zhangjiename);
        return out;
    };
    // Each read may fail. If it succeeds, it must match what was stored before the damage.
    if (auto types = lib_.typesForShelf()) {
        ASSERT_EQ(types->size(), 1u);
        EXPECT_EQ((*types)[0].typename_, "t");
    }
    if (auto list = lib_.chapterList(b, ChapterOrder::ByPaix)) {
        EXPECT_EQ(names(*list), stored);
    }
    // A write that says it was done shows in what the connection reads after it.
    if (lib_.addChapter(b, "x", "v", "u", 99)) stored.push_back("x");
    // Moving c19 before c0 is mirrored by std::rotate over the first 20 names, so c19 goes to the
    // front and an "x" added above stays last.
    if (lib_.moveChapterBefore(b, ids[19], ids[0]))
        std::rotate(stored.begin(), stored.begin() + 19, stored.begin() + 20);
    if (auto list = lib_.chapterList(b, ChapterOrder::ByPaix)) {
        EXPECT_EQ(names(*list), stored);
    }
    if (auto latest = lib_.latestChapters()) {
        // Every row of the latest list must carry a name the test stored.
        for (const auto& row : *latest)
            EXPECT_NE(std::find(stored.begin(), stored.end(), row.zhangjiename), stored.end());
    }
    lib_.connectionend();
    // With the header overwritten, the file is refused on reopen and the library stays closed.
    EXPECT_FALSE(lib_.connectioncreat(file_.string()));
    EXPECT_FALSE(lib_.isOpen());
}

}  // namespace
