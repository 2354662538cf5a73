// The position rules: appending and moving categories, novels and chapters, built from
// the statements.
#include "library/connection.h"

namespace lumo {

using namespace libdb;

std::optional<int> Library::appendType(const std::string& name) {
    auto paix = nextTypePaix();
    if (!paix || !addType(name, *paix)) return std::nullopt;
    return newTypeId();
}

std::optional<int> Library::appendNovel(int typeid_, const std::string& bookname,
                                        const std::string& authorname, const std::string& muluurl) {
    auto paix = nextNovelPaix();
    if (!paix || !addNovel(typeid_, bookname, authorname, muluurl, *paix)) return std::nullopt;
    return newBookId();
}

std::optional<int> Library::nextChapterPaix(int bookid) {
    auto last = lastChapterPaix(bookid);
    if (!last) return std::nullopt;
    return last.row.value_or(0) + 1;
}

// Move before: with p the moving row's position and q the target's, moving down
// closes the gap p < paix < q and takes q - 1; moving up opens q <= paix < p and takes q.
bool Library::moveTypeBefore(int typeid_, int targetTypeid) {
    auto p = typePaix(typeid_);
    if (!p) return false;
    auto q = typePaix(targetTypeid);
    if (!q) return false;
    if (*p < *q) return closeTypeGap(*p, *q) && placeType(typeid_, *q - 1);
    return openTypeGap(*q, *p) && placeType(typeid_, *q);
}

bool Library::moveNovelBefore(int bookid, int targetBookid, int targetTypeid) {
    auto p = novelPaix(bookid);
    if (!p) return false;
    auto q = novelPaix(targetBookid);
    if (!q) return false;
    if (*p < *q) return closeNovelGap(*p, *q) && placeNovel(bookid, *q - 1, targetTypeid);
    return openNovelGap(*q, *p) && placeNovel(bookid, *q, targetTypeid);
}

bool Library::moveNovelIntoType(int bookid, int typeid_) {
    auto paix = nextNovelPaix();
    return paix && setNovelTypeAndPaix(bookid, typeid_, *paix);
}

// Chapter moves: the moving chapter is inside the shifted range and is then placed.
bool Library::moveChapterBefore(int bookid, int zhangjieid, int targetZhangjieid) {
    auto p = chapterPaix(bookid, zhangjieid);
    if (!p) return false;
    auto q = chapterPaix(bookid, targetZhangjieid);
    if (!q) return false;
    if (*q < *p) return openChapterGap(bookid, *q, *p) && placeChapter(bookid, zhangjieid, *q);
    return closeChapterGap(bookid, *p, *q) && placeChapter(bookid, zhangjieid, *q - 1);
}

bool Library::renumberChapters(int bookid, const std::vector<int>& zhangjieidsInOrder) {
    int paix = 0;
    for (int id : zhangjieidsInOrder) {
        if (!placeChapter(bookid, id, ++paix)) return false;
    }
    return isOpen();
}

bool Library::renumberChapters(int bookid, ChapterOrder order) {
    auto list = chapterList(bookid, order);
    if (!list) return false;
    std::vector<int> ids;
    ids.reserve(list->size());
    for (const auto& c : *list) ids.push_back(c.zhangjieid);
    return renumberChapters(bookid, ids);
}

}  // namespace lumo
