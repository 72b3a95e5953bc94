// The main window's removal, inclusion and release commands: their guards and questions, and
// what each leaves in the tables, the lists and the exam store.
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStackedWidget>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform::ui;
using platform::dbase::Cursor;

namespace {

// One message box as the hook received it. The tests read these records after a command returns,
// since no real box is ever on screen.
struct Box
{
    QString text, caption;
    MsgIcon icon;
    MsgButtons buttons;
};

// Turns a box's text back into its number by comparing it with each text in turn. The lowest
// number wins if two texts are equal, and a text composed at run time, such as a text followed by
// a folder name, gives -1.
int textNumber(const QString &text)
{
    for (int n = 0; n < TextCount; ++n)
        if (uiText(n) == text)
            return n;
    return -1;
}

// Each test gets its own data root with tables, exam folders and forms. The commands are called
// directly on the main form, the hook answers their boxes, and the results are read back from
// disk. Much of the state involved is process-wide, so SetUp sets it anew for each test.
class RemovalCommands : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The configuration is a global that the tests change, so it is blanked before it is
        // loaded from this test's root.
        ConfigRecord = {};
        LoadConfigRecord(root.path());
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        // Every table is created empty first, so that OpenTables later finds all of them and
        // addRows only has to append.
        for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
            Cursor c;
            c.setSchema(*schema);
            ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
            ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
        }
        // Maria: an exam of one stretch in analysis and an exam without files; Joao: a
        // recording and a received exam.
        ASSERT_NO_FATAL_FAILURE(
            addRows("Pacientes.dbf", {{1, QStringLiteral("MARIA")}, {2, QStringLiteral("JOAO")}}));
        // The arguments after the patient are DIRGRAVA, ESTADO and OrdenaDesc. E1 is in state 3
        // with no recording folder, while the files of E2 lie in R2 and not in a folder named
        // after the exam.
        ASSERT_NO_FATAL_FAILURE(addExam("E1", 1, QString(), 3, 900));
        ASSERT_NO_FATAL_FAILURE(addExam("N1", 1, QString(), 0, 800));
        ASSERT_NO_FATAL_FAILURE(addExam("E2", 2, QStringLiteral("R2"), 0, 700));
        ASSERT_NO_FATAL_FAILURE(addExam("X1", 2, QString(), store::ExamExternal, 600));
        // Rows are given by column position: only 11 (Arquivo) and 12 (IdExame) are filled, the
        // rest stay null. The stored path uses a backslash, so "E1\S1.TEP" stands for the file
        // E1/S1.TEP below. N1 gets neither a row nor a file.
        QVariantList e1(13), x1(13);
        e1[11] = QStringLiteral("E1\\S1.TEP");
        e1[12] = QStringLiteral("E1");
        x1[11] = QStringLiteral("X1\\S1.TEP");
        x1[12] = QStringLiteral("X1");
        ASSERT_NO_FATAL_FAILURE(addRows("Trechos.dbf", {e1, x1}));
        for (const char *f :
             {"E1/S1.TEP", "E1/L.REP", "X1/S1.TEP", "R2/ECG00GC.AMS", "R2/CAD01GC.ASC"})
            ASSERT_TRUE(testsupport::writeFile(storeFile(f), "x"));

        // The forms come after the tables and files, because OpenTables needs them on disk.
        // MainForm is read only once createForms has run.
        forms = testsupport::createForms();
        main = MainForm;
        main->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(main->OpenTables(&error)) << error.toStdString();
        // With no login required the rights guard lets every command through; the guard cases
        // switch it on for themselves.
        ConfigRecord.LoginRequired = 0;
        CurrentUser = {};
        MaintenanceBusy = 0;
        // Starting from 0 makes the countdown a witness: 60 afterwards means that the command set
        // it, 0 that it stopped earlier.
        MaintenanceCountdown = 0;
        // Stands in for the user: a box with only OK gets mrOk, any other gets the test's answer.
        // The hook captures this fixture, so it must be removed before the fixture goes.
        setMessageBoxHook(
            [this](const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons) {
                boxes.push_back({text, caption, icon, buttons});
                return buttons == MsgButtons::Ok ? mrOk : answer;
            });
    }

    void TearDown() override
    {
        // The hook goes first, so that nothing shown while the forms are destroyed can reach this
        // fixture.
        setMessageBoxHook({});
        forms.reset();
        MaintenanceBusy = 0;
    }

    // Path of a file in the exam store. It also creates the file's folder, even when the caller
    // only wants to look, so it cannot be used to check that a folder is gone.
    QString storeFile(const char *relative) const
    {
        const QString path = root.file(QStringLiteral("EXAMES/") + QString::fromLatin1(relative));
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }

    // Appends rows whose values follow the schema's column order; a row may be shorter than the
    // table, as the patients' two values are. A failed assertion leaves only this helper, which is
    // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void addRows(const char *file, const QList<QVariantList> &rows)
    {
        Cursor c;
        for (const auto *schema : store::allSchemas())
            if (schema->fileName == QString::fromLatin1(file))
                c.setSchema(*schema);
        ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
        ASSERT_TRUE(c.open()) << c.lastError().toStdString();
        for (const QVariantList &row : rows)
            ASSERT_TRUE(c.appendRecord(row)) << c.lastError().toStdString();
    }

    // Adds one exam by field name, so it does not depend on column positions. The fields are set
    // between append and post, which stores the row.
    void addExam(const char *id, int patient, const QString &dirGrava, int estado, int order)
    {
        Cursor c;
        store::setUpExames(c);
        ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.append());
        ASSERT_TRUE(c.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(id)));
        ASSERT_TRUE(c.setFieldInt(QStringLiteral("IdPaciente"), patient));
        ASSERT_TRUE(c.setFieldInt(QStringLiteral("OrdenaDesc"), order));
        ASSERT_TRUE(c.setFieldInt(QStringLiteral("ESTADO"), estado));
        ASSERT_TRUE(c.setFieldText(QStringLiteral("DIRGRAVA"), dirGrava));
        ASSERT_TRUE(c.post()) << c.lastError().toStdString();
    }

    // One column of every live row of a table, in file order.
    QStringList column(const char *file, const char *field)
    {
        // A cursor of its own, without the filter or position of the form's cursors, so it also
        // sees rows that the lists hide.
        Cursor c;
        for (const auto *schema : store::allSchemas())
            if (schema->fileName == QString::fromLatin1(file))
                c.setSchema(*schema);
        EXPECT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
        EXPECT_TRUE(c.open());
        QStringList out;
        for (c.first(); !c.isEmpty() && !c.eof(); c.next())
            out << c.fieldText(QString::fromLatin1(field));
        return out;
    }

    // Files of the exam store as "folder/file", one level deep and sorted by name so that lists
    // compare directly. An empty folder leaves no trace here; a test that cares about the folder
    // itself must check it separately.
    QStringList storeListing() const
    {
        QStringList out;
        const QDir dir(root.file(QStringLiteral("EXAMES")));
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            for (const QString &file :
                 QDir(dir.filePath(folder)).entryList(QDir::Files, QDir::Name))
                out << folder + u'/' + file;
        return out;
    }

    // The boxes in the order shown, as text numbers; a composed text appears as -1.
    std::vector<int> shownNumbers() const
    {
        std::vector<int> out;
        for (const Box &b : boxes)
            out.push_back(textNumber(b.text));
        return out;
    }

    // Moves the main form's own exam cursor, which is the one the exam commands act on.
    void selectExam(const char *id)
    {
        ASSERT_TRUE(
            main->tbExames->locate(QStringLiteral("IdExame"), QString::fromLatin1(id), false));
    }

    // Declared first and so destroyed last: the folder outlives the forms that have tables open in
    // it.
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::Forms> forms;
    TMainForm *main = nullptr;
    std::vector<Box> boxes;
    // Reply to every box that offers more than OK. Yes is the default, so a removal goes through
    // unless a test says otherwise.
    int answer = mrYes;
};

// ---- a patients table this station may not write -------------------------------------------

// The process as an account without write rights to the database folder (for the superuser
// permissions alone would not do): "Excluir Paciente" and "Incluir Exames" tell the read-only
// patients table by its kind in the chosen language, never in the engine's words, and nothing
// changes.
TEST_F(RemovalCommands, AReadOnlyPatientsTableIsToldInTheChosenLanguage)
{
    // A received exam of a new patient waits in the inbox.
    TExamHeader h {};
    platform::bytes::setField(h.PatientName, "ANA LIMA");
    platform::bytes::setField(h.BirthDate, "01/02/1970");
    platform::bytes::setField(h.IdExame, "240102101530LOCAL001");
    platform::bytes::setField(h.ExamDate, "020124");
    platform::bytes::setField(h.ExamTime, "10:15");
    // The folder name is derived from the header, and OK.TXT holds the same name, so the waiting
    // exam is consistent in all three places.
    const QByteArray name = ExamFolderName(h);
    const QString inbox
        = QDir(root.file(QStringLiteral("ENTRADA"))).filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QDir().mkpath(inbox));
    ASSERT_TRUE(testsupport::writeFile(QDir(inbox).filePath(QStringLiteral("a.TEP")),
                                       store::buildStretchImage(h, SampleRing, 0)));
    ASSERT_TRUE(testsupport::writeFile(QDir(inbox).filePath(QStringLiteral("OK.TXT")), name));

    // A file that is already open keeps its write access when its permissions change. The tables
    // are therefore closed here and opened again under the new permissions.
    for (Cursor *t : {main->tbPacientes, main->tbExames, main->tbTrechos, main->tbUsers})
        t->close();
    // The group's bits too: the process keeps its group when it changes its account.
    const auto rx = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString dados = root.file(QStringLiteral("DADOS"));
    QStringList tableFiles;
    for (const QFileInfo &f : QDir(dados).entryInfoList(QDir::Files))
        tableFiles << f.filePath();
    // The root must stay readable and searchable for group and others too, or the other account
    // could not even reach the tables.
    ASSERT_TRUE(QFile::setPermissions(root.path(), rx));
    ASSERT_TRUE(QFile::setPermissions(dados, rx));
    // Even the owner loses the write bit, so the files are also read-only when the process was an
    // ordinary account from the start and did not switch.
    for (const QString &f : tableFiles)
        ASSERT_TRUE(
            QFile::setPermissions(f, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The exam store and the inbox stay writable for the other account, so that a refusal can only
    // come from the tables.
    for (const QString &dir :
         {root.file(QStringLiteral("EXAMES")), root.file(QStringLiteral("ENTRADA")), inbox})
        ASSERT_TRUE(QFile::setPermissions(dir, rx | QFile::WriteGroup | QFile::WriteOther));
    // This process as another account until the end of the test, whatever fails on the way.
    testsupport::OtherAccount account;
    // Either the account changed or the process was not the superuser to begin with; otherwise the
    // read-only bits would stop nothing and the test would prove nothing.
    ASSERT_TRUE(account.switched() || ::geteuid() != 0);
    QString error;
    // Opening must succeed on read-only files: the refusal is expected from the commands, not from
    // here.
    EXPECT_TRUE(main->OpenTables(&error)) << error.toStdString();

    const struct
    {
        uint8_t language;
        const char *said;
    } languages[] = {{1, "La tabla Pacientes.dbf es de solo lectura: no se puede modificar."},
                     {2, "The table Pacientes.dbf is read-only: it cannot be changed."}};
    for (const auto &l : languages) {
        SCOPED_TRACE(l.said);
        ConfigRecord.Language = l.language;
        main->sbBuscaPacClick();
        ASSERT_TRUE(main->tbPacientes->first());
        boxes.clear();
        main->miRemovPacClick();
        // The removal may ask its question before it meets the refusal, so only the last box is
        // compared.
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, QString::fromUtf8(l.said));
        boxes.clear();
        main->miIncluirExamesClick();
        ASSERT_EQ(boxes.size(), 1u);
        // The inclusion tells everything in one box, and the reason is its last line.
        EXPECT_TRUE(boxes[0].text.endsWith(u'\n' + QString::fromUtf8(l.said)))
            << boxes[0].text.toStdString();
    }
    ConfigRecord.Language = 0;
    // The account is taken back before the permissions are restored, since only the owner or the
    // superuser may change them.
    EXPECT_TRUE(account.back());
    for (const QString &f : tableFiles)
        ASSERT_TRUE(QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(column("Pacientes.dbf", "Nome"), (QStringList {"MARIA", "JOAO"}));
    // The inbox still holds its OK.TXT, so the failed inclusion did not consume the received exam.
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox).filePath(QStringLiteral("OK.TXT"))));
}

// ---- guards ---------------------------------------------------------------------------------

struct GuardCase
{
    // A label for the reader; the test name is built from the case's index instead.
    const char *what;
    void (TMainForm::*handler)();
    // Index of the Notebook page the command is given from: 0 for patients, 1 for exams.
    int page;
    // Runs once the page is shown and just before the command, so it can undo what SetUp or the
    // page change prepared.
    std::function<void(RemovalCommands &, TMainForm &)> arrange;
    int answer;
    std::vector<int> texts; // of the boxes shown
};

// The answer is Yes in all but the last two cases: if a guard let the command through, the removal
// would really happen and the checks would notice. The two commands differ on the wrong page:
// patient removal tells text 560, while exam removal does nothing and shows no box.
const GuardCase guardCases[] = {
    {"patient removal without RightAdmin",
     &TMainForm::miRemovPacClick,
     0,
     [](RemovalCommands &, TMainForm &) {
         // The user may view, examine and report but lacks RightAdmin, and a login is required, so
         // the rights count.
         ConfigRecord.LoginRequired = 1;
         CurrentUser.Rights = RightView | RightExam | RightReport;
     },
     mrYes,
     {489}},
    {"exam removal without RightAdmin",
     &TMainForm::sbExcluirExClick,
     1,
     [](RemovalCommands &, TMainForm &) {
         ConfigRecord.LoginRequired = 1;
         CurrentUser.Rights = RightView | RightExam | RightReport;
     },
     mrYes,
     {489}},
    {"patient removal on the exams page",
     &TMainForm::miRemovPacClick,
     1,
     [](RemovalCommands &, TMainForm &) {},
     mrYes,
     {560}},
    {"patient removal with an empty list",
     &TMainForm::miRemovPacClick,
     0,
     [](RemovalCommands &, TMainForm &m) {
         // Neither MARIA nor JOAO matches, so the list is empty although the table has rows.
         m.edBuscaNome->setText(QStringLiteral("NINGUEM"));
         m.ApplyPatientFilter();
     },
     mrYes,
     {306}},
    {"patient removal without the table",
     &TMainForm::miRemovPacClick,
     0,
     [](RemovalCommands &f, TMainForm &m) {
         // The cursors let go of the files before the table is deleted, so the command meets a
         // missing table and not one that is still open.
         for (Cursor *t : {m.tbPacientes, m.tbExames, m.tbTrechos})
             t->close();
         QFile::remove(f.root.file(QStringLiteral("DADOS/Pacientes.dbf")));
     },
     mrYes,
     {305}},
    {"patient removal while the maintenance runs",
     &TMainForm::miRemovPacClick,
     0,
     [](RemovalCommands &, TMainForm &) { MaintenanceBusy = 1; },
     mrYes,
     {}},
    {"exam removal while the maintenance runs",
     &TMainForm::sbExcluirExClick,
     1,
     [](RemovalCommands &, TMainForm &) { MaintenanceBusy = 1; },
     mrYes,
     {}},
    {"exam removal on the patients page",
     &TMainForm::sbExcluirExClick,
     0,
     [](RemovalCommands &, TMainForm &) {},
     mrYes,
     {}},
    {"patient removal answered No",
     &TMainForm::miRemovPacClick,
     0,
     [](RemovalCommands &, TMainForm &) {},
     mrNo,
     {374}},
    {"exam removal answered No",
     &TMainForm::sbExcluirExClick,
     1,
     [](RemovalCommands &, TMainForm &) {},
     mrNo,
     {385}},
};

class RemovalGuards : public RemovalCommands, public ::testing::WithParamInterface<GuardCase>
{ };

// Shows the page, notes the files, arranges the obstacle, gives the command, then compares the
// boxes, files and rows with what was there before.
TEST_P(RemovalGuards, StopBeforeAnythingIsRemoved)
{
    const GuardCase &c = GetParam();
    if (c.page == 1)
        main->sbBuscaExClick();
    else
        main->sbBuscaPacClick();
    ASSERT_EQ(main->Notebook->currentIndex(), c.page);
    const QStringList filesBefore = storeListing();
    c.arrange(*this, *main);
    answer = c.answer;
    // Ten minutes, so the timer cannot run out during the test. Finding it stopped afterwards
    // shows that the command stops it even when a guard ends the command.
    main->tmrLogOut->start(600000);
    (main->*c.handler)();
    EXPECT_EQ(shownNumbers(), c.texts);
    EXPECT_FALSE(main->tmrLogOut->isActive());
    EXPECT_EQ(storeListing(), filesBefore);
    EXPECT_EQ(column("Exames.dbf", "IdExame"), QStringList({"E1", "N1", "E2", "X1"}));
    // The case that deletes the patients table leaves no names to compare.
    if (QFileInfo::exists(root.file(QStringLiteral("DADOS/Pacientes.dbf")))) {
        EXPECT_EQ(column("Pacientes.dbf", "Nome"), QStringList({"MARIA", "JOAO"}));
    }
    EXPECT_EQ(MaintenanceCountdown, 0);
}

// Test names may hold only letters, digits and underscores, so the labels with their blanks cannot
// serve; the cases run as case0 to case9.
INSTANTIATE_TEST_SUITE_P(Cases, RemovalGuards, ::testing::ValuesIn(guardCases),
                         [](const auto &param) { return "case" + std::to_string(param.index); });

// ---- the removals ---------------------------------------------------------------------------

TEST_F(RemovalCommands, PatientRemovalAsksByNameAndTakesTheReceivedExamToo)
{
    main->sbBuscaPacClick();
    ASSERT_TRUE(main->tbPacientes->locate(QStringLiteral("Nome"), QStringLiteral("JOAO"), false));
    // Set beforehand so that the 0 expected below can only come from the command.
    StretchFromFile = 1;
    main->miRemovPacClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(textNumber(boxes[0].text), 374);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("JOAO"));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(StretchFromFile, 0);
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_EQ(column("Pacientes.dbf", "Nome"), QStringList {"MARIA"});
    EXPECT_EQ(column("Exames.dbf", "IdExame"), QStringList({"E1", "N1"}));
    EXPECT_EQ(column("Trechos.dbf", "Arquivo"), QStringList {"E1\\S1.TEP"});
    // Joao's recording folder R2 and the received exam's folder X1 are both gone; only Maria's
    // files remain.
    EXPECT_EQ(storeListing(), QStringList({"E1/L.REP", "E1/S1.TEP"}));
    EXPECT_TRUE(main->tbExames->isFiltered());
    EXPECT_EQ(main->tbPacientes->fieldText(QStringLiteral("Nome")), QStringLiteral("MARIA"));
}

TEST_F(RemovalCommands, ExamRemovalAsksThenRemovesAndRefreshes)
{
    main->sbBuscaExClick();
    ASSERT_NO_FATAL_FAILURE(selectExam("E1"));
    main->sbExcluirExClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(textNumber(boxes[0].text), 385);
    EXPECT_EQ(boxes[0].caption, uiText(42));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(MaintenanceCountdown, 60);
    // E1 leaves all three places: its exam row, its stretch row and its folder, with the report
    // file beside the stretch.
    EXPECT_EQ(column("Exames.dbf", "IdExame"), QStringList({"N1", "E2", "X1"}));
    EXPECT_EQ(column("Trechos.dbf", "IdExame"), QStringList {"X1"});
    EXPECT_EQ(storeListing(), QStringList({"R2/CAD01GC.ASC", "R2/ECG00GC.AMS", "X1/S1.TEP"}));
    // Three exams are left in the table, but the external X1 is not in this list, so 3 - 1 = 2.
    EXPECT_EQ(main->tbExames->rowCount(), 2) << "the refresh lists what is left";
    EXPECT_TRUE(main->lastRefreshError().isEmpty());
}

// ---- inclusion ------------------------------------------------------------------------------

TEST_F(RemovalCommands, IncludeTakesTheReceivedExamIntoTheLists)
{
    main->sbBuscaExClick();
    main->sbExternosClick();
    // X1 is the only exam in the external state.
    ASSERT_EQ(main->tbExames->rowCount(), 1);
    main->sbIncluirExClick();
    EXPECT_TRUE(boxes.empty());
    // In file order E1, N1, E2, X1: only the last changes, from external to 0.
    EXPECT_EQ(column("Exames.dbf", "ESTADO"), QStringList({"3", "0", "0", "0"}));
    EXPECT_EQ(main->tbExames->rowCount(), 0) << "the exam left the external list";
    EXPECT_EQ(MaintenanceCountdown, 60);

    main->sbIncluirExClick(); // the empty list
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(column("Exames.dbf", "ESTADO"), QStringList({"3", "0", "0", "0"}));
    main->sbTodosClick();
    // X1 is no longer external, so the full list now shows all four exams.
    EXPECT_EQ(main->tbExames->rowCount(), 4);
}

// ---- release --------------------------------------------------------------------------------

TEST_F(RemovalCommands, ReleaseOnlyInNetworkOperation)
{
    ASSERT_TRUE(testsupport::writeFile(storeFile("E1/OCUPADO.TXT"), "1"));
    main->sbBuscaExClick();
    ASSERT_NO_FATAL_FAILURE(selectExam("E1"));
    // Outside network operation the lock file stays and no box appears, yet the countdown is still
    // set to 60.
    ConfigRecord.NetworkMode = 0;
    main->miDesocuparClick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QFileInfo::exists(storeFile("E1/OCUPADO.TXT")));
    EXPECT_EQ(MaintenanceCountdown, 60);

    // A capture station: the lock file goes, the state stays.
    ConfigRecord.NetworkMode = 1;
    // Cleared so that the 1 expected below shows that the release took over the patient of E1.
    CurrentPatientId = 0;
    main->miDesocuparClick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFileInfo::exists(storeFile("E1/OCUPADO.TXT")));
    EXPECT_EQ(column("Exames.dbf", "ESTADO").at(0), QStringLiteral("3"));
    EXPECT_EQ(CurrentPatientId, 1);

    // A reporting centre puts the exam back to awaiting its report.
    ConfigRecord.ReportingCentre = 1;
    // The lock file is already gone from the release before, and the state still moves from 3 to
    // 2.
    main->miDesocuparClick();
    EXPECT_EQ(column("Exames.dbf", "ESTADO").at(0), QStringLiteral("2"));
    // The form's own cursor shows the new state too, not just the file.
    EXPECT_EQ(main->tbExames->fieldText(QStringLiteral("ESTADO")), QStringLiteral("2"));

    // An exam with neither a stretch nor a recording.
    ASSERT_NO_FATAL_FAILURE(selectExam("N1"));
    main->miDesocuparClick();
    // This is the only box of the whole test, so the earlier releases were all silent.
    EXPECT_EQ(shownNumbers(), std::vector<int>({513}));
    EXPECT_EQ(boxes.at(0).caption, uiText(16));
    ConfigRecord.NetworkMode = 0;
    ConfigRecord.ReportingCentre = 0;
}

} // namespace

TEST_F(RemovalCommands, ExamRemovalTakesTheFolderWithWhatAStoppedWriteLeftThere)
{
    // A temporary file of a copy that was killed, unchanged for an hour, and the note of a
    // registration that no process claims (fresh or not): no one writes them, so they go. A
    // temporary file changed a moment ago may be another station's copy still running: it stays,
    // and the folder with it.
    const struct
    {
        const char *what;
        const char *exam;
        // The folder the exam's files lie in: E2 has its DIRGRAVA, R2, while E1 has a folder named
        // after itself.
        const char *folder;
        // Applied to both files, so the fresh case also has a fresh note, which must go all the
        // same.
        qint64 ageSeconds;
        bool folderGoes;
    } cases[] = {{"stale, with a recording", "E2", "R2", 3600, true},
                 {"fresh, with a stretch", "E1", "E1", 0, false}};
    main->sbBuscaExClick();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        const QString folder = QString::fromLatin1(c.folder);
        const QString temporary = storeFile(qPrintable(folder + "/ECG03GC.AMS.0123abcd.tmp~"));
        const QString note = storeFile(qPrintable(folder + "/INCLUSAO.TXT"));
        ASSERT_TRUE(testsupport::writeFile(temporary, "half a lead"));
        ASSERT_TRUE(testsupport::writeFile(note, "host-that-ended\r\n999999999\r\n0\r\n1\r\n"));
        // The times are set after the writes, because writing would bring them back to now. An age
        // of 3600 puts them one hour back, 0 leaves them at the present.
        for (const QString &path : {temporary, note}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds),
                                      QFileDevice::FileModificationTime));
        }
        ASSERT_NO_FATAL_FAILURE(selectExam(c.exam));
        main->sbExcluirExClick();
        // The folder that stays is named (text 31), as any folder that keeps a file.
        ASSERT_EQ(boxes.size(), c.folderGoes ? 1u : 2u) << boxes.back().text.toStdString();
        EXPECT_EQ(textNumber(boxes[0].text), 385);
        if (!c.folderGoes) {
            EXPECT_EQ(boxes[1].text, uiText(31) + QStringLiteral(":\n") + folder);
        }
        EXPECT_FALSE(column("Exames.dbf", "IdExame").contains(QString::fromLatin1(c.exam)));
        // Built without storeFile, which would create the folder again and hide that it was
        // removed.
        const QString path = root.file(QStringLiteral("EXAMES/") + folder);
        EXPECT_EQ(QFileInfo::exists(path), !c.folderGoes);
        if (!c.folderGoes) {
            // The stretch, the report and the note are gone from E1; the fresh temporary file
            // alone keeps the folder.
            EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList {"ECG03GC.AMS.0123abcd.tmp~"});
        }
    }
}
