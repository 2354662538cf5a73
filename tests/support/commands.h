#pragma once
// Running programs from tests through the shell: what they print and how they end.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace lumo::test {

// Runs a shell command; its standard output, and its exit status in status (-1 when it did
// not exit).
inline std::string run(const std::string& command, int& status) {
    std::string out;
    status = -1;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// run with the command's standard error in its output.
inline std::string shell(const std::string& command, int& status) {
    return run(command + " 2>&1", status);
}

#ifdef LUMO_SERVICE_PATH
// Runs a command of the service program, with input (one line) on its stdin when given.
inline std::string serviceCommand(const std::string& args, int& status,
                                  const std::string& input = "") {
    std::string command = "LUMOPAGE_SERVICE_CHEAP_HASH=1 " LUMO_SERVICE_PATH " " + args;
    if (!input.empty()) command = "printf '%s\\n' '" + input + "' | " + command;
    return shell(command, status);
}
#endif

}  // namespace lumo::test
