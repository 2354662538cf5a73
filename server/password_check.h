#pragma once
// Password hashing (libsodium crypto_pwhash_str) and a memory of pairs already verified,
// so that busy addresses do not pay for the slow hash on every request.
#include <array>
#include <shared_mutex>
#include <string>
#include <unordered_set>

namespace lumo {

class PasswordCheck {
  public:
    // cheap: the smallest work limits (tests); otherwise the interactive limits.
    explicit PasswordCheck(bool cheap);

    // The hash text to store, or "" when hashing fails.
    std::string hash(const std::string& password) const;

    // True when the password matches the stored hash. A pair that verified once is
    // remembered as a keyed hash of (user, password, stored hash); the key is random per
    // process, and a changed stored hash no longer matches the remembered value.
    bool verify(const std::string& user, const std::string& password,
                const std::string& storedHash);

    // True when the pair verified before (no hashing: cheap enough for any thread).
    bool remembered(const std::string& user, const std::string& password,
                    const std::string& storedHash);

    static bool cheapFromEnvironment();

  private:
    std::string pairDigest(const std::string& user, const std::string& password,
                           const std::string& storedHash) const;

    unsigned long long opslimit_;
    size_t memlimit_;
    std::array<unsigned char, 32> key_{};
    std::shared_mutex mutex_;
    std::unordered_set<std::string> verified_;
};

}  // namespace lumo
