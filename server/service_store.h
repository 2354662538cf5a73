#pragma once
// Where the service keeps accounts, network bookshelves and search settings. Names and
// values are bytes as they arrived (GBK, quotes and SQL-looking text come back unchanged).
// Implementations are safe to use from many threads at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/book_row.h"

namespace lumo {

class ServiceStore {
  public:
    virtual ~ServiceStore() = default;

    // The stored password hash of a user, or nothing for an unknown user; false when the
    // store could not be asked (which is not a wrong password).
    virtual bool findPasswordHash(const std::string& user, std::optional<std::string>& hash) = 0;
    // The hash, or nothing for an unknown user or a store that could not be asked.
    std::optional<std::string> passwordHash(const std::string& user) {
        std::optional<std::string> hash;
        findPasswordHash(user, hash);
        return hash;
    }
    // False when the user exists already.
    virtual bool addUser(const std::string& user, const std::string& hash) = 0;
    // Removes the user with the bookshelf and search settings; false for an unknown user.
    virtual bool deleteUser(const std::string& user) = 0;
    // Every name, in byte order.
    virtual std::vector<std::string> users() = 0;

    virtual bool getStack(const std::string& user, std::vector<BookRow>& rows) = 0;
    // Replaces the whole list in one transaction.
    virtual bool saveStack(const std::string& user, const std::vector<BookRow>& rows) = 0;
    // Appends each row that is not equal in all four fields to one already stored. When the
    // list would then hold more than the limit admits, nothing changes: false, overLimit set.
    virtual bool addStack(const std::string& user, const std::vector<BookRow>& rows,
                          const ShelfLimit& limit, bool& overLimit) = 0;
    // addStack without a limit.
    bool addStack(const std::string& user, const std::vector<BookRow>& rows) {
        bool overLimit = false;
        return addStack(user, rows, ShelfLimit{}, overLimit);
    }
    virtual bool clearStack(const std::string& user) = 0;

    virtual bool saveSearchSet(const std::string& user, const std::string& text) = 0;
    // Empty text when the user never saved one.
    virtual bool getSearchSet(const std::string& user, std::string& text) = 0;
};

// True for a "postgresql://" or "postgres://" connection address.
bool isPostgresUrl(const std::string& location);

// Opens (creating tables when missing) the store at a PostgreSQL address or, for anything
// else, the SQLite file of that path; null with a reason on failure.
std::unique_ptr<ServiceStore> openServiceStore(const std::string& location, std::string& error);

}  // namespace lumo
