#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The pick lists of the CONFIG folder: plain Windows-1252 text, one entry a line, written with
// CR LF. Each file has a read size N (pieces of at most N-1 bytes) and an entry width W.

struct ListFileSpec
{
    const char *fileName;
    int readSize; // N
    int entryWidth; // W
};

inline constexpr ListFileSpec ListIndica {"INDICA.TXT", 50, 40}; // referring physicians
inline constexpr ListFileSpec ListRespons {"RESPONS.TXT", 50, 35}; // responsible physicians
inline constexpr ListFileSpec ListRitmos {"RITMOS.TXT", 40, 20}; // extra rhythm names
inline constexpr ListFileSpec ListMedicam {"MEDICAM.TXT", 30, 20}; // medications
inline constexpr ListFileSpec ListTitulos {"TITULOS.TXT", 40, 25}; // capture titles

/// The entries of a list file's bytes: pieces of at most n-1 bytes, each ending after a line
/// feed or at the end; a piece of 0 or 1 bytes is skipped; a control character at the piece's
/// last position is cleared, then, on its own, one at the position before; the entry (up to the
/// first NUL) is cut at w bytes. Entries stay Windows-1252 bytes.
QList<QByteArray> ParseListFile(const QByteArray &bytes, int n, int w);

/// The largest list file read (a list of a few thousand names is far smaller): a larger file is
/// refused rather than read whole into thousands of list entries.
inline constexpr qint64 ListFileMaxBytes = 1024 * 1024;

/// The entries of the CONFIG file fileName (found in any letter case), decoded for the list
/// controls; nullopt when the file cannot be read, so the caller leaves its list as it is. A
/// file larger than ListFileMaxBytes gives no entries (the list stays empty) and, when refusal
/// is given, the message naming it.
std::optional<QStringList> ReadListFile(const char *fileName, int n, int w,
                                        QString *refusal = nullptr);

/// Same, with the size and width of one of the five lists.
std::optional<QStringList> ReadListFile(const ListFileSpec &spec, QString *refusal = nullptr);

/// The lines of an editor's text: split at CR LF, LF or CR; a final line end adds no empty
/// line, so an empty text has no lines.
QStringList SplitListText(const QString &text);

/// The bytes of a list file holding lines: each line in Windows-1252 ("?" for a character it
/// lacks) followed by CR LF.
QByteArray ListFileBytes(const QStringList &lines);

/// The whole text of the CONFIG list file, decoded, its lines joined by LF; nullopt when the
/// file is missing or cannot be read, or is larger than ListFileMaxBytes (refusal, when given,
/// then names it).
std::optional<QString> LoadListText(const char *fileName, QString *refusal = nullptr);

/// Writes lines as the CONFIG list file fileName (an existing entry of any letter case is
/// replaced), atomically: on failure the previous file is untouched and error names the path
/// and the reason.
[[nodiscard]] bool SaveListFile(const char *fileName, const QStringList &lines, QString *error);
