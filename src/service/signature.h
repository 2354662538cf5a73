#pragma once
// The publisher's Ed25519 signature on a program the reader or the updater is about to install.
#include <array>
#include <optional>
#include <string_view>

namespace lumo::service {

using PublisherKey = std::array<unsigned char, 32>;

// The public key written as 64 hexadecimal characters; nullopt for anything else, or when
// the crypto library cannot start.
std::optional<PublisherKey> publisherKey(std::string_view hex);

// True when the signature is the key's detached Ed25519 signature of the bytes.
bool signedBy(std::string_view bytes, std::string_view signature, const PublisherKey& key);

}  // namespace lumo::service
