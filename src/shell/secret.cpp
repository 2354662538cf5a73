/*
 * Encrypts and decrypts a short secret with a libsodium secret box under a per-user key kept in a
 * file. loadKey finds the folder from the environment and accepts only a key file of exact size.
 * When asked to create and no file exists at all, it writes a fresh key through makeKey and then
 * reads the file back, so racing creators settle on one key. protectSecret puts a random nonce
 * before the box and returns Base64; unprotectSecret reverses that and fails on any decode, size
 * or authentication error.
 */
#include "shell/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/files.h"

namespace lumo {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The key is wiped with sodium_memzero on every return path, early failures included.
struct KeyGuard {  // the key never outlives its use
    Key key{};
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

std::string keyFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/lumopage";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/lumopage";
    return {};
}

// lstat does not follow links, so a dangling symlink at the key path still counts as present and
// blocks creation.
bool existsNoFollow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool readKey(const std::string& path, Key& key) {
    // O_NOFOLLOW makes a symlink at the key path fail to open instead of being followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    ssize_t n = ::read(fd, key.data(), key.size());
    char extra;
    // The second read must hit end of file, so a longer file is rejected as well as a short one.
    bool exact = n == static_cast<ssize_t>(key.size()) && ::read(fd, &extra, 1) == 0;
    ::close(fd);
    return exact;  // a key file of any other size is left alone, never replaced
}

// Writes a fresh key beside the key file and links it into place: link() never replaces
// an existing file, so when two programs make the key at once both end up with the winner.
bool makeKey(const std::string& folder, const std::string& path) {
    makeDirs(folder.substr(0, folder.rfind('/')));  // ~/.config or $XDG_CONFIG_HOME itself
    // EEXIST is accepted, and an existing folder keeps whatever mode it has.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    static std::atomic<unsigned> counter{0};
    // The process id plus a per-process counter keeps temporary names apart across processes and
    // threads.
    std::string tmp =
        path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    KeyGuard fresh;
    randombytes_buf(fresh.key.data(), fresh.key.size());
    bool ok =
        ::write(fd, fresh.key.data(), fresh.key.size()) == static_cast<ssize_t>(fresh.key.size());
    // ok is tested after each call, so fsync and close still run after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ::link(tmp.c_str(), path.c_str());  // EEXIST: someone else was first
    ::unlink(tmp.c_str());
    return ok;
}

bool loadKey(Key& key, bool create) {
    if (sodium_init() < 0) return false;
    std::string folder = keyFolder();
    if (folder.empty()) return false;
    std::string path = folder + "/secret.key";
    if (readKey(path, key)) return true;
    if (!create || existsNoFollow(path)) return false;
    // Reading back instead of using the fresh bytes picks up whichever key won the link.
    return makeKey(folder, path) && readKey(path, key);
}

}  // namespace

std::string secretKeyPath() {
    std::string folder = keyFolder();
    return folder.empty() ? folder : folder + "/secret.key";
}

std::string protectSecret(const std::string& plain) {
    KeyGuard g;
    if (!loadKey(g.key, true)) return {};
    // Layout: nonce first, then the MAC and ciphertext as crypto_secretbox_easy writes them after
    // it.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          g.key.data());
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), nonce, box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

bool unprotectSecret(const std::string& text, std::string& plain) {
    const size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Shorter text is rejected before the key file is touched: this is the Base64 length of nonce
    // plus MAC, 4 * ceil(overhead / 3).
    if (text.size() < 4 * ((overhead + 2) / 3)) return false;
    KeyGuard g;
    if (!loadKey(g.key, false)) return false;
    // Decoding never yields more bytes than the text has characters, so text.size() is enough
    // room.
    std::string box(text.size(), '\0');
    size_t len = 0;
    auto* bin = reinterpret_cast<unsigned char*>(box.data());
    if (sodium_base642bin(bin, box.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < overhead)
        return false;
    std::string out(len - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                   bin + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, bin, g.key.data()) != 0)
        return false;
    // plain is only assigned after authentication succeeds; on failure it keeps its old value.
    plain = std::move(out);
    return true;
}

}  // namespace lumo
