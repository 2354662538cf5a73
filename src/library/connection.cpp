#include "library/connection.h"

#include <memory>
#include <utility>

#include "base/paths.h"

namespace lumo {

std::string displayTime(std::string_view addtime) { return std::string(addtime.substr(0, 19)); }

namespace libdb {

std::string idList(const std::vector<int>& ids) {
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
static bool gbkEqualNoCase(const unsigned char* a, int na, const unsigned char* b, int nb) {
    if (na != nb) return false;
    for (int i = 0; i < na; ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 0x81 && x <= 0xFE && i + 1 < na) {  // a double-byte character: bytes as they are
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

static void gbkEqualFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* a = sqlite3_value_text(argv[0]);
    int na = sqlite3_value_bytes(argv[0]);
    auto* b = sqlite3_value_text(argv[1]);
    int nb = sqlite3_value_bytes(argv[1]);
    sqlite3_result_int(ctx, a && b && gbkEqualNoCase(a, na, b, nb) ? 1 : 0);
}

bool addGbkCollation(sqlite3* db) {
    return sqlite3_create_function_v2(
               db, "gbkeq", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
               gbkEqualFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace libdb

using namespace libdb;

Library::Library() : d_(std::make_unique<Impl>()) {}

Library::~Library() { connectionend(); }

std::string Library::defaultPath() { return programPath("db/book.dat"); }

// ---------------------------------------------------------------------------------------------
// Connection

bool Library::connectioncreat(const std::string& path) {
    connectionend();
    return guarded([&]() -> bool {
        std::lock_guard<std::recursive_mutex> lock(d_->mutex);
        if (path.empty()) return false;  // "" would open a temporary database
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file fails instead of becoming an empty database.
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            return false;
        }
        d_->db = db;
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
        if (!addGbkCollation(db)) {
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
        sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);  // 32 MB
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
    std::unique_lock<std::recursive_mutex> lock(d_->mutex);
    sqlite3* db = d_->db;
    if (!db || !sqlite3_get_autocommit(db) ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // No group possible (closed, or already inside one): each statement on its own.
        lock.unlock();
        fn();
        return true;
    }
    try {
        fn();
    } catch (...) {
        if (d_->db) sqlite3_exec(d_->db, "COMMIT", nullptr, nullptr, nullptr);
        throw;
    }
    db = d_->db;
    if (!db) return false;
    // Some engine errors (disk full, I/O) roll the whole transaction back: report it so that the
    // caller stores its rows again one by one.
    if (sqlite3_get_autocommit(db)) return false;
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

}  // namespace lumo
