// simdump: runs the simulated device through the FT_* layer, the device link and the packet
// parser, then writes the sample ring as CSV and as a 12-lead picture at 25 mm/s, 10 mm/mV.
//
//   simdump --seconds N [--record NAME] [--csv FILE] [--png FILE] [--realtime]
//           [--no-mains-filter] [--no-muscle-filter] [--high-pass] [--rate-lead LEAD] [--beats]
//
// --rate-lead names the lead of the device's beat detector (I, II ... V6; II by default);
// --beats prints every beat report: when it came, its R-R interval and the heart rate that the
// live page's average shows after it.
// By default the device's clock is virtual and the run takes no longer than the computing;
// --realtime paces it from the system clock. NAME is a WFDB record path, or a record name under
// the shared data folder's physionet/ (s0010_re). The TALMO_SIM_* variables set the device's
// faults and heart rate.
#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/trace_rules.h"
#include "platform/d2xx/sim/sim_device.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace platform::d2xx;

namespace {

// Runs the simulated device from start to stop and exports what arrived in the ring. main()
// installs the simulator as the FT_* backend, opens the link, sets the filters and rate lead, and
// starts the acquisition. Its loop then alternates a 3 ms wait with PollDevice(), which brings new
// samples into SampleRing and advances WriteIndex. After the stop, writeCsv() and writePng() read
// the same stretch of the ring, given as a first slot and a count. The backend and the waiting
// function must be in place before OpenDevice().
const char *const LeadNames[12]
    = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};

int usage()
{
    std::fprintf(stderr,
                 "usage: simdump --seconds N [--record NAME] [--csv FILE] [--png FILE] "
                 "[--realtime] [--no-mains-filter] [--no-muscle-filter] [--high-pass] "
                 "[--rate-lead LEAD] [--beats]\n");
    return 2;
}

// Accepts a path as given if it or its .hea header exists; otherwise s0010_re becomes
// data/physionet/s0010_re under the shared folder. That path is not checked here: a record that
// cannot be read shows up in the device's recordError().
QString resolveRecord(const QString &name)
{
    if (QFileInfo::exists(name) || QFileInfo::exists(name + ".hea"))
        return name;
    QString shared = qEnvironmentVariable("TALMO_SHARED_DIR");
    if (shared.isEmpty())
        shared = QStringLiteral(TALMO_DEFAULT_SHARED_DIR);
    return shared + "/data/physionet/" + name;
}

bool writeCsv(const QString &path, int from, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (int k = 0; k < 12; ++k)
        out << LeadNames[k] << ',';
    out << "status\n";
    for (int i = 0; i < count; ++i) {
        // The stretch may run over the end of the ring: from RingLength - 2, five samples come
        // from slots RingLength - 2, RingLength - 1, 0, 1 and 2.
        const int slot = (from + i) % RingLength;
        for (int k = 0; k < 12; ++k)
            out << SampleRing[k][slot] << ',';
        // Printed unsigned, so that a word with just the top bit set reads as 32768 and not as
        // -32768.
        out << uint16_t(SampleRing[StatusChannel][slot]) << '\n';
    }
    return file.error() == QFile::NoError;
}

bool writePng(const QString &path, int from, int count, const QString &title)
{
    constexpr double PxPerMm = 5;
    // One second takes 25 mm or 125 pixels whatever the sample rate, so ten seconds make an image
    // about 80 + 1250 + 20 = 1350 pixels wide.
    constexpr double PxPerSample = 25 * PxPerMm / SampleRate; // 25 mm/s
    constexpr double PxPerCount = 10 * PxPerMm / 256.0; // 10 mm/mV, 256 counts per mV
    constexpr int RowMm = 25;
    constexpr int Left = 80, Top = 40;
    const int width = Left + int(count * PxPerSample) + 20;
    const int rowHeight = int(RowMm * PxPerMm);
    const int height = Top + 12 * rowHeight + 10;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);

    // Millimetre grid, heavier every 5 mm.
    const QColor minor(255, 215, 215), major(240, 150, 150);
    for (int mm = 0; Left + mm * PxPerMm < width; ++mm) {
        p.setPen(mm % 5 ? minor : major);
        p.drawLine(QPointF(Left + mm * PxPerMm, Top), QPointF(Left + mm * PxPerMm, height - 10));
    }
    for (int mm = 0; Top + mm * PxPerMm <= height - 10; ++mm) {
        p.setPen(mm % 5 ? minor : major);
        p.drawLine(QPointF(Left, Top + mm * PxPerMm), QPointF(width, Top + mm * PxPerMm));
    }

    p.setPen(Qt::black);
    p.drawText(QPointF(Left, 24), title);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 12; ++k) {
        // The zero line lies 55% down the row, at 68.75 of 125 pixels. With 50 pixels per mV, a
        // peak above 1.375 mV reaches into the row above, as traces are not clipped.
        const double zero = Top + k * rowHeight + rowHeight * 0.55;
        p.setPen(Qt::black);
        p.drawText(QPointF(8, zero - 12), LeadNames[k]);
        // Calibration pulse: 1 mV for 200 ms.
        const double c0 = 40, c1 = c0 + 0.2 * SampleRate * PxPerSample, up = 256 * PxPerCount;
        p.setPen(QPen(Qt::black, 1.2));
        // The pulse spans x = 30 to 73 and so stays left of the trace, which starts at 80; its top
        // is 50 pixels above the zero line.
        const QPointF pulse[] = {{c0 - 10, zero}, {c0, zero}, {c0, zero - up},
                                 {c1, zero - up}, {c1, zero}, {c1 + 8, zero}};
        p.drawPolyline(pulse, 6);
        QPolygonF trace;
        trace.reserve(count);
        for (int i = 0; i < count; ++i) {
            const int16_t v = SampleRing[k][(from + i) % RingLength];
            trace << QPointF(Left + i * PxPerSample, zero - v * PxPerCount);
        }
        p.setPen(QPen(QColor(10, 10, 60), 1.1));
        p.drawPolyline(trace);
    }
    // The painter has to let go of the image before it is saved.
    p.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication picks its platform. It lets the tool run without a
    // display and leaves a platform the user chose untouched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    double seconds = 0;
    QString record, csvPath, pngPath;
    bool realtime = false, mains = true, muscle = true, highPass = false, printBeats = false;
    int rateLead = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--seconds" && hasValue)
            seconds = args[++i].toDouble();
        else if (a == "--record" && hasValue)
            record = args[++i];
        else if (a == "--csv" && hasValue)
            csvPath = args[++i];
        else if (a == "--png" && hasValue)
            pngPath = args[++i];
        else if (a == "--realtime")
            realtime = true;
        else if (a == "--no-mains-filter")
            mains = false;
        else if (a == "--no-muscle-filter")
            muscle = false;
        else if (a == "--high-pass")
            highPass = true;
        else if (a == "--beats")
            printBeats = true;
        else if (a == "--rate-lead" && hasValue) {
            const QString name = args[++i];
            // -1 marks a name that matched no lead; the comparison ignores case, so avf selects
            // index 5.
            rateLead = -1;
            for (int k = 0; k < 12; ++k)
                if (name.compare(QLatin1String(LeadNames[k]), Qt::CaseInsensitive) == 0)
                    rateLead = k;
            if (rateLead < 0)
                return usage();
        } else
            return usage();
    }
    if (seconds <= 0 || seconds > 3600)
        return usage();

    sim::SimSettings settings = sim::SimSettings::fromEnvironment();
    if (!record.isEmpty())
        settings.recordPath = QFile::encodeName(resolveRecord(record)).toStdString();

    // Virtual time: the link's waits and the device's clock advance together.
    std::atomic<int64_t> virtualNs {0};
    sim::SimDevice::Clock clock;
    if (!realtime)
        clock = [&] { return virtualNs.load(); };
    auto device = std::make_shared<sim::SimDevice>(settings, clock);
    if (!device->recordError().empty()) {
        std::fprintf(stderr, "simdump: %s\n", device->recordError().c_str());
        return 1;
    }
    setBackend(sim::makeSimBackend(device));
    auto sleep = [&](int ms) {
        if (realtime)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        else
            virtualNs += int64_t(ms) * 1'000'000;
    };
    // The link's own waits must advance the same counter; otherwise they would take real time
    // while the device's clock stood still.
    if (!realtime)
        SetDeviceLinkSleeper(sleep);

    if (!OpenDevice()) {
        std::fprintf(stderr, "simdump: the simulated device did not open\n");
        return 1;
    }
    uint8_t major = 0, minor = 0;
    if (!ReadFirmwareVersion(&major, &minor))
        std::fprintf(stderr, "simdump: the device did not answer the firmware query\n");
    SetHeartRateLead(uint8_t(rateLead));
    mains ? EnableMainsFilter() : DisableMainsFilter();
    muscle ? EnableMuscleFilter() : DisableMuscleFilter();
    SetMainsFrequency(uint8_t(MainsHzFromSetting(0)));
    highPass ? EnableHighPassFilter() : DisableHighPassFilter();
    // With the ring started at slot 0, a run shorter than the ring begins there, and from below
    // comes out as 0.
    WriteIndex = 0;
    if (!StartAcquisition()) {
        std::fprintf(stderr, "simdump: the start command failed\n");
        return 1;
    }
    const int64_t before = device->instantsSent();
    int beats = 0, lastInterval = 0;
    // The live page's average: cleared at the start, fed with each poll's new samples.
    std::fill(std::begin(IntervalHistory), std::end(IntervalHistory), uint16_t(0));
    SamplesSinceInterval = 0;
    HeartRate = 0;
    int64_t streamed = 0;
    const int64_t totalMs = int64_t(seconds * 1000);
    // The loop goes in whole 3 ms steps, so one second takes 334 polls, 1002 ms.
    for (int64_t done = 0; done < totalMs; done += 3) {
        sleep(3);
        const int slot = WriteIndex;
        PollDevice();
        // The modulo covers the wrap of WriteIndex: going from slot RingLength - 10 to 5 is 15 new
        // samples. It holds while one poll brings less than a full ring, as a full turn would read
        // as 0.
        const int consumed = (WriteIndex - slot + RingLength) % RingLength;
        streamed += consumed;
        // Read before UpdateHeartRate() takes the interval in, so that the beat can still be
        // counted and printed afterwards.
        const int interval = IntervalReady ? int(DeviceInterval) : 0;
        if (!UpdateHeartRate(consumed))
            continue;
        if (interval > 0) {
            ++beats;
            lastInterval = interval;
        }
        // An update without an interval is the other case, the timeout printed below. Testing
        // interval first also keeps the division away from 0.
        if (printBeats && interval > 0)
            std::printf("beat %4d at %8.3f s: R-R %4d samples (%5.3f s, %3d per minute), "
                        "heart rate %3d\n",
                        beats, double(streamed) / SampleRate, interval,
                        double(interval) / SampleRate, HeartRateConstant / interval, HeartRate);
        else if (printBeats)
            std::printf("no beat for 3 s at %8.3f s: heart rate %3d\n",
                        double(streamed) / SampleRate, HeartRate);
    }
    StopAcquisition();
    // One more wait and poll fetch what was still on its way at the stop. These samples reach the
    // ring but not the heart rate.
    sleep(3);
    PollDevice();
    CloseDevice();

    const int64_t instants = device->instantsSent() - before;
    const int count = int(std::min<int64_t>(instants, RingLength));
    // Steps back count slots from the next write position: WriteIndex 100 with 300 samples gives
    // RingLength - 200. A run longer than the ring keeps its last RingLength samples.
    const int from = (WriteIndex - count + RingLength) % RingLength;
    std::printf("simdump: firmware %d.%02d, serial %s, %lld instants, %d beats on %s, last R-R %d "
                "samples (%d per minute), heart rate %d%s\n",
                major, minor, DeviceLink.SerialNumber, (long long)instants, beats,
                LeadNames[rateLead], lastInterval,
                lastInterval > 0 ? HeartRateConstant / lastInterval : 0, HeartRate,
                instants > RingLength ? ", ring holds the last 11.2 s" : "");
    if (!csvPath.isEmpty() && !writeCsv(csvPath, from, count)) {
        std::fprintf(stderr, "simdump: cannot write %s\n", qPrintable(csvPath));
        return 1;
    }
    const QString title
        = QStringLiteral("TALMO simulated device %1, firmware %2.%3 - 25 mm/s, 10 mm/mV%4")
              .arg(QString::fromLatin1(DeviceLink.SerialNumber))
              .arg(major)
              .arg(minor, 2, 10, QLatin1Char('0'))
              .arg(record.isEmpty() ? QString() : QStringLiteral(" - record ") + record);
    if (!pngPath.isEmpty() && !writePng(pngPath, from, count, title)) {
        std::fprintf(stderr, "simdump: cannot write %s\n", qPrintable(pngPath));
        return 1;
    }
    // The waiting function refers to locals of main(), so it is taken out of the link before they
    // go.
    SetDeviceLinkSleeper(nullptr);
    setBackend(nullptr);
    return 0;
}
