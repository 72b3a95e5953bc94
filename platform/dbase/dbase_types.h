#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Column and table definitions of dBASE tables, and the date and literal rules shared by every
// table of the program. Tables are created from these definitions, never from a schema read
// elsewhere; indexes are named here and built in memory.
namespace platform::dbase {

/// Column types. Tables we create use Character, Numeric (integers, N 11.0), Date and Memo;
/// Logical, Float and Other are read from tables written by other programs.
enum class FieldType { Character, Numeric, Date, Memo, Logical, Float, Other };

/// One column: the program's name (any length, compared ignoring case) and its layout.
struct FieldDef
{
    QString name;
    FieldType type = FieldType::Character;
    int width = 0; // bytes on disk; Numeric 11, Date 8, Memo 10
    int decimals = 0; // Numeric only

    friend bool operator==(const FieldDef &, const FieldDef &) = default;
};

/// A plain ascending index on one or more columns ("IdPaciente", or "NOME;Sobrenome").
struct IndexDef
{
    QString tag; // the tag name the program selects it by ("EXAMESINDEXSEC")
    QString fields; // column names separated by ';'

    friend bool operator==(const IndexDef &, const IndexDef &) = default;
};

/// A table: its file name ("Pacientes.dbf"), columns in file order and index tags.
struct TableSchema
{
    QString fileName;
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    /// True when a column is a memo (the table then has a .dbt memo file).
    bool hasMemo() const;

    friend bool operator==(const TableSchema &, const TableSchema &) = default;
};

/// A character column of width bytes (Windows-1252).
FieldDef characterField(const QString &name, int width);
/// An integer column: N 11.0, blank = null.
FieldDef integerField(const QString &name);
/// A date column: D (YYYYMMDD), blank = null.
FieldDef dateField(const QString &name);
/// A memo column: M, text in the .dbt memo file.
FieldDef memoField(const QString &name);

/// The on-disk names of columns (at most 10 characters, upper case, unique): a name of up to
/// 10 characters is kept; a longer one is cut to 10, and when that clashes with an earlier
/// column, to 8 followed by "_1" .. "_9".
QStringList diskFieldNames(const QList<FieldDef> &fields);

/// The century rule for two-digit years, used for every date written from "dd/mm/yy" and for
/// filter literals: years 00-49 are 2000-2049, years 50-99 are 1950-1999.
int expandTwoDigitYear(int yy);

/// Parses a date given as "dd/mm/yyyy" or "dd/mm/yy" (day and month of one or two digits).
/// A blank text (empty, or only blanks, slashes and '_' mask characters) gives an invalid
/// QDate (a null date); any other text that is not a real calendar date gives nullopt.
std::optional<QDate> parseDateText(const QString &text);

/// The text form of a date column: "dd/mm/yyyy"; empty for an invalid (null) date.
QString formatDateText(const QDate &date);

/// A quoted literal of the filter language for a value typed by the user: every ' doubled and
/// every * doubled, so the text is always taken as a plain value ("'D''AVILA'").
QString filterLiteral(const QString &text);

/// The prefix form: the literal followed by the wildcard, matching every value that begins
/// with text ("'MARIA*'").
QString filterPrefixLiteral(const QString &text);

} // namespace platform::dbase
