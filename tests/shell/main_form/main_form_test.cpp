/*
 * Runs the main window through whole starts, commands and closings, and checks what a user or
 * another station would find: widgets, table cursors, message boxes and files under a temporary
 * data root. A test lays out folders, tables and settings first, then calls the start helper,
 * which shows the window and logs in; what is on disk by then decides the path the start takes.
 * Settings, session flags, message texts and fault hooks are process-wide, so tests put them back
 * or set them anew. The data root and the box recorder are declared before the windows and so
 * outlive them. Other stations are played by a separate worker process that writes to the same
 * tables.
 */
#include "shell/forms/main_form.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_seam.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/frm_backup.h"
#include "shell/table_messages.h"
#include "shell/text_table.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/frm_paciente.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/forms/settings_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

namespace {

// Records the message boxes of a test and answers them.
struct Boxes
{
    // Holds the text alone, in the order shown; the hook drops caption, icon and buttons, so the
    // checks are about wording and number of boxes.
    QStringList texts;
    // Given to a box whatever buttons it offers. The hook reads it at each call, so a test may
    // change it after construction, but before the start if the box comes up during the start.
    int answer = platform::ui::mrOk;
    Boxes()
    {
        // The hook keeps the address of this object, so a Boxes has to stay a named local that is
        // neither copied nor moved while windows can still raise messages.
        platform::ui::setMessageBoxHook(
            [this](const QString &text, const QString &, MsgIcon, MsgButtons) {
                texts << text;
                return answer;
            });
    }
    // Taking the hook out keeps a later message from being written into a destroyed list. Declared
    // before the windows, a Boxes still records what they show while they are being destroyed.
    ~Boxes() { platform::ui::setMessageBoxHook({}); }
};

// The message table is in code page 1252; converting entry n gives a QString that can be compared
// with the recorded texts.
QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

// The program's windows of one test, reached through the main window.
struct StartedForms
{
    // Owns the windows, which end with this object at the close of the test's scope. Pointers from
    // get() or the arrow operator must not be kept longer.
    std::unique_ptr<testsupport::Forms> forms;
    TMainForm *operator->() const { return MainForm; }
    TMainForm *get() const { return MainForm; }
};

// Shows the main window and returns once the login has been answered. The login runs inside the
// start, so nothing after show() could press its button; a timer does it from within the login's
// own event loop. The timer is local: a test that meets a later login needs one of its own.
// atLogin runs at the login, the one point where a test can look at what the start has done so
// far.
StartedForms startMainForm(const std::function<void()> &atLogin = {})
{
    // The flag outlives a test, so it is raised for each start; without it a second start in the
    // same process could pass over the first-activation steps.
    FirstActivation = 1;
    StartedForms form {testsupport::createForms()}; // each test's windows are the program's
    // The first activation ends with the login window: press "Iniciar" whenever it is up.
    QTimer login;
    // The timer may tick more than once while the login is up, so atLogin must bear repeated
    // calls; tests that count logins therefore ask for at least one, not exactly one.
    QObject::connect(&login, &QTimer::timeout, [atLogin] {
        if (!frmAbertura->isVisible())
            return;
        // Called before the click, so the callback sees the state the user would find at the
        // login, and hooks it clears are gone before the program goes on.
        if (atLogin)
            atLogin();
        frmAbertura->btIniciar->click();
    });
    login.start(10);
    form->show();
    // Handles events still queued after show(), such as a late activation or a repaint, so that
    // tests begin with a settled window.
    QApplication::processEvents();
    return form;
}

// Creates an empty table for each schema, then adds one patient per key and the exam rows as
// given. The folder must exist already. Its assertions leave this function only, so a caller that
// cannot go on without the tables wraps the call in ASSERT_NO_FATAL_FAILURE.
void makeTables(const QString &folder, const QList<int> &patientKeys,
                const QList<QVariantList> &exams = {})
{
    // A cursor per schema, gone at the end of each pass, so none of them still holds a table when
    // the filling below opens it.
    for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
        platform::dbase::Cursor c;
        c.setSchema(*schema);
        ASSERT_TRUE(c.setDatabaseFolder(folder));
        ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
    }
    platform::dbase::Cursor p;
    store::setUpPacientes(p);
    ASSERT_TRUE(p.setDatabaseFolder(folder));
    ASSERT_TRUE(p.open());
    // Key and name are the only fields given: key 5 becomes "PACIENTE 5". The searches further
    // down rely on this pattern.
    for (int key : patientKeys)
        ASSERT_TRUE(p.appendRecord({key, QStringLiteral("PACIENTE %1").arg(key)}));
    platform::dbase::Cursor e;
    store::setUpExames(e);
    ASSERT_TRUE(e.setDatabaseFolder(folder));
    ASSERT_TRUE(e.open());
    // A row lists its values in the table's field order, so the builders in the exam tests address
    // fields by position.
    for (const QVariantList &row : exams)
        ASSERT_TRUE(e.appendRecord(row)) << e.lastError().toStdString();
}

} // namespace

// Starts on a root where the test has prepared nothing. The recorder's default answer, mrOk,
// accepts the offer of text 381, and the tables must then be created and opened within the same
// start.
TEST(MainWindow, FirstStartCreatesFoldersAndOffersTheTables)
{
    testsupport::TempRoot root;
    Boxes boxes;
    auto form = startMainForm();
    for (const char *f : {"CONFIG", "DADOS", "GRAVACOES", "EXAMES", "ENTRADA", "SAIDA", "TEMPREDE"})
        EXPECT_TRUE(QFileInfo(root.file(f)).isDir()) << f;
    // Asserted rather than expected, because the next line reads element 0 and an empty list would
    // end the test run.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], T(381));
    for (const char *t : {"Pacientes.dbf", "Exames.dbf", "Exames.dbt", "Trechos.dbf", "Users.dbf"})
        EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("DADOS/") + t))) << t;
    EXPECT_TRUE(form->tbPacientes->isOpen());
    EXPECT_EQ(form->Notebook->currentIndex(), 0);
    EXPECT_TRUE(form->tmrAtualiza->isActive());
}

// Only the users table exists beforehand, holding one row. If the start created it again along
// with the missing ones, the count at the end would be 0 instead of 1.
TEST(MainWindow, AnExistingUsersTableIsKeptWhenTheOthersAreCreated)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    platform::dbase::Cursor users;
    store::setUpUsers(users);
    ASSERT_TRUE(users.setDatabaseFolder(root.file("DADOS")));
    ASSERT_TRUE(users.createTable());
    ASSERT_TRUE(users.open());
    ASSERT_TRUE(users.appendRecord({QStringLiteral("ADM"), QStringLiteral("Administradora")}));
    // Closed before the start, so that the window opens a file no other cursor of this process is
    // holding.
    users.close();
    Boxes boxes;
    auto form = startMainForm();
    ASSERT_TRUE(form->tbUsers->isOpen());
    EXPECT_EQ(form->tbUsers->rowCount(), 1);
}

// A database folder other than the data root's own changes the question: text 382 comes at once
// and the creation offer 381 is not made. Answering no must leave the folder without tables.
TEST(MainWindow, AnotherDatabaseFolderGoesStraightToTheRepairQuestion)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    LoadConfigRecord(root.path());
    const QByteArray other = QFile::encodeName(root.file("elsewhere"));
    // Only this field of the loaded record changes, and the record is saved before the start so
    // that the file and the global record agree.
    platform::bytes::setField(ConfigRecord.DatabaseDir,
                              std::string_view(other.constData(), size_t(other.size())));
    ASSERT_TRUE(SaveConfigRecord(nullptr));
    Boxes boxes;
    boxes.answer = platform::ui::mrNo;
    auto form = startMainForm();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], T(382));
    EXPECT_FALSE(QFileInfo::exists(root.file("elsewhere/Pacientes.dbf")));
    EXPECT_EQ(platform::bytes::fieldView(ConfigRecord.DatabaseDir),
              std::string_view(other.constData()))
        << "the setting is never upper-cased";
}

// Runs the refusal in a child process, since the expected result is the end of the process itself.
// The threadsafe style starts the test program afresh for the child instead of continuing from a
// fork of this one.
TEST(MainWindowDeathTest, NoTablesAndNoToTheRepairQuestionEndTheProcess)
{
    // Without tables, "Não" to text 382 closes the main window; its close query asks for a
    // login, whose window is closed: the closing steps run and the process must end, though
    // the window closed before the message loop started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 is the only pass: 3 means the 60-second limit ran out, 4 that the message loop
    // returned without the process ending. Destructors of locals do not run when a process exits
    // from inside a call, so an atexit handler removes the data root; it takes no captures, which
    // is why the path is static.
    EXPECT_EXIT(
        {
            static QString rootPath;
            rootPath = qEnvironmentVariable("TALMO_ROOT");
            std::atexit([] { QDir(rootPath).removeRecursively(); });
            ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
            LoadConfigRecord(rootPath);
            const QByteArray other = QFile::encodeName(QDir(rootPath).filePath("elsewhere"));
            platform::bytes::setField(ConfigRecord.DatabaseDir,
                                      std::string_view(other.constData(), size_t(other.size())));
            ASSERT_TRUE(SaveConfigRecord(nullptr));
            Boxes boxes;
            boxes.answer = platform::ui::mrNo;
            SessionLocked = 1;
            FirstActivation = 1;
            auto forms = testsupport::createForms();
            QTimer login;
            QObject::connect(&login, &QTimer::timeout, [] {
                // Closing the login is the refusal that lets the main window go. Pressing
                // "Iniciar" here would log in and keep the program open.
                if (frmAbertura->isVisible())
                    frmAbertura->close();
            });
            login.start(10);
            MainForm->show();
            // A process that never ends is ended here, with a code of its own.
            QTimer::singleShot(60000, [] { std::_Exit(3); });
            QApplication::exec();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

// The keys have a gap on purpose: three rows with the highest key 5 must give 5 in the status bar,
// so a plain row count would show up as 3.
TEST(MainWindow, PatientCountIsTheHighestKey)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    makeTables(root.file("DADOS"), {1, 2, 5});
    Boxes boxes;
    auto form = startMainForm();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(form->stRodape->currentMessage(), QStringLiteral("Existem 5 pacientes cadastrados"));
    EXPECT_EQ(CurrentPatientId, 5);
    EXPECT_EQ(form->tbPacientes->rowIndex(), 0) << "the grid is left on its first row";
}

// Checks positions as relations to the client area, not as fixed pixels. With a client height of
// 800 the notebook is 710 high, the patients grid 630, the exams grid 610, and the three exam
// buttons sit at 710 - 40 = 670 inside the notebook.
TEST(MainWindow, LayoutRules)
{
    testsupport::TempRoot root;
    Boxes boxes;
    auto form = startMainForm();
    // Leaves a maximised state, if the window started in one, so that the sizes set below take
    // effect.
    form->showNormal();
    struct Case
    {
        int w, h;
    };
    for (const Case c : {Case {1016, 865}, Case {1280, 1000}, Case {1100, 700}}) {
        form->resize(c.w, c.h);
        QApplication::processEvents();
        // Read back after the resize instead of taken from the case: the window may not get the
        // size asked for, and its client area can be smaller than the window. The centring below
        // is integer division, so a width left over of 101 gives an x of 50.
        const int cw = form->clientWidth(), ch = form->clientHeight();
        EXPECT_EQ(form->Notebook->x(), (cw - form->Notebook->width()) / 2);
        EXPECT_EQ(form->Notebook->height(), ch - 90);
        EXPECT_EQ(form->pnNovoPac->x(), form->Notebook->x() + 59);
        EXPECT_EQ(form->pnPacEx->x(), form->pnNovoPac->x() + form->pnNovoPac->width());
        EXPECT_EQ(form->sbSobre->x(), form->pnPacEx->x() + form->pnPacEx->width() + 5);
        EXPECT_EQ(form->dbgPacientes->height(), ch - 170);
        EXPECT_EQ(form->dbgExames->height(), ch - 190);
        // The casts give the list one element type; the buttons need not share a class below
        // QWidget.
        for (QWidget *b :
             {static_cast<QWidget *>(form->sbMonitora), static_cast<QWidget *>(form->sbAbrirEx),
              static_cast<QWidget *>(form->sbImprimirEx)})
            EXPECT_EQ(b->y(), form->Notebook->height() - 40);
        EXPECT_EQ(form->imMailOut->x(), cw - 58);
        EXPECT_EQ(form->imExOut->x(), form->imMailOut->x() + 10);
    }
}

TEST(MainWindow, ClosingWritesTheLastExamNumber)
{
    testsupport::TempRoot root;
    Boxes boxes;
    auto form = startMainForm();
    // Eleven bytes are the ten digits and the terminating zero. The file checked below must hold
    // the ten digits alone.
    std::memcpy(LastExamNumber, "0000000042", 11);
    // Calls the closing step directly, without the close query, so no login comes in between.
    form->FormClose();
    EXPECT_EQ(testsupport::readFile(root.file("CONFIG/SANEXAME.TXT")), QByteArray("0000000042"));
    EXPECT_FALSE(form->tbPacientes->isOpen());
}

namespace {

// A station whose tables are in DADOS and whose settings file asks for a backup at moment into
// BACKUP; returns that folder.
QString backupStation(const testsupport::TempRoot &root, int moment)
{
    // This function returns a value, so gtest's ASSERT macros cannot be used in it; after a failed
    // EXPECT the preparation simply goes on.
    QString error;
    EXPECT_TRUE(platform::fs::createDataRootFolders(&error));
    makeTables(root.file("DADOS"), {1});
    const QString backup = root.file("BACKUP");
    EXPECT_TRUE(QDir().mkpath(backup));
    // One stretch file in one exam folder is enough for backedUp() to tell whether exams were
    // copied as well as tables.
    EXPECT_TRUE(QDir().mkpath(root.file("EXAMES/E1")));
    EXPECT_TRUE(testsupport::writeFile(root.file("EXAMES/E1/1_ANA.TEP"), "tep"));
    LoadConfigRecord(root.path());
    // The tests below use 1 for a backup at the start and 2 for one at the end.
    ConfigRecord.BackupMoment = uint8_t(moment);
    platform::bytes::setField(ConfigRecord.BackupDir,
                              platform::bytes::toCp1252(backup).toStdString());
    EXPECT_TRUE(SaveConfigRecord(&error)) << error.toStdString();
    return backup;
}

// Looks for one table and one exam file. Exam folders lie directly in the backup folder:
// EXAMES/E1/1_ANA.TEP is expected as E1/1_ANA.TEP, with no EXAMES level.
bool backedUp(const QString &backup)
{
    return QFileInfo::exists(QDir(backup).filePath("Pacientes.dbf"))
        && QFileInfo::exists(QDir(backup).filePath("E1/1_ANA.TEP"));
}

// Hidden entries count too, so a partial or temporary file left by a backup is noticed.
bool emptyFolder(const QString &dir)
{
    return QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(MainWindow, BackupAtTheStartRunsOnceBeforeTheLogin)
{
    testsupport::TempRoot root;
    Boxes boxes;
    const QString backup = backupStation(root, 1);
    int logins = 0;
    bool doneAtLogin = false;
    auto form = startMainForm([&] {
        // Only the first tick is judged. It proves the order: the copy is complete and its window
        // gone before the user can log in.
        if (logins++ == 0)
            doneAtLogin = backedUp(backup) && !frmBackup->isVisible();
    });
    EXPECT_TRUE(doneAtLogin);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
    EXPECT_TRUE(form->tbPacientes->isOpen());
    // Closing the program makes none.
    ASSERT_TRUE(QDir(backup).removeRecursively() && QDir().mkpath(backup));
    SessionLocked = 0; // the close query lets the window close
    form->close();
    // The folder was emptied after the start, so anything found here would have been written by
    // closing.
    EXPECT_TRUE(emptyFolder(backup));
}

TEST(MainWindow, AFailedBackupAtTheStartStillOpensTheTablesAndTheLogin)
{
    testsupport::TempRoot root;
    Boxes boxes;
    const QString backup = backupStation(root, 1);
    // Makes the write steps fail from here on. It is set after backupStation(), whose own files
    // must be written, and cleared at the login so that the fault covers the start alone.
    platform::fs::setWriteFaultHook([](platform::fs::WriteStep) { return false; });
    int logins = 0;
    auto form = startMainForm([&] {
        ++logins;
        platform::fs::setWriteFaultHook({});
    });
    // Cleared again in case the login never came up and the callback did not run; a hook left in
    // place would break the tests that follow.
    platform::fs::setWriteFaultHook({});
    // Comparing the whole list also rules out a second message about the same failure.
    EXPECT_EQ(boxes.texts, QStringList {T(304)});
    EXPECT_FALSE(frmBackup->isVisible());
    EXPECT_GE(logins, 1);
    EXPECT_TRUE(form->tbPacientes->isOpen());
    EXPECT_TRUE(emptyFolder(backup));
}

TEST(MainWindow, BackupAtTheEndRunsOnlyWhenTheCloseQueryLetsTheWindowClose)
{
    testsupport::TempRoot root;
    Boxes boxes;
    const QString backup = backupStation(root, 2);
    auto form = startMainForm();
    // Proves that the start made no backup, so the files found after close() can only come from
    // closing.
    EXPECT_TRUE(emptyFolder(backup));
    SessionLocked = 0; // the close query lets the window close
    form->close();
    EXPECT_TRUE(backedUp(backup));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
}

namespace {

// Date, time and station in one key: 240102 and 101530 agree with the header's exam date 020124
// and time 10:15 below, and LOCAL001 is the station.
constexpr const char *FallbackExam = "240102101530LOCAL001";
// Contains the patient's name and stretch title set in the header below. The tests look for the
// file under this same name after the move into EXAMES.
const QString FallbackTep = QStringLiteral("0000012034_MARIA SILVA_ECG 2_2.TEP");

// A station in network operation whose last session left a stretch in "TEMPREDE".
void networkStationWithFallbackStretch(const testsupport::TempRoot &root)
{
    QString error;
    ASSERT_TRUE(platform::fs::createDataRootFolders(&error));
    // No patients and no exams, so rows found after the start must have been registered from the
    // stretch file.
    ASSERT_NO_FATAL_FAILURE(makeTables(root.file("DADOS"), {}));
    LoadConfigRecord(root.path());
    ConfigRecord.NetworkMode = 1;
    ASSERT_TRUE(SaveConfigRecord(&error)) << error.toStdString();
    TExamHeader h {};
    platform::bytes::setField(h.PatientName, "MARIA SILVA");
    platform::bytes::setField(h.BirthDate, "05/03/1950");
    platform::bytes::setField(h.IdExame, FallbackExam);
    platform::bytes::setField(h.ExamNumber, "12/34");
    platform::bytes::setField(h.ExamDate, "020124");
    platform::bytes::setField(h.ExamTime, "10:15");
    platform::bytes::setField(h.StretchTitle, "ECG 2");
    // Static keeps the sample array off the stack. The samples stay zero, since these tests look
    // at the header's data and the file's place only.
    static int16_t ring[ChannelCount][RingLength] {};
    const QString folder = root.file(QStringLiteral("TEMPREDE/") + FallbackExam);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(FallbackTep),
                                       store::buildStretchImage(h, ring, 0)));
}

} // namespace

// Follows one stretch from "TEMPREDE" to its registered place. File and notice window are sampled
// at the login, which proves that the move ended before it; the tables are read after the start.
TEST(MainWindow, NetworkStartMovesTheFallbackStoreInBeforeTheLogin)
{
    testsupport::TempRoot root;
    Boxes boxes;
    ASSERT_NO_FATAL_FAILURE(networkStationWithFallbackStretch(root));
    bool registeredAtLogin = false;
    bool noticeHidden = false;
    auto form = startMainForm([&] {
        noticeHidden = !frmAvisoRede->isVisible();
        registeredAtLogin = QFileInfo::exists(
            root.file(QStringLiteral("EXAMES/%1/%2").arg(FallbackExam, FallbackTep)));
    });
    EXPECT_TRUE(registeredAtLogin);
    EXPECT_TRUE(noticeHidden);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
    // The exam's folder must be gone, not just copied, or the next start would find the same
    // stretch again.
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("TEMPREDE/") + FallbackExam)));
    // The lists show the exam and its stretch.
    ASSERT_TRUE(form->tbPacientes->isOpen());
    // The tables began empty, so the first patient, exam and stretch are the ones made from the
    // header: its name, key and title come back here.
    ASSERT_TRUE(form->tbPacientes->first());
    EXPECT_EQ(form->tbPacientes->fieldText("Nome"), "MARIA SILVA");
    ASSERT_TRUE(form->tbExames->first());
    EXPECT_EQ(form->tbExames->fieldText("IdExame"), FallbackExam);
    ASSERT_TRUE(form->tbTrechos->first());
    EXPECT_EQ(form->tbTrechos->fieldText("TITULO"), "ECG 2");
}

TEST(MainWindow, ATableFailureOfTheNetworkStartIsShownAndTheLoginFollows)
{
    testsupport::TempRoot root;
    Boxes boxes;
    ASSERT_NO_FATAL_FAILURE(networkStationWithFallbackStretch(root));
    // Fails table writes from now until the login. The station's own tables are already written,
    // and the second attempt further down needs writes to work again.
    platform::dbase::setTableWriteFaultHook([] { return false; });
    int logins = 0;
    auto form = startMainForm([&] {
        ++logins;
        platform::dbase::setTableWriteFaultHook({});
    });
    platform::dbase::setTableWriteFaultHook({});
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join('\n').toStdString();
    EXPECT_GE(logins, 1);
    EXPECT_TRUE(form->tbPacientes->isOpen());
    // The stretch waits in "TEMPREDE" for the next run, which the close query's login makes.
    EXPECT_TRUE(QFileInfo::exists(
        root.file(QStringLiteral("TEMPREDE/%1/%2").arg(FallbackExam, FallbackTep))));
    // With the session locked the close query asks for a login, where the tests that set 0 close
    // without one.
    SessionLocked = 1;
    QTimer login;
    // The timer of startMainForm() ended with that call, so this login needs its own.
    QObject::connect(&login, &QTimer::timeout, [] {
        if (frmAbertura->isVisible())
            frmAbertura->btIniciar->click();
    });
    login.start(10);
    EXPECT_FALSE(form->FormCloseQuery()) << "logging in keeps the program open";
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("TEMPREDE/") + FallbackExam)));
    EXPECT_TRUE(QFileInfo::exists(
        root.file(QStringLiteral("EXAMES/%1/%2").arg(FallbackExam, FallbackTep))));
    // Still the one box from the start: the second, successful run must add no message.
    EXPECT_EQ(boxes.texts.size(), 1);
}

// A network start whose tables' share gives no locks, or fails to read: the fallback store's
// move and the opening of the tables meet the same failure; its notice is shown once.
TEST(MainWindow, ATableFailureAtTheNetworkStartIsToldOnce)
{
    struct Case
    {
        // The errno value the lock hook reports for table files.
        int error;
        // The failure the program has to make of that errno; it selects the expected text below.
        platform::FailureKind kind;
    };
    const Case cases[]
        = {{ENOLCK, platform::FailureKind::NoLocks}, {EIO, platform::FailureKind::IoError}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        testsupport::TempRoot root;
        Boxes boxes;
        ASSERT_NO_FATAL_FAILURE(networkStationWithFallbackStretch(root));
        // Any path ending in .dbf, in either case, gets the error, and 0 lets other files through.
        // The hook refers to the loop's c, so it must be cleared before the pass ends.
        platform::fs::setLockFaultHook([&c](const QString &path) {
            return path.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive) ? c.error : 0;
        });
        {
            // The inner block destroys the windows before the count, so a notice repeated while
            // they shut down would be counted as well.
            auto form = startMainForm([] { platform::fs::setLockFaultHook({}); });
            platform::fs::setLockFaultHook({});
        }
        // Built by the program's own message function, so the test follows changes of wording.
        // Counting this one text leaves room for other boxes during the start.
        const QString told = failureMessage(
            {c.kind, QStringLiteral("Pacientes.dbf"), QString(), platform::FailureSubject::Table});
        EXPECT_EQ(boxes.texts.count(told), 1) << boxes.texts.join('\n').toStdString();
    }
}

TEST(MainWindowDeathTest, SairMakesNoBackupAtTheEnd)
{
    testsupport::TempRoot root;
    Boxes boxes;
    const QString backup = backupStation(root, 2);
    // The fast style forks this process, so the child works on the station prepared above and this
    // process can look into the same backup folder afterwards. A child started afresh would build
    // a root of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    // cmdExitClick() must end the process with code 0. If it returned, abort() would end the child
    // by a signal and the check would fail.
    EXPECT_EXIT(
        {
            auto form = startMainForm();
            form->cmdExitClick();
            std::abort(); // not reached
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(emptyFolder(backup));
}

// Covers both ways the name box filters: at once on a local station, and after a pause in typing
// in network operation. The text "*" removes the filter.
TEST(PatientsPage, SearchAndNetworkDebounce)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    makeTables(root.file("DADOS"), {1, 2, 3});
    Boxes boxes;
    auto form = startMainForm();
    form->edBuscaNome->setText(QStringLiteral("paciente 2"));
    EXPECT_TRUE(form->tbPacientes->isFiltered());
    EXPECT_EQ(form->tbPacientes->rowCount(), 1) << "case ignored, prefix match";
    form->edBuscaNome->setText(QStringLiteral("*"));
    EXPECT_FALSE(form->tbPacientes->isFiltered());

    // Changed in memory only, after the start, so the start itself ran as a local station. It is
    // set back at the end because the record is global.
    ConfigRecord.NetworkMode = 1;
    // Stands for quick typing: each text arrives before the delay has run out. The last one fits a
    // single patient while "paciente " fits all three, so the row count of 1 shows which text was
    // applied.
    for (const char *t : {"p", "pa", "pac", "paciente ", "paciente 3"})
        form->edBuscaNome->setText(QString::fromLatin1(t));
    EXPECT_FALSE(form->tbPacientes->isFiltered()) << "nothing before the delay";
    EXPECT_TRUE(form->tmrBusca->isActive());
    // The delay runs out (waited for, not timed: a loaded machine runs late).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->tmrBusca->isActive(); }, 15000));
    EXPECT_TRUE(form->tbPacientes->isFiltered());
    EXPECT_EQ(form->tbPacientes->rowCount(), 1);
    ConfigRecord.NetworkMode = 0;
}

// Follows one page through opening, refresh, the external view and drawing. The three exams cover
// a plain state, an emergency and an external exam, and belong to two patients.
TEST(ExamsPage, RefreshKeepsThePlaceAndTheGridDrawsEmergencies)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    auto exam = [](const char *id, const char *number, int patient, int estado) {
        // Twenty values in table order; those not set stay null. Set here are the key (0), number
        // (1), date and time (8, 9), patient key (15), descending sort key (16), state (18) and
        // origin (19).
        QVariantList row(20);
        row[0] = QString::fromLatin1(id);
        row[1] = QString::fromLatin1(number);
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[15] = patient;
        // Derived from the exam key with the program's own function, since the newest-first order
        // of the list depends on it.
        row[16] = store::OrdenaDesc(QString::fromLatin1(id));
        row[18] = estado;
        row[19] = store::Origem(QString::fromLatin1(id));
        return row;
    };
    makeTables(root.file("DADOS"), {1, 2},
               {exam("260101100000LOCAL001", "0000000001", 1, 0),
                exam("260102100000LOCAL001", "0000000002", 2, 0x8002),
                exam("260103100000LOCAL001", "0000000003", 1, 5555)});
    Boxes boxes;
    auto form = startMainForm();
    form->sbBuscaExClick();
    EXPECT_EQ(form->Notebook->currentIndex(), 1);
    ASSERT_EQ(form->tbExames->rowCount(), 2) << "external exams are not listed under Todos";
    EXPECT_EQ(form->tbExames->fieldText("IdExame"), "260102100000LOCAL001") << "newest first";
    // The older exam, not the first row: a refresh that lost its place and went back to the top
    // would show 260102 instead.
    ASSERT_TRUE(form->tbExames->moveToRow(1));
    form->sbtAtualizarClick();
    EXPECT_TRUE(form->lastRefreshError().isEmpty());
    EXPECT_EQ(form->tbExames->fieldText("IdExame"), "260101100000LOCAL001");
    EXPECT_EQ(form->tbExames->filter(), "ESTADO <> 5555");

    form->sbExternosClick();
    EXPECT_EQ(form->tbExames->rowCount(), 1);
    // Asks whether the button is shown within the form, whatever the state of the window on the
    // screen.
    EXPECT_TRUE(form->sbIncluirEx->isVisibleTo(form.get()));
    form->sbTodosClick();

    // The emergency row: Paciente, Status and Origem cells filled, its name looked up.
    ASSERT_TRUE(form->tbExames->moveToRow(1));
    // Row 1 is current now, so the emergency in row 0 (state 0x8002) is drawn without the
    // selection, whose colours would hide its fill.
    form->resize(1200, 900);
    QApplication::processEvents();
    const QImage grid = form->dbgExames->viewport()->grab().toImage();
    const QRect status = form->dbgExames->visualRect(form->dsExames->index(0, 4));
    const QRect patient = form->dbgExames->visualRect(form->dsExames->index(0, 3));
    const QRect number = form->dbgExames->visualRect(form->dsExames->index(0, 0));
    const QColor fill(0xFF, 0x5F, 0x2F);
    // Sampled three pixels from the right edge, to stay clear of the text. The exam number cell is
    // the counter-check: it must not have the fill.
    EXPECT_EQ(grid.pixelColor(status.right() - 3, status.center().y()), fill);
    EXPECT_EQ(grid.pixelColor(patient.right() - 3, patient.center().y()), fill);
    EXPECT_NE(grid.pixelColor(number.right() - 3, number.center().y()), fill);
    // The origin is the tail of the key: 260102100000LOCAL001 shows as LOCAL001.
    EXPECT_EQ(form->dsExames->data(form->dsExames->index(0, 5)).toString(), "LOCAL001");
}

// Another station rewrites and deletes exams while the page shows one state button: every
// button then shows the rows of now, those made ready with the page and set aside included.
TEST(ExamsPage, TheStateButtonsShowTheRowsOfNowAfterAnotherStationWrites)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    // Letters stand for exams and become the day of the key: 'A' gives 260101100000LOCAL001, 'F'
    // gives 260106100000LOCAL001. A later letter is thus a newer exam, listed earlier.
    const auto id = [](char exam) {
        return QStringLiteral("2601%1100000LOCAL001").arg(int(exam - 'A' + 1), 2, 10, QChar('0'));
    };
    auto exam = [&](char which, const char *responsible, int estado) {
        QVariantList row(20);
        row[0] = id(which);
        row[1] = QString::number(which - 'A' + 1);
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        // The physician; an empty text puts an exam under "Sem Laudo", a name under "Com Laudo".
        row[13] = QString::fromLatin1(responsible);
        row[15] = 1;
        row[16] = store::OrdenaDesc(id(which));
        row[18] = estado;
        row[19] = store::Origem(id(which));
        return row;
    };
    makeTables(root.file("DADOS"), {1},
               {exam('A', "", 2), exam('B', "DR A", 0), exam('C', "", 2), exam('D', "DR B", 0),
                exam('E', "", 5555), exam('F', "DR C", 0)});
    Boxes boxes;
    auto form = startMainForm();
    // Turns the listed rows back into letters, in display order. It walks the window's own cursor
    // and leaves it on the last row.
    const auto rows = [&] {
        QString out;
        for (int i = 0; i < form->tbExames->rowCount(); ++i) {
            EXPECT_TRUE(form->tbExames->moveToRow(i));
            // Characters 4 and 5 of the key are the day: 260106... gives 6 and so 'F'.
            out += QChar(u'A' + form->tbExames->fieldText("IdExame").mid(4, 2).toInt() - 1);
        }
        return out;
    };
    form->sbBuscaExClick();
    EXPECT_EQ(rows(), "FDCBA");
    form->sbComLaudoClick();
    EXPECT_EQ(rows(), "FDB");
    form->sbSemLaudoClick();
    EXPECT_EQ(rows(), "CA");
    // A into the reported ones, D out of them, B rewritten in place, F deleted.
    QProcess worker;
    // A separate process, so the window's cursors learn nothing of these writes except through the
    // files. An empty value clears the field. Afterwards A and B have a physician, C and D have
    // none, E is still external and F is gone.
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("writes"), root.file("DADOS"),
                  QStringLiteral("exam:%1:RESPONSAV:DR X").arg(id('A')),
                  QStringLiteral("exam:%1:RESPONSAV:").arg(id('D')),
                  QStringLiteral("exam:%1:INDICACAO:DR Y").arg(id('B')),
                  QStringLiteral("examdel:%1").arg(id('F'))});
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    // The first press after the writes is of another button than the one shown.
    form->sbComLaudoClick();
    EXPECT_EQ(rows(), "BA") << "a view set aside";
    form->sbSemLaudoClick();
    EXPECT_EQ(rows(), "DC") << "the view shown when they wrote";
    form->sbExternosClick();
    EXPECT_EQ(rows(), "E") << "a view made ready with the page";
    form->sbTodosClick();
    EXPECT_EQ(rows(), "DCBA");
}

namespace {

// The keys of the rows a cursor opened afresh in folder with the settings of shown presents.
QStringList freshRows(const QString &folder, const platform::dbase::Cursor &shown, bool exams)
{
    platform::dbase::Cursor fresh;
    if (exams)
        store::setUpExames(fresh);
    else
        store::setUpPacientes(fresh);
    QStringList out;
    fresh.setDatabaseFolder(folder);
    // Takes over case rule, order and filter before open(), so this cursor has no earlier rows or
    // views to reuse. That makes it the reference for what the shown cursor should present.
    fresh.setFilterCaseInsensitive(shown.filterCaseInsensitive());
    EXPECT_TRUE(fresh.setIndexFieldNames(shown.indexFieldNames()));
    EXPECT_TRUE(fresh.setFilter(shown.filter()));
    EXPECT_TRUE(fresh.setFiltered(shown.isFiltered()));
    EXPECT_TRUE(fresh.open()) << fresh.lastError().toStdString();
    for (int i = 0; i < fresh.rowCount(); ++i) {
        EXPECT_TRUE(fresh.moveToRow(i));
        out << fresh.fieldText(exams ? QStringLiteral("IdExame") : QStringLiteral("IdPaciente"));
    }
    return out;
}

// The keys of the rows cursor presents, and of its current row.
QStringList shownRows(platform::dbase::Cursor &cursor, bool exams, QString *current = nullptr)
{
    const QString key = exams ? QStringLiteral("IdExame") : QStringLiteral("IdPaciente");
    // Read first, because the walk below moves the cursor.
    if (current)
        *current = cursor.fieldText(key);
    const int at = cursor.rowIndex();
    QStringList out;
    for (int i = 0; i < cursor.rowCount(); ++i) {
        EXPECT_TRUE(cursor.moveToRow(i));
        out << cursor.fieldText(key);
    }
    // Puts the window's cursor back, as the checks must not change what the next command starts
    // from. A negative row means that there was no current one.
    if (at >= 0) {
        EXPECT_TRUE(cursor.moveToRow(at));
    }
    return out;
}

// Runs the table worker's writes in folder (another station's).
void writeElsewhere(const QString &folder, const QStringList &steps)
{
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 QStringList {QStringLiteral("writes"), folder} + steps);
    // Waits for the worker's end, so its writes are finished when this returns. As these are
    // assertions in a void function, callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
}

} // namespace

// A search by name after another station renamed a patient (also one made after the list of all
// patients) shows the patients of that search, the chosen one first, as a fresh open under the
// search's filter does; and so without the write.
TEST(PatientsPage, TheSearchShowsThePatientsOfNowAfterAnotherStationWrites)
{
    // The pass without writes is the control: a failure there lies in searching itself, one only
    // in the other pass lies in noticing changed files. Each pass has its own root and window.
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "after another station's write" : "without a write");
        testsupport::TempRoot root;
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        QList<int> keys;
        // Thirty patients give both searches several rows: "PACIENTE 1" fits 1 and 10 to 19,
        // "PACIENTE 2" fits 2 and 20 to 29, eleven each.
        for (int k = 1; k <= 30; ++k)
            keys << k;
        ASSERT_NO_FATAL_FAILURE(makeTables(root.file("DADOS"), keys));
        Boxes boxes;
        auto form = startMainForm();
        const QString folder = root.file("DADOS");
        // A search chooses its first patient; a new order keeps the one chosen.
        const auto check = [&](const char *what, bool searched = true) {
            QString chosen;
            const QStringList shown = shownRows(*form->tbPacientes, false, &chosen);
            const QStringList expected = freshRows(folder, *form->tbPacientes, false);
            EXPECT_EQ(shown.join(u' ').toStdString(), expected.join(u' ').toStdString()) << what;
            EXPECT_EQ(form->dsPacientes->rowCount(), expected.size()) << what;
            if (searched) {
                // value(0) gives an empty string for an empty list, so a search without results
                // would be compared as well, without an index error.
                EXPECT_EQ(chosen, expected.value(0)) << what << ": the chosen patient";
            }
        };
        form->edBuscaNome->setText(QStringLiteral("PACIENTE 1"));
        ASSERT_TRUE(form->tbPacientes->isFiltered());
        check("PACIENTE 1");
        // Patient 5 fits neither search, so the table changes while the rows expected next stay
        // the same.
        if (write) {
            ASSERT_NO_FATAL_FAILURE(writeElsewhere(folder, {QStringLiteral("set:5:Nome:OUTRO")}));
        }
        form->edBuscaNome->setText(QStringLiteral("PACIENTE 2"));
        check("PACIENTE 2");
        form->ApplyPatientFilter();
        check("PACIENTE 2, searched again");
        // Patient 12 leaves "PACIENTE 1" while another search is shown; when that search comes
        // back it must have ten rows, not the eleven seen before.
        if (write) {
            ASSERT_NO_FATAL_FAILURE(writeElsewhere(folder, {QStringLiteral("set:12:Nome:ZECA")}));
        }
        form->edBuscaNome->setText(QStringLiteral("*"));
        EXPECT_FALSE(form->tbPacientes->isFiltered());
        form->edBuscaNome->setText(QStringLiteral("PACIENTE 2"));
        check("PACIENTE 2 again, after the list of all");
        form->edBuscaNome->setText(QStringLiteral("PACIENTE 1"));
        check("PACIENTE 1 again");
        // The order of the surnames and back, clicked on the grid's titles.
        if (write) {
            ASSERT_NO_FATAL_FAILURE(
                writeElsewhere(folder, {QStringLiteral("set:14:Sobrenome:AAA")}));
        }
        form->dbgPacientesTitleClick(1);
        EXPECT_EQ(form->tbPacientes->indexFieldNames(), QStringLiteral("Sobrenome"));
        check("PACIENTE 1 by surname", false);
        // Patient 15 drops out of the search as well, which leaves nine. The change back to the
        // name order has to notice it, though the filter text has not changed.
        if (write) {
            ASSERT_NO_FATAL_FAILURE(writeElsewhere(folder, {QStringLiteral("set:15:Nome:BETO")}));
        }
        form->dbgPacientesTitleClick(0);
        check("PACIENTE 1 by name", false);
    }
}

// Every ordered pair of the state buttons, and the origin search, with and without a write of
// another station between the two presses (a physician set or cleared, as a report does): the
// page and its grid show the rows a fresh open under the new filter shows, also when the button
// is pressed again and after another and back.
TEST(ExamsPage, EveryStateButtonAndTheOriginSearchShowTheRowsOfNowAfterAnotherStationWrites)
{
    const auto id = [](char exam, const char *station) {
        return QStringLiteral("2601%1100000%2")
            .arg(int(exam - 'A' + 1), 2, 10, QChar('0'))
            .arg(QString::fromLatin1(station));
    };
    // Mixes two stations, exams with and without a physician, and external ones (5555), so that
    // the state buttons and both origin searches have rows to show and rows to leave out.
    const struct
    {
        char exam;
        const char *station;
        const char *physician;
        int estado;
    } exams[]
        = {{'A', "LOCAL001", "", 0},     {'B', "LOCAL001", "DR A", 0}, {'C', "OUTRA001", "", 2},
           {'D', "OUTRA001", "DR B", 0}, {'E', "LOCAL001", "", 5555},  {'F', "OUTRA001", "", 5555},
           {'G', "LOCAL001", "DR C", 0}, {'H', "OUTRA001", "", 0}};
    using B = ExamStatusButton;
    const B buttons[] = {B::Todos, B::SemLaudo, B::ComLaudo, B::Externos};
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "after another station's write" : "without a write");
        testsupport::TempRoot root;
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        QList<QVariantList> rows;
        // Tracks whether each exam that is not external has a physician at the moment, so that a
        // write can turn it round.
        QMap<QString, bool> reported;
        for (const auto &e : exams) {
            QVariantList row(20);
            row[0] = id(e.exam, e.station);
            row[1] = QString::number(e.exam - 'A' + 1);
            row[8] = QStringLiteral("01/02/26");
            row[9] = QStringLiteral("10:00");
            row[13] = QString::fromLatin1(e.physician);
            row[15] = 1;
            row[16] = store::OrdenaDesc(id(e.exam, e.station));
            row[18] = e.estado;
            row[19] = store::Origem(id(e.exam, e.station));
            rows << row;
            if (e.estado != 5555)
                reported[id(e.exam, e.station)] = e.physician[0] != '\0';
        }
        const QString folder = root.file("DADOS");
        ASSERT_NO_FATAL_FAILURE(makeTables(folder, {1}, rows));
        Boxes boxes;
        auto form = startMainForm();
        form->sbBuscaExClick();
        const auto press = [&](B button) {
            switch (button) {
            case B::Todos:
                return form->sbTodosClick();
            case B::SemLaudo:
                return form->sbSemLaudoClick();
            case B::ComLaudo:
                return form->sbComLaudoClick();
            case B::Externos:
                return form->sbExternosClick();
            }
        };
        const auto check = [&](const QString &what) {
            const QStringList shown = shownRows(*form->tbExames, true);
            const QStringList expected = freshRows(folder, *form->tbExames, true);
            EXPECT_EQ(shown.join(u' ').toStdString(), expected.join(u' ').toStdString())
                << what.toStdString();
            EXPECT_EQ(form->dsExames->rowCount(), expected.size()) << what.toStdString();
        };
        // Each write sets or clears the physician of the next local exam in turn.
        int writes = 0;
        // The map returns its six keys in sorted order, so the turn is A, B, C, D, G, H and then A
        // again. The twelve button pairs make twelve writes: each exam is changed twice and is
        // back at its first state before the origin search.
        const auto writeOne = [&] {
            const QStringList ids = reported.keys();
            const QString exam = ids.at(writes++ % ids.size());
            reported[exam] = !reported[exam];
            ASSERT_NO_FATAL_FAILURE(writeElsewhere(
                folder,
                {QStringLiteral("exam:%1:RESPONSAV:%2")
                     .arg(exam, reported[exam] ? QStringLiteral("DR X") : QString())}));
        };
        for (const B from : buttons) {
            // Four buttons give twelve ordered pairs. A button followed by itself is left out
            // here, because pressing it again is checked within each pair.
            for (const B to : buttons) {
                if (from == to)
                    continue;
                const QString pair = QStringLiteral("%1 then %2").arg(int(from)).arg(int(to));
                press(from);
                if (write) {
                    ASSERT_NO_FATAL_FAILURE(writeOne());
                }
                press(to);
                // check() copies the filter from the shown cursor, so rows under a wrong filter
                // would still agree there. This line ties the filter to the button.
                EXPECT_EQ(form->tbExames->filter(), StatusButtonFilter(to));
                check(pair);
                press(to);
                check(pair + QStringLiteral(", pressed again"));
                // Not checked on the way back: the point is whether the view of the second button
                // is still right after it was left and taken up again.
                press(from);
                press(to);
                check(pair + QStringLiteral(", after the other and back"));
            }
        }
        // The origin search, under "Sem Laudo".
        press(B::SemLaudo);
        form->edBuscaOrigem->setText(QStringLiteral("LOCAL"));
        check(QStringLiteral("origin LOCAL"));
        // This write gives A a physician and the next takes B's away, so under "Sem Laudo" the
        // second LOCAL search must show B in place of A.
        if (write) {
            ASSERT_NO_FATAL_FAILURE(writeOne());
        }
        form->edBuscaOrigem->setText(QStringLiteral("OUTRA"));
        check(QStringLiteral("origin OUTRA"));
        if (write) {
            ASSERT_NO_FATAL_FAILURE(writeOne());
        }
        form->edBuscaOrigem->setText(QStringLiteral("LOCAL"));
        check(QStringLiteral("origin LOCAL again"));
    }
}

// The exam key alone does not name a row here, so whatever puts the grid back has to consider the
// patient too.
TEST(ExamsPage, ARefreshKeepsThePatientsRowOfASharedExamKey)
{
    // Two patients hold an exam of the same key (one received from another station).
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    auto exam = [](const char *number, int patient) {
        const QString id = QStringLiteral("260101100000LOCAL001");
        QVariantList row(20);
        row[0] = id;
        row[1] = QString::fromLatin1(number);
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[15] = patient;
        row[16] = store::OrdenaDesc(id);
        row[18] = 2;
        row[19] = store::Origem(id);
        return row;
    };
    makeTables(root.file("DADOS"), {1, 2}, {exam("0000000001", 1), exam("0000000002", 2)});
    Boxes boxes;
    auto form = startMainForm();
    form->sbBuscaExClick();
    ASSERT_EQ(form->tbExames->rowCount(), 2);
    // Both rows are needed: code that went to the first row with the key would pass for row 0 and
    // fail for row 1.
    for (const int row : {0, 1}) {
        ASSERT_TRUE(form->tbExames->moveToRow(row));
        const auto patient = form->tbExames->fieldInt("IdPaciente");
        // Makes sure a value was read, or the comparisons below could agree on two missing ones.
        ASSERT_TRUE(patient);
        // The refresh of "Atualizar" and the count of the patients both put the grid back.
        form->sbtAtualizarClick();
        EXPECT_TRUE(form->lastRefreshError().isEmpty());
        EXPECT_EQ(form->tbExames->fieldInt("IdPaciente"), patient) << row;
        form->FormActivate(); // the activation counts the patients
        EXPECT_EQ(form->tbExames->fieldInt("IdPaciente"), patient) << row;
    }
}

TEST(ExamsPage, StateTextsStayReadableOnTheSelectedRow)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    // The day sets the place in the list and the state the text: exam(5, 4) has the newest key and
    // so becomes row 0.
    auto exam = [](int day, int estado) {
        const QString id = QStringLiteral("2601%1100000LOCAL001").arg(day, 2, 10, QLatin1Char('0'));
        QVariantList row(20);
        row[0] = id;
        row[1] = QStringLiteral("00000000%1").arg(day, 2, 10, QLatin1Char('0'));
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[15] = 1;
        row[16] = store::OrdenaDesc(id);
        row[18] = estado;
        row[19] = store::Origem(id);
        return row;
    };
    // Newest first: row 0 is day 5.
    makeTables(root.file("DADOS"), {1},
               {exam(1, 0), exam(2, 1), exam(3, 2), exam(4, 3), exam(5, 4)});
    Boxes boxes;
    auto form = startMainForm();
    form->sbBuscaExClick();
    form->resize(1200, 900);
    ASSERT_EQ(form->tbExames->rowCount(), 5);
    struct Case
    {
        int row;
        const char *state;
        QColor colour; // the state's colour
        QColor onColour; // the text drawn inside the box of that colour
    };
    // Listed by row, so an element's index equals its row, and the check of the neighbouring row
    // below relies on that. Row r holds day 5 - r in state 4 - r.
    const Case cases[] = {
        {0, "Env. laudo", QColor(0, 0xC0, 0xC0), Qt::black},
        {1, "Em an\u00e1lise", QColor(0x80, 0, 0x80), Qt::white},
        {2, "Sem Laudo", QColor(0, 0xC0, 0xC0), Qt::black},
        {3, "Enviando...", QColor(0xFF, 0x5F, 0x2F), Qt::black},
        {4, "Conclu\u00eddo", QColor(0, 0x80, 0), Qt::white},
    };
    // Counts exact matches only; the blended pixels at the edges of smoothed letters do not count.
    // More than ten matches therefore mean text really drawn in that colour.
    auto count = [](const QImage &image, const QRect &r, const QColor &c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += image.pixelColor(x, y) == c;
        return n;
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(form->tbExames->moveToRow(c.row)) << c.state;
        // Lets the grid repaint with the new selection before the picture is taken.
        QApplication::processEvents();
        const QImage grid = form->dbgExames->viewport()->grab().toImage();
        const QRect cell = form->dbgExames->visualRect(form->dsExames->index(c.row, 4));
        // Selected: a box of the state's colour with readable text in it.
        EXPECT_EQ(grid.pixelColor(cell.left() + 3, cell.center().y()), c.colour) << c.state;
        EXPECT_GT(count(grid, cell, c.onColour), 10) << c.state;
        // The row under it (or above the last) is not selected: the text in the state colour.
        const int other = c.row == 4 ? 3 : c.row + 1;
        const QRect plain = form->dbgExames->visualRect(form->dsExames->index(other, 4));
        EXPECT_NE(grid.pixelColor(plain.left() + 3, plain.center().y()), cases[other].colour)
            << c.state << ": no box when not selected";
        EXPECT_GT(count(grid, plain, cases[other].colour), 10) << c.state;
    }
}

// Each command is run with the database folder out of reach, then the folder is put back and a
// refresh must succeed, so the cases do not depend on each other's failure.
TEST(MainWindow, AFailedRefreshOfAUserCommandIsShown)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    ASSERT_NO_FATAL_FAILURE(makeTables(root.file("DADOS"), {1, 2}));
    Boxes boxes;
    auto form = startMainForm();
    ASSERT_TRUE(form->tbPacientes->isOpen());
    // The good setting, kept in the record's code page so that it can be put back after each case.
    const QByteArray database = platform::bytes::toCp1252(root.file("DADOS"));
    // The database folder went away (an unplugged network share): the reopen fails.
    const auto unplug = [] {
        // Changes the setting in memory only; the tables stay in place on disk, and restoring the
        // field is all the recovery needs.
        platform::bytes::setField(ConfigRecord.DatabaseDir, std::string_view("/nonexistent/DADOS"));
    };
    const struct
    {
        const char *what;
        std::function<void()> run;
    } cases[] = {
        {"Atualizar",
         [&] {
             unplug();
             // Presses the button itself, so its connection to the handler is covered too.
             form->sbtAtualizar->click();
         }},
        {"to the exams page",
         [&] {
             unplug();
             form->sbBuscaExClick();
         }},
        {"to the patients page",
         [&] {
             unplug();
             form->sbBuscaPacClick();
         }},
        {"Novo Paciente",
         [&] {
             // Acts once the patient window is up: the folder goes away there and the window
             // closes with mrOk. The window can thus still open, and the failure falls on the
             // refresh that follows.
             testsupport::WhenShown stored(frmPaciente, [&] {
                 unplug();
                 frmPaciente->SetModalResult(platform::ui::mrOk);
             });
             form->miNovoPacClick();
             EXPECT_TRUE(stored.shown);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder serves all the cases, so earlier messages have to go before the next
        // command.
        boxes.texts.clear();
        c.run();
        EXPECT_FALSE(form->lastRefreshError().isEmpty());
        // One box and no more, with the same text the form keeps as its last refresh error.
        EXPECT_EQ(boxes.texts, QStringList {form->lastRefreshError()});
        platform::bytes::setField(ConfigRecord.DatabaseDir,
                                  std::string_view(database.constData(), database.size()));
        // A refresh that succeeds clears the kept error, so the next case cannot pass on a
        // leftover one.
        form->sbtAtualizarClick();
        ASSERT_TRUE(form->lastRefreshError().isEmpty()) << form->lastRefreshError().toStdString();
    }
    // The third case went back to the patients page, and neither the failed commands nor the
    // refreshes may have moved it away since.
    EXPECT_EQ(form->Notebook->currentIndex(), 0);
}
