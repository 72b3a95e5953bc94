// Saving the report on a fixture station: the file in the exam folder and the exam row, a
// locate that misses, the network fallback into TEMPREDE, the outbox copy, failed writes.
#include "reports/report_save.h"

#include "exchange/exchange_package.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/table_messages.h"
#include "shell/text_table.h"
#include "store/database_tables.h"
#include "store/sample_ring.h"
#include "store/writer_hooks.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using platform::bytes::setField;
using platform::dbase::Cursor;
using reports::ReportOutboxCopy;
using reports::ReportTableUpdate;
using reports::ReportWrite;
using testsupport::readFile;

namespace {

// Nineteen characters, so the exam's folder name gets a "-" at its end:
// EXAMES/140912103000LOCAL01-/.
const char *const ExamId = "140912103000LOCAL01";
// An exam of the same patient that is not being saved; its row shows whether a save strays beyond
// its own key.
const char *const OtherExamId = "140912110000LOCAL01";

// Converts to cp1252 before the copy, so that an accented letter such as É takes one byte in the
// record. n is the size of the whole field.
void setText(char *field, std::size_t n, const QString &text)
{
    setField(field, n, platform::bytes::toCp1252(text).toStdString());
}

// Takes the size from the array type, so it cannot drift from the field's declaration. A plain
// pointer does not match here and needs the overload above with an explicit size.
template<std::size_t N>
void setText(char (&field)[N], const QString &text)
{
    setText(field, N, text);
}

// Copies the global ReportRecord as it stands at the call. A saved file is expected to be exactly
// these bytes, so take the image before changing the record again.
QByteArray recordImage()
{
    const auto b = reports::reportBytes(ReportRecord);
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// One call of the message hook, kept so that a test can check the wording and the number of
// messages.
struct Message
{
    QString text;
    QString caption;
};

// The code under test works on globals (ConfigRecord, ExamHeader, ReportRecord, ReportFilePath),
// so SetUp refills them for each test. The three cursors stay open and are handed to every save.
class ReportSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        // Also brings NetworkMode, ReportingCentre, WebShare and Language back to their initial
        // values, which some tests change.
        ConfigRecord = TConfigRecord {};
        setText(ConfigRecord.ExamDir, place("EXAMES"));
        setText(ConfigRecord.DatabaseDir, place("DADOS"));
        setText(ConfigRecord.OutboxDir, place("SAIDA"));
        // With telemedicine off no outbox copy is due, so a test that wants one must switch the
        // mode on.
        ConfigRecord.TelemedMode = TelemedOffValue;
        ExamSource = 0;
        CurrentPatientId = 1;
        makeTables();

        // The report of the current exam, filled from its header, and its file named by the
        // report file rule.
        ExamHeader = TExamHeader {};
        // Cleared before the fill, so that no field survives from the report of an earlier test.
        ReportRecord = TReportRecord {};
        setText(ExamHeader.ExamNumber, QStringLiteral("12/3"));
        setText(ExamHeader.PatientName, QStringLiteral("JOSÉ DA SILVA"));
        setText(ExamHeader.IdExame, QString::fromLatin1(ExamId));
        // Reads the header, so the number, name and key above must already be set.
        ASSERT_TRUE(FillReportFromHeader());
        setText(ReportRecord.Referrer, QStringLiteral("DR ÁVILA"));
        setText(ReportRecord.AgeYears, QStringLiteral("64"));
        setText(ReportRecord.AgeMonths, QStringLiteral("3"));
        setText(ReportRecord.WeightKg, QStringLiteral("70"));
        setText(ReportRecord.WeightGrams, QStringLiteral("500"));
        setText(ReportRecord.Height, QStringLiteral("1,75"));
        setText(ReportRecord.Pacemaker, QStringLiteral("Sim"));
        setText(ReportRecord.PacemakerType, QStringLiteral("DDD"));
        // Day, month and two-digit year without separators; the exam row is expected to hold it as
        // 15/03/2020.
        setText(ReportRecord.ImplantDate, QStringLiteral("150320"));
        setText(ReportRecord.Responsible, QStringLiteral("DR Y"));
        setText(ReportRecord.Conclusions, QStringLiteral("Ritmo sinusal.\r\nNormal."));
        QString error;
        // Sets ReportFilePath from the report's fields. Later changes to the record do not move
        // the path unless the rule is run again.
        ASSERT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Named);
    }

    // The hooks capture the fixture, so they must be removed before it is destroyed; otherwise the
    // next write would call into a dead object.
    void TearDown() override { platform::fs::setWriteFaultHook({}); }

    static QString place(const char *name) { return platform::fs::dataPath(QLatin1String(name)); }

    // Leaves one patient and three exam rows on disk, with all three tables open. The column
    // definitions and the folder must be set on a cursor before its table can be created.
    void makeTables()
    {
        store::setUpPacientes(m_pacientes);
        store::setUpExames(m_exames);
        store::setUpTrechos(m_trechos);
        for (Cursor *c : {&m_pacientes, &m_exames, &m_trechos}) {
            c->setDatabaseFolder(place("DADOS"));
            ASSERT_TRUE(c->createTable()) << c->lastError().toStdString();
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        }
        ASSERT_TRUE(m_pacientes.append());
        m_pacientes.setFieldInt(QStringLiteral("IdPaciente"), 1);
        m_pacientes.setFieldText(QStringLiteral("Nome"), QStringLiteral("JOSÉ DA SILVA"));
        ASSERT_TRUE(m_pacientes.post()) << m_pacientes.lastError().toStdString();
        // A row without key, the exam of the report and another exam of the same patient.
        for (const char *id : {static_cast<const char *>(nullptr), OtherExamId, ExamId}) {
            ASSERT_TRUE(m_exames.append());
            // A null id leaves the key column unset. This blank row is there to be wrongly matched
            // when a report without a key is saved.
            if (id)
                m_exames.setFieldText(QStringLiteral("IdExame"), QLatin1String(id));
            // Marks a row no save has touched: an update replaces it with the report's number,
            // 12/3.
            m_exames.setFieldText(QStringLiteral("EXAME_N"), QStringLiteral("OLD"));
            m_exames.setFieldInt(QStringLiteral("IdPaciente"), 1);
            // A save does not change this column; the local save test expects to find 2 again.
            m_exames.setFieldInt(QStringLiteral("ESTADO"), 2);
            ASSERT_TRUE(m_exames.post()) << m_exames.lastError().toStdString();
        }
        // Puts the rows into the files, because examTableBytes reads the files and not this
        // cursor.
        ASSERT_TRUE(m_exames.flush());
    }

    // Joins the table and its memo file, so that a change to either one shows in a comparison.
    // Rows still held by a cursor are not seen until they are flushed.
    QByteArray examTableBytes() const
    {
        return readFile(place("DADOS/Exames.dbf")) + readFile(place("DADOS/Exames.dbt"));
    }

    // Runs the save with hooks that record instead of showing windows. Messages and counts add up
    // over several calls, so a test that saves twice clears them in between.
    reports::ReportSaveOutcome save()
    {
        store::WriterHooks hooks;
        hooks.message = [this](const QString &text, const QString &caption) {
            m_messages.push_back({text, caption});
        };
        hooks.hideNetworkNotice = [this] { ++m_noticeHidden; };
        return reports::SaveReport({m_pacientes, m_exames, m_trechos}, hooks);
    }

    // Counts the attempts to create a file (the atomic write's first step).
    void countOpens()
    {
        // Returning true lets each step go on, so this hook counts without disturbing the write.
        // Each new try begins with an Open, which makes retries and extra copies visible in
        // m_opens.
        platform::fs::setWriteFaultHook([this](platform::fs::WriteStep s) {
            if (s == platform::fs::WriteStep::Open)
                ++m_opens;
            return true;
        });
    }

    // Reads through a cursor of its own, so the result is free of the position, filter, master or
    // pending edit of m_exames, and m_exames does not move.
    QString examRowText(const char *id, const char *column)
    {
        Cursor c;
        store::setUpExames(c);
        c.setDatabaseFolder(place("DADOS"));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
        // void functions.
        EXPECT_TRUE(c.open());
        EXPECT_TRUE(c.locate(QStringLiteral("IdExame"), QString::fromLatin1(id), false));
        return c.fieldText(QString::fromLatin1(column));
    }

    // Declared before the cursors, so it is built first and destroyed after them, once they have
    // let go of their tables.
    testsupport::TempRoot m_root;
    Cursor m_pacientes;
    Cursor m_exames;
    Cursor m_trechos;
    std::vector<Message> m_messages;
    int m_noticeHidden = 0;
    // Not reset by countOpens; a test that measures a second save sets it to 0 itself.
    int m_opens = 0;
};

} // namespace

TEST_F(ReportSaveTest, LocalSaveWritesTheFileAndTheExamRow)
{
    // The exam number 12/3 becomes 0000001203, that is 00000012 followed by 03; then come the
    // patient's name and the exam key.
    const QString expectedPath = place("EXAMES/140912103000LOCAL01-/")
        + QStringLiteral("0000001203_JOSÉ DA SILVA_140912103000LOCAL01.REP");
    ASSERT_EQ(ReportFilePath, expectedPath);
    countOpens();
    const auto out = save();
    EXPECT_EQ(out.write, ReportWrite::Saved) << out.error.toStdString();
    EXPECT_EQ(out.outbox, ReportOutboxCopy::NotDue);
    EXPECT_EQ(out.table, ReportTableUpdate::Updated) << out.error.toStdString();
    // One file created in one try: a local save that succeeds does not retry, and no outbox copy
    // is due.
    EXPECT_EQ(m_opens, 1);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(testsupport::hexDiff(recordImage(), readFile(expectedPath)), "");

    // Pairs each column with the value the report must leave there. The names differ from the
    // record's: INDICACAO takes Referrer, RESPONSAV takes Responsible.
    const struct
    {
        const char *column;
        QString value;
    } row[] = {
        {"EXAME_N", QStringLiteral("12/3")},
        {"INDICACAO", QStringLiteral("DR ÁVILA")},
        {"IDADE_ANOS", QStringLiteral("64")},
        {"IDAD_MESES", QStringLiteral("3")},
        {"PESO_KG", QStringLiteral("70")},
        {"PESO_GRAMA", QStringLiteral("500")},
        {"ESTATURA", QStringLiteral("1,75")},
        {"MARCAPASSO", QStringLiteral("Sim")},
        {"TIPO_MARC", QStringLiteral("DDD")},
        {"DATA_IMPL", QStringLiteral("15/03/2020")},
        {"RESPONSAV", QStringLiteral("DR Y")},
        {"CONCLUSOES", QStringLiteral("Ritmo sinusal.\r\nNormal.")},
        {"ESTADO", QStringLiteral("2")},
    };
    for (const auto &c : row)
        EXPECT_EQ(examRowText(ExamId, c.column), c.value) << c.column;
    EXPECT_EQ(examRowText(OtherExamId, "EXAME_N"), QStringLiteral("OLD"));
    // The column was never filled. QString() compares equal to an empty text, so both a null and a
    // blank value pass.
    EXPECT_EQ(examRowText(OtherExamId, "RESPONSAV"), QString());
}

TEST_F(ReportSaveTest, LocateThatMissesEditsNoRow)
{
    // Case differs, no key at all, a key no row has: the file is saved, no row changes.
    for (const char *id : {"140912103000local01", "", "999999999999LOCAL01"}) {
        SCOPED_TRACE(id);
        m_exames.first(); // the current row is another exam's
        const QByteArray before = examTableBytes();
        // Changes the key alone. ReportFilePath stays as it was, so all three passes write the
        // same file.
        setField(ReportRecord.IdExame, id);
        const auto out = save();
        EXPECT_EQ(out.write, ReportWrite::Saved);
        EXPECT_EQ(out.table, ReportTableUpdate::ExamRowNotFound);
        // Without the flush, a wrong edit still held by the cursor would be missing from the bytes
        // compared next.
        ASSERT_TRUE(m_exames.flush());
        EXPECT_EQ(testsupport::hexDiff(before, examTableBytes()), "");
        // An edit left open would be stored by a later post, even though the files look unchanged
        // now.
        EXPECT_EQ(m_exames.state(), Cursor::State::Browse);
    }
    EXPECT_EQ(examRowText(ExamId, "EXAME_N"), QStringLiteral("OLD"));
}

TEST_F(ReportSaveTest, TheExamIsFoundInsideThePatientsDetailView)
{
    // On the patients page the exams are a detail of the patients: the patient row comes first.
    m_exames.setMaster(&m_pacientes, QStringLiteral("IdPaciente"));
    // Patient 1 is the single row, so the detail view then holds the exams of that patient.
    m_pacientes.last();
    const auto out = save();
    EXPECT_EQ(out.table, ReportTableUpdate::Updated) << out.error.toStdString();
    EXPECT_EQ(examRowText(ExamId, "RESPONSAV"), QStringLiteral("DR Y"));
}

TEST_F(ReportSaveTest, AFilterOfTheExamListDoesNotHideTheRow)
{
    ASSERT_TRUE(m_exames.setFilter(QStringLiteral("EXAME_N = 'NONE'")));
    ASSERT_TRUE(m_exames.setFiltered(true));
    // Confirms that the filter really hides every row; otherwise the update below would prove
    // nothing.
    ASSERT_TRUE(m_exames.isEmpty());
    const auto out = save();
    EXPECT_EQ(out.table, ReportTableUpdate::Updated) << out.error.toStdString();
    EXPECT_EQ(examRowText(ExamId, "RESPONSAV"), QStringLiteral("DR Y"));
}

TEST_F(ReportSaveTest, OneKeyForTwoPatientsUpdatesTheCurrentPatientsRow)
{
    // The same key for patient 3, after patient 1's row in every order.
    Cursor own;
    // The row is added through a second cursor, so the save has to find a row that m_exames did
    // not append itself.
    store::setUpExames(own);
    own.setDatabaseFolder(place("DADOS"));
    ASSERT_TRUE(own.open());
    ASSERT_TRUE(own.append());
    own.setFieldText(QStringLiteral("IdExame"), QLatin1String(ExamId));
    own.setFieldInt(QStringLiteral("IdPaciente"), 3);
    ASSERT_TRUE(own.post());
    CurrentPatientId = 3;
    ASSERT_EQ(save().table, ReportTableUpdate::Updated);
    // Patient 1's row must still have no responsible doctor, while patient 3's row has the
    // report's.
    for (const auto &[patient, responsible] :
         {std::pair {1, QString()}, std::pair {3, QStringLiteral("DR Y")}}) {
        ASSERT_TRUE(own.locate(QStringLiteral("IdExame;IdPaciente"),
                               {QVariant(QLatin1String(ExamId)), QVariant(patient)}, false));
        EXPECT_EQ(own.fieldText(QStringLiteral("RESPONSAV")), responsible) << patient;
    }
}

TEST_F(ReportSaveTest, ClosedTablesAreOpenedAndMissingTablesAreLeftAlone)
{
    for (Cursor *c : {&m_pacientes, &m_exames, &m_trechos})
        c->close();
    auto out = save();
    EXPECT_EQ(out.table, ReportTableUpdate::Updated) << out.error.toStdString();
    EXPECT_TRUE(m_pacientes.isOpen() && m_exames.isOpen() && m_trechos.isOpen());

    // Each table is closed before its files are deleted.
    for (Cursor *c : {&m_pacientes, &m_exames, &m_trechos}) {
        c->close();
        ASSERT_TRUE(c->deleteTable());
    }
    out = save();
    EXPECT_EQ(out.write, ReportWrite::Saved);
    // NotRun means the update was not attempted, unlike ExamRowNotFound, where the table was
    // searched. The missing tables bring no message, and the report file is still written.
    EXPECT_EQ(out.table, ReportTableUpdate::NotRun);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ReportSaveTest, UnreachableNetworkStoreFallsBackToTemprede)
{
    ConfigRecord.NetworkMode = 1;
    // With this mode and a new exam (ExamSource 0) a copy would normally be due, so the NotDue
    // below comes from the fallback and not from the settings.
    ConfigRecord.TelemedMode = exchange::TelemedAutomatic;
    // The store went away: its folder's parent is missing and is never remade locally.
    ReportFilePath = m_root.file(QStringLiteral("GONE/EXAMES/140912103000LOCAL01-/x.REP"));
    // The fallback name comes from the report's own fields, not the header's.
    setText(ExamHeader.ExamNumber, QStringLiteral("999"));
    const QByteArray before = examTableBytes();

    countOpens();
    auto out = save();
    EXPECT_EQ(out.write, ReportWrite::SavedInFallback) << out.error.toStdString();
    EXPECT_EQ(m_opens, 4) << "three tries at the store, one in the fallback";
    const QString fallback = place("TEMPREDE/140912103000LOCAL01-/")
        + QStringLiteral("0000001203_JOSÉ DA SILVA_140912103000LOCAL01.REP");
    // The save moves the global path to the fallback file, which is why the next save writes there
    // directly.
    EXPECT_EQ(ReportFilePath, fallback);
    EXPECT_EQ(testsupport::hexDiff(recordImage(), readFile(fallback)), "");
    EXPECT_EQ(m_noticeHidden, 1);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text,
              QStringLiteral("O relatório foi salvo temporariamente no diretório TEMPREDE!"));
    EXPECT_EQ(m_messages[0].caption, QStringLiteral("AVISO"));
    EXPECT_EQ(out.outbox, ReportOutboxCopy::NotDue);
    EXPECT_EQ(out.table, ReportTableUpdate::NotRun);
    EXPECT_EQ(examTableBytes(), before);
    EXPECT_FALSE(QFileInfo::exists(place("SAIDA/140912103000LOCAL01-")));

    // The next save goes straight to the fallback file, then copies and updates.
    m_opens = 0;
    m_messages.clear();
    // Alters the content, so that the comparisons below tell a rewritten file from the one the
    // first save left.
    setText(ReportRecord.Conclusions, QStringLiteral("Revisado."));
    out = save();
    // Plain Saved this time: the fallback file is now the report's normal path, so the outbox copy
    // and the table update run as well.
    EXPECT_EQ(out.write, ReportWrite::Saved);
    EXPECT_EQ(m_opens, 2) << "the file and its outbox copy";
    EXPECT_EQ(ReportFilePath, fallback);
    EXPECT_EQ(readFile(fallback), recordImage());
    EXPECT_EQ(out.outbox, ReportOutboxCopy::Copied);
    EXPECT_EQ(readFile(place("SAIDA/140912103000LOCAL01-/") + QFileInfo(fallback).fileName()),
              recordImage());
    EXPECT_EQ(out.table, ReportTableUpdate::Updated);
    EXPECT_EQ(examRowText(ExamId, "CONCLUSOES"), QStringLiteral("Revisado."));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ReportSaveTest, FilesThatCannotBeWritten)
{
    const QString goodPath = ReportFilePath;
    ASSERT_EQ(save().write, ReportWrite::Saved);
    const QByteArray good = readFile(goodPath);
    const QByteArray before = examTableBytes();
    // From here every save must fail, so this text may reach neither the good file nor the exam
    // row.
    setText(ReportRecord.Conclusions, QStringLiteral("never stored"));

    // Local: one attempt, the file cannot be created.
    ReportFilePath = m_root.file(QStringLiteral("GONE/x.REP"));
    m_messages.clear();
    countOpens();
    auto out = save();
    EXPECT_EQ(out.write, ReportWrite::NotCreated);
    EXPECT_EQ(m_opens, 1);
    ASSERT_EQ(m_messages.size(), 1u);
    // The text and path, then the cause on a line of its own, worded from its kind.
    EXPECT_EQ(m_messages[0].text.section(u'\n', 0, 0),
              QStringLiteral("O arquivo %1 não pôde ser criado no disco").arg(ReportFilePath));
    EXPECT_EQ(m_messages[0].text.section(u'\n', 1), failureMessage(platform::fs::lastFailure()));
    EXPECT_FALSE(m_messages[0].text.contains(QLatin1String("No such file")))
        << m_messages[0].text.toStdString();
    EXPECT_EQ(m_messages[0].caption, QStringLiteral("Mensagem de Erro"));

    // A write that fails after the file opened: no retry, no fallback, the old file kept.
    for (const uint8_t network : {0, 1}) {
        SCOPED_TRACE(int(network));
        ConfigRecord.NetworkMode = network;
        ReportFilePath = goodPath;
        m_messages.clear();
        m_opens = 0;
        // Lets the file open and then fails its Write step. The comparison adds 1 to the count for
        // an Open and 0 otherwise.
        platform::fs::setWriteFaultHook([this](platform::fs::WriteStep s) {
            m_opens += s == platform::fs::WriteStep::Open;
            return s != platform::fs::WriteStep::Write;
        });
        out = save();
        EXPECT_EQ(out.write, ReportWrite::WriteFailed);
        // Also one with the network on: the three tries are for a file that cannot be created, not
        // for a write that breaks off.
        EXPECT_EQ(m_opens, 1);
        EXPECT_EQ(ReportFilePath, goodPath);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text,
                  QStringLiteral("Erro na gravação do arquivo: \n%1\n%2")
                      .arg(goodPath, failureMessage(platform::fs::lastFailure())));
        EXPECT_TRUE(m_messages[0].text.endsWith(QStringLiteral("(erro de disco ou de rede).")))
            << m_messages[0].text.toStdString();
        EXPECT_EQ(readFile(goodPath), good);
        EXPECT_EQ(out.table, ReportTableUpdate::NotRun);
    }

    // In Spanish: the window's text, the path, the cause.
    ConfigRecord.Language = 1;
    SelectTextTable(1);
    ConfigRecord.NetworkMode = 0;
    m_messages.clear();
    // The hook from the last pass of the loop is still set, so this write fails in the same way.
    out = save();
    // Both settings go back before the checks, since a failed ASSERT leaves the test at once and
    // would otherwise leave the Spanish table selected for later tests.
    ConfigRecord.Language = 0;
    SelectTextTable(0);
    EXPECT_EQ(out.write, ReportWrite::WriteFailed);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].text.startsWith(
        QStringLiteral("Error al escribir el archivo: \n%1\n").arg(goodPath)))
        << m_messages[0].text.toStdString();
    EXPECT_TRUE(m_messages[0].text.endsWith(QStringLiteral("(error de disco o de red).")))
        << m_messages[0].text.toStdString();

    // Network, and the fallback store cannot take it either.
    platform::fs::setWriteFaultHook({});
    ConfigRecord.NetworkMode = 1;
    // Takes the fallback's own root away, so that neither the store nor the fallback can create
    // the file.
    ASSERT_TRUE(QDir(place("TEMPREDE")).removeRecursively());
    ReportFilePath = m_root.file(QStringLiteral("GONE/x.REP"));
    m_messages.clear();
    out = save();
    EXPECT_EQ(out.write, ReportWrite::NotCreated);
    // Both places fail but the user gets a single message, and it names the fallback.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].text.contains(QStringLiteral("TEMPREDE")))
        << m_messages[0].text.toStdString();
    // Covers every save of this test: the notice is hidden when the fallback takes the file, which
    // did not happen here.
    EXPECT_EQ(m_noticeHidden, 0);
    EXPECT_EQ(examTableBytes(), before);
}

TEST_F(ReportSaveTest, OutboxCopyRule)
{
    ConfigRecord.TelemedMode = exchange::TelemedAutomatic;
    struct Case
    {
        uint8_t telemed;
        uint8_t centre;
        uint8_t examSource;
        const char *responsible;
        bool copied;
    };
    // A capture station sends an exam it has just recorded, signed or not; a centre sends one that
    // has a responsible doctor. The last two rows show that other modes send nothing, even when
    // signed.
    const Case cases[] = {
        {exchange::TelemedAutomatic, 0, 0, "", true}, // a new exam at a capture station
        {exchange::TelemedAutomatic, 0, 1, "DR Y", false}, // an opened exam there
        {exchange::TelemedAutomatic, 1, 1, "DR Y", true}, // a centre, signed
        {exchange::TelemedAutomatic, 1, 0, "", false}, // a centre, unsigned
        {exchange::TelemedAskOutAutoIn, 0, 0, "DR Y", false},
        {exchange::TelemedOff, 0, 0, "DR Y", false},
    };
    const QString copy
        = place("SAIDA/140912103000LOCAL01-/") + QFileInfo(ReportFilePath).fileName();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.telemed) << " centre " << int(c.centre)
                                        << " source " << int(c.examSource) << " " << c.responsible);
        // Removes the copy of the case before, which would otherwise satisfy the existence check.
        QFile::remove(copy);
        ConfigRecord.TelemedMode = c.telemed;
        ConfigRecord.ReportingCentre = c.centre;
        ExamSource = c.examSource;
        setField(ReportRecord.Responsible, c.responsible);
        const auto out = save();
        EXPECT_EQ(out.outbox, c.copied ? ReportOutboxCopy::Copied : ReportOutboxCopy::NotDue);
        EXPECT_EQ(QFileInfo::exists(copy), c.copied);
        // The exam row is updated whether or not a copy was due.
        EXPECT_EQ(out.table, ReportTableUpdate::Updated);
    }
}

TEST_F(ReportSaveTest, WebSharedCentreCopiesIntoTheStationsSubFolder)
{
    ConfigRecord.TelemedMode = exchange::TelemedAutomatic;
    ConfigRecord.ReportingCentre = 1;
    ConfigRecord.WebShare = 1;
    setField(ReportRecord.IdExame, "140912103000CLINIC01"); // 20 characters: no "-"
    // The file rule is not run again, so the name still contains LOCAL01, while the folders take
    // the new key and its last eight characters, CLINIC01.
    const QString name = QFileInfo(ReportFilePath).fileName();
    const QString copy = place("SAIDA/CLINIC01/140912103000CLINIC01/") + name;

    // The station's sub-folder is never made here: without it the copy fails, the rest goes on.
    auto out = save();
    EXPECT_EQ(out.outbox, ReportOutboxCopy::Failed);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, copy);
    EXPECT_EQ(m_messages[0].caption, QStringLiteral("Erro na gravação do arquivo"));
    // The report itself is stored even though its copy failed.
    EXPECT_EQ(out.write, ReportWrite::Saved);
    EXPECT_FALSE(QFileInfo::exists(place("SAIDA/CLINIC01")));

    // Makes the station's level alone; the exam folder below it is created by the copy.
    ASSERT_TRUE(QDir().mkdir(place("SAIDA/CLINIC01")));
    m_messages.clear();
    out = save();
    EXPECT_EQ(out.outbox, ReportOutboxCopy::Copied) << out.error.toStdString();
    EXPECT_EQ(readFile(copy), recordImage());
    EXPECT_TRUE(m_messages.empty());
}
