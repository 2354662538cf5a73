#pragma once
// Signed statements about one published file, the updater program or the rule file: the
// version it is published as, its size and its SHA-256. The service publishes FILE.statement
// and FILE.statement.sig beside the file; the reader installs the file only when the statement
// verifies, names the version offered, is newer than what is installed and describes the bytes.
#include <optional>
#include <string>
#include <string_view>

#include "base/signature.h"

namespace lumo {

inline constexpr std::string_view kUpdaterStatement = "lumopage-updater 1";
inline constexpr std::string_view kRulesStatement = "lumopage-rules 1";
// The statement's name beside its file; its signature is that name + ".sig".
inline constexpr std::string_view kStatementSuffix = ".statement";

// The statement of that kind for the bytes at the version.
Statement fileStatement(std::string_view kind, std::string_view version, std::string_view bytes);

// True when the statement's size and sha256 are those of the bytes.
bool describes(const Statement& statement, std::string_view bytes);

// True when `offered` is a later version than `installed`. An installed text that is no
// version (a file time of the past, a value an old build stored) counts as older than every
// version, so it can never hold refreshes back; an offered text that is no version is never
// newer.
bool newerVersion(std::string_view offered, std::string_view installed);

// The statement of an offer, only when its signature verifies with the key, it is of the kind,
// its version is exactly `offeredVersion` and that is newer than `installedVersion`.
std::optional<Statement> acceptedStatement(std::string_view text, std::string_view signature,
                                           const PublisherKey& key, std::string_view kind,
                                           std::string_view offeredVersion,
                                           std::string_view installedVersion);

}  // namespace lumo
