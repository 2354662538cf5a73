/*
 * Runs every Library operation on one SQLite connection guarded by a recursive mutex. Each method
 * names a fixed SQL literal and hands it to a helper (execute, rows, first, value or exists); the
 * helper builds a Query, which locks the mutex, takes the prepared statement from the cache
 * (preparing it on first use), binds the arguments in order, steps it and resets it when it goes.
 * Statement methods report failure as false, nullopt or a Lookup instead of throwing.
 * connectioncreat must succeed before any statement can work: while no database is open, prepare
 * yields no statement and every Query fails. The position methods at the end combine the paix
 * statements into moves, appends and renumbering.
 */
#include "library/library.h"

#include <sqlite3.h>

#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/paths.h"

namespace lumo {

// Keeps at most the first 19 characters: a 25-character value loses its last 6, and a shorter
// value comes back whole.
std::string displayTime(std::string_view addtime) { return std::string(addtime.substr(0, 19)); }

namespace {

// The connection with its lock and statement cache (Library::Impl is this).
struct Connection {
    // Recursive so that a batch can hold the connection while its own statements lock it too.
    std::recursive_mutex mutex;
    // Null while no database is open; prepare checks it, so statements fail rather than touch a
    // closed handle.
    sqlite3* db = nullptr;
    // Prepared statements, kept for the life of the connection and reset after each use, so a
    // statement costs one step rather than a parse. Keys are the SQL literals of this file.
    std::unordered_map<std::string_view, sqlite3_stmt*> cache;

    // The cache lookup compares SQL text, not addresses, so two identical literals share one
    // prepared statement. The keys are views into the literals themselves, which live for the
    // whole program.
    sqlite3_stmt* prepare(std::string_view sql) {
        if (!db) return nullptr;
        auto it = cache.find(sql);
        if (it != cache.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused, matching
        // how the cache holds it until close.
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            // Nothing is cached on failure, so the next call with the same SQL tries to prepare
            // again; finalizing a null statement does nothing.
            sqlite3_finalize(st);
            return nullptr;
        }
        cache.emplace(sql, st);
        return st;
    }

    // Finalizes every cached statement before closing, so sqlite3_close_v2 can release the handle
    // at once instead of waiting for outstanding statements. Clearing the map keeps a later
    // connection from reusing statements of this one.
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
    // lock_ is declared before st_, so the mutex is held before prepare reads or fills the shared
    // cache.
    Query(Connection& d, std::string_view sql) : lock_(d.mutex), st_(d.prepare(sql)) {}
    // The reset returns the cached statement to its start so the next Query can step it from the
    // first row, and clearing the bindings drops the old values. Both run while lock_ is still
    // held, because members are destroyed only after this body ends.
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
        // The fold runs left to right and stops at the first failure, so parameters get numbers 1,
        // 2, 3 in argument order. A statement that repeats ?1 binds it once. With no arguments the
        // fold is true.
        bool ok = (bindOne(++i, args) && ...);
        if (!ok) failed_ = true;
        return ok;
    }

    // Next row: true while there is one; false at the end or on an error (see failed()).
    bool next() {
        // done_ keeps a finished statement from being stepped again, so extra next() calls after
        // the end keep returning false.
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

    // False when there was no statement (closed database or SQL that failed to prepare) or when a
    // bind or step failed.
    bool ok() const { return st_ && !failed_; }
    bool null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    int integer(int col) const { return sqlite3_column_int(st_, col); }
    // A NULL column gives a null pointer and so an empty string. The text is read before its byte
    // count because converting the value can change its length.
    std::string text(int col) const {
        // The bytes as stored: the database holds UTF-8 text and GBK bytes go in and out unchanged.
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        int n = sqlite3_column_bytes(st_, col);
        return p ? std::string(p, static_cast<size_t>(n)) : std::string();
    }

  private:
    // Only int and std::string overloads exist, so any other argument type must convert to one of
    // them at the call.
    bool bindOne(int i, int v) { return sqlite3_bind_int(st_, i, v) == SQLITE_OK; }
    bool bindOne(int i, const std::string& v) {
        // Bound as text (not a blob) so that COLLATE NOCASE applies; SQLite never checks or
        // converts the bytes of a UTF-8 database, so GBK passes through as it is.
        return sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
               SQLITE_OK;
    }

    // One lock per Query: a batch on the same thread can hold the mutex while its own Query
    // objects lock it again.
    std::lock_guard<std::recursive_mutex> lock_;
    sqlite3_stmt* st_;
    bool failed_ = false;
    bool done_ = false;
};

// Runs fn and turns any exception (allocation, lock) into the failure value.
template <class F>
auto guarded(F&& fn) noexcept -> decltype(fn()) {
    // The noexcept wrapper catches here, so an allocation failure inside a statement method comes
    // back as the method's failure value and never leaves Library.
    try {
        return fn();
    } catch (...) {
        // Value-initialization of the return type: false for bool, nullopt for the optionals, a
        // default Lookup for first.
        return {};
    }
}

template <class... A>
bool execute(Connection& d, std::string_view sql, const A&... args) {
    return guarded([&]() -> bool {
        Query q(d, sql);
        // A failed bind stops before run, so the statement is never stepped with missing
        // parameters.
        return q.bind(args...) && q.run();
    });
}

// Every row read with read(Query&) -> R; nullopt when the statement fails.
template <class R, class F, class... A>
std::optional<std::vector<R>> rows(Connection& d, std::string_view sql, F read, const A&... args) {
    return guarded([&]() -> std::optional<std::vector<R>> {
        Query q(d, sql);
        if (!q.bind(args...)) return std::nullopt;
        // read is called while the statement sits on the current row, so it reads columns from
        // that row only.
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
        // A max() over no rows still returns one row whose value is NULL: for lastChapterPaix on a
        // book with no rows, ok ends up true and row stays empty, which is different from a failed
        // statement.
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
    // The row counts only if its first column is not NULL, so the queries that use exists select a
    // column their WHERE equality already requires to be non-NULL.
    if (!r) return std::nullopt;
    return r.row.has_value();
}

// A list of ids as one bound JSON text ("[1,2,3]"), read back by json_each: the ids are
// integers formatted here, never user text, and the SQL itself never changes.
std::string idList(const std::vector<int>& ids) {
    // For ids {3, 7, 12} the text is "[3,7,12]". An empty vector gives "[]", from which json_each
    // yields no values, so the IN matches nothing.
    std::string s = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(ids[i]);
    }
    s += ']';
    return s;
}

// Equality of two GBK texts without regard to ASCII letter case. COLLATE NOCASE alone would
// also fold the second byte of a double-byte character (GBK trail bytes include 0x41-0x5A and
// 0x61-0x7A), making two different characters equal; statements therefore let the NOCASE index
// find the candidates and this function keep the true matches.
bool gbkEqualNoCase(const unsigned char* a, int na, const unsigned char* b, int nb) {
    // ASCII case folding never changes the byte length, so texts of different lengths cannot
    // match.
    if (na != nb) return false;
    for (int i = 0; i < na; ++i) {
        unsigned char x = a[i], y = b[i];
        // Only a's byte decides whether a pair starts. If b has a different byte there, x != y
        // already rejects it. A lead byte at the very end has no partner and is compared on the
        // ASCII path below.
        if (x >= 0x81 && x <= 0xFE && i + 1 < na) {  // a double-byte character: bytes as they are
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        // Example: "Ab" against "aB" folds 0x41 to 0x61 and 0x42 to 0x62, so they are equal. The
        // pair 0xC4 0x41 against 0xC4 0x61 is unequal because the second byte of a pair is never
        // folded.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

void gbkEqualFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL result in a WHERE clause is not true, so a row whose column is NULL never matches
    // through gbkeq.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* a = sqlite3_value_text(argv[0]);
    int na = sqlite3_value_bytes(argv[0]);
    auto* b = sqlite3_value_text(argv[1]);
    int nb = sqlite3_value_bytes(argv[1]);
    // sqlite3_value_text can return null when memory runs out; that case counts as no match.
    sqlite3_result_int(ctx, a && b && gbkEqualNoCase(a, na, b, nb) ? 1 : 0);
}

// The column indices follow the order of the SELECT lists in chapterList and newestChapter:
// zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, readstate.
ChapterRow readChapter(const Query& q) {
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

// Used by statements that select zhangjieid then zhangjiename; DownloadRow below reads zhangjieid,
// zhangjiename, zhangjieurl.
ChapterRef readRef(const Query& q) { return {q.integer(0), q.text(1)}; }

DownloadRow readDownload(const Query& q) { return {q.integer(0), q.text(1), q.text(2)}; }

}  // namespace

// Library's private state is the Connection itself, so *d_ is passed straight to the helpers as a
// Connection&.
struct Library::Impl : Connection {};

// The Impl, with its mutex and cache, exists for the whole life of the Library, even while no
// database is open.
Library::Library() : d_(std::make_unique<Impl>()) {}

// Closing here finalizes the cached statements and the handle before the mutex inside Impl is
// destroyed.
Library::~Library() { connectionend(); }

std::string Library::defaultPath() { return programPath("db/book.dat"); }

// ---------------------------------------------------------------------------------------------
// Connection

bool Library::connectioncreat(const std::string& path) {
    // Runs before the new lock so an earlier connection and its cached statements are released. A
    // failed open therefore leaves the Library closed, not on the old database.
    connectionend();
    return guarded([&]() -> bool {
        std::lock_guard<std::recursive_mutex> lock(d_->mutex);
        // Opening with an empty path would open a temporary database.
        if (path.empty()) return false;  // "" would open a temporary database
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file fails instead of becoming an empty database.
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here. A null
        // handle is also accepted by close.
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            return false;
        }
        // Stored before the checks so that d_->close() on any later failure finalizes and closes
        // this handle.
        d_->db = db;
        // Another connection holding a lock makes statements wait up to 5000 ms before failing
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_extended_result_codes(db, 1);
        // The three tables with every column the statements name; a file that is not a database
        // fails here too (SQLITE_NOTADB). An empty library is valid.
        static constexpr std::string_view checks[] = {
            "SELECT typeid, typename, paix FROM book_type LIMIT 0",
            "SELECT bookid, typeid, bookname, authorname, muluurl, downtype, paix FROM book_list "
            "LIMIT 0",
            "SELECT zhangjieid, bookid, zhangjiename, fenjuanname, zhangjieurl, paix, zishutongji, "
            "readstate, shifuxianshi, addtime FROM book_zhangjie LIMIT 0",
        };
        // LIMIT 0 makes each check return SQLITE_DONE at once. A missing table or column fails at
        // prepare, and the step surfaces errors that appear only when reading.
        for (auto sql : checks) {
            sqlite3_stmt* st = nullptr;
            rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(st);
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) {
                d_->close();
                return false;
            }
        }
        // gbkeq is registered as deterministic and innocuous, so SQLite may use it in any
        // statement. Without it, every statement that names gbkeq would fail to prepare, so the
        // open is refused.
        if (sqlite3_create_function_v2(
                db, "gbkeq", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                gbkEqualFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
            d_->close();
            return false;
        }
        // WAL lets readers go on while the update worker writes; in WAL, synchronous=NORMAL keeps
        // the file consistent after a crash (the last commits may be lost on power failure only).
        // A read-only file or folder may refuse WAL: the library then still works.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // Checkpoint (and flush the WAL to disk) every 4 MB of WAL rather than every 1 MB: with the
        // schema's 1 KB pages the default of 1000 pages would flush four times as often.
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=4000", nullptr, nullptr, nullptr);
        // A negative cache_size is in KiB: 32768 KiB.
        sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);  // 32 MB
        // Temporary tables and indices, such as those built for sorting, stay in memory.
        sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
        return true;
    });
}

void Library::connectionend() {
    guarded([&]() -> bool {
        std::lock_guard<std::recursive_mutex> lock(d_->mutex);
        d_->close();
        return true;
    });
}

bool Library::isOpen() const {
    return guarded([&]() -> bool {
        std::lock_guard<std::recursive_mutex> lock(d_->mutex);
        return d_->db != nullptr;
    });
}

bool Library::batch(const std::function<void()>& fn) {
    // The mutex stays held for the whole group, so statements from other threads wait until the
    // COMMIT; the recursive mutex lets fn's own Query objects lock it again.
    std::unique_lock<std::recursive_mutex> lock(d_->mutex);
    sqlite3* db = d_->db;
    // sqlite3_get_autocommit is zero inside an open transaction, so a nested batch joins the outer
    // one instead of beginning another. BEGIN IMMEDIATE takes the write lock at the start, so a
    // write inside fn does not meet SQLITE_BUSY halfway through.
    if (!db || !sqlite3_get_autocommit(db) ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // No group possible (closed, or already inside one): each statement on its own.
        lock.unlock();
        // True here means only that fn ran; each statement inside reports its own result.
        fn();
        return true;
    }
    try {
        fn();
    } catch (...) {
        if (d_->db) sqlite3_exec(d_->db, "COMMIT", nullptr, nullptr, nullptr);
        throw;
    }
    // fn may have closed the connection, so the handle is read again before it is used.
    db = d_->db;
    if (!db) return false;
    // Some engine errors (disk full, I/O) roll the whole transaction back: report it so that the
    // caller stores its rows again one by one.
    if (sqlite3_get_autocommit(db)) return false;
    // When COMMIT fails, the ROLLBACK leaves no transaction open, so later statements are not left
    // inside it.
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// book_type

std::optional<std::vector<TypeRow>> Library::typesForShelf() {
    // typeid breaks ties between equal paix values, so the order is the same on every call.
    return rows<TypeRow>(*d_, "SELECT typeid, typename, paix FROM book_type ORDER BY paix, typeid",
                         [](const Query& q) {
                             return TypeRow{q.integer(0), q.text(1), q.integer(2)};
                         });
}

std::optional<bool> Library::typeNameTaken(const std::string& name) {
    // The = comparison finds candidate rows through the index on typename, and gbkeq keeps only
    // the rows whose bytes really match.
    return exists(*d_, "SELECT typeid FROM book_type WHERE typename = ?1 AND gbkeq(typename, ?1)",
                  name);
}

std::optional<bool> Library::typeNameTakenExcept(const std::string& name, int typeid_) {
    // Leaves out the type's own row, so renaming a type to its current name, or changing only its
    // letter case, does not count as taken.
    return exists(*d_,
                  "SELECT typeid FROM book_type WHERE typename = ?1 AND gbkeq(typename, ?1) AND "
                  "typeid <> ?2",
                  name, typeid_);
}

std::optional<int> Library::nextTypePaix() {
    // coalesce makes an empty table give 1. With a largest paix of 5 it gives 6, one past the last
    // type.
    return value(*d_, "SELECT coalesce(max(paix), 0) + 1 AS newpaix FROM book_type");
}

bool Library::addType(const std::string& name, int paix) {
    return execute(*d_, "INSERT INTO book_type (typename, paix) VALUES (?, ?)", name, paix);
}

std::optional<int> Library::newTypeId() {
    // appendType calls this right after its insert and takes the largest typeid as the new row's
    // id.
    return value(*d_, "SELECT max(typeid) AS newtypeid FROM book_type");
}

bool Library::renameType(int typeid_, const std::string& name) {
    return execute(*d_, "UPDATE book_type SET typename = ? WHERE typeid = ?", name, typeid_);
}

std::optional<int> Library::typePaix(int typeid_) {
    return value(*d_, "SELECT paix FROM book_type WHERE typeid = ?", typeid_);
}

bool Library::closeTypeGap(int a, int b) {
    // Both bounds are exclusive: with a = 2 and b = 5, paix 3 and 4 become 2 and 3, and the rows
    // at 2 and 5 keep their places.
    return execute(*d_, "UPDATE book_type SET paix = paix - 1 WHERE paix > ? AND paix < ?", a, b);
}

bool Library::openTypeGap(int a, int b) {
    // Lower bound inclusive, upper exclusive: with a = 2 and b = 5, paix 2, 3 and 4 become 3, 4
    // and 5. The row at 5 is untouched and may share 5 until placeType moves it.
    return execute(*d_, "UPDATE book_type SET paix = paix + 1 WHERE paix >= ? AND paix < ?", a, b);
}

bool Library::placeType(int typeid_, int paix) {
    return execute(*d_, "UPDATE book_type SET paix = ? WHERE typeid = ?", paix, typeid_);
}

bool Library::deleteType(int typeid_) {
    return execute(*d_, "DELETE FROM book_type WHERE typeid = ?", typeid_);
}

// ---------------------------------------------------------------------------------------------
// book_list

std::optional<std::vector<NovelRow>> Library::novelsOfType(int typeid_) {
    // The subquery adds, as the seventh column, the count of this book's book_zhangjie rows with
    // readstate 0 and shifuxianshi 1.
    return rows<NovelRow>(
        *d_,
        "SELECT a.bookid, a.bookname, a.authorname, a.muluurl, a.downtype, a.paix, "
        "(SELECT count(*) FROM book_zhangjie b WHERE b.bookid = a.bookid AND b.readstate = 0 "
        "AND b.shifuxianshi = 1) AS noreadcount "
        "FROM book_list a WHERE a.typeid = ? ORDER BY a.paix, a.bookid",
        [](const Query& q) {
            return NovelRow{q.integer(0), q.text(1),    q.text(2),   q.text(3),
                            q.integer(4), q.integer(5), q.integer(6)};
        },
        typeid_);
}

std::optional<bool> Library::novelExists(const std::string& bookname, const std::string& authorname,
                                         const std::string& muluurl) {
    // Each column is first narrowed by = and then checked byte-exactly by gbkeq, as in
    // typeNameTaken. The row counts only when all three columns match.
    return exists(*d_,
                  "SELECT bookname FROM book_list WHERE bookname = ?1 AND authorname = ?2 AND "
                  "muluurl = ?3 AND gbkeq(bookname, ?1) AND gbkeq(authorname, ?2) AND "
                  "gbkeq(muluurl, ?3)",
                  bookname, authorname, muluurl);
}

std::optional<int> Library::nextNovelPaix() {
    // paix here is taken over all of book_list, not per type, so a new book goes after every book
    // of every type.
    return value(*d_, "SELECT coalesce(max(paix), 0) + 1 AS newpaix FROM book_list");
}

bool Library::addNovel(int typeid_, const std::string& bookname, const std::string& authorname,
                       const std::string& muluurl, int paix) {
    return execute(*d_,
                   "INSERT INTO book_list (typeid, bookname, authorname, muluurl, downtype, paix) "
                   "VALUES (?, ?, ?, ?, 0, ?)",
                   typeid_, bookname, authorname, muluurl, paix);
}

std::optional<int> Library::newBookId() {
    return value(*d_, "SELECT max(bookid) AS newbookid FROM book_list");
}

bool Library::editNovel(int bookid, int typeid_, const std::string& bookname,
                        const std::string& authorname, const std::string& muluurl, int downtype) {
    return execute(*d_,
                   "UPDATE book_list SET typeid = ?, bookname = ?, authorname = ?, muluurl = ?, "
                   "downtype = ? WHERE bookid = ?",
                   typeid_, bookname, authorname, muluurl, downtype, bookid);
}

std::optional<int> Library::novelPaix(int bookid) {
    return value(*d_, "SELECT paix FROM book_list WHERE bookid = ?", bookid);
}

bool Library::closeNovelGap(int a, int b) {
    return execute(*d_, "UPDATE book_list SET paix = paix - 1 WHERE paix > ? AND paix < ?", a, b);
}

bool Library::openNovelGap(int a, int b) {
    return execute(*d_, "UPDATE book_list SET paix = paix + 1 WHERE paix >= ? AND paix < ?", a, b);
}

bool Library::placeNovel(int bookid, int paix, int typeid_) {
    return execute(*d_, "UPDATE book_list SET paix = ?, typeid = ? WHERE bookid = ?", paix, typeid_,
                   bookid);
}

bool Library::setNovelTypeAndPaix(int bookid, int typeid_, int paix) {
    return execute(*d_, "UPDATE book_list SET typeid = ?, paix = ? WHERE bookid = ?", typeid_, paix,
                   bookid);
}

bool Library::deleteNovel(int bookid) {
    return execute(*d_, "DELETE FROM book_list WHERE bookid = ?", bookid);
}

std::optional<std::vector<LatestRow>> Library::latestChapters() {
    // CROSS JOIN keeps book_zhangjie as the outer loop, so the engine walks the (addtime, paix)
    // index backwards and stops after 100 rows instead of sorting every chapter.
    return rows<LatestRow>(
        *d_,
        "SELECT a.bookid, a.bookname, b.zhangjieid, b.zhangjiename, b.fenjuanname, "
        "b.zhangjieurl, b.zishutongji, b.addtime, b.readstate "
        "FROM book_zhangjie b CROSS JOIN book_list a ON a.bookid = b.bookid "
        "WHERE b.shifuxianshi = 1 ORDER BY b.addtime DESC, b.paix DESC LIMIT 100",
        [](const Query& q) {
            return LatestRow{q.integer(0), q.text(1),    q.integer(2), q.text(3),   q.text(4),
                             q.text(5),    q.integer(6), q.text(7),    q.integer(8)};
        });
}

// ---------------------------------------------------------------------------------------------
// book_zhangjie

std::optional<int> Library::unreadCount(int bookid) {
    // Counts rows with shifuxianshi above 0 that have readstate 0.
    return value(*d_,
                 "SELECT count(*) AS noreadcount FROM book_zhangjie WHERE bookid = ? AND "
                 "shifuxianshi > 0 AND readstate = 0",
                 bookid);
}

std::optional<std::vector<ChapterRow>> Library::chapterList(int bookid, ChapterOrder order) {
// The macro pastes each ORDER BY onto the same literal at compile time, so each array entry is a
// separate static literal with its own cached statement.
#define LUMO_CHAPTER_LIST(ORDER)                                                                  \
    "SELECT zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, readstate " \
    "FROM book_zhangjie WHERE bookid = ? AND shifuxianshi = 1 ORDER BY " ORDER
    static constexpr std::string_view sql[] = {
        LUMO_CHAPTER_LIST("paix, zhangjieid"),
        LUMO_CHAPTER_LIST("zhangjiename, zhangjieid"),
        LUMO_CHAPTER_LIST("addtime, zhangjieid"),
        LUMO_CHAPTER_LIST("zhangjieurl, zhangjieid"),
    };
#undef LUMO_CHAPTER_LIST
    // The array index is the ChapterOrder value: 0 sorts by paix, 1 by zhangjiename, 2 by addtime,
    // 3 by zhangjieurl, each with zhangjieid breaking ties. Any other value gets nullopt without a
    // statement.
    int i = static_cast<int>(order);
    if (i < 0 || i > 3) return std::nullopt;
    return rows<ChapterRow>(*d_, sql[i], readChapter, bookid);
}

std::optional<std::vector<ChapterRef>> Library::filteredChapters(int bookid) {
    return rows<ChapterRef>(*d_,
                            "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE bookid = ? "
                            "AND shifuxianshi = 0 ORDER BY paix, zhangjieid",
                            readRef, bookid);
}

bool Library::filterChapter(int bookid, int zhangjieid) {
    // A row with shifuxianshi 0 drops out of every statement that requires shifuxianshi = 1 and is
    // listed by filteredChapters instead.
    return execute(*d_,
                   "UPDATE book_zhangjie SET shifuxianshi = 0 WHERE bookid = ? AND zhangjieid = ?",
                   bookid, zhangjieid);
}

bool Library::deleteChapter(int bookid, int zhangjieid) {
    return execute(*d_, "DELETE FROM book_zhangjie WHERE bookid = ? AND zhangjieid = ?", bookid,
                   zhangjieid);
}

bool Library::deleteChaptersOf(int bookid) {
    return execute(*d_, "DELETE FROM book_zhangjie WHERE bookid = ?", bookid);
}

Lookup<int> Library::readState(int bookid, int zhangjieid) {
    // coalesce: a row with an empty value counts as 0; no row stays "not found".
    return first<int>(
        *d_, "SELECT coalesce(readstate, 0) FROM book_zhangjie WHERE bookid = ? AND zhangjieid = ?",
        [](const Query& q) { return q.integer(0); }, bookid, zhangjieid);
}

bool Library::setReadState(int bookid, int zhangjieid, int readstate) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET readstate = ? WHERE bookid = ? AND zhangjieid = ?",
                   readstate, bookid, zhangjieid);
}

bool Library::markAllChapters(int bookid, int readstate) {
    return execute(*d_, "UPDATE book_zhangjie SET readstate = ? WHERE bookid = ?", readstate,
                   bookid);
}

bool Library::markChapters(int bookid, const std::vector<int>& zhangjieids, int readstate) {
    // An empty list needs no statement; it reports success exactly when a database is open.
    if (zhangjieids.empty()) return isOpen();
    // idList is built outside execute's own guard, so this guard also turns an allocation failure
    // while formatting the ids into false.
    return guarded([&]() -> bool {
        return execute(*d_,
                       "UPDATE book_zhangjie SET readstate = ? WHERE bookid = ? AND zhangjieid IN "
                       "(SELECT value FROM json_each(?))",
                       readstate, bookid, idList(zhangjieids));
    });
}

Lookup<int> Library::lastChapterPaix(int bookid) {
    // On a book with no rows max() is NULL, so the Lookup comes back with no row but still ok.
    return first<int>(
        *d_, "SELECT max(paix) AS mpx FROM book_zhangjie WHERE bookid = ?",
        [](const Query& q) { return q.integer(0); }, bookid);
}

Lookup<int> Library::chapterKnown(int bookid, const std::string& zhangjieurl) {
    // LIMIT 1 returns a single zhangjieid even when several rows of the book share the URL.
    return first<int>(
        *d_,
        "SELECT zhangjieid FROM book_zhangjie WHERE bookid = ?1 AND zhangjieurl = ?2 AND "
        "gbkeq(zhangjieurl, ?2) LIMIT 1",
        [](const Query& q) { return q.integer(0); }, bookid, zhangjieurl);
}

bool Library::addChapter(int bookid, const std::string& zhangjiename,
                         const std::string& fenjuanname, const std::string& zhangjieurl, int paix) {
    return execute(*d_,
                   "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, zhangjieurl, "
                   "paix) VALUES (?, ?, ?, ?, ?)",
                   bookid, zhangjiename, fenjuanname, zhangjieurl, paix);
}

bool Library::addImportedChapter(int bookid, const std::string& zhangjiename, int paix,
                                 int zishutongji) {
    // fenjuanname and zhangjieurl are stored as empty text, not NULL.
    return execute(*d_,
                   "INSERT INTO book_zhangjie (bookid, zhangjiename, fenjuanname, zhangjieurl, "
                   "paix, zishutongji) VALUES (?, ?, '', '', ?, ?)",
                   bookid, zhangjiename, paix, zishutongji);
}

Lookup<ChapterRow> Library::newestChapter(int bookid) {
    // Picks the highest zhangjieid whatever its shifuxianshi, so a filtered row can be the one
    // returned.
    return first<ChapterRow>(
        *d_,
        "SELECT zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, "
        "readstate FROM book_zhangjie WHERE bookid = ? ORDER BY zhangjieid DESC LIMIT 1",
        readChapter, bookid);
}

bool Library::setPaixByUrl(int bookid, const std::string& zhangjieurl, int paix) {
    // Every row of the book whose zhangjieurl matches gets the new paix, not only the first.
    return execute(*d_,
                   "UPDATE book_zhangjie SET paix = ?1 WHERE bookid = ?2 AND zhangjieurl = ?3 AND "
                   "gbkeq(zhangjieurl, ?3)",
                   paix, bookid, zhangjieurl);
}

bool Library::setChapterNameAndVolume(int bookid, int zhangjieid, const std::string& zhangjiename,
                                      const std::string& fenjuanname) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET zhangjiename = ?, fenjuanname = ? WHERE bookid = ? "
                   "AND zhangjieid = ?",
                   zhangjiename, fenjuanname, bookid, zhangjieid);
}

bool Library::editChapter(int bookid, int zhangjieid, const std::string& zhangjiename,
                          const std::string& fenjuanname, const std::string& zhangjieurl) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET zhangjiename = ?, fenjuanname = ?, zhangjieurl = ? "
                   "WHERE bookid = ? AND zhangjieid = ?",
                   zhangjiename, fenjuanname, zhangjieurl, bookid, zhangjieid);
}

bool Library::setChapterCount(int bookid, int zhangjieid, int zishutongji) {
    return execute(*d_,
                   "UPDATE book_zhangjie SET zishutongji = ? WHERE bookid = ? AND zhangjieid = ?",
                   zishutongji, bookid, zhangjieid);
}

std::optional<std::vector<DownloadRow>> Library::selectedChaptersToDownload(
    int bookid, const std::vector<int>& zhangjieids) {
    // The guard also covers idList, which runs before rows starts its own guard. With an empty
    // list no row is selected.
    return guarded([&]() -> std::optional<std::vector<DownloadRow>> {
        return rows<DownloadRow>(*d_,
                                 "SELECT zhangjieid, zhangjiename, zhangjieurl FROM book_zhangjie "
                                 "WHERE bookid = ? AND shifuxianshi = 1 AND zhangjieid IN "
                                 "(SELECT value FROM json_each(?)) ORDER BY paix, zhangjieid",
                                 readDownload, bookid, idList(zhangjieids));
    });
}

std::optional<std::vector<DownloadRow>> Library::blankChaptersToDownload(int bookid) {
    return rows<DownloadRow>(*d_,
                             "SELECT zhangjieid, zhangjiename, zhangjieurl FROM book_zhangjie "
                             "WHERE bookid = ? AND shifuxianshi = 1 AND zishutongji = 0 "
                             "ORDER BY paix, zhangjieid",
                             readDownload, bookid);
}

std::optional<std::vector<DownloadRow>> Library::chaptersToDownload(
    int bookid, const std::vector<int>& zhangjieids) {
    return guarded([&]() -> std::optional<std::vector<DownloadRow>> {
        // With an empty id list json_each yields nothing, and only rows with zishutongji = 0 are
        // returned.
        return rows<DownloadRow>(*d_,
                                 "SELECT zhangjieid, zhangjiename, zhangjieurl FROM book_zhangjie "
                                 "WHERE bookid = ? AND shifuxianshi = 1 AND (zhangjieid IN "
                                 "(SELECT value FROM json_each(?)) OR zishutongji = 0) "
                                 "ORDER BY paix, zhangjieid",
                                 readDownload, bookid, idList(zhangjieids));
    });
}

std::optional<int> Library::chapterPaix(int bookid, int zhangjieid) {
    return value(*d_, "SELECT paix FROM book_zhangjie WHERE bookid = ? AND zhangjieid = ?", bookid,
                 zhangjieid);
}

bool Library::openChapterGap(int bookid, int a, int b) {
    // Both bounds are inclusive, unlike closeChapterGap, so the moving chapter at b is shifted too
    // before placeChapter sets it.
    return execute(*d_,
                   "UPDATE book_zhangjie SET paix = paix + 1 WHERE bookid = ? AND paix >= ? AND "
                   "paix <= ?",
                   bookid, a, b);
}

bool Library::closeChapterGap(int bookid, int a, int b) {
    // Lower bound inclusive: the moving chapter at a is shifted to a - 1 along with the rows
    // between, and is then placed.
    return execute(*d_,
                   "UPDATE book_zhangjie SET paix = paix - 1 WHERE bookid = ? AND paix >= ? AND "
                   "paix < ?",
                   bookid, a, b);
}

bool Library::placeChapter(int bookid, int zhangjieid, int paix) {
    return execute(*d_, "UPDATE book_zhangjie SET paix = ? WHERE bookid = ? AND zhangjieid = ?",
                   paix, bookid, zhangjieid);
}

std::optional<std::vector<ExportRow>> Library::chaptersForExport(int bookid) {
    return rows<ExportRow>(
        *d_,
        "SELECT zhangjieid, zhangjiename, fenjuanname, zhangjieurl, zishutongji, addtime, paix, "
        "readstate FROM book_zhangjie WHERE bookid = ? AND shifuxianshi = 1 "
        "ORDER BY paix, zhangjieid",
        [](const Query& q) {
            return ExportRow{q.integer(0), q.text(1), q.text(2),    q.text(3),
                             q.integer(4), q.text(5), q.integer(6), q.integer(7)};
        },
        bookid);
}

Lookup<ChapterRef> Library::neighbourChapter(int bookid, int zhangjieid, Neighbour direction) {
    if (direction == Neighbour::Previous) {
        // If zhangjieid has no row, the subquery is NULL, the comparison is never true and the
        // Lookup has no row. Rows sharing the current paix are skipped by the strict comparison.
        return first<ChapterRef>(
            *d_,
            "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE bookid = ?1 AND "
            "shifuxianshi = 1 AND paix < (SELECT paix FROM book_zhangjie WHERE bookid = ?1 AND "
            "zhangjieid = ?2) ORDER BY paix DESC, zhangjieid DESC LIMIT 1",
            readRef, bookid, zhangjieid);
    }
    return first<ChapterRef>(
        *d_,
        "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE bookid = ?1 AND "
        "shifuxianshi = 1 AND paix > (SELECT paix FROM book_zhangjie WHERE bookid = ?1 AND "
        "zhangjieid = ?2) ORDER BY paix, zhangjieid LIMIT 1",
        readRef, bookid, zhangjieid);
}

Lookup<ChapterRef> Library::firstChapter(int bookid, bool unreadOnly) {
    if (unreadOnly) {
        return first<ChapterRef>(*d_,
                                 "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE "
                                 "bookid = ? AND shifuxianshi = 1 AND readstate = 0 "
                                 "ORDER BY paix, zhangjieid LIMIT 1",
                                 readRef, bookid);
    }
    return first<ChapterRef>(*d_,
                             "SELECT zhangjieid, zhangjiename FROM book_zhangjie WHERE "
                             "bookid = ? AND shifuxianshi = 1 ORDER BY paix, zhangjieid LIMIT 1",
                             readRef, bookid);
}

// ---------------------------------------------------------------------------------------------
// Position rules

std::optional<int> Library::appendType(const std::string& name) {
    // The insert takes the next free paix, then the largest typeid is read back as the new id; a
    // failure at either step gives nullopt.
    auto paix = nextTypePaix();
    if (!paix || !addType(name, *paix)) return std::nullopt;
    return newTypeId();
}

std::optional<int> Library::appendNovel(int typeid_, const std::string& bookname,
                                        const std::string& authorname, const std::string& muluurl) {
    auto paix = nextNovelPaix();
    if (!paix || !addNovel(typeid_, bookname, authorname, muluurl, *paix)) return std::nullopt;
    return newBookId();
}

std::optional<int> Library::nextChapterPaix(int bookid) {
    // A failed statement gives nullopt. A book with no rows has an empty row and starts at 0 + 1 =
    // 1; a last paix of 8 gives 9.
    auto last = lastChapterPaix(bookid);
    if (!last) return std::nullopt;
    return last.row.value_or(0) + 1;
}

// Move before: with p the moving row's position and q the target's, moving down
// closes the gap p < paix < q and takes q - 1; moving up opens q <= paix < p and takes q.
bool Library::moveTypeBefore(int typeid_, int targetTypeid) {
    auto p = typePaix(typeid_);
    if (!p) return false;
    auto q = typePaix(targetTypeid);
    if (!q) return false;
    // Example: p = 2, q = 5. paix 3 and 4 move down to 2 and 3, the target stays at 5, and the
    // moved type takes 4, right before it. The moving row lies outside both shifted ranges.
    if (*p < *q) return closeTypeGap(*p, *q) && placeType(typeid_, *q - 1);
    // Example: p = 5, q = 2. paix 2, 3 and 4 move up to 3, 4 and 5, so the target is now at 3, and
    // the moved type, still at 5, takes 2. Each step is a separate statement unless the caller
    // wraps the move in batch.
    return openTypeGap(*q, *p) && placeType(typeid_, *q);
}

bool Library::moveNovelBefore(int bookid, int targetBookid, int targetTypeid) {
    auto p = novelPaix(bookid);
    if (!p) return false;
    auto q = novelPaix(targetBookid);
    if (!q) return false;
    // Same arithmetic as moveTypeBefore over all of book_list; placeNovel also sets targetTypeid,
    // so a move can carry the book into the target's type.
    if (*p < *q) return closeNovelGap(*p, *q) && placeNovel(bookid, *q - 1, targetTypeid);
    return openNovelGap(*q, *p) && placeNovel(bookid, *q, targetTypeid);
}

bool Library::moveNovelIntoType(int bookid, int typeid_) {
    // The book gets a paix after every book of every type, which places it last within its new
    // type as well.
    auto paix = nextNovelPaix();
    return paix && setNovelTypeAndPaix(bookid, typeid_, *paix);
}

// Chapter moves: the moving chapter is inside the shifted range and is then placed.
bool Library::moveChapterBefore(int bookid, int zhangjieid, int targetZhangjieid) {
    auto p = chapterPaix(bookid, zhangjieid);
    if (!p) return false;
    auto q = chapterPaix(bookid, targetZhangjieid);
    if (!q) return false;
    // Example: p = 6, q = 3. Rows 3, 4 and 5 become 4, 5 and 6, the moving chapter goes from 6 to
    // 7, and it is then placed at 3, just before the target, which is now at 4.
    if (*q < *p) return openChapterGap(bookid, *q, *p) && placeChapter(bookid, zhangjieid, *q);
    // Example: p = 2, q = 5. Rows 2, 3 and 4 become 1, 2 and 3 (the moving chapter included), the
    // target stays at 5, and the moving chapter is placed at 4.
    return closeChapterGap(bookid, *p, *q) && placeChapter(bookid, zhangjieid, *q - 1);
}

bool Library::renumberChapters(int bookid, const std::vector<int>& zhangjieidsInOrder) {
    // Positions start at 1 in the order given. An id with no row in the book changes nothing and
    // still succeeds, since an UPDATE that matches no row is not an error.
    int paix = 0;
    for (int id : zhangjieidsInOrder) {
        if (!placeChapter(bookid, id, ++paix)) return false;
    }
    // With an empty list no statement runs, so the result reports only whether a database is open.
    return isOpen();
}

bool Library::renumberChapters(int bookid, ChapterOrder order) {
    // chapterList returns only rows with shifuxianshi = 1, so filtered rows keep their old paix
    // and may share numbers with the renumbered ones.
    auto list = chapterList(bookid, order);
    if (!list) return false;
    std::vector<int> ids;
    ids.reserve(list->size());
    for (const auto& c : *list) ids.push_back(c.zhangjieid);
    return renumberChapters(bookid, ids);
}

}  // namespace lumo
