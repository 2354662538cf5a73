#pragma once
// A fresh library file built from the shipped schema in a temporary folder, opened.
#include <string>

#include "library/library.h"

namespace lumo::test {

class TempLibrary {
  public:
    TempLibrary();  // check ok() before use
    ~TempLibrary();
    TempLibrary(const TempLibrary&) = delete;
    TempLibrary& operator=(const TempLibrary&) = delete;

    bool ok() const { return ok_; }
    Library& library() { return lib_; }
    const std::string& folder() const { return folder_; }
    const std::string& file() const { return file_; }
    // Runs SQL on the file through a second connection (set-up the API does not offer).
    bool rawSql(const std::string& sql) const;
    // A novel to import into.
    int addNovel(const std::string& name = "novel");

  private:
    std::string folder_, file_;
    Library lib_;
    bool ok_ = false;
};

}  // namespace lumo::test
