#pragma once
// The service store in a PostgreSQL database, so that several service processes (on
// several machines) share accounts, bookshelves and search settings. A pool of libpq
// connections; every value travels as a bound binary parameter.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/service_store.h"

namespace lumo {

class PgStore : public ServiceStore {
  public:
    PgStore();
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    // Connects to a libpq connection address and creates the tables when missing; false
    // with a reason on failure. The reason never repeats the address (it may hold a password).
    bool open(const std::string& url, std::string& error);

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

    std::string url_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace lumo
