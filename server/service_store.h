#pragma once
// The service's SQLite database: accounts, network bookshelves and search settings.
// Names and values are stored as the bytes that arrived (BLOBs), so GBK, quotes and
// SQL-looking text come back unchanged. Safe to use from many threads at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/book_row.h"

struct sqlite3;

namespace lumo {

class ServiceStore {
  public:
    ServiceStore();
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    // Opens (creating when missing) the database file; false with a reason on failure.
    bool open(const std::string& path, std::string& error);

    // The stored password hash of a user, or nothing for an unknown user.
    std::optional<std::string> passwordHash(const std::string& user);
    // False when the user exists already.
    bool addUser(const std::string& user, const std::string& hash);
    // Removes the user with the bookshelf and search settings; false for an unknown user.
    bool deleteUser(const std::string& user);
    std::vector<std::string> users();

    bool getStack(const std::string& user, std::vector<BookRow>& rows);
    // Replaces the whole list in one transaction.
    bool saveStack(const std::string& user, const std::vector<BookRow>& rows);
    // Appends each row that is not equal in all four fields to one already stored.
    bool addStack(const std::string& user, const std::vector<BookRow>& rows);
    bool clearStack(const std::string& user);

    bool saveSearchSet(const std::string& user, const std::string& text);
    // Empty text when the user never saved one.
    bool getSearchSet(const std::string& user, std::string& text);

  private:
    class Connection;
    class Lease;
    std::unique_ptr<Connection> acquire(std::string& error);
    void release(std::unique_ptr<Connection> c);

    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace lumo
