// dbftool: creates the program's four empty tables, or dumps a table as tab-separated text.
//   dbftool create DIR   the four tables of the program, empty, in DIR
//   dbftool dump FILE    the columns, then every live row (UTF-8; nulls as empty fields)
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "store/database_tables.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: dbftool create DIR | dbftool dump FILE\n");
    return 2;
}

QString clean(QString text)
{
    // A tab or line break inside a value would break the dump's layout.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

int create(const QString &dir)
{
    for (const auto *schema : store::allSchemas()) {
        QString error;
        if (!platform::dbase::createTable(dir, *schema, &error)) {
            std::fprintf(stderr, "dbftool: %s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}

int dump(const QString &file)
{
    const QFileInfo info(file);
    platform::dbase::Cursor cursor;
    cursor.setDatabaseFolder(info.absolutePath());
    cursor.setTableName(info.fileName());
    if (!cursor.open()) {
        std::fprintf(stderr, "dbftool: %s\n", qPrintable(cursor.lastError()));
        return 1;
    }
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    QStringList names;
    for (int c = 0; c < cursor.fieldCount(); ++c) {
        const auto f = cursor.fieldInfo(c);
        names.append(QStringLiteral("%1 %2(%3%4)")
                         .arg(f.diskName)
                         .arg(QChar::fromLatin1(f.typeChar))
                         .arg(f.width)
                         .arg(f.decimals ? QStringLiteral(",%1").arg(f.decimals) : QString()));
    }
    out << names.join(QLatin1Char('\t')) << '\n';
    for (int row = 0; row < cursor.rowCount(); ++row) {
        QStringList values;
        for (int c = 0; c < cursor.fieldCount(); ++c)
            values.append(clean(cursor.textAt(row, c)));
        out << values.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
    if (!cursor.lastError().isEmpty()) {
        std::fprintf(stderr, "dbftool: %s\n", qPrintable(cursor.lastError()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return usage();
    if (args.at(1) == QLatin1String("create"))
        return create(args.at(2));
    if (args.at(1) == QLatin1String("dump"))
        return dump(args.at(2));
    return usage();
}
