#pragma once
// The release manifest: the signed statement that says what one release is — its version and,
// for every file, the target name in the program folder, the size, the SHA-256 and whether the
// updater runs it. `lumopage-service release` writes it; the updater installs nothing it does
// not name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/signature.h"

namespace lumo {

inline constexpr const char* kReleaseKind = "lumopage-release 1";

struct ManifestFile {
    std::string name;  // target below the program folder, UTF-8, "/" between folders
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal characters
    bool run = false;    // the updater runs it once written
};

struct ReleaseManifest {
    std::string version;
    std::vector<ManifestFile> files;

    // The file of that name, or nullptr.
    const ManifestFile* find(const std::string& name) const;
};

// The statement of a release: "version=V", then one "file=SHA256 SIZE RUN NAME" per file
// (RUN "1" or "0"; the name last, so it may hold spaces).
Statement releaseStatement(const ReleaseManifest& manifest);

// The manifest a verified statement holds; nullopt when the version is no version text, a
// file line is malformed, a name repeats or there are more than kMaxManifestFiles files.
std::optional<ReleaseManifest> readReleaseManifest(const Statement& statement);

inline constexpr size_t kMaxManifestFiles = 1000;

// The reading template a release brings is written to kDefaultTemplateName, the template that
// "恢复默认" restores; kTemplateName is the user's own and is never replaced.
inline constexpr const char* kTemplateName = "book/bank.html";
inline constexpr const char* kDefaultTemplateName = "book/default.html";

}  // namespace lumo
