#pragma once
// Starting programs: the files a release marks to run, and the reader at the end.
#include <sys/types.h>

#include <string>

namespace lumo::updater {

// Starts the program (command line = its full path, no arguments) in the updater's working
// directory and waits for its end without a time limit. 1 when it was started, 0 when no
// process could be made.
int WinExecAndWait32(const std::string& path);

// Starts the program in a session of its own, not waited for; its pid, or -1.
pid_t startDetached(const std::string& path);

// The process starts of one update run; tests replace them.
class Launcher {
  public:
    virtual ~Launcher() = default;
    virtual int runAndWait(const std::string& path) { return WinExecAndWait32(path); }
    virtual bool start(const std::string& path) { return startDetached(path) > 0; }
};

}  // namespace lumo::updater
