// Helper process for the multi-station tests: another station appending patients.
//   dbase_worker append DIR COUNT TAG   appends COUNT patients named TAG-<n> with the next key
#include "store/database_tables.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 5 || std::string(argv[1]) != "append")
        return 2;
    platform::dbase::Cursor tb;
    store::setUpPacientes(tb);
    tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
    if (!tb.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
        return 1;
    }
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        qint32 key = 0;
        if (!store::appendPatientRow(tb, &key)
            || !tb.setFieldText(QStringLiteral("Nome"),
                                QStringLiteral("%1-%2").arg(QString::fromLocal8Bit(argv[4])).arg(i))
            || !tb.setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/03/1950"))
            || !tb.post()) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
    }
    return 0;
}
