// Skin files: the lines found in a definition, the order they are applied in, and damaged or
// hostile files that keep what was read before the damage.
#include "appearance/skinfile.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumo;
using namespace lumo::skin;

namespace {

std::string skinOf(const std::string& definition, const std::string& area = "") {
    return writeSkin(definition, area);
}

std::vector<SkinStep::Kind> kinds(const SkinRead& r) {
    std::vector<SkinStep::Kind> out;
    for (const auto& s : r.steps) out.push_back(s.kind);
    return out;
}

const std::string kMain = "[M/30,10,5,5,#102030,#a0b0c0]";
const std::string kPanel = "[B/4,#ffffff,#000000,3,0,0,30,0,0,0,0,0,0]";

}  // namespace

TEST(SkinFile, LinesAreFoundAnywhereAndAppliedMainPanelsPictures) {
    // Pictures first in the text, other text around: the order is still M, B..., P...
    const std::string area = "BMxxxx";
    const std::string def = "skin by someone [P/0,1,1,2,3,4,5,6,0,6] text " + kPanel +
                            "\r\n[b/8,#010203,#040506,12,1,2,3,4,5,6,9,9,0]" + kMain;
    SkinRead r = readSkin(skinOf(def, area));
    ASSERT_TRUE(r.complete) << r.error;
    EXPECT_EQ(kinds(r), (std::vector<SkinStep::Kind>{SkinStep::Main, SkinStep::Panel,
                                                     SkinStep::Panel, SkinStep::Picture}));
    EXPECT_EQ(r.steps[0].main,
              (MainLine{30, 10, 5, 5, rgb(0x10, 0x20, 0x30), rgb(0xa0, 0xb0, 0xc0)}));
    // Lower-case letter, direction 12 taken as 0; field 13 "0" means no picture, so the
    // style field is not read.
    EXPECT_EQ(r.steps[2].panel.code, 8);
    EXPECT_EQ(r.steps[2].panel.direction, 0);
    EXPECT_EQ(r.steps[2].panel.style, 0);
    EXPECT_EQ(r.steps[2].panel.distances, (Distances{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(r.steps[2].pictureBytes.empty());
    const PictureLine& p = r.steps[3].picture;
    EXPECT_EQ(p.code, 0);
    EXPECT_TRUE(p.stretch);
    EXPECT_EQ(p.distances, (Distances{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.steps[3].pictureBytes, area);
}

TEST(SkinFile, LineBreaksCarryNoMeaningAndOnlyTheFirstMainLineCounts) {
    const std::string oneLine = kMain + kPanel + "[M/1,1,1,1,#000000,#000000]";
    const std::string split =
        "[M/30,\r\n10,5,\n5,#102030,#a0\r\nb0c0]\r\n[B/4,#ffffff,\n#000000,3,0,0,30,0,0,0,0,0,0]"
        "[M/1,1,1,1,#000000,#000000]";
    SkinRead a = readSkin(skinOf(oneLine)), b = readSkin(skinOf(split));
    ASSERT_TRUE(a.complete && b.complete);
    ASSERT_EQ(a.steps.size(), 2u);
    ASSERT_EQ(b.steps.size(), 2u);
    EXPECT_EQ(a.steps[0].main, b.steps[0].main);
    EXPECT_EQ(b.steps[0].main.top, 30);
    EXPECT_EQ(a.steps[1].panel.distances, b.steps[1].panel.distances);
}

TEST(SkinFile, FieldsRunOnIntoTheFollowingText) {
    // A P line one field short takes the next line's first field: the shortest reading.
    auto lines = findLines("[P/1,2,3,4,5,6,7,8,9][P/a,b,c,d,e,f,g,h,i,j]", 'P');
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fields[8], "9][P/a");
    EXPECT_EQ(lines[0].fields[9], "b,c,d,e,f,g,h,i,j");
    // Without a closing bracket after its fields a line is no line.
    EXPECT_TRUE(findLines("[M/1,2,3,4,5,6", 'M').empty());
    EXPECT_TRUE(findLines("[M/1,2,3]", 'M').empty());
}

TEST(SkinFile, DamagedFilesKeepWhatWasReadBeforeTheDamage) {
    const std::string pic = "GIF89a....";
    const std::string panels =
        "[B/0,#000000,#000000,0,0,0,1,0,0,1,0,0,10]"   // fine
        "[B/0,#000000,#000000,0,0,0,1,0,0,1,0,5,10]";  // runs past
    struct Case {
        const char* what;
        std::string file;
        size_t stepsKept;
    };
    const std::string whole = skinOf(kMain + panels + "[P/0,0,0,0,1,0,0,1,0,4]", pic);
    const Case cases[] = {
        {"empty file", "", 0},
        {"length only", whole.substr(0, 3), 0},
        {"definition cut", whole.substr(0, 20), 0},
        {"huge length", std::string("\xff\xff\xff\xff", 4) + kMain, 0},
        {"picture past the end", whole, 2},
        {"picture area cut", whole.substr(0, whole.size() - 3), 1},
        {"bad margin", skinOf("[M/3x,0,0,0,#000000,#000000]" + kPanel), 0},
        {"bad distance in the second panel",
         skinOf(kMain + kPanel + "[B/0,#0,#0,0,0,0,zz,0,0,0,0,0,0]" + kPanel), 2},
        {"bad position code", skinOf(kMain + "[P/x,0,0,0,1,0,0,1,0,4]", pic), 1},
        {"picture of length 0", skinOf(kMain + "[P/0,0,0,0,1,0,0,1,0,0]", pic), 1},
        {"negative offset", skinOf(kMain + "[P/0,0,0,0,1,0,0,1,-1,4]", pic), 1},
        {"offset beyond 32 bits", skinOf(kMain + "[P/0,0,0,0,1,0,0,1,99999999999,4]", pic), 1},
    };
    for (const auto& c : cases) {
        SkinRead r = readSkin(c.file);
        EXPECT_FALSE(r.complete) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
        EXPECT_EQ(r.steps.size(), c.stepsKept) << c.what;
        // A damaged skin that still gives something is a skin; one that gives nothing is not.
        EXPECT_EQ(isReadableSkin(c.file), c.stepsKept > 0) << c.what;
    }
    EXPECT_FALSE(isReadableSkin("<html>busy</html>"));
    EXPECT_FALSE(isReadableSkin(skinOf("no lines at all")));
}

TEST(SkinFile, HostileValuesAreBounded) {
    // Huge sizes are clamped, margins too; a position code that names no position is kept as
    // "not placed"; the number of elements is capped.
    SkinRead r =
        readSkin(skinOf("[M/99999,-5,12,300,#,#]"
                        "[B/9,#0,#0,0,2000000000,0,-2000000000,0,0,0,0,0,0]"));
    ASSERT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.steps[0].main, (MainLine{kMaxMargin, 0, 12, kMaxMargin, 0, 0}));
    EXPECT_EQ(r.steps[1].panel.code, -1);
    EXPECT_EQ(r.steps[1].panel.distances.top, kMaxDistance);
    EXPECT_EQ(r.steps[1].panel.distances.height, -kMaxDistance);

    std::string many;
    for (size_t i = 0; i < kMaxElements + 10; ++i) many += kPanel;
    r = readSkin(skinOf(many));
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.steps.size(), kMaxElements);

    // Many openings with commas but no closing bracket: read in one pass, nothing found.
    std::string open(200000, ',');
    for (size_t i = 0; i < open.size(); i += 16) open.replace(i, 3, "[B/");
    r = readSkin(skinOf(open));
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.steps.empty());
}

TEST(SkinFile, GbkTextIsReadAsCharacters) {
    // 0x81 0x5B is one GBK character whose second byte is "[": no line starts there.
    SkinRead r = readSkin(skinOf("\x81[M/1,2,3,4,#000000,#000000]"));
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.steps.empty());
    r = readSkin(skinOf("\x81\x81[M/1,2,3,4,#000000,#000000]"));
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].main.top, 1);
}

TEST(SkinFile, NumbersAndCodes) {
    EXPECT_EQ(skinNumber(" 42 "), 42);
    EXPECT_EQ(skinNumber("-7"), -7);
    EXPECT_EQ(skinNumber("+7"), 7);
    for (const char* bad : {"", " ", "4 2", "0x10", "1.5", "99999999999", "#1"})
        EXPECT_FALSE(skinNumber(bad).has_value()) << bad;
    for (int n : {1, 5, 9}) EXPECT_EQ(getgd(n), n);
    for (int n : {0, 10, -1}) EXPECT_EQ(getgd(n), 0);
    for (int n : {1, 4}) EXPECT_EQ(getis(n), n);
    for (int n : {0, 5, -3}) EXPECT_EQ(getis(n), 0);
}
