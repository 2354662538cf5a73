#pragma once
// Protection of a secret at rest (the proxy password): libsodium secret-box under a
// per-user key file, so the reader and the updater of one user read the same value.
#include <string>

namespace lumo {

// The key file: $XDG_CONFIG_HOME/lumopage/secret.key, or $HOME/.config/lumopage/secret.key
// when XDG_CONFIG_HOME is unset or empty. Tests point XDG_CONFIG_HOME at a temporary folder.
// Empty when neither variable is set.
std::string secretKeyPath();

// Base64 of nonce + ciphertext. Makes the key file (32 random bytes, mode 0600, in a
// folder of mode 0700) on first use. Empty when no key is available.
std::string protectSecret(const std::string& plain);

// True and the plain text when the text is a value protectSecret made under this key.
// Never creates the key file.
bool unprotectSecret(const std::string& text, std::string& plain);

}  // namespace lumo
