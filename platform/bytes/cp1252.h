#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

// Windows-1252 <-> QString with our own table: Latin-1 plus the 0x80-0x9F block. The five bytes
// that Windows-1252 leaves unmapped (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, so every byte round-trips.
namespace platform::bytes {

/// Decodes Windows-1252 bytes.
QString fromCp1252(std::string_view bytes);

/// Appends Windows-1252 bytes to out as UTF-8, without a QString in between (for dumps).
void appendCp1252AsUtf8(std::string_view bytes, std::string &out);

/// Appends a text to out as UTF-8.
void appendUtf8(const QString &text, std::string &out);

/// Decodes a NUL-terminated Windows-1252 text.
QString fromCp1252(const char *text);

/// Decodes a fixed-width text field of a record (stops at its first NUL or at its end).
QString fieldToQString(const char *field, std::size_t n);

template<std::size_t N>
QString fieldToQString(const char (&field)[N])
{
    return fieldToQString(field, N);
}

/// Encodes to Windows-1252; characters the code page lacks become '?'.
QByteArray toCp1252(const QString &text);

/// True when every character of text has a Windows-1252 byte.
bool isCp1252Encodable(const QString &text);

/// The byte of one character, or -1 when the code page lacks it.
int cp1252Byte(char16_t c);

} // namespace platform::bytes
