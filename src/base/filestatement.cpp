/*
 * Builds and checks statements about one file. fileStatement records version, size and SHA-256;
 * describes compares size and hash with the bytes; acceptedStatement combines signature
 * verification, an exact version match and newerVersion.
 */
#include "base/filestatement.h"

namespace lumo {

Statement fileStatement(std::string_view kind, std::string_view version, std::string_view bytes) {
    Statement s;
    s.kind = kind;
    s.fields = {{"version", std::string(version)},
                {"size", std::to_string(bytes.size())},
                {"sha256", sha256Hex(bytes)}};
    return s;
}

bool describes(const Statement& statement, std::string_view bytes) {
    return statement.value("size") == std::to_string(bytes.size()) &&
           statement.value("sha256") == sha256Hex(bytes);
}

bool newerVersion(std::string_view offered, std::string_view installed) {
    // Comparing the offered text with itself is the validity test: no result means it is not a
    // version.
    if (!compareVersions(offered, offered)) return false;
    auto order = compareVersions(offered, installed);
    // When the installed text is no version, compareVersions gives no order and the offer counts
    // as newer.
    return !order || *order > 0;
}

std::optional<Statement> acceptedStatement(std::string_view text, std::string_view signature,
                                           const PublisherKey& key, std::string_view kind,
                                           std::string_view offeredVersion,
                                           std::string_view installedVersion) {
    // The bytes are not compared here; describes is the separate check against the downloaded
    // file.
    auto statement = verifiedStatement(text, signature, key, kind);
    if (!statement || statement->value("version") != offeredVersion ||
        !newerVersion(offeredVersion, installedVersion))
        return std::nullopt;
    return statement;
}

}  // namespace lumo
