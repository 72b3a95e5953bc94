// The exam roads' own messages follow the language of the settings, one message of each place
// that makes them; what goes into "FALHAREDE.LOG" stays Portuguese as the log's other lines.
#include "acquisition/open_exam.h"
#include "analysis/qrs_detector.h"
#include "exchange/exam_export.h"
#include "exchange/exam_out.h"
#include "exchange/exchange_package.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "reports/report_save.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"
#include "tests/exchange/store_tables_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// Each failing path is driven once per language and the text it returns is searched for a fragment
// in that language. The language travels through the global ConfigRecord.Language: 0 Portuguese, 1
// Spanish, 2 English. The first test runs a table of lambdas, each bringing about its own failure,
// then reads the log written meanwhile; the second makes table writes fail during an export and
// checks the shown text against the log line. The places share the tables and the global records,
// so one that changes other settings puts them back.
constexpr const char *ExamId = "240102101530LOCAL001";

// Gives each test a data root with empty tables and clears the global records before and after it,
// since they outlive the fixture object.
class OwnMessages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This also resets ConfigRecord and loads it from root, so just the other two records are
        // cleared by hand. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(exchangetest::openEmptyStoreTables(root, pacientes, exames, trechos));
        ExamHeader = {};
        ReportRecord = {};
    }

    void TearDown() override
    {
        // Without this the language, the mail setting and a report path under this test's root
        // would pass into the next test of the process.
        ConfigRecord = {};
        ExamHeader = {};
        ReportRecord = {};
        ReportFilePath.clear();
    }

    QString outbox() const { return root.file(QStringLiteral("SAIDA")); }

    // Declared before the cursors and so destroyed after them, which keeps the folder of their
    // tables in place for as long as they live.
    testsupport::TempRoot root;
    Cursor pacientes, exames, trechos;
};

TEST_F(OwnMessages, FollowTheLanguageAndTheLogStaysPortuguese)
{
    // A folder holds the package's name in the outbox: publishing it fails.
    ASSERT_TRUE(QDir(outbox()).mkpath(QStringLiteral("240102101530LOCAL001.ZIP/x")));

    const store::StoreTables tables {pacientes, exames, trechos};
    // One origin of a message. The lambda is called once per language, so it has to bring about
    // its failure afresh on each call; the three texts are fragments to be found in what it
    // returns.
    struct Place
    {
        const char *name;
        std::function<QString()> message;
        const char *portuguese;
        const char *spanish;
        const char *english;
    };
    // The lambdas run in the loop below, after the language is set; nothing fails while the array
    // is built.
    const Place places[] = {
        {"opening an exam no longer listed",
         [&] {
             // The exam table is still empty, so no row answers to this key.
             QString error;
             EXPECT_FALSE(
                 acquisition::MarkExamOpened(exames, {QLatin1String(ExamId), 1}, false, &error));
             return error;
         },
         "não está mais na tabela", "ya no está en la tabla", "is no longer in the table"},
        {"the report file of an unsafe exam key",
         [&] {
             platform::bytes::setField(ExamHeader.IdExame, "../..");
             QString error;
             EXPECT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Unsafe);
             return error;
         },
         "não pode nomear uma pasta", "no sirve como nombre de carpeta",
         "cannot be used as a folder name"},
        {"a report saved for an exam without a row",
         [&] {
             // Path and key are filled in directly, without applyReportFileRule, so the save gets
             // as far as looking for the exam's row, which the empty table lacks.
             ReportFilePath = root.file(QStringLiteral("laudo.REP"));
             platform::bytes::setField(ReportRecord.IdExame, ExamId);
             return reports::SaveReport(tables, {}).error;
         },
         "nenhuma linha de exame com IdExame", "no hay ninguna fila del examen", "no row of exam"},
        {"the heart-rate analysis at an unknown rate",
         [] {
             QString error;
             // Null pointers go with a count of 0; it is the rate that is refused, and its 123
             // comes back in the expected texts.
             EXPECT_FALSE(BandPassQrs(nullptr, nullptr, 0, 123, &error));
             return error;
         },
         "sem coeficientes para 123 amostras", "sin coeficientes para 123 muestras",
         "no coefficients for 123 samples"},
        {"packing a folder not named as an exam",
         [&] {
             // No folder NOTAS exists in the outbox either, yet the message has to be about the
             // name.
             QString error;
             EXPECT_FALSE(exchange::PackExamFolder(outbox(), QStringLiteral("NOTAS"), &error));
             return error;
         },
         "não é nome de pasta de exame", "no es un nombre de carpeta de examen",
         "is not an exam folder name"},
        {"exporting into an outbox folder the name cannot make",
         [&] {
             // A web-shared centre sends into a station's folder named after the exam's.
             ConfigRecord.WebShare = 1;
             ConfigRecord.ReportingCentre = 1;
             // Joined to the outbox, SAIDA/240102101530/../.. resolves to the folder above SAIDA,
             // so the name is refused.
             const QString error
                 = exchange::ExportExam(tables, QStringLiteral("240102101530../.."), ExamId, 1, {})
                       .copyError;
             // Put back before returning, or the next language's round and the next place would
             // run as a web-shared centre.
             ConfigRecord.WebShare = 0;
             ConfigRecord.ReportingCentre = 0;
             return error;
         },
         "não pode nomear uma pasta da saída",
         "no sirve como nombre de carpeta en la carpeta de salida",
         "cannot be used as a folder name in the outbox"},
        {"the close's package that is not published",
         [&] {
             // The outbox copy of the exam, packed and then not published.
             const QString folder = QDir(outbox()).filePath(QLatin1String(ExamId));
             // mkpath also succeeds where the folder is still there from the round before.
             EXPECT_TRUE(QDir().mkpath(folder));
             EXPECT_TRUE(
                 testsupport::writeFile(QDir(folder).filePath(QStringLiteral("T01.TEP")), "x"));
             exchange::ExamOutExam exam;
             exam.folderName = QLatin1String(ExamId);
             exchange::ExamOutAnswers answers;
             answers.replace = [] { return true; }; // over the older package
             // The package's place is taken by a folder with an entry in it, so each of the three
             // rounds fails at publishing and logs one line.
             const auto out = exchange::SendExamOut(
                 tables, {false, false, exchange::TelemedAutomatic}, exam, answers);
             QDir(outbox()).remove(QStringLiteral("240102101530LOCAL001.TMP")); // the next try's
             return out.errors.join(u'\n');
         },
         // The reason worded from the failure's kind (a folder holds the name), not the system's.
         "ZIP não é um arquivo comum", "ZIP no es un archivo normal", "ZIP is not a regular file"},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        for (const quint8 language : {quint8(0), quint8(1), quint8(2)}) {
            SCOPED_TRACE(int(language));
            ConfigRecord.Language = language;
            const QString message = place.message();
            // A language other than 1 or 2 is matched with the Portuguese text.
            const char *expected = language == 1 ? place.spanish
                : language == 2                  ? place.english
                                                 : place.portuguese;
            EXPECT_TRUE(message.contains(QString::fromUtf8(expected))) << message.toStdString();
        }
    }

    // The package failures of the three languages are logged alike, in Portuguese.
    ConfigRecord.Language = 0;
    QFile log(platform::fs::dataPath(QString::fromLatin1(store::NetworkFailureLog)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One line per language from the close's package; the other six places log nothing here. It is
    // an ASSERT because the loop below would pass on an empty list.
    ASSERT_EQ(lines.size(), 3);
    for (const QString &line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("n\u00e3o publicado"))) << line.toStdString();
        // The reason too: the failure's file and system text, never a chosen language's words.
        EXPECT_TRUE(line.contains(QStringLiteral("240102101530LOCAL001.ZIP: ")))
            << line.toStdString();
        // Parts of the reasons shown to the user in the Spanish and English rounds; one found here
        // would mean that the log took the shown text.
        for (const char *shown : {"no es un archivo", "is not a regular file"})
            EXPECT_FALSE(line.contains(QLatin1String(shown))) << line.toStdString();
    }

    // A stretch file's reasons go only into that log: Portuguese whatever the language.
    ConfigRecord.Language = 2;
    // The file named below is never made, so reading stops at opening it. With English set, a
    // Portuguese reason cannot come from the setting.
    TExamHeader header {};
    QString why;
    EXPECT_FALSE(
        store::readStretchHeader(root.file(QStringLiteral("nenhum.TEP")), header, nullptr, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("n\u00e3o pode ser aberto"))) << why.toStdString();
}

// A state the export cannot write (a full disk): told in the language of the settings from the
// failure's kind, never the engine's English; the log line stays Portuguese with the engine's
// text, whatever the language shown.
TEST_F(OwnMessages, AStateNotWrittenIsToldInTheLanguageAndLoggedInPortuguese)
{
    const store::StoreTables tables {pacientes, exames, trechos};
    // The row whose state the export will try to write, posted while there is still room. The
    // chain stops at the first step that fails.
    ASSERT_TRUE(exames.append() && exames.setFieldText(QStringLiteral("IdExame"), ExamId)
                && exames.setFieldInt(QStringLiteral("IdPaciente"), 1) && exames.post())
        << exames.lastError().toStdString();
    const QString folder = QDir(store::examStorePlace()).filePath(QLatin1String(ExamId));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A file for the export to copy, so that the copy succeeds and the state is what fails.
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(QStringLiteral("T01.TEP")), "x"));
    ConfigRecord.MailSenderEnabled = 1;
    const struct
    {
        quint8 language;
        const char *what, *why;
    } cases[] = {
        {1, "No se pudo guardar el estado",
         "No hay espacio libre en el disco para guardar la tabla"},
        {2, "State ", "There is not enough free disk space to write the table"},
    };
    QFile log(platform::fs::dataPath(QString::fromLatin1(store::NetworkFailureLog)));
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.language));
        ConfigRecord.Language = c.language;
        // No room for table writes, while the copy of the exam's files is not held back. The limit
        // spans the export alone.
        platform::dbase::setTableSpaceLeft(0);
        const exchange::ExportResult result
            = exchange::ExportExam(tables, QLatin1String(ExamId), ExamId, 1, {});
        // Lifted before the checks: the limit belongs to the process, and the fixture does not
        // reset it.
        platform::dbase::setTableSpaceLeft(-1);
        // The copy counts as done even though the state failed; the state's message comes in
        // errors, not in copyError.
        EXPECT_TRUE(result.copied) << result.copyError.toStdString();
        const QString shown = result.errors.join(u'\n');
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.what))) << shown.toStdString();
        // The reason is followed by the table's file, as in "guardar la tabla Exames.dbf".
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.why) + QStringLiteral(" Exames.dbf")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("No space left"))) << shown.toStdString();

        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(log.readAll())
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("Estado "));
        log.close();
        ASSERT_FALSE(lines.isEmpty());
        // The log grows from round to round, so the last matching line is this round's.
        const QString &line = lines.last();
        EXPECT_TRUE(line.contains(QStringLiteral(" n\u00e3o gravado: "))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("Exames.dbf"))) << line.toStdString();
        // Twelve characters are enough to know the shown reason: "No hay espac" or "There is not".
        EXPECT_FALSE(line.contains(QString::fromUtf8(c.why).left(12))) << line.toStdString();
    }
}

} // namespace
