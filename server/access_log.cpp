/*
 * Turns an AccessRecord into one combined-log-format line and appends it to the log's file
 * descriptor. format builds the whole line without the lock: the client address and the quoted
 * fields are escaped byte by byte, and password values in the query of the request line and
 * Referer are masked before escaping. write then holds the mutex for its full write loop, so one
 * line goes out before the next starts. open replaces the descriptor under the same mutex, and
 * descriptors 0 to 2 are never closed, so a target of "-" leaves standard error open.
 */
#include "server/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace lumo {
namespace {

// Quotes and backslashes escaped, control and non-ASCII bytes as \xNN, as web servers do:
// a header cannot forge a line or confuse a log reader.
void appendEscaped(std::string& out, const std::string& text) {
    // Each escaped byte becomes four characters built from its two hex digits: a newline is
    // written as \x0a and the byte 0xe4 as \xe4, while a quote becomes \".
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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds ASCII upper-case letters to lower case, so 'B' and 'b' both give 11;
    // anything else yields -1.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A query parameter name that names a password in any spelling a form might use.
bool isPasswordName(std::string_view name) {
    std::string plain;
    for (size_t i = 0; i < name.size(); ++i) {
        int hi, lo;
        // Percent escapes are decoded first, so a name sent as pa%73sword still reads as password;
        // a '%' without two hex digits after it stays a literal character.
        if (name[i] == '%' && i + 2 < name.size() && (hi = hexDigit(name[i + 1])) >= 0 &&
            (lo = hexDigit(name[i + 2])) >= 0) {
            plain += static_cast<char>(std::tolower(hi * 16 + lo));
            i += 2;
        } else {
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
    }
    // Any name containing pass or pwd matches, such as new_password, PWD or passcode.
    return plain.find("pass") != std::string::npos || plain.find("pwd") != std::string::npos;
}

// The text with the value of every password parameter of its query replaced by "***". The
// query runs from the first "?" to a space (the end of a request line's target) or "#".
std::string withoutPasswords(const std::string& text) {
    size_t q = text.find('?');
    if (q == std::string::npos) return text;
    size_t end = text.find_first_of(" #", q);
    if (end == std::string::npos) end = text.size();
    std::string out = text.substr(0, q + 1);
    std::string_view query = std::string_view(text).substr(q + 1, end - q - 1);
    // Walks the query part by part, keeping each '&' or ';' separator as it was, and copies a part
    // without '=' unchanged. For example, /login?user=a&Pass=x HTTP/1.1 becomes
    // /login?user=a&Pass=*** HTTP/1.1.
    for (size_t start = 0;;) {
        size_t sep = query.find_first_of("&;", start);
        std::string_view part =
            query.substr(start, sep == std::string_view::npos ? sep : sep - start);
        size_t eq = part.find('=');
        if (eq != std::string_view::npos && isPasswordName(part.substr(0, eq))) {
            out.append(part.substr(0, eq + 1));
            out += "***";
        } else {
            out.append(part);
        }
        if (sep == std::string_view::npos) break;
        out += query[sep];
        start = sep + 1;
    }
    // Everything from the end of the query on, such as the protocol or a fragment, is copied back
    // unchanged.
    out.append(text, end, std::string::npos);
    return out;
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
    // A successful open closes the previous descriptor unless it is a standard stream; on failure
    // the old descriptor stays in use.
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
    // Loops over partial writes and retries on EINTR; any other error, or a write of zero bytes,
    // abandons the rest of the line.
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
    // Gives the local time in brackets with its UTC offset, preceded by the two "-" fields that
    // follow the client.
    std::strftime(when, sizeof when, " - - [%d/%b/%Y:%H:%M:%S %z] ", &tm);
    out += when;
    appendQuoted(out, withoutPasswords(r.requestLine));
    out += ' ';
    out += std::to_string(r.status);
    out += ' ';
    // A zero byte count is logged as "-".
    out += r.bytes ? std::to_string(r.bytes) : "-";
    out += ' ';
    appendQuoted(out, withoutPasswords(r.referer));
    out += ' ';
    appendQuoted(out, r.userAgent);
    out += '\n';
    return out;
}

}  // namespace lumo
