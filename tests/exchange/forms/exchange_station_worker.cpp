// One step of a station for the two-station exchange test, in a process of its own on the
// station's data root ($TALMO_ROOT), started in the folder that holds its sender programs.
//   exchange_station_worker setup CENTRE STATION  a new station: folders, tables, settings
//                                                  (automatic telemedicine, sender enabled)
//   exchange_station_worker capture               a new exam on the simulated device: live,
//                                                  capture, store, close; then the sender runs
//   exchange_station_worker import                "Incluir Exames (Entrada)" from the menu
//   exchange_station_worker conclude              the exam's report signed and saved, then
//                                                  "Exportar Exame" and the sender
//   exchange_station_worker record                a new exam that claims its key in the store
//                                                  and records on the simulated device until
//                                                  the process is killed; "RECORDING" in the
//                                                  data root tells that samples are on disk
// Every message box is printed on stderr; an unexpected one ends the step with status 1.
#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "acquisition/recording_folder.h"
#include "exchange/forms/mail_sender.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_wait.h"
#include "reports/report_record.h"
#include "reports/report_save.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/forms/store_writers.h"
#include "store/patient_entry.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/support/forms/forms_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/wait.h>

using platform::bytes::fromCp1252;
using platform::bytes::setField;

namespace {

int g_unexpected = 0;

bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

int fail(const char *what, const QString &why = {})
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(why));
    return 1;
}

// Questions get yes, the emergency question no; boxes the step expects are listed.
void answerBoxes(QStringList expected)
{
    platform::ui::setMessageBoxHook([expected](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon icon,
                                               platform::ui::MsgButtons) {
        std::fprintf(stderr, "box [%s] %s\n", qPrintable(caption), qPrintable(text));
        if (text.contains(QStringLiteral("emerg\u00eancia")))
            return int(platform::ui::mrNo);
        if (icon == platform::ui::MsgIcon::Question)
            return int(platform::ui::mrYes);
        if (!std::any_of(expected.begin(), expected.end(),
                         [&](const QString &e) { return text.contains(e); }))
            ++g_unexpected;
        return int(platform::ui::mrOk);
    });
}

int setup(bool centre, const char *station)
{
    LoadConfigRecord(platform::fs::dataRoot());
    QString error;
    if (!platform::fs::createDataRootFolders(&error))
        return fail("folders", error);
    const QString dados = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
    for (const auto *schema : store::allSchemas()) {
        if (!platform::dbase::createTable(dados, *schema, &error))
            return fail("tables", error);
    }
    ConfigRecord.TelemedMode = 1;
    ConfigRecord.ReportingCentre = centre ? 1 : 0;
    ConfigRecord.MailSenderEnabled = 1;
    ConfigRecord.LoginRequired = 0;
    setField(ConfigRecord.StationName, station, true);
    return SaveConfigRecord(&error) ? 0 : fail("settings", error);
}

bool openMainTables()
{
    const QString dados = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
    for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
        c->close();
        if (!c->setDatabaseFolder(dados) || !c->open()) {
            std::fprintf(stderr, "%s\n", qPrintable(c->lastError()));
            return false;
        }
    }
    return true;
}

// The sender started last has ended (the fake one moves the packages and writes the receipt).
int awaitSender()
{
    if (MailSenderProcess < 0)
        return fail("no sender was started");
    const auto status = platform::ui::waitPainting(MailSenderProcess);
    MailSenderProcess = -1;
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return fail("the sender failed");
    return 0;
}

int capture()
{
    answerBoxes({});
    if (!MainForm->tbPacientes->appendRecord({1, QStringLiteral("MARIA"), QStringLiteral("SILVA")})
        || !MainForm->tbPacientes->first())
        return fail("patient", MainForm->tbPacientes->lastError());
    ExamHeader = {};
    CopyPatientToHeader(*MainForm->tbPacientes);
    CurrentPatientId = 1;
    ExamHeader.IdPaciente = 1;
    const QByteArray id = NewIdExame(QDateTime(QDate(2024, 1, 2), QTime(10, 15, 30)));
    setField(ExamHeader.IdExame, std::string_view(id.constData(), std::size_t(id.size())));
    setField(ExamHeader.ExamNumber, "77");
    setField(ExamHeader.ExamDate, "020124");
    setField(ExamHeader.ExamTime, "10:15");
    ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
    CopyLeadLabelsToHeader();
    LoadLeadVisibility(ExamHeader.LeadHidden);
    ReportRecord = {};
    ExamSource = 0;
    StretchFromFile = 0;
    StretchPath[0] = '\0';
    CaptureSaved = 1;
    ExamHasCapture = 0;
    RecordingState = 0;

    if (!OpenDevice())
        return fail("the simulated device does not open");
    SetHeartRateLead(1);
    EnableMainsFilter();
    EnableMuscleFilter();
    DisableHighPassFilter();
    bool stored = false;
    QTimer::singleShot(0, Monitor12, [&stored] {
        const auto signal = [] {
            return std::count_if(std::begin(SampleRing[1]), std::end(SampleRing[1]),
                                 [](int16_t v) { return v != 0; })
                > 4000;
        };
        if (pumpUntil(signal, 20000)) {
            Monitor12->btCaptura->click();
            stored = SaveStretchWithRetry() == 0;
        }
        Monitor12->btCapVolta->click(); // "Encerrar Exame": the close query packs the exam
        if (Monitor12->isVisible())
            Monitor12->SetModalResult(platform::ui::mrAbort);
    });
    Monitor12->ShowLive();
    StopAcquisition();
    CloseDevice();
    if (!stored)
        return fail("no capture was stored");
    StartOrAwaitMailSender();
    return awaitSender();
}

int import()
{
    answerBoxes({uiText(455)});
    MainForm->miIncluirExamesClick();
    return 0;
}

int conclude()
{
    answerBoxes({});
    MainForm->sbBuscaExClick();
    if (!MainForm->tbExames->first() || MainForm->tbExames->isEmpty())
        return fail("no exam to conclude");
    const QString idExame = MainForm->tbExames->fieldText(QStringLiteral("IdExame"));
    CurrentPatientId
        = qint32(MainForm->tbExames->fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    ReportRecord = {};
    setField(ReportRecord.PatientName, "MARIA");
    setField(ReportRecord.IdExame, idExame.toStdString());
    setField(ReportRecord.ExamNumber, "77");
    setField(ReportRecord.ExamDate, "020124");
    setField(ReportRecord.ExamTime, "10:15");
    setField(ReportRecord.Responsible, "DR. CARLOS");
    setField(ReportRecord.Conclusions, "Ritmo sinusal.");
    const QString folder = QDir(platform::bytes::fieldToQString(ConfigRecord.ExamDir))
                               .filePath(idExame.leftJustified(20, u'-'));
    ReportFilePath = QDir(folder).filePath(reports::reportFileName(ReportRecord));
    const reports::ReportSaveOutcome saved
        = reports::SaveReport(MainFormTables(), ProgramWriterHooks());
    if (saved.write != reports::ReportWrite::Saved)
        return fail("the report was not written", saved.error);
    if (!MainForm->tbExames->locate(QStringLiteral("IdExame"), idExame, true))
        return fail("the exam row is gone");
    MainForm->sbExportarExClick();
    return awaitSender();
}

// A station stopped inside a recording: the samples of a few seconds on disk, then the process
// waits to be killed.
int record()
{
    answerBoxes({});
    if (!MainForm->tbPacientes->appendRecord({1, QStringLiteral("ANA"), QStringLiteral("LIMA")})
        || !MainForm->tbPacientes->first())
        return fail("patient", MainForm->tbPacientes->lastError());
    ExamHeader = {};
    CopyPatientToHeader(*MainForm->tbPacientes);
    CurrentPatientId = 1;
    ExamHeader.IdPaciente = 1;
    QString claimed;
    const QByteArray id = store::ClaimNewIdExame(
        store::examStorePlace(), QDateTime(QDate(2024, 1, 2), QTime(10, 15, 30)), &claimed);
    if (claimed.isEmpty())
        return fail("no key was claimed in the store");
    setField(ExamHeader.IdExame, std::string_view(id.constData(), std::size_t(id.size())));
    setField(ExamHeader.ExamNumber, "78");
    setField(ExamHeader.ExamDate, "020124");
    setField(ExamHeader.ExamTime, "10:15");
    CopyLeadLabelsToHeader();
    LoadLeadVisibility(ExamHeader.LeadHidden);
    ExamSource = 0;
    StretchFromFile = 0;
    CaptureSaved = 1;
    ExamHasCapture = 0;
    ExamStored = 0;
    RecordingState = 0;
    // Room for the recording whatever the machine's disk holds: it runs for seconds.
    SetFreeSpaceQuery(
        [](const QString &) { return std::optional<uint32_t>(2 * MinimumFreeUnits); });
    if (!OpenDevice())
        return fail("the simulated device does not open");
    SetHeartRateLead(1);
    EnableMainsFilter();
    EnableMuscleFilter();
    DisableHighPassFilter();
    QTimer::singleShot(0, Monitor12, [] {
        const auto signal = [] {
            return std::count_if(std::begin(SampleRing[1]), std::end(SampleRing[1]),
                                 [](int16_t v) { return v != 0; })
                > 4000;
        };
        if (!pumpUntil(signal, 20000)) {
            fail("no signal");
            std::exit(1);
        }
        Monitor12->btGrava->click();
        const QString lead
            = QDir(QDir(store::recordingsPlace()).filePath(fromCp1252(ExamFolderName())))
                  .filePath(QStringLiteral("ECG12GC.AMS"));
        // Three seconds of every channel on disk (the status channel is written last).
        if (!pumpUntil([&] { return QFileInfo(lead).size() >= 3 * 1200 * 2; }, 30000)) {
            fail("the recording writes nothing");
            std::exit(1);
        }
        (void)platform::fs::atomicWriteFile(platform::fs::dataPath(QStringLiteral("RECORDING")),
                                            "1", nullptr);
        pumpUntil([] { return false; }, 120000);
        fail("the recording was not stopped");
        std::exit(1);
    });
    Monitor12->ShowLive();
    return fail("the live window closed");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString step = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (step == QStringLiteral("setup") && argc == 4)
        return setup(std::strcmp(argv[2], "1") == 0, argv[3]);
    FirstActivation = 0; // no start-up work: the windows and their tables are enough
    auto forms = testsupport::createForms();
    if (!openMainTables())
        return 1;
    int status = 2;
    if (step == QStringLiteral("capture"))
        status = capture();
    else if (step == QStringLiteral("import"))
        status = import();
    else if (step == QStringLiteral("conclude"))
        status = conclude();
    else if (step == QStringLiteral("record"))
        status = record();
    for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
        if (!c->flush())
            status = fail("flush", c->lastError());
    }
    platform::ui::setMessageBoxHook({});
    forms.reset();
    if (status == 0 && g_unexpected != 0)
        return fail("unexpected message boxes");
    return status;
}
