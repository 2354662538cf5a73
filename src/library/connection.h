#pragma once
// Inside the library core only: the connection with its lock and statement cache, one
// statement under that lock, and the helpers every statement method of Library is written
// with. Each source file of the library's statements includes it.
#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/library.h"

namespace lumo::libdb {

// The connection with its lock and statement cache (Library::Impl is this).
struct Connection {
    // Recursive so that a batch can hold the connection while its own statements lock it too.
    std::recursive_mutex mutex;
    sqlite3* db = nullptr;
    // Prepared statements, kept for the life of the connection and reset after each use, so a
    // statement costs one step rather than a parse. Keys are the SQL literals of the statement
    // files.
    std::unordered_map<std::string_view, sqlite3_stmt*> cache;

    sqlite3_stmt* prepare(std::string_view sql) {
        if (!db) return nullptr;
        auto it = cache.find(sql);
        if (it != cache.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return nullptr;
        }
        cache.emplace(sql, st);
        return st;
    }

    void close() {
        for (auto& [sql, st] : cache) sqlite3_finalize(st);
        cache.clear();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }
};

// One statement under the connection's lock: prepared (or taken from the cache), bound, stepped
// and reset when the object goes. Any engine error marks it failed; nothing throws.
class Query {
  public:
    Query(Connection& d, std::string_view sql) : lock_(d.mutex), st_(d.prepare(sql)) {}
    ~Query() {
        if (st_) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    template <class... A>
    bool bind(const A&... args) {
        if (!st_) return false;
        int i = 0;
        bool ok = (bindOne(++i, args) && ...);
        if (!ok) failed_ = true;
        return ok;
    }

    // Next row: true while there is one; false at the end or on an error (see failed()).
    bool next() {
        if (!st_ || failed_ || done_) return false;
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) failed_ = true;
        done_ = true;
        return false;
    }

    // Runs a statement that returns no rows.
    bool run() {
        while (next()) {
        }
        return ok();
    }

    bool ok() const { return st_ && !failed_; }
    bool null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    int integer(int col) const { return sqlite3_column_int(st_, col); }
    std::string text(int col) const {
        // The bytes as stored: the database holds UTF-8 text and GBK bytes go in and out unchanged.
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        int n = sqlite3_column_bytes(st_, col);
        return p ? std::string(p, static_cast<size_t>(n)) : std::string();
    }

  private:
    bool bindOne(int i, int v) { return sqlite3_bind_int(st_, i, v) == SQLITE_OK; }
    bool bindOne(int i, const std::string& v) {
        // Bound as text (not a blob) so that COLLATE NOCASE applies; SQLite never checks or
        // converts the bytes of a UTF-8 database, so GBK passes through as it is.
        return sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
               SQLITE_OK;
    }

    std::lock_guard<std::recursive_mutex> lock_;
    sqlite3_stmt* st_;
    bool failed_ = false;
    bool done_ = false;
};

// Runs fn and turns any exception (allocation, lock) into the failure value.
template <class F>
auto guarded(F&& fn) noexcept -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        return {};
    }
}

template <class... A>
bool execute(Connection& d, std::string_view sql, const A&... args) {
    return guarded([&]() -> bool {
        Query q(d, sql);
        return q.bind(args...) && q.run();
    });
}

// Every row read with read(Query&) -> R; nullopt when the statement fails.
template <class R, class F, class... A>
std::optional<std::vector<R>> rows(Connection& d, std::string_view sql, F read, const A&... args) {
    return guarded([&]() -> std::optional<std::vector<R>> {
        Query q(d, sql);
        if (!q.bind(args...)) return std::nullopt;
        std::vector<R> out;
        while (q.next()) out.push_back(read(q));
        if (!q.ok()) return std::nullopt;
        return out;
    });
}

// The first row, if any; a NULL first column counts as no row (a maximum over no rows).
template <class R, class F, class... A>
Lookup<R> first(Connection& d, std::string_view sql, F read, const A&... args) {
    return guarded([&]() -> Lookup<R> {
        Query q(d, sql);
        if (!q.bind(args...)) return {};
        Lookup<R> out;
        if (q.next() && !q.null(0)) out.row = read(q);
        out.ok = q.ok();
        return out;
    });
}

// A single integer value; nullopt on failure, no row or NULL.
template <class... A>
std::optional<int> value(Connection& d, std::string_view sql, const A&... args) {
    auto r = first<int>(
        d, sql, [](const Query& q) { return q.integer(0); }, args...);
    return r.found() ? r.row : std::nullopt;
}

// Does the query give a row at all?
template <class... A>
std::optional<bool> exists(Connection& d, std::string_view sql, const A&... args) {
    auto r = first<int>(
        d, sql, [](const Query&) { return 1; }, args...);
    if (!r) return std::nullopt;
    return r.row.has_value();
}

// A list of ids as one bound JSON text ("[1,2,3]"), read back by json_each: the ids are
// integers formatted here, never user text, and the SQL itself never changes.
std::string idList(const std::vector<int>& ids);

// Registers gbkeq(a, b), the GBK equality without ASCII case the statements use.
bool addGbkCollation(sqlite3* db);

inline ChapterRow readChapter(const Query& q) {
    ChapterRow r;
    r.zhangjieid = q.integer(0);
    r.zhangjiename = q.text(1);
    r.fenjuanname = q.text(2);
    r.zhangjieurl = q.text(3);
    r.zishutongji = q.integer(4);
    r.addtime = q.text(5);
    r.readstate = q.integer(6);
    return r;
}
inline ChapterRef readRef(const Query& q) { return {q.integer(0), q.text(1)}; }
inline DownloadRow readDownload(const Query& q) { return {q.integer(0), q.text(1), q.text(2)}; }

}  // namespace lumo::libdb

namespace lumo {
struct Library::Impl : libdb::Connection {};
}  // namespace lumo
