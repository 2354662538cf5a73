#include "voice/voicebooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lumo {
namespace {

// Local files: what readtxt would give, and nothing (never a hang) for what is no text file.
TEST(VoiceBooks, FileTextReadsOnlyRegularFiles) {
    char tmpl[] = "/tmp/voicebooksXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    { std::ofstream(dir + "/a.txt", std::ios::binary) << "one\ntwo\r\nthree"; }
    EXPECT_EQ(VoiceBooks::fileText(dir + "/a.txt"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(VoiceBooks::fileText(dir + "/missing.txt"), "");
    EXPECT_EQ(VoiceBooks::fileText(dir), "");
    ASSERT_EQ(mkfifo((dir + "/pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(VoiceBooks::fileText(dir + "/pipe.txt"), "");  // opening it would wait for a writer
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumo
