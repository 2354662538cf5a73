#include "updater/updatesettings.h"

#include <chrono>

#include "base/files.h"
#include "service/versioncheck.h"
#include "shell/profile.h"
#include "shell/settings.h"

namespace lumo::updater {
namespace {

// The reader's index of each entry: the updater shares its sections, keys and defaults.
constexpr int kReaderIndex[upset::count] = {set::versionid,   set::useproxy,  set::proxytype,
                                            set::proxyserver, set::proxyport, set::proxyuser,
                                            set::proxypass};

const std::string& none() {
    static const std::string empty;
    return empty;
}

}  // namespace

UpdateSettings::UpdateSettings(std::string iniPath) : path_(std::move(iniPath)) { newset(); }

void UpdateSettings::newset() {
    values_.clear();
    for (int reader : kReaderIndex) values_.emplace_back(Settings::defaultValue(reader));
}

void UpdateSettings::getset() {
    std::vector<int> indices(std::begin(kReaderIndex), std::end(kReaderIndex));
    for (int attempt = 0;; ++attempt) {
        auto values = Settings::readFresh(path_, indices);
        if (values) {
            values_ = std::move(*values);
            return;
        }
        if (attempt >= readRetries) return;
        retryPause(std::chrono::milliseconds(100));
    }
}

namespace {

// Sets one key of the file, every other byte staying as it was.
bool writeKey(const std::string& path, std::string_view section, std::string_view key,
              std::string_view value) {
    std::string text;
    // A file that exists but cannot be read is not replaced by one holding only this key.
    if (!readFileBytes(path, text) && fileExists(path)) return false;
    profileWrite(text, section, key, value);
    return writeFileAtomic(path, text);
}

}  // namespace

bool UpdateSettings::writeset() {
    return writeKey(path_, Settings::section(set::versionid), Settings::key(set::versionid),
                    values_[upset::versionid]);
}

bool UpdateSettings::writeRefused(const std::string& version) {
    return writeKey(path_, service::kRefusedSection, service::kRefusedKey, version);
}

const std::string& UpdateSettings::get(int index) const {
    return index >= 0 && index < upset::count ? values_[index] : none();
}

void UpdateSettings::put(int index, std::string value) {
    if (index >= 0 && index < upset::count) values_[index] = std::move(value);
}

}  // namespace lumo::updater
