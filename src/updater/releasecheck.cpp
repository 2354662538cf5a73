#include "updater/releasecheck.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "base/gbk.h"

namespace lumo::updater {

std::optional<std::string> targetPath(const std::string& folder, const std::string& nmGbk) {
    std::string name = gbkToUtf8(nmGbk);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    for (size_t start = 0; start <= name.size();) {
        size_t end = std::min(name.find('/', start), name.size());
        if (std::string_view(name).substr(start, end - start) == "..") return std::nullopt;
        start = end + 1;
    }
    // A name that ends in "/" names a folder, which is no file to write.
    if (name.back() == '/') return std::nullopt;
    return folder + name;
}

bool isProgram(std::string_view bytes) {
    return bytes.starts_with(
               "\x7f"
               "ELF") ||
           bytes.starts_with("#!") || bytes.starts_with("MZ");
}

bool signatureValid(std::string_view bytes, std::string_view signature,
                    std::string_view publisherKeyHex) {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES ||
        publisherKeyHex.size() != key.size() * 2)
        return false;
    size_t len = 0;
    if (sodium_hex2bin(key.data(), key.size(), publisherKeyHex.data(), publisherKeyHex.size(),
                       nullptr, &len, nullptr) != 0 ||
        len != key.size())
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key.data()) == 0;
}

}  // namespace lumo::updater
