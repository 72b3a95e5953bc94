// Stations registering and removing at once on one shared database and exam store: two
// processes (inbox_race_worker) with table writes at a network share's pace, the rows read back
// afterwards.
#include "exchange/inbox_import.h"
#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "store/table_rebuild.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>

#include <memory>
#include <set>

using platform::bytes::setField;

namespace {

constexpr int SlowWriteMs = 5; // before each table write of a worker

class InboxRace : public WriterFixture
{
protected:
    // A received exam folder in inbox: a stretch of the patient (and the recording, when given)
    // of exam key idExame, marked complete.
    void putExam(const QString &inbox, const QString &idExame, const char *patient, bool recording)
    {
        TExamHeader h = ExamHeader;
        setField(h.PatientName, patient, true);
        setField(h.IdExame, idExame.toLatin1().constData(), true);
        const QString dir = QDir(inbox).filePath(idExame.leftJustified(20, u'-'));
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(QStringLiteral("e.TEP")),
                                           store::buildStretchImage(h, SampleRing, 0)));
        if (recording) {
            for (const QString &name : store::recordingCopyOrder()) {
                const QByteArray bytes = name == store::RecordingHeaderFile
                    ? QByteArray(reinterpret_cast<const char *>(&h), sizeof h)
                    : (name + " data").toLatin1();
                ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(name), bytes));
            }
        }
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(QStringLiteral("OK.TXT")),
                                           idExame.toLatin1()));
    }

    std::unique_ptr<QProcess> start(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(INBOX_RACE_WORKER), args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    static void finish(QProcess &p)
    {
        ASSERT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // IdPaciente -> Nome of the live patients; and the live exams' rows.
    QMap<qint64, QString> patients()
    {
        QMap<qint64, QString> out;
        for (const auto &row : rows("Pacientes.dbf"))
            out[row.at(QStringLiteral("IdPaciente")).toLongLong()] = row.at(QStringLiteral("Nome"));
        return out;
    }
};

} // namespace

// Two stations receive exams of the same five new patients, each with its stretch and its
// recording: one row per person, one row per exam, every step of a folder on the same row.
TEST_F(InboxRace, TwoStationsRegisteringTheSameNewPatientsMakeOneRowEach)
{
    const char *names[] = {"PACIENTE A", "PACIENTE B", "PACIENTE C", "PACIENTE D", "PACIENTE E"};
    const QString inboxes[] = {place("ENTRADA_1"), place("ENTRADA_2")};
    QMap<QString, QString> patientOf; // IdExame -> name
    for (int station = 0; station < 2; ++station) {
        for (int n = 0; n < 25; ++n) {
            const QString id = QStringLiteral("2401021015%1EST%2")
                                   .arg(n, 2, 10, QLatin1Char('0'))
                                   .arg(station + 1);
            patientOf[id] = QString::fromLatin1(names[n % 5]);
            ASSERT_NO_FATAL_FAILURE(putExam(inboxes[station], id, names[n % 5], true));
        }
    }
    std::unique_ptr<QProcess> workers[2];
    for (int station = 0; station < 2; ++station)
        workers[station] = start({QStringLiteral("import"), root.path(), inboxes[station],
                                  QString::number(SlowWriteMs)});
    for (auto &w : workers) {
        ASSERT_NO_FATAL_FAILURE(finish(*w));
        EXPECT_EQ(w->readAllStandardOutput().trimmed(), QByteArray("taken 25 failed 0"));
    }

    const QMap<qint64, QString> people = patients();
    EXPECT_EQ(people.size(), 5) << QStringList(people.values()).join(u',').toStdString();
    EXPECT_EQ(std::set<QString>(people.begin(), people.end()).size(), 5u);
    QMap<QString, int> rowsOf;
    for (const auto &row : rows("Exames.dbf")) {
        const QString id = row.at(QStringLiteral("IdExame"));
        ++rowsOf[id];
        EXPECT_EQ(people.value(row.at(QStringLiteral("IdPaciente")).toLongLong()),
                  patientOf.value(id))
            << id.toStdString();
        EXPECT_EQ(row.at(QStringLiteral("DIRGRAVA")), id.leftJustified(20, u'-'))
            << "the recording found the stretch's row";
    }
    EXPECT_EQ(rowsOf.size(), 50);
    for (auto it = rowsOf.begin(); it != rowsOf.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(rowCount("Trechos.dbf"), 50);
}

// "Excluir Paciente" at one station while the other registers a new exam of each patient: no
// exam row outlives its patient; a folder that met the removal stays complete and is taken by
// the next run for the patient added again, under a key never given before.
TEST_F(InboxRace, NoExamRowOutlivesItsRemovedPatient)
{
    constexpr int Patients = 12;
    const QString inbox = place("ENTRADA");
    for (int id = 1; id <= Patients; ++id) {
        const QByteArray name = QStringLiteral("PACIENTE %1").arg(id).toLatin1();
        ASSERT_TRUE(tbPacientes.appendRecord(
            {id, QString::fromLatin1(name), {}, {}, {}, {}, {}, {}, {}, "05/03/1950"}));
        ASSERT_NO_FATAL_FAILURE(
            putExam(inbox, QStringLiteral("2401021016%1EST1").arg(id, 2, 10, QLatin1Char('0')),
                    name.constData(), false));
    }
    auto importer
        = start({QStringLiteral("import"), root.path(), inbox, QString::number(SlowWriteMs)});
    auto remover = start({QStringLiteral("remove"), root.path(), QStringLiteral("1"),
                          QString::number(Patients), QString::number(SlowWriteMs)});
    ASSERT_NO_FATAL_FAILURE(finish(*importer));
    ASSERT_NO_FATAL_FAILURE(finish(*remover));

    const auto expectNoOrphans = [&](const char *when) {
        const QMap<qint64, QString> people = patients();
        for (const auto &row : rows("Exames.dbf"))
            EXPECT_TRUE(people.contains(row.at(QStringLiteral("IdPaciente")).toLongLong()))
                << when << ": exam " << row.at(QStringLiteral("IdExame")).toStdString()
                << " of removed patient " << row.at(QStringLiteral("IdPaciente")).toStdString();
        for (auto it = people.begin(); it != people.end(); ++it)
            EXPECT_GT(it.key(), Patients) << when << ": a removed patient's key given again";
    };
    expectNoOrphans("after the race");

    // The next run takes what the removal left behind, for patients added again.
    const auto again = exchange::ImportInbox(tables, {});
    EXPECT_FALSE(again.failed) << again.error.toStdString();
    expectNoOrphans("after the next run");
    // An exam registered before its patient's removal went with it; the others stand, once
    // each, each with the patient added for it.
    std::set<QString> keys;
    for (const auto &row : rows("Exames.dbf"))
        EXPECT_TRUE(keys.insert(row.at(QStringLiteral("IdExame"))).second);
    EXPECT_EQ(patients().size(), int(keys.size()));
    EXPECT_EQ(QDir(inbox).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList())
        << "nothing waits in the inbox";
}

// "Excluir Exame" at one station while the other registers a stretch more of that exam, round
// after round, the removal's table writes now at a share's pace, now slow: never a stretch row
// without its exam row, never two rows for one file, after the race and after the next run.
TEST_F(InboxRace, RemovingAnExamWhileItIsRegisteredLeavesNoStretchRowAlone)
{
    constexpr int Rounds = 24;
    const QString inbox = place("ENTRADA");
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString id = QStringLiteral("2401021017%1EST1").arg(round, 2, 10, QLatin1Char('0'));
        ASSERT_NO_FATAL_FAILURE(putExam(inbox, id, "PACIENTE A", false));
        ASSERT_FALSE(exchange::ImportInbox(tables, {}).failed);
        // A second stretch of the exam arrives as the exam is removed.
        TExamHeader h = ExamHeader;
        setField(h.PatientName, "PACIENTE A", true);
        setField(h.IdExame, id.toLatin1().constData(), true);
        setField(h.StretchTitle, "ECG 9", true);
        const QString dir = QDir(inbox).filePath(id.leftJustified(20, u'-'));
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(QStringLiteral("f.TEP")),
                                           store::buildStretchImage(h, SampleRing, 0)));
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(QStringLiteral("OK.TXT")), "x"));
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->flush());
        const int removalDelay = round % 2 == 0 ? SlowWriteMs : 150;
        auto importer
            = start({QStringLiteral("import"), root.path(), inbox, QString::number(SlowWriteMs)});
        auto remover
            = start({QStringLiteral("removeexam"), root.path(), id, QString::number(removalDelay)});
        ASSERT_NO_FATAL_FAILURE(finish(*importer));
        ASSERT_NO_FATAL_FAILURE(finish(*remover));

        const auto expectWhole = [&](const char *when) {
            std::set<QString> exams;
            for (const auto &row : rows("Exames.dbf"))
                exams.insert(row.at(QStringLiteral("IdExame")));
            std::set<QString> files;
            for (const auto &row : rows("Trechos.dbf")) {
                EXPECT_TRUE(exams.count(row.at(QStringLiteral("IdExame"))))
                    << when << ": stretch " << row.at(QStringLiteral("Arquivo")).toStdString()
                    << " without its exam row";
                EXPECT_TRUE(files.insert(row.at(QStringLiteral("Arquivo")).toUpper()).second)
                    << when << ": two rows for " << row.at(QStringLiteral("Arquivo")).toStdString();
            }
        };
        expectWhole("after the race");
        const auto again = exchange::ImportInbox(tables, {});
        EXPECT_FALSE(again.failed) << again.error.toStdString();
        expectWhole("after the next run");
    }
}

// The store holds an exam with its stretch "e.TEP"; the inbox brings the exam again with "f.TEP"
// and a free report while one station removes it ("Excluir Exame", or "Excluir Paciente" of its
// patient) and the other registers it, round after round at a share's pace: after the race and
// the next run every stretch file of the store has its row, every free report and recording its
// exam's row, and "Reconstruir Listas" lists the same stretches as the tables: nothing removed.
TEST_F(InboxRace, ARemovalRacingItsExamReceivedAgainLeavesNoStoreFileWithoutRows)
{
    constexpr int Rounds = 24;
    const QString inbox = place("ENTRADA");
    const QString rebuilt = place("REFEITO");
    int removedWhole = 0;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool patient = round % 3 == 2;
        const QString id = QStringLiteral("2401021018%1EST1").arg(round, 2, 10, QLatin1Char('0'));
        const QString folder = id.leftJustified(20, u'-');
        ASSERT_NO_FATAL_FAILURE(putExam(inbox, id, "PACIENTE B", false));
        ASSERT_FALSE(exchange::ImportInbox(tables, {}).failed);
        TExamHeader h = ExamHeader;
        setField(h.PatientName, "PACIENTE B", true);
        setField(h.IdExame, id.toLatin1().constData(), true);
        setField(h.StretchTitle, "ECG 8", true);
        const QString dir = QDir(inbox).filePath(folder);
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(QStringLiteral("f.TEP")),
                                           store::buildStretchImage(h, SampleRing, 0)));
        ASSERT_TRUE(
            testsupport::writeFile(QDir(dir).filePath(QStringLiteral("livre.RTF")), "{\\rtf1 B}"));
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(QStringLiteral("OK.TXT")), "x"));
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->flush());
        const QString removalDelay = QString::number(round % 2 == 0 ? SlowWriteMs : 60);
        auto importer
            = start({QStringLiteral("import"), root.path(), inbox, QString::number(SlowWriteMs)});
        auto remover = patient
            ? start({QStringLiteral("remove"), root.path(), "1", "100000", removalDelay})
            : start({QStringLiteral("removeexam"), root.path(), id, removalDelay});
        ASSERT_NO_FATAL_FAILURE(finish(*importer));
        ASSERT_NO_FATAL_FAILURE(finish(*remover));
        const auto again = exchange::ImportInbox(tables, {});
        EXPECT_FALSE(again.failed) << again.error.toStdString();

        std::set<QString> exams;
        std::set<QString> recordings;
        for (const auto &row : rows("Exames.dbf")) {
            exams.insert(row.at(QStringLiteral("IdExame")).toUpper());
            recordings.insert(row.at(QStringLiteral("DIRGRAVA")).toUpper());
        }
        std::set<QString> stretches;
        for (const auto &row : rows("Trechos.dbf"))
            stretches.insert(row.at(QStringLiteral("Arquivo")).toUpper());
        removedWhole += !exams.count(id.toUpper());
        QDirIterator it(place("EXAMES"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName().toUpper();
            const QString exam = it.fileInfo().dir().dirName().toUpper();
            QString key = exam;
            while (key.endsWith(u'-'))
                key.chop(1);
            if (name.endsWith(".TEP"))
                EXPECT_TRUE(stretches.count(exam + u'\\' + name))
                    << name.toStdString() << " of " << exam.toStdString() << " without its row";
            else if (name.endsWith(".RTF") || name.endsWith(".REP"))
                EXPECT_TRUE(exams.count(key))
                    << name.toStdString() << " of " << exam.toStdString() << " without rows";
            else if (name == "CAD01GC.ASC")
                EXPECT_TRUE(recordings.count(exam))
                    << exam.toStdString() << ": a recording without rows";
            else
                ADD_FAILURE() << it.filePath().toStdString() << " left in the store";
        }

        // The lists made again from the store, beside the station's.
        QString error;
        const auto rebuiltFiles = rebuiltStretchFiles(rebuilt, &error);
        ASSERT_TRUE(rebuiltFiles) << error.toStdString();
        std::set<QString> listed;
        for (const QString &file : *rebuiltFiles)
            listed.insert(file.toUpper());
        EXPECT_EQ(listed, stretches);
    }
    std::printf("rounds whose exam stayed removed: %d of %d\n", removedWhole, Rounds);
}
