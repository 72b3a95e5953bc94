// A table as outside readers see it (Debian's python3-dbfread, required, never skipped) when
// the disk fills in the middle of an append: the file is put back as it was, so no reader
// counts a half-written row.
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::dbase;

namespace {

TableSchema sampleSchema()
{
    return TableSchema {QStringLiteral("Amostra.dbf"),
                        {characterField(QStringLiteral("Nome"), 10),
                         integerField(QStringLiteral("Numero")),
                         memoField(QStringLiteral("Texto"))},
                        {}};
}

// The rows python3-dbfread reads, as "name:number:text" lines.
QStringList readWithDbfread(const QString &path)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import dbfread,sys\n"
                             "for r in dbfread.DBF(sys.argv[1], encoding='cp1252'):\n"
                             "    print('%s:%s:%s' % (r['NOME'], r['NUMERO'], r['TEXTO']))\n"),
              path});
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(DbaseInterop, AFullDiskDuringAnAppendLeavesNoHalfRow)
{
    QTemporaryDir dir;
    Cursor c;
    c.setSchema(sampleSchema());
    c.setDatabaseFolder(dir.path());
    ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    ASSERT_TRUE(c.appendRecord({QStringLiteral("ANA"), 1, QStringLiteral("um")}));
    ASSERT_TRUE(c.appendRecord({QStringLiteral("BIA"), 2, QString()}));
    const QString dbf = dir.filePath(QStringLiteral("Amostra.dbf"));
    const QString dbt = dir.filePath(QStringLiteral("Amostra.dbt"));
    const QStringList twoRows {QStringLiteral("ANA:1:um"), QStringLiteral("BIA:2:None")};
    ASSERT_EQ(readWithDbfread(dbf), twoRows);

    // Where the disk fills, in bytes from the start of the append: its memo block and the memo
    // header, then the record with its end marker, then the header.
    const int64_t memo = 512 + 4;
    const int64_t record = 1 + 10 + 11 + 10;
    const struct
    {
        const char *where;
        int64_t left;
        bool withMemo;
    } cases[] = {
        {"before anything", 0, false},
        {"after the record's first byte", 1, false},
        {"in the middle of the record", record / 2, false},
        {"before the end marker", record, false},
        {"after the end marker", record + 1, false},
        {"in the middle of the header", record + 1 + 10, false},
        {"in the middle of the memo block", 100, true},
        {"after the memo, before the record", memo, true},
        {"in the middle of the record after a memo", memo + 7, true},
        {"in the header after a memo", memo + record + 1 + 5, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.where);
        const QByteArray tableBefore = testsupport::readFile(dbf);
        const QByteArray memoBefore = testsupport::readFile(dbt);
        setTableSpaceLeft(k.left);
        EXPECT_FALSE(c.appendRecord(
            {QStringLiteral("LOST"), 9, k.withMemo ? QStringLiteral("texto perdido") : QString()}));
        setTableSpaceLeft(-1);
        EXPECT_TRUE(c.lastError().contains(QLatin1String("No space left on device")))
            << c.lastError().toStdString();
        if (c.state() != Cursor::State::Browse)
            c.cancel();
        EXPECT_EQ(testsupport::hexDiff(tableBefore, testsupport::readFile(dbf)), "");
        EXPECT_EQ(testsupport::hexDiff(memoBefore, testsupport::readFile(dbt)), "");
        EXPECT_EQ(readWithDbfread(dbf), twoRows);
        EXPECT_EQ(c.rowCount(), 2);
    }
    // With room again the next row goes in after the two.
    ASSERT_TRUE(c.appendRecord({QStringLiteral("CAU"), 3, QStringLiteral("três")}));
    EXPECT_EQ(readWithDbfread(dbf), twoRows + QStringList {QStringLiteral("CAU:3:três")});
}
