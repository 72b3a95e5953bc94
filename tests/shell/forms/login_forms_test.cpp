// The login window, the session lock, the close query, the rights checks of the main window's
// commands and the user registry dialog, driven through their handlers.
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "shell/config_record.h"
#include "shell/forms/clinic_logo.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/frm_cad_users.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/frm_conflogo.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// The fixture's message-box hook fills both lists, and SetUp empties them. A test that compares
// several steps clears them itself between steps, because the comparisons are against the whole
// list and a leftover box would fail the next one.
std::vector<int> g_messages; // text numbers of the message boxes shown (-1: not a text)
QStringList g_texts; // the texts of the message boxes shown
// SetUp sets this to mrYes before each test, so the initial value matters to none of them. A box
// with a lone OK button answers mrOk and ignores it.
int g_answer = mrOk; // what a question box answers

// Searches from 0 upwards and returns the first match, so two equal texts would both give the
// lower number. The comparison is exact: a text with an argument filled in, or one kept outside
// this table, gives -1, which is what the user removal test expects for its question.
int textNumber(const QString &text)
{
    for (int n = 0; n < TextCount; ++n)
        if (uiText(n) == text)
            return n;
    return -1;
}

QString dataFolder()
{
    return platform::fs::dataPath(QStringLiteral("DADOS"));
}

// Answers the login window as soon as it is shown: types the pair and presses "Iniciar"
// (each press of presses), then closes the window by its box if it is still open.
void answerLogin(const QString &code, const QString &password, int presses = 1)
{
    // Must be queued before the call that opens the login window, since that call blocks in the
    // window's own event loop and the zero timer fires inside that loop. The values are captured
    // by copy because answerLogin has returned by then.
    QTimer::singleShot(0, frmAbertura, [=] {
        frmAbertura->edCodUser->setText(code);
        frmAbertura->edSenha->setText(password);
        // An accepted press hides the window, so the visibility check ends the loop early. With
        // presses = 0 nothing is pressed and the close below plays the user who refuses to log in.
        for (int i = 0; i < presses && frmAbertura->isVisible(); ++i)
            frmAbertura->btIniciar->click();
        // A refused login leaves the window open; without this close the modal call would never
        // return and the test would hang.
        if (frmAbertura->isVisible())
            frmAbertura->close();
    });
}

// The forms are built once for the suite and shared, so whatever one test leaves in them, in
// ConfigRecord or in the data folder reaches the next. SetUp resets the state listed there and
// nothing more: a test that changes the notebook page, the network mode, the logo path or the
// language has to put it back itself.
class LoginForms : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    // Destroys the windows as soon as the suite ends instead of leaving them to static
    // destruction.
    static void TearDownTestSuite() { forms.reset(); }
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error));
        // The tests show and hide windows all the time. With Qt's default, closing the last
        // visible one would ask the application to quit and could end the event loops that later
        // tests wait in.
        QApplication::setQuitOnLastWindowClosed(false);
        forms = testsupport::createForms();
        MainForm->PointTablesAtDatabaseDir();
        FirstActivation = 0; // its own test runs it
        // Stands in for the real boxes, which would block waiting for a click. It notes the number
        // and the text, then answers at once: mrOk for a plain OK box, g_answer for one with other
        // buttons.
        setMessageBoxHook([](const QString &text, const QString &, MsgIcon, MsgButtons buttons) {
            g_messages.push_back(textNumber(text));
            g_texts << text;
            return buttons == MsgButtons::Ok ? mrOk : g_answer;
        });
    }

    void SetUp() override
    {
        g_messages.clear();
        g_texts.clear();
        g_answer = mrYes;
        ConfigRecord.LoginRequired = 1;
        // A zeroed user has an empty code and name and Rights 0, so each test grants just the
        // rights it is about.
        CurrentUser = {};
        SessionLocked = 1;
        // A timer left running by an earlier test could fire inside a later test's event loop and
        // open a login window or end the program there.
        MainForm->tmrLogOut->stop();
        MainForm->tmrExit->stop();
        // Closed before its file is deleted: an open table would go on using the old file, and
        // some systems refuse to remove a file that is in use.
        MainForm->tbUsers->close();
        QFile::remove(platform::fs::joinPath(dataFolder(), QStringLiteral("Users.dbf")));
        QFile::remove(platform::fs::joinPath(dataFolder(), QStringLiteral("Pacientes.dbf")));
        // With no users registered, the stored first-run pair would be accepted as a login, so it
        // has to go along with the users table.
        QFile::remove(ConfigFilePath(QString::fromLatin1(FirstRunAdminFileName)));
        // The registry dialog is shared too. Clearing its buffer and fields keeps a user looked up
        // in one test from influencing a save or a removal in the next.
        frmCadUsers->UserBuffer = {};
        frmCadUsers->edCodUser->clear();
        frmCadUsers->edNomeUser->clear();
        frmCadUsers->edCRM->clear();
    }

    static void createPatientsTable()
    {
        platform::dbase::Cursor tb;
        store::setUpPacientes(tb);
        ASSERT_TRUE(tb.setDatabaseFolder(dataFolder()));
        // A failing ASSERT in a helper returns from the helper alone. The test goes on with the
        // failure recorded, so the later messages of such a run may be mere consequences.
        ASSERT_TRUE(tb.createTable()) << tb.lastError().toStdString();
    }

    // Registers a user through the same saveUser the program has, so its checks apply here too.
    // The item is the position in the access list, not the rights value: the tests below see item
    // 1 give rights 3, item 2 give 7 and item 3 give 9.
    static void addUser(const char *code, const char *name, const char *crm, int item,
                        const char *password)
    {
        shell::UserEntry e;
        e.code = QString::fromLatin1(code);
        e.name = QString::fromLatin1(name);
        e.crm = QString::fromLatin1(crm);
        e.accessItem = item;
        // Both fields get the same text, so that the confirmation cannot be the reason for a
        // refusal.
        e.password = e.confirmation = QString::fromLatin1(password);
        QString error;
        ASSERT_EQ(shell::saveUser(*MainForm->tbUsers, e, &error), shell::RegistryWrite::Done)
            << error.toStdString();
    }
};

// --- the rights of the main window's commands ------------------------------------------------

TEST_F(LoginForms, EveryGuardedCommandRefusesWithoutItsRights)
{
    using Handler = void (TMainForm::*)();
    // The mask holds the rights bits that concern a command; a user with none of them must be
    // refused. The page is the notebook page that has to be in front when the handler is called. A
    // new guarded command belongs in this list.
    const struct
    {
        const char *name;
        Handler handler;
        int32_t mask;
        int page;
    } commands[] = {
        {"cmdOpenClick", &TMainForm::cmdOpenClick, 1, 0},
        {"miAnterioresClick", &TMainForm::miAnterioresClick, 1, 0},
        {"sbEvolucaoClick", &TMainForm::sbEvolucaoClick, 1, 1},
        {"sbAbrirExClick", &TMainForm::sbAbrirExClick, 1, 1},
        {"sbImprimirExClick", &TMainForm::sbImprimirExClick, 1, 1},
        {"cmdMonitClick", &TMainForm::cmdMonitClick, 2, 0},
        {"miIncluirExamesClick", &TMainForm::miIncluirExamesClick, 8, 0},
        {"miRemovPacClick", &TMainForm::miRemovPacClick, 8, 0},
        {"miExportaCadClick", &TMainForm::miExportaCadClick, 8, 0},
        {"sbExcluirExClick", &TMainForm::sbExcluirExClick, 8, 1},
        {"sbIncluirExClick", &TMainForm::sbIncluirExClick, 8, 1},
        {"miTelemedicinaClick", &TMainForm::miTelemedicinaClick, 8, 0},
        {"miCamposClick", &TMainForm::miCamposClick, 8, 0},
        {"miSenhasClick", &TMainForm::miSenhasClick, 8, 0},
        {"miNovoPacClick", &TMainForm::miNovoPacClick, 14, 0},
        {"cmdPacienteClick", &TMainForm::cmdPacienteClick, 14, 0},
        {"miDesocuparClick", &TMainForm::miDesocuparClick, 14, 1},
        {"cmdConfigClick", &TMainForm::cmdConfigClick, 14, 0},
        {"miLogoClick", &TMainForm::miLogoClick, 14, 0},
    };
    for (const auto &c : commands) {
        // Two users for each command: one with no rights and one with all four bits except those
        // of the mask. For mask 8 the second is 15 & ~8 = 7, for mask 14 it is 1, so a check of
        // the wrong bit would let the command through and fail the test.
        for (int32_t rights : {0, 15 & ~c.mask}) {
            MainForm->Notebook->setCurrentIndex(c.page);
            // The release acts only in network operation.
            ConfigRecord.NetworkMode = c.handler == &TMainForm::miDesocuparClick ? 1 : 0;
            CurrentUser.Rights = rights;
            g_messages.clear();
            // Ten minutes, far longer than the test, so an inactive timer afterwards can only mean
            // that the handler stopped it. A refused command counts as a user action as well.
            MainForm->tmrLogOut->start(600000);
            (MainForm->*c.handler)();
            // Exactly one box: a second message, or a command that carried on after the refusal
            // and complained again, would fail here.
            EXPECT_EQ(g_messages, std::vector<int>({489})) << c.name << " rights " << rights;
            EXPECT_FALSE(MainForm->tmrLogOut->isActive()) << c.name;
        }
    }
    // With login on the user "ANONIMO" registers no patient, whatever its rights.
    std::strcpy(CurrentUser.Name, "ANONIMO");
    // All four bits are set, so the refusal that follows can come from the name alone.
    CurrentUser.Rights = 15;
    g_messages.clear();
    MainForm->miNovoPacClick();
    EXPECT_EQ(g_messages, std::vector<int>({489}));
    CurrentUser = {};

    // The quiet inbox import at closing asks nothing.
    QuietImport = 1;
    CurrentUser.Rights = 0;
    g_messages.clear();
    // The table above has this same command refused with text 489 at rights 0. With QuietImport
    // set, no box may appear, as nobody is there to answer it.
    MainForm->miIncluirExamesClick();
    EXPECT_TRUE(g_messages.empty());
    // SetUp resets neither this flag nor the network mode nor the page, so they are put back here
    // for the tests that follow.
    QuietImport = 0;
    ConfigRecord.NetworkMode = 0;
    MainForm->Notebook->setCurrentIndex(0);
}

TEST_F(LoginForms, SecurityNeedsTheAdministratorEvenWithLoginOff)
{
    ConfigRecord.LoginRequired = 0;
    // 7 is 1 + 2 + 4, everything below the administrator's bit 8. Switching the login off must not
    // open the user registry to such a user.
    CurrentUser.Rights = 7;
    MainForm->miSenhasClick();
    EXPECT_EQ(g_messages, std::vector<int>({489}));
    EXPECT_FALSE(frmCadUsers->isVisible());

    CurrentUser.Rights = 8;
    g_messages.clear();
    bool shown = false;
    // Runs inside the dialog's modal loop. Capturing shown by reference is fine, because
    // miSenhasClick returns only after the dialog has been cancelled. If the dialog never opened,
    // shown would stay false.
    QTimer::singleShot(0, frmCadUsers, [&] {
        shown = frmCadUsers->isVisible();
        frmCadUsers->btCancel->click();
    });
    MainForm->miSenhasClick();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(g_messages.empty());
    // Closing the registry starts the maintenance timer with a countdown of 60, even when the
    // dialog was cancelled.
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    EXPECT_EQ(MaintenanceCountdown, 60);
}

// --- the session lock ------------------------------------------------------------------------

TEST_F(LoginForms, LockTimerFollowsLogoutTimeAndStopsOnAnyUserAction)
{
    // The setting is a code and not a duration: 1 to 4 stand for 10 minutes, 30 minutes, one hour
    // and two hours, given here in milliseconds.
    const struct
    {
        uint8_t value;
        int ms;
    } timed[] = {{1, 600000}, {2, 1800000}, {3, 3600000}, {4, 7200000}};
    for (const auto &t : timed) {
        ConfigRecord.LogoutTime = t.value;
        MainForm->ApplyLogoutTime();
        EXPECT_TRUE(MainForm->tmrLogOut->isActive()) << int(t.value);
        EXPECT_EQ(MainForm->tmrLogOut->interval(), t.ms) << int(t.value);
        EXPECT_TRUE(g_messages.empty());
    }
    ConfigRecord.LogoutTime = 5;
    // The last timed value left the timer running. Stopping it first makes the check below show
    // that value 5 does not start it.
    MainForm->tmrLogOut->stop();
    // A value other than 1, so that the drop to 1 is seen to come from ApplyLogoutTime. No login
    // answer is queued: with value 5 no login window may open, and one that did would block the
    // test.
    MaintenanceCountdown = 60;
    MainForm->ApplyLogoutTime();
    EXPECT_FALSE(MainForm->tmrLogOut->isActive());
    EXPECT_EQ(MaintenanceCountdown, 1);

    // Any user action in the main window, and every row move of the tables, disarms it.
    using Handler = void (TMainForm::*)();
    // These handlers are called directly; the grids' clicks are emitted further down to check that
    // the signals are connected as well.
    const Handler actions[] = {
        &TMainForm::dbgPacientesCellClick,
        &TMainForm::dbgExamesCellClick,
        &TMainForm::tbPacientesAfterScroll,
        &TMainForm::tbExamesAfterScroll,
        &TMainForm::sbBuscaPacClick,
        &TMainForm::sbBuscaExClick,
        &TMainForm::sbTodosClick,
        &TMainForm::sbSemLaudoClick,
        &TMainForm::sbComLaudoClick,
        &TMainForm::sbExternosClick,
        &TMainForm::sbtOKClick,
    };
    int i = 0;
    for (Handler h : actions) {
        // Armed again for each handler. Otherwise the stop made by the previous one would let a
        // handler that does nothing pass.
        ConfigRecord.LogoutTime = 1;
        MainForm->ApplyLogoutTime();
        (MainForm->*h)();
        EXPECT_FALSE(MainForm->tmrLogOut->isActive()) << "action " << i;
        ++i;
    }
    // A click on a grid row, as the user makes it.
    MainForm->ApplyLogoutTime();
    // The index is invalid on purpose: the click itself disarms the lock, whichever row it falls
    // on.
    emit MainForm->dbgPacientes->clicked(QModelIndex());
    EXPECT_FALSE(MainForm->tmrLogOut->isActive());
    MainForm->ApplyLogoutTime();
    emit MainForm->dbgExames->clicked(QModelIndex());
    EXPECT_FALSE(MainForm->tmrLogOut->isActive());
    // Row moves of the tables, also the program's own.
    QString error;
    ASSERT_TRUE(MainForm->CreateMissingTables(&error)) << error.toStdString();
    // The cursors need real, open tables before they can move. No after-scroll handler is called
    // by hand from here on; the move alone has to reach it.
    ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
    MainForm->ApplyLogoutTime();
    ASSERT_TRUE(MainForm->tbPacientes->first());
    EXPECT_FALSE(MainForm->tmrLogOut->isActive()) << "tbPacientes";
    MainForm->ApplyLogoutTime();
    ASSERT_TRUE(MainForm->tbExames->first());
    EXPECT_FALSE(MainForm->tmrLogOut->isActive()) << "tbExames";
    // SetUp closes tbUsers alone and then deletes the patients file, so the other cursors must not
    // stay open beyond this test.
    for (platform::dbase::Cursor *t :
         {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos, MainForm->tbUsers})
        t->close();
    // Some of the handlers above may leave another page in front.
    MainForm->Notebook->setCurrentIndex(0);
}

TEST_F(LoginForms, ImmediateLockAsksForTheLoginAndARefusalClosesTheProgram)
{
    // With login off one press of "Iniciar" on empty fields is enough, so these cases need no
    // registered user.
    ConfigRecord.LoginRequired = 0;
    // 0, 6 and 255 all lie outside the codes 1 to 5. Any such value locks at once, so a damaged
    // setting asks for the login instead of leaving the program without a lock.
    for (uint8_t value : {uint8_t(0), uint8_t(6), uint8_t(255)}) {
        ConfigRecord.LogoutTime = value;
        MaintenanceCountdown = 60;
        SessionLocked = 1;
        // Queued first, because ApplyLogoutTime does not return until the login window has closed.
        answerLogin(QString(), QString());
        MainForm->ApplyLogoutTime();
        // The flag is 1 after an accepted login and 0 after a refused one, as the end of this test
        // shows. With 0 FormCloseQuery lets the program close without a second login, so the flag
        // must not be read as "the login window is up".
        EXPECT_EQ(SessionLocked, 1) << int(value);
        EXPECT_EQ(MaintenanceCountdown, 1) << int(value);
        EXPECT_FALSE(MainForm->tmrLogOut->isActive());
    }
    // The timer's own event is the same lock.
    MaintenanceCountdown = 60;
    answerLogin(QString(), QString());
    MainForm->tmrLogOutTimer();
    EXPECT_EQ(MaintenanceCountdown, 1);

    // Refused: the session ends through the closing steps.
    const QString sanexame = ConfigFilePath(QString::fromLatin1(LastExamNumberFileName));
    // Removed beforehand, so that finding the file afterwards proves the closing steps wrote it in
    // this run.
    QFile::remove(sanexame);
    ConfigRecord.LogoutTime = 0;
    // The window has to be visible first, or the check that it was closed would hold without
    // anything having happened.
    MainForm->show();
    answerLogin(QString(), QString(), 0);
    MainForm->ApplyLogoutTime();
    EXPECT_EQ(SessionLocked, 0);
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_TRUE(QFile::exists(sanexame)) << "the closing steps ran";
}

// The lock after an exam: the exam's window has just closed and the window manager hands the
// focus back to the main window while the welcome window comes up. The welcome window stays in
// front and active, so that the user's next click is its own.
TEST_F(LoginForms, WelcomeWindowStaysInFrontWhenTheMainWindowIsActivatedBehindIt)
{
    ConfigRecord.LoginRequired = 0;
    ConfigRecord.LogoutTime = 0;
    MainForm->show();
    // Activation means something only once the window system has really put the main window on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    bool active = false;
    QTimer::singleShot(0, frmAbertura, [&] {
        // The focus handed back to the main window, as after the exam window closed.
        MainForm->activateWindow();
        MainForm->raise();
        // Keeps the event loop turning until the login window is the active one or the wait times
        // out. The result is stored and checked later, because the window must be answered in
        // either case.
        active = QTest::qWaitFor([] { return QApplication::activeWindow() == frmAbertura; });
        // Pressed even when the wait failed; otherwise the modal loop would go on and hide the
        // failure behind a hang.
        frmAbertura->btIniciar->click();
    });
    MaintenanceCountdown = 60;
    MainForm->ApplyLogoutTime();
    // The message names the window that was active instead, which is the first thing to know when
    // the order of the windows is wrong.
    EXPECT_TRUE(active) << "active: "
                        << (QApplication::activeWindow()
                                ? QApplication::activeWindow()->objectName().toStdString()
                                : std::string("none"));
    EXPECT_EQ(MaintenanceCountdown, 1) << "the login went through";
    // Hidden and not closed, since closing would go through the close query and could ask for
    // another login.
    MainForm->hide();
}

TEST_F(LoginForms, CloseQueryAsksForALoginWhileLocked)
{
    ConfigRecord.LoginRequired = 0;
    // With the flag at 0 the answer comes without a login window. None is answered here, so a
    // window that appeared would stop the test.
    SessionLocked = 0;
    EXPECT_TRUE(MainForm->FormCloseQuery());

    SessionLocked = 1;
    MaintenanceCountdown = 60;
    // The result is the reverse of the login's: a successful login means that the user wants to go
    // on, so the query answers false and the program stays open.
    answerLogin(QString(), QString());
    EXPECT_FALSE(MainForm->FormCloseQuery()) << "logging in keeps the program open";
    EXPECT_EQ(MaintenanceCountdown, 1);
    EXPECT_EQ(SessionLocked, 1);

    answerLogin(QString(), QString(), 0);
    EXPECT_TRUE(MainForm->FormCloseQuery()) << "closing the login window lets it close";

    // The login of the close query may change the user.
    ConfigRecord.LoginRequired = 1;
    createPatientsTable();
    addUser("ADM", "Adm", "", 3, "adm1234");
    addUser("MED", "Dr. Med", "CRM 1", 2, "med1234");
    // The session belongs to ADM before the query. The checks below therefore see a real change of
    // user, both in the code and in the rights.
    std::strcpy(CurrentUser.Code, "ADM");
    // Typed in lower case. The code is found regardless of case and CurrentUser receives it as it
    // was registered, "MED".
    answerLogin(QStringLiteral("med"), QStringLiteral("med1234"));
    EXPECT_FALSE(MainForm->FormCloseQuery());
    EXPECT_STREQ(CurrentUser.Code, "MED");
    EXPECT_EQ(CurrentUser.Rights, 7);
}

TEST_F(LoginForms, FirstActivationLogsInOrEndsTheProgram)
{
    ConfigRecord.LoginRequired = 0;
    // Without tables, text 382 offers the system settings: they are cancelled; then the login
    // is answered with `presses` presses of "Iniciar".
    int presses = -1;
    // A repeating timer and not a single shot: one show of the main window can bring up two modal
    // windows in turn, the system settings and then the login, and each needs an answer while the
    // call to show is still blocked.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&presses] {
        if (frmCamposId->isVisible()) {
            frmCamposId->btCancel->click();
        } else if (frmAbertura->isVisible() && presses >= 0) {
            frmAbertura->edCodUser->clear();
            frmAbertura->edSenha->clear();
            for (int i = 0; i < presses && frmAbertura->isVisible(); ++i)
                frmAbertura->btIniciar->click();
            if (frmAbertura->isVisible())
                frmAbertura->close();
            // Back to -1, which means "do not answer", so that each value given to presses serves
            // for one login window.
            presses = -1;
        }
    });
    answer.start(10);
    // The first activation runs as the window is shown, so it has to be hidden before the flag is
    // set to 1.
    MainForm->hide();
    FirstActivation = 1;
    MainForm->tmrAtualiza->stop();
    presses = 0;
    MainForm->show();
    EXPECT_TRUE(MainForm->tmrExit->isActive()) << "a refused first login ends the program";
    // Stopped at once: if it fired, it would end the program under the tests.
    MainForm->tmrExit->stop();
    // The system settings restart the maintenance timer as they close; the first activation's
    // own start (countdown 2) is skipped.
    EXPECT_EQ(MaintenanceCountdown, 60) << "the rest of the first activation is skipped";

    MainForm->hide();
    FirstActivation = 1;
    presses = 1;
    MainForm->show();
    EXPECT_FALSE(MainForm->tmrExit->isActive());
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    // With login off, pressing "Iniciar" makes the session that of the built-in administrator
    // name, with all four rights bits.
    EXPECT_STREQ(CurrentUser.Name, AdministratorName);
    EXPECT_EQ(CurrentUser.Rights, 15);
    MainForm->tmrAtualiza->stop();
    // Lets the events that showing the window has queued run while it is still visible, so that
    // they do not turn up in a later test.
    QApplication::processEvents();
    MainForm->hide();
}

// --- the login window ------------------------------------------------------------------------

TEST_F(LoginForms, LoginOffShowsOnlyTheTitleAndIniciar)
{
    ConfigRecord.LoginRequired = 0;
    platform::bytes::setField(ConfigRecord.TradeName, "Souza & Lima");
    // Starts as true, the wrong answer, so the test fails if the window never opened and the
    // lambda never ran.
    bool fieldsShown = true;
    QString tradeName;
    // The fields are read while the window is open, because isVisible is false for all of them
    // once it has closed.
    QTimer::singleShot(0, frmAbertura, [&] {
        fieldsShown = frmAbertura->edCodUser->isVisible() || frmAbertura->edSenha->isVisible()
            || frmAbertura->Label2->isVisible() || frmAbertura->Label6->isVisible();
        tradeName = frmAbertura->pnUsuario->text();
        frmAbertura->btIniciar->click();
    });
    // The login is accepted with nothing typed, and the checks that follow show which user and
    // rights it yields.
    EXPECT_EQ(frmAbertura->ShowModal(), mrOk);
    EXPECT_FALSE(fieldsShown);
    EXPECT_EQ(tradeName, QStringLiteral("Souza & Lima"));
    EXPECT_EQ(frmAbertura->pnUsuario->textFormat(), Qt::PlainText) << "no accelerator sign";
    EXPECT_EQ(frmAbertura->windowTitle(), QStringLiteral("TALMO - Abertura"));
    EXPECT_STREQ(CurrentUser.Name, AdministratorName);
    EXPECT_EQ(CurrentUser.Rights, 15);
    EXPECT_EQ(frmAbertura->UsersExist, 0);
    // SetUp leaves ConfigRecord's texts alone, so the name is taken out again here.
    platform::bytes::setField(ConfigRecord.TradeName, "");
}

TEST_F(LoginForms, RefusedLoginKeepsTheWindowForAnotherTry)
{
    createPatientsTable();
    addUser("ADMIN", "Ana", "", 3, "segredo1");
    // Closed after registering, so the login starts from the file on disk and not from a cursor
    // this test had left open.
    MainForm->tbUsers->close();
    bool stayed = false;
    bool codeFocused = false;
    // Three tries in one showing of the window: a wrong password, an unknown code and the right
    // pair. Results that exist only between the tries are noted in the two flags and checked after
    // the window has closed.
    QTimer::singleShot(0, frmAbertura, [&] {
        frmAbertura->edCodUser->setText(QStringLiteral("admin"));
        frmAbertura->edSenha->setText(QStringLiteral("errada1"));
        frmAbertura->btIniciar->click();
        // The modal result must still be mrNone: any other value would end the modal loop, and the
        // user could not try again.
        stayed = frmAbertura->isVisible() && frmAbertura->ModalResult() == mrNone;
        codeFocused = frmAbertura->focusWidget() == frmAbertura->edCodUser;
        frmAbertura->edCodUser->setText(QStringLiteral("nobody"));
        frmAbertura->btIniciar->click();
        frmAbertura->edCodUser->setText(QStringLiteral("admin"));
        frmAbertura->edSenha->setText(QStringLiteral("segredo1"));
        frmAbertura->btIniciar->click();
        // Reached with the window still open only if the right pair was refused; the close then
        // turns a hang into a failed check.
        if (frmAbertura->isVisible())
            frmAbertura->close();
    });
    EXPECT_EQ(frmAbertura->ShowModal(), mrOk);
    EXPECT_EQ(frmAbertura->UsersExist, 1);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(codeFocused);
    // In the order of the tries: 488 for a known code with the wrong password, 485 for a code that
    // is not registered. The third try adds nothing.
    EXPECT_EQ(g_messages, std::vector<int>({488, 485}));
    EXPECT_STREQ(CurrentUser.Code, "ADMIN");
    // A registered administrator has rights 9, that is 8 + 1, and not the 15 that a session
    // without login receives.
    EXPECT_EQ(CurrentUser.Rights, 9);
}

TEST_F(LoginForms, WithoutThePatientTableTheUsersTableStillCounts)
{
    // Nothing registered yet: only the installation's first-run pair, when there is one.
    answerLogin(QStringLiteral("SETUP"), QStringLiteral("instala1"));
    // One press was refused, then answerLogin closed the window, hence mrCancel and not mrNone.
    EXPECT_EQ(frmAbertura->ShowModal(), mrCancel);
    EXPECT_EQ(frmAbertura->UsersExist, 0);
    EXPECT_EQ(g_messages, std::vector<int>({485}));
    // The same pair that was refused a moment ago is accepted from here on, as long as no user is
    // registered.
    ASSERT_TRUE(shell::saveFirstRunAdmin(QStringLiteral("SETUP"), QStringLiteral("instala1")));
    g_messages.clear();
    answerLogin(QStringLiteral("SETUP"), QStringLiteral("instala1"));
    EXPECT_EQ(frmAbertura->ShowModal(), mrOk);
    // The first-run pair gives the administrator's right alone: enough to register users, and no
    // more.
    EXPECT_EQ(CurrentUser.Rights, RightAdmin);

    // "Pacientes.dbf" missing but users registered: they log in, the pair no longer does.
    addUser("ADMIN", "Ana", "", 3, "segredo1");
    MainForm->tbUsers->close();
    g_messages.clear();
    answerLogin(QStringLiteral("SETUP"), QStringLiteral("instala1"));
    EXPECT_EQ(frmAbertura->ShowModal(), mrCancel);
    // The table of patients still does not exist; the flag comes from the users table by itself.
    EXPECT_EQ(frmAbertura->UsersExist, 1);
    EXPECT_EQ(g_messages, std::vector<int>({485}));
    answerLogin(QStringLiteral("admin"), QStringLiteral("segredo1"));
    EXPECT_EQ(frmAbertura->ShowModal(), mrOk);
    EXPECT_EQ(CurrentUser.Rights, 9);
}

TEST_F(LoginForms, UnreadableUsersTableHidesTheFieldsAndRefusesEveryone)
{
    createPatientsTable();
    // The file exists but cannot be read as a table. That is not the same as having no users:
    // otherwise damaging the file would be enough to bring the first-run pair back.
    ASSERT_TRUE(testsupport::writeFile(platform::fs::joinPath(dataFolder(), "Users.dbf"),
                                       QByteArray("not a table")));
    bool fieldsShown = true;
    QTimer::singleShot(0, frmAbertura, [&] {
        fieldsShown = frmAbertura->edCodUser->isVisible();
        // The button is pressed although the fields are hidden, as a user could do. With login on
        // this must be refused, whereas in LoginOffShowsOnlyTheTitleAndIniciar the same press logs
        // in.
        frmAbertura->btIniciar->click();
        if (frmAbertura->isVisible())
            frmAbertura->close();
    });
    EXPECT_EQ(frmAbertura->ShowModal(), mrCancel);
    EXPECT_FALSE(fieldsShown);
    EXPECT_EQ(frmAbertura->UsersExist, 0);
    EXPECT_EQ(g_messages, std::vector<int>({485}));
}

TEST_F(LoginForms, LogoIsFittedKeepingItsAspectRatio)
{
    const QRect box(0, 0, 430, 156);
    // The smaller of the two scales is applied and the rest is shared out evenly. For 200 x 100
    // the height decides: 156 / 100 = 1.56, so the width is 312 and the left edge (430 - 312) / 2
    // = 59. Smaller pictures are enlarged too. A picture without a size gets the whole box.
    const struct
    {
        QSize picture;
        QRect fitted;
    } fits[] = {
        {QSize(200, 100), QRect(59, 0, 312, 156)},
        {QSize(100, 200), QRect(176, 0, 78, 156)},
        {QSize(100, 100), QRect(137, 0, 156, 156)},
        {QSize(860, 312), QRect(0, 0, 430, 156)},
        {QSize(), box},
    };
    for (const auto &f : fits)
        EXPECT_EQ(fitPictureBox(box, f.picture), f.fitted) << f.picture.width();
    // Here the width decides and the box does not start at 0: 400 / 800 = 0.5 gives a height of
    // 40, and the top is 20 + (80 - 40) / 2 = 40.
    EXPECT_EQ(fitPictureBox(QRect(10, 20, 400, 80), QSize(800, 80)), QRect(10, 40, 400, 40));
}

TEST_F(LoginForms, LogoLoadsBitmapsAndMetafilesByThePathAndWhiteOtherwise)
{
    const QRect box(0, 0, 430, 156);
    // Encodes a picture of one colour in memory, so that the test needs no image files of its own.
    const auto bitmap = [](QSize size, QColor colour, const char *format = "BMP") {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    };
    // 200 x 100: the left half red, the right half blue.
    const QByteArray wmf = testsupport::makeMetafile(
        QSize(200, 100),
        {{QRect(0, 0, 100, 100), qRgb(255, 0, 0)}, {QRect(100, 0, 100, 100), qRgb(0, 0, 255)}});
    const QByteArray bmp = bitmap(QSize(200, 100), Qt::red);
    // Three ways the label can end up: moved to the fitted rectangle and scaling its picture, left
    // at the full box with a picture already drawn at the fitted size, or left at the full box
    // with a white picture.
    enum Shown { Stretched, Centred, White };
    // The name's ending decides how the file is read, in either case of letters. A metafile called
    // .BMP and a bitmap called .EMF therefore both fail. A missing file gives white without a
    // message, while one that exists but cannot be read also produces a box.
    const struct
    {
        const char *name;
        QByteArray bytes; // empty: no file
        Shown shown;
        bool message;
    } cases[] = {
        {"LOGO.BMP", bmp, Stretched, false},
        {"logo.png", bitmap(QSize(200, 100), Qt::red, "PNG"), Stretched, false},
        {"x.WMF", wmf, Centred, false},
        {"x.wmf", wmf, Centred, false},
        {"MISSING.BMP", QByteArray(), White, false},
        {"x.EMF", bmp, White, true},
        {"DAMAGED.BMP", bmp.left(60), White, true},
        {"WMF.BMP", wmf, White, true},
    };
    for (const auto &c : cases) {
        const QString logo = ConfigFilePath(QString::fromLatin1(c.name));
        // The cases with no bytes need the file to be really absent, even if an earlier run left
        // one behind.
        QFile::remove(logo);
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(logo, c.bytes));
        }
        platform::bytes::setField(ConfigRecord.LogoPath, logo.toStdString());
        g_messages.clear();
        // A new label for each case, so that neither the scaling flag nor the geometry of the
        // previous one carries over.
        QLabel label;
        label.setGeometry(1, 2, 3, 4); // each load starts from the box's design place
        LoadClinicLogo(&label, box);
        EXPECT_EQ(g_messages.size(), c.message ? 1u : 0u) << c.name;
        const QImage shown = label.pixmap().toImage();
        switch (c.shown) {
        case Stretched:
            EXPECT_EQ(label.geometry(), QRect(59, 0, 312, 156)) << c.name;
            EXPECT_TRUE(label.hasScaledContents()) << c.name;
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red)) << c.name;
            break;
        case Centred:
            EXPECT_EQ(label.geometry(), box) << c.name;
            EXPECT_FALSE(label.hasScaledContents()) << c.name;
            // An ASSERT, because the two samples below would lie outside a smaller picture.
            ASSERT_EQ(shown.size(), QSize(312, 156)) << c.name;
            // Columns 78 and 234 are the quarter and three-quarter points of the 312 wide picture,
            // one well inside each coloured half. This shows that the metafile was scaled as a
            // whole and not cropped.
            EXPECT_EQ(shown.pixelColor(78, 78), QColor(Qt::red)) << c.name;
            EXPECT_EQ(shown.pixelColor(234, 78), QColor(Qt::blue)) << c.name;
            break;
        case White:
            EXPECT_EQ(label.geometry(), box) << c.name;
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::white)) << c.name;
            break;
        }
        QFile::remove(logo);
    }
    // The file is gone, and the path would otherwise stay set for the tests that show the login
    // window later.
    platform::bytes::setField(ConfigRecord.LogoPath, "");
}

// A damaged logo at start: the login window loads it at each showing (and lays out again at
// each resize), yet the bad logo is told once until its file changes, in the language of the
// settings, naming the file and never the decoder's or the system's words.
TEST_F(LoginForms, ABadLogoIsToldOnceAtStartInTheChosenLanguage)
{
    ConfigRecord.LoginRequired = 0;
    const uint8_t language = ConfigRecord.Language;
    QImage picture(QSize(200, 100), QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    const QString logo = ConfigFilePath(QStringLiteral("LOGOMAL.BMP"));
    platform::bytes::setField(ConfigRecord.LogoPath, logo.toStdString());
    // One showing with one resize. The events are processed before the press so that the new
    // layout, and with it another chance to load the logo, really happens while the window is
    // open.
    const auto showLogin = [] {
        QTimer::singleShot(0, frmAbertura, [] {
            frmAbertura->resize(frmAbertura->width() + 20, frmAbertura->height() + 20);
            QApplication::processEvents();
            frmAbertura->btIniciar->click();
        });
        frmAbertura->ShowModal();
    };
    // Picks out the boxes that name this logo, so that an unrelated message does not disturb the
    // count.
    const auto toldOfLogo = [&] {
        QStringList told;
        for (const QString &text : std::as_const(g_texts))
            if (text.contains(logo))
                told << text;
        return told;
    };
    // The bitmap is cut at 80 bytes in the first round and at 90 in the second. Both are damaged
    // but differ in size, so the second round counts as a changed file and may be reported again.
    for (const uint8_t chosen : {uint8_t(1), uint8_t(2)}) { // Spanish, English
        SCOPED_TRACE(int(chosen));
        SelectLanguage(chosen);
        // Each round starts from a file changed since the last telling.
        ASSERT_TRUE(testsupport::writeFile(logo, bmp.left(chosen == 1 ? 80 : 90)));
        g_texts.clear();
        // Two showings with a resize in each make several loads, yet the count below allows a
        // single message.
        showLogin();
        showLogin();
        const QStringList told = toldOfLogo();
        ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
        EXPECT_EQ(told.front(), ownTextIn(OwnTextId::FailureFileDamaged, chosen).arg(logo));
        EXPECT_FALSE(told.front().contains(QLatin1String("cut short")));
        // The bad logo leaves a white picture behind, not an empty label.
        EXPECT_EQ(frmAbertura->imLogoMain->pixmap().toImage().pixelColor(5, 5), QColor(Qt::white));
    }
    platform::bytes::setField(ConfigRecord.LogoPath, "");
    QFile::remove(logo);
    // The language belongs to the whole program, and the other tests compare texts in the one they
    // started with.
    SelectLanguage(language);
}

// --- the institution dialog -------------------------------------------------------------------

namespace {

QByteArray bitmapFile(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return bytes;
}

// The path in memory, which changes as soon as a logo is chosen. storedLogoPath gives the one on
// disk; the two may differ until the next save.
QString logoPath()
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(ConfigRecord.LogoPath));
}

// The logo path as the settings file holds it (offset 2437).
QString storedLogoPath()
{
    const QByteArray file
        = testsupport::readFile(ConfigFilePath(QString::fromLatin1(ConfigFileName)));
    // The path takes 600 bytes from offset 2437, so a file shorter than 3037 bytes cannot hold it.
    // The marker returned then differs from an empty path, which is a valid result.
    if (file.size() < 2437 + 600)
        return QStringLiteral("<no settings file>");
    // Passed without a length, so the text ends at the first zero byte of the field.
    return platform::bytes::fromCp1252(file.mid(2437, 600).constData());
}

} // namespace

TEST_F(LoginForms, BuscarCopiesALogoIntoConfigOrUsesOneThereWhereItIs)
{
    QTemporaryDir elsewhere;
    const QString source = QDir(elsewhere.path()).filePath("Logo.bmp");
    const QByteArray bytes = bitmapFile(QSize(200, 100), Qt::red);
    ASSERT_TRUE(testsupport::writeFile(source, bytes));
    const QString copy = ConfigFilePath("LOGO.BMP");
    QFile::remove(copy);
    QString chosen;
    QString offered;
    // Takes the place of the file dialog: it notes the path the dialog would have started from and
    // returns the choice. An empty string stands for a cancelled dialog.
    frmConflogo->dlgLogo = [&](const QString &current) {
        offered = current;
        return chosen;
    };
    platform::bytes::setField(ConfigRecord.LogoPath, "");
    frmConflogo->FormActivate();

    chosen = source;
    frmConflogo->btLoadLogoClick();
    EXPECT_TRUE(g_texts.isEmpty()) << g_texts.join('\n').toStdString();
    EXPECT_EQ(testsupport::readFile(copy), bytes);
    EXPECT_EQ(logoPath(), copy);
    // The same 312 x 156 as in the fitting test, for a box that starts at (40, 57): 40 + 59 = 99.
    EXPECT_EQ(frmConflogo->imLogoMain->geometry(), QRect(99, 57, 312, 156));
    // The dialog starts from the current logo; cancelling it changes nothing.
    chosen.clear();
    frmConflogo->btLoadLogoClick();
    EXPECT_EQ(offered, copy);
    EXPECT_EQ(logoPath(), copy);

    // A picture already in CONFIG is used where it is, under its own name.
    const QString inPlace = QDir(platform::fs::dataPath("CONFIG")).filePath("outro.bmp");
    ASSERT_TRUE(testsupport::writeFile(inPlace, bitmapFile(QSize(100, 200), Qt::blue)));
    chosen = inPlace;
    frmConflogo->btLoadLogoClick();
    EXPECT_EQ(logoPath(), inPlace);
    EXPECT_FALSE(QFileInfo::exists(ConfigFilePath("OUTRO.BMP").toUpper()));
    // 156 / 200 = 0.78 makes the 100 x 200 picture 78 wide, and its left edge is 40 + 176 = 216.
    EXPECT_EQ(frmConflogo->imLogoMain->geometry(), QRect(216, 57, 78, 156));

    // Refused: a name of the program's own CONFIG files, a name the settings cannot hold, a copy
    // that fails. Each says what happened, the logo stays and CONFIG is untouched.
    const QString talmoDat = ConfigFilePath(QString::fromLatin1(ConfigFileName));
    // Read before the refusals so that the bytes can be compared afterwards; two of the refused
    // names differ from the program's own files at most in case, and a copy would overwrite them.
    const QByteArray settingsBefore = testsupport::readFile(talmoDat);
    // The file to be copied exists and is a good bitmap in each case, so the refusal comes from
    // the name or from the failing write and not from the picture.
    const struct
    {
        const char *name;
        bool failWrites;
        OwnTextId said;
    } refusals[] = {{"talmo.dat", false, OwnTextId::LogoNameReserved},
                    {"cfg01.dat", false, OwnTextId::LogoNameReserved},
                    {"Indica.txt", false, OwnTextId::LogoNameReserved},
                    {"logo_\u0436.bmp", false, OwnTextId::LogoPathNotStorable},
                    {"NOVO.BMP", true, OwnTextId::LogoNotCopied}};
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        g_texts.clear();
        chosen = QDir(elsewhere.path()).filePath(QString::fromUtf8(r.name));
        // Written before the write fault is switched on, so that the source is in place and the
        // copy is what fails.
        ASSERT_TRUE(testsupport::writeFile(chosen, bytes));
        if (r.failWrites)
            platform::fs::setWriteFaultHook([](platform::fs::WriteStep) { return false; });
        frmConflogo->btLoadLogoClick();
        // Taken out right after the one call it is meant for; left in, it would make later writes
        // fail as well.
        platform::fs::setWriteFaultHook({});
        ASSERT_EQ(g_texts.size(), 1);
        // The message has its arguments filled in, so the part of the text before the first
        // placeholder is looked for. If the text begins with the placeholder, that part is empty
        // and would match anything; then the two characters of "%1" are skipped and the rest is
        // compared.
        const QString said = ownText(r.said).section(u'%', 0, 0);
        EXPECT_TRUE(g_texts[0].contains(said.isEmpty() ? ownText(r.said).mid(2) : said))
            << g_texts[0].toStdString();
        if (r.failWrites) {
            EXPECT_TRUE(g_texts[0].contains(ConfigFilePath("NOVO.BMP"))) << "names the copy";
            EXPECT_FALSE(g_texts[0].contains(QLatin1String("temporary"))) << "no system text";
        }
        // Still the picture from CONFIG chosen before the loop: none of the refusals may touch the
        // path in memory.
        EXPECT_EQ(logoPath(), inPlace);
        EXPECT_FALSE(QFileInfo::exists(ConfigFilePath("NOVO.BMP")));
    }
    EXPECT_EQ(testsupport::readFile(talmoDat), settingsBefore);
    platform::bytes::setField(ConfigRecord.LogoPath, "");
}

TEST_F(LoginForms, InstitutionCommandStoresTheTextsOnOkAndTheLogoAtOnce)
{
    QTemporaryDir elsewhere;
    const QString source = QDir(elsewhere.path()).filePath("marca.bmp");
    ASSERT_TRUE(testsupport::writeFile(source, bitmapFile(QSize(100, 100), Qt::green)));
    const QString copy = ConfigFilePath("MARCA.BMP");
    frmConflogo->dlgLogo = [&](const QString &) { return source; };
    platform::bytes::setField(ConfigRecord.LogoPath, "");
    platform::bytes::setField(ConfigRecord.TradeName, "ANTIGA");
    ConfigRecord.Letterhead = 0;
    ConfigRecord.WindowEnvelope = 1;
    // Puts the starting state on disk, so that the later reads of the file can tell an old value
    // from a newly stored one.
    ASSERT_TRUE(SaveConfigRecord());

    // Without a right to it: text 489, no dialog.
    CurrentUser.Rights = RightView;
    // The viewing right is not part of this command's mask of 14. No answer is queued, since the
    // dialog must not open.
    MainForm->miLogoClick();
    EXPECT_EQ(g_messages, std::vector<int> {489});
    CurrentUser.Rights = RightExam;

    // Queues what the user does in the dialog; it has to be called before miLogoClick, which
    // blocks. The action is copied into the timer's lambda because answer returns before it runs.
    const auto answer = [](const std::function<void()> &act) {
        QTimer::singleShot(0, frmConflogo, [act] {
            EXPECT_TRUE(frmConflogo->isVisible());
            act();
        });
    };
    // "Buscar" then Cancel: the logo has changed, the texts not; the next save stores the logo.
    MainForm->tmrAtualiza->start();
    MainForm->tmrLogOut->start();
    answer([] {
        EXPECT_EQ(frmConflogo->edNomeFantasia->text(), "ANTIGA");
        EXPECT_TRUE(frmConflogo->ckbEnvelopeVazado->isChecked());
        frmConflogo->edNomeFantasia->setText("NOVA");
        frmConflogo->btLoadLogo->click();
        frmConflogo->btCancel->click();
    });
    MainForm->miLogoClick();
    // Opening the dialog is a user action and disarms the lock, while the maintenance timer is
    // running again once the dialog has closed.
    EXPECT_FALSE(MainForm->tmrLogOut->isActive());
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    MainForm->tmrAtualiza->stop();
    EXPECT_EQ(platform::bytes::fieldView(ConfigRecord.TradeName), "ANTIGA");
    EXPECT_EQ(logoPath(), copy);
    // The new logo is in memory but not yet in the file. The cancelled dialog saves nothing, and
    // the path reaches the disk with the next save, whatever causes it.
    EXPECT_EQ(storedLogoPath(), QString());
    ASSERT_TRUE(SaveConfigRecord());
    EXPECT_EQ(storedLogoPath(), copy);

    // OK stores the three texts and the two flags.
    g_texts.clear();
    answer([] {
        frmConflogo->edNomeFantasia->setText("CL\u00CDNICA S\u00C3O JO\u00C3O");
        frmConflogo->edRazaoSocial->setText("CLINICA LTDA");
        frmConflogo->edEndereco->setText("RUA 1");
        frmConflogo->ckbTimbrado->setChecked(true);
        frmConflogo->ckbEnvelopeVazado->setChecked(false);
        frmConflogo->btOK->click();
    });
    MainForm->miLogoClick();
    EXPECT_TRUE(g_texts.isEmpty()) << g_texts.join('\n').toStdString();
    // Read from the disk, since ConfigRecord alone would not show that OK has saved it. The trade
    // name lies at offset 10, and its accented letters check the code page on the way out and
    // back.
    const QByteArray file
        = testsupport::readFile(ConfigFilePath(QString::fromLatin1(ConfigFileName)));
    EXPECT_EQ(platform::bytes::fromCp1252(file.mid(10, 41).constData()),
              QStringLiteral("CL\u00CDNICA S\u00C3O JO\u00C3O"));
    EXPECT_EQ(platform::bytes::fieldView(ConfigRecord.CompanyName), "CLINICA LTDA");
    EXPECT_EQ(platform::bytes::fieldView(ConfigRecord.Address), "RUA 1");
    EXPECT_EQ(ConfigRecord.Letterhead, 1);
    EXPECT_EQ(ConfigRecord.WindowEnvelope, 0);

    // "Apagar" closes with OK: an empty logo path and the texts as they stand are stored; the
    // picture stays.
    answer([] {
        frmConflogo->edEndereco->setText("RUA 2");
        frmConflogo->btApagar->click();
    });
    MainForm->miLogoClick();
    EXPECT_EQ(storedLogoPath(), QString());
    EXPECT_EQ(platform::bytes::fieldView(ConfigRecord.Address), "RUA 2");
    EXPECT_TRUE(QFileInfo::exists(copy));

    // A settings file that cannot be written: text 18.
    g_messages.clear();
    answer([] { frmConflogo->btOK->click(); });
    // In place before the dialog opens, because the save happens inside miLogoClick, after the
    // press of OK.
    platform::fs::setWriteFaultHook([](platform::fs::WriteStep) { return false; });
    MainForm->miLogoClick();
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(g_messages, std::vector<int> {18});
}

// --- the registry ----------------------------------------------------------------------------

TEST_F(LoginForms, RegistrySaveChecksInOrderWithTheirFocus)
{
    // Shown without a modal loop, so the handlers can be called directly and return to the test.
    frmCadUsers->Show();
    // Each row mends what the row before it failed on, so the text shows which check comes next:
    // password length, confirmation, code, name, access, registration number. Five characters are
    // too few and six are enough. With no users yet, item 0 is refused (561); items 2 and 4 need a
    // registration number (511). The last row passes them all and is saved (496).
    const struct
    {
        const char *password;
        const char *confirmation;
        const char *code;
        const char *name;
        int item;
        const char *crm;
        bool usersExist;
        int text;
        QWidget *focus;
    } cases[] = {
        {"12345", "12345", "", "", -1, "", false, 494, frmCadUsers->edSenha},
        {"123456", "654321", "", "", -1, "", false, 495, frmCadUsers->edSenha},
        {"123456", "123456", "", "", -1, "", false, 598, frmCadUsers->edCodUser},
        {"123456", "123456", "NEW", "", -1, "", false, 599, frmCadUsers->edNomeUser},
        {"123456", "123456", "NEW", "Novo", 0, "", false, 561, frmCadUsers->cbAcesso},
        {"123456", "123456", "NEW", "Novo", 2, "", true, 511, frmCadUsers->edCRM},
        {"123456", "123456", "NEW", "Novo", 4, "", false, 511, frmCadUsers->edCRM},
        {"1234567", "1234567", "NEW", "Novo", 1, "", true, 496, nullptr},
    };
    int row = 0;
    for (const auto &c : cases) {
        frmCadUsers->FormActivate();
        frmCadUsers->edSenha->setText(QString::fromLatin1(c.password));
        frmCadUsers->edConfirmaSenha->setText(QString::fromLatin1(c.confirmation));
        frmCadUsers->edCodUser->setText(QString::fromLatin1(c.code));
        frmCadUsers->edNomeUser->setText(QString::fromLatin1(c.name));
        frmCadUsers->edCRM->setText(QString::fromLatin1(c.crm));
        frmCadUsers->cbAcesso->setCurrentIndex(c.item);
        // Set after FormActivate, so that the row's own value is the one btOKClick finds.
        frmCadUsers->RegistryUsersExist = c.usersExist ? 1 : 0;
        frmCadUsers->btOKClick();
        EXPECT_EQ(g_messages, std::vector<int>({c.text})) << "row " << row;
        // The saved row has no field to return to, so its focus is not checked.
        if (c.focus) {
            EXPECT_EQ(frmCadUsers->focusWidget(), c.focus) << "row " << row;
        }
        g_messages.clear();
        ++row;
    }
    // Looked up in lower case although "NEW" was typed, and the rights of 3 belong to item 1 of
    // the last row.
    const auto stored = shell::findUser(*MainForm->tbUsers, QStringLiteral("new"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Rights, 3);
    frmCadUsers->Hide();
}

TEST_F(LoginForms, RegistryLooksUpAndKeepsTheRegistrationNumber)
{
    addUser("MEDICO", "Dr. Paulo", "CRM 123", 2, "antiga1");
    frmCadUsers->Show();
    frmCadUsers->edCodUser->setText(QStringLiteral("medico"));
    // Called directly in place of the focus leaving the code field, which is when the dialog looks
    // the user up.
    frmCadUsers->edCodUserExit();
    EXPECT_EQ(g_messages, std::vector<int>({493}));
    EXPECT_EQ(frmCadUsers->edNomeUser->text(), QStringLiteral("Dr. Paulo"));
    EXPECT_EQ(frmCadUsers->edCRM->text(), QStringLiteral("CRM 123"));
    EXPECT_EQ(frmCadUsers->cbAcesso->currentIndex(), 2);
    EXPECT_STREQ(frmCadUsers->UserBuffer.Code, "MEDICO");

    // Saved again with the registration field left empty: the stored number stays.
    g_messages.clear();
    frmCadUsers->edCRM->clear();
    // Item 1 can be saved with no registration number typed; items 2 and 4 would be stopped by the
    // check for it.
    frmCadUsers->cbAcesso->setCurrentIndex(1);
    frmCadUsers->edSenha->setText(QStringLiteral("nova123"));
    frmCadUsers->edConfirmaSenha->setText(QStringLiteral("nova123"));
    frmCadUsers->btOKClick();
    EXPECT_EQ(g_messages, std::vector<int>({496}));
    const auto stored = shell::findUser(*MainForm->tbUsers, QStringLiteral("MEDICO"));
    ASSERT_TRUE(stored);
    EXPECT_STREQ(stored->Crm, "CRM 123");
    // The rights went from 7 to 3 while the number stayed, so the record was really written again
    // and not just left as it was.
    EXPECT_EQ(stored->Rights, 3);

    // An unknown code shows nothing.
    g_messages.clear();
    frmCadUsers->edCodUser->setText(QStringLiteral("other"));
    frmCadUsers->edCodUserExit();
    EXPECT_TRUE(g_messages.empty());
    frmCadUsers->Hide();
}

TEST_F(LoginForms, RegistryRemovalAsksAndKeepsTheLastAdministrator)
{
    addUser("ADM", "Adm", "", 3, "adm1234");
    addUser("VER", "Ver", "", 0, "ver1234");
    frmCadUsers->Show();
    frmCadUsers->edCodUser->setText(QStringLiteral("adm"));
    // ADM is the one administrator here; VER does not count. The answer is mrYes, so it is the
    // rule and not a "no" that keeps the user.
    frmCadUsers->btRemoveUserClick();
    EXPECT_EQ(g_messages, std::vector<int>({-1})) << "the last administrator stays";
    EXPECT_TRUE(shell::findUser(*MainForm->tbUsers, QStringLiteral("ADM")));

    g_messages.clear();
    g_answer = mrNo;
    frmCadUsers->edCodUser->setText(QStringLiteral("ver"));
    frmCadUsers->btRemoveUserClick();
    EXPECT_EQ(g_messages, std::vector<int>({-1})) << "only the question";
    EXPECT_TRUE(shell::findUser(*MainForm->tbUsers, QStringLiteral("VER")));

    g_messages.clear();
    g_answer = mrYes;
    // The code is still in the field from the refused question; this time the answer is yes. The
    // question is followed by text 496, which confirms the removal.
    frmCadUsers->btRemoveUserClick();
    EXPECT_EQ(g_messages, std::vector<int>({-1, 496}));
    EXPECT_FALSE(shell::findUser(*MainForm->tbUsers, QStringLiteral("VER")));
    EXPECT_TRUE(frmCadUsers->isVisible()) << "the dialog stays open";

    g_messages.clear();
    frmCadUsers->btRemoveUserClick();
    EXPECT_TRUE(g_messages.empty()) << "an unknown code: nothing";
    frmCadUsers->Hide();
}

TEST_F(LoginForms, SignaturePictureIsCopiedShownAndDeletedUnderTheMappedName)
{
    const QString source = platform::fs::joinPath(platform::fs::dataRoot(), "assinatura.bmp");
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(source, "BMP"));
    QString proposed;
    // Notes the path offered as a start and always picks the prepared picture, so the test sees
    // both the proposal and the copy.
    frmCadUsers->dlgAssina = [&](const QString &start) {
        proposed = start;
        return source;
    };
    frmCadUsers->Show();
    frmCadUsers->edNomeUser->setText(QStringLiteral("../Dr. Ana"));
    frmCadUsers->btLoadLogoClick();
    // Dots and the slash of the name become underscores: "../Dr. Ana" turns into "___Dr_ Ana", the
    // space staying. Without this the name would point out of the data folder.
    const QString target = platform::fs::joinPath(dataFolder(), "___Dr_ Ana.BMP");
    EXPECT_EQ(proposed, target);
    EXPECT_TRUE(QFile::exists(target));
    // The 200 x 100 picture is shown at 0.8 of its size, again keeping its proportions.
    EXPECT_EQ(frmCadUsers->imAssina->geometry(), QRect(160, 26, 160, 80));

    frmCadUsers->btApagarClick();
    EXPECT_FALSE(QFile::exists(target));
    // An empty name does nothing.
    proposed.clear();
    frmCadUsers->edNomeUser->clear();
    frmCadUsers->btLoadLogoClick();
    // The choice of a file is not even offered, as there would be no name to store the picture
    // under.
    EXPECT_TRUE(proposed.isEmpty());
    frmCadUsers->Hide();
}

TEST_F(LoginForms, UsarSenhasIsStoredOnlyByAnOkOfTheRegistry)
{
    ConfigRecord.LoginRequired = 0;
    CurrentUser.Rights = 15;
    const QString talmoDat = ConfigFilePath(QString::fromLatin1(ConfigFileName));
    // Absent from the start, so that its existence later shows that a save took place.
    QFile::remove(talmoDat);

    // Ticked and cancelled: nothing changes.
    QTimer::singleShot(0, frmCadUsers, [] {
        frmCadUsers->ckbUsarSenhas->setChecked(true);
        frmCadUsers->btCancel->click();
    });
    MainForm->miSenhasClick();
    EXPECT_EQ(ConfigRecord.LoginRequired, 0);
    EXPECT_FALSE(QFile::exists(talmoDat));

    // Ticked with no way in for an administrator: login stays off (text 561).
    QTimer::singleShot(0, frmCadUsers, [] {
        frmCadUsers->ckbUsarSenhas->setChecked(true);
        frmCadUsers->btApagar->click();
    });
    MainForm->miSenhasClick();
    EXPECT_EQ(ConfigRecord.LoginRequired, 0);
    // No user is registered at this point. Switching the login on now would shut everyone out, so
    // the switch is refused and stays at 0.
    EXPECT_EQ(g_messages, std::vector<int>({561}));

    // Ticked and a first administrator added: login on, saved.
    g_messages.clear();
    QTimer::singleShot(0, frmCadUsers, [] {
        frmCadUsers->ckbUsarSenhas->setChecked(true);
        frmCadUsers->edCodUser->setText(QStringLiteral("ADM"));
        frmCadUsers->edNomeUser->setText(QStringLiteral("Administrador"));
        frmCadUsers->cbAcesso->setCurrentIndex(3);
        frmCadUsers->edSenha->setText(QStringLiteral("adm1234"));
        frmCadUsers->edConfirmaSenha->setText(QStringLiteral("adm1234"));
        frmCadUsers->btOK->click();
        // A refused save leaves the dialog open, and the modal call would then not return.
        if (frmCadUsers->isVisible())
            frmCadUsers->close();
    });
    MainForm->miSenhasClick();
    EXPECT_EQ(g_messages, std::vector<int>({496}));
    EXPECT_EQ(ConfigRecord.LoginRequired, 1);
    const QByteArray saved = testsupport::readFile(talmoDat);
    // The size is checked first because the next line reads a byte far into the file.
    ASSERT_EQ(saved.size(), int(ConfigRecordSize));
    // The byte at offset 4841 holds the login switch; the same byte is read again at the end to
    // tell the file from the memory.
    EXPECT_EQ(saved[4841], 1);

    // A settings file that cannot be written: text 18; the switch stays in memory.
    g_messages.clear();
    // Opening fails and the other steps would succeed, so the write stops before anything has been
    // changed.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep s) { return s != platform::fs::WriteStep::Open; });
    QTimer::singleShot(0, frmCadUsers, [] {
        frmCadUsers->ckbUsarSenhas->setChecked(false);
        frmCadUsers->btApagar->click();
    });
    MainForm->miSenhasClick();
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(g_messages, std::vector<int>({18}));
    EXPECT_EQ(ConfigRecord.LoginRequired, 0);
    EXPECT_EQ(testsupport::readFile(talmoDat)[4841], 1) << "the previous file is kept";
}

} // namespace

// --- Enter and the window titles -----------------------------------------------------------------

TEST_F(LoginForms, EnterPressesTheOkButtonOfLoginAndRegistry)
{
    createPatientsTable();
    addUser("ADMIN", "Ana", "", 3, "segredo1");
    MainForm->tbUsers->close();
    // Describes one key press: where the focus is, which texts must follow and what the window's
    // modal result must be afterwards.
    struct Case
    {
        const char *field;
        TForm *window;
        QWidget *widget;
        std::vector<int> messages; // what the OK handler says: it ran
        int result;
    };
    // The texts show whose handler ran: 485 is the login refusing an unknown code, 494 the
    // registry refusing a password that is too short. With the focus on Cancel, Enter must press
    // that button instead, so no text appears.
    const Case cases[] = {
        {"login code", frmAbertura, frmAbertura->edCodUser, {485}, mrNone},
        {"login password", frmAbertura, frmAbertura->edSenha, {485}, mrNone},
        {"registry name", frmCadUsers, frmCadUsers->edNomeUser, {494}, mrNone},
        {"registry confirmation", frmCadUsers, frmCadUsers->edConfirmaSenha, {494}, mrNone},
        {"registry access list", frmCadUsers, frmCadUsers->cbAcesso, {494}, mrNone},
        {"registry with Cancel focused", frmCadUsers, frmCadUsers->btCancel, {}, mrCancel},
    };
    for (const Case &c : cases) {
        c.window->Show();
        if (c.window == frmAbertura) {
            frmAbertura->edCodUser->setText(QStringLiteral("nobody"));
            frmAbertura->edSenha->setText(QStringLiteral("errada1"));
        } else {
            // Three characters, fewer than the six needed, so the OK handler stops at its first
            // check and nothing is saved.
            frmCadUsers->edSenha->setText(QStringLiteral("123"));
            frmCadUsers->edConfirmaSenha->setText(QStringLiteral("123"));
        }
        // Cleared after the fields are filled, so that just the boxes caused by the key press are
        // compared.
        g_messages.clear();
        c.widget->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(c.widget, Qt::Key_Return);
        EXPECT_EQ(g_messages, c.messages) << c.field;
        EXPECT_EQ(c.window->ModalResult(), c.result) << c.field;
        c.window->Hide();
    }
}

TEST_F(LoginForms, WindowTitlesStandAsTheProgramSetsThem)
{
    // No display name: the window system is given each title as it stands, without " - TALMO"
    // behind it (a display name set would stay when the application name changes).
    const QString name = QCoreApplication::applicationName();
    setProgramName(QStringLiteral("TALMO"));
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    // Qt falls back to the application name while no display name is set. Seeing "probe" here
    // means that setProgramName has set none.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    setProgramName(name);

    // A message box of the program, shown for real.
    setMessageBoxHook({});
    QString boxTitle;
    // The real box blocks messageBox until it is closed, so the timer has to be queued first; it
    // reads the title and then closes the box.
    QTimer::singleShot(0, [&boxTitle] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            boxTitle = box->windowTitle();
            box->close();
        }
    });
    messageBox(MainForm, uiText(485), uiText(16), MsgIcon::Error);
    // The hook is installed once for the suite, so it must be back before another test runs; a
    // real box would wait for a click that never comes.
    setMessageBoxHook([](const QString &text, const QString &, MsgIcon, MsgButtons buttons) {
        g_messages.push_back(textNumber(text));
        return buttons == MsgButtons::Ok ? mrOk : g_answer;
    });
    EXPECT_EQ(boxTitle, QStringLiteral("Mensagem de Erro"));

    ConfigRecord.LoginRequired = 0;
    frmAbertura->Show();
    EXPECT_EQ(frmAbertura->windowTitle(), QStringLiteral("TALMO - Abertura"));
    frmAbertura->Hide();
}

TEST_F(LoginForms, DialogsHaveNoMinimiseOrMaximiseAndTheAboutBoxIsFixed)
{
    // The casts give the list one element type, since the two dialogs have different classes.
    for (TForm *dialog : {static_cast<TForm *>(frmSobre), static_cast<TForm *>(frmCadUsers)}) {
        const Qt::WindowFlags flags = dialog->windowFlags();
        // This hint makes Qt take the title bar buttons from the individual flags and not from the
        // platform's defaults; without it the missing flags below would not keep the buttons away.
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint) << dialog->metaObject()->className();
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << dialog->metaObject()->className();
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << dialog->metaObject()->className();
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << dialog->metaObject()->className();
    }
    // Equal smallest and largest sizes leave the user nothing to resize.
    EXPECT_EQ(frmSobre->minimumSize(), frmSobre->maximumSize());
}
