/*
 * Starts a program by its full path with posix_spawn, giving it only that path as its argument and
 * the updater's environment. One entry point waits for the program to end; the other starts it in
 * a session of its own and hands back its pid.
 */
#include "updater/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace lumo::updater {
namespace {

pid_t spawn(const std::string& path, bool ownSession) {
    std::string arg0 = path;
    // posix_spawn takes an argv of non-const char* that must end in nullptr, so the path is copied
    // into arg0 to lend out its buffer.
    std::vector<char*> argv{arg0.data(), nullptr};
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    if (ownSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

int WinExecAndWait32(const std::string& path) {
    pid_t pid = spawn(path, false);
    if (pid <= 0) return 0;
    int status = 0;
    // waitpid is tried again only when a signal interrupts it. Any end of a started program gives
    // 1, whatever its exit status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 1;
}

pid_t startDetached(const std::string& path) { return spawn(path, true); }

}  // namespace lumo::updater
