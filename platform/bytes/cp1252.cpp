/*
 * Converts between Windows-1252 bytes, UTF-16 text and UTF-8 through one 32-entry table for 0x80
 * to 0x9F; other byte values equal their Unicode value. Decoding indexes that table and encoding
 * searches it, so both directions agree. The pointer and field variants only find the length of
 * the text and hand a view to the main decoder.
 */
#include "platform/bytes/cp1252.h"

#include <array>
#include <cstring>

namespace platform::bytes {

namespace {

// Unicode of the bytes 0x80..0x9F; unmapped bytes keep their own value.
constexpr std::array<char16_t, 32> HighBlock
    = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t unicodeOf(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return HighBlock[b - 0x80];
    return char16_t(b);
}

} // namespace

int cp1252Byte(char16_t c)
{
    // U+0080 gives -1, since byte 0x80 stands for U+20AC; U+0081 is found at table index 1 and
    // gives 0x81.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (std::size_t i = 0; i < HighBlock.size(); ++i) {
        if (HighBlock[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

QString fromCp1252(std::string_view bytes)
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (char ch : bytes)
        out.append(QChar(unicodeOf(static_cast<unsigned char>(ch))));
    return out;
}

void appendCp1252AsUtf8(std::string_view bytes, std::string &out)
{
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
            continue;
        }
        // Table values reach U+2122, so at most three bytes are needed: byte 0x80 is U+20AC and
        // becomes E2 82 AC.
        const char16_t u = unicodeOf(b);
        if (u < 0x800) {
            out.push_back(char(0xC0 | (u >> 6)));
        } else {
            out.push_back(char(0xE0 | (u >> 12)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        }
        out.push_back(char(0x80 | (u & 0x3F)));
    }
}

void appendUtf8(const QString &text, std::string &out)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), std::size_t(utf8.size()));
}

QString fromCp1252(const char *text)
{
    return text ? fromCp1252(std::string_view(text, std::strlen(text))) : QString();
}

QString fieldToQString(const char *field, std::size_t n)
{
    // A field filled to its last byte has no NUL, so n bounds the search.
    const void *end = std::memchr(field, 0, n);
    return fromCp1252(
        std::string_view(field, end ? std::size_t(static_cast<const char *>(end) - field) : n));
}

QByteArray toCp1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two '?'.
        const int b = cp1252Byte(c.unicode());
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

bool isCp1252Encodable(const QString &text)
{
    for (QChar c : text) {
        if (cp1252Byte(c.unicode()) < 0)
            return false;
    }
    return true;
}

} // namespace platform::bytes
