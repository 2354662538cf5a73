// Statements on book_type: the categories of the bookshelf.
#include "library/connection.h"

namespace lumo {

using namespace libdb;

std::optional<std::vector<TypeRow>> Library::typesForShelf() {
    // Categories come in paix order, with typeid breaking ties; TypeRow's fields follow the column
    // positions.
    return rows<TypeRow>(*d_, "SELECT typeid, typename, paix FROM book_type ORDER BY paix, typeid",
                         [](const Query& q) {
                             return TypeRow{q.integer(0), q.text(1), q.integer(2)};
                         });
}

std::optional<bool> Library::typeNameTaken(const std::string& name) {
    // ?1 is bound once and tested twice: a name is taken only when a row matches it with both =
    // and gbkeq.
    return exists(*d_, "SELECT typeid FROM book_type WHERE typename = ?1 AND gbkeq(typename, ?1)",
                  name);
}

std::optional<bool> Library::typeNameTakenExcept(const std::string& name, int typeid_) {
    // Runs the same test without the category's own row, so renaming a category to its current
    // name is no clash.
    return exists(*d_,
                  "SELECT typeid FROM book_type WHERE typename = ?1 AND gbkeq(typename, ?1) AND "
                  "typeid <> ?2",
                  name, typeid_);
}

std::optional<int> Library::nextTypePaix() {
    // Gives 1 for an empty table, else the largest paix plus one.
    return value(*d_, "SELECT coalesce(max(paix), 0) + 1 AS newpaix FROM book_type");
}

bool Library::addType(const std::string& name, int paix) {
    return execute(*d_, "INSERT INTO book_type (typename, paix) VALUES (?, ?)", name, paix);
}

std::optional<int> Library::newTypeId() {
    // appendType reads this right after addType and takes the largest typeid as the new
    // category's.
    return value(*d_, "SELECT max(typeid) AS newtypeid FROM book_type");
}

bool Library::renameType(int typeid_, const std::string& name) {
    return execute(*d_, "UPDATE book_type SET typename = ? WHERE typeid = ?", name, typeid_);
}

std::optional<int> Library::typePaix(int typeid_) {
    return value(*d_, "SELECT paix FROM book_type WHERE typeid = ?", typeid_);
}

// a = 1, b = 4 turns paix 2, 3 into 1, 2, freeing 3 for placeType.
bool Library::closeTypeGap(int a, int b) {
    return execute(*d_, "UPDATE book_type SET paix = paix - 1 WHERE paix > ? AND paix < ?", a, b);
}

// a = 1, b = 4 turns paix 1, 2, 3 into 2, 3, 4; the moving category at 4 is then placed at 1.
bool Library::openTypeGap(int a, int b) {
    return execute(*d_, "UPDATE book_type SET paix = paix + 1 WHERE paix >= ? AND paix < ?", a, b);
}

bool Library::placeType(int typeid_, int paix) {
    return execute(*d_, "UPDATE book_type SET paix = ? WHERE typeid = ?", paix, typeid_);
}

bool Library::deleteType(int typeid_) {
    return execute(*d_, "DELETE FROM book_type WHERE typeid = ?", typeid_);
}

}  // namespace lumo
