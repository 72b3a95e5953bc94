// Making the tables again from the exam store: what a fixture store gives in the tables (as
// python3-dbfread reads them) and in "FALHABD.LOG", and what "Reconstruir Listas" leaves when
// it is refused.
#include "platform/dbase/table.h"

#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/dbase/staged_tables.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_rows.h"
#include "store/forms/new_tables_text.h"
#include "store/sample_ring.h"
#include "store/table_rebuild.h"
#include "tests/store/writers/mixed_folder.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <functional>
#include <map>

using platform::bytes::setField;
using platform::dbase::Cursor;
namespace fs = platform::fs;

namespace {

// Dates are given as ddmmyy and times as hh:mm, so "020124" with "10:15" belongs to the key
// 240102101530LOCAL001. Title and heart rate are fixed, and a dump shows "ECG| 72" unless a test
// sets another title.
TExamHeader header(const char *name, const char *birth, const char *idExame, const char *date,
                   const char *time)
{
    // Zeroed because the raw bytes of the structure go to the file as they stand: a field that is
    // not set reads as empty.
    TExamHeader h {};
    setField(h.PatientName, name);
    setField(h.BirthDate, birth);
    setField(h.IdExame, idExame);
    setField(h.ExamDate, date);
    setField(h.ExamTime, time);
    setField(h.StretchTitle, "ECG");
    setField(h.HeartRate, " 72");
    return h;
}

QByteArray stretchBytes(uint32_t tag, const TExamHeader &h)
{
    // The tag goes first as four little-endian bytes and the header follows at offset 4. No
    // samples come after it; the walk registers such a file all the same.
    QByteArray bytes(4, '\0');
    platform::bytes::putLe32(bytes.data(), tag);
    bytes.append(reinterpret_cast<const char *>(&h), qsizetype(ExamHeaderSize));
    return bytes;
}

QByteArray reportBytes(const char *name, const char *birth, const char *idExame, const char *number,
                       const char *responsible, const char *conclusions)
{
    // There is no tag in a report: the file is the record itself, exactly ReportRecordSize bytes
    // long, which is the least that the reader in walkHooks() accepts.
    TReportRecord r {};
    setField(r.PatientName, name);
    setField(r.BirthDate, birth);
    setField(r.IdExame, idExame);
    setField(r.ExamNumber, number);
    setField(r.Responsible, responsible);
    setField(r.Conclusions, conclusions);
    return QByteArray(reinterpret_cast<const char *>(&r), qsizetype(ReportRecordSize));
}

// Each test on this fixture starts from the same exam store and a Users.dbf with one row. The
// tables are made either by rebuild(), which drives store::NewTables directly, or by
// rebuildFromTheDialog(), which goes through the settings dialog. dump() and tableBytes() then
// read the result from the disk.
class TableRebuild : public WriterFixture
{
protected:
    // The user is added because a rebuild replaces the exam tables alone: the tests expect
    // Users.dbf to hold this one row afterwards.
    void SetUp() override
    {
        WriterFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeStore());
        Cursor users;
        store::setUpUsers(users);
        ASSERT_TRUE(users.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(users.open());
        ASSERT_TRUE(users.appendRecord({QStringLiteral("ADM"), QStringLiteral("Administradora")}));
    }

    // A failed ASSERT returns from put() but not from its caller. SetUp() wraps writeStore() in
    // ASSERT_NO_FATAL_FAILURE, which also notices failures in nested calls such as these.
    void put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = QDir(place("EXAMES")).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
    }

    // The good files amount to five patients, five exams and five stretches. Among them lie three
    // files that give no row: a stretch with a foreign tag, a CAD01GC.ASC of 100 bytes and a
    // stretch of 10 bytes. The tests rely on these counts and on the names of the folders, whose
    // order decides the patients' numbers.
    void writeStore()
    {
        const char *e1 = "240102101530LOCAL001";
        const char *e2 = "240103091000LOCAL001";
        const char *e3 = "240104080000LOCAL001";
        TExamHeader maria = header("MARIA SILVA", "05/03/1950", e1, "020124", "10:15");
        put(QStringLiteral("%1/S1.TEP").arg(e1), stretchBytes(StretchMagicCurrent, maria));
        // The same header serves the second stretch with another title, so S1 and S2 come under
        // one exam and one patient.
        setField(maria.StretchTitle, "ECG 2");
        put(QStringLiteral("%1/S2.TEP").arg(e1), stretchBytes(StretchMagicCurrent, maria));
        // The name is in lower case on purpose: the report is still expected on the exam of MARIA
        // SILVA, and it makes no patient of its own.
        put(QStringLiteral("%1/L1.REP").arg(e1),
            reportBytes("maria silva", "05/03/1950", e1, "R-1", "DR. JOSE", "Normal."));
        const TExamHeader joao = header("JOAO LIMA", "", e2, "030124", "09:10");
        // A bare header without a tag, and no stretch beside it. The exam gets a row with the
        // folder's name in DIRGRAVA, and Trechos.dbf gets nothing for it.
        put(QStringLiteral("%1/CAD01GC.ASC").arg(e2),
            QByteArray(reinterpret_cast<const char *>(&joao), qsizetype(ExamHeaderSize)));
        // A namesake born on another day is another patient.
        const TExamHeader other = header("MARIA SILVA", "06/03/1950", e3, "040124", "08:00");
        put(QStringLiteral("%1/S1.TEP").arg(e3), stretchBytes(StretchMagicCurrent, other));
        // With no responsible in the report, the row takes the number and the conclusions but has
        // ESTADO 2; the report signed by DR. JOSE gives 0.
        put(QStringLiteral("%1/L3.REP").arg(e3),
            reportBytes("MARIA SILVA", "06/03/1950", e3, "R-3", "", "Pendente."));
        // An old-kind stretch without IdExame: its exam number from the legacy field.
        TExamHeader pedro = header("PEDRO", "", "", "050699", "08:30");
        // Five digits are copied without a terminator; the header was zeroed, so no stray bytes
        // follow. With IdExame empty, the key is made from date and time: 050699 and 08:30 give
        // 9906050830, filled up with five dashes.
        std::memcpy(pedro.LegacyExamNumber, "12345", 5);
        put(QStringLiteral("OLD/P.TEP"), stretchBytes(StretchMagicOld, pedro));
        // The header is the one that was good in OLD, so the tag is the one thing that makes this
        // file invalid.
        put(QStringLiteral("FOREIGN/BAD.TEP"), stretchBytes(0x12345678, pedro));
        // Neither file of this folder gives a row, but they are told apart: the CAD01GC.ASC is
        // passed over without a log entry, while the short stretch is logged as invalid.
        put(QStringLiteral("SHORTCAD/CAD01GC.ASC"), QByteArray(100, 'x'));
        put(QStringLiteral("SHORTCAD/SHORT.TEP"), QByteArray(10, 'x'));
        // Written last but registered first: ANA becomes patient 1, because a file in the root of
        // the store comes before those in its folders.
        const TExamHeader ana = header("ANA", "", "240101090000LOCAL001", "010124", "09:00");
        put(QStringLiteral("LOOSE.TEP"), stretchBytes(StretchMagicCurrent, ana));
    }

    // The hooks capture this to fill counts, so they must not outlive the fixture. Messages go on
    // to the fixture's own hook.
    store::RebuildHooks walkHooks()
    {
        store::RebuildHooks walkHooks;
        walkHooks.message = hooks.message;
        walkHooks.counted = [this](int n) { counts.push_back(n); };
        // Reads back the raw record that reportBytes() writes. The size is checked before memcpy,
        // which would read past the end of a shorter file; bytes beyond the record are ignored.
        // The fields copied are the ones the tests look at.
        walkHooks.readReport = [](const QString &path, store::StoredReport &report) {
            const QByteArray bytes = testsupport::readFile(path);
            if (bytes.size() < qsizetype(ReportRecordSize))
                return store::ReportFileRead::Short;
            TReportRecord r;
            std::memcpy(&r, bytes.constData(), ReportRecordSize);
            setField(report.fields.PatientName, platform::bytes::fieldView(r.PatientName));
            setField(report.fields.BirthDate, platform::bytes::fieldView(r.BirthDate));
            setField(report.fields.IdExame, platform::bytes::fieldView(r.IdExame));
            setField(report.fields.ExamNumber, platform::bytes::fieldView(r.ExamNumber));
            setField(report.fields.Responsible, platform::bytes::fieldView(r.Responsible));
            // The conclusions are handed over as text decoded from Windows-1252, unlike the other
            // fields, which stay byte fields.
            report.conclusions
                = platform::bytes::fromCp1252(platform::bytes::fieldView(r.Conclusions));
            return store::ReportFileRead::Read;
        };
        return walkHooks;
    }

    // The walk into new tables put in place, then the fixture's own tables reopened on them.
    void rebuild()
    {
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            c->close();
        {
            // The block ends the life of fresh, and of the locks it holds, before the fixture's
            // tables are opened again.
            QString error;
            bool held = false;
            store::NewTables fresh;
            ASSERT_TRUE(fresh.begin(place("DADOS"), &error, &held)) << error.toStdString();
            // The walk fills the staged tables, not those in use. A failure here returns before
            // commit(), so the old files stay in place.
            ASSERT_TRUE(
                store::RegisterExamStore(place("EXAMES"), fresh.tables(), walkHooks(), &error))
                << error.toStdString();
            ASSERT_TRUE(fresh.commit(&error)) << error.toStdString();
        }
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
    }

    // The three tables as python3-dbfread reads them: patients (key, name), exams (key,
    // patient), stretches (file, exam), one block after the other.
    QStringList dump() const
    {
        // The "--" lines keep the blocks apart and add two to each dump, so the difference in size
        // between two dumps is a difference in rows. A new patient with one exam and one stretch
        // makes three.
        return dbfreadDump(table("Pacientes.dbf"), "0,1") + QStringList {"--"}
        + dbfreadDump(table("Exames.dbf"), "0,15") + QStringList {"--"}
        + dbfreadDump(table("Trechos.dbf"), "11,12");
    }

    // The bytes of the table files of DADOS (and whether the staging folder is there).
    std::map<QString, QByteArray> tableBytes() const
    {
        // QDir::Files takes the plain files directly in DADOS. The staging folder and what it
        // holds are left out, so the tests ask staged() about it separately.
        std::map<QString, QByteArray> out;
        for (const QString &name : QDir(place("DADOS")).entryList(QDir::Files))
            out[name] = testsupport::readFile(table(qPrintable(name)));
        return out;
    }

    // Takes the folder back to an earlier tableBytes(). The staged set has to go first: with its
    // move list in place, the next open would finish the move over the bytes just restored.
    void putTableBytes(const std::map<QString, QByteArray> &files)
    {
        {
            // discardStagedTables() asks for the lock of the set. The block gives the lock up
            // again before the files are written.
            platform::dbase::TableSetLock lock;
            ASSERT_TRUE(lock.acquire(place("DADOS"), nullptr));
            platform::dbase::discardStagedTables(lock, place("DADOS"));
        }
        for (const auto &[name, bytes] : files) {
            // What is parked for this path from an earlier open is dropped before the file is
            // overwritten, so that the next open reads the bytes put here.
            platform::dbase::Table::dropParked(table(qPrintable(name)));
            ASSERT_TRUE(testsupport::writeFile(table(qPrintable(name)), bytes));
        }
    }

    bool staged() const { return platform::dbase::hasStagedTables(place("DADOS")); }

    // One exam more in the store than the old tables know: a new patient, exam and stretch.
    void addNewExam()
    {
        // The folder's name sorts after 240104080000LOCAL001 and before OLD, so this patient is
        // numbered 5 and PEDRO moves on to 6. The new tables thus differ from the old ones in more
        // than the added rows.
        const TExamHeader nova
            = header("NOVA PACIENTE", "", "240107070000LOCAL001", "070124", "07:00");
        ASSERT_NO_FATAL_FAILURE(put(QStringLiteral("240107070000LOCAL001/N.TEP"),
                                    stretchBytes(StretchMagicCurrent, nova)));
    }

    // "Reconstruir Listas" of the settings dialog on the fixture's folders, every question
    // answered Yes; the messages are recorded.
    void rebuildFromTheDialog()
    {
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            c->close();
        MainForm->PointTablesAtDatabaseDir();
        // The folders are typed in after FormActivate(), so that what the activation puts in the
        // fields does not replace them.
        frmCamposId->FormActivate();
        frmCamposId->edDirACCESS->setText(place("DADOS"));
        frmCamposId->edDirDefaultGrava->setText(place("EXAMES"));
        // The hook stays in place when this method returns. It records into messages, where a test
        // finds the two questions first and a refusal or notice after them.
        platform::ui::setMessageBoxHook([&](const QString &text, const QString &caption,
                                            platform::ui::MsgIcon, platform::ui::MsgButtons) {
            messages.push_back({text, caption});
            return int(platform::ui::mrYes);
        });
        frmCamposId->btCriarBDClick();
        // The dialog leaves the main form's tables open on the folder. They are closed so that the
        // dumps read finished files and the next rebuild finds no table in use.
        for (platform::dbase::Cursor *t :
             {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos, MainForm->tbUsers})
            t->close();
    }

    QString table(const char *name) const
    {
        return QDir(place("DADOS")).filePath(QString::fromLatin1(name));
    }

    // The numbers given to the counted hook, in the order of the calls.
    std::vector<int> counts;
};

} // namespace

// Patients are numbered as the walk meets them: LOOSE.TEP first, then the folders by name. In the
// exam rows OrdenaDesc equals 1000000000 less the first nine digits of the key: 240102101 gives
// 759897899, and PEDRO's 990605083 gives 9394917. ORIGEM is what follows the twelfth character of
// the key, "LOCAL001" or "---".
TEST_F(TableRebuild, TheStoreGivesItsPatientsExamsAndStretches)
{
    ASSERT_NO_FATAL_FAILURE(rebuild());
    EXPECT_TRUE(messages.empty());
    // The hook sees each number once and in order. The last one, 8, is what the dialog shows in
    // pnCount in the next test.
    EXPECT_EQ(counts, (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(dbfreadDump(table("Pacientes.dbf"), "0,1,9"),
              QStringList({"1|ANA|", "2|MARIA SILVA|1950-03-05", "3|JOAO LIMA|",
                           "4|MARIA SILVA|1950-03-06", "5|PEDRO|"}));
    // IdExame, EXAME_N, RESPONSAV, CONCLUSOES, IdPaciente, OrdenaDesc, DIRGRAVA, ESTADO, ORIGEM
    EXPECT_EQ(dbfreadDump(table("Exames.dbf"), "0,1,13,14,15,16,17,18,19"),
              QStringList({"240101090000LOCAL001||||1|759898910||2|LOCAL001",
                           "240102101530LOCAL001|R-1|DR. JOSE|Normal.|2|759897899||0|LOCAL001",
                           "240103091000LOCAL001||||3|759896909|240103091000LOCAL001|2|LOCAL001",
                           "240104080000LOCAL001|R-3||Pendente.|4|759895920||2|LOCAL001",
                           "9906050830-----|12345|||5|9394917||2|---"}));
    // Paths are relative to the store and written with backslashes; a file in its root gets ".\".
    // JOAO LIMA has no row here, having just a CAD01GC.ASC, and P.TEP carries the key made from
    // its date and time.
    EXPECT_EQ(dbfreadDump(table("Trechos.dbf"), "0,1,11,12"),
              QStringList({"ECG| 72|.\\LOOSE.TEP|240101090000LOCAL001",
                           "ECG| 72|240102101530LOCAL001\\S1.TEP|240102101530LOCAL001",
                           "ECG 2| 72|240102101530LOCAL001\\S2.TEP|240102101530LOCAL001",
                           "ECG| 72|240104080000LOCAL001\\S1.TEP|240104080000LOCAL001",
                           "ECG| 72|OLD\\P.TEP|9906050830-----"}));
    EXPECT_EQ(rowCount("Users.dbf"), 1);
    // The date and time of an entry change from run to run, so they become "STAMP ".
    // MultilineOption lets ^ match at the start of each line. Latin-1 maps each byte to one
    // character and back, which keeps the \xe1 below comparable byte for byte.
    const QByteArray masked
        = QString::fromLatin1(testsupport::readFile(place("FALHABD.LOG")))
              .replace(
                  QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d "),
                                     QRegularExpression::MultilineOption),
                  QStringLiteral("STAMP "))
              .toLatin1();
    const QByteArray expected("STAMP Falha ao criar BD : Arquivo inv\xe1lido\r\n"
                              "Arquivo: FOREIGN\\BAD.TEP\r\n"
                              "STAMP Falha ao criar BD : Arquivo inv\xe1lido\r\n"
                              "Arquivo: SHORTCAD\\SHORT.TEP\r\n");
    EXPECT_EQ(testsupport::hexDiff(expected, masked), "");
}

// Three clicks on one dialog: refused by the user, refused because a table is in use, then carried
// out. After each refusal the bytes of the files are compared and the patients' table must still
// be open.
TEST_F(TableRebuild, ReconstruirListasIsRefusedWithoutLosingTheTables)
{
    for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
        c->close();
    MainForm->PointTablesAtDatabaseDir();
    QString error;
    // The tables are opened on purpose: a refusal has to leave them open, and the dialog has to
    // release them by itself before it can replace the files.
    ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
    frmCamposId->FormActivate();
    frmCamposId->edDirACCESS->setText(place("DADOS"));
    frmCamposId->edDirDefaultGrava->setText(place("EXAMES"));
    // Reads the five files anew at each call and in a fixed order, so that lists from two moments
    // can be compared as a whole.
    const auto files = [&] {
        QList<QByteArray> out;
        for (const char *f :
             {"Pacientes.dbf", "Exames.dbf", "Exames.dbt", "Trechos.dbf", "Users.dbf"})
            out << testsupport::readFile(table(f));
        return out;
    };
    const QList<QByteArray> before = files();
    std::vector<QString> asked;
    // The hook holds this by reference, so setting it to mrYes later changes the reply without
    // installing another hook.
    int answer = platform::ui::mrNo;
    platform::ui::setMessageBoxHook([&](const QString &text, const QString &caption,
                                        platform::ui::MsgIcon, platform::ui::MsgButtons) {
        asked.push_back(text);
        messages.push_back({text, caption});
        // Text 322 is answered Yes each time, which brings the dialog to text 323, whose reply is
        // the one that varies.
        return text == uiText(322) ? int(platform::ui::mrYes) : answer;
    });

    // No to "Recriar tabelas?": the old tables stay, open on the dialog's folder.
    frmCamposId->btCriarBDClick();
    EXPECT_EQ(asked, (std::vector<QString> {uiText(322), uiText(323)}));
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(MainForm->tbPacientes->isOpen());

    // Another station holds a table open: nothing is deleted.
    QProcess worker;
    // The worker is a process of its own, so its open table counts as another station's. Waiting
    // for its "open" line makes sure that the table is held before the click.
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("hold"), place("DADOS"), QStringLiteral("Exames.dbf")});
    ASSERT_TRUE(worker.waitForReadyRead(60000));
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("open"));
    asked.clear();
    answer = platform::ui::mrYes;
    frmCamposId->btCriarBDClick();
    // An ASSERT because asked[2] is read next. The first two boxes are the questions, and the
    // third tells of the refusal.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[2].contains(QStringLiteral("Nada foi apagado"))) << asked[2].toStdString();
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(MainForm->tbPacientes->isOpen());
    // The end of its input lets the worker finish, and the wait makes sure that Exames.dbf is free
    // before the last click.
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(60000));

    // Then it goes through: the store registered, the counter hidden again.
    asked.clear();
    frmCamposId->btCriarBDClick();
    // Two questions and no third box: the rebuild went through, and success has no message of its
    // own.
    EXPECT_EQ(asked, (std::vector<QString> {uiText(322), uiText(323)}));
    EXPECT_EQ(MainForm->tbPacientes->rowCount(), 5);
    EXPECT_FALSE(frmCamposId->pnCount->isVisible());
    EXPECT_EQ(frmCamposId->pnCount->text(), QStringLiteral("8"));
    EXPECT_EQ(rowCount("Users.dbf"), 1);
}

// rows holds the patient of each exam row with the file's key, patient is the one found for the
// file's name, or 0, and chosen is an index into rows, or -1 for no row. With {0, 5} and 0, the
// row without a patient does not count and index 1 is taken. With {5, 7} and 9, two rows remain
// and neither is the patient's, so the choice is ambiguous.
TEST(ExamRowChoice, ThePatientsRowOtherwiseTheOnlyOne)
{
    const struct
    {
        QList<qint32> rows;
        qint32 patient;
        int chosen;
    } cases[] = {
        {{}, 0, -1},
        {{0}, 3, -1}, // a row without a patient is no exam's row
        {{5}, 0, 0}, // the patient's name was corrected: no patient of the file's name
        {{5}, 7, -1}, // a patient of the file's name has no row: never another patient's
        {{0, 5}, 7, -1},
        {{5, 7}, 5, 0},
        {{0, 5}, 0, 1},
        {{5, 7}, 7, 1},
        {{5, 7}, 9, store::AmbiguousExamRow},
        {{5, 7}, 0, store::AmbiguousExamRow},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store::chooseExamRowForFile(c.rows, c.patient), c.chosen)
            << c.rows.size() << " rows, patient " << c.patient;
}

// Both reports carry a name that no patient has. CLARA's key has a single row, which takes the
// report, as with {5} and 0 in the cases above. The shared key has two rows, BETO's and CAIO's, so
// DANI's report goes to neither and both keep ESTADO 2.
TEST_F(TableRebuild, AReportFindsItsExamByKeyWhateverItsPatientsName)
{
    // The name was corrected in the stretches ("Incluir alterações em exames anteriores"), not
    // in the signed report.
    const char *clara = "240108080000LOCAL001";
    put(QStringLiteral("%1/S.TEP").arg(clara),
        stretchBytes(StretchMagicCurrent,
                     header("CLARA NUNES ROCHA", "01/01/1960", clara, "080124", "08:00")));
    put(QStringLiteral("%1/L.REP").arg(clara),
        reportBytes("CLARA NUNES", "01/01/1960", clara, "R-8", "DRA. LUIZA", "Sinusal."));
    // One key under two patients, the report naming neither: logged, no row changed.
    const char *shared = "240109090000LOCAL001";
    put(QStringLiteral("A/S.TEP"),
        stretchBytes(StretchMagicCurrent, header("BETO", "", shared, "090124", "09:00")));
    put(QStringLiteral("B/S.TEP"),
        stretchBytes(StretchMagicCurrent, header("CAIO", "", shared, "090124", "09:00")));
    put(QStringLiteral("B/L.REP"), reportBytes("DANI", "", shared, "R-9", "DR. X", "Outro."));
    ASSERT_NO_FATAL_FAILURE(rebuild());
    EXPECT_TRUE(messages.empty());
    // IdExame, EXAME_N, RESPONSAV, CONCLUSOES, IdPaciente, ESTADO
    const QStringList exams = dbfreadDump(table("Exames.dbf"), "0,1,13,14,15,18");
    // CLARA is patient 5, after ANA and the patients of the 240102 to 240104 folders. The folders
    // A and B come next, which makes BETO 6 and CAIO 7.
    EXPECT_TRUE(exams.contains("240108080000LOCAL001|R-8|DRA. LUIZA|Sinusal.|5|0"))
        << exams.join('\n').toStdString();
    EXPECT_TRUE(exams.contains("240109090000LOCAL001||||6|2")) << exams.join('\n').toStdString();
    EXPECT_TRUE(exams.contains("240109090000LOCAL001||||7|2")) << exams.join('\n').toStdString();
    // The shorter name in the report has not made a second patient.
    EXPECT_EQ(dbfreadDump(table("Pacientes.dbf"), "1").filter("CLARA"),
              QStringList {"CLARA NUNES ROCHA"});
    const QString log = QString::fromLatin1(testsupport::readFile(place("FALHABD.LOG")));
    EXPECT_TRUE(log.contains(QStringLiteral("mais de um paciente\r\nArquivo: B\\L.REP\r\n")))
        << log.toStdString();
}

// A folder of an older store holding two persons' exams of one key: each exam row takes only
// its own person's report, and a person whose report the folder lacks takes none (never the
// other's).
TEST_F(TableRebuild, EachPersonOfAMixedFolderTakesOnlyTheirOwnReport)
{
    using namespace mixedfolder;
    const char *both = "240110101010LOCAL001";
    const char *onlyMaria = "240111111111LOCAL001";
    for (const char *key : {both, onlyMaria}) {
        const QString folder = QDir(place("EXAMES")).filePath(key);
        write(folder, header(Maria.name, Maria.birthDate, key, "100124", "10:10"), {&Maria, &Bia});
        // Bia keeps her exam row in this folder but has no report to take, the case in which
        // Maria's text could end up on her row.
        if (key == onlyMaria) {
            ASSERT_TRUE(QFile::remove(QDir(folder).filePath(reportName(Bia))));
        }
    }
    ASSERT_NO_FATAL_FAILURE(rebuild());
    // Numbers depend on the order of the walk, so the rows are looked up by the person's name
    // instead.
    std::map<QString, QString> names; // IdPaciente -> Nome
    for (const auto &row : rows("Pacientes.dbf"))
        names[row.at("IdPaciente")] = row.at("Nome");
    std::map<QString, QString> conclusions; // "key person" -> CONCLUSOES
    for (const auto &row : rows("Exames.dbf"))
        conclusions[row.at("IdExame") + u' ' + names[row.at("IdPaciente")]] = row.at("CONCLUSOES");
    const struct
    {
        const char *key;
        const Person *person;
        const char *conclusions;
    } expected[] = {
        {both, &Maria, "MARIA SILVA: RITMO SINUSAL"},
        {both, &Bia, "BIA ROCHA: RITMO SINUSAL"},
        {onlyMaria, &Maria, "MARIA SILVA: RITMO SINUSAL"},
        {onlyMaria, &Bia, ""},
    };
    for (const auto &e : expected) {
        const QString exam
            = QString::fromLatin1(e.key) + u' ' + QString::fromLatin1(e.person->name);
        SCOPED_TRACE(exam.toStdString());
        // Has to come before the lookup: operator[] of std::map adds an empty entry for an unknown
        // key, and a missing row of Bia's would pass for the empty conclusions expected.
        ASSERT_EQ(conclusions.count(exam), 1u) << "the exam row is there";
        EXPECT_EQ(conclusions[exam], QString::fromLatin1(e.conclusions));
    }
}

// Four faults hit the same rebuild from the dialog. The first three strike before the move list is
// in place and must leave each file as it was. The last strikes during the move, which the
// reopening of the tables then completes.
TEST_F(TableRebuild, AFailedRebuildLeavesTheOldTablesAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(rebuild());
    for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
        c->close();
    // Taken before addNewExam(), so that old and new tables can be told apart by the rows of NOVA
    // PACIENTE.
    const QStringList oldTables = dump();
    const auto oldBytes = tableBytes();
    ASSERT_NO_FATAL_FAILURE(addNewExam());
    int n = 0;
    // The order matters: the failed move ends with new tables in the folder, so it has to come
    // after the cases that compare with oldBytes.
    const struct
    {
        const char *what;
        std::function<void()> fault;
        bool putInPlace; // the new tables went in all the same (a move finished by the reopen)
    } cases[] = {
        {"a failed table write",
         [&] { platform::dbase::setTableWriteFaultHook([&] { return ++n != 5; }); }, false},
        {"a full disk", [] { platform::dbase::setTableSpaceLeft(900); }, false},
        {"too little free space",
         [] { fs::setAvailableSpaceHook([](const QString &) { return qint64(4096); }); }, false},
        // Renames 1 to 4 make the new tables, 5 puts the move list down, 6 moves Exames.dbf:
        // its memo file fails, the rest is moved by the reopen.
        {"a failed move",
         [&] {
             // The || skips the counter for other steps, so n counts renames alone. The seventh
             // fails and later ones pass again.
             fs::setWriteFaultHook(
                 [&](fs::WriteStep s) { return s != fs::WriteStep::Rename || ++n != 7; });
         },
         true},
    };
    std::vector<QStringList> after;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The hooks count in this one variable; it restarts so that each fault falls at its step
        // of this rebuild.
        n = 0;
        messages.clear();
        c.fault();
        rebuildFromTheDialog();
        // All four faults are lifted whichever was set, so that the checks and the next case work
        // on a sound disk; -1 takes the space limit away.
        platform::dbase::setTableWriteFaultHook({});
        platform::dbase::setTableSpaceLeft(-1);
        fs::setAvailableSpaceHook({});
        fs::setWriteFaultHook({});
        ASSERT_FALSE(messages.empty());
        EXPECT_TRUE(messages.back().text.contains(c.putInPlace ? QStringLiteral("put in place")
                                                               : QStringLiteral("mantidas")))
            << messages.back().text.toStdString();
        EXPECT_FALSE(staged());
        if (c.putInPlace) {
            after.push_back(dump());
        } else {
            EXPECT_EQ(tableBytes(), oldBytes);
            EXPECT_EQ(dump(), oldTables);
        }
    }
    // The rerun goes through.
    messages.clear();
    rebuildFromTheDialog();
    EXPECT_EQ(messages.size(), 2u); // the two questions
    const QStringList newTables = dump();
    EXPECT_EQ(newTables.filter("NOVA PACIENTE").size(), 1) << newTables.join('\n').toStdString();
    EXPECT_EQ(newTables.size(), oldTables.size() + 3);
    // A set completed after a failed move must equal one that went through undisturbed, the
    // patients' numbers included.
    for (const QStringList &moved : after)
        EXPECT_EQ(moved, newTables);
    EXPECT_EQ(rowCount("Users.dbf"), 1);
}

// A worker process is killed at a chosen point of its rebuild. Before the move list is in place
// the old tables must remain; after that the next open must bring the new ones. In both cases
// rebuild() then has to succeed over what was left.
TEST_F(TableRebuild, AKilledRebuildLeavesTheOldOrTheNewTablesAndTheRerunFinishes)
{
    ASSERT_NO_FATAL_FAILURE(rebuild());
    for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
        c->close();
    const QStringList oldTables = dump();
    const auto oldBytes = tableBytes();
    ASSERT_NO_FATAL_FAILURE(addNewExam());
    // Filled by the first rebuild that completes and compared with the later ones. With the stops
    // in this order, that is the rerun after "entry:1".
    QStringList newTables;
    // entry: after that many store entries; move: at that rename (1 the move list's own, then
    // Exames.dbf, Exames.dbt, Pacientes.dbf, Trechos.dbf).
    for (const char *stop : {"entry:1", "entry:5", "move:1", "move:2", "move:4", "move:5"}) {
        SCOPED_TRACE(stop);
        // The previous round ended with new tables, so each stop needs the old ones put back.
        ASSERT_NO_FATAL_FAILURE(putTableBytes(oldBytes));
        QProcess worker;
        worker.start(QStringLiteral(STORE_WORKER),
                     {QStringLiteral("rebuild"), place("DADOS"), place("EXAMES"),
                      QString::fromLatin1(stop)});
        ASSERT_TRUE(worker.waitForFinished(120000));
        // A normal exit would mean that the worker did not die at its stop, and the round would
        // prove nothing.
        ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit) << worker.readAllStandardError().data();
        // "move:1" does not count as moving: the list itself is not in place yet, so no table has
        // been moved and the staged set is a mere leftover.
        const bool moving = QByteArray(stop) != "move:1" && QByteArray(stop).startsWith("move");
        if (!moving) {
            EXPECT_EQ(tableBytes(), oldBytes);
            EXPECT_EQ(dump(), oldTables);
            EXPECT_TRUE(staged());
        } else {
            // The next open of a table of the folder puts the rest in place.
            Cursor patients;
            // One table is enough: its open finishes the move of the whole set, and dump() finds
            // the exams and stretches renewed too.
            store::setUpPacientes(patients);
            ASSERT_TRUE(patients.setDatabaseFolder(place("DADOS")));
            ASSERT_TRUE(patients.open()) << patients.lastError().toStdString();
            patients.close();
            EXPECT_FALSE(staged());
            if (newTables.isEmpty())
                newTables = dump();
            EXPECT_EQ(dump(), newTables);
            EXPECT_EQ(newTables.filter("NOVA PACIENTE").size(), 1);
        }
        // The rerun removes the leftovers and finishes the work.
        ASSERT_NO_FATAL_FAILURE(rebuild());
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            c->close();
        EXPECT_FALSE(staged());
        if (newTables.isEmpty())
            newTables = dump();
        EXPECT_EQ(dump(), newTables);
    }
    EXPECT_EQ(newTables.size(), oldTables.size() + 3);
}

TEST_F(TableRebuild, AConversionsLeftoverBesideTablesIsSetAsideOnceAndTheRebuildGoesOn)
{
    // Tables restored beside what a stopped conversion from version 5 left.
    {
        store::NewTables stopped;
        QString error;
        bool held = false;
        // The fixture's cursors and the main form's work on the same folder; all of them are
        // closed before begin() asks for the tables.
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos, MainForm->tbPacientes,
                          MainForm->tbExames, MainForm->tbTrechos, MainForm->tbUsers})
            c->close();
        // Begun as a conversion's set, which stagedTablesMaker() reads back below. The rebuild
        // sets such a leftover aside under another name, where it removes one of its own kind.
        ASSERT_TRUE(stopped.begin(place("DADOS"), &error, &held, nullptr,
                                  platform::dbase::StagedTablesMaker::Conversion,
                                  "trechos_v5=/longe/TRECHOS\n"))
            << error.toStdString();
        // Keeps the staged set when stopped goes out of scope; otherwise there would be no
        // leftover for the rebuild to find.
        stopped.keepUnfinished();
    }
    ASSERT_EQ(platform::dbase::stagedTablesMaker(place("DADOS")),
              platform::dbase::StagedTablesMaker::Conversion);
    // Removed so that the log lines counted below come from the two rebuilds alone.
    QFile::remove(place("FALHABD.LOG"));
    const QString notice = conversionSetAsideText();

    // The first rebuild says so once, sets the leftover aside and registers every exam.
    ASSERT_NO_FATAL_FAILURE(rebuildFromTheDialog());
    QStringList shown;
    for (const ShownMessage &m : messages)
        shown << m.text;
    EXPECT_EQ(shown, QStringList({uiText(322), uiText(323), notice}));
    EXPECT_FALSE(staged());
    EXPECT_EQ(
        QDir(place("DADOS")).entryList({QStringLiteral("TABELAS-RECUSADAS-*")}, QDir::Dirs).size(),
        1);
    EXPECT_EQ(logLines("FALHABD.LOG").filter(QStringLiteral("Conversão da versão 5")).size(), 1);
    EXPECT_EQ(dbfreadDump(table("Exames.dbf"), "0"),
              QStringList({"240101090000LOCAL001", "240102101530LOCAL001", "240103091000LOCAL001",
                           "240104080000LOCAL001", "9906050830-----"}));
    EXPECT_EQ(dbfreadDump(table("Trechos.dbf"), "11").size(), 5);
    EXPECT_EQ(rowCount("Users.dbf"), 1);

    // The next one has nothing more to say.
    messages.clear();
    // The leftover no longer bears the staging name, so this run meets nothing to report: two
    // questions, and still one line in the log.
    ASSERT_NO_FATAL_FAILURE(rebuildFromTheDialog());
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(logLines("FALHABD.LOG").filter(QStringLiteral("Conversão da versão 5")).size(), 1);
}
