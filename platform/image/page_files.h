#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Page image files: a monochrome Windows bitmap made byte for byte by our own writer, and a
// colour JPEG through Qt's image writer. Both are written whole (a failed write leaves no file).
namespace platform::image {

/// The JPEG quality of page images (0..100).
inline constexpr int PageJpegQuality = 90;

/// True for a pixel the monochrome bitmap keeps black: a grey level (Qt's qGray) below 128.
bool isDarkPixel(QRgb rgb);

/// A 1-bit Windows bitmap file of image: "BM", the 14-byte file header with the pixels at 62,
/// the 40-byte information header (width, height positive so rows run bottom-up, one plane,
/// 1 bit, no compression, the pixel bytes' size, no resolution, no colour counts), the palette
/// black then white, and the rows padded to 4 bytes, the leftmost pixel in the high bit. Each
/// pixel is black when isDarkPixel says so, else white. An empty image gives an empty array.
QByteArray monochromeBitmapBytes(const QImage &image);

/// The JPEG file of image (24-bit colour) at quality; nullopt with error when Qt's writer fails.
std::optional<QByteArray> jpegBytes(const QImage &image, int quality, QString *error);

/// Writes monochromeBitmapBytes(image) to path whole; false with an error naming the file.
[[nodiscard]] bool writeMonochromeBitmap(const QString &path, const QImage &image, QString *error);

/// Writes jpegBytes(image, PageJpegQuality) to path whole; false with an error naming the file.
[[nodiscard]] bool writeJpeg(const QString &path, const QImage &image, QString *error);

} // namespace platform::image
