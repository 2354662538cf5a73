/*
 * Checks the bookmark file of a novel, kept as <bm>…</bm> entries in book/<id>/bookmark.txt under
 * a temporary program folder. Each test makes its own TempProgramFolder, so bookmark paths resolve
 * inside it, and then calls the bookmark functions with a novel id. Those functions read, list,
 * append and remove entries.
 */
#include "reading/bookmarks.h"

#include <gtest/gtest.h>

#include "tempfolder.h"

using namespace lumo;
using Ids = std::vector<std::string>;

TEST(Bookmarks, MissingFileHasNoEntries) {
    test::TempProgramFolder folder;
    EXPECT_EQ(readBookmarkText(4), "");
    EXPECT_TRUE(bookmarkIds(4).empty());
}

TEST(Bookmarks, ReadsEntriesThroughJunkAndLineBreaks) {
    test::TempProgramFolder folder;
    // An entry split over two lines, empty entries (also one hiding another), an upper-case
    // tag, text between entries and a key that is no number.
    folder.write("book/4/bookmark.txt",
                 "junk<bm>1\r\n2</bm>\n<bm></bm>x<BM>15</BM><bm><bm></bm>7</bm><bm>abc</bm>\r\n"
                 "<bm>12</bm><bm>unclosed");
    // Traced: "1\r\n2" loses its line break and reads as "12". The empty entries add nothing,
    // "<BM>" matches like "<bm>", and the nested case yields "7". "abc" is kept although it is no
    // number, duplicates are kept, and the unclosed tail is dropped.
    EXPECT_EQ(bookmarkIds(4), (Ids{"12", "15", "7", "abc", "12"}));
}

TEST(Bookmarks, AddsOnceAndRemovesEveryCopy) {
    test::TempProgramFolder folder;
    folder.write("book/4/bookmark.txt", "<bm>12</bm>\r\n<bm>3</bm>");

    EXPECT_EQ(addBookmark(4, 12), BookmarkAdd::AlreadyThere);
    EXPECT_EQ(addBookmark(4, 20), BookmarkAdd::Added);
    EXPECT_EQ(addBookmark(4, 20), BookmarkAdd::AlreadyThere);
    // The expected file shows the old break between the first two entries gone and each entry
    // added by the call ending in "\r\n".
    EXPECT_EQ(folder.read("book/4/bookmark.txt"), "<bm>12</bm><bm>3</bm>\r\n<bm>20</bm>\r\n");

    folder.write("book/4/bookmark.txt", "<bm>12</bm>\r\n<bm>3</bm><bm>1\r\n2</bm>");
    EXPECT_TRUE(removeBookmark(4, "12"));
    // The split "1\r\n2" entry reads as 12, so it is removed with the plain one. What is left is
    // written without a trailing line break.
    EXPECT_EQ(folder.read("book/4/bookmark.txt"), "<bm>3</bm>");
    EXPECT_EQ(bookmarkIds(4), Ids{"3"});
}

TEST(Bookmarks, FirstBookmarkOfANovelWithoutFolder) {
    test::TempProgramFolder folder;
    // Novel 8 has no folder yet, so adding the first bookmark must create book/8 before writing
    // the file.
    EXPECT_EQ(addBookmark(8, 5), BookmarkAdd::Added);
    EXPECT_EQ(folder.read("book/8/bookmark.txt"), "<bm>5</bm>\r\n");
}
