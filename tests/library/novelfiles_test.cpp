// The work on novels and chapters that touches their files under book/.
#include "library/novelfiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/paths.h"

namespace fs = std::filesystem;
using namespace lumo;

namespace {

class NovelFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lumo-novelfiles-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setProgramFolder(dir_.string() + "/");
        fs::copy_file(LUMO_TEST_LIBRARY_DB, dir_ / "book.dat");
        ASSERT_TRUE(lib_.connectioncreat((dir_ / "book.dat").string()));
        const auto type = lib_.appendType("type");
        ASSERT_TRUE(type);
        bookid_ = lib_.appendNovel(*type, "novel", "author", "http://site.test/").value_or(0);
        ASSERT_GT(bookid_, 0);
    }
    void TearDown() override {
        lib_.connectionend();
        setProgramFolder("");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    int addChapter(const std::string& name) {
        const auto paix = lib_.nextChapterPaix(bookid_);
        if (!paix || !lib_.addChapter(bookid_, name, "v", "http://site.test/" + name, *paix))
            return 0;
        return lib_.newestChapter(bookid_).row->zhangjieid;
    }
    size_t chapterCount() { return lib_.chapterList(bookid_, ChapterOrder::ByPaix)->size(); }
    fs::path book() const { return dir_ / "book" / std::to_string(bookid_); }

    fs::path dir_;
    Library lib_;
    int bookid_ = 0;
};

}  // namespace

TEST_F(NovelFiles, PathsUnderTheProgramFolder) {
    EXPECT_EQ(novelFolder(7), dir_.string() + "/book/7");
    EXPECT_EQ(chapterTextPath(7, 42), dir_.string() + "/book/7/42.txt");
    EXPECT_EQ(chapterPictureFolder(7, 42), dir_.string() + "/book/7/42");
}

TEST_F(NovelFiles, SaveReadAndTimeOfAChapterText) {
    const int id = addChapter("one");
    EXPECT_EQ(chapterFileBytes(bookid_, id), "");
    EXPECT_EQ(readChapterText(bookid_, id), "");
    EXPECT_FALSE(chapterFileTime(bookid_, id));

    const ChapterSave saved = saveChapterText(lib_, bookid_, id, "ab c\r\nd");
    EXPECT_TRUE(saved.written);
    EXPECT_TRUE(saved.counted);
    EXPECT_EQ(saved.count, 4);
    EXPECT_EQ(chapterFileBytes(bookid_, id), "ab c\r\nd");
    EXPECT_EQ(readChapterText(bookid_, id), "ab c\r\nd\r\n");
    EXPECT_TRUE(chapterFileTime(bookid_, id));
    EXPECT_EQ((*lib_.chapterList(bookid_, ChapterOrder::ByPaix))[0].zishutongji, 4);

    // A folder that cannot be made: nothing written, the count left alone.
    fs::remove_all(book());
    std::ofstream(book().string()) << "in the way";
    const ChapterSave failed = saveChapterText(lib_, bookid_, id, "xyz");
    EXPECT_FALSE(failed.written);
    EXPECT_FALSE(failed.counted);
    EXPECT_EQ((*lib_.chapterList(bookid_, ChapterOrder::ByPaix))[0].zishutongji, 4);
}

TEST_F(NovelFiles, RemovingAChapterTakesItsRowTextAndPictures) {
    const int gone = addChapter("gone"), kept = addChapter("kept");
    ASSERT_TRUE(saveChapterText(lib_, bookid_, gone, "x").written);
    ASSERT_TRUE(saveChapterText(lib_, bookid_, kept, "y").written);
    fs::create_directories(book() / std::to_string(gone));
    std::ofstream((book() / std::to_string(gone) / "0.jpg").string()) << "picture";

    removeChapter(lib_, bookid_, gone);
    EXPECT_EQ(chapterCount(), 1u);
    EXPECT_FALSE(fs::exists(chapterTextPath(bookid_, gone)));
    EXPECT_FALSE(fs::exists(chapterPictureFolder(bookid_, gone)));
    EXPECT_EQ(chapterFileBytes(bookid_, kept), "y");
}

TEST_F(NovelFiles, RemovingANovelTakesItsRowsAndFolder) {
    const int id = addChapter("one");
    ASSERT_TRUE(saveChapterText(lib_, bookid_, id, "x").written);
    // A row that cannot be deleted keeps everything.
    lib_.connectionend();
    EXPECT_FALSE(removeNovel(lib_, bookid_));
    EXPECT_TRUE(fs::exists(chapterTextPath(bookid_, id)));
    ASSERT_TRUE(lib_.connectioncreat((dir_ / "book.dat").string()));

    EXPECT_TRUE(removeNovel(lib_, bookid_));
    EXPECT_EQ(chapterCount(), 0u);
    EXPECT_FALSE(fs::exists(book()));
}

TEST_F(NovelFiles, StaleTemporaryFilesOfANovel) {
    // A process id that no process has.
    const std::string dead = "999999999";
    fs::create_directories(book() / "3");
    const fs::path stale[] = {book() / ("3.txt.tmp" + dead + ".1"),
                              book() / "3" / ("0.jpg.tmp" + dead + ".2")};
    const fs::path kept[] = {book() / "3.txt", book() / "3" / "0.jpg"};
    for (const auto& p : stale) std::ofstream(p.string()) << "half";
    for (const auto& p : kept) std::ofstream(p.string()) << "whole";
    removeNovelTemps(bookid_);
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    removeNovelTemps(bookid_ + 1);  // no folder: nothing happens
}

TEST_F(NovelFiles, ImportingATextFile) {
    const fs::path file = dir_ / "chapter.txt";
    std::ofstream(file.string(), std::ios::binary) << "line one\nline two";
    const ChapterImport imported = importTextChapter(lib_, bookid_, file.string(), "name");
    ASSERT_TRUE(imported.row);
    EXPECT_FALSE(imported.fileFailed);
    EXPECT_EQ(imported.row->zhangjiename, "name");
    EXPECT_EQ(imported.row->zishutongji, 14);
    EXPECT_EQ(chapterFileBytes(bookid_, imported.row->zhangjieid), "line one\r\nline two\r\n");

    // The text file cannot be written: the row is taken out again.
    fs::remove_all(book());
    std::ofstream(book().string()) << "in the way";
    const ChapterImport failed = importTextChapter(lib_, bookid_, file.string(), "again");
    EXPECT_FALSE(failed.row);
    EXPECT_TRUE(failed.fileFailed);
    EXPECT_EQ(chapterCount(), 1u);

    // A failing statement stores nothing and writes nothing.
    fs::remove(book());
    lib_.connectionend();
    const ChapterImport closed = importTextChapter(lib_, bookid_, file.string(), "closed");
    EXPECT_FALSE(closed.row);
    EXPECT_FALSE(closed.fileFailed);
    EXPECT_FALSE(fs::exists(book()));
}
