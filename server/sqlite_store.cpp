/*
 * Keeps accounts, per-user book shelves and search sets in one SQLite file through a pool of
 * connections. Each operation takes a Lease, which pulls an idle Connection from the mutex-guarded
 * idle_ list or opens a new one, and hands it back when the Lease ends. Each Connection caches its
 * prepared statements by SQL text and resets them before reuse. Operations that write several
 * statements, or read and then write, run inside a Transaction that rolls back on any early
 * return. open must run first: it sets the path that later connections use and creates the schema.
 */
#include "server/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <tuple>

namespace lumo {

// One SQLite connection with its prepared statements; used by one thread at a time.
class SqliteStore::Connection {
  public:
    // Statements are finalized before the close, because sqlite3_close refuses a handle that still
    // has unfinalized statements.
    ~Connection() {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        if (db_) sqlite3_close(db_);
    }

    bool open(const std::string& path, std::string& error) {
        // SQLITE_OPEN_NOMUTEX leaves the handle without SQLite's own locking, which the pool
        // allows because a Connection is leased to one caller at a time.
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // sqlite3_open_v2 can fail and still return a handle, and the handle's message is more
            // specific than the code's text; the destructor still closes that handle.
            error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            return false;
        }
        // A locked database makes a statement wait up to 10000 ms before it fails with busy.
        sqlite3_busy_timeout(db_, 10000);
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
            !exec("PRAGMA foreign_keys=ON")) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        return true;
    }

    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // A reset statement from the cache, or null when it does not compile.
    sqlite3_stmt* statement(const char* sql) {
        // The cache key is the SQL text, so each distinct query string is compiled once per
        // connection.
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            sqlite3_reset(it->second);
            // Reset and cleared bindings keep a previous call's row position and values out of the
            // next use.
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        // A statement that fails to compile is not cached, so it is compiled again on the next
        // call.
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
        statements_.emplace(sql, stmt);
        return stmt;
    }

    sqlite3* db() { return db_; }

  private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// Borrows a connection from the pool for one operation.
class SqliteStore::Lease {
  public:
    explicit Lease(SqliteStore& store) : store_(store) { conn_ = store.acquire(error_); }
    ~Lease() {
        if (conn_) store_.release(std::move(conn_));
    }
    Connection* operator->() { return conn_.get(); }
    explicit operator bool() const { return conn_ != nullptr; }

  private:
    SqliteStore& store_;
    std::unique_ptr<Connection> conn_;
    std::string error_;
};

namespace {

void bindBlob(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes. Storing names as blobs compares them byte for
    // byte, whatever their encoding.
    sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string columnBlob(sqlite3_stmt* s, int i) {
    // The blob is fetched before its length, the order SQLite needs. A NULL or empty column gives
    // a null pointer and so an empty string.
    const void* p = sqlite3_column_blob(s, i);
    int n = sqlite3_column_bytes(s, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Runs a statement that returns no rows.
bool step(sqlite3_stmt* s) {
    if (!s) return false;
    int rc = sqlite3_step(s);
    // The reset ends the statement's read at once. Only SQLITE_DONE counts as success, so a
    // statement that yields a row reports failure.
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

// A write transaction that rolls back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db_(db) {
        // IMMEDIATE takes the write lock at the start. A read followed by a write, as in addStack,
        // then cannot fail halfway on a lock upgrade.
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        // Every early return false in a method holding a Transaction undoes that method's partial
        // writes here.
        if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    bool commit() {
        done_ = true;
        return ok_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

  private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

// One sqlite3_exec runs all three statements. The books key (user, pos) without a rowid keeps each
// user's rows together in pos order.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS users(name BLOB PRIMARY KEY, hash TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS books(user BLOB NOT NULL, pos INTEGER NOT NULL,"
    " bookname BLOB NOT NULL, authorname BLOB NOT NULL, booktype BLOB NOT NULL,"
    " downurl BLOB NOT NULL, PRIMARY KEY(user, pos)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS searchsets(user BLOB PRIMARY KEY, text BLOB NOT NULL);";

// The database holds the password hashes and every shelf: it is the owner's alone. SQLite
// gives the WAL and shared-memory files it makes the mode of the database file; those of an
// earlier run are tightened too.
void makePrivate(const std::string& path) {
    // O_CREAT creates an empty file when none exists, which SQLite accepts as a new database.
    // fchmod also tightens a file that already existed with wider modes.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // chmod on a side file that does not exist simply fails, and the result is ignored.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::chmod((path + suffix).c_str(), 0600);
}

}  // namespace

SqliteStore::SqliteStore() = default;
SqliteStore::~SqliteStore() = default;

bool SqliteStore::open(const std::string& path, std::string& error) {
    // Set before anything else, since acquire opens every later connection from path_.
    path_ = path;
    makePrivate(path);
    auto conn = std::make_unique<Connection>();
    if (!conn->open(path, error)) return false;
    if (!conn->exec(kSchema)) {
        error = sqlite3_errmsg(conn->db());
        return false;
    }
    // The connection that created the schema becomes the first idle one in the pool.
    release(std::move(conn));
    return true;
}

std::unique_ptr<SqliteStore::Connection> SqliteStore::acquire(std::string& error) {
    {
        // The lock covers only the idle list. Opening a new connection happens outside it, so
        // other callers are not held up while it opens.
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    auto conn = std::make_unique<Connection>();
    if (!conn->open(path_, error)) return nullptr;
    return conn;
}

void SqliteStore::release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mutex_);
    // Connections opened under load stay in idle_ for reuse; nothing in this store closes them
    // before the store is destroyed.
    idle_.push_back(std::move(c));
}

bool SqliteStore::findPasswordHash(const std::string& user, std::optional<std::string>& hash) {
    // A missing user gives true with an empty optional. Only a database error gives false.
    hash.reset();
    Lease conn(*this);
    if (!conn) return false;
    sqlite3_stmt* s = conn->statement("SELECT hash FROM users WHERE name=?");
    if (!s) return false;
    bindBlob(s, 1, user);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        hash = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_reset(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool SqliteStore::addUser(const std::string& user, const std::string& hash) {
    Lease conn(*this);
    if (!conn) return false;
    sqlite3_stmt* s = conn->statement("INSERT OR IGNORE INTO users(name, hash) VALUES(?, ?)");
    if (!s) return false;
    bindBlob(s, 1, user);
    sqlite3_bind_text(s, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    // OR IGNORE leaves an existing user's hash untouched, and the change count of 0 turns that
    // case into false.
    return step(s) && sqlite3_changes(conn->db()) == 1;
}

bool SqliteStore::deleteUser(const std::string& user) {
    Lease conn(*this);
    if (!conn) return false;
    Transaction tx(conn->db());
    if (!tx.ok()) return false;
    sqlite3_stmt* s = conn->statement("DELETE FROM users WHERE name=?");
    if (!s) return false;
    bindBlob(s, 1, user);
    // Requiring exactly one deleted user row means an unknown name rolls back and returns false
    // without touching books or search sets.
    if (!step(s) || sqlite3_changes(conn->db()) != 1) return false;
    for (const char* sql :
         {"DELETE FROM books WHERE user=?", "DELETE FROM searchsets WHERE user=?"}) {
        sqlite3_stmt* d = conn->statement(sql);
        if (!d) return false;
        bindBlob(d, 1, user);
        if (!step(d)) return false;
    }
    return tx.commit();
}

std::vector<std::string> SqliteStore::users() {
    std::vector<std::string> out;
    Lease conn(*this);
    if (!conn) return out;
    sqlite3_stmt* s = conn->statement("SELECT name FROM users ORDER BY name");
    if (!s) return out;
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(columnBlob(s, 0));
    sqlite3_reset(s);
    return out;
}

bool SqliteStore::getStack(const std::string& user, std::vector<BookRow>& rows) {
    rows.clear();
    Lease conn(*this);
    if (!conn) return false;
    sqlite3_stmt* s = conn->statement(
        "SELECT bookname, authorname, booktype, downurl FROM books WHERE user=? ORDER BY pos");
    if (!s) return false;
    bindBlob(s, 1, user);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        rows.push_back({columnBlob(s, 0), columnBlob(s, 1), columnBlob(s, 2), columnBlob(s, 3)});
    sqlite3_reset(s);
    // A loop that ends on an error rather than SQLITE_DONE returns false, possibly with rows
    // partly filled.
    return rc == SQLITE_DONE;
}

namespace {

bool insertRows(sqlite3_stmt* ins, const std::string& user, long long firstPos,
                const std::vector<const BookRow*>& rows) {
    // Positions run consecutively from firstPos. If stored positions are 0, 1 and 4, addStack
    // passes 5, and two new rows get 5 and 6.
    long long pos = firstPos;
    for (const BookRow* r : rows) {
        sqlite3_reset(ins);
        sqlite3_clear_bindings(ins);
        bindBlob(ins, 1, user);
        sqlite3_bind_int64(ins, 2, pos++);
        bindBlob(ins, 3, r->bookname);
        bindBlob(ins, 4, r->authorname);
        bindBlob(ins, 5, r->booktype);
        bindBlob(ins, 6, r->downurl);
        if (!step(ins)) return false;
    }
    return true;
}

const char* const kInsertBook =
    "INSERT INTO books(user, pos, bookname, authorname, booktype, downurl)"
    " VALUES(?, ?, ?, ?, ?, ?)";

}  // namespace

bool SqliteStore::saveStack(const std::string& user, const std::vector<BookRow>& rows) {
    Lease conn(*this);
    if (!conn) return false;
    Transaction tx(conn->db());
    if (!tx.ok()) return false;
    sqlite3_stmt* del = conn->statement("DELETE FROM books WHERE user=?");
    if (!del) return false;
    bindBlob(del, 1, user);
    if (!step(del)) return false;
    sqlite3_stmt* ins = conn->statement(kInsertBook);
    if (!ins) return false;
    std::vector<const BookRow*> all;
    all.reserve(rows.size());
    for (const auto& r : rows) all.push_back(&r);
    // Delete and insert share one transaction. Other connections, reading in WAL mode, see either
    // the old shelf or the new one, never an empty shelf in between.
    if (!insertRows(ins, user, 0, all)) return false;
    return tx.commit();
}

bool SqliteStore::addStack(const std::string& user, const std::vector<BookRow>& rows,
                           const ShelfLimit& limit, bool& overLimit) {
    overLimit = false;
    Lease conn(*this);
    if (!conn) return false;
    Transaction tx(conn->db());
    if (!tx.ok()) return false;
    sqlite3_stmt* s = conn->statement(
        "SELECT pos, bookname, authorname, booktype, downurl FROM books WHERE user=?");
    if (!s) return false;
    bindBlob(s, 1, user);
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    std::set<Key> present;
    long long next = 0;
    size_t count = 0, bytes = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ++count;
        // next becomes the highest stored position plus one, not the row count, because gaps in
        // pos can exist.
        next = std::max(next, sqlite3_column_int64(s, 0) + 1);
        BookRow stored{columnBlob(s, 1), columnBlob(s, 2), columnBlob(s, 3), columnBlob(s, 4)};
        bytes += recordBytes(stored);
        present.emplace(std::move(stored.bookname), std::move(stored.authorname),
                        std::move(stored.booktype), std::move(stored.downurl));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return false;
    std::vector<const BookRow*> fresh;
    for (const auto& r : rows)
        if (present.emplace(r.bookname, r.authorname, r.booktype, r.downurl).second) {
            fresh.push_back(&r);
            bytes += recordBytes(r);
        }
    // The limit sees the totals after adding. With 3 stored books and one new row it is asked
    // about 4 books. When nothing is new, the call commits no change and returns true.
    if (!fresh.empty() && !limit.admits(count + fresh.size(), bytes)) {
        overLimit = true;
        // overLimit separates a refusal from a database failure, and the transaction rolls back.
        return false;
    }
    sqlite3_stmt* ins = conn->statement(kInsertBook);
    if (!ins) return false;
    if (!insertRows(ins, user, next, fresh)) return false;
    return tx.commit();
}

bool SqliteStore::clearStack(const std::string& user) {
    Lease conn(*this);
    if (!conn) return false;
    sqlite3_stmt* s = conn->statement("DELETE FROM books WHERE user=?");
    if (!s) return false;
    bindBlob(s, 1, user);
    // True even when the user had no books.
    return step(s);
}

bool SqliteStore::saveSearchSet(const std::string& user, const std::string& text) {
    Lease conn(*this);
    if (!conn) return false;
    // OR REPLACE overwrites the user's previous search set.
    sqlite3_stmt* s = conn->statement("INSERT OR REPLACE INTO searchsets(user, text) VALUES(?, ?)");
    if (!s) return false;
    bindBlob(s, 1, user);
    bindBlob(s, 2, text);
    return step(s);
}

bool SqliteStore::getSearchSet(const std::string& user, std::string& text) {
    text.clear();
    Lease conn(*this);
    if (!conn) return false;
    sqlite3_stmt* s = conn->statement("SELECT text FROM searchsets WHERE user=?");
    if (!s) return false;
    bindBlob(s, 1, user);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) text = columnBlob(s, 0);
    sqlite3_reset(s);
    // A user without a saved set gets an empty text and true.
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace lumo
