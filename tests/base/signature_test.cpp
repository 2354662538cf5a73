/*
 * Checks version comparison, signed statements and hashing. KeyPair makes a fresh libsodium
 * Ed25519 key pair for each instance, so a test can sign with one key and verify against another.
 * The statement test writes a statement to text and signs that exact text. It then checks that
 * verifiedStatement returns the fields only when the signature, the publisher key and the expected
 * kind all match.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "base/signature.h"

using namespace lumo;

namespace {

struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        // sodium_init returns 0, or 1 once already initialised, so every KeyPair after the first
        // still passes.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    PublisherKey key() const {
        PublisherKey k;
        std::copy(std::begin(pk), std::end(pk), k.begin());
        return k;
    }
    std::string sign(std::string_view text) const {
        // A detached signature is crypto_sign_BYTES raw bytes kept in a string; the null length
        // pointer skips reporting its size.
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
        return sig;
    }
};

}  // namespace

TEST(VersionTest, ComparesDottedNumbersPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        // nullopt means the two strings cannot be compared because one of them is not a version.
        std::optional<int> want;
    } cases[] = {
        {"1.05", "1.05", 0},  {"1.10", "1.9", 1},   {"1.9", "1.10", -1}, {"2", "1.99", 1},
        {"1.0", "1", 0},      {"1.00.1", "1", 1},   {"9999999999", "1", std::nullopt},
        {"", "1", std::nullopt}, {"1..2", "1", std::nullopt}, {"1.a", "1", std::nullopt},
        {".1", "1", std::nullopt}, {"1.", "1", std::nullopt}, {"-1", "1", std::nullopt},
    };
    // Parts compare as numbers, not text: "1.10" beats "1.9". Missing parts count as zero, so
    // "1.0" equals "1" and "1.00.1" beats "1". Empty parts, letters, signs and an overlong part
    // give no answer.
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(StatementTest, RoundTripsOnlyWithTheKeysSignatureAndKind) {
    KeyPair publisher, other;
    Statement s{"lumopage-release 1", {{"version", "1.02"}, {"file", "a b=c"}, {"file", "d"}}};
    const std::string text = writeStatement(s);
    // Kind on the first line, then key=value lines in order. A value may itself hold '=', as "a
    // b=c" does.
    ASSERT_EQ(text, "lumopage-release 1\nversion=1.02\nfile=a b=c\nfile=d\n");

    auto back = verifiedStatement(text, publisher.sign(text), publisher.key(), "lumopage-release 1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("version"), "1.02");
    EXPECT_EQ(back->values("file"), (std::vector<std::string>{"a b=c", "d"}));
    EXPECT_EQ(back->value("missing"), "");

    // Each refusal changes one thing: the signing key, the expected kind, one byte of the text
    // after signing, or a correctly signed line without '='.
    EXPECT_FALSE(verifiedStatement(text, other.sign(text), publisher.key(), "lumopage-release 1"));
    EXPECT_FALSE(verifiedStatement(text, publisher.sign(text), publisher.key(), "lumopage-rules 1"));
    std::string changed = text;
    changed[changed.find("1.02")] = '9';
    EXPECT_FALSE(verifiedStatement(changed, publisher.sign(text), publisher.key(),
                                   "lumopage-release 1"));
    const std::string bad = "lumopage-release 1\nno equals sign\n";
    EXPECT_FALSE(verifiedStatement(bad, publisher.sign(bad), publisher.key(), "lumopage-release 1"));
}

TEST(StatementTest, RefusesToWriteWhatWouldReadBackAsAnotherLine) {
    // A value with a newline would read back as an extra line, a key with '=' would split
    // elsewhere, and an empty kind leaves no header; each writes nothing.
    EXPECT_EQ(writeStatement({"k", {{"version", "1\nfile=x"}}}), "");
    EXPECT_EQ(writeStatement({"k", {{"a=b", "c"}}}), "");
    EXPECT_EQ(writeStatement({"", {}}), "");
}

TEST(StatementTest, HashesAsLowerCaseHex) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
