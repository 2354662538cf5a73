#pragma once
// A program folder for a test: config/ and db/ holding a copy of the empty library the build
// ships (the test's LUMO_TEST_LIBRARY_DB).
#include <string>

#include "base/files.h"

namespace lumo::test {

#ifdef LUMO_TEST_LIBRARY_DB
// Makes home (which exists) a program folder; false when a part of it could not be made.
inline bool makeProgramFolder(const std::string& home) {
    std::string db;
    return makeDirs(home + "/config") && makeDirs(home + "/db") &&
           readFileBytes(LUMO_TEST_LIBRARY_DB, db) && writeFileAtomic(home + "/db/book.dat", db);
}
#endif

}  // namespace lumo::test
