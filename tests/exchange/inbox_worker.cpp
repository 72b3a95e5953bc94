// A second station on the same data root ($TALMO_ROOT: exam store, database folder, inbox), in
// a process of its own as another computer is:
//   inbox_worker hold FOLDER HOST PID [NAME...]
//                                       claims the registration note of the store folder FOLDER
//                                       (written with HOST and PID, naming the files NAME... as
//                                       brought), prints "held", then waits for its standard
//                                       input to close (or a SIGKILL)
//   inbox_worker import GO              waits for the file GO, runs the inbox import once and
//                                       prints "taken N failed N refusals N"
//   inbox_worker import GO K            the same, killed (SIGKILL) at its K-th deletion, the
//                                       instant before it, as a power cut ends a station
//   inbox_worker importkill GO K        the same, killed (SIGKILL) the instant before its K-th
//                                       deletion or rename (the renames put copies and
//                                       rewritten files in place); exit 0 when it ended before
//   inbox_worker importstop GO K        the same, stopped before its K-th deletion or rename:
//                                       prints "paused" and waits for a SIGKILL
//   inbox_worker import GO NAME RESUME  the same, stopped before its store copy of the file
//                                       NAME: prints "paused" and waits for the file RESUME
//   inbox_worker import GO tablewrite RESUME
//                                       the same, stopped before its first table write
//                                       (with INBOX_WORKER_TELL_LOCK_WAIT set, every import and
//                                       removal prints "waiting" when it begins to wait for a
//                                       lock)
//   inbox_worker remove GO IDEXAME [FILE]
//                                       waits for GO (and, with FILE, until that file is there),
//                                       then "Excluir Exame" of that exam's row; prints every
//                                       message it showed, then "removed"
//   inbox_worker remove GO IDEXAME WRITES RESUME
//                                       the same, stopped before its table write WRITES + 1
//                                       (after its first WRITES row deletions): prints "paused"
//                                       and waits for the file RESUME
//   inbox_worker remove GO IDEXAME folder RESUME
//                                       the same, stopped before it removes the exam's folder
//                                       (after its stretch rows' deletions, before its exam
//                                       row's, within no table write of its own): prints
//                                       "paused" and waits for the file RESUME
//   inbox_worker removestretch GO IDEXAME [folder RESUME]
//                                       "Excluir Trecho" of that exam's first stretch row, as
//                                       remove (stopped as above); prints every message it
//                                       showed, then "exam removed", "stretch removed", "exam
//                                       kept" or "failed"
//   inbox_worker removekill GO IDEXAME K
//                                       waits for GO, then "Excluir Exame" of that exam's row,
//                                       killed (SIGKILL) the instant before its K-th file or
//                                       folder deletion; exit 3 when it ended before (prints
//                                       "removed" or "not removed")
//   inbox_worker removepatient GO IDPACIENTE K
//                                       the same for "Excluir Paciente" of that patient
//   inbox_worker holdtable              takes the write hold of the patients table, prints
//                                       "held", then waits for its standard input to close (or
//                                       a SIGSTOP, a SIGKILL)
// Exit 1 with a line on stderr when a step fails.
#include "exchange/inbox_import.h"
#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/fs/write_seam.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_leftovers.h"
#include "store/exam_removal.h"
#include "store/folder_copies.h"
#include "tests/exchange/worker_tables.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

using inboxworker::fail;
using inboxworker::Tables;

bool waitForGo(const QString &go)
{
    for (int i = 0; i < 600000 && !QFile::exists(go); ++i)
        QThread::usleep(100);
    return QFile::exists(go);
}

int hold(const QString &folder, const QString &host, qint64 pid, const QStringList &files)
{
    store::RegistrationClaim claim;
    QString error;
    if (claim.take(folder, &error) != store::RegistrationClaim::Outcome::Taken)
        return fail(QStringLiteral("not taken: ") + error);
    if (!claim.write({host, pid, false, false, files}, &error))
        return fail(error);
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc >= 5) {
        QStringList files;
        for (int n = 5; n < argc; ++n)
            files << QString::fromLocal8Bit(argv[n]);
        return hold(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                    std::stoll(argv[4]), files);
    }
    const bool removal = mode == "remove" || mode == "removestretch";
    const bool killedRemoval = (mode == "removekill" || mode == "removepatient") && argc == 5;
    const bool stepped = (mode == "importkill" || mode == "importstop") && argc == 4;
    if ((mode != "import" || argc < 3 || argc > 5) && (!removal || argc < 4 || argc > 6)
        && (mode != "holdtable" || argc != 2) && !killedRemoval && !stepped)
        return fail(
            QStringLiteral("usage: inbox_worker hold|import|remove|removestretch|holdtable ..."));
    LoadConfigRecord(platform::fs::dataRoot());
    ConfigRecord.TelemedMode = 1;
    ConfigRecord.ReportingCentre = 0;
    if (mode != "hold" && qEnvironmentVariableIsSet("INBOX_WORKER_TELL_LOCK_WAIT")) {
        platform::dbase::setLockWaitHook([](bool waiting) {
            if (waiting) {
                std::printf("waiting\n");
                std::fflush(stdout);
            }
        });
    }
    Tables t;
    QString error;
    if (!t.open(&error))
        return fail(error);
    if (mode == "holdtable") {
        const platform::dbase::Cursor::WriteHold hold(t.tbPacientes);
        if (!hold.held())
            return fail(hold.error());
        std::printf("held\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) { }
        return 0;
    }
    if (!waitForGo(QString::fromLocal8Bit(argv[2])))
        return fail(QStringLiteral("no go"));
    if (killedRemoval) {
        const int killAt = std::stoi(argv[4]);
        platform::fs::setWritePathFaultHook(
            [killAt, removals = 0](platform::fs::WriteStep step, const QString &) mutable {
                if (step == platform::fs::WriteStep::Remove && ++removals == killAt)
                    ::kill(::getpid(), SIGKILL);
                return true;
            });
        const store::RemovalMessage say
            = [](const QString &text, const QString &) { std::printf("%s\n", qPrintable(text)); };
        bool removed = false;
        if (mode == "removepatient") {
            if (!t.tbPacientes.locate(QStringLiteral("IdPaciente"), std::atoi(argv[3]), false))
                return fail(QStringLiteral("no patient row"));
            if (!t.tbExames.setMaster(&t.tbPacientes, QStringLiteral("IdPaciente"))
                || !t.tbTrechos.setMaster(&t.tbExames, QStringLiteral("IdExame")))
                return fail(t.tbExames.lastError() + t.tbTrechos.lastError());
            removed = store::RemovePatientWithExams(t.tables, say);
        } else {
            if (!t.tbExames.locate(QStringLiteral("IdExame"), QString::fromLocal8Bit(argv[3]),
                                   false))
                return fail(QStringLiteral("no exam row"));
            if (!t.tbTrechos.setMaster(&t.tbExames, QStringLiteral("IdExame")))
                return fail(t.tbTrechos.lastError());
            removed = store::RemoveExamWithFiles(t.tbExames, t.tbTrechos, say);
        }
        std::printf("%s\n", removed ? "removed" : "not removed");
        return 3;
    }
    if (stepped) {
        const bool stop = mode == "importstop";
        platform::fs::setWritePathFaultHook([stop, at = std::stoi(argv[3]),
                                             steps = 0](platform::fs::WriteStep step,
                                                        const QString &) mutable {
            if ((step != platform::fs::WriteStep::Remove && step != platform::fs::WriteStep::Rename)
                || ++steps != at)
                return true;
            if (!stop)
                ::kill(::getpid(), SIGKILL);
            std::printf("paused\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
        mode = "import";
    }
    if (mode == "import") {
        if (argc == 5 && std::string(argv[3]) == "tablewrite") {
            const QString resume = QString::fromLocal8Bit(argv[4]);
            platform::dbase::setTableWriteFaultHook([resume, paused = false]() mutable {
                if (!paused) {
                    paused = true;
                    std::printf("paused\n");
                    std::fflush(stdout);
                    for (int i = 0; i < 600000 && !QFile::exists(resume); ++i)
                        QThread::usleep(100);
                }
                return true;
            });
        } else if (argc == 5) {
            // Stops before the store copy of the named file until the resume file exists.
            const QString name = QString::fromLocal8Bit(argv[3]);
            const QString resume = QString::fromLocal8Bit(argv[4]);
            const QString storePlace = store::examStorePlace();
            platform::fs::setWritePathFaultHook(
                [name, resume, storePlace](platform::fs::WriteStep step, const QString &path) {
                    if (step == platform::fs::WriteStep::Open && path.startsWith(storePlace)
                        && path.endsWith(name)) {
                        std::printf("paused\n");
                        std::fflush(stdout);
                        for (int i = 0; i < 600000 && !QFile::exists(resume); ++i)
                            QThread::usleep(100);
                    }
                    return true;
                });
        } else if (argc == 4 && !stepped) {
            const int killAt = std::stoi(argv[3]);
            platform::fs::setWritePathFaultHook(
                [killAt, removals = 0](platform::fs::WriteStep step, const QString &) mutable {
                    if (step == platform::fs::WriteStep::Remove && ++removals == killAt)
                        ::kill(::getpid(), SIGKILL);
                    return true;
                });
        }
        const auto result = exchange::ImportInbox(t.tables, {});
        std::printf("taken %d failed %d refusals %d\n", result.foldersTaken, result.foldersFailed,
                    int(result.refusals.size()));
        for (const QString &line : result.refusals)
            std::fprintf(stderr, "%s\n", qPrintable(line));
        return 0;
    }
    if (argc == 5) {
        const QString file = QString::fromLocal8Bit(argv[4]);
        for (int i = 0; i < 600000 && !QFile::exists(file); ++i)
            QThread::usleep(100);
    }
    if (argc == 6 && std::string(argv[4]) == "folder") {
        // Stops before the exam folder's own removal until the resume file exists.
        const QString folder = QString::fromLocal8Bit(argv[3]);
        const QString resume = QString::fromLocal8Bit(argv[5]);
        const QString storePlace = store::examStorePlace();
        platform::fs::setWritePathFaultHook(
            [folder, resume, storePlace](platform::fs::WriteStep step, const QString &path) {
                if (step == platform::fs::WriteStep::Remove && path.startsWith(storePlace)
                    && QFileInfo(path).fileName().compare(folder, Qt::CaseInsensitive) == 0) {
                    std::printf("paused\n");
                    std::fflush(stdout);
                    for (int i = 0; i < 600000 && !QFile::exists(resume); ++i)
                        QThread::usleep(100);
                }
                return true;
            });
    } else if (argc == 6) {
        const int writes = std::atoi(argv[4]);
        const QString resume = QString::fromLocal8Bit(argv[5]);
        platform::dbase::setTableWriteFaultHook([writes, resume, count = 0]() mutable {
            if (++count == writes + 1) {
                std::printf("paused\n");
                std::fflush(stdout);
                for (int i = 0; i < 600000 && !QFile::exists(resume); ++i)
                    QThread::usleep(100);
            }
            return true;
        });
    }
    if (!t.tbExames.locate(QStringLiteral("IdExame"), QString::fromLocal8Bit(argv[3]), false))
        return fail(QStringLiteral("no exam row"));
    if (!t.tbTrechos.setMaster(&t.tbExames, QStringLiteral("IdExame")))
        return fail(t.tbTrechos.lastError());
    const store::RemovalMessage say
        = [](const QString &text, const QString &) { std::printf("%s\n", qPrintable(text)); };
    if (mode == "removestretch") {
        if (!t.tbTrechos.first() || t.tbTrechos.isEmpty())
            return fail(QStringLiteral("no stretch row"));
        const char *said = "failed";
        switch (store::RemoveStretchWithFiles(t.tbExames, t.tbTrechos, say)) {
        case store::StretchRemoval::ExamRemoved:
            said = "exam removed";
            break;
        case store::StretchRemoval::StretchRemoved:
            said = "stretch removed";
            break;
        case store::StretchRemoval::ExamKept:
            said = "exam kept";
            break;
        case store::StretchRemoval::Failed:
            break;
        }
        std::printf("%s\n", said);
        return 0;
    }
    const bool removed = store::RemoveExamWithFiles(t.tbExames, t.tbTrechos, say);
    std::printf("%s\n", removed ? "removed" : "not removed");
    return 0;
}
