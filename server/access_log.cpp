#include "server/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumo {
namespace {

// Quotes and backslashes escaped, control and non-ASCII bytes as \xNN, as web servers do:
// a header cannot forge a line or confuse a log reader.
void appendEscaped(std::string& out, const std::string& text) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    if (text.empty())
        out += '-';
    else
        appendEscaped(out, text);
    out += '"';
}

}  // namespace

AccessLog::AccessLog(std::string target) : target_(std::move(target)) {}

AccessLog::~AccessLog() {
    if (fd_ > 2) close(fd_);
}

bool AccessLog::open(std::string& error) {
    std::lock_guard lock(mutex_);
    if (target_ == "-") {
        fd_ = STDERR_FILENO;
        return true;
    }
    int fd = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = "cannot open access log " + target_ + ": " + std::strerror(errno);
        return false;
    }
    if (fd_ > 2) close(fd_);
    fd_ = fd;
    return true;
}

bool AccessLog::reopen(std::string& error) {
    if (target_ == "-") return true;
    return open(error);
}

void AccessLog::write(const AccessRecord& record) {
    std::string line = format(record);
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    size_t off = 0;
    while (off < line.size()) {
        ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

std::string AccessLog::format(const AccessRecord& r) {
    std::string out;
    out.reserve(160 + r.requestLine.size() + r.userAgent.size() + r.referer.size());
    if (r.client.empty())
        out += '-';
    else
        appendEscaped(out, r.client);
    char when[64];
    std::tm tm{};
    localtime_r(&r.when, &tm);
    std::strftime(when, sizeof when, " - - [%d/%b/%Y:%H:%M:%S %z] ", &tm);
    out += when;
    appendQuoted(out, r.requestLine);
    out += ' ';
    out += std::to_string(r.status);
    out += ' ';
    out += r.bytes ? std::to_string(r.bytes) : "-";
    out += ' ';
    appendQuoted(out, r.referer);
    out += ' ';
    appendQuoted(out, r.userAgent);
    out += '\n';
    return out;
}

}  // namespace lumo
