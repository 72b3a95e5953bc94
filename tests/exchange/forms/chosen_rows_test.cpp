// What the user chose in the main window stays chosen through the work the program does on its
// own: the minute's quiet import and the fallback synchronisation after the session lock's
// login keep the chosen patient (on a page sorted by name and searched), the chosen exam and the
// filters, and "Novo Exame" then opens for the chosen patient. A folder the import refuses stops
// no cycle: it is told once, and the centre's alert still comes.
#include "exchange/forms/exchange_commands.h"
#include "exchange/forms/maintenance_timer.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/exclamation_beep.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/frm_dados_exame.h"
#include "store/stretch_file.h"
#include "tests/store/writers/writer_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <memory>

using platform::bytes::setField;

namespace {

const QString Arrived = QStringLiteral("250101120000LOCAL001"); // Carmen's exam, received
const QString PedroExam = QStringLiteral("240105090000LOCAL001");
const QString PauloExam = QStringLiteral("240106090000LOCAL001");

class ChosenRows : public WriterFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(openMainFormTables());
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.LoginRequired = 0;
        ConfigRecord.MailSenderEnabled = 0;
        ConfigRecord.ReportingCentre = 0;
        QuietImport = 0;
        MaintenanceGuard = 0;
        MaintenanceBusy = 0;
        ReportsAwaiting = 0;
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            shown << caption + u'|' + text;
            return int(platform::ui::mrOk);
        });
        platform::ui::setExclamationBeepHook([] {});
        setExchangeAlertPause([](int) {});
        // Four patients; Pedro and Paulo have an exam each.
        const char *names[] = {"ANA LIMA", "PEDRO RUIZ", "PAULO SOUZA", "ZECA DIAS"};
        for (int key = 1; key <= 4; ++key)
            ASSERT_TRUE(MainForm->tbPacientes->appendRecord({key, names[key - 1]}));
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        for (const auto &[id, patient] : {std::pair {PedroExam, 2}, std::pair {PauloExam, 3}}) {
            ASSERT_TRUE(exams.appendRecord({id}));
            ASSERT_TRUE(exams.locate("IdExame", id, false) && exams.edit()
                        && exams.setFieldInt("IdPaciente", patient)
                        && exams.setFieldInt("ESTADO", 0)
                        && exams.setFieldInt("OrdenaDesc", store::OrdenaDesc(id)) && exams.post());
        }
        MainForm->sbBuscaExClick();
        MainForm->sbBuscaPacClick();
    }
    void TearDown() override
    {
        m_driver.stop();
        platform::ui::setExclamationBeepHook({});
        setExchangeAlertPause({});
        ConfigRecord.NetworkMode = 0;
        SessionLocked = 0;
        WriterFixture::TearDown();
    }

    // A complete folder of one stretch of CARMEN NUNEZ's exam of key id under place.
    void deliver(const char *placeName, const QString &id, bool complete = true)
    {
        TExamHeader h = ExamHeader;
        setField(h.PatientName, "CARMEN NUNEZ", true);
        setField(h.BirthDate, "07/07/1977", true);
        setField(h.IdExame, id.toLatin1().constData(), true);
        const QString folder = QDir(place(placeName)).filePath(id);
        QDir().mkpath(folder);
        fillRing(1, 0);
        ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("0000012034_CARMEN_ECG 1_1.TEP"),
                                           store::buildStretchImage(h, SampleRing, 0)));
        if (complete) {
            ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("OK.TXT"), {}));
        }
    }
    // The maintenance cycle of the next tick.
    void cycle()
    {
        MaintenanceCountdown = 1;
        MainForm->tmrAtualizaTimer();
    }
    // The patients page sorted by name and searched by "P": Paulo, then Pedro, chosen.
    void choosePedro()
    {
        MainForm->dbgPacientesTitleClick(0);
        MainForm->edBuscaNome->setText(QStringLiteral("P"));
        ASSERT_TRUE(MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), 2, false));
        ASSERT_EQ(MainForm->tbPacientes->rowIndex(), 1) << "Pedro is not the first row";
    }
    void expectPedroChosen()
    {
        TMainForm &f = *MainForm;
        EXPECT_EQ(f.Notebook->currentIndex(), 0);
        EXPECT_EQ(f.tbPacientes->fieldInt(QStringLiteral("IdPaciente")).value_or(0), 2);
        EXPECT_EQ(f.tbPacientes->fieldText(QStringLiteral("Nome")), QStringLiteral("PEDRO RUIZ"));
        EXPECT_EQ(f.tbPacientes->rowIndex(), 1);
        EXPECT_EQ(f.tbPacientes->indexFieldNames(), QStringLiteral("Nome")) << "order kept";
        EXPECT_TRUE(f.tbPacientes->isFiltered()) << "search kept";
        EXPECT_EQ(f.edBuscaNome->text(), QStringLiteral("P"));
        EXPECT_EQ(f.tbExames->fieldText(QStringLiteral("IdExame")), PedroExam) << "his exams shown";
    }
    // "Novo Exame": whose patient block the exam-data window opens with (then cancelled).
    QString newExamPatient()
    {
        ExamHeader.PatientName[0] = '\0';
        m_driver.disconnect();
        QObject::connect(&m_driver, &QTimer::timeout, [] {
            if (frmDadosExame->isVisible())
                frmDadosExame->btCancel->click();
        });
        m_driver.start(10);
        MainForm->cmdMonitClick();
        m_driver.stop();
        return platform::bytes::fieldToQString(ExamHeader.PatientName);
    }
    int refusalNotices() const
    {
        int n = 0;
        for (QMessageBox *box :
             MainForm->findChildren<QMessageBox *>(QStringLiteral("InboxRefusalNotice"))) {
            if (box->isVisible())
                ++n;
        }
        return n;
    }

    QStringList shown;
    QTimer m_driver;
};

} // namespace

TEST_F(ChosenRows, TheQuietImportKeepsThePatientChosenOnASortedSearchedPage)
{
    ASSERT_NO_FATAL_FAILURE(choosePedro());
    ASSERT_NO_FATAL_FAILURE(deliver("ENTRADA", Arrived));
    cycle();
    EXPECT_EQ(rowCount("Pacientes.dbf"), 5) << "Carmen's exam was registered";
    EXPECT_FALSE(QFileInfo::exists(QDir(place("ENTRADA")).filePath(Arrived)));
    expectPedroChosen();
    EXPECT_EQ(newExamPatient(), QStringLiteral("PEDRO RUIZ"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

TEST_F(ChosenRows, TheQuietImportKeepsTheExamChosenAndTheExamsFilter)
{
    MainForm->sbBuscaExClick();
    ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame"), PedroExam, false));
    ASSERT_NE(MainForm->tbExames->rowIndex(), 0) << "Pedro's exam is not the first row";
    const int row = MainForm->tbExames->rowIndex();
    ASSERT_NO_FATAL_FAILURE(deliver("ENTRADA", Arrived));
    cycle();
    EXPECT_EQ(rowCount("Exames.dbf"), 3);
    EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("IdExame")), PedroExam);
    EXPECT_TRUE(MainForm->tbExames->isFiltered());
    EXPECT_EQ(MainForm->tbExames->indexFieldNames(), QStringLiteral("OrdenaDesc"));
    // The received exam is the newest: it comes first, Pedro's one row further down.
    EXPECT_EQ(MainForm->tbExames->rowIndex(), row + 1);
}

TEST_F(ChosenRows, TheSynchronisationAfterTheSessionLockKeepsThePatientChosen)
{
    ASSERT_NO_FATAL_FAILURE(choosePedro());
    ConfigRecord.NetworkMode = 1;
    ConfigRecord.NetworkImport = 0;
    ASSERT_NO_FATAL_FAILURE(deliver("TEMPREDE", Arrived, false));
    // The session locks; its login is given, the exams waiting in the fallback store are moved.
    SessionLocked = 1;
    QObject::connect(&m_driver, &QTimer::timeout, [] {
        if (frmAbertura->isVisible())
            frmAbertura->btIniciar->click();
    });
    m_driver.start(10);
    EXPECT_FALSE(MainForm->FormCloseQuery());
    m_driver.stop();
    EXPECT_EQ(rowCount("Pacientes.dbf"), 5) << "Carmen's exam was synchronised";
    EXPECT_FALSE(QFileInfo::exists(QDir(place("TEMPREDE")).filePath(Arrived)));
    expectPedroChosen();
    cycle(); // the cycle that follows the login refreshes the lists
    expectPedroChosen();
    EXPECT_EQ(newExamPatient(), QStringLiteral("PEDRO RUIZ"));
}

// A centre with a folder whose key is another patient's in the inbox: the quiet import logs it
// once, tells it once, writes no failure of the cycle, and the alert for a later exam comes.
TEST_F(ChosenRows, ARefusedFolderIsToldOnceAndTheCentresAlertStillComes)
{
    ConfigRecord.ReportingCentre = 1;
    ConfigRecord.Language = 2;
    // Carmen's key is Pedro's exam here.
    ASSERT_NO_FATAL_FAILURE(deliver("ENTRADA", PedroExam));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("cycle " + std::to_string(n));
        cycle();
        EXPECT_EQ(refusalNotices(), 1) << "told once, in a box that waits for nobody";
        const QStringList log = logLines("FALHAREDE.LOG");
        EXPECT_EQ(log.filter(PedroExam).size(), 1) << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.filter(QStringLiteral("Falha ao atualizar BD (timer)")).isEmpty())
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(place("ENTRADA")).filePath(PedroExam + "/OK.TXT")));
    }
    const QList<QMessageBox *> boxes
        = MainForm->findChildren<QMessageBox *>(QStringLiteral("InboxRefusalNotice"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->text().contains(QStringLiteral("same acronym")))
        << boxes[0]->text().toStdString();
    EXPECT_TRUE(boxes[0]->text().contains(QStringLiteral("stays in the inbox")));

    // Another exam arrives: it awaits its report, and the centre is told.
    ASSERT_NO_FATAL_FAILURE(deliver("ENTRADA", Arrived));
    cycle();
    EXPECT_EQ(ReportsAwaiting, 1);
    EXPECT_EQ(MainForm->stRodape->currentMessage(), uiText(466));
    EXPECT_EQ(refusalNotices(), 1);
    EXPECT_TRUE(logLines("FALHAREDE.LOG").filter(QStringLiteral("timer")).isEmpty());
    for (QMessageBox *box : boxes)
        box->close();
    ConfigRecord.Language = 0;
}
