#include "updater/releasecheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/gbk.h"
#include "base/release_manifest.h"

namespace lumo::updater {

std::optional<std::string> targetName(const std::string& nmGbk) {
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
    return name;
}

std::optional<std::string> targetPath(const std::string& folder, const std::string& nmGbk) {
    auto name = targetName(nmGbk);
    if (!name) return std::nullopt;
    return folder + *name;
}

std::optional<std::string> realFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out = real;
    std::free(real);
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return out;
}

std::optional<std::string> pathInside(const std::string& realRoot, const std::string& name) {
    auto inside = [&](const std::string& real) {
        return real == realRoot || real.starts_with(realRoot == "/" ? "/" : realRoot + "/");
    };
    const size_t slash = name.rfind('/');
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    // realpath follows every link on the way, so a linked folder anywhere above the file
    // shows where it really leads.
    auto parent =
        realFolder(slash == std::string::npos ? realRoot : realRoot + "/" + name.substr(0, slash));
    if (!parent || !inside(*parent) || leaf.empty() || leaf == ".") return std::nullopt;
    const std::string path = (*parent == "/" ? "" : *parent) + "/" + leaf;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            // The file is put in place by renaming over the link, yet a link that leads out
            // says someone meant this name to reach outside: refuse it.
            char* real = ::realpath(path.c_str(), nullptr);
            const bool ok = real && inside(real);
            std::free(real);
            if (!ok) return std::nullopt;
        }
    }
    return path;
}

std::optional<Place> placeOf(const std::string& realRoot, const std::string& name) {
    auto path = pathInside(realRoot, name);
    if (!path) return std::nullopt;
    // Compared as real paths, so "./config/set.ini" or a linked folder is the same file.
    auto is = [&](const char* own) { return pathInside(realRoot, own) == path; };
    if (is(kTemplateName)) {
        auto fallback = pathInside(realRoot, kDefaultTemplateName);
        if (!fallback) return std::nullopt;
        return Place{*fallback, *path};
    }
    for (const char* own : {"config/set.ini", "db/book.dat", "db/searchset.dat", "skins/skin.txt"})
        if (is(own)) return Place{"", *path};
    return Place{*path, ""};
}

bool isProgram(std::string_view bytes) {
    return bytes.starts_with(
               "\x7f"
               "ELF") ||
           bytes.starts_with("#!") || bytes.starts_with("MZ");
}

}  // namespace lumo::updater
