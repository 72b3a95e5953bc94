// Another station on the shared database and exam store, in a process of its own, for the tests
// of stations registering and removing at once. Table writes can be slowed to a network share's
// pace (DELAY ms before each) so that the steps of the two stations interleave.
//   inbox_race_worker import ROOT INBOX DELAY        one run of the inbox import over INBOX
//                                                     (the other folders are ROOT's); prints
//                                                     "taken N failed M"
//   inbox_race_worker remove ROOT FIRST LAST DELAY    "Excluir Paciente" of each IdPaciente
//                                                     FIRST..LAST that stands, in turn
//   inbox_race_worker removeexam ROOT IDEXAME DELAY   "Excluir Exame" of the exam's row
//   inbox_race_worker removelinked ROOT DELAY STEP...  each STEP in turn, the tables linked as
//                                                     the main window links them: "patient:ID"
//                                                     "Excluir Paciente", "exam:IDEXAME"
//                                                     "Excluir Exame"; prints a line a step
//   inbox_race_worker setup ROOT                      the data root's folders and empty tables
//   inbox_race_worker put ROOT INBOX STRETCH EXAM...  a received folder in INBOX for each EXAM
//                                                     "IDEXAME|NAME|BIRTH|R" (R 1: with the
//                                                     recording), its stretch named STRETCH,
//                                                     marked complete
#include "exchange/inbox_import.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_removal.h"
#include "store/folder_copies.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/exchange/worker_tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A received exam folder as another station sends it: one stretch of the patient (and the
// recording, when asked), then "OK.TXT".
bool putExam(const QString &inbox, const QString &stretch, const QStringList &exam)
{
    using platform::bytes::setField;
    TExamHeader h = {};
    setField(h.PatientName, exam.at(1).toLatin1().constData(), true);
    setField(h.BirthDate, exam.at(2).toLatin1().constData(), true);
    setField(h.Sex, "Feminino");
    setField(h.ExamNumber, "12/34");
    setField(h.ExamDate, "020124");
    setField(h.ExamTime, "10:15");
    setField(h.Referrer, "DR. PAULO");
    setField(h.AgeYears, "73");
    setField(h.StretchTitle, "ECG 2");
    setField(h.HeartRate, " 72");
    setField(h.IdExame, exam.at(0).toLatin1().constData(), true);
    h.CaptureNumber = 2;
    const QString dir = QDir(inbox).filePath(exam.at(0).leftJustified(20, u'-'));
    if (!QDir().mkpath(dir)
        || !writeBytes(QDir(dir).filePath(stretch), store::buildStretchImage(h, SampleRing, 0)))
        return false;
    if (exam.value(3) == QStringLiteral("1")) {
        for (const QString &name : store::recordingCopyOrder()) {
            const QByteArray bytes = name == store::RecordingHeaderFile
                ? QByteArray(reinterpret_cast<const char *>(&h), sizeof h)
                : (name + " data").toLatin1();
            if (!writeBytes(QDir(dir).filePath(name), bytes))
                return false;
        }
    }
    return writeBytes(QDir(dir).filePath(QStringLiteral("OK.TXT")), exam.at(0).toLatin1());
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
    if (step == "removelinked" && argc >= 5) {
        const int delayMs = std::atoi(argv[3]);
        for (int n = 4; n < argc; ++n) {
            const QString what = QString::fromLocal8Bit(argv[n]);
            Tables linked;
            if (!linked.open(&error))
                return fail(error);
            // Every table write of a patient's removal tells when the patients cursor stands
            // on another patient than the one removed.
            const qint64 target = what.startsWith(QStringLiteral("patient:"))
                ? what.section(u':', 1, 1).toLongLong()
                : 0;
            QStringList moved;
            platform::dbase::setTableWriteFaultHook([&, delayMs] {
                if (delayMs > 0)
                    QThread::msleep(ulong(delayMs));
                if (target != 0) {
                    const qint64 on = linked.tbPacientes.isEmpty()
                        ? -1
                        : linked.tbPacientes.fieldInt(QStringLiteral("IdPaciente")).value_or(-1);
                    if (on != target && (moved.isEmpty() || moved.last() != QString::number(on)))
                        moved << QString::number(on);
                }
                return true;
            });
            QString shown;
            const store::RemovalMessage say
                = [&](const QString &text, const QString &) { shown += u' ' + text; };
            const QString id = what.section(u':', 1);
            const char *said = "gone";
            if (what.startsWith(QStringLiteral("patient:"))) {
                if (linked.tbPacientes.locate(QStringLiteral("IdPaciente"), target, false)) {
                    if (!linked.tbExames.setMaster(&linked.tbPacientes,
                                                   QStringLiteral("IdPaciente"))
                        || !linked.tbTrechos.setMaster(&linked.tbExames, QStringLiteral("IdExame")))
                        return fail(linked.tbExames.lastError() + linked.tbTrechos.lastError());
                    // "patient:ID:FILE": the patient chosen, the command given once FILE is there.
                    if (const QString go = id.section(u':', 1); !go.isEmpty()) {
                        std::printf("chosen\n");
                        std::fflush(stdout);
                        for (int i = 0; i < 600000 && !QFile::exists(go); ++i)
                            QThread::usleep(100);
                    }
                    said = store::RemovePatientWithExams(linked.tables, say) ? "removed"
                                                                             : "not removed";
                }
            } else if (linked.tbExames.locate(QStringLiteral("IdExame"), id, false)) {
                if (!linked.tbTrechos.setMaster(&linked.tbExames, QStringLiteral("IdExame")))
                    return fail(linked.tbTrechos.lastError());
                said = store::RemoveExamWithFiles(linked.tbExames, linked.tbTrechos, say)
                    ? "removed"
                    : "not removed";
            }
            platform::dbase::setTableWriteFaultHook({});
            if (!moved.isEmpty())
                shown
                    += QStringLiteral(" [patients cursor at a write on %1]").arg(moved.join(u','));
            std::printf("%s %s%s\n", qPrintable(what), said, qPrintable(shown));
            std::fflush(stdout);
        }
        return 0;
    }
    if (step == "setup" && argc == 3) {
        if (!platform::fs::createDataRootFolders(&error))
            return fail(error);
        for (const auto *schema : store::allSchemas()) {
            if (!platform::dbase::createTable(
                    platform::bytes::fieldToQString(ConfigRecord.DatabaseDir), *schema, &error))
                return fail(error);
        }
        return 0;
    }
    if (step == "put" && argc >= 6) {
        for (int ch = 0; ch < ChannelCount; ++ch)
            for (int i = 0; i < RingLength; ++i)
                SampleRing[ch][i] = int16_t((i * 7 + ch * 131) % 4001 - 2000);
        for (int n = 5; n < argc; ++n) {
            const QStringList exam = QString::fromLocal8Bit(argv[n]).split(u'|');
            if (exam.size() != 4
                || !putExam(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), exam))
                return fail(QStringLiteral("not put: ") + QString::fromLocal8Bit(argv[n]));
        }
        return 0;
    }
    return 2;
}
