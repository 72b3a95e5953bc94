// A finished recording brought into the exam store and the exam's row, in local and network
// operation, with the outbox under automatic telemedicine and the failures of each copy.
#include "store/recording_registration.h"

#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/stretch_save.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstddef>
#include <cstring>

using namespace store;
using platform::bytes::setField;

namespace {

class Registration : public WriterFixture
{
protected:
    void SetUp() override
    {
        WriterFixture::SetUp();
        setField(ExamHeader.ImplantDate, "150209");
        makeRecording(Name);
    }

    void makeRecording(const QString &name)
    {
        const QString dir = QDir(place("GRAVACOES")).filePath(name);
        ASSERT_TRUE(QDir().mkpath(dir));
        int i = 0;
        for (const QString &file : recordingCopyOrder()) {
            ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(file),
                                               QByteArray(200 + i, char('A' + i))));
            ++i;
        }
    }

    int filesIn(const char *placeName, const QString &name = QString::fromLatin1(IdExame)) const
    {
        return int(QDir(QDir(place(placeName)).filePath(name)).entryList(QDir::Files).size());
    }

    RegistrationResult reg(const QString &name = QString::fromLatin1(IdExame))
    {
        return RegisterRecording(name, tables, hooks);
    }

    const QString Name = QString::fromLatin1(IdExame);
};

} // namespace

TEST_F(Registration, LocalOperationAppendsTheExamRow)
{
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(filesIn("EXAMES"), RecordingFileCount);
    EXPECT_EQ(filesIn("GRAVACOES"), RecordingFileCount) << "the local copy stays for the review";
    EXPECT_EQ(CurrentPatientId, 1);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    const std::map<QString, QString> expected {
        {"IdExame", IdExame},
        {"DIRGRAVA", IdExame},
        {"ESTADO", "2"},
        {"IdPaciente", "1"},
        {"ORIGEM", "LOCAL001"},
        {"DATA", "02/01/2024"},
        {"DATA_IMPL", "15/02/2009"},
        {"HORA", "10:15"},
        {"OrdenaDesc", QString::number(1000000000 - 240102101)},
    };
    for (const auto &[column, value] : expected)
        EXPECT_EQ(exams[0].at(column), value) << column.toStdString();
    EXPECT_EQ(rowCount("Trechos.dbf"), 0);
}

TEST_F(Registration, AnExistingExamRowGetsOnlyItsRecordingFolder)
{
    ASSERT_EQ(SaveStretch(tables, hooks), StretchStored);
    // The row's state moved on meanwhile; the registration keeps it and every other column.
    ASSERT_TRUE(tbExames.locate("IdExame", IdExame, true));
    ASSERT_TRUE(tbExames.edit());
    ASSERT_TRUE(tbExames.setFieldInt("ESTADO", 0));
    ASSERT_TRUE(tbExames.post());
    const auto before = rows("Exames.dbf").at(0);
    setField(ExamHeader.Referrer, "OUTRO");
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    auto expected = before;
    expected["DIRGRAVA"] = IdExame;
    EXPECT_EQ(exams[0], expected);
}

TEST_F(Registration, ARowWithoutPatientOrAnotherPatientsRowIsNotTheExams)
{
    ASSERT_TRUE(tbExames.setMaster(nullptr, {}));
    ASSERT_TRUE(tbExames.appendRecord({IdExame, "SEM PACIENTE"}));
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 2u);
    EXPECT_EQ(exams[0].at("DIRGRAVA"), "");
    EXPECT_EQ(exams[1].at("IdPaciente"), "1");
    EXPECT_EQ(exams[1].at("DIRGRAVA"), IdExame);

    // Patient 5's exam of the same key is not this patient's: a row of its own is appended.
    ASSERT_TRUE(tbPacientes.append());
    ASSERT_TRUE(tbPacientes.setFieldInt("IdPaciente", 5));
    ASSERT_TRUE(tbPacientes.setFieldText("Nome", "OUTRA PESSOA"));
    ASSERT_TRUE(tbPacientes.post());
    CurrentPatientId = 5;
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    EXPECT_EQ(rowCount("Exames.dbf"), 3);
    EXPECT_EQ(rows("Exames.dbf").at(2).at("IdPaciente"), "5");
}

TEST_F(Registration, AnEmptyExamKeyTakesTheDateAndTime)
{
    setField(ExamHeader.IdExame, "");
    setField(ExamHeader.ExamDate, "050313");
    setField(ExamHeader.ExamTime, "14:07");
    setField(ExamHeader.ImplantDate, "");
    const QString name = QStringLiteral("1303051407----------");
    makeRecording(name);
    ASSERT_EQ(reg(name), RegistrationResult::Registered);
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.IdExame), "1303051407-----");
    const auto exam = rows("Exames.dbf").at(0);
    EXPECT_EQ(exam.at("IdExame"), "1303051407-----");
    EXPECT_EQ(exam.at("ORIGEM"), "---");
    EXPECT_EQ(exam.at("DATA_IMPL"), "");
    EXPECT_EQ(exam.at("DIRGRAVA"), name);
}

TEST_F(Registration, NetworkOperationGoesThroughTheFallbackStore)
{
    ConfigRecord.NetworkMode = 1;
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    EXPECT_EQ(filesIn("EXAMES"), RecordingFileCount);
    EXPECT_FALSE(QFileInfo::exists(QDir(place("TEMPREDE")).filePath(Name)));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(rowCount("Exames.dbf"), 1);

    // The store cannot be reached: the recording waits in TEMPREDE, no row.
    QDir(QDir(place("EXAMES")).filePath(Name)).removeRecursively();
    ASSERT_TRUE(tbExames.locate("IdExame", IdExame, true));
    ASSERT_TRUE(tbExames.remove());
    setFolder(ConfigRecord.ExamDir, QDir(root.path()).filePath("REDE/EXAMES"));
    ASSERT_EQ(reg(), RegistrationResult::KeptInFallback);
    EXPECT_EQ(filesIn("TEMPREDE"), RecordingFileCount);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, uiText(433));
    EXPECT_EQ(messages[0].caption, "AVISO");
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("REDE")));
}

TEST_F(Registration, FailedCopiesAndMissingTables)
{
    // A recording that is incomplete in GRAVACOES never reaches the rows.
    QFile::remove(QDir(place("GRAVACOES")).filePath(Name + "/ECG07GC.AMS"));
    ASSERT_EQ(reg(), RegistrationResult::NotCopied);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, uiText(137) + ":\n" + Name + "!");
    EXPECT_EQ(messages[0].caption, "Mensagem de Erro");
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
    makeRecording(Name);

    // Automatic telemedicine with the outbox's station folder missing: the message names the
    // outbox, and the stored recording still gets its row.
    messages.clear();
    ConfigRecord.TelemedMode = 1;
    ConfigRecord.WebShare = ConfigRecord.ReportingCentre = 1;
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, uiText(137) + ":\n" + QDir(place("SAIDA")).filePath(Name) + "!");
    EXPECT_EQ(rows("Exames.dbf").at(0).at("DIRGRAVA"), Name);
    // With the outbox as it should be, the copy lands there.
    ConfigRecord.WebShare = 0;
    messages.clear();
    ASSERT_EQ(reg(), RegistrationResult::Registered);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(filesIn("SAIDA"), RecordingFileCount);

    // Without the patient table: the copies, no row, no message.
    for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
        c->close();
    QFile::remove(QDir(place("DADOS")).filePath("Pacientes.dbf"));
    ASSERT_EQ(reg(), RegistrationResult::NoTables);
    EXPECT_TRUE(messages.empty());
}

// The patient removed at another station while her recording was made: the registration
// registers her again from the header and says so; the exam row names a patient that stands.
TEST_F(Registration, APatientRemovedElsewhereDuringTheRecordingIsRegisteredAgain)
{
    qint32 removed = 0;
    ASSERT_TRUE(appendPatientRow(tbPacientes, &removed));
    ASSERT_TRUE(tbPacientes.setFieldText("Nome", "MARIA SILVA"));
    ASSERT_TRUE(tbPacientes.post());
    ASSERT_TRUE(tbPacientes.flush());
    CurrentPatientId = removed;
    QProcess other;
    other.start(QStringLiteral(STORE_WORKER),
                {QStringLiteral("delete"), place("DADOS"), QStringLiteral("Pacientes.dbf"),
                 QStringLiteral("IdPaciente"), QString::number(removed)});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.readAllStandardOutput().trimmed(), QByteArray("deleted 1"))
        << other.readAllStandardError().toStdString();
    // The recording's header as the capture wrote it, naming the key removed.
    ExamHeader.IdPaciente = removed;
    const QByteArray recorded(reinterpret_cast<const char *>(&ExamHeader), ExamHeaderSize);
    ASSERT_TRUE(testsupport::writeFile(
        QDir(QDir(place("GRAVACOES")).filePath(Name)).filePath("CAD01GC.ASC"), recorded));

    ASSERT_EQ(reg(), RegistrationResult::Registered);
    const auto patients = rows("Pacientes.dbf");
    ASSERT_EQ(patients.size(), 1u);
    const QString again = patients[0].at("IdPaciente");
    EXPECT_NE(again, QString::number(removed));
    EXPECT_EQ(QString::number(CurrentPatientId), again);
    EXPECT_EQ(QString::number(ExamHeader.IdPaciente.value()), again);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("IdPaciente"), again);
    // The stored recording's header names the key the row names; every other byte stays.
    QFile stored(QDir(QDir(place("EXAMES")).filePath(Name)).filePath("CAD01GC.ASC"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray header = stored.readAll();
    ASSERT_EQ(header.size(), qsizetype(ExamHeaderSize));
    TExamHeader read;
    std::memcpy(&read, header.constData(), ExamHeaderSize);
    EXPECT_EQ(QString::number(read.IdPaciente.value()), again);
    const qsizetype key = offsetof(TExamHeader, IdPaciente);
    EXPECT_EQ(header.left(key), recorded.left(key));
    EXPECT_EQ(header.mid(key + 4), recorded.mid(key + 4));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ownText(OwnTextId::PatientRegisteredAgain).arg("MARIA SILVA"));
}
