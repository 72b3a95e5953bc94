// The exam-out rules of the monitoring window's close query, case by case: settings, the exam's
// state and the answers in; the row's state, the outbox's files and the log lines out.
#include "exchange/exam_out.h"

#include "acquisition/capture_store.h"
#include "exchange/exam_export.h"
#include "exchange/exchange_package.h"
#include "platform/archive/archive.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/folder_copies.h"
#include "store/stretch_save.h"
#include "tests/exchange/store_tables_fixture.h"
#include "tests/store/writers/mixed_folder.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <optional>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// Used as the key of the "IdExame" row, while Folder names the directory on disk. The two texts
// are equal here, and the package names in Cases spell the same text out, so a change to one has
// to be made in all of them.
constexpr const char *ExamId = "240102101530LOCAL001";
constexpr const char *Folder = "240102101530LOCAL001";

// One row of the table. The fields from settings to sendAnswer are the input and those from state
// on are the expected outcome. Rows are filled by position, and several neighbouring fields are
// bool, so a swapped pair would still compile and merely test something else.
struct Case
{
    const char *name;
    exchange::ExamOutSettings settings;
    int source; // ExamSource
    bool responsible;
    bool inOutbox; // the store's copy is already in the outbox (automatic mode)
    bool blockPackage; // a folder holds the package's final name: publishing fails
    bool emergencyAnswer;
    bool sendAnswer;
    // nullopt means that no state is written: the result then carries none and the row must still
    // hold the 2 that SetUp posted.
    std::optional<std::int64_t> state; // ESTADO written
    // nullptr expects neither a .ZIP nor an .EMG file in the outbox. A package left under its .TMP
    // name does not count as one.
    const char *package; // the package's file name in the outbox, or nullptr
    // The same number is expected of the result's errors, so each logged failure is also reported
    // to the caller.
    int logLines; // lines in "FALHAREDE.LOG"
    bool copyFailed;
};

constexpr std::uint8_t Automatic = exchange::TelemedAutomatic;
constexpr std::uint8_t Asks = exchange::TelemedAskOutAutoIn;
constexpr std::uint8_t Off = exchange::TelemedOff;

// Neighbouring rows differ in few inputs, so that each shows what one input decides. Both "mail
// sender, emergency" and "centre with a responsible" answer yes to the emergency question, but
// only the first expects the emergency bit and the .EMG name; the second expects ExamReportSent
// and a plain .ZIP.
const Case Cases[] = {
    {"automatic packs the outbox copy",
     {false, false, Automatic},
     0,
     false,
     true,
     false,
     false,
     false,
     std::nullopt,
     "240102101530LOCAL001.ZIP",
     0,
     false},
    {"automatic without the copy sends nothing",
     {false, false, Automatic},
     0,
     false,
     false,
     false,
     false,
     false,
     std::nullopt,
     nullptr,
     0,
     false},
    {"mail sender, emergency",
     {true, false, Automatic},
     0,
     false,
     true,
     false,
     true,
     false,
     exchange::ExamSending | exchange::ExamEmergencyBit,
     "240102101530LOCAL001.EMG",
     0,
     false},
    {"mail sender, ordinary",
     {true, false, Automatic},
     0,
     false,
     true,
     false,
     false,
     false,
     exchange::ExamSending,
     "240102101530LOCAL001.ZIP",
     0,
     false},
    {"centre with a responsible",
     {true, true, Automatic},
     2,
     true,
     true,
     false,
     true,
     false,
     exchange::ExamReportSent,
     "240102101530LOCAL001.ZIP",
     0,
     false},
    {"centre without a responsible",
     {true, true, Automatic},
     2,
     false,
     true,
     false,
     false,
     false,
     std::nullopt,
     nullptr,
     0,
     false},
    {"responsible concludes the exam",
     {false, false, Off},
     0,
     true,
     false,
     false,
     false,
     false,
     exchange::ExamConcluded,
     nullptr,
     0,
     false},
    {"opened exam, telemedicine off",
     {false, false, Off},
     1,
     false,
     true,
     false,
     false,
     false,
     std::nullopt,
     nullptr,
     0,
     false},
    {"asked, yes",
     {false, false, Asks},
     0,
     false,
     false,
     false,
     false,
     true,
     std::nullopt,
     "240102101530LOCAL001.ZIP",
     0,
     false},
    {"asked, no",
     {false, false, Asks},
     0,
     false,
     false,
     false,
     false,
     false,
     std::nullopt,
     nullptr,
     0,
     false},
    {"asked, an opened stretch is not offered",
     {false, false, Asks},
     1,
     false,
     false,
     false,
     false,
     true,
     std::nullopt,
     nullptr,
     0,
     false},
    {"publish failure is logged and reported",
     {true, false, Automatic},
     0,
     false,
     true,
     true,
     false,
     false,
     exchange::ExamSending,
     nullptr,
     1,
     false},
};

// Every case gets its own fixture object, hence its own root directory and tables, so no package,
// log line or state carries over from one row to the next.
class ExamOut : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so Decides can rely on the
        // open tables and the posted exam row.
        ASSERT_TRUE(exchangetest::openEmptyStoreTables(root, pacientes, exames, trechos));
        ASSERT_TRUE(exames.append());
        exames.setFieldText(QStringLiteral("IdExame"), QLatin1String(ExamId));
        exames.setFieldInt(QStringLiteral("IdPaciente"), 1);
        // The starting state. Rows that expect no write read this 2 back after the call.
        exames.setFieldInt(QStringLiteral("ESTADO"), 2);
        ASSERT_TRUE(exames.post()) << exames.lastError().toStdString();
    }

    // An exam folder with one stretch file under base.
    static bool makeExamFolder(const QString &base)
    {
        const QString folder = QDir(base).filePath(QLatin1String(Folder));
        return QDir().mkpath(folder)
            && testsupport::writeFile(QDir(folder).filePath(QStringLiteral("T01.TEP")),
                                      QByteArray(100, 'x'));
    }

    QString outbox() const { return root.file(QStringLiteral("SAIDA")); }

    // Declared before the cursors, so it is destroyed after them and the tables' directory
    // outlives the cursors opened on it.
    testsupport::TempRoot root;
    Cursor pacientes, exames, trechos;
};

TEST_P(ExamOut, Decides)
{
    const Case &c = GetParam();
    // The stored exam exists in every case, the outbox copy only when the row says so. "asked,
    // yes" has no outbox copy and still expects a package, so it has only this folder to pack
    // from.
    ASSERT_TRUE(makeExamFolder(root.file(QStringLiteral("EXAMES"))));
    if (c.inOutbox) {
        ASSERT_TRUE(makeExamFolder(outbox()));
    }
    if (c.blockPackage) {
        // The inner x makes the blocking directory non-empty, so a rename cannot simply replace
        // it. It matches *.ZIP, but the QDir::Files filter below leaves directories out of the
        // package list.
        ASSERT_TRUE(QDir(outbox()).mkpath(QStringLiteral("240102101530LOCAL001.ZIP/x")));
    }

    exchange::ExamOutExam exam;
    exam.source = c.source;
    exam.idExame = ExamId;
    exam.folderName = QLatin1String(Folder);
    exam.responsible = c.responsible;
    // Captured by reference and declared before the answers, so the counter outlives the callback
    // that increments it.
    int packed = 0;
    exchange::ExamOutAnswers answers;
    // The answers are fixed for each row whether or not the question is asked. "asked, an opened
    // stretch is not offered" would answer yes to sending and expects no package, so a question
    // put there by mistake shows up as a file in the outbox.
    answers.emergency = [&c] { return c.emergencyAnswer; };
    answers.send = [&c] { return c.sendAnswer; };
    answers.replace = [] { return true; };
    answers.packed = [&packed] { ++packed; };

    const exchange::ExamOutResult out
        = exchange::SendExamOut({pacientes, exames, trechos}, c.settings, exam, answers);

    // The state is checked twice: as returned to the caller and as read back from the exam table.
    EXPECT_EQ(out.state, c.state);
    if (c.state)
        EXPECT_EQ(acquisition::examState({pacientes, exames, trechos}, ExamId), *c.state);
    else
        EXPECT_EQ(acquisition::examState({pacientes, exames, trechos}, ExamId), 2);
    QStringList packages = QDir(outbox()).entryList({"*.ZIP", "*.EMG"}, QDir::Files);
    if (c.package) {
        // Comparing the whole list also rules out a second package, such as a .ZIP beside the
        // expected .EMG.
        EXPECT_EQ(packages, QStringList {QLatin1String(c.package)});
        EXPECT_EQ(QFileInfo(out.package).fileName(), QLatin1String(c.package));
        EXPECT_FALSE(QFileInfo::exists(QDir(outbox()).filePath(QLatin1String(Folder))))
            << "the packed folder is gone";
    } else {
        EXPECT_TRUE(packages.isEmpty()) << packages.join(' ').toStdString();
        EXPECT_TRUE(out.package.isEmpty());
    }
    const QByteArray log
        = testsupport::readFile(root.file(QLatin1String(store::NetworkFailureLog)));
    EXPECT_EQ(log.count("\r\n"), c.logLines) << log.toStdString();
    EXPECT_EQ(out.errors.size(), c.logLines) << out.errors.join('|').toStdString();
    EXPECT_EQ(out.copyFailedFolder.isEmpty(), !c.copyFailed);
    // A failed publish keeps the finished package: the .TMP file stays in the outbox and the log
    // names it. This row also expects ExamSending, so the state is written in spite of the
    // failure.
    if (c.blockPackage) {
        EXPECT_TRUE(log.contains("240102101530LOCAL001.TMP")) << log.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(outbox()).filePath("240102101530LOCAL001.TMP")))
            << "the package waits under its building name";
    }
    // The callback reports packing, not publishing. The blocked row has no package in the end and
    // still expects one call; rows that pack nothing expect none.
    EXPECT_EQ(packed, c.package || c.blockPackage ? 1 : 0);
}

// MARIA SILVA's exam, her name or birth date corrected in "Dados do Paciente" alone (her
// stretch and her signed report name her as the exam was made): "Exportar Exame" packs the
// exam with its report and its free report.
TEST(ExamExport, APatientCorrectedHereKeepsHerReportsInThePackage)
{
    using namespace mixedfolder;
    // Each pair changes one field and keeps the other as Maria has it, so the name and the birth
    // date are tested separately.
    const std::pair<const char *, const char *> corrections[]
        = {{"MARIA DA SILVA", Maria.birthDate}, {Maria.name, "06/03/1950"}};
    for (const auto &[name, birthDate] : corrections) {
        SCOPED_TRACE(std::string(name) + " " + birthDate);
        // A new root for each correction, so the second pass does not meet the patient, the exam
        // or the folder of the first.
        testsupport::TempRoot root;
        platform::dbase::Cursor pacientes, exames, trechos;
        ASSERT_TRUE(exchangetest::openEmptyStoreTables(root, pacientes, exames, trechos));
        // The values go in by position: number, name, seven blanks, birth date. The number 1 ties
        // this row to the exam's IdPaciente and to the patient number passed to ExportExam.
        ASSERT_TRUE(pacientes.appendRecord({1,
                                            QString::fromLatin1(name),
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            QString::fromLatin1(birthDate)}))
            << pacientes.lastError().toStdString();
        ASSERT_TRUE(exames.append()
                    && exames.setFieldText(QStringLiteral("IdExame"), QLatin1String(ExamId))
                    && exames.setFieldInt(QStringLiteral("IdPaciente"), 1) && exames.post())
            << exames.lastError().toStdString();
        TExamHeader base {};
        platform::bytes::setField(base.IdExame, ExamId);
        const QString folder = QDir(store::examStorePlace()).filePath(QLatin1String(Folder));
        // The folder is written from Maria's original data, not from the corrected pair, which
        // creates the mismatch between files and patient table that this test is about.
        write(folder, base, {&Maria});

        const exchange::ExportResult result = exchange::ExportExam(
            {pacientes, exames, trechos}, QLatin1String(Folder), ExamId, 1, {});
        ASSERT_TRUE(result.copied) << result.copyError.toStdString();
        ASSERT_FALSE(result.package.isEmpty()) << result.errors.join('|').toStdString();
        // What the package holds, unpacked.
        QTemporaryDir unpacked;
        platform::archive::Archiver archive;
        archive.setBaseDir(unpacked.path());
        archive.setFileName(result.package);
        QString error;
        ASSERT_TRUE(archive.openForReading(&error)) << error.toStdString();
        ASSERT_TRUE(archive.extractFiles(QStringLiteral("*.*"), &error)) << error.toStdString();
        EXPECT_TRUE(archive.close(&error)) << error.toStdString();
        const QStringList reports
            = QDir(unpacked.path()).entryList({"*.REP", "*.RTF"}, QDir::Files, QDir::Name);
        // QDir::Name sorts the listing, so it can be compared with a fixed order. Equality means
        // both reports are present and no other .REP or .RTF file is.
        EXPECT_EQ(reports, (QStringList {reportName(Maria), freeReportName(Maria)}));
        // The report must come out byte for byte as it lies in the exam folder, so the correction
        // is not written into it.
        EXPECT_EQ(testsupport::readFile(QDir(unpacked.path()).filePath(reportName(Maria))),
                  testsupport::readFile(QDir(folder).filePath(reportName(Maria))));
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore: "asked, yes" turns into "asked__yes". Row names must stay distinct after this
// replacement.
INSTANTIATE_TEST_SUITE_P(Cases, ExamOut, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             std::string n;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char *p = param.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

} // namespace
