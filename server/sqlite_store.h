#pragma once
// The service store in one SQLite file (WAL mode), with a pool of connections so that
// readers never wait for each other. The default store of one service process.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/service_store.h"

namespace lumo {

class SqliteStore : public ServiceStore {
  public:
    SqliteStore();
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Opens (creating when missing) the database file; false with a reason on failure.
    bool open(const std::string& path, std::string& error);

    bool findPasswordHash(const std::string& user, std::optional<std::string>& hash) override;
    bool addUser(const std::string& user, const std::string& hash) override;
    bool deleteUser(const std::string& user) override;
    std::vector<std::string> users() override;
    bool getStack(const std::string& user, std::vector<BookRow>& rows) override;
    bool saveStack(const std::string& user, const std::vector<BookRow>& rows) override;
    using ServiceStore::addStack;
    bool addStack(const std::string& user, const std::vector<BookRow>& rows,
                  const ShelfLimit& limit, bool& overLimit) override;
    bool clearStack(const std::string& user) override;
    bool saveSearchSet(const std::string& user, const std::string& text) override;
    bool getSearchSet(const std::string& user, std::string& text) override;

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
