// Helper process for the crash tests of the whole-store commands: each run is killed (SIGKILL,
// by itself) at the point named by its last argument, as a power cut or a kill -9 would stop
// the program there.
//   store_worker rebuild DB STORE entry:N|move:N
//       new tables for DB from STORE; killed after entry N of the walk is counted, or at the
//       Nth rename of the write seam while the new tables are put in place (the first is the
//       move list's own)
//   store_worker rebuild DB STORE pause:begun|pause:moving
//       new tables for DB from STORE, with a pause (a line "begun" or "moving" written, then a
//       line read from the standard input) after begin, or after the first table is moved;
//       exit 0 and "done" when the tables were put in place, 4 when begin was refused because
//       another replacement holds the folder
//   store_worker convert DB STORE V5 RECORDINGS count:N
//       the version-5 conversion into new tables of DB; killed when the counter reaches N
//   store_worker backup BACKUP DB STORE write:N
//       the session backup; killed at the Nth write of a copied file's piece
//   store_worker sync rename:N
//       the synchronisation of the fallback store of $TALMO_ROOT with the station's settings;
//       killed at the Nth rename of the write seam (each copy puts its file in place by one)
//   store_worker delete DB Pacientes.dbf|Exames.dbf|Trechos.dbf FIELD VALUE
//       deletes every row of the table whose FIELD holds VALUE, as another station's removal
//       does; "deleted N"
// Exit 3: the kill did not strike.
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/fallback_sync.h"
#include "store/folder_copies.h"
#include "store/table_rebuild.h"
#include "store/v5_conversion.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

template<std::size_t N>
void setFolder(char (&field)[N], const char *path)
{
    platform::bytes::setField(field, std::string_view(path));
}

// "entry:3" -> {"entry", 3}.
std::pair<std::string, int> stopPoint(const char *arg)
{
    const std::string s(arg);
    const auto colon = s.find(':');
    return {s.substr(0, colon), std::stoi(s.substr(colon + 1))};
}

int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    QString error;
    if (mode == "rebuild" && argc == 5 && std::string(argv[4]).rfind("pause:", 0) == 0) {
        const std::string at = std::string(argv[4]).substr(6);
        const auto pause = [](const char *what) {
            std::printf("%s\n", what);
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        };
        store::NewTables fresh;
        bool held = false;
        if (!fresh.begin(QString::fromLocal8Bit(argv[2]), &error, &held)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return held ? 4 : 1;
        }
        if (at == "begun")
            pause("begun");
        int renames = 0; // the first is the move list's own
        platform::fs::setWriteFaultHook([&](platform::fs::WriteStep s) {
            if (at == "moving" && s == platform::fs::WriteStep::Rename && ++renames == 3)
                pause("moving");
            return true;
        });
        if (!store::RegisterExamStore(QString::fromLocal8Bit(argv[3]), fresh.tables(), {}, &error)
            || !fresh.commit(&error))
            return fail(error);
        std::printf("done\n");
        return 0;
    }
    if (mode == "rebuild" && argc == 5) {
        const auto [kind, n] = stopPoint(argv[4]);
        store::NewTables fresh;
        bool held = false;
        if (!fresh.begin(QString::fromLocal8Bit(argv[2]), &error, &held))
            return fail(error);
        // Counted from here: the renames of the new tables' own making are not moves.
        int renames = 0;
        platform::fs::setWriteFaultHook([kind = kind, n = n, &renames](platform::fs::WriteStep s) {
            if (kind == "move" && s == platform::fs::WriteStep::Rename && ++renames == n)
                std::raise(SIGKILL);
            return true;
        });
        store::RebuildHooks hooks;
        hooks.counted = [kind = kind, n = n](int count) {
            if (kind == "entry" && count == n)
                std::raise(SIGKILL);
        };
        if (!store::RegisterExamStore(QString::fromLocal8Bit(argv[3]), fresh.tables(), hooks,
                                      &error)
            || !fresh.commit(&error))
            return fail(error);
        return 3;
    }
    if (mode == "convert" && argc == 7) {
        const auto [kind, n] = stopPoint(argv[6]);
        store::NewTables fresh;
        bool held = false;
        store::Version5Places places;
        places.databaseDir = QString::fromLocal8Bit(argv[2]);
        places.storeDir = QString::fromLocal8Bit(argv[3]);
        places.stretchDir = QString::fromLocal8Bit(argv[4]);
        places.recordingsDir = QString::fromLocal8Bit(argv[5]);
        if (!store::BeginVersion5Conversion(fresh, places, &error, &held))
            return fail(error);
        setFolder(ConfigRecord.ExamDir, qPrintable(places.storeDir));
        store::Version5Hooks hooks;
        hooks.counted = [kind = kind, n = n](int count) {
            if (kind == "count" && count == n)
                std::raise(SIGKILL);
        };
        if (!store::ConvertVersion5(places, fresh.tables(), hooks, &error) || !fresh.commit(&error))
            return fail(error);
        return 3;
    }
    if (mode == "backup" && argc == 6) {
        const auto [kind, n] = stopPoint(argv[5]);
        setFolder(ConfigRecord.BackupDir, argv[2]);
        setFolder(ConfigRecord.DatabaseDir, argv[3]);
        setFolder(ConfigRecord.ExamDir, argv[4]);
        int writes = 0;
        platform::fs::setWriteFaultHook([kind = kind, n = n, &writes](platform::fs::WriteStep s) {
            if (kind == "write" && s == platform::fs::WriteStep::Write && ++writes == n)
                std::raise(SIGKILL);
            return true;
        });
        if (!store::BackupSession({}, &error))
            return fail(error);
        return 3;
    }
    if (mode == "sync" && argc == 3) {
        const auto [kind, n] = stopPoint(argv[2]);
        LoadConfigRecord(platform::fs::dataRoot());
        platform::dbase::Cursor patients, exams, stretches;
        store::setUpPacientes(patients);
        store::setUpExames(exams);
        store::setUpTrechos(stretches);
        const store::StoreTables tables {patients, exams, stretches};
        // The program's reader, for the columns the synchronisation takes from a report.
        const store::FallbackReportReader reader
            = [](const QString &path, QString *why) -> std::optional<store::FallbackReport> {
            qsizetype read = 0;
            if (!reports::readReportFile(path, why, &read) || read < qsizetype(ReportRecordSize))
                return std::nullopt;
            const auto bytes = [](const auto &field) {
                const auto v = platform::bytes::fieldView(field);
                return QByteArray(v.data(), qsizetype(v.size()));
            };
            store::FallbackReport r;
            r.idExame = bytes(ReportRecord.IdExame);
            r.patientName = bytes(ReportRecord.PatientName);
            r.birthDate = bytes(ReportRecord.BirthDate);
            r.implantDate = bytes(ReportRecord.ImplantDate);
            r.responsible
                = platform::bytes::fromCp1252(platform::bytes::fieldView(ReportRecord.Responsible));
            return r;
        };
        int renames = 0;
        platform::fs::setWriteFaultHook([kind = kind, n = n, &renames](platform::fs::WriteStep s) {
            if (kind == "rename" && s == platform::fs::WriteStep::Rename && ++renames == n)
                std::raise(SIGKILL);
            return true;
        });
        if (!store::SyncFallbackExams(0, tables, {}, reader, &error))
            return fail(error);
        return 3;
    }
    if (mode == "delete" && argc == 6) {
        platform::dbase::Cursor table;
        const std::string name(argv[3]);
        if (name == "Pacientes.dbf")
            store::setUpPacientes(table);
        else if (name == "Exames.dbf")
            store::setUpExames(table);
        else
            store::setUpTrechos(table);
        if (!table.setDatabaseFolder(QString::fromLocal8Bit(argv[2])) || !table.open())
            return fail(table.lastError());
        const QString field = QString::fromLatin1(argv[4]);
        // The patients' key is a number.
        const QVariant value = name == "Pacientes.dbf" ? QVariant(std::atoll(argv[5]))
                                                       : QVariant(QString::fromLatin1(argv[5]));
        int deleted = 0;
        while (table.locate(field, value, false)) {
            if (!table.remove())
                return fail(table.lastError());
            ++deleted;
        }
        std::printf("deleted %d\n", deleted);
        return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of store_worker.cpp\n");
    return 2;
}
