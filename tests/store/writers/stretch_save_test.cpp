// Storing the capture on screen on a fixture station: the file and its name, the three rows,
// further captures and re-saves, the exams page's filter, the network fallback, missing and
// failing tables with the inbox road, the outbox copy, and the retry.
#include "store/stretch_save.h"

#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/fs/fs.h"
#include "platform/ui/form.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/store_writers.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/store/writers/writer_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

using namespace store;
using platform::bytes::setField;
namespace fs = platform::fs;

namespace {

// The tail of the name follows the header: nextCapture("ECG 3", 3) in the tests below gives a name
// ending in "ECG 3_3.TEP", so this one belongs to the capture titled "ECG 2" with number 2.
constexpr const char *FileName = "0000012034_MARIA SILVA_ECG 2_2.TEP";

// Each test drives the save through the global state (ExamHeader, StretchPath, CaptureSaved,
// ConfigRecord) and then checks the files, the table rows, the messages and the logs it leaves. A
// test that saves more than once resets the globals that matter between calls.
class StretchSave : public WriterFixture
{
protected:
    QString examFolder() const { return QDir(place("EXAMES")).filePath(IdExame); }
    QString storedFile(const char *name = FileName) const
    {
        return QDir(examFolder()).filePath(QString::fromUtf8(name));
    }
    // One save without the retry around it. Tests that count repeated tries call
    // SaveStretchWithRetry themselves.
    int save() { return SaveStretch(tables, hooks); }

    // The next capture of the same exam, as the monitoring window leaves it.
    void nextCapture(const char *title, int number)
    {
        // Zero makes the next save a new capture with its own file and row. Left at 1, the same
        // call rewrites the stored capture, which the re-save test relies on.
        CaptureSaved = 0;
        setField(ExamHeader.StretchTitle, title);
        ExamHeader.CaptureNumber = number;
        fillRing(number, 0);
    }

    // Sorted by name, so that the result can be compared with a literal list whatever order the
    // disk returns.
    static QStringList tepFiles(const QString &dir)
    {
        return QDir(dir).entryList({"*.TEP"}, QDir::Files, QDir::Name);
    }

    // Makes the table layer fail at its next open: the tables are closed and Trechos.dbf no
    // longer holds a table.
    void breakTheTables()
    {
        // Closed first, so that the next save has to open the tables from disk and meets the
        // damaged file instead of going on with an open table.
        for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
            c->close();
        // A failed ASSERT in a helper returns from the helper only; the calling test would carry
        // on with intact tables.
        ASSERT_TRUE(testsupport::writeFile(QDir(place("DADOS")).filePath("Trechos.dbf"),
                                           QByteArray(40, '\x7F')));
    }
};

} // namespace

// The first save on empty tables: one call writes the file, makes the patient, exam and stretch
// rows, and sets the path, the saved flag and the current patient.
TEST_F(StretchSave, ANewCaptureMakesItsFileAndRows)
{
    // 120 is 0x78, which is why the first cursor is expected in the file as 0x55550078.
    CursorPositions[0] = 120;
    fillRing(3, 13000);
    ASSERT_EQ(save(), StretchStored);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(stretchPathText(), storedFile());
    EXPECT_EQ(CaptureSaved, 1);
    EXPECT_EQ(ExamHasCapture, 1);
    EXPECT_EQ(CurrentPatientId, 1);

    const QByteArray bytes = testsupport::readFile(storedFile());
    ASSERT_EQ(bytes.size(), StretchFileSize);
    // The file begins with a 4-byte little-endian magic, so the header offsets checked next are
    // counted from byte 4.
    EXPECT_EQ(platform::bytes::getLe32(bytes.constData()), StretchMagicCurrent);
    // The header's cursors: the index in the low half, 0x5555 above, set or unset.
    EXPECT_EQ(platform::bytes::getLe32(bytes.constData() + 4 + 820), 0x55550078u);
    EXPECT_EQ(platform::bytes::getLe32(bytes.constData() + 4 + 824), 0x55550000u | 13555u);
    // Oldest first: the first sample of lead I in the file is ring position 13000.
    EXPECT_EQ(int16_t(platform::bytes::getLe16(bytes.constData() + StretchSamplesOffset)),
              SampleRing[0][13000]);

    ASSERT_EQ(rowCount("Pacientes.dbf"), 1);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    // OrdenaDesc is a difference, here 1000000000 - 240102101 = 759897899: the larger the number
    // taken away, the smaller the key, so an ascending index lists the newest exam first. The
    // empty values are checks too, since a new row must leave those columns blank.
    const std::map<QString, QString> exam {
        {"IdExame", IdExame},
        {"EXAME_N", "12/34"},
        {"INDICACAO", "DR. PAULO"},
        {"IDADE_ANOS", "73"},
        {"DATA", "02/01/2024"},
        {"HORA", "10:15"},
        {"IdPaciente", "1"},
        {"OrdenaDesc", QString::number(1000000000 - 240102101)},
        {"ESTADO", "2"},
        {"ORIGEM", "LOCAL001"},
        {"DIRGRAVA", ""},
        {"DATA_IMPL", ""},
        {"RESPONSAV", ""},
    };
    // The column name goes into the failure text, because every pair is checked by the same line.
    for (const auto &[column, value] : exam)
        EXPECT_EQ(exams[0].at(column), value) << column.toStdString();
    const auto stretches = rows("Trechos.dbf");
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].at("TITULO"), "ECG 2");
    // The leading space belongs to the stored value: the rate is padded to the width of its
    // column.
    EXPECT_EQ(stretches[0].at("FC_MEDIA"), " 72");
    EXPECT_EQ(stretches[0].at("IdExame"), IdExame);
    // The row holds a path relative to the exam store, joined with a backslash on every platform.
    // It is compared as text, not as a path of this machine.
    EXPECT_EQ(stretches[0].at("Arquivo"), QString(IdExame) + '\\' + FileName);
}

// The second capture finds the exam row by its key and edits it. The referrer is carried over into
// the row, while the changed date and time in the header are not.
TEST_F(StretchSave, AFurtherCaptureUpdatesTheExamRowAndAddsAStretchRow)
{
    ASSERT_EQ(save(), StretchStored);
    nextCapture("ECG 3", 3);
    setField(ExamHeader.Referrer, "DRA. LUCIA");
    setField(ExamHeader.ExamDate, "030124"); // the row keeps its date, time, state and origin
    setField(ExamHeader.ExamTime, "11:00");
    ASSERT_EQ(save(), StretchStored);
    // Both files share one folder although the header's date changed, because the folder is named
    // by the exam key and the key is the same.
    EXPECT_EQ(tepFiles(examFolder()),
              QStringList({FileName, "0000012034_MARIA SILVA_ECG 3_3.TEP"}));
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("INDICACAO"), "DRA. LUCIA");
    EXPECT_EQ(exams[0].at("DATA"), "02/01/2024");
    EXPECT_EQ(exams[0].at("HORA"), "10:15");
    EXPECT_EQ(exams[0].at("ESTADO"), "2");
    EXPECT_EQ(rowCount("Trechos.dbf"), 2);
    EXPECT_EQ(rowCount("Pacientes.dbf"), 1);
}

// CaptureSaved stays at 1 after the second save, so the third call takes the re-save road: same
// file, same rows, new measurements.
TEST_F(StretchSave, AResaveRewritesItsFileAndUpdatesItsRows)
{
    ASSERT_EQ(save(), StretchStored);
    nextCapture("ECG 3", 3);
    ASSERT_EQ(save(), StretchStored);
    // Measured afterwards: the same capture stored again.
    setField(ExamHeader.Rhythm, "Sinusal");
    setField(ExamHeader.PRInterval, "160");
    setField(ExamHeader.Referrer, "DR. NOVO");
    ASSERT_EQ(save(), StretchStored);
    EXPECT_EQ(stretchPathText(), storedFile("0000012034_MARIA SILVA_ECG 3_3.TEP"));
    EXPECT_EQ(tepFiles(examFolder()).size(), 2);
    TExamHeader stored {};
    // Read back from disk into a zeroed header, so that the rhythm can only come from the
    // rewritten file and not from the global header.
    ASSERT_TRUE(readStretchHeader(stretchPathText(), stored, nullptr, nullptr));
    EXPECT_EQ(platform::bytes::fieldView(stored.Rhythm), "Sinusal");
    const auto stretches = rows("Trechos.dbf");
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[0].at("RITMO"), "") << "the other capture's row is left alone";
    EXPECT_EQ(stretches[1].at("RITMO"), "Sinusal");
    EXPECT_EQ(stretches[1].at("SEGTO_PR"), "160");
    EXPECT_EQ(rows("Exames.dbf").at(0).at("INDICACAO"), "DR. NOVO");

    // A re-save whose stretch row is gone (renamed elsewhere) edits no other row.
    setField(ExamHeader.StretchTitle, "SEM LINHA");
    // A value no row holds yet, so finding it anywhere would show that a wrong row was edited. The
    // row count checks that none was appended in its place.
    setField(ExamHeader.Rhythm, "Fibrilacao");
    ASSERT_EQ(save(), StretchStored);
    for (const auto &row : rows("Trechos.dbf"))
        EXPECT_NE(row.at("RITMO"), "Fibrilacao");
    EXPECT_EQ(rowCount("Trechos.dbf"), 2);
}

TEST_F(StretchSave, TheExamsPageFilterCannotMakeASecondExamRow)
{
    // Another patient's row of the same exam key stays that patient's.
    ASSERT_TRUE(tbPacientes.appendRecord({1, "OUTRO PACIENTE"}));
    // The master link is taken off so that the exam row can be appended and located without
    // depending on the current patient.
    ASSERT_TRUE(tbExames.setMaster(nullptr, {}));
    ASSERT_TRUE(tbExames.appendRecord({IdExame, "99"}));
    ASSERT_TRUE(tbExames.locate("IdExame", IdExame, true));
    ASSERT_TRUE(tbExames.edit());
    ASSERT_TRUE(tbExames.setFieldInt("IdPaciente", 1));
    ASSERT_TRUE(tbExames.post());

    // Key 1 is taken by the row appended above, so the captured patient becomes 2 and gets an exam
    // row of its own beside the one with the same exam key.
    ASSERT_EQ(save(), StretchStored);
    EXPECT_EQ(CurrentPatientId, 2);
    // The exams page: no master link, newest first, and a filter that hides this exam.
    ASSERT_TRUE(tbExames.setIndexFieldNames("OrdenaDesc"));
    ASSERT_TRUE(tbExames.setFilter("ESTADO = 0"));
    ASSERT_TRUE(tbExames.setFiltered(true));
    nextCapture("ECG 3", 3);
    // The save has to find the exam row that the filter hides. A search through the filter would
    // miss it and append a third row; the count must stay at two.
    ASSERT_EQ(save(), StretchStored);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 2u);
    EXPECT_EQ(exams[0].at("EXAME_N"), "99");
    EXPECT_EQ(exams[1].at("IdPaciente"), "2");
    EXPECT_EQ(rowCount("Trechos.dbf"), 2);
}

// With the shared store gone, the save falls back to TEMPREDE, registers nothing in the tables,
// warns once and logs the path that failed. The second half closes the fallback as well.
TEST_F(StretchSave, NetworkOperationFallsBackToTemprede)
{
    ConfigRecord.NetworkMode = 1;
    // The shared store is unplugged: it is not remade here, and the file goes to TEMPREDE.
    const QString share = QDir(root.path()).filePath("REDE/EXAMES");
    setFolder(ConfigRecord.ExamDir, share);
    int opens = 0;
    // This hook only counts: it returns true and lets every write go on, so the failures come from
    // the missing folder. The comparison adds 1 for an open and 0 for any other step.
    fs::setWriteFaultHook([&](fs::WriteStep s) {
        opens += s == fs::WriteStep::Open;
        return true;
    });
    ASSERT_EQ(save(), StretchNotRegistered);
    EXPECT_EQ(opens, 4) << "three tries in the store, one in TEMPREDE";
    const QString fallback = QDir(place("TEMPREDE")).filePath(QString(IdExame) + "/" + FileName);
    EXPECT_EQ(stretchPathText(), fallback);
    EXPECT_EQ(QFileInfo(fallback).size(), StretchFileSize);
    // The save must not build the missing share itself, or later files would land in a local
    // folder that looks like the network store.
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("REDE")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, uiText(138));
    EXPECT_EQ(messages[0].caption, "AVISO");
    EXPECT_EQ(rowCount("Pacientes.dbf") + rowCount("Exames.dbf") + rowCount("Trechos.dbf"), 0);
    const QStringList log = logLines(NetworkFailureLog);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith("Falha ao abrir o arquivo : "
                                + QDir(share).filePath(QString(IdExame) + "/" + FileName)))
        << log[0].toStdString();
    // A file in TEMPREDE counts as saved even though the result says it is not registered.
    EXPECT_EQ(CaptureSaved, 1);
    EXPECT_EQ(noticeShows, 1);
    EXPECT_EQ(noticeHides, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";

    // Nothing writable at all: the message names the TEMPREDE path, the capture is not stored.
    CaptureSaved = 0;
    // Both globals are put back so that the second save starts as a new capture and picks its path
    // afresh.
    StretchPath[0] = '\0';
    messages.clear();
    // Now every open is refused, in the store and in TEMPREDE alike.
    fs::setWriteFaultHook([](fs::WriteStep s) { return s != fs::WriteStep::Open; });
    ASSERT_EQ(save(), StretchNotRegistered);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "O arquivo " + fallback + QString::fromUtf8(" não pôde ser criado no disco"));
    EXPECT_EQ(messages[0].caption, "Mensagem de Erro");
    EXPECT_EQ(CaptureSaved, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// When the tables cannot be opened, the stored file is also copied to the inbox with a marker and
// a package, and the save still reports success. The outcome is the same with and without network
// operation.
TEST_F(StretchSave, AFailingTableLayerSendsTheStretchThroughTheInbox)
{
    for (const uint8_t network : {0, 1}) {
        SCOPED_TRACE(int(network));
        ConfigRecord.NetworkMode = network;
        CaptureSaved = 0;
        StretchPath[0] = '\0';
        messages.clear();
        // The log is removed and the inbox emptied in each round, so that the second round cannot
        // pass on what the first one left.
        QFile::remove(place(NetworkFailureLog));
        QDir(place("ENTRADA")).removeRecursively();
        QDir().mkpath(place("ENTRADA"));
        breakTheTables();

        ASSERT_EQ(save(), StretchStored);
        EXPECT_EQ(CaptureSaved, 1);
        const QByteArray stored = testsupport::readFile(storedFile());
        ASSERT_EQ(stored.size(), StretchFileSize);
        const QString inboxFolder = QDir(place("ENTRADA")).filePath(IdExame);
        EXPECT_EQ(testsupport::readFile(QDir(inboxFolder).filePath(FileName)), stored);
        // The marker's whole content is the exam key, with no line end.
        EXPECT_EQ(testsupport::readFile(QDir(inboxFolder).filePath("OK.TXT")), QByteArray(IdExame));
        EXPECT_TRUE(QFileInfo::exists(QDir(place("ENTRADA")).filePath(QString(IdExame) + ".ZIP")));
        // No half-built package may stay behind under the temporary name once the ZIP is there.
        EXPECT_FALSE(QFileInfo::exists(QDir(place("ENTRADA")).filePath(QString(IdExame) + ".TMP")));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith("Falha na rede: Exame salvo"));
        EXPECT_EQ(messages[0].caption, "Mensagem de Erro");
        const QStringList log = logLines(NetworkFailureLog);
        // The failure goes to the network log in both rounds, even when NetworkMode is 0.
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].contains("Falha ao atualizar BD : ")) << log[0].toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(StretchSave, AnUnwritableMarkerIsReportedAndNoPackageIsBuilt)
{
    breakTheTables();
    // Writes: the stretch file, its inbox copy, then "OK.TXT".
    int opens = 0;
    // The counter moves on opens only, because the left side of the || settles every other step
    // first. Opens 1 and 2 pass, the third is refused and later ones would pass again, so the
    // package is absent because the marker failed and not because its own open was refused.
    fs::setWriteFaultHook(
        [&](fs::WriteStep s) { return s != fs::WriteStep::Open || ++opens != 3; });
    ASSERT_EQ(save(), StretchStored);
    const QString inboxFolder = QDir(place("ENTRADA")).filePath(IdExame);
    EXPECT_TRUE(QFileInfo::exists(QDir(inboxFolder).filePath(FileName)));
    EXPECT_FALSE(QFileInfo::exists(QDir(inboxFolder).filePath("OK.TXT")));
    // Only plain files are listed, so the exam's subfolder does not count; a ZIP or a TMP would.
    EXPECT_EQ(QDir(place("ENTRADA")).entryList(QDir::Files), QStringList());
    // The marker's failure is told first and the general network message follows, so one failure
    // does not hide the other.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].text.contains("OK.TXT")) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].caption, uiText(137));
    EXPECT_TRUE(messages[1].text.startsWith("Falha na rede"));
    EXPECT_EQ(logLines(NetworkFailureLog).size(), 1);
}

// A table file that is absent is treated differently from one that cannot be read: the capture's
// file is written, no inbox copy is expected, and the message's caption depends on the table that
// is missing.
TEST_F(StretchSave, AMissingTableFileStopsAfterTheFile)
{
    struct Case
    {
        const char *file;
        const char *caption;
    };
    const Case cases[] = {{"Exames.dbf", "Tabela Exames.DBF"},
                          {"Trechos.dbf", "Tabela Trechos.DBF"},
                          {"Pacientes.dbf", "Mensagem de Erro"}};
    // Closed before the renaming, so that each save has to look for the files by name.
    for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
        c->close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(place("DADOS")).filePath(c.file);
        // Moved aside and put back within the round, so that exactly one table is missing at a
        // time.
        ASSERT_TRUE(QFile::rename(path, path + ".away"));
        CaptureSaved = 0;
        StretchPath[0] = '\0';
        messages.clear();
        int opens = 0;
        fs::setWriteFaultHook([&](fs::WriteStep s) {
            opens += s == fs::WriteStep::Open;
            return true;
        });
        // Called through the retry to show that a missing table is not tried again: the file was
        // written, so a repeat would only write it once more.
        ASSERT_EQ(SaveStretchWithRetry(tables, hooks), StretchNotRegistered);
        EXPECT_EQ(opens, 1) << "one try";
        EXPECT_TRUE(QFileInfo::exists(storedFile()));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, uiText(344));
        EXPECT_EQ(messages[0].caption, c.caption);
        EXPECT_EQ(CaptureSaved, 1);
        ASSERT_TRUE(QFile::rename(path + ".away", path));
    }
    EXPECT_FALSE(QFileInfo::exists(place(LocalFailureLog)));
}

TEST_F(StretchSave, TheRetryMakesThreeLocalTriesAndOneInNetworkOperation)
{
    int opens = 0;
    // Each open is counted and refused, so the count equals the number of attempts to create the
    // file.
    fs::setWriteFaultHook([&](fs::WriteStep s) {
        opens += s == fs::WriteStep::Open;
        return s != fs::WriteStep::Open;
    });
    SaveStretchWithRetry(tables, hooks);
    // Each local save opens once, so three opens are three whole saves. They leave one log line
    // and one message between them, not three.
    EXPECT_EQ(opens, 3);
    const QStringList log = logLines(LocalFailureLog);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith("Falha ao salvar o arquivo: " + storedFile()))
        << log[0].toStdString();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(
        QString::fromUtf8("Houve um erro neste exame.\nVolte para a lista de "
                          "pacientes e faça um novo exame deste paciente.\n")))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].caption, "Mensagem de Erro");
    // Giving up on a local station leaves the capture marked as saved, unlike network operation
    // below, where the flag stays at 0.
    EXPECT_EQ(CaptureSaved, 1);

    // Network operation: the save tries its own opens (three, then TEMPREDE) and is not repeated.
    ConfigRecord.NetworkMode = 1;
    CaptureSaved = 0;
    StretchPath[0] = '\0';
    opens = 0;
    messages.clear();
    SaveStretchWithRetry(tables, hooks);
    // Three opens in the store plus one in TEMPREDE, all within a single save; a repeated save
    // would double the count to 8.
    EXPECT_EQ(opens, 4);
    EXPECT_EQ(logLines(NetworkFailureLog).size(), 1);
    // Still the one line from the local part above: the network failure goes to its own log.
    EXPECT_EQ(logLines(LocalFailureLog).size(), 1);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(CaptureSaved, 0) << "a later command tries again";

    // A working store: one try, stored.
    fs::setWriteFaultHook({});
    ConfigRecord.NetworkMode = 0;
    // CaptureSaved is still 0 from the refused save, so this call stores the capture as a new one
    // without any reset.
    EXPECT_EQ(SaveStretchWithRetry(tables, hooks), StretchStored);
    EXPECT_EQ(rowCount("Trechos.dbf"), 1);
}

TEST_F(StretchSave, AutomaticTelemedicineCopiesTheFileIntoTheOutbox)
{
    ConfigRecord.TelemedMode = 1;
    ASSERT_EQ(save(), StretchStored);
    // The outbox copy sits in a folder named by the exam key and must match the stored file byte
    // for byte.
    EXPECT_EQ(
        testsupport::readFile(QDir(place("SAIDA")).filePath(QString(IdExame) + "/" + FileName)),
        testsupport::readFile(storedFile()));
    EXPECT_TRUE(messages.empty());

    // A reporting centre with shared folders: the station's sub-folder is missing, so the copy
    // fails with the target as the message, and the save goes on.
    ConfigRecord.ReportingCentre = 1;
    ConfigRecord.WebShare = 1;
    nextCapture("ECG 3", 3);
    // A failed outbox copy changes neither the result nor the rows; it only adds a message holding
    // the target folder.
    ASSERT_EQ(save(), StretchStored);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QDir(place("SAIDA")).filePath(QString("LOCAL001/") + IdExame));
    EXPECT_EQ(messages[0].caption, uiText(137));
    EXPECT_EQ(rowCount("Trechos.dbf"), 2);
}

// The exam key becomes a folder name, so a key with parent-folder steps in it would lead the path
// out of the exam store. The save must stop with StretchNotWritten and add no exam row.
TEST_F(StretchSave, AHostileExamKeyWritesNothingOutsideTheStore)
{
    setField(ExamHeader.IdExame, "../../ESCAPE");
    const QStringList before = QDir(root.path()).entryList();
    EXPECT_EQ(save(), StretchNotWritten);
    EXPECT_EQ(QDir(root.path()).entryList(), before);
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
}

TEST_F(StretchSave, AnEmptyExamKeyIsBuiltFromTheDateAndTheStation)
{
    setField(ExamHeader.IdExame, "");
    ASSERT_EQ(save(), StretchStored);
    // Ten digits of date and time, 2401021015, followed by the station name LOCAL001, make 18
    // characters. The folder name is filled up with two dashes to 20, while the header's field
    // keeps the key without them.
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.IdExame), "2401021015LOCAL001");
    EXPECT_TRUE(QFileInfo::exists(
        QDir(place("EXAMES")).filePath(QStringLiteral("2401021015LOCAL001--/") + FileName)));
    // ORIGEM holds what follows the key's first twelve characters. With only ten digits in front,
    // the first two letters of the station fall away and "CAL001" is left.
    EXPECT_EQ(rows("Exames.dbf").at(0).at("ORIGEM"), "CAL001");
}

// The call without arguments works on the main form's own tables, so these are pointed at the
// fixture's folder first.
TEST_F(StretchSave, TheProgramEntryWorksOnTheMainWindowsTables)
{
    TMainForm *form = MainForm;
    for (auto *c : {form->tbPacientes, form->tbExames, form->tbTrechos}) {
        c->close();
        ASSERT_TRUE(c->setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(c->open()) << c->lastError().toStdString();
    }
    // The patients page searching for someone else: the append switches the filter off and
    // empties both search edits.
    form->edBuscaNome->setText("JOSE");
    form->edBuscaSobrenome->setText("PEREIRA");
    ASSERT_TRUE(form->tbPacientes->setFilter("Nome = 'JOSE*'"));
    ASSERT_TRUE(form->tbPacientes->setFiltered(true));
    // The patient is new, so the save has to append a row while the list is filtered for another
    // name. The filter and both edits are cleared together, so that the page does not show a
    // search that no longer applies.
    ASSERT_EQ(SaveStretchWithRetry(), StretchStored);
    EXPECT_FALSE(form->tbPacientes->isFiltered());
    EXPECT_EQ(form->edBuscaNome->text(), "");
    EXPECT_EQ(form->edBuscaSobrenome->text(), "");
    EXPECT_EQ(rowCount("Trechos.dbf"), 1);
    EXPECT_TRUE(messages.empty());
}

namespace {

// The data root writable to every account but its database folder, read-only with its tables,
// and this process acting as another account, for whom the permissions decide; all given back
// at the end.
struct ReadOnlyTables
{
    // All paths are gathered before any right changes, so the walk itself never meets a folder it
    // may no longer read. The root is added by hand because the iterator returns only what lies
    // below it.
    ReadOnlyTables(const QString &root, const QString &database)
    {
        paths << root;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        for (const QString &p : paths) {
            const bool dir = QFileInfo(p).isDir();
            // The slash is part of the comparison so that a neighbour whose name merely begins
            // with the database folder's name is not taken for its content.
            const bool inDatabase = p == database || p.startsWith(database + u'/');
            QFile::Permissions rights = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
            // A folder needs the execute right to be entered; without it even readable files
            // inside could not be opened.
            if (dir)
                rights |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
            if (!inDatabase)
                rights |= QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
            QFile::setPermissions(p, rights);
        }
        // The account is switched last, since only the owner of the files may change their rights.
        account.emplace();
    }
    ~ReadOnlyTables()
    {
        // The first account has to come back before the rights are restored, for the same reason.
        // Members are destroyed only after this body has run, so leaving it to them would be too
        // late.
        account.reset();
        for (const QString &p : paths)
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList paths;
    // Optional so that the switch can begin after the rights are set and end before they are given
    // back, instead of following the life of the object.
    std::optional<testsupport::OtherAccount> account;
};

} // namespace

// A capture the station cannot store (a full disk) or stores but cannot list (read-only tables
// on a local station), as the capture page's save tells it in a Spanish and an English window:
// the text in that language, the command to run named by its caption there, and the cause,
// worded from its kind, on a further line.
TEST_F(StretchSave, ACaptureNotStoredOrNotListedIsToldInTheChosenLanguageWithItsCause)
{
    for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
        c->close();
    const uint8_t language = ConfigRecord.Language;
    for (const uint8_t chosen : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(chosen));
        SelectLanguage(chosen);
        const auto lines = [](const QString &text) { return text.split(u'\n'); };

        // A full disk (here a file size limit, as a full disk): three tries, nothing stored.
        openMainFormTables();
        CaptureSaved = 0;
        StretchPath[0] = '\0';
        messages.clear();
        struct rlimit before
        { };
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error that the save can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = before;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        full.rlim_cur = 2000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        const int stored = SaveStretchWithRetry();
        // The limit holds for every file this process writes, so it is lifted before the results
        // are checked.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(stored, StretchNotWritten);
        ASSERT_EQ(messages.size(), 1u);
        const QStringList notStored = lines(messages[0].text);
        const QString told = ownTextIn(OwnTextId::CaptureNotStored, chosen);
        // The translated text may itself have several lines; the cause must add exactly one at the
        // end.
        ASSERT_EQ(notStored.size(), lines(told).size() + 1) << messages[0].text.toStdString();
        EXPECT_EQ(notStored.mid(0, notStored.size() - 1).join(u'\n'), told);
        // The part of the message before its %1 placeholder is compared, since the file's name is
        // filled in after it.
        EXPECT_TRUE(notStored.back().startsWith(
            ownTextIn(OwnTextId::FailureFileNoRoom, chosen).section(QStringLiteral("%1"), 0, 0)))
            << notStored.back().toStdString();
        EXPECT_TRUE(notStored.back().contains(QString::fromUtf8(FileName)))
            << notStored.back().toStdString();
        EXPECT_EQ(messages[0].caption, uiText(16));
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos})
            c->close();

        // Read-only tables on a local station: the file is stored and goes to the inbox.
        CaptureSaved = 0;
        StretchPath[0] = '\0';
        messages.clear();
        {
            ReadOnlyTables readOnly(root.path(), place("DADOS"));
            // The superuser passes over permission bits, so under that account the tables would
            // stay writable and the case would test nothing.
            ASSERT_TRUE(::geteuid() != 0) << "runs as an account without write rights";
            // Opened only after the switch of account, so that the tables are met with the
            // restricted rights.
            openMainFormTables();
            EXPECT_EQ(SaveStretchWithRetry(), StretchStored);
            // Closed inside the block, before the destructor returns the rights and the account.
            for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos})
                c->close();
        }
        EXPECT_TRUE(QFileInfo::exists(storedFile()));
        ASSERT_EQ(messages.size(), 1u)
            << (messages.empty() ? std::string() : messages.back().text.toStdString());
        const QStringList notListed = lines(messages[0].text);
        ASSERT_EQ(notListed.size(), 2) << messages[0].text.toStdString();
        EXPECT_EQ(notListed[0], ownTextIn(OwnTextId::CaptureNotListed, chosen));
        EXPECT_TRUE(notListed[0].contains(uiText(453))) << "the command as its menu names it";
        EXPECT_EQ(notListed[1],
                  tableMessage(platform::dbase::DbaseErrorKind::ReadOnly,
                               QStringLiteral("Pacientes.dbf"), place("DADOS"), QString()));
        EXPECT_FALSE(messages[0].text.contains(QStringLiteral("Incluir Exames")));
        EXPECT_EQ(messages[0].caption, uiText(16));
        // Removed so that the next language has to store the file again for its own check to pass.
        ASSERT_TRUE(QFile::remove(storedFile()));
    }
    SelectLanguage(language);
}

// The patient removed at another station while her exam is captured here (or before "Novo
// Exame" took her from the list): the capture registers her again from its header and says so;
// the stored capture and the exam's rows name her new key, and the next capture adds nothing.
TEST_F(StretchSave, APatientRemovedElsewhereDuringHerExamIsRegisteredAgain)
{
    qint32 removed = 0;
    ASSERT_TRUE(appendPatientRow(tbPacientes, &removed));
    ASSERT_TRUE(tbPacientes.setFieldText("Nome", "MARIA SILVA"));
    ASSERT_TRUE(tbPacientes.setFieldText("DataNascimento", "05/03/1950"));
    ASSERT_TRUE(tbPacientes.post());
    // Flushed so that the other process finds the row on disk.
    ASSERT_TRUE(tbPacientes.flush());
    // The key is kept both in the global and in the capture's header, and both still name the
    // patient after she is removed.
    CurrentPatientId = removed;
    ExamHeader.IdPaciente = removed;
    QProcess other;
    // A separate process deletes the row, so this program's open table learns of it only from the
    // file. The "deleted 1" answer makes sure that the removal really took place before the save
    // runs.
    other.start(QStringLiteral(STORE_WORKER),
                {QStringLiteral("delete"), place("DADOS"), QStringLiteral("Pacientes.dbf"),
                 QStringLiteral("IdPaciente"), QString::number(removed)});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.readAllStandardOutput().trimmed(), QByteArray("deleted 1"))
        << other.readAllStandardError().toStdString();

    messages.clear();
    ASSERT_EQ(save(), StretchStored);
    const auto patients = rows("Pacientes.dbf");
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients[0].at("Nome"), "MARIA SILVA");
    const QString again = patients[0].at("IdPaciente");
    // The new row must not take the old key again, or anything still holding it would seem to name
    // a standing patient.
    EXPECT_NE(again, QString::number(removed));
    EXPECT_EQ(QString::number(CurrentPatientId), again);
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("IdPaciente"), again) << "the exam names a patient that stands";
    const QByteArray file = testsupport::readFile(storedFile());
    // Checked before the copy below, which reads at a fixed offset inside the header and would run
    // past the end of a short file.
    ASSERT_GE(file.size(), 4 + 952);
    platform::bytes::LeInt32 stored;
    std::memcpy(&stored, file.constData() + 4 + offsetof(TExamHeader, IdPaciente), sizeof stored);
    EXPECT_EQ(QString::number(stored.value()), again) << "the stored capture names the same key";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ownText(OwnTextId::PatientRegisteredAgain).arg("MARIA SILVA"));

    messages.clear();
    nextCapture("ECG 3", 3);
    // The key from the first save now names a standing row, so the second capture finds the
    // patient, says nothing and appends no one.
    ASSERT_EQ(save(), StretchStored);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(rowCount("Pacientes.dbf"), 1);
    ASSERT_EQ(rows("Exames.dbf").size(), 1u);
    EXPECT_EQ(rows("Exames.dbf")[0].at("IdPaciente"), again);
}
