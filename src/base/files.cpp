#include "base/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace lumo {

bool readFileBytes(const std::string& path, std::string& out) {
    out.clear();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(out.data(), size)) {
        out.clear();
        return false;
    }
    return true;
}

std::string textLines(std::string_view raw) {
    if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
    std::string out;
    out.reserve(raw.size() + raw.size() / 16 + 2);
    size_t i = 0, n = raw.size();
    while (i < n) {
        size_t j = i;
        while (j < n && raw[j] != '\r' && raw[j] != '\n') ++j;
        out.append(raw, i, j - i);
        out += "\r\n";
        if (j < n && raw[j] == '\r' && j + 1 < n && raw[j + 1] == '\n')
            j += 2;
        else if (j < n)
            j += 1;
        i = j;
    }
    return out;
}

std::string readtxt(const std::string& path) {
    std::string raw;
    if (!readFileBytes(path, raw)) return {};
    return textLines(raw);
}

void DeleteDir(const std::string& path) {
    std::error_code ec;
    fs::path dir(path);
    auto st = fs::symlink_status(dir, ec);
    if (ec || !fs::is_directory(st)) return;  // a link to a folder is not followed
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        auto est = it->symlink_status(ec2);
        if (ec2) continue;
        if (fs::is_directory(est))
            DeleteDir(it->path().string());
        else
            fs::remove(it->path(), ec2);
    }
    fs::remove(dir, ec);
}

namespace {

// A number nobody can guess ahead, so that nobody plants a link at a temporary name first.
unsigned long long randomNumber() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long n = 0;
    if (::getrandom(&n, sizeof n, 0) == static_cast<ssize_t>(sizeof n)) return n;
    // Without the kernel's generator the name is guessable, but O_EXCL still refuses a link.
    return counter.fetch_add(1) ^ static_cast<unsigned long long>(
                                      std::chrono::steady_clock::now().time_since_epoch().count());
}

// Writes to "<path>.tmp<pid>.<n>" (the name removeStaleTemps knows; n random) and renames it
// into place. The temporary file is always made new: a file or link already at the name is
// never opened, and another name is tried. Without an exact mode the file gets 0644 less the
// umask; with one it is kept private until it is complete and then given that mode.
bool writeAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
    constexpr int kAttempts = 16;
    const std::string stem = path + ".tmp" + std::to_string(getpid()) + ".";
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        tmp = stem + std::to_string(randomNumber());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (ok && mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) ok = false;
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    return writeAtomic(path, bytes, std::nullopt);
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    return writeAtomic(path, bytes, mode);
}

namespace {

// The pid of a writeFileAtomic temporary file name, "<name>.tmp<pid>.<n>"; 0 for any other.
long tempFilePid(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        return 0;
    const size_t tmp = name.rfind(".tmp", dot);
    if (tmp == std::string::npos || tmp == 0) return 0;
    const std::string pid = name.substr(tmp + 4, dot - tmp - 4);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stol(pid);
}

}  // namespace

void removeStaleTemps(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!fs::is_regular_file(it->symlink_status(ec2)) || ec2) continue;
        const long pid = tempFilePid(it->path().filename().string());
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        // A live writer finishes in moments; a file of a running process is left to it unless
        // it is old, which happens when the pid was reused after a restart.
        const bool writerGone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        const auto written = fs::last_write_time(it->path(), ec2);
        const bool old = !ec2 && now - written > std::chrono::hours(1);
        if (writerGone || old) fs::remove(it->path(), ec2);
    }
}

bool makeDirs(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace lumo
