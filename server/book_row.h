#pragma once
// One novel of a user's network bookshelf: four GBK texts kept exactly as sent.
#include <string>

namespace lumo {

struct BookRow {
    std::string bookname;
    std::string authorname;
    std::string booktype;
    std::string downurl;

    bool operator==(const BookRow&) const = default;
};

}  // namespace lumo
