#include "updater/releasecheck.h"

#include <algorithm>

#include "base/gbk.h"
#include "base/signature.h"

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
    const auto key = publisherKey(publisherKeyHex);
    return key && signedBy(bytes, signature, *key);
}

}  // namespace lumo::updater
