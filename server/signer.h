#pragma once
// Publisher signatures (Ed25519, libsodium) for the updater, the rule file and the release.
// A key file holds the secret key as hexadecimal text; "FILE.pub" beside it the public
// key, also hexadecimal (the value the reader's build takes). A signature is the file's
// name followed by ".sig": the 64 raw bytes of a detached signature.
#include <string>
#include <string_view>

namespace lumo {

class Signer {
  public:
    // Writes keyFile (owner-only) and keyFile + ".pub"; false with a reason.
    static bool keygen(const std::string& keyFile, std::string& publicHex, std::string& error);
    // Writes target + ".sig".
    static bool signFile(const std::string& keyFile, const std::string& target, std::string& error);
    // Writes the text (a statement) to path and its signature to path + ".sig".
    static bool writeSigned(const std::string& keyFile, const std::string& path,
                            const std::string& text, std::string& error);
    // Writes target + ".statement", the statement of that kind naming the version and
    // target's size and SHA-256, and its ".sig". False with a reason, also for a version that
    // is not dotted numbers.
    static bool signStatement(const std::string& keyFile, const std::string& target,
                              std::string_view kind, const std::string& version,
                              std::string& error);
    static bool verify(const std::string& bytes, const std::string& signature,
                       const std::string& publicHex);
};

}  // namespace lumo
