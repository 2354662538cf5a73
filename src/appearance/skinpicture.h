#pragma once
// Pictures of a skin file: decoded by the kind their first two bytes show (getpt), within
// limits, so a hostile file can neither crash the decoder's caller nor make it allocate
// without bound. Qt GUI images only; no widgets.
#include <QColor>
#include <QImage>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::skin {

// The colour that is see-through in skin pictures: the main window's transparent colour.
inline constexpr QRgb kMaroon = 0xFF800000;

// Largest picture side and pixel count decoded.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr qint64 kMaxPicturePixels = 16LL << 20;

// The picture (first frame of an animation) in 32-bit form; nothing when its kind is not one
// the program reads (BMP, JPEG, GIF, PNG), when it is larger than the limits or does not decode.
// `error` says why.
std::optional<QImage> decodePicture(std::string_view bytes, std::string* error = nullptr);

// Does the picture hold the see-through colour anywhere?
bool hasMaroon(const QImage& picture);

// A copy with every maroon pixel fully transparent (premultiplied ARGB), for drawing: scaling
// then blends the edge of a see-through area with what lies beneath instead of with maroon.
QImage withMaroonClear(const QImage& picture);

}  // namespace lumo::skin
