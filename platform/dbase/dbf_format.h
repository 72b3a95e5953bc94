#pragma once

#include "platform/dbase/dbase_types.h"
#include "platform/fs/failure.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

// The bytes of .dbf and .dbt files: header parsing and building, field value codecs. Used by
// Table; exposed for the tests and the fuzz target. Everything here may throw DbaseError.
namespace platform::dbase {

/// What kind of failure an error of the table engine is, so that the layers above can tell
/// it in the user's language and a whole-table walk can tell a failed write from a refused
/// value: the platform's failure kinds (a refused value is Other).
using DbaseErrorKind = platform::FailureKind;

/// True for the kinds of a failed write (the disk full or failing), not of a refused value.
inline bool isWriteFailure(DbaseErrorKind kind)
{
    return kind == DbaseErrorKind::NoRoom || kind == DbaseErrorKind::IoError;
}

/// The one exception type inside platform/dbase. Cursor and the free functions of table.h
/// catch it at the layer's edge and hand its message on as an error text, with its kind and
/// the file it names.
class DbaseError : public std::runtime_error
{
public:
    explicit DbaseError(const QString &message, DbaseErrorKind kind = DbaseErrorKind::Other,
                        const QString &file = QString());
    QString message() const { return m_message; }
    DbaseErrorKind kind() const { return m_kind; }
    /// The file name the error is about (empty when not told).
    const QString &file() const { return m_file; }

private:
    QString m_message;
    DbaseErrorKind m_kind;
    QString m_file;
};

/// One column as stored in a table file.
struct FieldInfo
{
    QString name; // the program's name when a schema names the column, else diskName
    QString diskName; // as stored, at most 10 characters
    FieldType type = FieldType::Other;
    char typeChar = 'C';
    int width = 0;
    int decimals = 0;
    int offset = 0; // from the start of the record; byte 0 is the deletion flag
};

/// The values of a table file's header.
struct HeaderInfo
{
    uint8_t version = 0;
    uint32_t recordCount = 0;
    uint32_t headerLength = 0;
    uint32_t recordLength = 0;
    uint32_t changeCounter = 0; // bytes 16-19 (reserved for multi-user use): bumped per write
    uint32_t changedRecord = 0; // bytes 20-23: 1-based record of the last write, 0 = unknown
    std::vector<FieldInfo> fields;

    bool hasMemo() const;
};

namespace format {

inline constexpr uint8_t VersionNoMemo = 0x03;
inline constexpr uint8_t VersionDbase3Memo = 0x83;
inline constexpr uint8_t VersionDbase4Memo = 0x8B;
inline constexpr uint8_t LanguageDriverCp1252 = 0x03; // Windows ANSI code page mark
inline constexpr int MemoBlockSize = 512;
inline constexpr char LiveFlag = ' ';
inline constexpr char DeletedFlag = '*';
inline constexpr char EndOfFile = 0x1A;
inline constexpr int FixedHeaderSize = 32;
inline constexpr int DescriptorSize = 32;

/// Parses a table header from the first size bytes of a file of fileSize bytes. Checks the
/// version, the header and record lengths against the columns and the record count against
/// the file size; throws DbaseError naming fileName and the reason.
HeaderInfo parseHeader(const char *data, std::size_t size, uint64_t fileSize,
                       const QString &fileName);

/// The header (descriptors and terminator included) of a new empty table; diskNames as given
/// by diskFieldNames. The production-index flag and the field index flags are 0.
QByteArray buildHeader(const TableSchema &schema, const QDate &lastUpdate);

/// The 512-byte header of a new dBASE IV memo file: next free block 1, block size 512.
QByteArray buildDbase4MemoHeader(const QString &dbfBaseName);

/// Writes the last-update date (YY since 1900, MM, DD) into 3 bytes.
void putUpdateDate(char *p, const QDate &date);

/// The field's bytes without trailing blanks and NULs.
std::string_view trimmedView(const char *p, int width);

/// True when the field holds only blanks (or NULs).
bool isBlank(const char *p, int width);

/// The integer of a numeric field (decimals cut off); nullopt when blank or not a number.
std::optional<int64_t> parseNumber(const char *p, int width);

/// The date of a date field as yyyymmdd; nullopt when blank, zero or not a valid date.
std::optional<int> parseDateKey(const char *p);

/// The memo block number of a memo field: 0 when blank; -1 when not a number.
int64_t parseMemoBlock(const char *p, int width);

/// Writes an integer right-aligned into a numeric field; false when it does not fit.
bool putNumber(char *p, int width, int decimals, int64_t value);

/// Case folding of Windows-1252 bytes for comparisons that ignore case: letters (accented ones
/// included) map to their capital, NUL maps to blank.
unsigned char foldByte(unsigned char b);
/// The 256 bytes foldByte maps through, for loops that fold many bytes (fold[b]).
const unsigned char *foldTable();

} // namespace format
} // namespace platform::dbase
