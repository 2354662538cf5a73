/*
 * Makes a unique directory under /tmp with mkdtemp, creates its book subfolder and points the
 * program folder at it. Code under test that resolves names against the program folder therefore
 * reads and writes inside it. On destruction the program folder setting is cleared and the whole
 * tree is removed. path, write and read all take names relative to that root, and write creates
 * missing parent folders first.
 */
#pragma once
// A temporary program folder for one test, with book/ made; restored on destruction.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "base/paths.h"

namespace lumo::test {

class TempProgramFolder {
  public:
    TempProgramFolder() {
        char tmpl[] = "/tmp/lumo_reading_XXXXXX";
        root_ = mkdtemp(tmpl);
        std::filesystem::create_directories(root_ / "book");
        setProgramFolder(root_.string() + "/");
    }
    ~TempProgramFolder() {
        setProgramFolder("");
        std::filesystem::remove_all(root_);
    }
    std::string path(const std::string& rel) const { return (root_ / rel).string(); }

    void write(const std::string& rel, const std::string& bytes) const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        std::ofstream(path(rel), std::ios::binary) << bytes;
    }
    std::string read(const std::string& rel) const {
        std::string out;
        readFileBytes(path(rel), out);
        return out;
    }

  private:
    std::filesystem::path root_;
};

}  // namespace lumo::test
