#include "acquisition/device_link.h"
#include "acquisition/forms/monitor12.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/d2xx/d2xx_backend.h"
#include "platform/d2xx/sim/sim_device.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_table.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/frm_dados_exame.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

namespace {

QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

// "Sair" ends a forked copy of this process with the exam's windows and threads still alive:
// the leak check at that exit would only report them.
bool exitingOnPurpose = false;

} // namespace

extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off()
{
    return exitingOnPurpose ? 1 : 0;
}

namespace {

// The road's windows, answered by timers as a user would: the login, the exam data form (OK),
// and the monitoring window (closed after a while).
class Road : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        const QString folder = m_root.file("DADOS");
        for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
            platform::dbase::Cursor c;
            c.setSchema(*schema);
            ASSERT_TRUE(c.setDatabaseFolder(folder));
            ASSERT_TRUE(c.createTable());
        }
        platform::dbase::Cursor p;
        store::setUpPacientes(p);
        ASSERT_TRUE(p.setDatabaseFolder(folder));
        ASSERT_TRUE(p.open());
        ASSERT_TRUE(p.appendRecord({1, QStringLiteral("MARIA SILVA"), QStringLiteral("SILVA")}));
        platform::ui::setMessageBoxHook(
            [this](const QString &text, const QString &, MsgIcon, MsgButtons) {
                m_messages << text;
                if (m_messages.size() > 20 && frmDadosExame->isVisible())
                    frmDadosExame->btCancel->click(); // a refused form never hangs the test
                return platform::ui::mrOk;
            });
        // The last exam number of the station: the form proposes the next one.
        ASSERT_TRUE(testsupport::writeFile(m_root.file("CONFIG/SANEXAME.TXT"), "0000000041"));
        FirstActivation = 1;
        m_forms = testsupport::createForms();
        m_form = MainForm;
        connect(m_driver, [this] {
            if (frmAbertura->isVisible())
                frmAbertura->btIniciar->click();
            if (frmDadosExame->isVisible())
                frmDadosExame->btOK->click();
            if (Monitor12->isVisible() && ++m_liveTicks > 150) // about 1.5 s live
                Monitor12->btClose->click();
        });
        m_driver.start(10);
        m_form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        m_driver.stop();
        platform::ui::setMessageBoxHook({});
        m_forms.reset();
        platform::d2xx::setBackend(platform::d2xx::makeBackendFromEnvironment());
    }
    void connect(QTimer &t, std::function<void()> f) { QObject::connect(&t, &QTimer::timeout, f); }

    testsupport::TempRoot m_root;
    std::unique_ptr<testsupport::Forms> m_forms;
    TMainForm *m_form = nullptr;
    QTimer m_driver;
    QStringList m_messages;
    int m_liveTicks = 0;
};

} // namespace

TEST_F(Road, NewExamRunsLiveAndArmsTheSessionLock)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    sim->setFirmware(2, 5);
    ConfigRecord.LogoutTime = 1;
    ASSERT_EQ(m_form->tbPacientes->fieldInt("IdPaciente").value_or(0), 1);
    m_form->cmdMonitClick();
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.ExamNumber), "0000000042");
    EXPECT_EQ(m_messages.join(u'|'), QString());
    EXPECT_GT(m_liveTicks, 150) << "the monitoring window ran live";
    EXPECT_EQ(CurrentPatientId, 1);
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.PatientName), "MARIA SILVA");
    const std::string_view id = platform::bytes::fieldView(ExamHeader.IdExame);
    EXPECT_EQ(id.size(), 12u + std::strlen(ConfigRecord.StationName));
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.DeviceSerial).substr(0, 4), "SIMU");
    EXPECT_FALSE(sim->streaming()) << "the device got its stop command";
    EXPECT_FALSE(DeviceLink.DeviceOpen) << "and was closed";
    EXPECT_TRUE(m_form->tmrLogOut->isActive());
    EXPECT_EQ(m_form->tmrLogOut->interval(), 600000);
    EXPECT_TRUE(m_form->tmrAtualiza->isActive());
    EXPECT_EQ(m_form->tbPacientes->fieldInt("IdPaciente").value_or(0), 1)
        << "patient selected again";
}

TEST_F(Road, TheNextExamAfterTheSessionLockGoesToTheSelectedPatient)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    sim->setFirmware(2, 5);
    ASSERT_TRUE(m_form->tbPacientes->appendRecord({2, QStringLiteral("JOAO SOUZA")}));
    ASSERT_TRUE(m_form->tbPacientes->appendRecord({3, QStringLiteral("ANA LIMA")}));
    const auto selected = [this] {
        return m_form->tbPacientes->fieldInt(QStringLiteral("IdPaciente")).value_or(0);
    };
    // An exam of the second patient.
    ASSERT_TRUE(m_form->tbPacientes->locate(QStringLiteral("IdPaciente"), 2, true));
    m_form->cmdMonitClick();
    EXPECT_GT(m_liveTicks, 150) << "the monitoring window ran live";
    EXPECT_EQ(ExamHeader.IdPaciente, 2);
    QApplication::processEvents(); // the activation after the monitoring window
    EXPECT_EQ(selected(), 2) << "the exam's patient is selected again";

    // The session lock and its login; the main window is activated again after it.
    m_form->tmrLogOutTimer();
    QApplication::processEvents();
    EXPECT_EQ(selected(), 2) << "the activation after the login kept the patient";
    EXPECT_EQ(CurrentPatientId, 3) << "the activation still counts the highest key";

    // The next "Novo Exame" is the second patient's again.
    m_liveTicks = 0;
    m_form->cmdMonitClick();
    EXPECT_GT(m_liveTicks, 150) << "the monitoring window ran live";
    EXPECT_EQ(ExamHeader.IdPaciente, 2);
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.PatientName), "JOAO SOUZA");
    EXPECT_EQ(m_messages.join(u'|'), QString());
}

TEST_F(Road, OldFirmwareIsRefused)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    sim->setFirmware(1, 9);
    m_form->cmdMonitClick();
    sim->setFirmware(2, 5);
    EXPECT_EQ(m_messages.join(u'|'), QStringLiteral("V. Firmware < 2.0"));
    EXPECT_EQ(m_liveTicks, 0);
    EXPECT_FALSE(DeviceLink.DeviceOpen);
}

// Text 15, then why no device was found (here the program was started without one).
TEST_F(Road, NoDeviceGivesText15)
{
    platform::d2xx::setBackend(platform::d2xx::makeNoDeviceBackend());
    m_form->cmdMonitClick();
    EXPECT_EQ(m_messages.join(u'|'), T(15) + u'\n' + ownText(OwnTextId::DeviceNoneChosen));
    EXPECT_EQ(m_liveTicks, 0);
    EXPECT_TRUE(m_form->tmrAtualiza->isActive());
}

TEST_F(Road, TheExamsPageHasNoSelectedPatient)
{
    m_form->sbBuscaExClick();
    m_form->cmdMonitClick();
    EXPECT_EQ(m_messages.join(u'|'), T(560));
}

TEST_F(Road, ARecordingOnlyExamAndSairLeaveTheNextNumberForTheNextStart)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    sim->setFirmware(2, 5);
    const QString numberFile = m_root.file("CONFIG/SANEXAME.TXT");
    // An exam with a recording and no capture: its number is on disk once the recording began.
    // The stored recording makes the live page's "Encerrar Exame" ask whether to end the exam.
    const QString endQuestion = platform::bytes::fromCp1252(Tabportu[427]);
    platform::ui::setMessageBoxHook(
        [this, endQuestion](const QString &text, const QString &, MsgIcon, MsgButtons) {
            m_messages << text;
            return text == endQuestion ? platform::ui::mrYes : platform::ui::mrOk;
        });
    m_driver.stop();
    int ticks = 0;
    QByteArray numberWhileRecording;
    QTimer exam;
    connect(exam, [&] {
        if (frmAbertura->isVisible()) // the session lock at the end of the exam
            frmAbertura->btIniciar->click();
        if (frmDadosExame->isVisible())
            frmDadosExame->btOK->click();
        if (!Monitor12->isVisible())
            return;
        ++ticks;
        if (ticks == 100) {
            Monitor12->btGrava->click();
            numberWhileRecording = testsupport::readFile(numberFile);
        } else if (ticks == 200) {
            Monitor12->btFimGrav->click();
            Monitor12->btFimAnaGrav->click();
        } else if (ticks > 200 && TMonitor12::Paused == 0) {
            Monitor12->btClose->click();
        }
    });
    exam.start(10);
    m_form->cmdMonitClick();
    exam.stop();
    EXPECT_GT(ticks, 200) << m_messages.join(u'|').toStdString();
    EXPECT_EQ(m_messages, QStringList {endQuestion}) << m_messages.join(u'|').toStdString();
    EXPECT_EQ(numberWhileRecording, QByteArray("0000000042"));

    // "Arquivo > Sair" ends the program at once, and writes the number too.
    ASSERT_TRUE(QFile::remove(numberFile));
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            exitingOnPurpose = true;
            m_form->cmdExitClick();
            std::abort(); // not reached
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testsupport::readFile(numberFile), QByteArray("0000000042"));

    // The next start reads it, and its first exam gets the next number.
    LoadConfigRecord(m_root.path(), CopyLeadLabelsToHeader);
    m_liveTicks = 0;
    m_driver.start(10);
    m_form->cmdMonitClick();
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.ExamNumber), "0000000043");
}
