/*
 * Checks makeebook, which writes a novel's shown chapters into one plain text file, and the name
 * helpers used for that file. The fixture from LibraryFolderTest supplies the library connection,
 * a type id, a temporary folder and addChapterRow. Each test adds rows and chapter files, runs the
 * export, and compares the written bytes.
 */
#include "reading/ebook.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gbk.h"
#include "library/library.h"
#include "library_folder.h"

using namespace lumo;

namespace {

// Names and chapter files here are given in GBK, so UTF-8 literals go through this helper.
std::string g(const char* utf8) { return utf8ToGbk(utf8); }

class EbookTest : public test::LibraryFolderTest {
  protected:
    // A failed append is reported by EXPECT_TRUE and turned into id 0.
    int addNovel(const char* name) {
        auto id = lib.appendNovel(typeId, g(name), g("作者"), "http://127.0.0.1/1/");
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    int addChapter(int bookid, const char* name, const char* volume, int paix) {
        return addChapterRow(bookid, name, volume, paix);
    }
};

}  // namespace

TEST_F(EbookTest, WritesShownChaptersInListOrder) {
    const int book = addNovel("小说");
    const int second = addChapter(book, "第二章", "", 2);       // no volume, no file
    const int first = addChapter(book, "第一章", "第一卷", 1);  // two lines
    const int hidden = addChapter(book, "隐藏", "第一卷", 3);   // filtered out
    const int third = addChapter(book, "第三章", "第二卷", 4);  // one line without break
    ASSERT_TRUE(lib.filterChapter(book, hidden));
    folder.write("book/" + std::to_string(book) + "/" + std::to_string(first) + ".txt",
                 g("甲\n乙\n"));
    folder.write("book/" + std::to_string(book) + "/" + std::to_string(third) + ".txt", "c");
    folder.write("book/" + std::to_string(book) + "/" + std::to_string(hidden) + ".txt", "h");
    (void)second;

    const std::string out = folder.path("out.txt");
    ASSERT_TRUE(makeebook(lib, book, out));
    // Chapters come in paix order (1, 2, 4), not insertion order, and the filtered one is skipped
    // although its file exists. Each chapter is "<volume> <name>\r\n\r\n", its lines ending in
    // "\r\n", then "\r\n\r\n". A missing volume leaves a leading space, a missing file an empty
    // body, and "c" gains its line break.
    EXPECT_EQ(folder.read("out.txt"), g("第一卷 第一章\r\n\r\n甲\r\n乙\r\n\r\n\r\n"
                                        " 第二章\r\n\r\n\r\n\r\n"
                                        "第二卷 第三章\r\n\r\nc\r\n\r\n\r\n"));
}

TEST_F(EbookTest, NovelWithoutChaptersGivesAnEmptyFile) {
    const int book = addNovel("空");
    folder.write("old.txt", "old content");
    // An existing file is overwritten, and a novel without chapters leaves it empty rather than
    // removed.
    ASSERT_TRUE(makeebook(lib, book, folder.path("old.txt")));
    EXPECT_TRUE(fileExists(folder.path("old.txt")));
    EXPECT_EQ(folder.read("old.txt"), "");
}

TEST_F(EbookTest, FailingQueryWritesNothing) {
    const int book = addNovel("小说");
    lib.connectionend();
    // With the connection closed the export fails before creating the output file.
    EXPECT_FALSE(makeebook(lib, book, folder.path("out.txt")));
    EXPECT_FALSE(fileExists(folder.path("out.txt")));
}

TEST(EbookFileName, AppendsTxtUnlessPresent) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.txt", "a.txt"},   {"a.TXT", "a.TXT"},       {"a.Txt", "a.Txt"}, {"a", "a.txt"},
        {"a.tx", "a.tx.txt"}, {"a.html", "a.html.txt"}, {"txt", "txt.txt"}, {"", ".txt"},
    };
    // ".txt" is recognised in any case; any other ending, even ".tx", gets ".txt" appended, and an
    // empty name becomes ".txt".
    for (const auto& [chosen, name] : cases) EXPECT_EQ(ebookFileName(chosen), name) << chosen;
    EXPECT_EQ(ebookFileName(g("小说")), g("小说.txt"));
    EXPECT_EQ(ebookDefaultName(g("小说")), g("小说.txt"));
}
