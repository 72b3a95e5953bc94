#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The single-byte code pages RTF files name by "\ansicpg", "\cpg" or a font's "\fcharset",
// decoded to Unicode for the reader; the symbol fonts' own tables for their bytes and for the
// private-use characters (U+F020 to U+F0FF) that some writers use for them.
namespace platform::rtf {

/// The Symbol font's table: code page number of no Windows code page.
inline constexpr int SymbolCodePage = 42;
/// The Wingdings font's table (its common marks: check boxes, ticks, bullets, arrows; a byte of
/// no mark here reads as its private-use character U+F0xx).
inline constexpr int WingdingsCodePage = 43;
/// Any other font of the symbol character set: every byte but the blank reads as its private-use
/// character U+F0xx, so that it goes back into the file as it came.
inline constexpr int OtherSymbolCodePage = 44;

/// True for the symbol fonts' pages (SymbolCodePage, WingdingsCodePage, OtherSymbolCodePage).
bool isSymbolPage(int codePage);

/// The page of a font by its name, when it is a symbol font: "Symbol" the Symbol table,
/// "Wingdings" its own, any other name of the symbol character set (symbolCharset) the private
/// one; 0 for a text font.
int symbolPageOfFont(const QString &name, bool symbolCharset);

/// The code page a font's "\fcharset" stands for: 0 Western (1252), 2 Symbol, 77 Mac (10000),
/// 128 Japanese (932), 129 Korean (949), 134 Simplified Chinese (936), 136 Traditional Chinese
/// (950), 161 Greek, 162 Turkish, 163 Vietnamese (1258), 177 Hebrew (1255), 178 Arabic (1256),
/// 186 Baltic, 204 Cyrillic, 222 Thai (874), 238 Central European, 255 OEM (437); 0 for any
/// other (1 "default" included: the document's code page applies).
int codePageOfCharset(int charset);

/// True when codePage has a table here (1250, 1251, 1252, 1253, 1254, 1257, Symbol).
bool knownCodePage(int codePage);

/// The name Qt's decoders know a code page of no table here by: "windows-1255", "windows-874",
/// "Shift_JIS", "GBK", "windows-949", "Big5", "macintosh", else "cp" and its number ("cp437").
QByteArray decoderName(int codePage);

/// True for the double-byte code pages (932, 936, 949, 950, 1361): a lead byte takes the next
/// byte with it.
bool isDoubleByte(int codePage);

/// True when b begins a character of two bytes in the double-byte codePage.
bool isLeadByte(int codePage, unsigned char b);

/// The character byte b stands for in codePage (a known one; any other reads as 1252). Bytes
/// a code page leaves undefined give U+FFFD.
char16_t decodeByte(int codePage, unsigned char b);

/// The Symbol font's byte for c (a character of decodeByte's Symbol table), or -1.
int symbolByte(char16_t c);

/// The byte of a symbol font's page for c: of its table, or the byte of a private-use character
/// U+F020 to U+F0FF (the font's byte as it came); -1 for none.
int symbolFontByte(int codePage, char16_t c);

} // namespace platform::rtf
