/*
 * Hashes passwords with libsodium and checks them against stored hashes, remembering pairs that
 * already passed so that a repeat costs one keyed BLAKE2b hash instead of the slow check. verify
 * looks in the set of remembered digests under a shared lock and runs crypto_pwhash_str_verify
 * only on a miss. After a successful check it inserts the digest under an exclusive lock;
 * remembered only looks. The digest key is drawn at construction, so the digests mean nothing to
 * another instance or process.
 */
#include "server/password_check.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace lumo {
namespace {

constexpr size_t kMaxRemembered = 100000;

// Prefixing each field with its 8-byte length keeps field boundaries fixed: without it, user "ab"
// with password "c" and user "a" with password "bc" would give the same material.
void appendField(std::string& out, const std::string& field) {
    uint64_t n = field.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += field;
}

}  // namespace

PasswordCheck::PasswordCheck(bool cheap) {
    if (sodium_init() < 0) std::abort();
    opslimit_ = cheap ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    memlimit_ = cheap ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    randombytes_buf(key_.data(), key_.size());
}

bool PasswordCheck::cheapFromEnvironment() {
    const char* v = std::getenv("LUMOPAGE_SERVICE_CHEAP_HASH");
    // True only for the exact value "1"; unset or any other value keeps the interactive limits.
    return v && std::strcmp(v, "1") == 0;
}

std::string PasswordCheck::hash(const std::string& password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), opslimit_, memlimit_) != 0)
        return {};
    return out;
}

std::string PasswordCheck::pairDigest(const std::string& user, const std::string& password,
                                      const std::string& storedHash) const {
    std::string material;
    appendField(material, user);
    appendField(material, password);
    appendField(material, storedHash);
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(material.data()), material.size(),
                       key_.data(), key_.size());
    // The material holds the plain password, so it is wiped before it is freed.
    sodium_memzero(material.data(), material.size());
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool PasswordCheck::remembered(const std::string& user, const std::string& password,
                               const std::string& storedHash) {
    if (storedHash.empty()) return false;
    std::string digest = pairDigest(user, password, storedHash);
    std::shared_lock lock(mutex_);
    return verified_.count(digest) != 0;
}

bool PasswordCheck::verify(const std::string& user, const std::string& password,
                           const std::string& storedHash) {
    if (storedHash.empty()) return false;
    std::string digest = pairDigest(user, password, storedHash);
    {
        std::shared_lock lock(mutex_);
        if (verified_.count(digest)) return true;
    }
    // The slow hash runs with no lock held, so other threads can still read and insert meanwhile.
    if (crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) != 0)
        return false;
    std::unique_lock lock(mutex_);
    // Clearing everything at 100000 entries bounds memory; afterwards each pair pays the slow hash
    // once more.
    if (verified_.size() >= kMaxRemembered) verified_.clear();
    verified_.insert(std::move(digest));
    return true;
}

}  // namespace lumo
