// livemon: opens the acquisition device through the FT_* layer (the simulated device unless
// TALMO_DEVICE says otherwise), sends the set-up of a new exam and shows the monitoring window
// live until it is closed. Not part of the program.
//
//   livemon [--type 0|1|2] [--close-after SECONDS] [--janela-after SECONDS] [--name TEXT]
//           [--capture-after SECONDS] [--cursors] [--record-after SECONDS]
//           [--end-after SECONDS] [--figures SECONDS]
//
// --type sets the start window type (0 separate cells, 1 simultaneous rows; 2 switches to one
// lead in rows once the sweep runs, as the signal window leaves it); --figures measures the
// live page for that many seconds from the third second on and prints what it costs (the
// figures of bench/live_page_bench: processor share, voluntary context switches, paints,
// median sample-to-paint delay); --close-after
// closes the window by itself, --janela-after opens the signal window and --capture-after
// takes a capture (with --cursors, four cursors placed on it); --record-after starts a
// recording and marks it with F1 and F3 two and four seconds later, --end-after ends it and
// steps to its first mark (for screenshots). The
// settings come from the data root
// ($TALMO_ROOT) as the program reads them.
#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "bench/support/live_figures.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TALMO_DEVICE"))
        qputenv("TALMO_DEVICE", "sim");
    QApplication app(argc, argv);
    int startType = -1;
    int closeAfter = 0;
    int janelaAfter = 0;
    int captureAfter = 0;
    bool cursors = false;
    int recordAfter = 0;
    int endAfter = 0;
    int figuresFor = 0;
    QString name = QStringLiteral("PACIENTE DE DEMONSTRA\u00c7\u00c3O");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--type") && i + 1 < args.size())
            startType = args[++i].toInt();
        else if (args[i] == QLatin1String("--close-after") && i + 1 < args.size())
            closeAfter = args[++i].toInt();
        else if (args[i] == QLatin1String("--janela-after") && i + 1 < args.size())
            janelaAfter = args[++i].toInt();
        else if (args[i] == QLatin1String("--name") && i + 1 < args.size())
            name = args[++i];
        else if (args[i] == QLatin1String("--capture-after") && i + 1 < args.size())
            captureAfter = args[++i].toInt();
        else if (args[i] == QLatin1String("--cursors"))
            cursors = true;
        else if (args[i] == QLatin1String("--record-after") && i + 1 < args.size())
            recordAfter = args[++i].toInt();
        else if (args[i] == QLatin1String("--end-after") && i + 1 < args.size())
            endAfter = args[++i].toInt();
        else if (args[i] == QLatin1String("--figures") && i + 1 < args.size())
            figuresFor = args[++i].toInt();
        else {
            std::fprintf(stderr,
                         "usage: livemon [--type 0|1|2] [--close-after SECONDS] "
                         "[--janela-after SECONDS] [--name TEXT] [--capture-after SECONDS] "
                         "[--cursors] [--record-after SECONDS] [--end-after SECONDS] "
                         "[--figures SECONDS]\n");
            return 2;
        }
    }

    LoadConfigRecord(QCoreApplication::applicationDirPath(), CopyLeadLabelsToHeader);
    if (startType == 0 || startType == 1)
        StartWindowType = uint8_t(startType);
    Monitor12 = new TMonitor12(nullptr);
    frmJanela = new TfrmJanela(Monitor12);

    // The exam set-up of a new exam: labels, the remembered visibility, the device.
    CopyLeadLabelsToHeader();
    LoadLeadVisibility(ExamHeader.LeadHidden);
    const QByteArray patient = platform::bytes::toCp1252(name);
    platform::bytes::setField(ExamHeader.PatientName,
                              std::string_view(patient.constData(), std::size_t(patient.size())));
    if (!OpenDevice()) {
        std::fprintf(stderr, "livemon: no acquisition device (TALMO_DEVICE=%s)\n",
                     qgetenv("TALMO_DEVICE").constData());
        return 1;
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    ReadFirmwareVersion(&major, &minor);
    std::printf("device %s serial %s firmware %d.%02d%s\n", DeviceLink.Description,
                DeviceLink.SerialNumber, major, minor, DeviceIsSimulated() ? " (simulated)" : "");
    SetHeartRateLead(1);
    EnableMainsFilter();
    EnableMuscleFilter();
    SetMainsFrequency(uint8_t(MainsHzFromSetting(ConfigRecord.MainsFrequency)));
    DisableHighPassFilter();

    if (startType == 2) {
        QTimer::singleShot(0, Monitor12, [] {
            ConfigRecord.WindowType = 2;
            Monitor12->LayoutDrawing();
            Monitor12->RestartSweep();
        });
    }
    std::unique_ptr<benchfig::LiveFigures> figures;
    if (figuresFor > 0) {
        QTimer::singleShot(3000, Monitor12, [&] {
            // On the simulated device the delays count from its samples' due times.
            figures = std::make_unique<benchfig::LiveFigures>(
                Monitor12->imDraw,
                DeviceIsSimulated() ? platform::d2xx::sim::simulatedDevice().get() : nullptr);
            figures->start();
        });
        QTimer::singleShot((3 + figuresFor) * 1000, Monitor12, [&] {
            const benchfig::Figures f = figures->finish();
            std::printf("live page, window type %d, page %d: cpu %.2f %% of a core (device "
                        "%.2f), voluntary switches %.0f /s, paints %.1f /s, median delay %.1f ms "
                        "from the sample's %s (load average %s)\n",
                        int(ConfigRecord.WindowType), Monitor12->CurrentPage(), f.cpuShare,
                        f.deviceShare, f.switchesPerSecond, f.paintsPerSecond, f.medianDelayMs,
                        f.delayFromDue ? "due time" : "arrival", benchfig::loadAverage().c_str());
            std::fflush(stdout);
        });
    }
    if (closeAfter > 0)
        QTimer::singleShot(closeAfter * 1000, Monitor12, [] { Monitor12->close(); });
    if (janelaAfter > 0) {
        QTimer::singleShot(janelaAfter * 1000, Monitor12, [closeAfter, janelaAfter] {
            if (closeAfter > janelaAfter)
                QTimer::singleShot((closeAfter - janelaAfter) * 1000, frmJanela,
                                   [] { frmJanela->close(); });
            Monitor12->btJanelaClick();
        });
    }
    if (captureAfter > 0) {
        QTimer::singleShot(captureAfter * 1000, Monitor12, [cursors] {
            Monitor12->btCapturaClick();
            if (!cursors || ConfigRecord.WindowType != 1)
                return;
            for (const int x : {150, 250, 400, 420}) {
                Monitor12->imDrawMouseDown(CaptureTraceLeft + x, 50, Qt::LeftButton);
                Monitor12->imDrawMouseUp(CaptureTraceLeft + x, 50, Qt::LeftButton);
            }
        });
    }
    if (recordAfter > 0) {
        QTimer::singleShot(recordAfter * 1000, Monitor12, [] { Monitor12->btGravaClick(); });
        QTimer::singleShot((recordAfter + 2) * 1000, Monitor12,
                           [] { Monitor12->FormKeyDown(Qt::Key_F1); });
        QTimer::singleShot((recordAfter + 5) * 1000, Monitor12,
                           [] { Monitor12->FormKeyDown(Qt::Key_F3); });
    }
    if (endAfter > 0) {
        QTimer::singleShot(endAfter * 1000, Monitor12, [] {
            Monitor12->btFimGravClick();
            Monitor12->btProximaMarcaClick();
        });
    }
    const int result = Monitor12->ShowLive();
    StopAcquisition();
    CloseDevice();
    std::printf("closed with %d, heart rate %d\n", result, int(HeartRate));
    return 0;
}
