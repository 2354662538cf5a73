/*
 * Decodes the publisher key from hexadecimal and checks detached Ed25519 signatures with
 * libsodium.
 */
#include "service/signature.h"

#include <sodium.h>

namespace lumo::service {

// Fails the build if the key type's size ever differs from libsodium's public key size.
static_assert(std::tuple_size_v<PublisherKey> == crypto_sign_PUBLICKEYBYTES);

std::optional<PublisherKey> publisherKey(std::string_view hex) {
    PublisherKey key{};
    // The length is checked first, so anything but exactly 64 characters fails without decoding.
    if (sodium_init() < 0 || hex.size() != key.size() * 2) return std::nullopt;
    size_t len = 0;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) !=
            0 ||
        len != key.size())
        return std::nullopt;
    return key;
}

bool signedBy(std::string_view bytes, std::string_view signature, const PublisherKey& key) {
    // A signature of any length other than crypto_sign_BYTES is refused before verifying.
    if (signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key.data()) == 0;
}

}  // namespace lumo::service
