/*
 * Builds small pictures in memory, a disc of one colour on a background, as PNG or GIF bytes
 * without any compression library. makeDemoPng puts raw RGB rows into zlib stored blocks with an
 * Adler-32 trailer and wraps them in IHDR, IDAT and IEND chunks, each closed by a CRC-32.
 * makeDemoGif writes a two-colour palette and encodes pixels as uncompressed 3-bit LZW codes. Both
 * ask inDisc about every pixel, so the two formats show the same shape.
 */
#include "server/demo_images.h"

#include <array>
#include <vector>

namespace lumo {
namespace {

// Colours are 0xRRGGBB.
bool inDisc(int x, int y, int w, int h) {
    // The radius is a third of the shorter side: for 60 by 40 the centre is (30, 20) and r = 13,
    // so (43, 20) is inside and (44, 20) outside.
    int cx = w / 2, cy = h / 2, r = (w < h ? w : h) / 3;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

uint32_t crc32(const std::string& data, size_t from) {
    // The reflected CRC-32 table that PNG chunks use, built once on the first call.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBe32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void putLe16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    putBe32(png, static_cast<uint32_t>(data.size()));
    // The CRC starts after the length field, so it covers only the chunk type and data.
    size_t start = png.size();
    png += type;
    png += data;
    putBe32(png, crc32(png, start));
}

}  // namespace

std::string makeDemoPng(int w, int h, uint32_t background, uint32_t disc) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < w; ++x) {
            uint32_t c = inDisc(x, y, w, h) ? disc : background;
            raw += static_cast<char>((c >> 16) & 0xFF);
            raw += static_cast<char>((c >> 8) & 0xFF);
            raw += static_cast<char>(c & 0xFF);
        }
    }
    std::string z = "\x78\x01";
    // Splits the rows into stored deflate blocks of at most 65535 bytes, each headed by a
    // final-block flag, its length and the length's complement; the pos == 0 test gives an empty
    // image one empty final block.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n >= raw.size();
        z += static_cast<char>(last ? 1 : 0);
        putLe16(z, static_cast<unsigned>(n));
        putLe16(z, static_cast<unsigned>(~n & 0xFFFF));
        z.append(raw, pos, n);
        pos += n;
        if (last) break;
    }
    // Adler-32 of the uncompressed bytes, stored big-endian after the last block.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    putBe32(ihdr, static_cast<uint32_t>(w));
    putBe32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

std::string makeDemoGif(int w, int h, uint32_t background, uint32_t disc) {
    std::string gif = "GIF89a";
    putLe16(gif, static_cast<unsigned>(w));
    putLe16(gif, static_cast<unsigned>(h));
    gif += static_cast<char>(0x80);  // global palette of two colours
    gif += '\0';
    gif += '\0';
    for (uint32_t c : {background, disc}) {
        gif += static_cast<char>((c >> 16) & 0xFF);
        gif += static_cast<char>((c >> 8) & 0xFF);
        gif += static_cast<char>(c & 0xFF);
    }
    gif += ',';
    putLe16(gif, 0);
    putLe16(gif, 0);
    putLe16(gif, static_cast<unsigned>(w));
    putLe16(gif, static_cast<unsigned>(h));
    gif += '\0';
    gif += '\x02';  // minimum code size 2: codes of 3 bits, clear 4, end 5

    // Uncompressed LZW: a clear code after every two pixels keeps the code size at 3 bits.
    std::vector<unsigned char> bytes;
    uint32_t acc = 0;
    int bits = 0;
    // Packs 3-bit codes from the low bits upward and flushes each full byte; for example, codes 4
    // then 1 fill the low six bits as binary 001100.
    auto emit = [&](unsigned code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            bytes.push_back(static_cast<unsigned char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    // The stream opens with a clear code, and each pixel becomes code 0 or 1, its palette index
    // for background or disc.
    emit(4);
    int run = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            emit(inDisc(x, y, w, h) ? 1 : 0);
            if (++run == 2) {
                emit(4);
                run = 0;
            }
        }
    emit(5);
    if (bits > 0) bytes.push_back(static_cast<unsigned char>(acc & 0xFF));
    // The data goes out in sub-blocks of at most 255 bytes, each led by its length; the
    // zero-length block and ';' end the image and the file.
    for (size_t i = 0; i < bytes.size(); i += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - i);
        gif += static_cast<char>(n);
        gif.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    }
    gif += '\0';
    gif += ';';
    return gif;
}

}  // namespace lumo
