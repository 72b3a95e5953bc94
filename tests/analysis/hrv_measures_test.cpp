// The time- and frequency-domain measures, each case also computed by an independent Python
// script (NumPy, SciPy's natural cubic spline): the figures the cases are built for, and the
// script's figures, must both hold.
#include "analysis/hrv_measures.h"

#include "analysis/hrv_workspace.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The three vectors run in parallel, one entry per interval. peaks holds where an interval starts
// and has no entry for the beat that closes the last one. A flag of 0 includes the interval; 1 and
// 2 leave it out.
struct Series
{
    const char *what;
    std::vector<double> ms;
    std::vector<int32_t> peaks;
    std::vector<uint8_t> flags;
};

// Beats one after the other, the first at 0: interval i is ms[i] long and starts at peaks[i].
Series series(const char *what, const std::vector<double> &ms)
{
    Series s {what, ms, {}, std::vector<uint8_t>(ms.size(), 0)};
    double at = 0;
    // The position is summed unrounded and rounded only when stored, so rounding errors do not
    // pile up over hundreds of beats. An interval of 800 ms moves it on by 960 samples.
    for (double v : ms) {
        s.peaks.push_back(int32_t(std::lround(at)));
        at += v / HrvMsPerSample;
    }
    return s;
}

// RR = 800 + 40 sin(2 pi 0.1 t) + 25 sin(2 pi 0.25 t) ms, t the beat's time, for seconds.
Series sineSeries(double seconds)
{
    std::vector<double> ms;
    double t = 0;
    while (t < seconds) {
        const double rr = 800 + 40 * std::sin(2 * std::numbers::pi * 0.1 * t)
            + 25 * std::sin(2 * std::numbers::pi * 0.25 * t);
        ms.push_back(rr);
        t += rr / 1000;
    }
    return series("RR with 0.1 Hz and 0.25 Hz waves", ms);
}

// Takes vectors of any of the number types used here. The integers are at most 32 bits wide, so a
// double holds them exactly.
QJsonArray toJson(const auto &values)
{
    QJsonArray a;
    for (auto v : values)
        a.append(double(v));
    return a;
}

// A missing key gives an empty vector, which the callers catch by comparing sizes before they
// index.
std::vector<double> fromJson(const QJsonValue &v)
{
    std::vector<double> out;
    for (const QJsonValue &x : v.toArray())
        out.push_back(x.toDouble());
    return out;
}

// Runs the script over the cases; an empty array when it fails (the test then fails).
QJsonArray runScript(const QJsonArray &cases)
{
    QProcess p;
    const QString script = QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
                               .filePath(QStringLiteral("tests/analysis/hrv_measures_check.py"));
    p.start(QStringLiteral("/usr/bin/python3"), {script});
    p.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Closing the channel sends end of file. A script that reads its input to the end would
    // otherwise wait until the two-minute limit runs out.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output that is no valid JSON parses to an empty array, so the callers' check on the number
    // of answers fails as well.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

void expectClose(double got, double expected, const char *name)
{
    // The relative part dominates for ordinary figures, about 0.0008 for 800. The small absolute
    // part keeps the check usable where the expected figure is 0.
    EXPECT_NEAR(got, expected, 1e-9 + 1e-6 * std::fabs(expected)) << name;
}

} // namespace

TEST(HrvMeasures, AgainstAnIndependentImplementation)
{
    // The order matters: the checks at the end pick their cases by position, 0 for the equal
    // intervals up to 6 for the plain sine series. New cases belong at the end.
    std::vector<Series> cases;
    // The length is given in samples, so the beats fall exactly on multiples of 1000.
    cases.push_back(series("equal intervals", std::vector<double>(400, 1000 * HrvMsPerSample)));
    {
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i)
            ms.push_back(i % 2 ? 900 : 800);
        cases.push_back(series("alternating 800 and 900", ms));
    }
    cases.push_back(series("differences of exactly 50 do not count, 50.001 does",
                           {1000, 1050, 1000, 1050.001, 1000}));
    {
        // Beats every 1000 samples: the one at 360000 (300 s) opens the second segment.
        Series s {"a beat at 300 s opens segment 2", {}, {}, {}};
        // Beat 360 lies at sample 360000, which is 300 s at 1200 a second, and is the first with
        // 900 ms. If it were counted in the first segment, that mean would no longer be exactly
        // 800.
        for (int i = 0; i < 500; ++i) {
            s.peaks.push_back(1000 * i);
            s.ms.push_back(s.peaks.back() < 360000 ? 800 : 900);
            s.flags.push_back(i == 200 ? 1 : 0); // an excluded one: differences go across it
        }
        cases.push_back(s);
    }
    {
        // Nothing included in the second 5 minutes: the segments on either side stay apart.
        Series s {"an empty segment", {}, {}, {}};
        // Beats 360 to 719 fill the second five minutes and are excluded. Their 1 ms would wreck
        // the figures at once if any were counted.
        for (int i = 0; i < 1000; ++i) {
            s.peaks.push_back(1000 * i);
            s.ms.push_back(s.peaks.back() < 360000 ? 800 : (s.peaks.back() < 720000 ? 1 : 1000));
            s.flags.push_back(s.peaks.back() >= 360000 && s.peaks.back() < 720000 ? 1 : 0);
        }
        cases.push_back(s);
    }
    {
        // Knots at 0, 1000, ..., 71000 and 72100: N = 601 grid points.
        Series s {"601 grid points", {}, {}, {}};
        // The fixed seed repeats the same jitter on each run, so a failure can be reproduced.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> jitter(-60, 60);
        for (int i = 0; i <= 72; ++i) {
            // The last knot lies 100 samples past 72000. With a grid step of 120 samples, points 0
            // to 600 fit before 72100 and the next, 72120, does not.
            s.peaks.push_back(i < 72 ? 1000 * i : 72100);
            s.ms.push_back(833 + jitter(random));
            s.flags.push_back(0);
        }
        cases.push_back(s);
    }
    cases.push_back(sineSeries(300));
    {
        Series s = sineSeries(300);
        s.what = "excluded intervals bridged by the spline";
        // Both kinds of exclusion occur: 150 is marked suspect and the others excluded. Three in a
        // row leave a longer gap for the spline to cross than a single one.
        for (int i : {20, 21, 22, 150, 300})
            s.flags[std::size_t(i)] = i == 150 ? 2 : 1;
        cases.push_back(s);
    }
    cases.push_back(series("5 s of beats: the HF band is cut at the last bin",
                           {700, 760, 820, 700, 690, 800, 720}));

    QJsonArray input;
    for (const Series &s : cases)
        input.append(QJsonObject {
            {"intervals", toJson(s.ms)}, {"peaks", toJson(s.peaks)}, {"flags", toJson(s.flags)}});
    const QJsonArray out = runScript(input);
    // Answers are matched to cases by position, so a differing number has to stop the test before
    // the loop indexes them.
    ASSERT_EQ(out.size(), qsizetype(cases.size()));

    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Series &s = cases[c];
        SCOPED_TRACE(s.what);
        const QJsonObject py = out[qsizetype(c)].toObject();
        const int n = int(s.ms.size());
        const TimeDomainResult t = TimeDomainHrv(s.ms.data(), s.peaks.data(), s.flags.data(), n);
        expectClose(t.sdnn, py["sdnn"].toDouble(), "SDNN");
        expectClose(t.rmssd, py["rmssd"].toDouble(), "RMSSD");
        expectClose(t.sdann, py["sdann"].toDouble(), "SDANN");
        expectClose(t.pnn50, py["pnn50"].toDouble(), "pNN50");
        const FrequencyDomainResult f
            = FrequencyDomainHrv(s.ms.data(), s.peaks.data(), s.flags.data(), n);
        // The grid and bin counts are compared exactly. One point more or less would shift the bin
        // width and with it the bands.
        EXPECT_EQ(f.gridCount, py["grid"].toInt());
        EXPECT_EQ(int(f.psd.size()), py["bins"].toInt());
        expectClose(f.df, py["df"].toDouble(), "df");
        expectClose(f.vlf, py["vlf"].toDouble(), "VLF");
        expectClose(f.lf, py["lf"].toDouble(), "LF");
        expectClose(f.hf, py["hf"].toDouble(), "HF");
        const std::vector<double> psd = fromJson(py["psd"]);
        ASSERT_EQ(psd.size(), f.psd.size());
        for (std::size_t k = 0; k < psd.size(); ++k)
            expectClose(f.psd[k], psd[k], "PSD bin");
    }

    // The figures the cases are built for.
    auto time = [&](std::size_t c) {
        const Series &s = cases[c];
        return TimeDomainHrv(s.ms.data(), s.peaks.data(), s.flags.data(), int(s.ms.size()));
    };
    auto freq = [&](std::size_t c) {
        const Series &s = cases[c];
        return FrequencyDomainHrv(s.ms.data(), s.peaks.data(), s.flags.data(), int(s.ms.size()));
    };
    const TimeDomainResult equal = time(0);
    EXPECT_NEAR(equal.sdnn, 0, 1e-9);
    EXPECT_NEAR(equal.rmssd, 0, 1e-9);
    EXPECT_NEAR(equal.sdann, 0, 1e-9);
    EXPECT_EQ(equal.pnn50, 0);
    const FrequencyDomainResult equalF = freq(0);
    // Intervals that do not vary have no power in any band, so their common length of about 833 ms
    // must not leak into the lowest one.
    EXPECT_NEAR(equalF.vlf + equalF.lf + equalF.hf, 0, 1e-6);

    const TimeDomainResult alternating = time(1);
    // The mean is 850 and each interval is 50 away from it. An SDNN of exactly 50 means dividing
    // by the number of intervals; dividing by 199 instead of 200 would give about 50.13.
    EXPECT_NEAR(alternating.sdnn, 50, 1e-9);
    EXPECT_NEAR(alternating.rmssd, 100, 1e-9);
    EXPECT_DOUBLE_EQ(alternating.pnn50, 100);
    EXPECT_NEAR(alternating.sdann, 0, 1e-9); // 200 beats: one segment

    EXPECT_DOUBLE_EQ(time(2).pnn50, 50); // 2 of 4 differences

    EXPECT_NEAR(time(3).sdann, 50, 1e-9); // segment means 800 and 900
    EXPECT_EQ(out[3].toObject()["segments"].toInt(), 2);
    // With equal weight per segment, 800 and 1000 lie 100 from their mean of 900.
    EXPECT_NEAR(time(4).sdann, 100, 1e-9); // 800 and 1000, the empty segment left out
    EXPECT_EQ(out[4].toObject()["segments"].toInt(), 2);

    const FrequencyDomainResult n601 = freq(5);
    EXPECT_EQ(n601.gridCount, 601);
    EXPECT_EQ(n601.psd.size(), 30u);
    EXPECT_DOUBLE_EQ(n601.df, 1.0 / 60);
    // The edges are bin numbers. With bins 1/60 Hz wide, bin 2 is at 0.033 Hz, bin 9 at 0.15 Hz
    // and bin 24 at 0.4 Hz.
    EXPECT_EQ(out[5].toObject()["edges"].toArray(), (QJsonArray {0, 2, 9, 24}));

    const FrequencyDomainResult sine = freq(6);
    // A sine of amplitude A has a variance of A x A / 2: 40 gives 800 for the 0.1 Hz wave and 25
    // gives 312.5 for the 0.25 Hz wave. The limits allow about 5 % for the beats sampling the
    // waves unevenly.
    EXPECT_NEAR(sine.lf, 800, 40);
    EXPECT_NEAR(sine.hf, 312.5, 16);
    EXPECT_LT(sine.vlf, 20);
    std::printf("sine: VLF %.2f LF %.2f HF %.2f ms^2\n", sine.vlf, sine.lf, sine.hf);
}

TEST(HrvMeasures, SplineAgainstScipy)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> gap(600, 1400);
    std::uniform_real_distribution<double> level(600, 1100);
    struct Knots
    {
        std::vector<uint32_t> t;
        std::vector<double> y;
        std::vector<uint32_t> grid;
    };
    std::vector<Knots> sets;
    // Three knots are the smallest set with an inner knot to solve for; sixty exercise a long
    // system.
    for (int m : {3, 4, 60}) {
        Knots k;
        uint32_t at = 5000;
        for (int i = 0; i < m; ++i) {
            k.t.push_back(at);
            k.y.push_back(level(random));
            // The gap is at least 600, so the knot times strictly increase, as a spline needs.
            at += uint32_t(gap(random));
        }
        // The grid starts on the first knot and stops before the last, so no value has to be
        // extrapolated.
        for (uint32_t g = k.t.front(); g < k.t.back(); g += 120)
            k.grid.push_back(g);
        sets.push_back(k);
    }
    QJsonArray input;
    for (const Knots &k : sets)
        input.append(QJsonObject {
            {"spline",
             QJsonObject {{"t", toJson(k.t)}, {"y", toJson(k.y)}, {"grid", toJson(k.grid)}}}});
    const QJsonArray out = runScript(input);
    ASSERT_EQ(out.size(), qsizetype(sets.size()));
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const Knots &k = sets[s];
        SCOPED_TRACE(k.t.size());
        std::vector<double> values(k.grid.size());
        // The values come before their times in both pairs of arguments; swapped pointers would
        // differ in type and not compile.
        SplineResample(k.y.data(), k.t.data(), int(k.t.size()), values.data(), k.grid.data(),
                       int(k.grid.size()));
        const std::vector<double> expected = fromJson(out[qsizetype(s)].toObject()["values"]);
        ASSERT_EQ(expected.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], expected[i], 1e-7) << "grid point " << i;
        // The knots themselves are met.
        EXPECT_DOUBLE_EQ(values[0], k.y[0]);
    }
    // Two knots: the straight line.
    const uint32_t t[2] = {0, 1200};
    const double y[2] = {800, 1000};
    const uint32_t grid[3] = {0, 600, 1080};
    double values[3];
    // The line climbs 200 over 1200 samples: 600 gives 800 + 100, and 1080 gives 800 + 180.
    SplineResample(y, t, 2, values, grid, 3);
    EXPECT_DOUBLE_EQ(values[1], 900);
    EXPECT_DOUBLE_EQ(values[2], 980);
}

TEST(HrvMeasures, FewIntervalsGiveZerosWithoutReadingOutside)
{
    const double ms[2] = {800, 900};
    const int32_t peaks[2] = {0, 960};
    // Only the first interval is included, so there is no spread, no difference between neighbours
    // and no spectrum.
    const uint8_t flags[2] = {0, 1};
    const TimeDomainResult t = TimeDomainHrv(ms, peaks, flags, 2);
    EXPECT_EQ(t.sdnn, 0);
    EXPECT_EQ(t.rmssd, 0);
    EXPECT_EQ(t.pnn50, 0);
    const FrequencyDomainResult f = FrequencyDomainHrv(ms, peaks, flags, 2);
    EXPECT_EQ(f.psd.size(), 0u);
    EXPECT_EQ(f.lf, 0);
    // Two included intervals are two knots: no spectrum either.
    const uint8_t both[2] = {0, 0};
    // SplineResample can draw a line through two knots, but the spectrum is refused before that:
    // no bins and a grid count of 0.
    const FrequencyDomainResult two = FrequencyDomainHrv(ms, peaks, both, 2);
    EXPECT_EQ(two.psd.size(), 0u);
    EXPECT_EQ(two.gridCount, 0);
    // A count of 0 is accepted and must give 0 rather than the result of a division by no
    // intervals.
    const TimeDomainResult none = TimeDomainHrv(ms, peaks, flags, 0);
    EXPECT_EQ(none.sdnn, 0);
}
