#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

/// One entry of a hand-made ZIP archive (stored, not compressed), every header field at hand,
/// for archives no well-behaved writer would make.
struct ZipEntry
{
    ZipEntry(QByteArray name, QByteArray bytes)
        : rawName(std::move(name))
        , data(std::move(bytes))
    { }
    /// General purpose bits (0x0800 = UTF-8 name, 0x0001 = encrypted).
    ZipEntry &withFlags(std::uint16_t f)
    {
        flags = f;
        return *this;
    }
    /// Made on Unix with this st_mode in the high attribute bits.
    ZipEntry &unixMode(std::uint32_t mode)
    {
        madeBy = 3;
        externalAttr = mode << 16;
        return *this;
    }
    /// Made on DOS with these attributes (0x10 folder).
    ZipEntry &dosAttributes(std::uint32_t a)
    {
        madeBy = 0;
        externalAttr = a;
        return *this;
    }
    ZipEntry &withCrc(std::uint32_t c)
    {
        crc = c;
        return *this;
    }
    ZipEntry &declaring(std::uint32_t size)
    {
        declaredSize = size;
        return *this;
    }
    ZipEntry &withExtra(QByteArray e)
    {
        extra = std::move(e);
        return *this;
    }

    QByteArray rawName; ///< the name bytes exactly as stored
    QByteArray data; ///< the stored bytes
    std::uint16_t flags = 0;
    std::uint8_t madeBy = 0; ///< host system: 0 DOS, 3 Unix
    std::uint32_t externalAttr = 0x20; ///< DOS attributes; Unix mode in the high bits
    std::optional<std::uint32_t> crc; ///< stored CRC (default: the right one)
    std::optional<std::uint32_t> declaredSize; ///< stored uncompressed size (default: real)
    QByteArray extra; ///< extra field block, in both headers
};

/// CRC-32 of data (ZIP polynomial).
std::uint32_t zipCrc32(const QByteArray &data);

/// An Info-ZIP Unicode Path extra field (0x7075) for a stored raw name.
QByteArray unicodePathExtra(const QByteArray &rawName, const QString &name,
                            std::optional<std::uint32_t> crc = std::nullopt);

/// The bytes of a ZIP archive holding entries, in order.
QByteArray buildZip(const std::vector<ZipEntry> &entries);

/// The raw names of an archive's central directory, in order (empty when none is found).
std::vector<QByteArray> zipEntryNames(const QByteArray &zip);

} // namespace testsupport
