/*
 * Turns skin file bytes into 32-bit images and finds or clears the see-through maroon in them. The
 * decoder is chosen only from the kind getpt names. The picture's size is checked from its header
 * before decoding and checked again afterwards. The result is converted to RGB32 or premultiplied
 * ARGB32, which the pixel scans read directly as QRgb rows.
 */
#include "appearance/skinpicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "rules/chapterimages.h"

namespace lumo::skin {
namespace {

const char* formatOf(const std::string& ext) {
    if (ext == ".bmp") return "bmp";
    if (ext == ".jpg") return "jpeg";
    if (ext == ".gif") return "gif";
    if (ext == ".png") return "png";
    return nullptr;
}

bool failed(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// Both sides must be positive and at most 8192, and the area at most 16 Mi pixels. For example,
// 4096 × 4096 passes, but 8192 × 4096 does not.
bool withinLimits(const QSize& s) {
    return s.width() > 0 && s.height() > 0 && s.width() <= kMaxPictureSide &&
           s.height() <= kMaxPictureSide &&
           static_cast<qint64>(s.width()) * s.height() <= kMaxPicturePixels;
}

}  // namespace

std::optional<QImage> decodePicture(std::string_view bytes, std::string* error) {
    const char* format = formatOf(getpt(bytes));
    if (!format) {
        failed(error, "picture of a kind the program does not read");
        return std::nullopt;
    }
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The reader may not switch to another decoder based on the content, so only the format
    // matched through getpt ever parses the bytes.
    reader.setDecideFormatFromContent(false);
    // The header's size decides before any pixel is allocated.
    if (!withinLimits(reader.size())) {
        failed(error, "picture size unknown or too large");
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull() || !withinLimits(image.size())) {
        failed(error, "picture does not decode");
        return std::nullopt;
    }
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

// Pictures already in a 32-bit format are scanned without a copy. A pixel counts only when its
// whole QRgb equals opaque maroon, so a partly transparent maroon pixel does not.
bool hasMaroon(const QImage& picture) {
    const QImage img = picture.format() == QImage::Format_RGB32 ||
                               picture.format() == QImage::Format_ARGB32_Premultiplied ||
                               picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] == kMaroon) return true;
    }
    return false;
}

QImage withMaroonClear(const QImage& picture) {
    QImage img = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Opaque maroon has the same value premultiplied or not, so the match still holds after
        // conversion. Zero is fully transparent in premultiplied ARGB.
        for (int x = 0; x < img.width(); ++x)
            if (row[x] == kMaroon) row[x] = 0;
    }
    return img;
}

}  // namespace lumo::skin
