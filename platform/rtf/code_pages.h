#pragma once

#include <cstdint>

// The single-byte code pages RTF files name by "\ansicpg", "\cpg" or a font's "\fcharset",
// decoded to Unicode for the reader; the Symbol font's own table for its bytes and for the
// private-use characters (U+F020 to U+F0FF) that some writers use for them.
namespace platform::rtf {

/// The Symbol font's table: code page number of no Windows code page.
inline constexpr int SymbolCodePage = 42;

/// The code page a font's "\fcharset" stands for: 0 Western (1252), 2 Symbol, 161 Greek,
/// 162 Turkish, 186 Baltic, 204 Cyrillic, 238 Central European; 0 for a character set of no
/// table here (1 "default" included: the document's code page applies).
int codePageOfCharset(int charset);

/// True when codePage has a table here (1250, 1251, 1252, 1253, 1254, 1257, Symbol).
bool knownCodePage(int codePage);

/// The character byte b stands for in codePage (a known one; any other reads as 1252). Bytes
/// a code page leaves undefined give U+FFFD.
char16_t decodeByte(int codePage, unsigned char b);

/// The Symbol font's byte for c (a character of decodeByte's Symbol table), or -1.
int symbolByte(char16_t c);

} // namespace platform::rtf
