/*
 * Checks publisher signatures, hashes bytes and reads signed statements through libsodium, and
 * compares version texts. verifiedStatement is the way in for downloaded text: it checks the size,
 * then the detached Ed25519 signature over the exact bytes, and only then parses with
 * readStatement. writeStatement produces the same line form that readStatement parses. The
 * static_asserts tie the header's key and signature sizes to the library's constants.
 */
#include "base/signature.h"

#include <sodium.h>

namespace lumo {

static_assert(std::tuple_size_v<PublisherKey> == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);

std::optional<PublisherKey> publisherKey(std::string_view hex) {
    PublisherKey key{};
    // sodium_init is negative only on failure and may be called again. The length test rejects odd
    // or short text before conversion: 64 characters for 32 bytes.
    if (sodium_init() < 0 || hex.size() != key.size() * 2) return std::nullopt;
    size_t len = 0;
    // A non-hex character stops the conversion early, so a failing return or a len below 32
    // rejects the key.
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) !=
            0 ||
        len != key.size())
        return std::nullopt;
    return key;
}

bool signedBy(std::string_view bytes, std::string_view signature, const PublisherKey& key) {
    // Anything but exactly 64 bytes is refused without verifying; the library call gives 0 only
    // for a valid signature.
    if (signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key.data()) == 0;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

namespace {

// The parts of a version text; nullopt when it is none.
std::optional<std::vector<unsigned long>> versionParts(std::string_view v) {
    // Example: "1.05" splits into "1" and "05", giving {1, 5}, while "1." fails on its empty last
    // part. Nine digits at most keep n below 10^9, inside unsigned long, and the count test before
    // each push caps the parts at 16.
    std::vector<unsigned long> parts;
    if (v.empty()) return std::nullopt;
    size_t start = 0;
    while (true) {
        size_t dot = v.find('.', start);
        std::string_view part = v.substr(start, dot == std::string_view::npos ? v.npos : dot - start);
        if (part.empty() || part.size() > 9 || parts.size() == 16) return std::nullopt;
        unsigned long n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<unsigned long>(c - '0');
        }
        parts.push_back(n);
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool cleanPart(std::string_view s) {
    // The explicit length 3 keeps the NUL in the set; read as a C string the literal would end
    // before it.
    return s.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
    auto pa = versionParts(a), pb = versionParts(b);
    if (!pa || !pb) return std::nullopt;
    // The shorter list counts as padded with 0: "1.2" equals "1.2.0", and "1.10" is greater than
    // "1.9" because 10 > 9.
    for (size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
        unsigned long x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string Statement::value(std::string_view key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return {};
}

std::vector<std::string> Statement::values(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : fields)
        if (k == key) out.push_back(v);
    return out;
}

std::string writeStatement(const Statement& statement) {
    if (statement.kind.empty() || !cleanPart(statement.kind)) return {};
    std::string text = statement.kind + "\n";
    for (const auto& [k, v] : statement.fields) {
        if (k.empty() || k.find('=') != std::string::npos || !cleanPart(k) || !cleanPart(v))
            return {};
        text += k + "=" + v + "\n";
    }
    return text;
}

std::optional<Statement> readStatement(std::string_view text, std::string_view kind) {
    if (text.size() > kMaxStatementBytes) return std::nullopt;
    if (text.find('\r') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    Statement s;
    size_t start = 0;
    bool first = true;
    // Each line splits at its first "=", so "file=ab 1 0 a=b" gives key "file" and value "ab 1 0
    // a=b". A final LF adds no empty line, but an empty line inside fails for lack of "=".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            s.kind = line;
            first = false;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == 0 || eq == std::string_view::npos) return std::nullopt;
        s.fields.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    if (first || s.kind != kind) return std::nullopt;
    return s;
}

std::optional<Statement> verifiedStatement(std::string_view text, std::string_view signature,
                                           const PublisherKey& key, std::string_view kind) {
    // The size limit is checked before hashing, so oversized text is never verified or parsed.
    if (text.size() > kMaxStatementBytes || !signedBy(text, signature, key)) return std::nullopt;
    return readStatement(text, kind);
}

}  // namespace lumo
