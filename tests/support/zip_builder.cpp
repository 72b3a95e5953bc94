/*
 * Builds ZIP archives field by field and reads the names back from them. Building makes one pass
 * over the entries, writing local headers and data to the output while the central directory grows
 * in a buffer of its own, to be appended with the end record. Values overridden in an entry go
 * into both of its headers as given, so an archive can contradict its own data. Numbers are stored
 * low byte first.
 */
#include "tests/support/zip_builder.h"

namespace testsupport {

namespace {

void put16(QByteArray &b, std::uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::uint32_t get16(const QByteArray &b, qsizetype at)
{
    // Through unsigned char, because a plain char of 0x80 or more could be negative and would set
    // the upper bits.
    return std::uint32_t(static_cast<unsigned char>(b[at]))
        | std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t get32(const QByteArray &b, qsizetype at)
{
    return get16(b, at) | get16(b, at + 2) << 16;
}

} // namespace

std::uint32_t zipCrc32(const QByteArray &data)
{
    // Bit by bit, lowest bit first, without a table; empty data gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray unicodePathExtra(const QByteArray &rawName, const QString &name,
                            std::optional<std::uint32_t> crc)
{
    const QByteArray utf8 = name.toUtf8();
    QByteArray f;
    put16(f, 0x7075);
    // The length leaves out the four bytes of id and length: 1 for the version, 4 for the CRC,
    // then the name. A six-byte name gives 11.
    put16(f, std::uint32_t(5 + utf8.size()));
    f.append(char(1));
    // The CRC is of the raw name, not of the UTF-8 one: it ties the field to the name it replaces.
    // Passing another value makes a field that no longer matches.
    put32(f, crc.value_or(zipCrc32(rawName)));
    f.append(utf8);
    return f;
}

QByteArray buildZip(const std::vector<ZipEntry> &entries)
{
    constexpr std::uint32_t DosTime = 0, DosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
    QByteArray out, central;
    for (const ZipEntry &e : entries) {
        const std::uint32_t crc = e.crc.value_or(zipCrc32(e.data));
        const auto size = std::uint32_t(e.data.size());
        const std::uint32_t declared = e.declaredSize.value_or(size);
        // Taken before the local header is written, as the central directory must point at its
        // first byte.
        const auto offset = std::uint32_t(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, 0); // stored
        put16(out, DosTime);
        put16(out, DosDate);
        put32(out, crc);
        // First the compressed size, which is the real one since the data is stored, then the
        // uncompressed size, which the entry may misstate.
        put32(out, size);
        put32(out, declared);
        put16(out, std::uint32_t(e.rawName.size()));
        put16(out, std::uint32_t(e.extra.size()));
        out += e.rawName + e.extra + e.data;

        put32(central, 0x02014b50);
        // Host system in the high byte, ZIP version 2.0 in the low one: Unix gives 0x0314.
        put16(central, std::uint32_t(e.madeBy) << 8 | 20);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, 0);
        put16(central, DosTime);
        put16(central, DosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, declared);
        put16(central, std::uint32_t(e.rawName.size()));
        put16(central, std::uint32_t(e.extra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, e.externalAttr);
        put32(central, offset);
        central += e.rawName + e.extra;
    }
    const auto cdOffset = std::uint32_t(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk and in total, the same for an archive in one piece.
    put16(out, std::uint32_t(entries.size()));
    put16(out, std::uint32_t(entries.size()));
    put32(out, std::uint32_t(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

std::vector<QByteArray> zipEntryNames(const QByteArray &zip)
{
    std::vector<QByteArray> names;
    // The end record takes 22 bytes without its comment, so the search starts there and moves back
    // past any comment. Fewer than 22 bytes give no names.
    for (qsizetype end = zip.size() - 22; end >= 0; --end) {
        if (get32(zip, end) != 0x06054b50)
            continue;
        const std::uint32_t count = get16(zip, end + 10);
        qsizetype at = get32(zip, end + 16);
        // The count comes from the archive, so each fixed part of 46 bytes must also fit before
        // its lengths are read.
        for (std::uint32_t i = 0; i < count && at + 46 <= zip.size(); ++i) {
            const qsizetype nameLen = get16(zip, at + 28);
            names.push_back(zip.mid(at + 46, nameLen));
            // Name, extra field and comment follow the fixed part; all three lengths are read at
            // the old position before it moves.
            at += 46 + nameLen + get16(zip, at + 30) + get16(zip, at + 32);
        }
        break;
    }
    return names;
}

} // namespace testsupport
