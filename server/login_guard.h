#pragma once
// Back-off after wrong passwords, per client address and per account, so a flood of guesses
// costs the service almost nothing: once a key has failed its free failures, its checks are
// refused without hashing for a time that doubles with each further failure (up to
// kMaxBackOff). An address (perhaps many readers behind one router) gets more free failures
// than an account. An address that has logged in to an account keeps reaching it while someone
// else is guessing its password; each address still backs off on its own failures.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumo {

class LoginGuard {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeForAddress = 30;
    static constexpr int kFreeForAccount = 10;
    static constexpr std::chrono::seconds kMaxBackOff{300};
    // Failures are forgotten after this long without another.
    static constexpr std::chrono::seconds kForget{900};

    // now: the clock (tests pass their own).
    explicit LoginGuard(std::function<Clock::time_point()> now = Clock::now);

    // False while the address or the account backs off.
    bool allowed(const std::string& address, const std::string& user);
    void failed(const std::string& address, const std::string& user);
    void succeeded(const std::string& address, const std::string& user);

  private:
    struct Record {
        int failures = 0;
        Clock::time_point until{};
        Clock::time_point last{};
    };
    void fail(std::unordered_map<std::string, Record>& map, const std::string& key, int free,
              Clock::time_point now);
    bool blocked(const std::unordered_map<std::string, Record>& map, const std::string& key,
                 Clock::time_point now) const;
    void prune(Clock::time_point now);

    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> addresses_;
    std::unordered_map<std::string, Record> accounts_;
    // address + '\0' + user of successful logins, with their time.
    std::unordered_map<std::string, Clock::time_point> trusted_;
};

// Registrations per client address within the last hour, so that one address can neither
// fill the store with accounts nor keep the password hashing busy.
class RegistrationGuard {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kWindow{1};

    // perHour 0: any number. now: the clock (tests pass their own).
    explicit RegistrationGuard(unsigned perHour,
                               std::function<Clock::time_point()> now = Clock::now);

    // True, and counted, when the address may register once more now.
    bool take(const std::string& address);

  private:
    unsigned perHour_;
    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    // The times of each address's registrations within the window, oldest first.
    std::unordered_map<std::string, std::deque<Clock::time_point>> recent_;
};

}  // namespace lumo
