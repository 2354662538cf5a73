/*
 * Builds a throwaway library for the tests. It makes a unique folder under the system temp
 * directory, creates book.dat by running the source tree's schema through a second sqlite
 * connection, then opens the Library on that file. ok_ becomes true only if every step succeeds,
 * so any early return leaves it false. The destructor closes the library before it removes the
 * whole folder.
 */
#include "templibrary.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>

#include "base/files.h"

namespace fs = std::filesystem;

namespace lumo::test {
namespace {
// data/library/schema.sql of the source tree the tests were built from (not __FILE__, which a
// compiler cache may make relative).
std::string schemaPath() { return std::string(LUMO_SOURCE_DIR) + "/data/library/schema.sql"; }
}  // namespace

TempLibrary::TempLibrary() {
    std::string tmpl = (fs::temp_directory_path() / "lumo-rules-lib-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    folder_ = tmpl;
    file_ = folder_ + "/book.dat";
    std::string schema;
    if (!readFileBytes(schemaPath(), schema)) return;
    if (!rawSql(schema)) return;
    ok_ = lib_.connectioncreat(file_);
}

TempLibrary::~TempLibrary() {
    lib_.connectionend();
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool TempLibrary::rawSql(const std::string& sql) const {
    sqlite3* db = nullptr;
    if (sqlite3_open(file_.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Waits up to five seconds on a lock held by lib_'s own connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

int TempLibrary::addNovel(const std::string& name) {
    const auto type = lib_.appendType("type");
    if (!type) return -1;
    return lib_.appendNovel(*type, name, "author", "http://site.test/" + name + "/").value_or(-1);
}

}  // namespace lumo::test
