// dbftool: creates the program's four empty tables, or dumps a table as tab-separated text.
//   dbftool create DIR   the four tables of the program, empty, in DIR
//   dbftool dump FILE    the columns, then every live row (UTF-8; nulls as empty fields)
#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "store/database_tables.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: dbftool create DIR | dbftool dump FILE\n");
    return 2;
}

// A tab or line break inside a value would break the dump's layout.
void blankLayoutBytes(std::string &out, std::size_t from)
{
    for (std::size_t i = from; i < out.size(); ++i) {
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
    }
}

bool flushTo(std::FILE *file, std::string &out)
{
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    out.clear();
    return ok;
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
    // The rows go straight from the records into one buffer, written in large pieces.
    std::string out;
    out.reserve(1 << 20);
    for (int c = 0; c < cursor.fieldCount(); ++c) {
        const auto f = cursor.fieldInfo(c);
        if (c > 0)
            out.push_back('\t');
        platform::bytes::appendUtf8(
            QStringLiteral("%1 %2(%3%4)")
                .arg(f.diskName)
                .arg(QChar::fromLatin1(f.typeChar))
                .arg(f.width)
                .arg(f.decimals ? QStringLiteral(",%1").arg(f.decimals) : QString()),
            out);
    }
    out.push_back('\n');
    bool written = true;
    const int columns = cursor.fieldCount();
    for (int row = 0; row < cursor.rowCount(); ++row) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out.push_back('\t');
            const std::size_t from = out.size();
            cursor.appendTextUtf8(row, c, out);
            blankLayoutBytes(out, from);
        }
        out.push_back('\n');
        if (out.size() >= std::size_t(1 << 20) - 4096)
            written = flushTo(stdout, out) && written;
    }
    written = flushTo(stdout, out) && written;
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "dbftool: cannot write the dump\n");
        return 1;
    }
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
