// Fuzz target for the table header, record and memo readers. Input: two little-endian bytes n,
// then n bytes of .dbf, then the .dbt. The table is opened without a schema, every value of
// every row is read, a filter and a locate run, and one row is appended.
#include "platform/dbase/cursor.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 2 || !dir.isValid())
        return 0;
    const std::size_t n = std::min<std::size_t>(size - 2, std::size_t(data[0] | (data[1] << 8)));
    const QByteArray dbf(reinterpret_cast<const char *>(data + 2), qsizetype(n));
    const QByteArray dbt(reinterpret_cast<const char *>(data + 2 + n), qsizetype(size - 2 - n));
    for (const auto &[name, bytes] :
         {std::pair {QStringLiteral("F.dbf"), dbf}, std::pair {QStringLiteral("F.dbt"), dbt}}) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    platform::dbase::Cursor c;
    c.setDatabaseFolder(dir.path());
    c.setTableName(QStringLiteral("F.dbf"));
    if (!c.open())
        return 0;
    for (int row = 0; row < c.rowCount() && row < 1000; ++row) {
        for (int col = 0; col < c.fieldCount(); ++col)
            (void)c.textAt(row, col);
    }
    for (c.first(); !c.eof(); c.next()) {
        for (int col = 0; col < c.fieldCount(); ++col) {
            const QString name = c.fieldInfo(col).name;
            (void)c.isNull(name);
            (void)c.fieldInt(name);
            (void)c.fieldDate(name);
        }
    }
    if (c.fieldCount() > 0) {
        const QString first = c.fieldInfo(0).name;
        if (c.setFilter(first + QStringLiteral(" <> NULL OR ") + first + QStringLiteral(" = NULL")))
            (void)c.setFiltered(true);
        (void)c.locate(first, QStringLiteral("A"), true);
        (void)c.setIndexFieldNames(first);
        if (c.append()) {
            for (int col = 0; col < c.fieldCount(); ++col)
                (void)c.setFieldText(c.fieldInfo(col).name, QStringLiteral("1"));
            (void)c.post();
        }
    }
    c.close();
    return 0;
}
