#include "shell/settings.h"

#include <chrono>
#include <thread>

#include "base/files.h"
#include "shell/profile.h"
#include "shell/secret.h"

namespace lumo {
namespace {

struct Entry {
    std::string section, key;
    std::string_view def;
};

// The key table, in index order: the index of an entry never changes.
const std::vector<Entry>& table() {
    // clang-format off
    static const std::vector<Entry> t = {
        {"mainset", "autostart", "0"},        {"mainset", "firstrun", "1"},
        {"mainset", "autodbook", "0"},        {"mainset", "width", "800"},
        {"mainset", "height", "600"},         {"mainset", "fullscreen", "1"},
        {"mainset", "versionid", "1.00"},     {"mainset", "autoup", "1"},
        {"mainset", "sscount", "5"},          {"mainset", "closehide", "1"},
        {"mainset", "closenoqr", "0"},        {"mainset", "defaultskin", ""},
        {"mainset", "userlist", ""},          {"proxyset", "useproxy", "0"},
        {"proxyset", "proxytype", "1"},       {"proxyset", "proxyserver", ""},
        {"proxyset", "proxyport", ""},        {"proxyset", "proxyuser", ""},
        {"proxyset", "proxypass", ""},        {"keyset", "showkey", "Alt+B"},
        {"keyset", "capkey", "Alt+C"},        {"keyset", "bosskey", "Alt+X"},
        {"keyset", "bossstop", "1"},          {"readset", "automark", "1"},
        {"voiceset", "voicechoise", "0"},     {"voiceset", "voicerate", "0"},
        {"voiceset", "voicevolume", "100"},   {"voiceset", "voiceread", "1"},
        {"voiceset", "autonext", "1"},        {"captionset", "showcaption", "1"},
        {"captionset", "captionleft", "100"}, {"captionset", "captiontop", "0"},
        {"captionset", "captionwidth", "600"}, {"captionset", "captionback", "0"},
        {"captionset", "backcolor", "#000000"},
        {"captionset", "captionfont", "\xCB\xCE\xCC\xE5"},  // 宋体 in GBK
        {"captionset", "captionsize", "30"},  {"captionset", "captionbold", "1"},
        {"captionset", "vertical", "0"},      {"captionset", "captioncolor", "#FF0000"},
        {"captionset", "showshadow", "1"},    {"captionset", "shadowcolor", "#000000"},
        {"captionset", "showshade", "1"},     {"captionset", "shadecolor", "#FFFFFF"},
        {"captionset", "shadetype", "2"},     {"captionset", "lockcap", "0"},
        {"mainset", "ssout", "10"},           {"mainset", "setvid", "0"},
        {"mainset", "upvid", "0"},
        // Entries added after the table, from set::connections on.
        {"updateset", "connections", "4"},
    };
    // clang-format on
    return t;
}

// The position of an entry in table() and the list, or -1.
int slot(int index) {
    if (index >= 0 && index < set::count) return index;
    if (index >= set::connections && index < set::end) return set::count + index - set::connections;
    return -1;
}

bool inRange(int index) { return slot(index) >= 0; }

// Every index, the table's first.
std::vector<int> allIndices() {
    std::vector<int> all;
    for (int i = 0; i < set::count; ++i) all.push_back(i);
    for (int i = set::connections; i < set::end; ++i) all.push_back(i);
    return all;
}

const std::string& none() {
    static const std::string empty;
    return empty;
}

// Reading an unreadable file is retried this often, 100 ms apart (1.5 s in all), so a
// start-up never hangs on it.
constexpr int kReadRetries = 15;

// One entry from the file's text into `value`; unchanged when the key is missing.
void readEntry(const std::string& text, int i, std::string& value) {
    std::string read;
    const Entry& e = table()[static_cast<size_t>(slot(i))];
    if (!profileRead(text, e.section, e.key, read)) return;
    // A stored password that does not decrypt was written in clear: take it as it is.
    std::string plain;
    if (i == set::proxypass && unprotectSecret(read, plain)) read = std::move(plain);
    value = std::move(read);
}

}  // namespace

void sleepFor(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

Settings::Settings(std::string iniPath) : path_(std::move(iniPath)) { newset(); }

bool Settings::valid(int index) { return inRange(index); }

void Settings::newset() {
    std::lock_guard lock(mutex_);
    values_.clear();
    for (const Entry& e : table()) values_.emplace_back(e.def);
}

void Settings::getset() {
    std::string text;
    for (int attempt = 0;; ++attempt) {
        if (!fileExists(path_)) return;  // missing file: the values stay as they are
        if (readFileBytes(path_, text)) break;
        if (attempt == kReadRetries) return;
        retryPause(std::chrono::milliseconds(100));
    }
    std::lock_guard lock(mutex_);
    for (int i : allIndices()) readEntry(text, i, values_[static_cast<size_t>(slot(i))]);
}

std::optional<std::vector<std::string>> Settings::readFresh(const std::string& path,
                                                            const std::vector<int>& indices) {
    std::string text;
    if (!readFileBytes(path, text) && fileExists(path)) return std::nullopt;
    std::vector<std::string> values;
    for (int i : indices) {
        std::string value(defaultValue(i));
        if (inRange(i)) readEntry(text, i, value);
        values.push_back(std::move(value));
    }
    return values;
}

void Settings::writeset() { write(allIndices()); }

void Settings::writesetx(int index) {
    if (inRange(index)) write({index});
}

void Settings::write(const std::vector<int>& indices) {
    if (!setready) return;
    setready = false;  // no write starts inside this one
    std::string text;
    // An existing file that cannot be read is not replaced by one holding only our keys.
    if (readFileBytes(path_, text) || !fileExists(path_)) {
        bool changed = false;
        for (int i : indices) {
            std::string value = snapshot(i);
            if (i == set::proxypass && !value.empty()) {
                value = protectSecret(value);
                if (value.empty()) continue;  // no key: better unsaved than in clear
            }
            profileWrite(text, section(i), key(i), value);
            changed = true;
        }
        if (changed) writeFileAtomic(path_, text);  // a missing folder fails silently
    }
    setready = true;
}

const std::string& Settings::get(int index) const {
    return inRange(index) ? values_[static_cast<size_t>(slot(index))] : none();
}

void Settings::put(int index, std::string value) {
    if (!inRange(index)) return;
    std::lock_guard lock(mutex_);
    values_[static_cast<size_t>(slot(index))] = std::move(value);
}

std::string Settings::snapshot(int index) const {
    if (!inRange(index)) return {};
    std::lock_guard lock(mutex_);
    return values_[static_cast<size_t>(slot(index))];
}

const std::string& Settings::section(int index) {
    return inRange(index) ? table()[static_cast<size_t>(slot(index))].section : none();
}

const std::string& Settings::key(int index) {
    return inRange(index) ? table()[static_cast<size_t>(slot(index))].key : none();
}

std::string_view Settings::defaultValue(int index) {
    return inRange(index) ? table()[static_cast<size_t>(slot(index))].def : std::string_view{};
}

}  // namespace lumo
