#pragma once
// The access log: one line per request in the combined log format, written whole with one
// append so lines of concurrent requests never mix. Form bodies (names, passwords) are
// never written; only the request line and the Referer and User-Agent headers, with the
// value of any password parameter in their queries written as "***".
#include <ctime>
#include <mutex>
#include <string>

namespace lumo {

struct AccessRecord {
    std::string client;       // address of the client
    std::string requestLine;  // "GET /path?query HTTP/1.1" as it arrived
    int status = 0;
    size_t bytes = 0;  // body bytes sent
    std::string referer;
    std::string userAgent;
    std::time_t when = 0;
};

class AccessLog {
  public:
    // "-": standard error; otherwise the file, appended to (created when missing).
    explicit AccessLog(std::string target);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    bool open(std::string& error);
    // Opens the file by its name again (after logrotate moved it away).
    bool reopen(std::string& error);
    void write(const AccessRecord& record);

    // One line, with its line end.
    static std::string format(const AccessRecord& record);

  private:
    std::string target_;
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace lumo
