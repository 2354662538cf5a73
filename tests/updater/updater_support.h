#pragma once
// What the updater's tests share: temporary folders, a recording launcher, shell commands.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "updater/launch.h"

namespace lumo::test {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/lumo-updater-test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { DeleteDir(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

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

// Runs a shell command; its output and exit status.
inline std::string shell(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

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
