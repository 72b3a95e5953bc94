// The system settings dialog behind "Configurar > Sistema" and the "Telemedicina" command.
#include "exchange/forms/frm_tele_med.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/fs/write_seam.h"
#include "platform/ui/folder_chooser.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/main_form.h"
#include "shell/forms/start_notices.h"
#include "shell/own_text.h"
#include "shell/system_checks.h"
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/frm_dados_exame.h"
#include "tests/support/forms/settings_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using testsupport::T;
using testsupport::WhenShown;

// Resolves a name under the program's data folder, so the tests name the same DADOS, TEMPREDE and
// GRAVACOES folders as the code under test.
QString place(const QString &name)
{
    return platform::fs::dataPath(name);
}

// Creates the folder, one empty table per schema, and then one patient row per key, named after
// its key. It gives up with false at the first step that fails, and the error text is dropped, so
// callers must assert on the result.
bool makeTables(const QString &folder, const QList<int> &patientKeys)
{
    QString error;
    if (!platform::fs::makeFolder(folder, &error))
        return false;
    // Tables for all the schemas are made, not just the patients, because the main form opens its
    // exam and other tables in the same folder.
    for (const platform::dbase::TableSchema *schema : store::allSchemas())
        if (!platform::dbase::createTable(folder, *schema, &error))
            return false;
    platform::dbase::Cursor p;
    store::setUpPacientes(p);
    if (!p.setDatabaseFolder(folder) || !p.open())
        return false;
    // Rows go in following the list, so the last key given is also the last record; key 9 becomes
    // "PACIENTE 9".
    for (int key : patientKeys)
        if (!p.appendRecord({key, QStringLiteral("PACIENTE %1").arg(key)}))
            return false;
    return true;
}

// Starts each test with the main form on its patients page, its tables open over DADOS with
// patients 1 to 3, and the exams linked to the current patient through IdPaciente. Tests that need
// another page, link or folder change that state themselves.
class SystemSettings : public testsupport::SettingsFixture
{
protected:
    SystemSettings()
        : SettingsFixture(CopyLeadLabelsToHeader)
    { }

    void SetUp() override
    {
        // A fatal failure inside the base SetUp only leaves that function; this wrapper makes it
        // stop here too, before the lines below use forms and folders that were not set up.
        ASSERT_NO_FATAL_FAILURE(SettingsFixture::SetUp());
        ASSERT_TRUE(makeTables(place("DADOS"), {1, 2, 3}));
        // The steps build on each other: the tables must exist before the form is pointed at their
        // folder, be pointed there before they are opened, and both be open before the link is
        // made.
        MainForm->Notebook->setCurrentIndex(0);
        MainForm->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
        ASSERT_TRUE(
            MainForm->tbExames->setMaster(MainForm->tbPacientes, QStringLiteral("IdPaciente")));
        // Clears what the opening steps may have written, so a status text found later comes from
        // the command under test.
        MainForm->stRodape->clearMessage();
    }

    void TearDown() override
    {
        // Dialogs, tables and timer are put to rest before the base TearDown, so no open table or
        // timer tick of the main form reaches into what it takes down.
        frmTeleMed->Hide();
        frmCamposId->Hide();
        for (auto *t :
             {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos, MainForm->tbUsers})
            t->close();
        MainForm->tmrAtualiza->stop();
        SettingsFixture::TearDown();
    }

    // Runs "Sistema" with act on the shown dialog; false when it never came up.
    static bool runSystem(const std::function<void(TfrmCamposId &)> &act)
    {
        // The action has to be armed before the click, since the command returns only after the
        // dialog has closed. The action must therefore close the dialog itself, through OK or
        // Cancel, and the results can be checked as soon as this method returns.
        WhenShown when(frmCamposId, [act] { act(*frmCamposId); });
        MainForm->miCamposClick();
        return when.shown;
    }

    // Runs "Telemedicina" with act on the shown dialog; false when it never came up.
    static bool runTelemedicine(const std::function<void(TfrmTeleMed &)> &act)
    {
        // Works like runSystem: armed first, then the command runs until the action has closed the
        // dialog.
        WhenShown when(frmTeleMed, [act] { act(*frmTeleMed); });
        MainForm->miTelemedicinaClick();
        return when.shown;
    }
};

} // namespace

// Calls the validation directly, without pressing OK, so nothing is saved or reopened between
// cases. A refused row differs from an accepted one in a single entry, which ties the message and
// the focused field to that entry.
TEST_F(SystemSettings, ChecksInTheirOrderWithTheirFocusedField)
{
    const QString temprede = place("TEMPREDE");
    const QString gravacoes = place("GRAVACOES");
    const QString db = place("DADOS"), exams = place("EXAMES"), backup = root->file("BKP");
    // The values index the fields array in the loop below, so both must keep the same order. None
    // maps to the OK button, which holds the focus before each check.
    enum Field { None, Db, Bk, Ex, St };
    struct Case
    {
        // The operation and backupMoment members are combo box indexes: operation 0 is local and 1
        // is network, and backupMoment 0 means no backup. The text member is the number of the
        // expected message, with 0 for settings that are accepted.
        const char *name;
        int operation, backupMoment;
        QString database, backupDir, examDir, acronym;
        int text;
        Field field;
    };
    // Some rules depend on the combos. An empty backup folder is refused with 58 for moments 1 and
    // 2 but passes for 0, and TEMPREDE as database gives 60 with operation 1 but passes with 0.
    // Folders are compared as places, not as text: "tempREDE", "tempREDE/" and "DADOS/../TEMPREDE"
    // all count as the same one. For the acronym, an empty one or a "|" gives 530, while a blank,
    // an accent, a slash, a colon or a final dot gives 620; a dot inside, as in "A.B", passes.
    const Case cases[] = {
        {"all good", 1, 1, db, backup, exams, QStringLiteral("CLIN-2"), 0, None},
        {"empty database folder", 0, 0, QString(), backup, exams, QStringLiteral("A"), 58, Db},
        {"database folder with *", 0, 0, db + QStringLiteral("/a*"), backup, exams,
         QStringLiteral("A"), 58, Db},
        {"database folder Windows-1252 lacks", 0, 0, db + QStringLiteral("/\u0142"), backup, exams,
         QStringLiteral("A"), 58, Db},
        {"empty backup, local", 0, 1, db, QString(), exams, QStringLiteral("A"), 58, Bk},
        {"empty backup, network", 1, 2, db, QString(), exams, QStringLiteral("A"), 58, Bk},
        {"empty backup, no backup", 1, 0, db, QString(), exams, QStringLiteral("A"), 0, None},
        {"empty exam folder", 0, 0, db, backup, QString(), QStringLiteral("A"), 58, Ex},
        {"fallback as database, network", 1, 0, root->file("tempREDE"), backup, exams,
         QStringLiteral("A"), 60, Db},
        {"fallback/ as database, network", 1, 0, root->file("tempREDE/"), backup, exams,
         QStringLiteral("A"), 60, Db},
        {"fallback via .. as database, network", 1, 0, root->file("DADOS/../TEMPREDE"), backup,
         exams, QStringLiteral("A"), 60, Db},
        {"fallback as database, local", 0, 0, root->file("tempREDE"), backup, exams,
         QStringLiteral("A"), 0, None},
        {"fallback as backup", 1, 1, db, temprede, exams, QStringLiteral("A"), 321, Bk},
        {"fallback as backup, local", 0, 1, db, temprede + u'/', exams, QStringLiteral("A"), 321,
         Bk},
        {"database as backup", 1, 2, db, db.toUpper(), exams, QStringLiteral("A"), 321, Bk},
        {"fallback as exams, network", 1, 0, db, backup, temprede, QStringLiteral("A"), 432, Ex},
        {"fallback as exams, local", 0, 0, db, backup, temprede, QStringLiteral("A"), 0, None},
        {"recordings as exams, local", 0, 0, db, backup, gravacoes, QStringLiteral("A"), 432, Ex},
        {"empty acronym", 0, 0, db, backup, exams, QString(), 530, St},
        {"acronym with |", 0, 0, db, backup, exams, QStringLiteral("A|B"), 530, St},
        {"acronym with a blank", 0, 0, db, backup, exams, QStringLiteral("A B"), 620, St},
        {"accented acronym", 0, 0, db, backup, exams, QStringLiteral("A\u00c7"), 620, St},
        {"acronym with /", 0, 0, db, backup, exams, QStringLiteral("A/B"), 620, St},
        {"acronym with \\", 0, 0, db, backup, exams, QStringLiteral("A\\B"), 620, St},
        {"acronym with :", 0, 0, db, backup, exams, QStringLiteral("A:B"), 620, St},
        {"acronym ending in .", 0, 0, db, backup, exams, QStringLiteral("CLIN."), 620, St},
        {"acronym ST_1", 0, 0, db, backup, exams, QStringLiteral("ST_1"), 0, None},
        {"acronym A.B", 0, 0, db, backup, exams, QStringLiteral("A.B"), 0, None},
        {"acronym A&B", 0, 0, db, backup, exams, QStringLiteral("A&B"), 0, None},
    };
    // The dialog is shown without its command and the events are processed, so that its fields can
    // take the focus.
    frmCamposId->Show();
    QApplication::processEvents();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmCamposId &d = *frmCamposId;
        d.cbOperaRede->setCurrentIndex(c.operation);
        d.cbBackup->setCurrentIndex(c.backupMoment);
        d.edDirACCESS->setText(c.database);
        d.edBackup->setText(c.backupDir);
        d.edDirDefaultGrava->setText(c.examDir);
        d.edLocalEquip->setText(c.acronym);
        // Puts the focus back on a known widget, so a field focused by the previous case cannot
        // pass for the result of this one; an accepted case must leave it on OK.
        d.btOK->setFocus();
        boxes.clear();
        const bool ok = d.ValidateSystemConfig();
        EXPECT_EQ(ok, c.text == 0);
        // Requires exactly one message for a refusal, so the validation has to stop at the first
        // check that fails.
        EXPECT_EQ(boxes, c.text ? QStringList({T(c.text)}) : QStringList());
        QWidget *const fields[]
            = {d.btOK, d.edDirACCESS, d.edBackup, d.edDirDefaultGrava, d.edLocalEquip};
        // Asks the dialog for its own focus widget, which does not depend on the window being the
        // active one on the desktop.
        EXPECT_EQ(d.focusWidget(), fields[c.field]);
    }
    frmCamposId->Hide();
}

// Follows one OK through the places it must reach: the settings file, the menu texts, the column
// heading of the patient list, and the timer and table link that the command suspends.
TEST_F(SystemSettings, SpanishTakesEffectAtOnceAndIsStored)
{
    ASSERT_TRUE(runSystem([](TfrmCamposId &d) {
        EXPECT_EQ(d.windowTitle(), T(47));
        EXPECT_EQ(d.cbIdioma->currentIndex(), 0);
        // Eight characters is exactly the length of the default acronym "LOCAL001".
        EXPECT_EQ(d.edLocalEquip->maxLength(), 8);
        EXPECT_EQ(d.edDirACCESS->maxLength(), 599);
        EXPECT_FALSE(d.pnCount->isVisible());
        d.cbIdioma->setCurrentIndex(1); // "Espanhol"
        // The label typed here must come back as the heading of column 2 in the patient list. Its
        // accented letter also shows that the text survives the conversion.
        d.edCampo1->setText(QStringLiteral("Prontu\u00e1rio"));
        d.btOK->click();
    }));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // The language is kept as one byte holding the combo index, so "Espanhol" is stored as 1.
    EXPECT_EQ(settingsFile()[2436], char(1));
    // The language tables hold Windows-1252 bytes and must be decoded before they are compared
    // with a widget's text.
    EXPECT_EQ(MainForm->miCampos->text(), platform::bytes::fromCp1252(Tabespan[13]));
    EXPECT_EQ(MainForm->cmdConfig->title(), platform::bytes::fromCp1252(Tabespan[6]));
    EXPECT_EQ(MainForm->dsPacientes->headerData(2, Qt::Horizontal).toString(),
              QStringLiteral("Prontu\u00e1rio"));
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    EXPECT_EQ(MainForm->tbExames->master(), MainForm->tbPacientes);
}

// The language switch comes before the save: a settings file that cannot be written is told in
// the language just chosen, and the choice holds for this session.
TEST_F(SystemSettings, AFailedSaveIsToldInTheLanguageJustChosen)
{
    // The hook answers false to make a step fail. Only the Write step on a path ending in
    // TALMO.DAT fails; other steps and other files go on as usual.
    platform::fs::setWritePathFaultHook([](platform::fs::WriteStep step, const QString &path) {
        return step != platform::fs::WriteStep::Write || !path.endsWith(QLatin1String("TALMO.DAT"));
    });
    const bool shown = runSystem([](TfrmCamposId &d) {
        d.cbIdioma->setCurrentIndex(2); // "Inglês"
        d.btOK->click();
    });
    // The hook is removed before the first assertion, because ASSERT_TRUE leaves the test on
    // failure and would otherwise leave the hook in place.
    platform::fs::setWritePathFaultHook({});
    ASSERT_TRUE(shown);
    EXPECT_EQ(boxes, QStringList {platform::bytes::fromCp1252(Tabingle[18])});
    // The record in memory keeps the new language although the file could not be written.
    EXPECT_EQ(ConfigRecord.Language, 2);
    EXPECT_EQ(uiText(18), platform::bytes::fromCp1252(Tabingle[18]));
    EXPECT_EQ(ownText(OwnTextId::NoPrinter), QStringLiteral("No printer is installed."));
    // The language is global state, so it is set back to the first one for the tests that follow.
    SelectLanguage(0);
}

TEST_F(SystemSettings, AnotherDatabaseFolderReopensTheMainTablesThere)
{
    const QString other = root->file("OUTRA");
    ASSERT_TRUE(makeTables(other, {4, 9}));
    // Remembered for the check further down: the users table must not follow the other three to
    // the new folder.
    const QString usersFolder = MainForm->tbUsers->databaseFolder();
    // A value other than 60, so that the restart of the countdown can be seen.
    MaintenanceCountdown = 5;
    ASSERT_TRUE(runSystem([&](TfrmCamposId &d) {
        EXPECT_EQ(MainForm->tbExames->master(), nullptr) << "no detail while the dialog works";
        EXPECT_FALSE(MainForm->tmrAtualiza->isActive());
        d.edDirACCESS->setText(other);
        d.btOK->click();
    }));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // OUTRA was built by makeTables with patients 4 and 9, so the main form has valid tables to
    // open there.
    for (auto *t : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
        EXPECT_EQ(t->databaseFolder(), other);
        EXPECT_TRUE(t->isOpen());
    }
    EXPECT_EQ(MainForm->tbUsers->databaseFolder(), usersFolder);
    // The number in the status text is the highest key, not a count of rows: the folder holds only
    // patients 4 and 9, yet the text says 9. The current patient is that last one as well.
    EXPECT_EQ(MainForm->stRodape->currentMessage(),
              QStringLiteral("Existem 9 pacientes cadastrados"));
    EXPECT_EQ(CurrentPatientId, 9);
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_EQ(MainForm->tbExames->master(), MainForm->tbPacientes);
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
}

// OK opens the same tables again: the rows chosen stay chosen on both pages, so "Novo Exame"
// goes on with the chosen patient; tables made again (keys given anew) start at the first row.
TEST_F(SystemSettings, OKKeepsTheChosenRowsOfTheSameTables)
{
    {
        // The cursor lives in its own block, so it is gone before the dialog closes and reopens
        // the same tables. The id E2 is used twice, for patients 2 and 3, so an exam is identified
        // only by IdExame and IdPaciente together.
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        for (const auto &[id, patient] :
             {std::pair {"E1", 1}, std::pair {"E2", 2}, std::pair {"E3", 2}, std::pair {"E2", 3}})
            ASSERT_TRUE(exams.append() && exams.setFieldText("IdExame", QString::fromLatin1(id))
                        && exams.setFieldInt("IdPaciente", patient) && exams.post());
    }
    struct Case
    {
        // The last three members are the expected rows after OK: the current patient, the current
        // exam, and the patient that exam belongs to.
        const char *name;
        int page;
        bool remade; // the rebuild or the conversion closed the tables to make them again
        qint64 patient;
        const char *exam;
        qint64 examPatient;
    };
    // On the exams page the two tables stand on unrelated rows, patient 2 and exam E2 of patient
    // 3, and both must be kept. With the tables made again, the same start from patient 2 and E3
    // ends at patient 1 and E1.
    const Case cases[] = {
        {"patients page", 0, false, 2, "E3", 2},
        {"exams page", 1, false, 2, "E2", 3},
        {"patients page, tables made again", 0, true, 1, "E1", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainForm->Notebook->setCurrentIndex(c.page);
        // The patients page shows only the exams of the current patient; the exams page shows them
        // all, so the link is removed there.
        ASSERT_TRUE(MainForm->tbExames->setMaster(c.page == 0 ? MainForm->tbPacientes : nullptr,
                                                  QStringLiteral("IdPaciente")));
        // The patient is located first, because with the link in place E3 can be found only while
        // patient 2 is current.
        ASSERT_TRUE(MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), 2, false));
        // Without the link the id alone would not do: E2 of patient 2 was added before E2 of
        // patient 3, so the search needs both key fields.
        if (c.page == 0)
            ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame"), "E3", false));
        else
            ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame;IdPaciente"),
                                                   QVariantList {"E2", 3}, false));
        ASSERT_TRUE(runSystem([&](TfrmCamposId &d) {
            QString error;
            // Closing the tables through the dialog's own method is what marks them as made again,
            // so the following OK must not look for the old rows.
            if (c.remade) {
                EXPECT_TRUE(d.CloseTablesForDatabaseDir(&error)) << error.toStdString();
            }
            d.btOK->click();
        }));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        EXPECT_EQ(MainForm->tbPacientes->fieldInt(QStringLiteral("IdPaciente")), c.patient);
        EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("IdExame")),
                  QString::fromLatin1(c.exam));
        EXPECT_EQ(MainForm->tbExames->fieldInt(QStringLiteral("IdPaciente")), c.examPatient);
        // A new exam is started from the chosen patient only on the patients page, so the
        // remaining steps apply there alone.
        if (c.page != 0)
            continue;
        QString formFor;
        // Copies the patient name while the exam form is up and then cancels it, so the form
        // closes and the command can return. The name shows which patient the new exam would have
        // been given to.
        WhenShown form(frmDadosExame, [&] {
            formFor = frmDadosExame->stPaciente->text();
            frmDadosExame->SetModalResult(platform::ui::mrCancel);
        });
        MainForm->cmdMonitClick();
        EXPECT_TRUE(form.shown);
        EXPECT_EQ(formFor, QStringLiteral("PACIENTE %1").arg(c.patient));
    }
}

// The counterpart of the patients page: there OK sets the link and rewrites the status text, while
// here both must stay as they were and only the timer starts again.
TEST_F(SystemSettings, OnTheExamsPageTheLinkAndTheStatusTextStay)
{
    MainForm->Notebook->setCurrentIndex(1);
    ASSERT_TRUE(MainForm->tbExames->setMaster(nullptr, QString()));
    MainForm->stRodape->showMessage(QStringLiteral("status"));
    ASSERT_TRUE(runSystem([](TfrmCamposId &d) { d.btOK->click(); }));
    EXPECT_EQ(MainForm->tbExames->master(), nullptr);
    EXPECT_EQ(MainForm->stRodape->currentMessage(), QStringLiteral("status"));
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
}

// A failed opening must not skip the restoring steps, or the main form would be left without its
// refresh timer and with exams no longer tied to the patient.
TEST_F(SystemSettings, AFolderWithoutTablesShowsTheErrorAndRestoresTimerAndLink)
{
    const QString empty = root->file("VAZIA");
    // The folder itself exists, so the failure comes from the tables it lacks and not from a bad
    // path.
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(runSystem([&](TfrmCamposId &d) {
        d.edDirACCESS->setText(empty);
        d.btOK->click();
    }));
    ASSERT_EQ(boxes.size(), 1);
    // Only the presence of a text is checked, since its wording is that of the opening error.
    EXPECT_FALSE(boxes[0].isEmpty());
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    EXPECT_EQ(MainForm->tbExames->master(), MainForm->tbPacientes);
}

TEST_F(SystemSettings, BothCommandsNeedTheAdministratorRight)
{
    const auto runTeleMed = [] {
        WhenShown when(frmTeleMed, [] { frmTeleMed->btCancelar->click(); });
        MainForm->miTelemedicinaClick();
        return when.shown;
    };
    // The last value is 7: even all three lower bits together do not make up for the administrator
    // right.
    for (const int32_t rights : {2, 4, 2 | 4 | 1}) {
        SCOPED_TRACE(rights);
        ConfigRecord.LoginRequired = 1;
        CurrentUser.Rights = rights;
        // The timer is started anew for each value, so finding it active afterwards shows that the
        // refusal came before the command stopped it.
        MainForm->tmrAtualiza->start();
        boxes.clear();
        // False here means the dialog never came up; the click on Cancel is only there to close it
        // should it appear. Each refused command adds one message 489, hence two per round.
        EXPECT_FALSE(runSystem([](TfrmCamposId &d) { d.btCancel->click(); }));
        EXPECT_FALSE(runTeleMed());
        EXPECT_EQ(boxes, QStringList({T(489), T(489)}));
        EXPECT_TRUE(MainForm->tmrAtualiza->isActive()) << "a refused command leaves the timer";
    }
    // Login is still required at this point, so it is the right alone that now lets both commands
    // through.
    CurrentUser.Rights = RightAdmin;
    EXPECT_TRUE(runSystem([](TfrmCamposId &d) { d.btCancel->click(); }));
    EXPECT_TRUE(runTeleMed());
}

TEST_F(SystemSettings, TheDatabaseChooserStartsInItsLastChoice)
{
    const QString first = root->file("ESCOLHA1"), second = root->file("ESCOLHA2");
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    QStringList starts;
    // Answers for three clicks in turn; the empty optional stands for a cancelled chooser. A
    // fourth click would find the list empty, and takeFirst does not allow that.
    QList<std::optional<QString>> answers = {first, second, std::nullopt};
    platform::ui::setFolderChooserHook([&](const QString &caption, const QString &start) {
        EXPECT_EQ(caption, T(436));
        starts << start;
        return answers.takeFirst();
    });
    frmCamposId->Show();
    QApplication::processEvents();
    TfrmCamposId &d = *frmCamposId;
    d.btSelDirD->click();
    EXPECT_EQ(d.edDirACCESS->text(), first);
    // Text typed into the field must not move the chooser: the second click still starts in the
    // first folder chosen.
    d.edDirACCESS->setText(root->file("typed by hand"));
    d.btSelDirD->click();
    EXPECT_EQ(d.edDirACCESS->text(), second);
    d.btSelDirD->click(); // cancelled
    EXPECT_EQ(d.edDirACCESS->text(), second);
    ASSERT_EQ(starts.size(), 3);
    // Only the second and third starts are compared, as they follow from choices made in this
    // test. The third is the folder from the second click, and the cancel after it leaves the
    // field unchanged.
    EXPECT_EQ(starts[1], first);
    EXPECT_EQ(starts[2], second);
    frmCamposId->Hide();
}

// Tests the chooser on its own, without the forms. It remembers its last choice but checks at each
// start that the folder still exists, and falls back to the home folder when it does not.
TEST(FolderChooser, StartsAtHomeFirstAndWhenTheLastChoiceIsGone)
{
    testsupport::TempRoot root;
    const QString gone = root.file("gone");
    ASSERT_TRUE(QDir().mkpath(gone));
    platform::ui::FolderChooser chooser;
    EXPECT_EQ(chooser.startFolder(), QDir::homePath());
    platform::ui::setFolderChooserHook(
        [&](const QString &, const QString &) { return std::optional<QString>(gone); });
    EXPECT_EQ(chooser.choose(nullptr, QStringLiteral("x")), gone);
    EXPECT_EQ(chooser.startFolder(), gone);
    // The remembered folder is deleted behind the chooser's back, so the same call that returned
    // it a moment ago must now answer with the home folder.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_EQ(chooser.startFolder(), QDir::homePath());
    // The lambda refers to a local variable of this test, so the hook must be gone before the test
    // ends.
    platform::ui::setFolderChooserHook({});
}

TEST_F(SystemSettings, TelemedicineStoresItsFoldersAndIcons)
{
    // A station with an acronym of its own (the default one is told of, as tested below).
    platform::bytes::setField(ConfigRecord.StationName, "CLIN-2");
    const QString inbox = root->file("IN"), outbox = root->file("OUT");
    const auto runTeleMed = [](const std::function<void(TfrmTeleMed &)> &act) {
        WhenShown when(frmTeleMed, [act] { act(*frmTeleMed); });
        MainForm->miTelemedicinaClick();
        return when.shown;
    };
    MaintenanceCountdown = 3;
    // Both icons are hidden beforehand, so that finding them shown can only be the work of OK.
    MainForm->imNotMOut->hide();
    MainForm->imNotMail->hide();
    ASSERT_TRUE(runTeleMed([&](TfrmTeleMed &d) {
        d.edDirDefaultEntrada->setText(inbox);
        d.edDirDefaultSaida->setText(outbox);
        d.rbTerminalAuto->setChecked(true);
        d.btOK->click();
    }));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // Uses isHidden rather than isVisible, because isVisible is also false when a parent window is
    // not shown.
    EXPECT_FALSE(MainForm->imNotMOut->isHidden());
    EXPECT_FALSE(MainForm->imNotMail->isHidden());
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.InboxDir), inbox);
    EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.OutboxDir), outbox);
    const QByteArray file = settingsFile();
    // The positions follow from 600-byte fields: 3639 + 600 = 4239 for the outbox, and 4239 + 600
    // = 4839 for the mode byte. Paths are stored in the file name encoding, so the expected bytes
    // are encoded the same way.
    EXPECT_EQ(file.mid(3639, inbox.size()), QFile::encodeName(inbox));
    EXPECT_EQ(file.mid(4239, outbox.size()), QFile::encodeName(outbox));
    EXPECT_EQ(uint8_t(file[4839]), 1);
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());

    // Telemedicine off hides the icons again; a cancelled dialog changes nothing.
    ASSERT_TRUE(runTeleMed([](TfrmTeleMed &d) {
        d.rbSemTelemed->setChecked(true);
        d.btOK->click();
    }));
    EXPECT_TRUE(MainForm->imNotMOut->isHidden());
    EXPECT_TRUE(MainForm->imNotMail->isHidden());
    // The whole file is kept, so a cancelled dialog that changed even one byte would be noticed.
    const QByteArray before = settingsFile();
    MaintenanceCountdown = 3;
    ASSERT_TRUE(runTeleMed([](TfrmTeleMed &d) {
        d.edDirDefaultEntrada->setText(QStringLiteral("/x"));
        d.rbTerminalAuto->setChecked(true);
        d.btCancelar->click();
    }));
    EXPECT_EQ(settingsFile(), before);
    // The countdown starts again after Cancel too, so it belongs to the command having run and not
    // to the settings being accepted.
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

// A station left at the acronym every installation starts with, where stations share exams
// (network operation, or telemedicine on): the system and telemedicine settings say once, on
// OK and in the language chosen, that each station needs its own acronym, and so does the
// program's start; nothing is refused. Another acronym, or a station that shares nothing, is
// not told.
TEST_F(SystemSettings, TheDefaultAcronymWhereStationsShareExamsIsToldOnce)
{
    // The told member is the expected outcome. It needs both the default acronym, in capital or
    // small letters, and at least one way of sharing: "CLIN-2" with network and telemedicine on is
    // not told, nor is "LOCAL001" with neither.
    const struct
    {
        const char *what;
        const char *acronym;
        int network;
        bool telemedicine;
        bool told;
    } cases[] = {
        {"telemedicine on", "LOCAL001", 0, true, true},
        {"network operation", "LOCAL001", 1, false, true},
        {"the default acronym in small letters", "local001", 1, false, true},
        {"another acronym", "CLIN-2", 1, true, false},
        {"a station on its own", "LOCAL001", 0, false, false},
    };
    const QString inbox = root->file("IN"), outbox = root->file("OUT");
    // Languages 1 and 2 both differ from the 0 set before each "Sistema" run, so the notice can
    // match only if the dialog's new choice is already in force.
    for (const uint8_t language : {uint8_t(1), uint8_t(2)}) {
        const QString notice = shell::sharedAcronymNotice(language);
        ASSERT_TRUE(notice.contains(QStringLiteral("LOCAL001")));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", language " + std::to_string(language));
            const uint8_t telemedMode = c.telemedicine ? 1 : TelemedOffValue;
            // Texts, captions and icons are recorded in separate lists; emptying them together
            // keeps the last caption and icon tied to the last text.
            const auto clearBoxes = [this] {
                boxes.clear();
                boxCaptions.clear();
                boxIcons.clear();
            };
            // Two counts are needed: the first finds the notice itself, the second rules out any
            // other message beside it.
            const auto toldOnce = [&](const char *where) {
                EXPECT_EQ(boxes.count(notice), c.told ? 1 : 0)
                    << where << ": " << boxes.join(u'|').toStdString();
                EXPECT_EQ(boxes.size(), c.told ? 1 : 0)
                    << where << ": " << boxes.join(u'|').toStdString();
            };

            // "Sistema": the acronym and the operation as typed, the language as chosen there.
            SelectLanguage(0);
            // The system dialog has no choice for telemedicine, so the mode is put straight into
            // the record before it opens.
            ConfigRecord.TelemedMode = telemedMode;
            clearBoxes();
            ASSERT_TRUE(runSystem([&](TfrmCamposId &d) {
                d.cbIdioma->setCurrentIndex(language);
                d.edLocalEquip->setText(QString::fromLatin1(c.acronym));
                d.cbOperaRede->setCurrentIndex(c.network);
                d.btOK->click();
            }));
            toldOnce("Sistema");
            EXPECT_EQ(platform::bytes::fieldToQString(ConfigRecord.StationName),
                      QString::fromLatin1(c.acronym))
                << "stored as typed";
            // toldOnce does not stop the test when it fails, and back() must not be called on an
            // empty list, so the size is checked again here.
            if (c.told && boxes.size() == 1) {
                EXPECT_EQ(boxCaptions.back(),
                          platform::bytes::fromCp1252(TextTableFor(language)[30]));
                EXPECT_EQ(boxIcons.back(), int(platform::ui::MsgIcon::Warning));
            }

            // "Telemedicina": its role as chosen there.
            clearBoxes();
            // The acronym and the network operation are the ones the "Sistema" step has just
            // stored; only the telemedicine role is chosen here. Both folders are filled in for
            // the roles that use them.
            ASSERT_TRUE(runTelemedicine([&](TfrmTeleMed &d) {
                d.edDirDefaultEntrada->setText(inbox);
                d.edDirDefaultSaida->setText(outbox);
                (c.telemedicine ? d.rbTerminalAuto : d.rbSemTelemed)->setChecked(true);
                d.btOK->click();
            }));
            toldOnce("Telemedicina");
            EXPECT_EQ(ConfigRecord.TelemedMode, telemedMode);

            // The program's start with these settings.
            clearBoxes();
            // Works on the record as the two dialogs left it, and its return value tells whether
            // the notice was shown.
            EXPECT_EQ(shell::warnOfSharedAcronym(), c.told);
            toldOnce("start");
            if (c.told && boxes.size() == 1) {
                // At the start the caption is the program's name, while the dialog's notice above
                // takes its caption from the table of the chosen language.
                EXPECT_EQ(boxCaptions.back(), QStringLiteral("TALMO"));
            }
        }
    }
    // Leaves the global language as the other tests expect to find it.
    SelectLanguage(0);
}
