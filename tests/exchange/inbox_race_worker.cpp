// Another station on the shared database and exam store, in a process of its own, for the tests
// of stations registering and removing at once. Table writes can be slowed to a network share's
// pace (DELAY ms before each) so that the steps of the two stations interleave.
//   inbox_race_worker import ROOT INBOX DELAY        one run of the inbox import over INBOX
//                                                     (the other folders are ROOT's); prints
//                                                     "taken N failed M"
//   inbox_race_worker remove ROOT FIRST LAST DELAY    "Excluir Paciente" of each IdPaciente
//                                                     FIRST..LAST that stands, in turn
//   inbox_race_worker removeexam ROOT IDEXAME DELAY   "Excluir Exame" of the exam's row
#include "exchange/inbox_import.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_removal.h"
#include "tests/exchange/worker_tables.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using inboxworker::fail;
using inboxworker::Tables;

void slowWrites(int delayMs)
{
    if (delayMs <= 0)
        return;
    platform::dbase::setTableWriteFaultHook([delayMs] {
        QThread::msleep(ulong(delayMs));
        return true;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string step = argc > 1 ? argv[1] : "";
    if (argc < 3)
        return 2;
    LoadConfigRecord(QString::fromLocal8Bit(argv[2]));
    QString error;
    Tables t;
    if (step == "import" && argc == 5) {
        const QByteArray inbox = QByteArray(argv[3]);
        platform::bytes::setField(ConfigRecord.InboxDir,
                                  std::string_view(inbox.constData(), std::size_t(inbox.size())));
        if (!t.open(&error))
            return fail(error);
        slowWrites(std::atoi(argv[4]));
        const exchange::InboxImportResult result = exchange::ImportInbox(t.tables, {});
        std::printf("taken %d failed %d\n", result.foldersTaken, result.foldersFailed);
        return 0;
    }
    if (step == "remove" && argc == 6) {
        if (!t.open(&error))
            return fail(error);
        slowWrites(std::atoi(argv[5]));
        for (int id = std::atoi(argv[3]); id <= std::atoi(argv[4]); ++id) {
            if (!t.tbPacientes.locate(QStringLiteral("IdPaciente"), id, false))
                continue;
            QString shown;
            if (!store::RemovePatientWithExams(
                    t.tables, [&](const QString &text, const QString &) { shown += text + u'\n'; }))
                return fail(QStringLiteral("patient %1 not removed: %2").arg(id).arg(shown));
        }
        return 0;
    }
    if (step == "removeexam" && argc == 5) {
        if (!t.open(&error))
            return fail(error);
        slowWrites(std::atoi(argv[4]));
        if (!t.tbExames.locate(QStringLiteral("IdExame"), QString::fromLocal8Bit(argv[3]), false))
            return fail(QStringLiteral("no exam row"));
        if (!t.tbTrechos.setMaster(&t.tbExames, QStringLiteral("IdExame")))
            return fail(t.tbTrechos.lastError());
        QString shown;
        if (!store::RemoveExamWithFiles(
                t.tbExames, t.tbTrechos,
                [&](const QString &text, const QString &) { shown += text + u'\n'; }))
            return fail(QStringLiteral("exam not removed: ") + shown);
        return 0;
    }
    return 2;
}
