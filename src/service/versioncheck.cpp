#include "service/versioncheck.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "service/replies.h"
#include "shell/settings.h"

namespace lumo::service {
namespace {

constexpr size_t kMaxVersionText = 32;

// A version the service may hand out: digits and dots, short. Anything else would end up in
// the settings file and in the next query.
bool versionText(const std::string& v) {
    if (v.empty() || v.size() > kMaxVersionText) return false;
    for (char c : v)
        if (!(c >= '0' && c <= '9') && c != '.') return false;
    return true;
}

bool publisherKey(std::string_view hex,
                  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& key) {
    if (hex.size() != key.size() * 2) return false;
    size_t len = 0;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0)
        return false;
    return len == key.size();
}

bool verified(const std::string& program, const std::string& signature,
              const std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& key) {
    if (signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(program.data()),
                                       program.size(), key.data()) == 0;
}

// Writes an executable file beside the target and renames it into place.
bool installExecutable(const std::string& path, const std::string& bytes) {
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok = ok && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

std::string updaterPath(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "update";
}

UpupResult upup(const ServiceFrame& frame, std::string_view upvid, std::string_view publisherKeyHex,
                const std::string& folder) {
    UpupResult result;
    std::string reply = serviceText(frame.updateUrl(upvid));
    if (!hasMarker(reply, "<ui>") || !hasMarker(reply, "<up>")) return result;
    std::string version = singleValue(reply, "<ui>", "</ui>");
    std::string address = singleValue(reply, "<up>", "</up>");
    if (!versionText(version) || address.empty()) return result;

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
    if (sodium_init() < 0 || !publisherKey(publisherKeyHex, key)) {
        result.status = UpupStatus::NoKey;
        return result;
    }
    std::string program, signature;
    if (!serviceRequest(address, {}, program, kMaxProgramBytes) ||
        !serviceRequest(address + ".sig", {}, signature, kMaxSignatureBytes)) {
        result.status = UpupStatus::FetchFailed;
        return result;
    }
    if (!verified(program, signature, key)) {
        result.status = UpupStatus::SignatureRejected;
        return result;
    }
    if (!installExecutable(updaterPath(folder), program)) {
        result.status = UpupStatus::WriteFailed;
        return result;
    }
    result.status = UpupStatus::Installed;
    result.upvid = version;
    return result;
}

void applyUpup(Settings& settings, const UpupResult& result) {
    if (result.status != UpupStatus::Installed) return;
    settings.put(set::upvid, result.upvid);
    settings.writesetx(set::upvid);
}

CheckupDecision checkupDecision(std::string_view reply, bool manual) {
    if (hasMarker(reply, kUp)) return CheckupDecision::OfferUpdate;
    return manual ? CheckupDecision::AlreadyLatest : CheckupDecision::Silent;
}

CheckupDecision checkup(const ServiceFrame& frame, std::string_view versionid, bool manual) {
    return checkupDecision(serviceText(frame.checkupUrl(versionid)), manual);
}

}  // namespace lumo::service
