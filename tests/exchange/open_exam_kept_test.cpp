// "Excluir Exame" and "Excluir Paciente" at another station while this station has the exam
// open (its mark in the exam's folder), or after a station stopped with it open: the exam, its
// files and rows, and the patient's row stay, and the removal says which exam is in use.
#include "acquisition/open_exam.h"

#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "store/stretch_save.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using platform::bytes::setField;

namespace {

constexpr const char *OtherExam = "240102111530LOCAL001"; // the patient's second exam

class OpenExamKept : public WriterFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        ASSERT_TRUE(SaveConfigRecord(nullptr)) << "the other station reads these settings";
        // Two exams of MARIA SILVA, each with its stretch.
        ASSERT_EQ(store::SaveStretch(tables, hooks), store::StretchStored);
        ASSERT_NO_FATAL_FAILURE(addOtherExam());
    }

    // The patient's second exam, stored (again) with its stretch.
    void addOtherExam()
    {
        CaptureSaved = 0;
        StretchPath[0] = '\0';
        setField(ExamHeader.IdExame, OtherExam, true);
        ASSERT_EQ(store::SaveStretch(tables, hooks), store::StretchStored);
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->flush());
    }

    QString folder(const char *id = IdExame) const
    {
        return QDir(place("EXAMES")).filePath(QString::fromLatin1(id));
    }

    // The other station's removal, in a process of its own; its output.
    QByteArray removeElsewhere(const QStringList &what)
    {
        const QString go = QDir(root.path()).filePath(QStringLiteral("go"));
        EXPECT_TRUE(testsupport::writeFile(go, "go"));
        QProcess worker;
        worker.start(QStringLiteral(INBOX_WORKER), what);
        EXPECT_TRUE(worker.waitForFinished(300000));
        QFile::remove(go);
        return worker.readAllStandardOutput() + worker.readAllStandardError();
    }
    QStringList removeExam() const
    {
        return {QStringLiteral("remove"), QDir(root.path()).filePath(QStringLiteral("go")),
                QString::fromLatin1(IdExame)};
    }
    QStringList removeStretch() const
    {
        return {QStringLiteral("removestretch"), QDir(root.path()).filePath(QStringLiteral("go")),
                QString::fromLatin1(IdExame)};
    }
    QStringList removePatient() const
    {
        // Never killed: the removal runs to its end.
        return {QStringLiteral("removepatient"), QDir(root.path()).filePath(QStringLiteral("go")),
                QStringLiteral("1"), QStringLiteral("100000")};
    }

    int examRows() { return rowCount("Exames.dbf"); }
};

} // namespace

// The exam open here (its mark taken as "Abrir Exame" takes it) or a mark a killed station
// left: "Excluir Exame" and "Excluir Trecho" of its last stretch at the other station keep the
// exam's files and rows; "Excluir Paciente" removes her other exam and keeps that one and her
// row with it. Each says which exam is in use and names the release command. Once the mark is
// gone, the removal goes on as ever.
TEST_F(OpenExamKept, AnExamOpenAtAnotherStationIsNotRemovedNorItsPatient)
{
    const QString mark = QDir(folder()).filePath(QStringLiteral("OCUPADO.TXT"));
    enum class Command { Exam, Stretch, Patient };
    const struct
    {
        const char *what;
        bool stale; // a mark a killed station left, not one held here
        Command command;
    } cases[] = {
        {"Excluir Exame of an exam open here", false, Command::Exam},
        {"Excluir Exame of an exam a killed station left marked", true, Command::Exam},
        {"Excluir Trecho of the last stretch of an exam open here", false, Command::Stretch},
        {"Excluir Trecho with a stale mark", true, Command::Stretch},
        {"Excluir Paciente with an exam open here", false, Command::Patient},
        {"Excluir Paciente with a stale mark", true, Command::Patient},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (examRows() < 2) {
            ASSERT_NO_FATAL_FAILURE(addOtherExam());
        }
        acquisition::ExamLock lock;
        if (c.stale)
            ASSERT_TRUE(testsupport::writeFile(mark, QByteArray(IdExame).left(20)));
        else
            ASSERT_EQ(lock.take(folder(), QByteArray(IdExame)),
                      acquisition::ExamLock::Outcome::Taken);
        const QStringList files = QDir(folder()).entryList(QDir::Files);
        const bool patient = c.command == Command::Patient;
        const QByteArray told = removeElsewhere(patient                          ? removePatient()
                                                    : c.command == Command::Exam ? removeExam()
                                                                                 : removeStretch());
        EXPECT_TRUE(told.contains(c.command == Command::Stretch ? "failed" : "not removed"))
            << told.toStdString();
        const QString expected = patient
            ? ownText(OwnTextId::PatientExamOpenElsewhereKept)
                  .arg(QString::fromLatin1(IdExame), mark, uiText(602))
            : ownText(OwnTextId::ExamOpenElsewhereKept)
                  .arg(QString::fromLatin1(IdExame), mark, uiText(602));
        EXPECT_TRUE(told.contains(expected.toUtf8())) << told.toStdString();
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files), files) << "every file of the exam stays";
        EXPECT_EQ(examRows(), patient ? 1 : 2) << "her other exam goes";
        EXPECT_EQ(rowCount("Trechos.dbf"), patient ? 1 : 2);
        EXPECT_EQ(rowCount("Pacientes.dbf"), 1);
        if (patient) {
            EXPECT_TRUE(QDir(folder(OtherExam)).entryList(QDir::Files).isEmpty())
                << "the files of her other exam go";
        }
        if (c.stale)
            ASSERT_TRUE(QFile::remove(mark)); // "Desocupar"
        else
            ASSERT_TRUE(lock.release());
    }

    // No mark: "Excluir Exame" removes the exam.
    if (examRows() < 2) {
        ASSERT_NO_FATAL_FAILURE(addOtherExam());
    }
    const QByteArray told = removeElsewhere(removeExam());
    EXPECT_TRUE(told.contains("\nremoved") || told.startsWith("removed")) << told.toStdString();
    EXPECT_EQ(examRows(), 1);
}
