/*
 * Resolves the program folder. A test override set under the mutex comes first, then
 * LUMOPAGE_HOME, then the executable's folder from /proc/self/exe; each result ends with "/".
 */
#include "base/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace lumo {
namespace {
std::mutex g_mutex;
std::string g_override;

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

std::string executableFolder() {
    char buf[4096];
    // readlink does not add a NUL, so its length n is used. A failed read or a path with no slash
    // falls back to "./".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}
}  // namespace

std::string programFolder() {
    {
        std::lock_guard lock(g_mutex);
        // The lock covers only the override; the environment and /proc are read without it.
        if (!g_override.empty()) return g_override;
    }
    if (const char* home = std::getenv("LUMOPAGE_HOME"); home && *home) return withSlash(home);
    return executableFolder();
}

std::string programPath(std::string_view relative) {
    return programFolder() + std::string(relative);
}

void setProgramFolder(std::string folder) {
    std::lock_guard lock(g_mutex);
    g_override = folder.empty() ? std::string() : withSlash(std::move(folder));
}

}  // namespace lumo
