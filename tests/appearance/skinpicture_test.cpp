// Skin pictures: the kinds the reader decodes, the see-through colour, and pictures that are
// damaged or claim a huge size refused before anything large is allocated.
#include "appearance/skinpicture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace lumo::skin;

namespace {

// Encodes with Qt's own writer into memory; EXPECT rather than ASSERT because a function that
// returns a value cannot hold a fatal assertion.
std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

// A 4 x 3 picture of one colour with a single kMaroon pixel at (1, 1), the colour the reader makes
// see-through.
QImage sample() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 220));
    image.setPixel(1, 1, kMaroon);
    return image;
}

// A 1 x 1 GIF (Qt writes no GIFs).
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

// CRC-32 with the reflected polynomial 0xEDB88320, starting from all ones and inverted at the end,
// the check sum PNG chunks carry, so a forged header still passes the check.
uint32_t crc32(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Writes v big-endian, the byte order of PNG fields, at byte `at` onward.
void putBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

TEST(SkinPicture, DecodesTheKindsSkinsUse) {
    for (const char* format : {"BMP", "PNG", "JPEG"}) {
        auto image = decodePicture(encoded(sample(), format));
        ASSERT_TRUE(image.has_value()) << format;
        EXPECT_EQ(image->size(), QSize(4, 3)) << format;
    }
    // Lossless kinds keep maroon exactly, so it is see-through there.
    EXPECT_TRUE(hasMaroon(*decodePicture(encoded(sample(), "PNG"))));
    EXPECT_TRUE(hasMaroon(*decodePicture(encoded(sample(), "BMP"))));
    auto gif = decodePicture(kGif);
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->size(), QSize(1, 1));
    EXPECT_FALSE(hasMaroon(*gif));
}

TEST(SkinPicture, DamagedAndHugePicturesAreRefused) {
    const std::string png = encoded(sample(), "PNG");
    std::string hugePng = png;
    // After the 8-byte signature, the 4-byte length and the "IHDR" type, width sits at byte 16 and
    // height at 20; the check sum at 29 covers the type and the 13 data bytes, 17 bytes from 12.
    putBe32(hugePng, 16, 100000);  // IHDR width and height, with a correct check sum
    putBe32(hugePng, 20, 100000);
    putBe32(hugePng, 29, crc32(hugePng.substr(12, 17)));
    std::string hugeBmp = encoded(sample(), "BMP");
    // Bytes 18 and 22 hold the info header's width and height; writing 0x30, 0x75 gives 0x7530 =
    // 30000 in the low two bytes of each.
    for (size_t at : {18, 22}) {  // width and height, little-endian
        hugeBmp[at] = '\x30';
        hugeBmp[at + 1] = '\x75';  // 30000
    }
    std::string hugeGif = kGif;
    // Bytes 6 to 9 are the GIF screen width and height, little-endian; both become 0xFFFF = 65535.
    hugeGif[6] = hugeGif[8] = '\xff';
    hugeGif[7] = hugeGif[9] = '\xff';
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "B"},
        {"TIFF", std::string("II*\0\x08\0\0\0", 8)},
        {"unknown kind", "hello world"},
        {"PNG cut", png.substr(0, png.size() / 2)},
        {"PNG header only", png.substr(0, 33)},
        {"huge PNG", hugePng},
        {"huge BMP", hugeBmp},
        {"huge GIF", hugeGif},
        {"JPEG magic only", "\xff\xd8\xff"},
    };
    // A refusal must also fill the error text, not only give nullopt.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodePicture(c.bytes, &error).has_value()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// The maroon pixel gets alpha 0; every other pixel keeps its colour, and no maroon remains.
TEST(SkinPicture, MaroonBecomesClearForDrawing) {
    const QImage clear = withMaroonClear(sample());
    EXPECT_EQ(qAlpha(clear.pixel(1, 1)), 0);
    EXPECT_EQ(clear.pixel(0, 0), QColor(20, 120, 220).rgb());
    EXPECT_FALSE(hasMaroon(clear));
}
