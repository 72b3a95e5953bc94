// Files, column types, nulls, damaged files, durability and the table life cycle.
#include "platform/bytes/le.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/dbf_format.h"
#include "platform/dbase/table.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::dbase;

namespace {

// Column order and widths here fix the byte offsets that later tests use directly. A record is 1
// deletion flag, 10 for Nome, 11 for Numero, 8 for each date and 10 for the memo pointer, 48 bytes
// in total, so Numero starts at 11 and the dates at 22 and 30. Changing a column means recomputing
// those numbers.
TableSchema sampleSchema()
{
    return TableSchema {
        QStringLiteral("Amostra.dbf"),
        {characterField(QStringLiteral("Nome"), 10), integerField(QStringLiteral("Numero")),
         dateField(QStringLiteral("DataNascimento")), dateField(QStringLiteral("DataCadastro")),
         memoField(QStringLiteral("Texto"))},
        {{QStringLiteral("AMOSTRANOME"), QStringLiteral("Nome")}}};
}

struct Fixture
{
    // Declared before the cursor so that it is destroyed after it: the cursor is gone before the
    // temporary folder is deleted.
    QTemporaryDir dir;
    Cursor cursor;
    // Schema and folder must be set before the table can be created and opened. The checks are
    // EXPECT because the fatal ASSERT macros cannot be used in a constructor; after a failure here
    // the test body still runs, on a cursor that may not be open.
    Fixture(const TableSchema &schema = sampleSchema())
    {
        cursor.setSchema(schema);
        cursor.setDatabaseFolder(dir.path());
        EXPECT_TRUE(cursor.createTable()) << cursor.lastError().toStdString();
        EXPECT_TRUE(cursor.open()) << cursor.lastError().toStdString();
    }
    QString path(const QString &name = QStringLiteral("Amostra.dbf")) const
    {
        return dir.filePath(name);
    }
};

// Reports the cursor's error at once and also returns the result, so a caller can wrap it in
// ASSERT_TRUE and stop its test. The list may be shorter than the schema: columns left out at the
// end are stored as null.
bool addRow(Cursor &c, const QVariantList &values)
{
    const bool ok = c.appendRecord(values);
    EXPECT_TRUE(ok) << c.lastError().toStdString();
    return ok;
}

} // namespace

// Writes one full row and one nearly empty row, checks the raw bytes while the cursor is still
// open, then reads both rows back through a second cursor.
TEST(DbaseFile, ValuesRoundTripThroughTheFile)
{
    Fixture fx;
    Cursor &c = fx.cursor;
    ASSERT_TRUE(c.append());
    // Fourteen characters for a column of ten: the text is cut to "JOSÉ ÇÃOab" and the call still
    // succeeds. The lower-case column name also shows that lookup ignores case.
    ASSERT_TRUE(c.setFieldText(QStringLiteral("nome"), QStringLiteral("JOSÉ ÇÃOabcdef")));
    ASSERT_TRUE(c.setFieldInt(QStringLiteral("NUMERO"), -42));
    // Dates are entered day first, so this is 5 March 1950 and is stored as 19500305. The next one
    // has a two-digit year, 24, which becomes 2024.
    ASSERT_TRUE(c.setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/03/1950")));
    ASSERT_TRUE(c.setFieldText(QStringLiteral("DataCadastro"), QStringLiteral("07/08/24")));
    ASSERT_TRUE(
        c.setFieldText(QStringLiteral("Texto"), QStringLiteral("Ritmo sinusal.\r\nEixo ok ção")));
    ASSERT_TRUE(c.post()) << c.lastError().toStdString();
    // An empty string and an invalid QVariant both store null. The remaining date, 1/2/49, lacks
    // leading zeros and has a short year; it reads back as 01/02/2049.
    ASSERT_TRUE(addRow(c, {QString(), QVariant(), QString(), QStringLiteral("1/2/49"), QString()}));

    // Raw bytes: blank-padded Windows-1252, right-aligned integer, YYYYMMDD, deletion flag.
    const QByteArray bytes = testsupport::readFile(fx.path());
    const HeaderInfo h = format::parseHeader(bytes.constData(), std::size_t(bytes.size()),
                                             uint64_t(bytes.size()), QStringLiteral("t"));
    ASSERT_EQ(h.recordCount, 2u);
    const QByteArray rec = bytes.mid(h.headerLength, h.recordLength);
    // Byte 0 is the deletion flag, blank for a live record, so eleven bytes cover the flag and the
    // ten of Nome. Accented letters take one byte each.
    EXPECT_EQ(rec.left(11), QByteArray(" JOS\xC9 \xC7\xC3Oab"));
    EXPECT_EQ(rec.mid(11, 11), QByteArray("        -42"));
    EXPECT_EQ(rec.mid(22, 8), QByteArray("19500305"));
    EXPECT_EQ(rec.mid(30, 8), QByteArray("20240807"));
    // The end-of-file mark follows directly after the second record.
    EXPECT_EQ(bytes.at(h.headerLength + 2 * h.recordLength), char(0x1A));

    c.close();
    // A fresh cursor has nothing in memory from the writes, so the values below must come from the
    // files.
    Cursor again;
    again.setSchema(sampleSchema());
    again.setDatabaseFolder(fx.dir.path());
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.fieldText(QStringLiteral("Nome")), QStringLiteral("JOSÉ ÇÃOab"));
    EXPECT_EQ(again.fieldInt(QStringLiteral("Numero")), -42);
    EXPECT_EQ(again.fieldText(QStringLiteral("Numero")), QStringLiteral("-42"));
    EXPECT_EQ(again.fieldText(QStringLiteral("DataNascimento")), QStringLiteral("05/03/1950"));
    EXPECT_EQ(again.fieldText(QStringLiteral("DataCadastro")), QStringLiteral("07/08/2024"));
    EXPECT_EQ(again.fieldDate(QStringLiteral("DataCadastro")), QDate(2024, 8, 7));
    EXPECT_EQ(again.fieldText(QStringLiteral("Texto")),
              QStringLiteral("Ritmo sinusal.\r\nEixo ok ção"));
    // The on-disk names stand for the same columns.
    EXPECT_EQ(again.fieldText(QStringLiteral("DATANASCIM")), QStringLiteral("05/03/1950"));
    // Opening leaves the cursor on the first row; this moves to the nearly empty one.
    ASSERT_TRUE(again.next());
    // DataCadastro is left out because it is the one column that was given a value in this row. A
    // null column reads as empty text.
    for (const char *name : {"Nome", "Numero", "DataNascimento", "Texto"}) {
        EXPECT_TRUE(again.isNull(QString::fromLatin1(name))) << name;
        EXPECT_EQ(again.fieldText(QString::fromLatin1(name)), QString()) << name;
    }
    EXPECT_EQ(again.fieldText(QStringLiteral("DataCadastro")), QStringLiteral("01/02/2049"));
}

TEST(DbaseFile, CenturyRuleAndBadValues)
{
    struct Case
    {
        const char *text;
        const char *expected;
    }; // nullptr = refused
    // The century turns at 50: 50 gives 1950 and 49 gives 2049. 29/02/00 is accepted because 2000
    // was a leap year, while 29/02/1900 is refused because 1900 was not. An input mask with
    // nothing typed in counts as empty, but a half-filled one is refused.
    const Case cases[] = {
        {"05/03/50", "05/03/1950"}, {"31/12/49", "31/12/2049"}, {"01/01/00", "01/01/2000"},
        {"29/02/00", "29/02/2000"}, {"1/2/1999", "01/02/1999"}, {"", ""},
        {"  /  /    ", ""},         {"32/01/2020", nullptr},    {"29/02/1900", nullptr},
        {"12/__/2023", nullptr},    {"2023-01-01", nullptr},    {"12/2023", nullptr},
    };
    Fixture fx;
    for (const Case &k : cases) {
        ASSERT_TRUE(fx.cursor.append());
        const bool ok
            = fx.cursor.setFieldText(QStringLiteral("DataNascimento"), QString::fromLatin1(k.text));
        EXPECT_EQ(ok, k.expected != nullptr) << k.text;
        if (ok) {
            ASSERT_TRUE(fx.cursor.post());
            // The posted row stays current, so it can be read back without moving the cursor.
            EXPECT_EQ(fx.cursor.fieldText(QStringLiteral("DataNascimento")),
                      QString::fromLatin1(k.expected))
                << k.text;
        } else {
            EXPECT_FALSE(fx.cursor.lastError().isEmpty());
            // A refused value leaves the appended row pending; it is dropped so that the next case
            // starts with a new one.
            fx.cursor.cancel();
        }
    }
    ASSERT_TRUE(fx.cursor.append());
    EXPECT_FALSE(fx.cursor.setFieldText(QStringLiteral("Numero"), QStringLiteral("12a")));
    // Twelve digits do not fit the eleven characters of the column, so the number is refused
    // instead of being cut.
    EXPECT_FALSE(fx.cursor.setFieldInt(QStringLiteral("Numero"), 123456789012LL));
    EXPECT_FALSE(fx.cursor.setFieldText(QStringLiteral("NoSuchColumn"), QStringLiteral("x")));
    fx.cursor.cancel();
    EXPECT_FALSE(fx.cursor.setFieldText(QStringLiteral("Nome"), QStringLiteral("x")))
        << "setting outside edit or append is refused";
}

TEST(DbaseFile, BlankAndNulPaddedValuesReadAsNull)
{
    Fixture fx;
    ASSERT_TRUE(addRow(fx.cursor, {QStringLiteral("A"), 1}));
    // The file is rewritten behind the cursor, so it is closed first and reopened to read the
    // changed bytes.
    fx.cursor.close();
    // Another writer's blanks: NUL-padded text, blank number, zero date, blank memo pointer.
    QByteArray bytes = testsupport::readFile(fx.path());
    const HeaderInfo h = format::parseHeader(bytes.constData(), std::size_t(bytes.size()),
                                             uint64_t(bytes.size()), QStringLiteral("t"));
    // The offsets below count from the start of the first record: 1 skips the deletion flag, 11 is
    // Numero and 22 is DataNascimento.
    char *rec = bytes.data() + h.headerLength;
    std::memset(rec + 1, 0, 10);
    std::memset(rec + 11, ' ', 11);
    std::memcpy(rec + 22, "00000000", 8);
    ASSERT_TRUE(testsupport::writeFile(fx.path(), bytes));
    ASSERT_TRUE(fx.cursor.open());
    // DataCadastro and Texto were not overwritten; they are null because addRow was given only two
    // values.
    for (const char *name : {"Nome", "Numero", "DataNascimento", "DataCadastro", "Texto"})
        EXPECT_TRUE(fx.cursor.isNull(QString::fromLatin1(name))) << name;
    // In this filter language "= NULL" matches null columns, unlike SQL, where such a comparison
    // is not true for any row.
    ASSERT_TRUE(fx.cursor.setFilter(
        QStringLiteral("Nome = NULL AND Numero = NULL AND DataNascimento = NULL")));
    ASSERT_TRUE(fx.cursor.setFiltered(true));
    EXPECT_EQ(fx.cursor.rowCount(), 1);
}

TEST(DbaseFile, TrimmingStopsAtTheLastByteThatIsNeitherBlankNorNul)
{
    // Trimming skips padding eight bytes at a time: every width and every place of the last
    // real byte, with blank and NUL padding mixed and look-alike bytes (0x00 | 0x20 patterns).
    for (int width = 0; width <= 40; ++width) {
        // The value -1 stands for a field of nothing but padding; it is the one case that runs at
        // width 0.
        for (int last = -1; last < width; ++last) {
            // The last three differ from a blank or a NUL by a single bit (0x60 and 0xA0 from
            // 0x20, 0x01 from 0x00), so a bit trick that is too loose would trim them.
            for (const char real : {'A', '\x60', '\x01', '\xA0'}) {
                std::string field(std::size_t(width), ' ');
                for (int i = last + 1; i < width; ++i)
                    field[std::size_t(i)] = (i % 3 == 0) ? '\0' : ' ';
                // Blanks before the last real byte belong to the value and must survive. With
                // width 10 and last 4 the field is blank, x, blank, x, real byte, then five
                // padding bytes, and the view must be 5 long.
                for (int i = 0; i <= last; ++i)
                    field[std::size_t(i)] = (i % 2 == 0) ? ' ' : 'x';
                if (last >= 0)
                    field[std::size_t(last)] = real;
                const std::string_view t
                    = platform::dbase::format::trimmedView(field.data(), width);
                ASSERT_EQ(int(t.size()), last + 1) << "width " << width << " last " << last;
                EXPECT_EQ(platform::dbase::format::isBlank(field.data(), width), last < 0);
            }
        }
    }
}

// For each case, builds a healthy two-row table, damages its bytes in memory, writes them back and
// opens the result with a new cursor.
TEST(DbaseFile, DamagedFilesGiveClearErrorsAndStayUntouched)
{
    struct Case
    {
        const char *name;
        // Changes both files' bytes in place. Leaving the memo bytes empty means that the memo
        // file is to be deleted.
        std::function<void(QByteArray &dbf, QByteArray &dbt)> damage;
        const char *expected; // part of the error; nullptr = opens, the memo read fails
    };
    const Case cases[] = {
        {"header length too small",
         [](QByteArray &d, QByteArray &) { platform::bytes::putLe16(d.data() + 8, 16); },
         "bad header length"},
        {"header length beyond the file",
         [](QByteArray &d, QByteArray &) { platform::bytes::putLe16(d.data() + 8, 60000); },
         "beyond the end"},
        {"header length off the descriptors",
         [](QByteArray &d, QByteArray &) {
             // The right value is 32 + 32 * 5 + 1 = 193. This one, 209, still lies within the
             // file, so the length has to be compared with the number of column descriptors to be
             // caught.
             platform::bytes::putLe16(d.data() + 8, 32 + 32 * 5 + 17);
         },
         "bad header length"},
        {"record length wrong",
         [](QByteArray &d, QByteArray &) { platform::bytes::putLe16(d.data() + 10, 50); },
         "record length"},
        {"record count beyond the file",
         [](QByteArray &d, QByteArray &) { platform::bytes::putLe32(d.data() + 4, 1000); },
         "record count 1000 beyond the end"},
        {"truncated records", [](QByteArray &d, QByteArray &) { d.chop(60); }, "beyond the end"},
        {"truncated header", [](QByteArray &d, QByteArray &) { d.truncate(20); }, "too short"},
        {"not a dBASE table", [](QByteArray &d, QByteArray &) { d[0] = char(0x02); },
         "version byte 0x02"},
        {"memo file missing", [](QByteArray &, QByteArray &m) { m.clear(); }, "memo file"},
        {"memo pointer outside the memo file",
         [](QByteArray &d, QByteArray &) {
             // Offset 231 is the memo pointer of the first record: 193 header bytes, the deletion
             // flag, then Nome, Numero and the two dates. The number written there lies far past
             // the end of the small memo file.
             const int off = 32 + 32 * 5 + 1 + 1 + 10 + 11 + 8 + 8;
             std::memcpy(d.data() + off, "      9999", 10);
         },
         nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QByteArray dbf, dbt;
        QTemporaryDir dir;
        {
            // The inner block destroys this cursor before the files are read and damaged, so it
            // cannot touch them afterwards.
            Cursor c;
            c.setSchema(sampleSchema());
            c.setDatabaseFolder(dir.path());
            ASSERT_TRUE(c.createTable());
            ASSERT_TRUE(c.open());
            // The memo goes into the first row because that row is current after opening, which is
            // where the bad pointer is read.
            ASSERT_TRUE(addRow(
                c, {QStringLiteral("ANA"), 1, QString(), QString(), QStringLiteral("memo")}));
            ASSERT_TRUE(addRow(c, {QStringLiteral("BIA"), 2}));
        }
        dbf = testsupport::readFile(dir.filePath(QStringLiteral("Amostra.dbf")));
        dbt = testsupport::readFile(dir.filePath(QStringLiteral("Amostra.dbt")));
        k.damage(dbf, dbt);
        ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("Amostra.dbf")), dbf));
        // Removing the file tests a missing memo file, not one of zero length.
        if (dbt.isEmpty())
            QFile::remove(dir.filePath(QStringLiteral("Amostra.dbt")));
        else
            ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("Amostra.dbt")), dbt));

        Cursor c;
        c.setSchema(sampleSchema());
        c.setDatabaseFolder(dir.path());
        if (k.expected) {
            EXPECT_FALSE(c.open());
            EXPECT_TRUE(c.lastError().contains(QLatin1String(k.expected)))
                << c.lastError().toStdString();
            EXPECT_TRUE(c.lastError().contains(QLatin1String("Amostra")));
        } else {
            ASSERT_TRUE(c.open()) << c.lastError().toStdString();
            // A bad memo pointer does not stop the table from opening. The memo reads as empty
            // text with the reason in lastError, and the other columns of the row stay readable.
            EXPECT_EQ(c.fieldText(QStringLiteral("Texto")), QString());
            EXPECT_TRUE(c.lastError().contains(QLatin1String("outside the memo file")))
                << c.lastError().toStdString();
            EXPECT_EQ(c.fieldText(QStringLiteral("Nome")), QStringLiteral("ANA"));
            c.close();
        }
        // Compared with the damaged bytes, not the healthy ones: neither a refused open nor a
        // failed memo read may repair or rewrite the table.
        EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("Amostra.dbf"))), dbf);
    }
}

TEST(DbaseFile, EachPostIsOnDiskRecordFirstThenCount)
{
    Fixture fx;
    ASSERT_TRUE(addRow(fx.cursor, {QStringLiteral("ANA"), 1}));
    // Without closing: another reader sees the row in the file at once.
    QByteArray bytes = testsupport::readFile(fx.path());
    // The record count is a little-endian 32-bit number at byte 4 of the header.
    EXPECT_EQ(platform::bytes::getLe32(bytes.constData() + 4), 1u);
    EXPECT_TRUE(bytes.contains("ANA"));

    // The header write fails after the record was written: the row is not counted, the
    // earlier row stays, and the next post takes the place.
    int writes = 0;
    // The hook returns true to let a write through and false to make it fail. Counting from here,
    // the first write is the record and the second is the header, so only the header write fails.
    setTableWriteFaultHook([&] { return ++writes != 2; });
    ASSERT_TRUE(fx.cursor.append());
    ASSERT_TRUE(fx.cursor.setFieldText(QStringLiteral("Nome"), QStringLiteral("LOST")));
    EXPECT_FALSE(fx.cursor.post());
    EXPECT_TRUE(fx.cursor.lastError().contains(QLatin1String("write failed")));
    // The hook holds a reference to the local counter and would also hit later writes, so it is
    // removed as soon as the failing post is over.
    setTableWriteFaultHook(nullptr);
    EXPECT_EQ(fx.cursor.state(), Cursor::State::Insert) << "the failed row stays pending";
    fx.cursor.cancel();
    bytes = testsupport::readFile(fx.path());
    // The count on disk is still 1, so a reader ignores whatever the failed post wrote after the
    // first record.
    EXPECT_EQ(platform::bytes::getLe32(bytes.constData() + 4), 1u);

    ASSERT_TRUE(addRow(fx.cursor, {QStringLiteral("BIA"), 2}));
    fx.cursor.close();
    // Reopening takes the rows from disk: BIA has taken the place of the failed row, and LOST does
    // not appear.
    ASSERT_TRUE(fx.cursor.open());
    QStringList names;
    for (fx.cursor.first(); !fx.cursor.eof(); fx.cursor.next())
        names << fx.cursor.fieldText(QStringLiteral("Nome"));
    EXPECT_EQ(names, (QStringList {QStringLiteral("ANA"), QStringLiteral("BIA")}));
}

// Works on the second of four rows: an edit cancelled, a memo edit posted, then the row deleted,
// followed by the last row. The file is checked before reopening.
TEST(DbaseFile, EditCancelDeleteAndDeletedRowsSkipped)
{
    Fixture fx;
    Cursor &c = fx.cursor;
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(addRow(
            c,
            {QStringLiteral("N%1").arg(i), i, QString(), QString(), QStringLiteral("m%1").arg(i)}));
    ASSERT_TRUE(c.first());
    ASSERT_TRUE(c.next());
    ASSERT_TRUE(c.edit());
    ASSERT_TRUE(c.setFieldText(QStringLiteral("Nome"), QStringLiteral("CHANGED")));
    // A pending edit is visible through the same cursor before it is posted; cancel brings back
    // the stored value.
    EXPECT_EQ(c.fieldText(QStringLiteral("Nome")), QStringLiteral("CHANGED"));
    c.cancel();
    EXPECT_EQ(c.fieldText(QStringLiteral("Nome")), QStringLiteral("N2"));
    ASSERT_TRUE(c.edit());
    ASSERT_TRUE(c.setFieldText(QStringLiteral("Texto"), QStringLiteral("novo texto")));
    ASSERT_TRUE(c.post());
    EXPECT_EQ(c.fieldText(QStringLiteral("Texto")), QStringLiteral("novo texto"));
    ASSERT_TRUE(c.remove());
    EXPECT_EQ(c.fieldText(QStringLiteral("Nome")), QStringLiteral("N3"))
        << "the next row is current";
    ASSERT_TRUE(c.last());
    ASSERT_TRUE(c.remove());
    // With no row after the deleted N4, the cursor falls back to the row before it.
    EXPECT_EQ(c.fieldText(QStringLiteral("Nome")), QStringLiteral("N3")) << "deleting the last row";

    const QByteArray bytes = testsupport::readFile(fx.path());
    const HeaderInfo h = format::parseHeader(bytes.constData(), std::size_t(bytes.size()),
                                             uint64_t(bytes.size()), QStringLiteral("t"));
    EXPECT_EQ(h.recordCount, 4u) << "deleted rows are never packed";
    // N2 is the second record, one record length after the header. Deleting puts an asterisk in
    // its flag byte and leaves the record in place.
    EXPECT_EQ(bytes.at(h.headerLength + h.recordLength), '*');
    c.close();
    ASSERT_TRUE(c.open());
    QStringList names;
    for (c.first(); !c.eof(); c.next())
        names << c.fieldText(QStringLiteral("Nome"));
    EXPECT_EQ(names, (QStringList {QStringLiteral("N1"), QStringLiteral("N3")}));
    // Counts live rows: four stored less the two marked as deleted.
    EXPECT_EQ(c.rowCount(), 2);
}

// Follows one cursor from a missing table through create, open, close, replace and delete,
// checking which calls are refused in each state.
TEST(DbaseFile, LifeCycle)
{
    QTemporaryDir dir;
    Cursor c;
    c.setSchema(sampleSchema());
    c.setDatabaseFolder(dir.path());
    EXPECT_FALSE(c.exists());
    EXPECT_FALSE(c.open());
    EXPECT_TRUE(c.lastError().contains(QLatin1String("not found")));
    ASSERT_TRUE(c.createTable());
    EXPECT_TRUE(c.exists());
    ASSERT_TRUE(c.open());
    EXPECT_TRUE(c.isOpen());
    EXPECT_FALSE(c.setDatabaseFolder(QDir::tempPath())) << "only while closed";
    EXPECT_FALSE(c.createTable()) << "not while open";
    EXPECT_FALSE(c.deleteTable()) << "not while open";
    ASSERT_TRUE(
        addRow(c, {QStringLiteral("ANA"), 1, QString(), QString(), QStringLiteral("memo")}));
    c.close();
    EXPECT_FALSE(c.isOpen());

    // Names on disk in other letter cases are found, kept, replaced and deleted.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("Amostra.dbf")),
                              dir.filePath(QStringLiteral("AMOSTRA.DBF"))));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("Amostra.dbt")),
                              dir.filePath(QStringLiteral("AMOSTRA.DBT"))));
    // A stand-alone file with the table's base name and another extension: creating the table
    // again leaves it alone, while deleting the table removes it too.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("amostra.Mdx")), "x"));
    EXPECT_TRUE(c.exists());
    ASSERT_TRUE(c.open());
    EXPECT_EQ(c.rowCount(), 1);
    EXPECT_EQ(c.fieldText(QStringLiteral("Texto")), QStringLiteral("memo"));
    c.close();
    ASSERT_TRUE(c.createTable()) << "replaces the existing table with an empty one";
    // The new table keeps the upper-case names found on disk. Using the schema's spelling could
    // leave two sets of files on a case-sensitive file system.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList {QStringLiteral("AMOSTRA.DBF"), QStringLiteral("AMOSTRA.DBT"),
                            QStringLiteral("amostra.Mdx")}));
    ASSERT_TRUE(c.open());
    EXPECT_EQ(c.rowCount(), 0);
    EXPECT_TRUE(c.eof());
    c.close();
    ASSERT_TRUE(c.deleteTable());
    // The folder must be completely empty, so the .Mdx file has to go along with the table and its
    // memo file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(c.exists());
}

// Names are put in upper case and cut to ten characters. DataNascimento and DataNascimentoMae both
// come to DATANASCIM; the first in the list keeps it, and the second is cut to eight characters to
// make room for _1. Column order therefore decides who gets the plain name.
TEST(DbaseFile, DiskNamesAreUniqueAndShort)
{
    const QList<FieldDef> fields {characterField(QStringLiteral("DataNascimento"), 1),
                                  characterField(QStringLiteral("DataNascimentoMae"), 1),
                                  characterField(QStringLiteral("Nome"), 1),
                                  characterField(QStringLiteral("EstadoCivil"), 1)};
    EXPECT_EQ(diskFieldNames(fields),
              (QStringList {QStringLiteral("DATANASCIM"), QStringLiteral("DATANASC_1"),
                            QStringLiteral("NOME"), QStringLiteral("ESTADOCIVI")}));
}

// Another program writes a table of other columns over the open one in place (same file): the
// next read says the columns were changed, whatever the new file's rows.
TEST(DbaseFile, ATableOverwrittenWithOtherColumnsSaysSo)
{
    // Builds a table of one text column with no memo, so both its header and its records are
    // shorter than those of the sample table.
    const auto otherSchema = [](const char *column, int width) {
        return TableSchema {
            QStringLiteral("Outra.dbf"), {characterField(QString::fromLatin1(column), width)}, {}};
    };
    const struct
    {
        const char *what;
        TableSchema schema;
        // How many rows the replacement holds. With none, the header alone has to reveal the
        // change.
        int rows;
    } cases[] = {
        {"no rows, a shorter header", otherSchema("Codigo", 5), 0},
        {"rows of another length", otherSchema("Codigo", 5), 3},
        {"one row of another layout", otherSchema("Outro", 10), 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Fixture fx;
        ASSERT_TRUE(addRow(fx.cursor, {QStringLiteral("ANA"), 1}));
        ASSERT_TRUE(addRow(fx.cursor, {QStringLiteral("BIA"), 2}));
        // Has its own temporary folder, so the replacement is built as a separate file without
        // disturbing the table under test.
        Fixture other(k.schema);
        for (int i = 0; i < k.rows; ++i) {
            ASSERT_TRUE(addRow(other.cursor, {QStringLiteral("X%1").arg(i)}));
        }
        // Closed first, so that the bytes copied below are those of a finished table.
        other.cursor.close();
        const QByteArray replacement = testsupport::readFile(other.path("Outra.dbf"));
        QFile f(fx.path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Emptying and refilling the file keeps it the same file that fx.cursor has open. Deleting
        // or renaming it could leave that cursor reading the old contents.
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(replacement), replacement.size());
        // Flushes QFile's buffer, so the refresh below meets the complete replacement.
        f.close();
        EXPECT_FALSE(fx.cursor.refresh());
        EXPECT_TRUE(fx.cursor.lastError().contains(
            QLatin1String("its columns were changed by another program")))
            << fx.cursor.lastError().toStdString();
    }
}
