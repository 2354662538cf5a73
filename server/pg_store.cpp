/*
 * Implements the service store on PostgreSQL through libpq. Each operation borrows a Connection
 * through a Lease, which takes an idle one from the pool or opens a new one, and hands it back
 * afterwards. Values travel through Params in binary form both ways, and fixed statements are
 * prepared once per connection. Writers that change several rows of an account run inside a
 * Transaction and first take an advisory lock keyed by the account, which is held until commit or
 * rollback. open must run first, since it records the address that acquire uses.
 */
#include "server/pg_store.h"

#include <endian.h>
#include <libpq-fe.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <tuple>

namespace lumo {

namespace {

// Type numbers of the built-in types the statements bind.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// Rows per INSERT: few round trips for a long list, well below the parameter limit.
constexpr size_t kRowsPerInsert = 500;

// With no connection object the reason is "out of memory"; trailing newlines and spaces are cut so
// the message fits on one line.
std::string lastError(PGconn* c) {
    std::string e = c ? PQerrorMessage(c) : "out of memory";
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    return e;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Parameters of one statement, all in binary form.
class Params {
  public:
    // Only a pointer to v's characters is kept, so every string passed in must outlive the
    // statement; the three vectors grow together, so index i describes parameter $i+1.
    Params& bytes(const std::string& v, Oid type = kByteaOid) {
        values_.push_back(v.data());
        lengths_.push_back(static_cast<int>(v.size()));
        types_.push_back(type);
        return *this;
    }
    Params& text(const std::string& v) { return bytes(v, kTextOid); }
    Params& int8(long long v) {
        // libpq's binary int8 is 8 big-endian bytes, so the converted value is kept in owned_,
        // whose deque never moves existing elements on emplace_back, so earlier pointers stay
        // valid.
        uint64_t be = htobe64(static_cast<uint64_t>(v));
        owned_.emplace_back(reinterpret_cast<const char*>(&be), sizeof be);
        return bytes(owned_.back(), kInt8Oid);
    }
    int count() const { return static_cast<int>(values_.size()); }
    const Oid* types() const { return types_.data(); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() {
        formats_.assign(values_.size(), 1);
        return formats_.data();
    }

  private:
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    std::deque<std::string> owned_;  // stable addresses for converted values
};

// Copies by length because binary values may contain zero bytes.
std::string value(const PGresult* r, int row, int col) {
    return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

long long int8Value(const PGresult* r, int row, int col) {
    uint64_t be = 0;
    // Anything but 8 bytes, such as a NULL of length 0, reads as 0.
    if (PQgetlength(r, row, col) != sizeof be) return 0;
    std::memcpy(&be, PQgetvalue(r, row, col), sizeof be);
    return static_cast<long long>(be64toh(be));
}

// Sent as one multi-statement string through PQexec; the advisory lock makes concurrent starters
// create the tables one after another, and COMMIT releases it.
const char* const kSchema =
    "BEGIN;"
    // Several processes may start at once; CREATE ... IF NOT EXISTS alone can still race.
    "SELECT pg_advisory_xact_lock(1819109741, 1);"
    "CREATE TABLE IF NOT EXISTS users(name bytea PRIMARY KEY, hash text NOT NULL);"
    "CREATE TABLE IF NOT EXISTS books(account bytea NOT NULL, pos bigint NOT NULL,"
    " bookname bytea NOT NULL, authorname bytea NOT NULL, booktype bytea NOT NULL,"
    " downurl bytea NOT NULL, PRIMARY KEY(account, pos));"
    "CREATE TABLE IF NOT EXISTS searchsets(account bytea PRIMARY KEY, body bytea NOT NULL);"
    "COMMIT;";

// Writers of one account's rows take this lock, so two saves of one list from two
// processes never interleave their rows.
const char* const kLockAccount =
    "SELECT pg_advisory_xact_lock(hashtextextended(encode($1, 'hex'), 0))";

}  // namespace

// One libpq connection; used by one thread at a time.
class PgStore::Connection {
  public:
    ~Connection() {
        if (conn_) PQfinish(conn_);
    }

    bool open(const std::string& url, std::string& error) {
        // PQconnectdb returns an object even on failure, so the status is checked too; conn_ stays
        // set and the destructor frees it.
        conn_ = PQconnectdb(url.c_str());
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            error = lastError(conn_);
            return false;
        }
        // Notices ("already exists, skipping") are not the operator's concern.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return true;
    }

    // A connection that lost its server or is left inside a transaction is not reused.
    bool reusable() const {
        return conn_ && PQstatus(conn_) == CONNECTION_OK &&
               PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }

    // Runs fixed SQL without parameters (schema, transaction control).
    bool exec(const char* sql) {
        Result r(PQexec(conn_, sql), &PQclear);
        auto s = PQresultStatus(r.get());
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }

    // Runs a statement with bound binary parameters; binary results. Null on failure.
    // A fixed statement is prepared once per connection; one made for its rows is not.
    Result run(const std::string& sql, Params& p, bool fixed = true) {
        // Text that varies with the row count would fill prepared_ without bound, so it goes
        // through PQexecParams unprepared.
        if (!fixed) {
            Result r(PQexecParams(conn_, sql.c_str(), p.count(), p.types(), p.values(), p.lengths(),
                                  p.formats(), 1),
                     &PQclear);
            return checked(std::move(r));
        }
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            // Names run s0, s1, ... in order of first use on this connection; the map is keyed by
            // SQL text, so the same text always reuses its statement.
            std::string name = std::string("s").append(std::to_string(prepared_.size()));
            Result made(PQprepare(conn_, name.c_str(), sql.c_str(), p.count(), p.types()),
                        &PQclear);
            if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) return Result(nullptr, &PQclear);
            it = prepared_.emplace(sql, name).first;
        }
        Result r(PQexecPrepared(conn_, it->second.c_str(), p.count(), p.values(), p.lengths(),
                                p.formats(), 1),
                 &PQclear);
        return checked(std::move(r));
    }

    std::string error() const { return lastError(conn_); }

  private:
    // Turns every status but command or tuples OK into a null Result, so callers test failure with
    // a null check.
    static Result checked(Result r) {
        auto s = PQresultStatus(r.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) r.reset();
        return r;
    }

    PGconn* conn_ = nullptr;
    std::map<std::string, std::string> prepared_;
};

// Borrows a connection from the pool for one operation.
class PgStore::Lease {
  public:
    explicit Lease(PgStore& store) : store_(store) { conn_ = store.acquire(error_); }
    ~Lease() {
        if (conn_) store_.release(std::move(conn_));
    }
    Connection* operator->() { return conn_.get(); }
    explicit operator bool() const { return conn_ != nullptr; }

  private:
    PgStore& store_;
    std::unique_ptr<Connection> conn_;
    std::string error_;
};

namespace {

// A transaction that rolls back unless committed.
template <class C>
class Transaction {
  public:
    explicit Transaction(C& conn) : conn_(conn) { ok_ = conn_->exec("BEGIN"); }
    ~Transaction() {
        // Runs on every early return. Declared after the Lease in each method, the Transaction is
        // destroyed first, so the rollback happens before the connection goes back to the pool,
        // where reusable() then sees it idle.
        if (ok_ && !done_) conn_->exec("ROLLBACK");
    }
    bool ok() const { return ok_; }
    bool commit() {
        // done_ is set first, so the destructor never sends ROLLBACK after a COMMIT attempt; a
        // connection left inside a transaction is then dropped by release.
        done_ = true;
        return ok_ && conn_->exec("COMMIT");
    }

  private:
    C& conn_;
    bool ok_ = false;
    bool done_ = false;
};

}  // namespace

PgStore::PgStore() = default;
PgStore::~PgStore() = default;

bool PgStore::open(const std::string& url, std::string& error) {
    url_ = url;
    auto conn = std::make_unique<Connection>();
    if (!conn->open(url, error)) return false;
    if (!conn->exec(kSchema)) {
        error = conn->error();
        return false;
    }
    release(std::move(conn));
    return true;
}

std::unique_ptr<PgStore::Connection> PgStore::acquire(std::string& error) {
    {
        std::lock_guard lock(mutex_);
        // Takes the most recently released connection, and the lock is dropped before any new
        // connect, so a slow connect does not block other threads.
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    auto conn = std::make_unique<Connection>();
    if (!conn->open(url_, error)) return nullptr;
    return conn;
}

void PgStore::release(std::unique_ptr<Connection> c) {
    // A connection that is not kept is destroyed here, which closes it.
    if (!c->reusable()) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
}

bool PgStore::findPasswordHash(const std::string& user, std::optional<std::string>& hash) {
    // Cleared first, so a true return with no value means the user does not exist, and a false
    // return leaves it empty.
    hash.reset();
    Lease conn(*this);
    if (!conn) return false;
    Params p;
    p.bytes(user);
    Result r = conn->run("SELECT hash FROM users WHERE name=$1", p);
    if (!r) return false;
    if (PQntuples(r.get()) == 1) hash = value(r.get(), 0, 0);
    return true;
}

bool PgStore::addUser(const std::string& user, const std::string& hash) {
    Lease conn(*this);
    if (!conn) return false;
    Params p;
    p.bytes(user).text(hash);
    Result r = conn->run("INSERT INTO users(name, hash) VALUES($1, $2) ON CONFLICT DO NOTHING", p);
    // ON CONFLICT DO NOTHING reports 0 rows for an existing name, so false covers both a taken
    // name and a database failure.
    return r && std::strcmp(PQcmdTuples(r.get()), "1") == 0;
}

bool PgStore::deleteUser(const std::string& user) {
    Lease conn(*this);
    if (!conn) return false;
    Transaction tx(conn);
    if (!tx.ok()) return false;
    Params p;
    p.bytes(user);
    // The account lock comes first, so saveStack or addStack cannot write rows between the
    // deletes; the one-parameter Params serves each statement below.
    if (!conn->run(kLockAccount, p)) return false;
    Result r = conn->run("DELETE FROM users WHERE name=$1", p);
    // Exactly one users row must go; for an unknown user the transaction rolls back.
    if (!r || std::strcmp(PQcmdTuples(r.get()), "1") != 0) return false;
    if (!conn->run("DELETE FROM books WHERE account=$1", p) ||
        !conn->run("DELETE FROM searchsets WHERE account=$1", p))
        return false;
    return tx.commit();
}

std::vector<std::string> PgStore::users() {
    std::vector<std::string> out;
    Lease conn(*this);
    if (!conn) return out;
    Params p;
    Result r = conn->run("SELECT name FROM users ORDER BY name", p);
    if (!r) return out;
    for (int i = 0, n = PQntuples(r.get()); i < n; ++i) out.push_back(value(r.get(), i, 0));
    return out;
}

bool PgStore::getStack(const std::string& user, std::vector<BookRow>& rows) {
    rows.clear();
    Lease conn(*this);
    if (!conn) return false;
    Params p;
    p.bytes(user);
    Result r = conn->run(
        "SELECT bookname, authorname, booktype, downurl FROM books WHERE account=$1 ORDER BY pos",
        p);
    if (!r) return false;
    const PGresult* res = r.get();
    for (int i = 0, n = PQntuples(res); i < n; ++i)
        rows.push_back({value(res, i, 0), value(res, i, 1), value(res, i, 2), value(res, i, 3)});
    return true;
}

namespace {

// Inserts the rows at positions firstPos, firstPos+1, ... a chunk per statement.
template <class C>
bool insertRows(C& conn, const std::string& user, long long firstPos,
                const std::vector<const BookRow*>& rows) {
    // With two rows in a chunk the text becomes VALUES ($1,$2,$3,$4,$5,$6),($1,$7,$8,$9,$10,$11):
    // $1 is the account shared by all rows and n is the last number used. A full chunk of 500 rows
    // binds 2501 parameters; empty rows insert nothing and return true.
    long long pos = firstPos;
    for (size_t start = 0; start < rows.size(); start += kRowsPerInsert) {
        size_t end = std::min(rows.size(), start + kRowsPerInsert);
        std::string sql =
            "INSERT INTO books(account, pos, bookname, authorname, booktype, downurl) VALUES";
        Params p;
        p.bytes(user);
        int n = 1;
        for (size_t i = start; i < end; ++i) {
            sql.append(i == start ? " " : ",").append("($1");
            for (int k = 0; k < 5; ++k) sql.append(",$").append(std::to_string(++n));
            sql.append(")");
            const BookRow& r = *rows[i];
            p.int8(pos++).bytes(r.bookname).bytes(r.authorname).bytes(r.booktype).bytes(r.downurl);
        }
        if (!conn->run(sql, p, false)) return false;
    }
    return true;
}

}  // namespace

bool PgStore::saveStack(const std::string& user, const std::vector<BookRow>& rows) {
    Lease conn(*this);
    if (!conn) return false;
    Transaction tx(conn);
    if (!tx.ok()) return false;
    Params p;
    p.bytes(user);
    // Replaces the whole list: old rows go and the new ones get positions 0, 1, 2, ... in the
    // given order.
    if (!conn->run(kLockAccount, p) || !conn->run("DELETE FROM books WHERE account=$1", p))
        return false;
    std::vector<const BookRow*> all;
    all.reserve(rows.size());
    for (const auto& r : rows) all.push_back(&r);
    if (!insertRows(conn, user, 0, all)) return false;
    return tx.commit();
}

bool PgStore::addStack(const std::string& user, const std::vector<BookRow>& rows,
                       const ShelfLimit& limit, bool& overLimit) {
    overLimit = false;
    Lease conn(*this);
    if (!conn) return false;
    Transaction tx(conn);
    if (!tx.ok()) return false;
    Params p;
    p.bytes(user);
    // Locking before the read keeps the positions and duplicates computed below valid until the
    // insert.
    if (!conn->run(kLockAccount, p)) return false;
    Result r = conn->run(
        "SELECT pos, bookname, authorname, booktype, downurl FROM books WHERE account=$1", p);
    if (!r) return false;
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    std::set<Key> present;
    long long next = 0;
    size_t bytes = 0;
    const PGresult* res = r.get();
    const int stored = PQntuples(res);
    for (int i = 0; i < stored; ++i) {
        // next ends one past the largest stored position, for example 6 when positions 0, 1 and 5
        // exist, and 0 for an empty shelf.
        next = std::max(next, int8Value(res, i, 0) + 1);
        BookRow row{value(res, i, 1), value(res, i, 2), value(res, i, 3), value(res, i, 4)};
        bytes += recordBytes(row);
        present.emplace(std::move(row.bookname), std::move(row.authorname), std::move(row.booktype),
                        std::move(row.downurl));
    }
    std::vector<const BookRow*> fresh;
    for (const auto& row : rows)
        if (present.emplace(row.bookname, row.authorname, row.booktype, row.downurl).second) {
            fresh.push_back(&row);
            bytes += recordBytes(row);
        }
    // The limit sees totals after the addition, counting stored plus fresh rows and their bytes;
    // with nothing fresh it is not consulted, so an unchanged shelf never reports overLimit.
    if (!fresh.empty() && !limit.admits(static_cast<size_t>(stored) + fresh.size(), bytes)) {
        overLimit = true;
        return false;
    }
    if (!insertRows(conn, user, next, fresh)) return false;
    return tx.commit();
}

bool PgStore::clearStack(const std::string& user) {
    Lease conn(*this);
    if (!conn) return false;
    Params p;
    p.bytes(user);
    // A single statement needs no transaction; it also succeeds when the account had no rows.
    return conn->run("DELETE FROM books WHERE account=$1", p) != nullptr;
}

bool PgStore::saveSearchSet(const std::string& user, const std::string& text) {
    Lease conn(*this);
    if (!conn) return false;
    Params p;
    p.bytes(user).bytes(text);
    return conn->run(
               "INSERT INTO searchsets(account, body) VALUES($1, $2)"
               " ON CONFLICT (account) DO UPDATE SET body=EXCLUDED.body",
               p) != nullptr;
}

bool PgStore::getSearchSet(const std::string& user, std::string& text) {
    text.clear();
    Lease conn(*this);
    if (!conn) return false;
    Params p;
    p.bytes(user);
    Result r = conn->run("SELECT body FROM searchsets WHERE account=$1", p);
    if (!r) return false;
    // No row leaves text empty and still returns true.
    if (PQntuples(r.get()) == 1) text = value(r.get(), 0, 0);
    return true;
}

}  // namespace lumo
