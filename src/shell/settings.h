#pragma once
// The settings list: 49 entries at fixed indices, kept in config/set.ini, and the entries
// added after that table (from index 100 on, so the table's own range stays what it was).
// Values are GBK bytes; flags are "1" and "0".
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"

namespace lumo {

namespace set {
// Indices of the key table, named after the keys.
// clang-format off
enum : int {
    autostart, firstrun, autodbook, width, height, fullscreen, versionid, autoup, sscount,
    closehide, closenoqr, defaultskin, userlist,                                    // 0..12
    useproxy, proxytype, proxyserver, proxyport, proxyuser, proxypass,              // 13..18
    showkey, capkey, bosskey, bossstop,                                             // 19..22
    automark,                                                                       // 23
    voicechoise, voicerate, voicevolume, voiceread, autonext,                       // 24..28
    showcaption, captionleft, captiontop, captionwidth, captionback, backcolor, captionfont,
    captionsize, captionbold, vertical, captioncolor, showshadow, shadowcolor, showshade,
    shadecolor, shadetype, lockcap,                                                 // 29..45
    ssout, setvid, upvid,                                                           // 46..48
    count
};
// Entries beyond the table, each with its index for good; `end` follows the last.
enum : int {
    connections = 100,  // [updateset]: chapter pages of one site fetched at once, 1..16
    end
};
// clang-format on
}  // namespace set

// How a reader of the settings file waits before it tries an unreadable file again. The
// programs sleep; tests pass one that counts the waits instead of timing them.
using RetryPause = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds wait);

class Settings {
  public:
    explicit Settings(std::string iniPath = programPath("config/set.ini"));

    // Builds the list from the key table, every value at its default.
    void newset();
    // Reads the file into the list; keys missing from the file keep their current value.
    // An unreadable file is retried every 100 ms for under 2 s, then left alone.
    void getset();
    // Write every entry / the one entry to the file; nothing while setready is false.
    // Failures are silent and the values stay in the list.
    void writeset();
    void writesetx(int index);

    // Whether an index names an entry (of the table or added after it).
    static bool valid(int index);

    // UI thread. An index out of range reads "" and is not stored.
    const std::string& get(int index) const;
    void put(int index, std::string value);
    // A copy taken under the lock, for worker threads (the fetch layer's proxy values).
    std::string snapshot(int index) const;

    // Entries read straight from the file at `path` (defaults for keys it lacks, proxypass
    // decrypted), for code that must see what was last saved without holding the list: the
    // fetch layer reads the proxy this way for every client, on any thread. nullopt when the
    // file exists but cannot be read (no retry).
    static std::optional<std::vector<std::string>> readFresh(const std::string& path,
                                                             const std::vector<int>& indices);

    static const std::string& section(int index);
    static const std::string& key(int index);
    static std::string_view defaultValue(int index);
    const std::string& path() const { return path_; }

    // False until the main window has applied the settings.
    bool setready = false;
    // What getset does between two tries of an unreadable file.
    RetryPause retryPause = sleepFor;

  private:
    void write(const std::vector<int>& indices);

    std::string path_;
    std::vector<std::string> values_;
    mutable std::mutex mutex_;
};

}  // namespace lumo
