/*
 * Encodes page images and puts them in files. Each format has one function that builds the whole
 * file in memory and one that writes it: the writer calls the encoder first, records a failure
 * against the path if there are no bytes, and only then hands them to atomicWriteFile. A picture
 * that cannot be encoded therefore never reaches the target file.
 */
#include "platform/image/page_files.h"

#include "platform/bytes/le.h"
#include "platform/fs/failure.h"
#include "platform/fs/fs.h"

#include <QBuffer>
#include <QImageWriter>

namespace platform::image {

namespace {

constexpr int FileHeaderSize = 14;
constexpr int InfoHeaderSize = 40;
constexpr int PaletteSize = 8; // two entries of blue, green, red, reserved
constexpr int PixelOffset = FileHeaderSize + InfoHeaderSize + PaletteSize; // 62

} // namespace

bool isDarkPixel(QRgb rgb)
{
    // qGray weighs green most and blue least, (11r + 16g + 5b) / 32: pure red gives 87 and is
    // dark, yellow gives 215 and is not.
    return qGray(rgb) < 128;
}

QByteArray monochromeBitmapBytes(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    // Format_RGB32 makes every scan line an array of QRgb, which the cast in the row loop relies
    // on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    // Whole 32-bit words per row: 32 pixels take 4 bytes, 33 take 8.
    const int rowBytes = ((width + 31) / 32) * 4;
    const qint64 pixelBytes = qint64(rowBytes) * height;
    // Zero filled, so every pixel starts as palette entry 0, black, and the loop sets bits for
    // white ones only.
    QByteArray out(int(PixelOffset + pixelBytes), '\0');
    auto *b = reinterpret_cast<uint8_t *>(out.data());
    using platform::bytes::putLe16;
    using platform::bytes::putLe32;
    b[0] = 'B';
    b[1] = 'M';
    putLe32(b + 2, uint32_t(out.size()));
    putLe32(b + 10, PixelOffset);
    uint8_t *info = b + FileHeaderSize;
    putLe32(info + 0, InfoHeaderSize);
    putLe32(info + 4, uint32_t(width));
    putLe32(info + 8, uint32_t(height)); // positive: the last row of the image comes first
    putLe16(info + 12, 1);
    putLe16(info + 14, 1);
    putLe32(info + 16, 0); // no compression
    putLe32(info + 20, uint32_t(pixelBytes));
    // Resolution and colour counts stay 0 (two colours for 1 bit).
    uint8_t *palette = info + InfoHeaderSize;
    palette[4] = palette[5] = palette[6] = 0xFF; // entry 0 black, entry 1 white
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // With 3 rows, image row 0 lands in file row 2.
        uint8_t *row = b + PixelOffset + qint64(height - 1 - y) * rowBytes;
        // Pixel 10 is bit 0x20 of byte 1.
        for (int x = 0; x < width; ++x)
            if (!isDarkPixel(line[x]))
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    return out;
}

std::optional<QByteArray> jpegBytes(const QImage &image, int quality, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
        if (error)
            *error = QStringLiteral("JPEG: %1").arg(writer.errorString());
        return std::nullopt;
    }
    return bytes;
}

bool writeMonochromeBitmap(const QString &path, const QImage &image, QString *error)
{
    const QByteArray bytes = monochromeBitmapBytes(image);
    // Empty means refused: even a single pixel gives 66 bytes.
    if (bytes.isEmpty()) {
        platform::fs::recordFailure(
            {platform::FailureKind::Other, path, QStringLiteral("no picture to write")}, error);
        return false;
    }
    return platform::fs::atomicWriteFile(path, bytes, error);
}

bool writeJpeg(const QString &path, const QImage &image, QString *error)
{
    QString why;
    const auto bytes = jpegBytes(image, PageJpegQuality, &why);
    if (!bytes) {
        platform::fs::recordFailure({platform::FailureKind::Other, path, why}, error);
        return false;
    }
    return platform::fs::atomicWriteFile(path, *bytes, error);
}

} // namespace platform::image
