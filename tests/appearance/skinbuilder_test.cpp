// The skin builder: pictures placed once and addressed by offset and length, sources the
// reader would stop in refused, and the shipped skins built by the program and read whole.
#include "appearance/skinbuilder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "appearance/skinfile.h"
#include "base/files.h"

using namespace lumo;
using namespace lumo::skin;

namespace {

// The eight signature bytes of a PNG and the six-character GIF opening, each followed by filler:
// the first test shows the builder placing these although they are not whole pictures, while
// "hello" is refused as not a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-a-png";
const std::string kGif = "GIF89a-and-more";

// The map is captured by value, so the loader keeps working after the argument is gone; a name not
// in the map gives nullopt, which the builder must refuse as a missing picture.
PictureLoader loaderOf(std::map<std::string, std::string> files) {
    return [files](const std::string& name) -> std::optional<std::string> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

// One M, one B and two P lines give four steps; the panel and the last picture both name a.png and
// must come back with the same bytes and offset.
TEST(SkinBuilder, PicturesArePlacedOnceAndAddressed) {
    const std::string source =
        "# a comment line, left out\n"
        "[M/4,4,4,4,#000000,#808080]\n"
        "[B/4,#ffffff,#eeeeee,3,0,0,30,0,0,0,4,{pic:a.png}]\n"
        "  # indented comment\n"
        "[P/2,0,0,0,10,0,0,10,{pic:b.gif}]\n"
        "[P/3,1,0,0,10,0,0,10,{pic:a.png}]\n";
    BuildResult r = buildSkin(source, loaderOf({{"a.png", kPng}, {"b.gif", kGif}}));
    ASSERT_FALSE(r.skin.empty()) << r.error;
    SkinRead read = readSkin(r.skin);
    ASSERT_TRUE(read.complete) << read.error;
    ASSERT_EQ(read.steps.size(), 4u);
    EXPECT_EQ(read.steps[1].pictureBytes, kPng);
    EXPECT_EQ(read.steps[1].panel.style, 4);
    EXPECT_EQ(read.steps[2].pictureBytes, kGif);
    EXPECT_EQ(read.steps[3].pictureBytes, kPng);
    // A panel keeps its offset in panel.pictureOffset and a picture line in picture.pictureOffset;
    // equal offsets show that a.png was placed once and addressed twice.
    EXPECT_EQ(read.steps[3].picture.pictureOffset, read.steps[1].panel.pictureOffset);
    // The picture area holds each picture once.
    const size_t length =
        static_cast<unsigned char>(r.skin[0]) | static_cast<unsigned char>(r.skin[1]) << 8;
    // The skin opens with a four-byte little-endian length of the definition (only the low two
    // bytes are read, as this definition is short), then the definition, then each distinct
    // picture once: 4 + length + png + gif.
    EXPECT_EQ(r.skin.size(), 4 + length + kPng.size() + kGif.size());
    // Comment lines, indented ones too, do not reach the built definition.
    EXPECT_EQ(r.skin.find("comment"), std::string::npos);
}

// Every refused source must give an empty skin together with a non-empty error text.
TEST(SkinBuilder, RefusesWhatTheReaderWouldNotTake) {
    const auto load = loaderOf({{"a.png", kPng}, {"t.tif", "II*\0rest"}, {"x.bin", "hello"}});
    struct Case {
        const char* what;
        std::string source;
    };
    const Case cases[] = {
        {"missing picture", "[P/0,0,0,0,1,0,0,1,{pic:none.png}]"},
        {"TIFF", "[P/0,0,0,0,1,0,0,1,{pic:t.tif}]"},
        {"not a picture", "[P/0,0,0,0,1,0,0,1,{pic:x.bin}]"},
        {"unclosed", "[P/0,0,0,0,1,0,0,1,{pic:a.png]"},
        {"bad number", "[M/4,4,x,4,#000000,#000000]"},
        {"character without GBK", "[M/4,4,4,4,#000000,#000000] \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        BuildResult r = buildSkin(c.source, load);
        EXPECT_TRUE(r.skin.empty()) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
    }
}

// Builds each shipped skin folder's skin.def with the command-line tool, checks the result with
// the same tool, then reads it in this process; paths are put in single quotes for the shell.
TEST(SkinBuilder, ShippedSkinsAreBuiltAndReadWhole) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps runs at the same time from sharing output files.
    const fs::path out = fs::temp_directory_path() / ("lumo-skins-" + std::to_string(::getpid()));
    fs::create_directories(out);
    int built = 0;
    for (const auto& entry : fs::directory_iterator(LUMO_SKIN_SOURCES)) {
        const fs::path source = entry.path() / "skin.def";
        // Folders without a skin.def are passed over and not counted.
        if (!fs::exists(source)) continue;
        const fs::path skin = out / (entry.path().filename().string() + ".skn");
        const std::string build = std::string(LUMOSKIN_PATH) + " build '" + source.string() +
                                  "' -o '" + skin.string() + "' > /dev/null";
        // std::system gives 0 only when the tool ran and exited with 0.
        ASSERT_EQ(std::system(build.c_str()), 0) << source;
        const std::string check =
            std::string(LUMOSKIN_PATH) + " check '" + skin.string() + "' > /dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0) << skin;
        std::string bytes;
        ASSERT_TRUE(readFileBytes(skin.string(), bytes));
        SkinRead read = readSkin(bytes);
        EXPECT_TRUE(read.complete) << skin << ": " << read.error;
        ++built;
    }
    // The number of shipped skins the build must have found; adding or removing a shipped skin
    // changes it.
    EXPECT_EQ(built, 3);
    fs::remove_all(out);
}
