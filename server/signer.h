#pragma once
// Publisher signatures (Ed25519, libsodium) for the updater and the release programs.
// A key file holds the secret key as hexadecimal text; "FILE.pub" beside it the public
// key, also hexadecimal (the value the reader's build takes). A signature is the file's
// name followed by ".sig": the 64 raw bytes of a detached signature.
#include <string>

namespace lumo {

class Signer {
  public:
    // Writes keyFile (owner-only) and keyFile + ".pub"; false with a reason.
    static bool keygen(const std::string& keyFile, std::string& publicHex, std::string& error);
    // Writes target + ".sig".
    static bool signFile(const std::string& keyFile, const std::string& target, std::string& error);
    static bool verify(const std::string& bytes, const std::string& signature,
                       const std::string& publicHex);
};

}  // namespace lumo
