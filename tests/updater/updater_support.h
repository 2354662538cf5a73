#pragma once
// What the updater's tests share: temporary folders, a recording launcher, shell commands.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "support/commands.h"
#include "support/tempdir.h"
#include "updater/launch.h"

namespace lumo::test {

// Marked files really run (and are waited for); the reader's start is only recorded.
class RecordingLauncher : public updater::Launcher {
  public:
    int runAndWait(const std::string& path) override {
        ran.push_back(path);
        return updater::Launcher::runAndWait(path);
    }
    bool start(const std::string& path) override {
        started.push_back(path);
        return true;
    }
    std::vector<std::string> ran, started;
};

inline std::string fileText(const std::string& path) {
    std::string bytes;
    readFileBytes(path, bytes);
    return bytes;
}

inline unsigned fileMode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace lumo::test
