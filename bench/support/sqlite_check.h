#pragma once
// Filling a library for a benchmark is setup: a failed statement ends the run with its reason.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace lumo::bench {

inline void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "fill failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

}  // namespace lumo::bench
