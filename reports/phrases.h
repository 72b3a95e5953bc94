#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// Stock phrases: one 213-byte file per phrase in the CONFIG folder, named by its identifier and
// ".FRP". The file holds the text in Windows-1252, lines separated by CR LF (no line end after
// the last line), at most 212 characters, a NUL and zeros up to 213 bytes. The identifier is
// the file name up to its first "."; names are compared ignoring case ("abc.frp" is the phrase
// "abc", "Abc" and "ABC" are one phrase). User-interface thread.
namespace reports {

inline constexpr std::size_t PhraseFileSize = 213;
inline constexpr int PhraseMaxChars = 212;
inline constexpr int PhraseIdentifierMaxChars = 8;
inline constexpr const char *PhraseFileExtension = ".FRP";
inline constexpr const char *PhraseFileMask = "*.FRP";

/// True when identifier may name a phrase file: not empty, none of / \ : * ? " < > | nor a
/// control character, not "." or "..", and no reserved device name ("CON", "LPT1" ...).
bool isValidPhraseIdentifier(const QString &identifier);

/// The phrase file of identifier in the CONFIG folder: the existing file of any letter case,
/// else the new name identifier + ".FRP"; nullopt when the identifier is refused.
std::optional<QString> phraseFilePath(const QString &identifier);

/// The 213 bytes of a phrase file for text (the memo's form, "\n" or CR LF between lines):
/// CR LF line ends, cut at 212 characters, then a NUL and zeros.
QByteArray phraseFileImage(const QString &text);

/// The text of a phrase file's bytes: the first 213 (a shorter file is padded with zeros), a
/// NUL forced at offset 212, decoded up to the first NUL; CR LF becomes "\n".
QString phraseTextFromImage(const QByteArray &bytes);

/// Reads the phrase identifier into text. False with error naming the file when the identifier
/// is refused or the file does not open (text untouched).
[[nodiscard]] bool readPhrase(const QString &identifier, QString *text, QString *error = nullptr);

/// Writes the phrase file of identifier (213 bytes, atomically). existed tells whether a file
/// of that identifier was there before. False with error when the identifier is refused or the
/// file cannot be written; nothing is written then and a previous file stays.
[[nodiscard]] bool savePhrase(const QString &identifier, const QString &text, bool *existed,
                              QString *error = nullptr);

/// Deletes the phrase file of identifier. False with error when the identifier is refused, no
/// such file exists or it cannot be deleted.
[[nodiscard]] bool deletePhrase(const QString &identifier, QString *error = nullptr);

/// The identifiers of the phrase files of the CONFIG folder ("*.FRP", case ignored), each name
/// up to its first "."; one entry for names that differ only in letter case.
QStringList phraseIdentifiers();

} // namespace reports
