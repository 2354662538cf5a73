#pragma once
// A fresh folder under /tmp, deleted with everything in it when the test is done.
#include <stdlib.h>

#include <string>

#include "base/files.h"

namespace lumo::test {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/lumo-test.XXXXXX";
        if (const char* made = mkdtemp(tmpl)) path_ = made;
    }
    ~TempDir() {
        if (!path_.empty()) DeleteDir(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace lumo::test
