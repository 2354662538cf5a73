#pragma once
// The publisher's Ed25519 signatures, and the signed statements that bind what a download may
// be (its version, and the size and SHA-256 of each file) to the publisher key. Everything the
// reader or the updater installs from the network goes through one of these first.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo {

using PublisherKey = std::array<unsigned char, 32>;

// The public key written as 64 hexadecimal characters; nullopt for anything else, or when
// the crypto library cannot start.
std::optional<PublisherKey> publisherKey(std::string_view hex);

// True when the signature is the key's detached Ed25519 signature of the bytes.
bool signedBy(std::string_view bytes, std::string_view signature, const PublisherKey& key);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view bytes);

// Versions are digits and dots ("1.05", "12"). Compared part by part as numbers, a missing
// part counting 0: -1, 0 or 1; nullopt when either is no version text (empty, another
// character, an empty part, a part longer than 9 digits, more than 16 parts).
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// A statement: a first line naming its kind, then "key=value" lines in order (a key may
// repeat). Text, UTF-8, lines ended by LF; no CR or NUL anywhere.
struct Statement {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields;

    // The first value of the key; "" when there is none.
    std::string value(std::string_view key) const;
    // Every value of the key, in order.
    std::vector<std::string> values(std::string_view key) const;
};

constexpr size_t kMaxStatementBytes = 1u << 20;
constexpr size_t kSignatureBytes = 64;

// The statement's text; empty when a kind or key is empty or holds "=", or any part holds a
// line break, CR or NUL.
std::string writeStatement(const Statement& statement);

// The statement in text WITHOUT any signature check, when its kind is the one expected: for the
// publisher's own tools, which show what they publish. Never the ground for installing anything.
std::optional<Statement> readStatement(std::string_view text, std::string_view kind);

// The statement in text, read only after its signature verifies with the key and only when
// its kind is the one expected. nullopt for a bad signature, another kind, text over
// kMaxStatementBytes, or a line that is not "key=value".
std::optional<Statement> verifiedStatement(std::string_view text, std::string_view signature,
                                           const PublisherKey& key, std::string_view kind);

}  // namespace lumo
