// hrv_bench: the costs of the heart-rate-variability analysis, on the process's CPU clock.
//  - read + filter + detect of a 30-minute block (a recording lead file with its block table)
//    as a fraction of the block's 30 minutes;
//  - FrequencyDomainHrv at 18000 grid points and 900 bins: nanoseconds per product of its
//    transform, and the ratio to a plain multiply-add loop over the same number of products;
//  - resident memory after a second analysis over that after the first (the working arrays
//    are allocated once).
// Run the release build.
#include "acquisition/recording_folder.h"
#include "analysis/hrv_measures.h"
#include "analysis/hrv_workspace.h"
#include "analysis/qrs_detector.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// 30 minutes and a second of a lead with a QRS-like spike about every 800 ms and some noise.
bool writeBlock(const QString &folder, QString *path)
{
    constexpr int PageSamples = RecordingPageBytes / 2;
    const int samples = HrvSampleCapacity + 1200;
    std::vector<int16_t> words(std::size_t(samples), 0);
    uint32_t seed = 1;
    int next = 600;
    for (int i = 0; i < samples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        int v = int(seed >> 28) - 8 + int(40 * std::sin(i * 0.005));
        if (i >= next && i < next + 8)
            v += 1400;
        if (i == next + 8)
            next += 900 + int((seed >> 20) % 120);
        words[std::size_t(i)] = int16_t(v);
    }
    words.push_back(BlockEndMarkerFirst);
    words.push_back(BlockEndMarkerSecond);
    words.resize((words.size() + PageSamples - 1) / PageSamples * PageSamples, 0);
    QByteArray table(RecordingBlocksBytes, '\0');
    reinterpret_cast<TRecordingBlock *>(table.data())->Pages = int16_t(words.size() / PageSamples);
    QFile t(QDir(folder).filePath(QString::fromLatin1(RecordingBlocksFileName)));
    *path = QDir(folder).filePath(QStringLiteral("ECG01GC.AMS"));
    QFile f(*path);
    return t.open(QIODevice::WriteOnly) && t.write(table) == table.size()
        && f.open(QIODevice::WriteOnly)
        && f.write(reinterpret_cast<const char *>(words.data()), qint64(words.size() * 2))
        == qint64(words.size() * 2);
}

// One analysis of the whole block: read, filter, detect, flag, both domains.
bool analyse(const QString &path, double *readFilterDetect)
{
    HrvWorkspace &ws = hrvWorkspace();
    const double t0 = cpuSeconds();
    const auto read = ReadRecordingBlock(path, ws.samples(), 1);
    if (!read)
        return false;
    ws.HrvSampleCount = read->count;
    if (!AnalyseHrvStretch(ws, 0, ws.HrvSampleCount / HrvRate))
        return false;
    *readFilterDetect = cpuSeconds() - t0;
    volatile double sink = TimeDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                         ws.IntervalFlags.get(), ws.IntervalCount)
                               .sdnn
        + FrequencyDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(), ws.IntervalFlags.get(),
                             ws.IntervalCount)
              .lf;
    (void)sink; // keeps the measures from being optimised away
    return true;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    QString path;
    if (!dir.isValid() || !writeBlock(dir.path(), &path)) {
        std::fprintf(stderr, "hrv_bench: cannot write the block\n");
        return 1;
    }

    // Read + filter + detect, best of three.
    double best = 1e9;
    const long before = residentKb();
    long afterFirst = 0, afterSecond = 0;
    for (int run = 0; run < 3; ++run) {
        double seconds = 0;
        if (!analyse(path, &seconds)) {
            std::fprintf(stderr, "hrv_bench: the analysis failed\n");
            return 1;
        }
        best = std::min(best, seconds);
        if (run == 0)
            afterFirst = residentKb();
        if (run == 1)
            afterSecond = residentKb();
    }
    const HrvWorkspace &ws = hrvWorkspace();
    std::printf("block: %d samples (30 min), %d beats\n", ws.HrvSampleCount, ws.RPeakCount);
    std::printf("read + filter + detect: %.3f s CPU = %.6f of the block's 1800 s\n", best,
                best / 1800);

    // The transform alone at 18000 points and 900 bins.
    constexpr int N = 18000, Bins = 900;
    std::vector<double> x(N), p(Bins);
    for (int i = 0; i < N; ++i)
        x[std::size_t(i)] = 800 + 40 * std::sin(i * 0.0628) + 25 * std::sin(i * 0.157);
    double t0 = cpuSeconds();
    PowerSpectrum(x.data(), p.data(), N, Bins);
    const double transform = cpuSeconds() - t0;
    // A plain multiply-add loop over as many products (two sums, like re and im).
    std::vector<double> c(N), s(N);
    for (int i = 0; i < N; ++i) {
        c[std::size_t(i)] = std::cos(i * 1e-3);
        s[std::size_t(i)] = std::sin(i * 1e-3);
    }
    t0 = cpuSeconds();
    double re = 0, im = 0;
    for (int k = 0; k < Bins; ++k)
        for (int j = 0; j < N; ++j) {
            re += x[std::size_t(j)] * c[std::size_t(j)];
            im += x[std::size_t(j)] * s[std::size_t(j)];
        }
    const double plain = cpuSeconds() - t0;
    volatile double sink = re + im + p[1];
    (void)sink;
    const double products = double(N) * Bins;
    std::printf("PowerSpectrum %d points x %d bins: %.2f ns per product (plain multiply-add "
                "loop %.2f ns), ratio %.2f\n",
                N, Bins, transform / products * 1e9, plain / products * 1e9, transform / plain);

    // The full frequency domain of the 30-minute block.
    t0 = cpuSeconds();
    const FrequencyDomainResult f = FrequencyDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                                       ws.IntervalFlags.get(), ws.IntervalCount);
    std::printf("FrequencyDomainHrv of the block: %d grid points, %zu bins, %.3f s CPU\n",
                f.gridCount, f.psd.size(), cpuSeconds() - t0);
    std::printf("resident memory: %ld kB before, %ld kB after the first analysis, %ld kB after "
                "the second; ratio %.2f\n",
                before, afterFirst, afterSecond, double(afterSecond) / double(afterFirst));
    return 0;
}
