// The release manifest as the updater reads it: a file line it cannot read exactly, or a name
// that repeats, refuses the whole manifest.
#include "base/release_manifest.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

// Sixty-four lower-case hex characters, the shape of hash the reader accepts; the failing cases
// change only its case or length.
const std::string kHash(64, 'a');

// One version field followed by one "file" field per line, so each case can break a single thing.
Statement withFiles(std::vector<std::string> lines, std::string version = "1.01") {
    Statement s{kReleaseKind, {{"version", version}}};
    for (auto& l : lines) s.fields.emplace_back("file", l);
    return s;
}

TEST(ReleaseManifest, WrittenAndReadBack) {
    ReleaseManifest m{
        "2.0.1", {{"lumopage", 12, sha256Hex("x"), false}, {"skins/blue sky.skn", 0, kHash, true}}};
    // The manifest is written as a statement and read back. A name with a space, a zero size and a
    // set run flag survive the round trip.
    auto read = readReleaseManifest(releaseStatement(m));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, "2.0.1");
    ASSERT_EQ(read->files.size(), 2u);
    EXPECT_EQ(read->files[1].name, "skins/blue sky.skn");
    EXPECT_EQ(read->files[1].size, 0u);
    EXPECT_TRUE(read->files[1].run);
    EXPECT_EQ(read->find("lumopage")->size, 12u);
    // find matches whole names only, so a prefix of "skins/blue sky.skn" gives null.
    EXPECT_EQ(read->find("skins/blue"), nullptr);
}

TEST(ReleaseManifest, MalformedIsRefusedWhole) {
    struct Case {
        const char* what;
        Statement statement;
    } cases[] = {
        {"another kind", Statement{"lumopage-rules 1", {{"version", "1.01"}}}},
        {"no version", Statement{kReleaseKind, {}}},
        {"a version that is none", withFiles({}, "1.x")},
        {"two versions", Statement{kReleaseKind, {{"version", "1.01"}, {"version", "9.00"}}}},
        {"upper-case hash", withFiles({std::string(64, 'A') + " 1 0 a"})},
        {"short hash", withFiles({std::string(63, 'a') + " 1 0 a"})},
        {"size not a number", withFiles({kHash + " -1 0 a"})},
        {"size too long", withFiles({kHash + " 1234567890123 0 a"})},
        {"run flag not 0 or 1", withFiles({kHash + " 1 yes a"})},
        {"no name", withFiles({kHash + " 1 0 "})},
        {"fields missing", withFiles({kHash + " 1"})},
        {"a name twice", withFiles({kHash + " 1 0 a", kHash + " 2 1 a"})},
    };
    // Every case must read back as nothing, never as a partial manifest. A file line is hash,
    // size, run flag and name, separated by spaces.
    for (const auto& c : cases) EXPECT_FALSE(readReleaseManifest(c.statement)) << c.what;
}

}  // namespace
