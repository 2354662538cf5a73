#pragma once
// Filling a library for a benchmark is setup: a failed statement ends the run with its reason.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumo::bench {

inline void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "fill failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Steps the statement and makes it ready for the next row.
inline void step(sqlite3* db, sqlite3_stmt* st) {
    check(sqlite3_step(st), db);
    sqlite3_reset(st);
}

// Categories 分类1..types and novels 小说1..novels (spread over them in turn, author 作者,
// chapter list http://www.example.com/book/N/), in the open transaction; GBK names.
inline void fillShelf(sqlite3* db, int types, int novels) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO book_type (typename, paix) VALUES (?, ?)", -1, &st,
                             nullptr),
          db);
    for (int t = 1; t <= types; ++t) {
        const std::string name = "\xb7\xd6\xc0\xe0" + std::to_string(t);  // 分类n
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, t);
        step(db, st);
    }
    sqlite3_finalize(st);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO book_list (typeid, bookname, authorname, muluurl, "
                             "downtype, paix) VALUES (?, ?, '\xd7\xf7\xd5\xdf', ?, 0, ?)",
                             -1, &st, nullptr),
          db);
    for (int b = 1; b <= novels; ++b) {
        const std::string name = "\xd0\xa1\xcb\xb5" + std::to_string(b);  // 小说n
        const std::string url = "http://www.example.com/book/" + std::to_string(b) + "/";
        sqlite3_bind_int(st, 1, (b - 1) % types + 1);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, b);
        step(db, st);
    }
    sqlite3_finalize(st);
}

}  // namespace lumo::bench
