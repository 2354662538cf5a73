/*
 * Keeps failure records per client address and per account, and the time of each address/user
 * pair's last login, all behind one mutex and read through an injected clock. A login flow asks
 * allowed before hashing a password, then reports failed or succeeded. RegistrationGuard::take
 * checks and counts an address's registrations in one step. No map is pruned until it reaches
 * kMaxEntries; pruning then drops stale entries, and empties the map if that is not enough.
 */
#include "server/login_guard.h"

#include <algorithm>

namespace lumo {
namespace {

// Bounds the memory an attacker with many addresses or names can make us spend.
constexpr size_t kMaxEntries = 200000;
constexpr std::chrono::hours kTrustFor{24 * 30};

// The '\0' between the parts keeps pairs apart that would otherwise join to the same text, such as
// "ab"+"c" and "a"+"bc".
std::string pairKey(const std::string& address, const std::string& user) {
    std::string k = address;
    k += '\0';
    k += user;
    return k;
}

}  // namespace

LoginGuard::LoginGuard(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

bool LoginGuard::blocked(const std::unordered_map<std::string, Record>& map, const std::string& key,
                         Clock::time_point now) const {
    auto it = map.find(key);
    return it != map.end() && it->second.until > now;
}

bool LoginGuard::allowed(const std::string& address, const std::string& user) {
    std::lock_guard lock(mutex_);
    auto now = now_();
    if (blocked(addresses_, address, now)) return false;
    // A blocked account still lets through an address that logged in to it within kTrustFor (30
    // days). The address check above comes first, so the address's own back-off still applies.
    if (!blocked(accounts_, user, now)) return true;
    auto it = trusted_.find(pairKey(address, user));
    return it != trusted_.end() && now - it->second < kTrustFor;
}

void LoginGuard::fail(std::unordered_map<std::string, Record>& map, const std::string& key,
                      int free, Clock::time_point now) {
    Record& r = map[key];
    if (now - r.last > kForget) r.failures = 0;
    r.last = now;
    // With free 10, the 11th failure gives excess 0 and a 1 s wait, the 12th 2 s, the 13th 4 s.
    // From the 20th on, 2^9 = 512 s exceeds kMaxBackOff, so the wait stays at 300 s. Capping
    // excess at 20 keeps the shift small.
    if (++r.failures <= free) return;
    int excess = std::min(r.failures - free - 1, 20);
    r.until =
        now + std::min<std::chrono::seconds>(std::chrono::seconds(1LL << excess), kMaxBackOff);
}

void LoginGuard::failed(const std::string& address, const std::string& user) {
    std::lock_guard lock(mutex_);
    auto now = now_();
    // Pruning before map[key] inserts keeps each map near kMaxEntries even when every failure
    // brings a new key.
    prune(now);
    fail(addresses_, address, kFreeForAddress, now);
    fail(accounts_, user, kFreeForAccount, now);
}

void LoginGuard::succeeded(const std::string& address, const std::string& user) {
    std::lock_guard lock(mutex_);
    auto now = now_();
    std::string key = pairKey(address, user);
    auto known = trusted_.find(key);
    // The common case, a reader asking again, changes nothing.
    if (known != trusted_.end() && now - known->second < std::chrono::hours(1) &&
        !addresses_.count(address))
        return;
    prune(now);
    // The address's own failures are wiped on a success.
    addresses_.erase(address);
    // The account's failures stay: they may be someone else's guesses.
    trusted_[key] = now;
}

void LoginGuard::prune(Clock::time_point now) {
    auto stale = [&](auto& map, auto age) {
        if (map.size() < kMaxEntries) return;
        std::erase_if(map, [&](const auto& e) { return now - age(e.second) > kForget; });
        // When every entry is still recent, the whole map is dropped rather than left to grow.
        if (map.size() >= kMaxEntries) map.clear();
    };
    stale(addresses_, [](const Record& r) { return r.last; });
    stale(accounts_, [](const Record& r) { return r.last; });
    if (trusted_.size() >= kMaxEntries) {
        std::erase_if(trusted_, [&](const auto& e) { return now - e.second > kTrustFor; });
        if (trusted_.size() >= kMaxEntries) trusted_.clear();
    }
}

RegistrationGuard::RegistrationGuard(unsigned perHour, std::function<Clock::time_point()> now)
    : perHour_(perHour), now_(std::move(now)) {}

bool RegistrationGuard::take(const std::string& address) {
    // perHour 0 returns before the lock and records nothing.
    if (perHour_ == 0) return true;
    std::lock_guard lock(mutex_);
    auto now = now_();
    if (recent_.size() >= kMaxEntries) {
        std::erase_if(recent_, [&](const auto& e) { return now - e.second.back() >= kWindow; });
        if (recent_.size() >= kMaxEntries) recent_.clear();
    }
    auto& times = recent_[address];
    while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
    // With perHour 10, an 11th registration within the hour is refused and not recorded, so
    // refused tries do not lengthen the wait.
    if (times.size() >= perHour_) return false;
    times.push_back(now);
    return true;
}

}  // namespace lumo
