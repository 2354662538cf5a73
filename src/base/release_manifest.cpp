/*
 * Converts between ReleaseManifest and a Statement of kReleaseKind, with one "file" field per file
 * in the form "sha256 size run name". Reading rejects the whole manifest on a wrong kind, a second
 * version, a bad or duplicate file line, too many files, or a version compareVersions cannot
 * order; fields with other keys are ignored.
 */
#include "base/release_manifest.h"

#include <algorithm>
#include <set>

namespace lumo {
namespace {

// The length must match exactly and only lower-case digits count, so an upper-case hash is
// rejected.
bool lowerHex(const std::string& s, size_t length) {
    return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::uint64_t> sizeText(const std::string& s) {
    // Twelve digits are far more than any release file the updater takes.
    if (s.empty() || s.size() > 12 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(s);
}

std::optional<ManifestFile> fileLine(const std::string& line) {
    // Only the first three spaces split the line; the name is the rest and may itself hold spaces,
    // as in "<hash> 1024 1 bin/a b" giving the name "bin/a b".
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
    // A line with fewer than three spaces has no name field.
    if (c == std::string::npos) return std::nullopt;
    ManifestFile f;
    f.sha256 = line.substr(0, a);
    auto size = sizeText(line.substr(a + 1, b - a - 1));
    std::string run = line.substr(b + 1, c - b - 1);
    f.name = line.substr(c + 1);
    if (!lowerHex(f.sha256, 64) || !size || (run != "0" && run != "1") || f.name.empty())
        return std::nullopt;
    f.size = *size;
    f.run = run == "1";
    return f;
}

}  // namespace

// Returns the first file with that name, as a pointer into files that lasts only as long as the
// vector is left unchanged.
const ManifestFile* ReleaseManifest::find(const std::string& name) const {
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const ManifestFile& f) { return f.name == name; });
    return it == files.end() ? nullptr : &*it;
}

Statement releaseStatement(const ReleaseManifest& manifest) {
    Statement s{kReleaseKind, {{"version", manifest.version}}};
    // Files are written in manifest order, in the same form fileLine parses.
    for (const auto& f : manifest.files)
        s.fields.emplace_back("file", f.sha256 + " " + std::to_string(f.size) + " " +
                                          (f.run ? "1" : "0") + " " + f.name);
    return s;
}

std::optional<ReleaseManifest> readReleaseManifest(const Statement& statement) {
    if (statement.kind != kReleaseKind) return std::nullopt;
    ReleaseManifest m;
    std::set<std::string> names;
    for (const auto& [key, value] : statement.fields) {
        if (key == "version") {
            if (!m.version.empty()) return std::nullopt;
            m.version = value;
        } else if (key == "file") {
            auto f = fileLine(value);
            // Duplicate names and any file past kMaxManifestFiles fail the whole manifest, not
            // just that line.
            if (!f || !names.insert(f->name).second || m.files.size() >= kMaxManifestFiles)
                return std::nullopt;
            m.files.push_back(std::move(*f));
        }
    }
    // The same self-comparison test as newerVersion rejects a version that is not a version.
    if (!compareVersions(m.version, m.version)) return std::nullopt;
    return m;
}

}  // namespace lumo
