#pragma once
// One novel of a user's network bookshelf: four GBK texts kept exactly as sent.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

struct BookRow {
    std::string bookname;
    std::string authorname;
    std::string booktype;
    std::string downurl;

    bool operator==(const BookRow&) const = default;
};

// The tags around one row's texts in a lp_getstack.php reply:
// "<book><bn></bn><an></an><bt></bt><du></du></book>".
inline constexpr size_t kBookRecordTags = 49;

// What one row adds to a lp_getstack.php reply.
inline size_t recordBytes(const BookRow& r) {
    return kBookRecordTags + r.bookname.size() + r.authorname.size() + r.booktype.size() +
           r.downurl.size();
}

// The most one account's bookshelf may hold: rows, and bytes of its lp_getstack.php records
// (so a reader's reply cap can take the whole list).
struct ShelfLimit {
    size_t rows = SIZE_MAX;
    size_t bytes = SIZE_MAX;

    bool admits(size_t rowCount, size_t byteCount) const {
        return rowCount <= rows && byteCount <= bytes;
    }
};

}  // namespace lumo
