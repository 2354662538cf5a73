/*
 * Creates Ed25519 key pairs with libsodium, signs file contents or statement text with a secret
 * key held as hex in a key file, and checks detached signatures against a hex public key. Every
 * signing path goes through signBytes, which reads and decodes the key afresh on each call and
 * wipes the key text and decoded key afterwards. Each public entry point starts libsodium itself,
 * and outputs are written beside their input as a ".sig" or ".statement" file.
 */
#include "server/signer.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <vector>

#include "base/files.h"
#include "base/filestatement.h"

namespace lumo {
namespace {

std::string toHex(const unsigned char* p, size_t n) {
    // sodium_bin2hex writes a terminating NUL, so the buffer needs 2n+1 chars and the resize drops
    // it: a 32-byte public key gives 65 chars, trimmed to 64 hex digits.
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), p, n);
    hex.resize(n * 2);
    return hex;
}

bool fromHex(const std::string& hex, std::vector<unsigned char>& out, size_t expected) {
    out.assign(expected, 0);
    size_t len = 0;
    const char* end = nullptr;
    // Spaces and line ends are skipped, so the trailing newline that keygen writes is accepted.
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), " \r\n", &len, &end) != 0)
        return false;
    // A shorter result fails too: a 64-byte secret key must decode from exactly 128 hex digits.
    return len == expected;
}

// Writes a file that only its owner may read.
bool writePrivate(const std::string& path, const std::string& text) {
    // O_EXCL turns an existing file into an error instead of overwriting it, and mode 0600 applies
    // from creation.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close is evaluated first, so the descriptor is closed even after a short or failed write.
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

bool Signer::keygen(const std::string& keyFile, std::string& publicHex, std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return false;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string secretHex = toHex(sk, sizeof sk) + "\n";
    // The raw secret key is wiped as soon as its hex copy exists, and the hex copy is wiped after
    // the write whether it succeeded or not.
    sodium_memzero(sk, sizeof sk);
    publicHex = toHex(pk, sizeof pk);
    bool ok = writePrivate(keyFile, secretHex);
    sodium_memzero(secretHex.data(), secretHex.size());
    if (!ok) {
        error = "cannot create " + keyFile + " (does it exist already?)";
        return false;
    }
    // Runs only after the secret file was created; if this write fails, the secret key file stays
    // on disk.
    if (!writeFileAtomic(keyFile + ".pub", publicHex + "\n")) {
        error = "cannot write " + keyFile + ".pub";
        return false;
    }
    return true;
}

namespace {

// The detached signature of the bytes with the secret key in keyFile; false with a reason.
bool signBytes(const std::string& keyFile, const std::string& bytes, std::string& signature,
               std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return false;
    }
    std::string keyText;
    std::vector<unsigned char> sk;
    bool read = readFileBytes(keyFile, keyText) && fromHex(keyText, sk, crypto_sign_SECRETKEYBYTES);
    // The key text is wiped whether or not decoding worked.
    sodium_memzero(keyText.data(), keyText.size());
    if (!read) {
        sodium_memzero(sk.data(), sk.size());
        error = "cannot read a secret key from " + keyFile;
        return false;
    }
    signature.assign(crypto_sign_BYTES, '\0');
    // The signature is filled in place and is always crypto_sign_BYTES (64) bytes, so no length
    // output is needed.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         sk.data());
    sodium_memzero(sk.data(), sk.size());
    return true;
}

}  // namespace

bool Signer::signFile(const std::string& keyFile, const std::string& target, std::string& error) {
    std::string bytes, signature;
    if (!readFileBytes(target, bytes)) {
        error = "cannot read " + target;
        return false;
    }
    if (!signBytes(keyFile, bytes, signature, error)) return false;
    if (!writeFileAtomic(target + ".sig", signature)) {
        error = "cannot write " + target + ".sig";
        return false;
    }
    return true;
}

bool Signer::writeSigned(const std::string& keyFile, const std::string& path,
                         const std::string& text, std::string& error) {
    std::string signature;
    if (!signBytes(keyFile, text, signature, error)) return false;
    // The text is written before its signature, and either failure gives the same message naming
    // path.
    if (!writeFileAtomic(path, text) || !writeFileAtomic(path + ".sig", signature)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool Signer::signStatement(const std::string& keyFile, const std::string& target,
                           std::string_view kind, const std::string& version, std::string& error) {
    std::string bytes;
    if (!readFileBytes(target, bytes)) {
        error = "cannot read " + target;
        return false;
    }
    // The version is passed as both arguments, and a false result is reported as a malformed
    // version before anything is written.
    if (!compareVersions(version, version)) {
        error = "the version " + version + " is not dotted numbers (such as 1.05)";
        return false;
    }
    return writeSigned(keyFile, target + std::string(kStatementSuffix),
                       writeStatement(fileStatement(kind, version, bytes)), error);
}

bool Signer::verify(const std::string& bytes, const std::string& signature,
                    const std::string& publicHex) {
    // A signature of any length other than 64 bytes fails before the key is decoded.
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES) return false;
    std::vector<unsigned char> pk;
    if (!fromHex(publicHex, pk, crypto_sign_PUBLICKEYBYTES)) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), pk.data()) == 0;
}

}  // namespace lumo
