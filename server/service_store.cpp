/*
 * Picks the store implementation from the form of the location and opens it, returning null with
 * the reason when opening fails.
 */
#include "server/service_store.h"

#include "server/pg_store.h"
#include "server/sqlite_store.h"

namespace lumo {

// rfind at position 0 tests only the prefix.
bool isPostgresUrl(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<ServiceStore> openServiceStore(const std::string& location, std::string& error) {
    if (isPostgresUrl(location)) {
        auto pg = std::make_unique<PgStore>();
        if (!pg->open(location, error)) return nullptr;
        return pg;
    }
    auto lite = std::make_unique<SqliteStore>();
    if (!lite->open(location, error)) return nullptr;
    return lite;
}

}  // namespace lumo
