#pragma once
// A test with a temporary program folder holding an open copy of the empty library that
// ships, with one category.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/gbk.h"
#include "library/library.h"
#include "tempfolder.h"

namespace lumo::test {

class LibraryFolderTest : public ::testing::Test {
  protected:
    static std::string g(const char* utf8) { return utf8ToGbk(utf8); }

    void SetUp() override {
        std::filesystem::create_directories(folder.path("db"));
        std::filesystem::copy_file(LUMO_TEST_PROGRAM_DIR "/db/book.dat",
                                   folder.path("db/book.dat"));
        ASSERT_TRUE(lib.connectioncreat(folder.path("db/book.dat")));
        auto type = lib.appendType(g("玄幻"));
        ASSERT_TRUE(type);
        typeId = *type;
    }
    void TearDown() override { lib.connectionend(); }

    // A shown chapter row at position paix; its id, or 0.
    int addChapterRow(int bookid, const char* name, const char* volume, int paix) {
        const std::string url =
            std::string("http://127.0.0.1/1/").append(std::to_string(paix)).append(".html");
        EXPECT_TRUE(lib.addChapter(bookid, g(name), g(volume), url, paix));
        auto id = lib.chapterKnown(bookid, url);
        EXPECT_TRUE(id.found());
        return id.row.value_or(0);
    }

    TempProgramFolder folder;
    Library lib;
    int typeId = 0;
};

}  // namespace lumo::test
