#pragma once
// The updater's own settings: seven entries of config/set.ini with the reader's keys and
// defaults. Only versionid is ever written back, and besides it one key of the updater's own:
// the version it refused to install (read by the reader's version check).
#include <string>
#include <vector>

#include "shell/settings.h"

namespace lumo::updater {

namespace upset {
enum : int { versionid, useproxy, proxytype, proxyserver, proxyport, proxyuser, proxypass, count };
}  // namespace upset

class UpdateSettings {
  public:
    explicit UpdateSettings(std::string iniPath);

    // Every entry at its default.
    void newset();
    // Reads every key (proxypass decrypted as the reader stores it); a missing key keeps its
    // default. An unreadable file is retried 100 ms apart, then the defaults stand.
    void getset();
    // Writes versionid into the file, every other byte staying as it was. False on failure.
    bool writeset();
    // Writes the refused version (mainset, refusedvid) in the same way. False on failure.
    bool writeRefused(const std::string& version);

    const std::string& get(int index) const;
    void put(int index, std::string value);
    const std::string& path() const { return path_; }

    // How often getset retries an unreadable file, and what it does between two tries.
    int readRetries = 15;
    RetryPause retryPause = sleepFor;

  private:
    std::string path_;
    std::vector<std::string> values_;
};

}  // namespace lumo::updater
