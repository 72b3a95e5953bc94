// Helper process for the multi-station tests: another station appending patients.
//   dbase_worker append DIR COUNT TAG   appends COUNT patients named TAG-<n> with the next key
//   dbase_worker die-between DIR TAG     appends one patient TAG and is killed after the record
//                                        is written, before the header counts it
//   dbase_worker hold DIR FILE           opens the table FILE of the program's schemas, prints
//                                        "open" and keeps it open until its input closes
//   dbase_worker write-hold DIR TAG      takes a write hold of Pacientes.dbf, appends patient TAG
//                                        under it, prints "held" and keeps the hold until its
//                                        input closes (or it is killed)
#include "platform/dbase/table.h"
#include "store/database_tables.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "die-between") {
        platform::dbase::Cursor tb;
        store::setUpPacientes(tb);
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        qint32 key = 0;
        if (!tb.open() || !store::appendPatientRow(tb, &key)
            || !tb.setFieldText(QStringLiteral("Nome"), QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        // A row without memo texts takes two writes: the record, then the header.
        int writes = 0;
        platform::dbase::setTableWriteFaultHook([&] {
            if (++writes == 2)
                std::raise(SIGKILL);
            return true;
        });
        // Reaching here means the kill did not strike.
        return tb.post() ? 3 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "hold") {
        platform::dbase::Cursor tb;
        for (const auto *schema : store::allSchemas()) {
            if (schema->fileName.compare(QString::fromLocal8Bit(argv[3]), Qt::CaseInsensitive) == 0)
                tb.setSchema(*schema);
        }
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        if (!tb.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        std::printf("open\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "write-hold") {
        platform::dbase::Cursor tb;
        store::setUpPacientes(tb);
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        if (!tb.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        const platform::dbase::Cursor::WriteHold hold(tb);
        qint32 key = 0;
        if (!hold.held() || !store::appendPatientRow(tb, &key)
            || !tb.setFieldText(QStringLiteral("Nome"), QString::fromLocal8Bit(argv[3]))
            || !tb.post()) {
            std::fprintf(stderr, "%s%s\n", qPrintable(hold.error()), qPrintable(tb.lastError()));
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        return 0;
    }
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
