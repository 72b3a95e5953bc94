// "Converter da V5 para V6": a version-5 tree (a flat stretch folder, free reports beside the
// database, recordings under the start folder) converted into the exam store and new tables,
// read back by python3-dbfread; the refusals of the dialog and of the handler.
#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/staged_tables.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/fs/write_seam.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/main_form.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/forms/frm_conv5to6.h"
#include "store/stretch_file.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstddef>
#include <cstring>

using platform::bytes::setField;
using platform::dbase::Cursor;

namespace {

// The date goes in as ddmmyy, so "020124" must come back from the tables as 2024-01-02. Each
// header carries the heart rate " 72", which is why every expected Trechos row shows it.
TExamHeader header(const char *name, const char *birth, const char *idExame, const char *date,
                   const char *time, const char *title)
{
    // Value-initialised, so a field that no caller sets stays all zero; most exams here have no
    // ExamNumber for that reason.
    TExamHeader h {};
    setField(h.PatientName, name);
    setField(h.BirthDate, birth);
    setField(h.IdExame, idExame);
    setField(h.ExamDate, date);
    setField(h.ExamTime, time);
    setField(h.StretchTitle, title);
    setField(h.HeartRate, " 72");
    return h;
}

// The header is written as its raw ExamHeaderSize bytes, just as it lies in memory, for use both
// inside a stretch and as the header file of a recording.
QByteArray headerBytes(const TExamHeader &h)
{
    return QByteArray(reinterpret_cast<const char *>(&h), qsizetype(ExamHeaderSize));
}

// Layout of a stretch file here: the tag as four little-endian bytes, the header, then 64 filler
// bytes in place of samples. The tag alone decides whether the file counts as current, old or
// invalid.
QByteArray stretchBytes(uint32_t tag, const TExamHeader &h)
{
    QByteArray bytes(4, '\0');
    platform::bytes::putLe32(bytes.data(), tag);
    return bytes + headerBytes(h) + QByteArray(64, '\x11'); // a few samples are enough here
}

// Every file under dir as "relative/path size", sorted.
QStringList fileList(const QString &dir)
{
    // Hidden files are listed too, but directories are not, so an empty folder left behind doesn't
    // show in the result. A test that cares about one has to look at the directory entries itself.
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QDir(dir).relativeFilePath(it.filePath());
    }
    // QDirIterator promises no order, so the list is sorted here and the expected lists are sorted
    // before they are compared.
    out.sort();
    return out;
}

// Three places take part: the start folder with the version-5 files, the new database folder NOVO
// under root, and the exam store EXAMES. The station's own tables stay open on their old folder
// until a conversion moves them, so a test can tell whether the main window was switched.
class Version5Conversion : public WriterFixture
{
protected:
    void SetUp() override
    {
        // The base set-up goes first, because the lines below already use root, the table cursors
        // and MainForm.
        WriterFixture::SetUp();
        ASSERT_TRUE(start.isValid());
        // The program was started from a folder of its own, not from the data root.
        const QByteArray startBytes = QFile::encodeName(start.path());
        // Strictly less, so that at least one zero byte is left after the path: the copy below
        // takes no terminator and relies on the memset before it.
        ASSERT_LT(std::size_t(startBytes.size()), sizeof StartFolder);
        std::memset(StartFolder, 0, sizeof StartFolder);
        std::memcpy(StartFolder, startBytes.constData(), std::size_t(startBytes.size()));
        newDatabase = QDir(root.path()).filePath(QStringLiteral("NOVO"));
        ASSERT_TRUE(QDir().mkpath(newDatabase));
        ASSERT_NO_FATAL_FAILURE(writeTree());
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            c->close();
        MainForm->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
        frmCamposId->FormActivate();
        // The settings dialog supplies the target database and the exam store; the folder of
        // stretches comes later, from the conversion dialog that convert() fills in.
        frmCamposId->edDirACCESS->setText(newDatabase);
        frmCamposId->edDirDefaultGrava->setText(place("EXAMES"));
    }

    void TearDown() override
    {
        // StartFolder outlives the fixture, while the temporary folder it names does not, so it is
        // emptied before the next test.
        std::memset(StartFolder, 0, sizeof StartFolder);
        WriterFixture::TearDown();
    }

    // A fatal assertion leaves only this function, not its caller. The tests therefore wrap the
    // outer calls in ASSERT_NO_FATAL_FAILURE, which also notices a failure recorded further down.
    static void put(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
    }

    QString v5(const QString &relative) const { return QDir(start.path()).filePath(relative); }

    // Writes the full set of files that recordingCopyOrder() names, so the folder passes as a
    // whole recording. Only the header file has real content; each other file holds its own name
    // as text.
    void putRecording(const QString &folder, const TExamHeader &h)
    {
        for (const QString &name : store::recordingCopyOrder())
            ASSERT_NO_FATAL_FAILURE(put(QDir(folder).filePath(name),
                                        name == QLatin1String(store::RecordingHeaderFile)
                                            ? headerBytes(h)
                                            : name.toLatin1()));
    }

    // The expected values of all the tests follow from this tree. It must also be able to run
    // again on emptied folders, because the stopped-conversion test rebuilds the tree between its
    // cases.
    void writeTree()
    {
        TExamHeader maria = header("MARIA SILVA", "05/03/1950", E1, "020124", "10:15", "ECG");
        setField(maria.ExamNumber, "123");
        put(v5("TRECHOS/A1.TEP"), stretchBytes(StretchMagicCurrent, maria));
        // The same header is used again with only the title changed, so A1 and A2 belong to one
        // exam: one row in Exames, two in Trechos.
        setField(maria.StretchTitle, "ECG 2");
        put(v5("TRECHOS/A2.TEP"), stretchBytes(StretchMagicCurrent, maria));
        // An old-kind stretch without IdExame: key and number from its date and legacy field.
        TExamHeader pedro = header("PEDRO", "", "", "050699", "08:30", "ECG");
        // Five bytes without a terminator; the rest of the field is zero from header(). The number
        // comes back as 12345 in Exames, and 050699 with 08:30 gives a key starting 9906050830,
        // filled up with dashes.
        std::memcpy(pedro.LegacyExamNumber, "12345", 5);
        put(v5("TRECHOS/B.TEP"), stretchBytes(StretchMagicOld, pedro));
        // Long enough for a stretch but with a tag that is neither current nor old. It has to stay
        // where it is and be named in FALHABD.LOG.
        put(v5("TRECHOS/BAD.TEP"), stretchBytes(0x12345678, pedro));
        // A namesake born on another day is the same patient here.
        const TExamHeader other = header("MARIA SILVA", "06/03/1950", E3, "040124", "08:00", "ECG");
        put(v5("TRECHOS/C.TEP"), stretchBytes(StretchMagicCurrent, other));
        // Too short to be a stretch. It also stays behind but, unlike BAD.TEP, leaves no line in
        // the log.
        put(v5("TRECHOS/SHORT.TEP"), QByteArray(100, 'x'));
        // The report's name ends in the exam key E1, and the conversion is expected to move it
        // from beside the database into that exam's folder, next to A1.TEP and A2.TEP.
        put(QDir(newDatabase).filePath(QStringLiteral("0000000123_MARIA SILVA_%1.RTF").arg(E1)),
            "{\\rtf1 laudo}");
        ASSERT_NO_FATAL_FAILURE(
            putRecording(v5("GRAVACOES/REC1"), header("JOAO LIMA", "", E2, "030124", "09:10", "")));
        // The folder name has twenty characters, as many as an exam key, so it is taken for an
        // exam folder and left alone. LUIS must therefore appear in no table.
        ASSERT_NO_FATAL_FAILURE(putRecording(v5("GRAVACOES/12345678901234567890"),
                                             header("LUIS", "", "", "070124", "07:00", "")));
        // This recording already lies in the store under its own key. Nothing has to be moved, yet
        // it must still get its patient and exam rows.
        ASSERT_NO_FATAL_FAILURE(
            putRecording(QDir(place("EXAMES")).filePath(QString::fromLatin1(E5)),
                         header("ANA", "", E5, "050124", "12:00", "")));
        // The new database already has a Users table with one user. The later checks for "ADM"
        // show that the conversion keeps this table and doesn't replace it with an empty one.
        Cursor users;
        store::setUpUsers(users);
        ASSERT_TRUE(users.setDatabaseFolder(newDatabase));
        QString error;
        ASSERT_TRUE(platform::dbase::createTable(newDatabase, store::usersSchema(), &error))
            << error.toStdString();
        ASSERT_TRUE(users.open());
        ASSERT_TRUE(users.appendRecord({QStringLiteral("ADM"), QStringLiteral("Administradora")}));
    }

    // The conversion from the settings dialog: frmConv5to6 gets stretchDir and its OK (and,
    // when it stays open, its Cancel); answers are recorded.
    void convert(const QString &stretchDir, bool ok = true)
    {
        // The timer is set before the dialog opens and fires in the dialog's own event loop. The
        // button click that opens it returns only once the dialog is closed, so the tests can
        // check the results straight after convert().
        QTimer::singleShot(0, frmConv5to6, [this, stretchDir, ok] {
            // Read before the text is replaced: this is what the dialog offered on opening, not
            // what the test typed.
            shownText = frmConv5to6->edDirDefaultTrechos->text();
            frmConv5to6->edDirDefaultTrechos->setText(stretchDir);
            (ok ? frmConv5to6->btOK : frmConv5to6->btCancelar)->click();
            // After a refusal the dialog is still open. It must be cancelled here, or the click
            // that opened it would not return and the test would hang.
            stayedOpen = frmConv5to6->isVisible();
            if (stayedOpen)
                frmConv5to6->btCancelar->click();
        });
        frmCamposId->btIncGravaClick();
    }

    QString newTable(const char *name) const
    {
        return QDir(newDatabase).filePath(QString::fromLatin1(name));
    }

    QStringList shownTexts() const
    {
        QStringList out;
        for (const ShownMessage &m : messages)
            out << m.text;
        return out;
    }

    // The first twelve characters are the exam's date and time as yymmddhhmmss, followed by the
    // station: E1 is 2 January 2024, 10:15:30, at LOCAL001. The dates in the headers of
    // writeTree() must agree with them.
    static constexpr const char *E1 = "240102101530LOCAL001";
    static constexpr const char *E2 = "240103091000LOCAL001";
    static constexpr const char *E3 = "240104080000LOCAL001";
    static constexpr const char *E5 = "240105120000LOCAL001";
    QTemporaryDir start;
    QString newDatabase;
    QString shownText;
    // Set anew by each convert(), so it speaks only for the latest call.
    bool stayedOpen = false;
};

} // namespace

// The full run in one go. It checks every place the conversion touches: the store, what stays in
// the start folder, the new tables, the log, the settings and the main window.
TEST_F(Version5Conversion, MovesTheVersion5FilesIntoTheStoreAndRegistersThem)
{
    ASSERT_NO_FATAL_FAILURE(convert(v5(QStringLiteral("TRECHOS"))));
    EXPECT_EQ(shownTexts(), QStringList());
    EXPECT_EQ(frmCamposId->pnCount->text(), QStringLiteral("9"));
    EXPECT_TRUE(frmCamposId->pnCount->isVisibleTo(frmCamposId));
    // The folders used for the conversion also become the settings, without a separate OK in the
    // settings dialog.
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.ExamDir), place("EXAMES"));
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.Version5StretchDir),
              v5(QStringLiteral("TRECHOS")));

    // Each file ends up in a folder named by its exam key, whatever its old folder was called:
    // REC1 becomes 240103091000LOCAL001, the key in its header.
    QStringList store {QStringLiteral("240102101530LOCAL001/0000000123_MARIA SILVA_"
                                      "240102101530LOCAL001.RTF"),
                       QStringLiteral("240102101530LOCAL001/A1.TEP"),
                       QStringLiteral("240102101530LOCAL001/A2.TEP"),
                       QStringLiteral("240104080000LOCAL001/C.TEP"),
                       QStringLiteral("9906050830----------/B.TEP")};
    for (const QString &name : store::recordingCopyOrder()) {
        store << QStringLiteral("240103091000LOCAL001/") + name
              << QStringLiteral("240105120000LOCAL001/") + name;
    }
    store.sort();
    EXPECT_EQ(fileList(place("EXAMES")), store);
    // Left behind: the invalid and the short stretch, the recording already named as an exam
    // folder (never copied), and nothing else.
    QStringList left {QStringLiteral("TRECHOS/BAD.TEP"), QStringLiteral("TRECHOS/SHORT.TEP")};
    for (const QString &name : store::recordingCopyOrder())
        left << QStringLiteral("GRAVACOES/12345678901234567890/") + name;
    left.sort();
    EXPECT_EQ(fileList(start.path()), left);
    // The tables and the replacement lock's file, which stays for the next replacement.
    EXPECT_EQ(fileList(newDatabase),
              QStringList({"Exames.dbf", "Exames.dbt", "Pacientes.dbf", "TABELAS-NOVAS.lck",
                           "Trechos.dbf", "Users.dbf"}));

    // Numbers follow the order of conversion: stretches by file name, then recordings. C.TEP finds
    // MARIA SILVA already there and gets patient 1, so the birth date from A1.TEP stays and
    // 06/03/1950 appears nowhere.
    EXPECT_EQ(dbfreadDump(newTable("Pacientes.dbf"), "0,1,9"),
              QStringList({"1|MARIA SILVA|1950-03-05", "2|PEDRO|", "3|JOAO LIMA|", "4|ANA|"}));
    // IdExame, EXAME_N, DATA, IdPaciente, OrdenaDesc, DIRGRAVA, ESTADO, ORIGEM
    const QStringList exams = dbfreadDump(newTable("Exames.dbf"), "0,1,8,15,16,17,18,19");
    // OrdenaDesc is 1000000000 less the first nine digits of the key, so a higher key sorts
    // earlier: 1000000000 - 240102101 = 759897899. DIRGRAVA is filled only for the two exams that
    // have a recording.
    EXPECT_EQ(exams,
              QStringList({"240102101530LOCAL001|123|2024-01-02|1|759897899||2|LOCAL001",
                           "9906050830-----|12345|1999-06-05|2|9394917||2|---",
                           "240104080000LOCAL001||2024-01-04|1|759895920||2|LOCAL001",
                           "240103091000LOCAL001||2024-01-03|3|759896909|240103091000LOCAL001|2|"
                           "LOCAL001",
                           "240105120000LOCAL001||2024-01-05|4|759894880|240105120000LOCAL001|2|"
                           "LOCAL001"}))
        << exams.join(u'\n').toStdString();
    // The file column holds a path relative to the exam store, with a backslash whatever the
    // platform, so the store can be moved without touching the rows.
    EXPECT_EQ(dbfreadDump(newTable("Trechos.dbf"), "0,1,11,12"),
              QStringList({"ECG| 72|240102101530LOCAL001\\A1.TEP|240102101530LOCAL001",
                           "ECG 2| 72|240102101530LOCAL001\\A2.TEP|240102101530LOCAL001",
                           "ECG| 72|9906050830----------\\B.TEP|9906050830-----",
                           "ECG| 72|240104080000LOCAL001\\C.TEP|240104080000LOCAL001"}));
    EXPECT_EQ(dbfreadDump(newTable("Users.dbf"), "0"), QStringList({"ADM"}));
    // The time stamp differs on each run and is replaced by a fixed word. The multiline option
    // lets it match at the start of any line, and going through Latin-1 both ways keeps every
    // byte, such as the \xe1, unchanged.
    const QByteArray masked
        = QString::fromLatin1(testsupport::readFile(place("FALHABD.LOG")))
              .replace(
                  QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d "),
                                     QRegularExpression::MultilineOption),
                  QStringLiteral("STAMP "))
              .toLatin1();
    EXPECT_EQ(testsupport::hexDiff("STAMP Falha ao converter BD : Arquivo inv\xe1lido\r\n"
                                   "Arquivo: BAD.TEP\r\n",
                                   masked),
              "");
    // The main window's tables are open on the new database.
    EXPECT_TRUE(MainForm->tbPacientes->isOpen());
    EXPECT_EQ(MainForm->tbPacientes->databaseFolder(), newDatabase);
}

// With NetworkMode set, the recordings pass through TEMPREDE on their way to the store. The end
// result must be the same and the folder in between must be empty again.
TEST_F(Version5Conversion, NetworkOperationPassesTheRecordingsThroughTheFallbackStore)
{
    ConfigRecord.NetworkMode = 1;
    ASSERT_NO_FATAL_FAILURE(convert(v5(QStringLiteral("TRECHOS"))));
    EXPECT_EQ(shownTexts(), QStringList());
    EXPECT_EQ(fileList(place("TEMPREDE")), QStringList());
    // fileList() sees files only, so this second look makes sure that no empty folder is left
    // either.
    EXPECT_EQ(QDir(place("TEMPREDE")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(fileList(QDir(place("EXAMES")).filePath(QString::fromLatin1(E2))).size(),
              store::RecordingFileCount);
    EXPECT_FALSE(QFileInfo::exists(v5(QStringLiteral("GRAVACOES/REC1"))));
    // The recording must not be left in its old place under the new name, as a renaming that was
    // never followed by the move would leave it.
    EXPECT_FALSE(QFileInfo::exists(v5(QStringLiteral("GRAVACOES/") + QString::fromLatin1(E2))));
}

// Two kinds of refusal: a bad path is refused by the dialog, which stays open, while existing
// tables or a missing store are refused after the dialog has closed. In each case the three
// folders must list the same files as before.
TEST_F(Version5Conversion, RefusalsLeaveTablesAndFilesAsTheyWere)
{
    // Spelled with other upper and lower case on purpose: the fallback store has to be recognised
    // even when its name isn't typed exactly.
    const QString fallback
        = place("TEMPREDE").replace(QStringLiteral("TEMPREDE"), QStringLiteral("tempREDE"));
    struct Case
    {
        const char *what;
        std::function<void()> before;
        QString stretchDir;
        bool ok;
        QStringList texts; // shown, in order
        bool dialogStays;
        // False for the cases where the new folder already holds tables: there the main window's
        // tables end up closed, and the loop has to open them again.
        bool tablesOpen;
    };
    const std::vector<Case> cases {
        {"Cancel", {}, v5(QStringLiteral("TRECHOS")), false, {}, false, true},
        {"an empty path", {}, QString(), true, {uiText(TextBadPath)}, true, true},
        {"a path with a wildcard",
         {},
         v5(QStringLiteral("TRE*")),
         true,
         {uiText(TextBadPath)},
         true,
         true},
        {"the data root's fallback store", {}, fallback, true, {uiText(59)}, true, true},
        {"Pacientes.dbf present",
         [this] {
             QString e;
             ASSERT_TRUE(platform::dbase::createTable(newDatabase, store::pacientesSchema(), &e));
         },
         v5(QStringLiteral("TRECHOS")),
         true,
         {uiText(437)},
         false,
         false},
        {"Exames.dbf alone present",
         [this] {
             QString e;
             ASSERT_TRUE(platform::dbase::createTable(newDatabase, store::examesSchema(), &e));
         },
         v5(QStringLiteral("TRECHOS")),
         true,
         {uiText(437)},
         false,
         false},
        {"an exam store that is not there",
         [this] {
             frmCamposId->edDirDefaultGrava->setText(place("EXAMES") + QStringLiteral("-gone"));
         },
         v5(QStringLiteral("TRECHOS")),
         true,
         {uiText(TextDiskAccess) + u'\n' + place("EXAMES") + QStringLiteral("-gone")},
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, and before the case's own preparation, which may name another
        // store, as the last case does.
        frmCamposId->edDirDefaultGrava->setText(place("EXAMES"));
        if (c.before) {
            ASSERT_NO_FATAL_FAILURE(c.before());
        }
        // Taken after the preparation, so a table that the case itself created counts as already
        // there.
        const QStringList startFiles = fileList(start.path());
        const QStringList databaseFiles = fileList(newDatabase);
        const QStringList storeFiles = fileList(place("EXAMES"));
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(convert(c.stretchDir, c.ok));
        EXPECT_EQ(shownTexts(), c.texts);
        EXPECT_EQ(stayedOpen, c.dialogStays);
        EXPECT_EQ(fileList(start.path()), startFiles);
        EXPECT_EQ(fileList(newDatabase), databaseFiles);
        EXPECT_EQ(fileList(place("EXAMES")), storeFiles);
        EXPECT_EQ(MainForm->tbPacientes->isOpen(), c.tablesOpen);
        EXPECT_FALSE(QFileInfo::exists(place("FALHABD.LOG")));
        // A refused text is what the dialog shows at its next opening.
        if (c.ok) {
            // The typed path is kept even though it was refused; a second opening, cancelled at
            // once, shows that the dialog offers it again.
            EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.Version5StretchDir),
                      c.stretchDir);
            ASSERT_NO_FATAL_FAILURE(convert(QString(), false));
            EXPECT_EQ(shownText, c.stretchDir);
        }
        // Removes the tables a case may have created, or the next case would be refused for them
        // and not for its own reason.
        for (const char *t : {"Pacientes.dbf", "Exames.dbf", "Exames.dbt"})
            QFile::remove(newTable(t));
        QString error;
        if (!MainForm->tbPacientes->isOpen()) {
            MainForm->PointTablesAtDatabaseDir();
            ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
        }
    }
}

// Each pass stops a conversion at another point, checks that no half-made table is visible, runs
// it again to the end, and then rebuilds the starting state for the next pass.
TEST_F(Version5Conversion, AStoppedConversionLeavesNoTablesAndItsRerunCompletesIt)
{
    const QStringList stretches {"240102101530LOCAL001\\A1.TEP", "240102101530LOCAL001\\A2.TEP",
                                 "240104080000LOCAL001\\C.TEP", "9906050830----------\\B.TEP"};
    const QStringList patients {"ANA", "JOAO LIMA", "MARIA SILVA", "PEDRO"};
    // A rerun may meet the stretches in another order than an unbroken run, so rows are compared
    // sorted and patient numbers are left out.
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // count: the counter reached in the stretch step (A1, A2, B, C, the short file); full
    // disk: the table writes stop after that many bytes.
    for (const char *stop : {"count:1", "count:3", "full disk"}) {
        SCOPED_TRACE(stop);
        const QString treeCopy = QDir(root.path()).filePath(QStringLiteral("V5COPY"));
        messages.clear();
        if (QByteArray(stop) == "full disk") {
            // Limits the table writes inside this process to 1500 bytes; -1 lifts the limit again,
            // which the rerun further down needs.
            platform::dbase::setTableSpaceLeft(1500);
            ASSERT_NO_FATAL_FAILURE(convert(v5(QStringLiteral("TRECHOS"))));
            platform::dbase::setTableSpaceLeft(-1);
            ASSERT_FALSE(shownTexts().filter(QStringLiteral("não terminou")).isEmpty())
                << shownTexts().join('\n').toStdString();
        } else {
            for (Cursor *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos,
                              MainForm->tbUsers})
                c->close();
            // The conversion runs in a process of its own because it has to die in the middle of
            // its work, which would otherwise take the test program with it. CrashExit proves that
            // it really was cut off and did not finish early.
            QProcess worker;
            worker.start(QStringLiteral(STORE_WORKER),
                         {QStringLiteral("convert"), newDatabase, place("EXAMES"),
                          v5(QStringLiteral("TRECHOS")), v5(QStringLiteral("GRAVACOES")),
                          QString::fromLatin1(stop)});
            ASSERT_TRUE(worker.waitForFinished(120000));
            ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit)
                << worker.readAllStandardError().data();
        }
        // Old: no tables at all; some stretches are in the store already.
        for (const char *t : {"Pacientes.dbf", "Exames.dbf", "Trechos.dbf"})
            EXPECT_FALSE(QFileInfo::exists(newTable(t))) << t;
        EXPECT_TRUE(QFileInfo::exists(
            QDir(place("EXAMES")).filePath(QStringLiteral("240102101530LOCAL001/A1.TEP"))));
        // Stretches go in the order A1, A2, B, C, so even the stop at count 3 comes before C.TEP.
        // A1 is then in the store and C still in its old place, a truly divided state.
        EXPECT_TRUE(QFileInfo::exists(v5(QStringLiteral("TRECHOS/C.TEP"))));

        // Chosen again, it says so and completes the work: new, whole tables.
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(convert(v5(QStringLiteral("TRECHOS"))));
        ASSERT_FALSE(messages.empty());
        EXPECT_TRUE(messages.front().text.contains(QStringLiteral("não terminou")))
            << messages.front().text.toStdString();
        EXPECT_EQ(sorted(dbfreadDump(newTable("Trechos.dbf"), "11")), stretches);
        EXPECT_EQ(sorted(dbfreadDump(newTable("Pacientes.dbf"), "1")), patients);
        // Five exams: the one shared by A1 and A2, those of B and C, and the two recordings. The
        // files moved before the stop must be registered as well, not only those the rerun moves
        // itself.
        EXPECT_EQ(dbfreadDump(newTable("Exames.dbf"), "0").size(), 5);
        EXPECT_EQ(dbfreadDump(newTable("Users.dbf"), "0"), QStringList({"ADM"}));
        EXPECT_FALSE(platform::dbase::hasStagedTables(newDatabase));
        EXPECT_FALSE(QFileInfo::exists(v5(QStringLiteral("TRECHOS/C.TEP"))));

        // The next case starts from the version-5 tree again.
        for (Cursor *c :
             {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos, MainForm->tbUsers})
            c->close();
        for (const char *t : {"Pacientes.dbf", "Exames.dbf", "Exames.dbt", "Trechos.dbf"}) {
            platform::dbase::Table::dropParked(newTable(t));
            QFile::remove(newTable(t));
        }
        // removeRecursively() deletes the folder itself too, so it has to be made again, here and
        // for the start folder below.
        ASSERT_TRUE(QDir(place("EXAMES")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(place("EXAMES")));
        ASSERT_TRUE(QDir(start.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(start.path()));
        // writeTree() creates this table anew, so the old one has to go first.
        QFile::remove(newTable("Users.dbf"));
        ASSERT_NO_FATAL_FAILURE(writeTree());
        // The conversion saved its database folder in the settings: the station's own again.
        setFolder(ConfigRecord.DatabaseDir, place("DADOS"));
        MainForm->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
    }
}

TEST_F(Version5Conversion, AStoppedConversionIsCompletedByTheFirstStartFromTheFolderItWasGiven)
{
    // The stretches lie in a folder chosen for the conversion, not in the one the settings name.
    ASSERT_TRUE(QDir().rename(v5(QStringLiteral("TRECHOS")), v5(QStringLiteral("ESCOLHIDA"))));
    // The settings name a folder that no longer exists after the renaming. If the completion took
    // its folder from here and not from the stopped conversion, it would find no stretches.
    setFolder(ConfigRecord.Version5StretchDir, v5(QStringLiteral("TRECHOS")));
    for (Cursor *c :
         {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos, MainForm->tbUsers})
        c->close();
    QProcess worker;
    worker.start(QStringLiteral(STORE_WORKER),
                 {QStringLiteral("convert"), newDatabase, place("EXAMES"),
                  v5(QStringLiteral("ESCOLHIDA")), v5(QStringLiteral("GRAVACOES")),
                  QStringLiteral("count:3")});
    ASSERT_TRUE(worker.waitForFinished(120000));
    ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit) << worker.readAllStandardError().data();
    ASSERT_TRUE(QFileInfo::exists(v5(QStringLiteral("ESCOLHIDA/C.TEP"))));

    // The flag is raised only around this one click, so that btCriarBDClick() acts as at a first
    // start and nothing after it does.
    const auto firstStart = [this] {
        messages.clear();
        FirstRunRebuild = 1;
        frmCamposId->btCriarBDClick();
        FirstRunRebuild = 0;
    };
    // At a station where the chosen folder is not there, the completion is refused, naming
    // it, and the conversion's leftover stays for one that has it.
    ASSERT_TRUE(QDir().rename(v5(QStringLiteral("ESCOLHIDA")), v5(QStringLiteral("LONGE"))));
    ASSERT_NO_FATAL_FAILURE(firstStart());
    EXPECT_EQ(shownTexts().filter(v5(QStringLiteral("ESCOLHIDA"))).size(), 1)
        << shownTexts().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(newTable("Trechos.dbf")));
    // What the stopped conversion prepared must still be marked as a conversion's, or the next
    // start could not tell that there is work to complete.
    EXPECT_EQ(platform::dbase::stagedTablesMaker(newDatabase),
              platform::dbase::StagedTablesMaker::Conversion);
    ASSERT_TRUE(QDir().rename(v5(QStringLiteral("LONGE")), v5(QStringLiteral("ESCOLHIDA"))));

    // The first start finds no tables and creates them: the stopped conversion is completed
    // from the folder it was given, never discarded, and every stretch of it is converted.
    ASSERT_NO_FATAL_FAILURE(firstStart());
    EXPECT_EQ(shownTexts().filter(QStringLiteral("não terminou")).size(), 1)
        << shownTexts().join('\n').toStdString();
    QStringList stretches = dbfreadDump(newTable("Trechos.dbf"), "11");
    stretches.sort();
    EXPECT_EQ(stretches,
              QStringList({"240102101530LOCAL001\\A1.TEP", "240102101530LOCAL001\\A2.TEP",
                           "240104080000LOCAL001\\C.TEP", "9906050830----------\\B.TEP"}));
    // Nothing is left for "Converter da V5 para V6": only the files it never takes.
    EXPECT_EQ(fileList(v5(QStringLiteral("ESCOLHIDA"))), QStringList({"BAD.TEP", "SHORT.TEP"}));
    EXPECT_FALSE(platform::dbase::hasStagedTables(newDatabase));
    // The settings file names the folders the conversion worked on.
    LoadConfigRecord(start.path());
    // The record has just been read back from disk, so these lines check what was saved and not
    // what was still in memory.
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.Version5StretchDir),
              v5(QStringLiteral("ESCOLHIDA")));
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.DatabaseDir), newDatabase);
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.ExamDir), place("EXAMES"));
}

// Makes copying fail while everything else works, to show that originals and settings survive,
// that the user is told once, and that a second run finishes the work.
TEST_F(Version5Conversion, AStoreThatTakesNoCopyStopsTheConversionUnfinished)
{
    // The settings file as the last OK wrote it; the dialog then names other folders, unconfirmed.
    QString error;
    ASSERT_TRUE(SaveConfigRecord(&error)) << error.toStdString();
    const QString settings = ConfigFilePath(QString::fromLatin1(ConfigFileName));
    const QByteArray saved = testsupport::readFile(settings);
    ASSERT_EQ(saved.size(), qsizetype(ConfigRecordSize));
    frmCamposId->edLocalEquip->setText(QStringLiteral("OUTRA"));
    // Picks a value sure to differ from the present one: 2 becomes 1, anything else becomes 2.
    // Changed in memory only, it must not reach the settings file.
    ConfigRecord.BackupMoment = uint8_t(ConfigRecord.BackupMoment == 2 ? 1 : 2);

    // Every copy of a stretch into the exam store fails (a full store); nothing else does.
    const QString store = place("EXAMES") + u'/';
    // Returning false makes a step fail, which happens only if all three hold: it is a write, it
    // lies under the store, and the name ends in .TEP. Reports, tables and the log are written as
    // usual. The hook refers to the local store, so it is valid only within this test.
    platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep s, const QString &path) {
        return s != platform::fs::WriteStep::Write || !path.startsWith(store)
            || !path.endsWith(QStringLiteral(".TEP"), Qt::CaseInsensitive);
    });
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(convert(v5(QStringLiteral("TRECHOS"))));
    platform::fs::setWritePathFaultHook({});
    // One word for the copies, with their count and the log; the conversion is unfinished.
    const QStringList told = shownTexts();
    // Several stretches fail, yet just one message may point to the log, with none for each single
    // file.
    EXPECT_EQ(told.filter(QStringLiteral("FALHABD.LOG")).size(), 1)
        << told.join('\n').toStdString();
    EXPECT_EQ(told.filter(QStringLiteral("Trecho não incluído")).size(), 0);
    EXPECT_EQ(told.filter(QStringLiteral("A conversão não terminou")).size(), 1);
    for (const char *t : {"Pacientes.dbf", "Exames.dbf", "Trechos.dbf"})
        EXPECT_FALSE(QFileInfo::exists(newTable(t))) << t;
    // The copy failed, so the original must still be there: a stretch leaves its old folder only
    // once the store has it.
    EXPECT_TRUE(QFileInfo::exists(v5(QStringLiteral("TRECHOS/A1.TEP"))));
    // Before the first move the settings file took the conversion's three folders, and only
    // them.
    const QByteArray now = testsupport::readFile(settings);
    ASSERT_EQ(now.size(), saved.size());
    QByteArray expected = saved;
    const struct
    {
        std::size_t offset;
        QString folder;
    } folders[] = {
        {offsetof(TConfigRecord, Version5StretchDir), v5(QStringLiteral("TRECHOS"))},
        {offsetof(TConfigRecord, DatabaseDir), newDatabase},
        {offsetof(TConfigRecord, ExamDir), place("EXAMES")},
    };
    for (const auto &f : folders) {
        const QByteArray field = now.mid(qsizetype(f.offset), 600);
        EXPECT_EQ(field.left(field.indexOf('\0')).toStdString(), f.folder.toStdString());
        // The whole field is taken over from the new file, so bytes after the terminating zero
        // don't count. Everything outside the three fields must equal the saved file, which is how
        // the unconfirmed changes above would show.
        expected.replace(qsizetype(f.offset), 600, field);
    }
    EXPECT_EQ(testsupport::hexDiff(expected, now), "");

    // Chosen again with room, it completes the work.
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(convert(v5(QStringLiteral("TRECHOS"))));
    EXPECT_FALSE(shownTexts().filter(QStringLiteral("não terminou")).isEmpty());
    // A1, A2, B and C: none is lost or entered twice by the failed first attempt.
    EXPECT_EQ(dbfreadDump(newTable("Trechos.dbf"), "11").size(), 4);
    EXPECT_FALSE(QFileInfo::exists(v5(QStringLiteral("TRECHOS/A1.TEP"))));
}
