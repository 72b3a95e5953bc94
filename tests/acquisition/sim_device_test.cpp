// The simulated device through the FT_* layer, the device link and the parser, in virtual time.
#include "platform/d2xx/sim/sim_device.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/device_parser.h"
#include "acquisition/trace_rules.h"
#include "platform/d2xx/scripted_device.h"
#include "platform/d2xx/sim/wfdb_record.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::d2xx;
using namespace platform::d2xx::sim;

namespace {

// A WFDB record of 12 s at 1200 Hz and 256 units per mV, so its samples are counts as they
// stand: a narrow QRS and a T wave every 960 samples (75 per minute) on every lead but V3, which
// is flat. I is half of II, so the derived aVL (I - II / 2) is flat too, while aVF is not.
QString writeFlatLeadRecord(const QString &folder)
{
    constexpr int Frames = 14400;
    QByteArray header = "fixture 8 1200 14400\n";
    for (const char *name : {"i", "ii", "v1", "v2", "v3", "v4", "v5", "v6"})
        header += QByteArray("fixture.dat 16 256 16 0 0 0 0 ") + name + "\n";
    QByteArray data;
    for (int i = 0; i < Frames; ++i) {
        double v = 0;
        for (int r = 500; r < Frames + 960; r += 960) {
            const double q = (i - r) / 14.0, t = (i - r - 300) / 60.0;
            v += 200 * std::exp(-0.5 * q * q) + 40 * std::exp(-0.5 * t * t);
        }
        const int16_t one = int16_t(std::lround(v));
        const int16_t frame[8] = {one, int16_t(2 * one), one, one, 0, one, one, one};
        for (const int16_t w : frame) {
            data.append(char(uint16_t(w) & 0xFF));
            data.append(char(uint16_t(w) >> 8));
        }
    }
    const QString base = folder + "/fixture";
    if (!testsupport::writeFile(base + ".hea", header)
        || !testsupport::writeFile(base + ".dat", data))
        return {};
    return base;
}

class SimTest : public ::testing::Test
{
protected:
    void SetUp() override { makeDevice({}); }

    void makeDevice(const SimSettings &settings)
    {
        CloseDevice();
        device
            = std::make_shared<SimDevice>(settings, [this] { return clock.nowMs() * 1'000'000; });
        setBackend(makeSimBackend(device));
        SetDeviceLinkSleeper(clock.sleeper());
        DeviceLink.NoData = 0;
        DeviceLink.EmptyReadCount = 0;
        ResetDeviceParser();
        std::memset(SampleRing, 0, sizeof SampleRing);
        WriteIndex = 0;
        IntervalReady = 0;
        MainsFilterOn = MuscleFilterOn = 1;
        HighPassOn = 0;
        HeartRateLead = 1;
    }

    void TearDown() override
    {
        CloseDevice();
        SetDeviceLinkSleeper(nullptr);
        setBackend(nullptr);
    }

    // Opens the device and starts the stream with the given filters.
    void start(bool mains = true, bool muscle = true, bool highPass = true, uint8_t hz = 60)
    {
        ASSERT_TRUE(OpenDevice());
        mains ? EnableMainsFilter() : DisableMainsFilter();
        muscle ? EnableMuscleFilter() : DisableMuscleFilter();
        highPass ? EnableHighPassFilter() : DisableHighPassFilter();
        SetMainsFrequency(hz);
        ASSERT_TRUE(StartAcquisition());
    }

    // Polls every 3 ms of virtual time, as the acquisition thread does; collects the intervals
    // reported with the slot the ring had reached.
    void run(int ms)
    {
        for (int done = 0; done < ms;) {
            const int step = std::min(3, ms - done);
            clock.sleep(step);
            done += step;
            PollDevice();
            if (IntervalReady.exchange(0))
                intervals.push_back({DeviceInterval.load(), WriteIndex.load()});
        }
    }

    std::vector<int16_t> lead(int channel, int from, int count) const
    {
        return std::vector<int16_t>(SampleRing[channel] + from, SampleRing[channel] + from + count);
    }

    // Amplitude of the f Hz component of lead over n samples from `from`.
    double amplitudeAt(int channel, int from, int n, double f) const
    {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            const double phase = 2 * M_PI * f * i / SampleRate;
            re += SampleRing[channel][from + i] * std::cos(phase);
            im += SampleRing[channel][from + i] * std::sin(phase);
        }
        return 2 * std::hypot(re, im) / n;
    }

    // Beat reports as the live page takes them: each poll's new samples go to the program's
    // heart-rate average, which also times out 3 s after the last interval.
    struct Averaged
    {
        std::vector<int> intervals;
        std::vector<int64_t> at; // instants streamed when each report was taken
        std::vector<int> rates; // HeartRate after each report
        int64_t zeroAt = -1; // first instant at which the rate read 0 after a beat, -1 never
    };
    void runAveraged(int ms, Averaged *out)
    {
        for (int done = 0; done < ms; done += 3) {
            clock.sleep(3);
            const int before = WriteIndex.load();
            PollDevice();
            const int consumed = (WriteIndex.load() - before + RingLength) % RingLength;
            m_streamed += consumed;
            const bool beat = IntervalReady.load() != 0 && DeviceInterval.load() > 0;
            const int interval = DeviceInterval.load();
            if (UpdateHeartRate(consumed)) {
                if (beat) {
                    out->intervals.push_back(interval);
                    out->at.push_back(m_streamed);
                    out->rates.push_back(HeartRate);
                } else if (HeartRate == 0 && out->zeroAt < 0 && !out->at.empty()) {
                    out->zeroAt = m_streamed;
                }
            }
        }
    }
    void startAveraged(uint8_t rateLead)
    {
        m_streamed = 0;
        std::fill(std::begin(IntervalHistory), std::end(IntervalHistory), uint16_t(0));
        SamplesSinceInterval = 0;
        HeartRate = 0;
        ASSERT_NO_FATAL_FAILURE(start());
        SetHeartRateLead(rateLead);
    }

    struct Report
    {
        int interval;
        int slot;
    };
    int64_t m_streamed = 0;
    VirtualClock clock;
    std::shared_ptr<SimDevice> device;
    std::vector<Report> intervals;
};

TEST_F(SimTest, PresentsItselfAndAnswersTheFirmwareQuery)
{
    ASSERT_TRUE(OpenDevice());
    EXPECT_STREQ(DeviceLink.Description, "TALMO USB - ZUV");
    EXPECT_EQ(DeviceSerialNumber(), "SIMU0112");
    EXPECT_EQ(FormatDeviceSerial(DeviceLink.SerialNumber), "SIMU00112");
    EXPECT_TRUE(DeviceIsSimulated());
    EXPECT_FALSE(DeviceReplaysRecordedEcg()) << "a synthesised signal";
    const int64_t t = clock.nowMs();
    uint8_t major = 0, minor = 0;
    ASSERT_TRUE(ReadFirmwareVersion(&major, &minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(clock.nowMs() - t, 500) << "answered at the first attempt";

    device->setFirmware(1, 30);
    ASSERT_TRUE(ReadFirmwareVersion(&major, &minor));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 30);
    EXPECT_EQ(device->commandLog(), (std::vector<uint8_t> {0x03, 0x70, 0x03, 0x70}));

    FT_HANDLE other = 0;
    EXPECT_EQ(FT_Open(1, &other), FT_DEVICE_NOT_FOUND) << "one device only";
    EXPECT_EQ(FT_Open(0, &other), FT_DEVICE_NOT_OPENED) << "already open";
}

TEST_F(SimTest, CommandsReachTheDevice)
{
    start(false, false, true, 50);
    SetHeartRateLead(7);
    EXPECT_FALSE(device->mainsFilterOn());
    EXPECT_FALSE(device->muscleFilterOn());
    EXPECT_TRUE(device->highPassOn());
    EXPECT_EQ(device->mainsHz(), 50);
    EXPECT_EQ(device->heartRateLead(), 7);
    EXPECT_TRUE(device->streaming());

    // Frames whose fixed bytes are wrong are dropped whole.
    const uint8_t bad[] = {0x00, 0x55, 0xAA, 0x03, 0x91, 0x00, 0x00, 0x55, 0xAA, 0x03, 0x90, 0x01};
    uint32_t n = 0;
    ASSERT_EQ(FT_Write(DeviceLink.Handle, bad, sizeof bad, &n), FT_OK);
    EXPECT_TRUE(device->streaming());
}

TEST_F(SimTest, PacedFromTheClockAndStopHaltsTheStream)
{
    start();
    run(1000);
    EXPECT_EQ(WriteIndex.load(), 1200) << "instants owed = elapsed time x rate";
    run(500);
    EXPECT_EQ(WriteIndex.load(), 1800);
    ASSERT_TRUE(StopAcquisition());
    run(30); // what was sent before the stop
    const int stopped = WriteIndex.load();
    run(2000);
    EXPECT_EQ(WriteIndex.load(), stopped);
    EXPECT_FALSE(device->streaming());
    EXPECT_EQ(DeviceLink.NoData.load(), 1) << "ten empty polls";

    // A long gap never floods the host: at most 2 s are owed at once.
    ASSERT_TRUE(OpenDevice());
    ASSERT_TRUE(StartAcquisition());
    DeviceLink.NoData = 0;
    clock.sleep(60'000);
    uint32_t queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(DeviceLink.Handle, &queued), FT_OK);
    EXPECT_LE(queued, 64u * 1024u);
}

TEST_F(SimTest, DerivedLeadsAreExact)
{
    start(false, false, false); // hum, tremor and wander all on
    run(5000);
    const int n = WriteIndex.load();
    ASSERT_EQ(n, 6000);
    for (int s = 0; s < n; ++s) {
        const int32_t i = SampleRing[0][s], ii = SampleRing[1][s];
        ASSERT_EQ(SampleRing[2][s], int16_t(ii - i)) << s;
        ASSERT_EQ(SampleRing[3][s], int16_t(-(i + ii) / 2)) << s;
        ASSERT_EQ(SampleRing[4][s], int16_t(i - ii / 2)) << s;
        ASSERT_EQ(SampleRing[5][s], int16_t(ii - i / 2)) << s;
    }
}

TEST_F(SimTest, LooksLikeARestingEcg)
{
    start();
    run(10'000);
    const int from = 1200, count = 8400; // 7 s, after the first second
    auto range = [&](int channel) {
        const auto v = lead(channel, from, count);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::pair<int, int>(*lo, *hi);
    };
    // Lead II: R about 1 mV up; V1 mostly negative (deep S), V5 tall R.
    EXPECT_NEAR(range(1).second, 1.05 * 256, 40);
    EXPECT_LT(range(6).first, -150);
    EXPECT_LT(range(6).second, 100);
    EXPECT_GT(range(10).second, 280);
    EXPECT_GT(range(9).second, range(7).second) << "R grows from V2 to V4";
    EXPECT_LT(range(3).second, 60) << "aVR is negative";
    // 72 per minute: 8 or 9 beats in 7 s.
    int beats = 0;
    for (const Report &r : intervals)
        beats += r.slot >= from && r.slot < from + count;
    EXPECT_GE(beats, 8);
    EXPECT_LE(beats, 9);
}

TEST_F(SimTest, IntervalPacketsEqualTheRRInterval)
{
    for (bool variability : {false, true}) {
        SimSettings settings;
        settings.respiratoryVariability = variability;
        settings.heartRate = 80;
        makeDevice(settings);
        intervals.clear();
        start();
        run(10'000);
        ASSERT_GE(intervals.size(), 11u);
        // R peaks in lead II (counts above 0.6 mV, local maxima).
        std::vector<int> peaks;
        const int end = WriteIndex.load();
        for (int s = 2; s < end - 2; ++s) {
            const int16_t *ii = SampleRing[1];
            if (ii[s] > 150 && ii[s] >= ii[s - 1] && ii[s] >= ii[s - 2] && ii[s] > ii[s + 1]
                && ii[s] > ii[s + 2]) {
                if (!peaks.empty() && s - peaks.back() < 300) { // noise on one R wave's top
                    if (ii[s] > ii[peaks.back()])
                        peaks.back() = s;
                } else {
                    peaks.push_back(s);
                }
            }
        }
        ASSERT_GE(peaks.size(), intervals.size());
        std::vector<int> distinct;
        for (std::size_t k = 1; k < intervals.size(); ++k) {
            const Report &r = intervals[k];
            // The report falls 100 ms after its R peak; find that peak and the one before.
            auto it = std::find_if(peaks.begin(), peaks.end(), [&](int p) {
                return std::abs(p + BeatReportDelay - r.slot) <= 6;
            });
            ASSERT_NE(it, peaks.end()) << "report at " << r.slot;
            ASSERT_NE(it, peaks.begin());
            EXPECT_NEAR(*it - *(it - 1), r.interval, 2) << "variability " << variability;
            if (std::find(distinct.begin(), distinct.end(), r.interval) == distinct.end())
                distinct.push_back(r.interval);
        }
        if (variability)
            EXPECT_GE(distinct.size(), 4u);
        else
            EXPECT_EQ(distinct, std::vector<int> {900}) << "80 per minute";
        TearDown();
    }
}

TEST_F(SimTest, HumOnlyWithTheMainsFilterOff)
{
    struct Case
    {
        bool mains;
        uint8_t hz;
        bool humAt50, humAt60;
    };
    const Case cases[] = {{true, 60, false, false},
                          {true, 50, false, false},
                          {false, 60, false, true},
                          {false, 50, true, false}};
    for (const Case &c : cases) {
        makeDevice({});
        start(c.mains, true, true, c.hz);
        run(3000);
        for (int channel : {0, 1, 8}) {
            const double at50 = amplitudeAt(channel, 1200, 2400, 50);
            const double at60 = amplitudeAt(channel, 1200, 2400, 60);
            const std::string what = "mains " + std::to_string(c.mains) + " " + std::to_string(c.hz)
                + " Hz, channel " + std::to_string(channel);
            EXPECT_EQ(at50 > 10, c.humAt50) << what << ": " << at50;
            EXPECT_EQ(at60 > 10, c.humAt60) << what << ": " << at60;
            EXPECT_LT(std::min(at50, at60), 2.0) << what;
        }
        TearDown();
    }
}

TEST_F(SimTest, FiltersSwitchMuscleNoiseAndWander)
{
    auto roughness = [&](int from, int n) { // mean absolute second difference of lead V3
        double sum = 0;
        for (int s = from + 1; s < from + n - 1; ++s)
            sum += std::abs(SampleRing[8][s + 1] - 2 * SampleRing[8][s] + SampleRing[8][s - 1]);
        return sum / n;
    };
    start(true, true, true);
    run(4000);
    const double quiet = roughness(0, 4800);
    const double quietMean = amplitudeAt(1, 0, 4800, 0.25);
    makeDevice({});
    start(true, false, false);
    run(4000);
    EXPECT_GT(roughness(0, 4800), 3 * quiet) << "muscle noise with the muscle filter off";
    EXPECT_GT(amplitudeAt(1, 0, 4800, 0.25), quietMean + 15) << "wander with the high-pass off";
}

TEST_F(SimTest, ElectrodesOff)
{
    SimSettings settings;
    settings.electrodesOff = 0x0105; // RA, C1, RL
    makeDevice(settings);
    start();
    run(100);
    EXPECT_EQ(GetElectrodeStatus(), 0x0105);
    EXPECT_EQ(SampleRing[StatusChannel][WriteIndex - 1], 0x0105);
    device->setElectrodesOff(0);
    run(100);
    EXPECT_EQ(GetElectrodeStatus(), 0);
}

// Block packets and stray packets carry the same signal as plain sample packets.
TEST_F(SimTest, BlockAndStrayPacketsCarryTheSameSignal)
{
    makeDevice({});
    start(false, false, false);
    run(2000);
    const std::vector<int16_t> plain = lead(9, 0, 2387);
    const std::vector<int16_t> plainIII = lead(2, 0, 2387);

    SimSettings stray;
    stray.strayPackets = true;
    makeDevice(stray);
    start(false, false, false);
    run(2000);
    EXPECT_EQ(WriteIndex.load(), 2400);
    EXPECT_EQ(lead(9, 0, 2387), plain);

    SimSettings blocks;
    blocks.blockPackets = true;
    makeDevice(blocks);
    start(false, false, false);
    run(2000);
    EXPECT_EQ(WriteIndex.load(), 2387) << "77 blocks of 31";
    EXPECT_EQ(lead(9, 0, 2387), plain);
    EXPECT_EQ(lead(2, 0, 2387), plainIII);
}

TEST_F(SimTest, StallIsRecoveredByTheReconnection)
{
    SimSettings settings;
    settings.stallAfterSeconds = 2;
    makeDevice(settings);
    start();
    run(2500);
    EXPECT_EQ(WriteIndex.load(), 2400);
    EXPECT_EQ(DeviceLink.NoData.load(), 1);
    {
        SyncStepScope step;
        ASSERT_TRUE(ReconnectDevice(60));
    }
    run(1000);
    EXPECT_GT(WriteIndex.load(), 2400 + 1000);
}

TEST_F(SimTest, UnplugAndReplug)
{
    SimSettings settings;
    settings.unplugAfterSeconds = 1;
    settings.unplugForSeconds = 3;
    makeDevice(settings);
    start(false, true, false);
    run(1100); // the polls after the unplug wait 10 ms each on top
    EXPECT_NEAR(WriteIndex.load(), 1200, 3) << "what was in transit at the unplug is lost";
    EXPECT_EQ(DeviceLink.NoData.load(), 1) << "read error";
    {
        SyncStepScope step;
        EXPECT_FALSE(ReconnectDevice(60)) << "still unplugged";
        EXPECT_EQ(DeviceLink.DeviceOpen.load(), 0);
    }
    clock.sleep(2000);
    {
        SyncStepScope step;
        ASSERT_TRUE(ReconnectDevice(60));
    }
    EXPECT_FALSE(device->mainsFilterOn()) << "the settings are sent again";
    EXPECT_TRUE(device->muscleFilterOn());
    run(500);
    EXPECT_GT(WriteIndex.load(), 1197 + 500);
}

TEST_F(SimTest, ReplaysARecordedEcg)
{
    const std::string path
        = testsupport::sharedPath(QStringLiteral("data/physionet/s0010_re")).toStdString();
    std::string error;
    const auto record = readWfdbRecord(path, &error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->length(), std::size_t(38400 * 6 / 5 - 1));
    EXPECT_EQ(record->leads[0][0], -63) << "-489 units at 2000 per mV";
    EXPECT_EQ(record->leads[1][0], -59) << "-458 units";
    // 38.4 s of a resting ECG: a plausible number of beats and intervals on every lead.
    for (int k = 0; k < 12; ++k) {
        EXPECT_GT(record->firstPass[k].size(), 25u) << k;
        EXPECT_LT(record->firstPass[k].size(), 80u) << k;
        for (const auto &beats : {record->firstPass[k], record->loopPass[k]})
            for (std::size_t j = 1; j < beats.size(); ++j) {
                EXPECT_GT(beats[j].interval, 450) << k;
                EXPECT_LT(beats[j].interval, 1600) << k;
            }
    }

    SimSettings settings;
    settings.recordPath = path;
    makeDevice(settings);
    EXPECT_EQ(device->recordError(), "");
    start();
    EXPECT_TRUE(DeviceReplaysRecordedEcg());
    run(3000);
    for (int s = 0; s < 3600; ++s) {
        ASSERT_NEAR(SampleRing[0][s], record->leads[0][s], 6) << s;
        ASSERT_NEAR(SampleRing[11][s], record->leads[7][s], 6) << s;
        ASSERT_EQ(SampleRing[2][s], int16_t(SampleRing[1][s] - SampleRing[0][s]));
    }
    EXPECT_FALSE(intervals.empty());

    // A record that cannot be read: the device synthesises and says so.
    settings.recordPath = path + "-missing";
    makeDevice(settings);
    EXPECT_NE(device->recordError(), "");
    ASSERT_TRUE(OpenDevice());
    EXPECT_TRUE(DeviceIsSimulated());
    EXPECT_FALSE(DeviceReplaysRecordedEcg());
}

// A replayed record reports every beat it streams with its true interval, from the second R
// peak on and across the loop's seam, on each lead the program may choose for the rate.
TEST_F(SimTest, ReplayReportsEveryBeatAcrossTheLoop)
{
    const std::string path
        = testsupport::sharedPath(QStringLiteral("data/physionet/s0010_re")).toStdString();
    std::string error;
    const auto record = readWfdbRecord(path, &error);
    ASSERT_TRUE(record) << error;
    constexpr int Seconds = 75;
    ASSERT_LT(record->loopEnd + record->loopLength(), Seconds * SampleRate) << "two seams";

    const struct
    {
        uint8_t lead;
        const char *name;
    } cases[] = {{0, "I"}, {1, "II"}, {7, "V2"}, {10, "V5"}};
    std::size_t reports = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimSettings settings;
        settings.recordPath = path;
        makeDevice(settings);
        ASSERT_NO_FATAL_FAILURE(startAveraged(c.lead));
        Averaged got;
        runAveraged(Seconds * 1000, &got);
        ASSERT_GT(got.intervals.size(), 95u);
        if (reports == 0)
            reports = got.intervals.size();
        EXPECT_EQ(got.intervals.size(), reports) << "the same beats on every lead";

        // Nothing before the second R peak streamed: its report comes 100 ms after it (within
        // one poll), with the interval from the first.
        const auto &beats = record->firstPass[c.lead];
        ASSERT_GE(beats.size(), 2u);
        EXPECT_EQ(beats[0].interval, 0);
        EXPECT_EQ(got.intervals[0], beats[1].interval);
        EXPECT_GT(got.at[0], beats[1].r + BeatReportDelay);
        EXPECT_LE(got.at[0], beats[1].r + BeatReportDelay + 5);
        EXPECT_EQ(got.rates[0], HeartRateConstant / got.intervals[0]);

        // Then the record's own beats, pass after pass, with nothing made up at the seam.
        std::vector<int> expected;
        for (std::size_t j = 1; j < beats.size(); ++j)
            expected.push_back(beats[j].interval);
        while (expected.size() < got.intervals.size())
            for (const RecordBeat &beat : record->loopPass[c.lead])
                expected.push_back(beat.interval);
        expected.resize(got.intervals.size());
        EXPECT_EQ(got.intervals, expected);
        for (std::size_t j = 0; j < got.intervals.size(); ++j) {
            EXPECT_GE(got.intervals[j], 840) << j << ": 0.70 s";
            EXPECT_LE(got.intervals[j], 924) << j << ": 0.77 s";
            if (j == 0)
                continue;
            EXPECT_LE(got.at[j] - got.at[j - 1], 924 + 5) << "a pause before " << got.at[j];
            // 81 or 82; 80 over the record's slowest 8 s, its last beats (0.75 s and more).
            EXPECT_GE(got.rates[j], 80) << "at " << got.at[j];
            EXPECT_LE(got.rates[j], 82) << "at " << got.at[j];
        }
        EXPECT_EQ(got.zeroAt, -1);
    }
}

// The replay detects the beats of the lead the program chose, derived leads from their
// formula; on a lead without signal there are none, and the program's rate falls to 0 three
// seconds after the last one.
TEST_F(SimTest, ReplayDetectsOnTheHeartRateLead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = writeFlatLeadRecord(folder.path());
    ASSERT_FALSE(base.isEmpty());
    const struct
    {
        uint8_t lead;
        const char *name;
        bool beats;
    } cases[] = {{1, "II", true}, {2, "III", true}, {5, "aVF", true},
                 {6, "V1", true}, {8, "V3", false}, {4, "aVL", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimSettings settings;
        settings.recordPath = base.toStdString();
        makeDevice(settings);
        ASSERT_EQ(device->recordError(), "");
        ASSERT_NO_FATAL_FAILURE(startAveraged(1));
        Averaged got;
        runAveraged(4000, &got);
        ASSERT_FALSE(got.rates.empty());
        EXPECT_EQ(got.rates.back(), 75);
        const std::size_t onII = got.intervals.size();

        SetHeartRateLead(c.lead);
        runAveraged(9000, &got); // past the end of the record
        if (c.beats) {
            EXPECT_GE(got.intervals.size(), onII + 10);
            for (std::size_t j = onII; j < got.intervals.size(); ++j)
                EXPECT_EQ(got.intervals[j], 960) << j;
            EXPECT_EQ(HeartRate, 75);
            EXPECT_EQ(got.zeroAt, -1);
        } else {
            EXPECT_EQ(got.intervals.size(), onII);
            EXPECT_EQ(HeartRate, 0);
            ASSERT_GT(got.zeroAt, 0);
            EXPECT_GT(got.zeroAt - got.at.back(), NoBeatSamples);
            EXPECT_LE(got.zeroAt - got.at.back(), NoBeatSamples + 8);
        }
    }
}

// The synthesised ECG keeps its rate, 72 or TALMO_SIM_HR, whatever the rate lead.
TEST_F(SimTest, SynthesisedBeatsKeepTheirRate)
{
    const struct
    {
        const char *hr;
        uint8_t lead;
        int rate;
    } cases[] = {{nullptr, 1, 72}, {nullptr, 8, 72}, {"60", 1, 60}, {"100", 4, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hr ? c.hr : "default");
        if (c.hr)
            qputenv("TALMO_SIM_HR", c.hr);
        makeDevice(SimSettings::fromEnvironment());
        qunsetenv("TALMO_SIM_HR");
        ASSERT_NO_FATAL_FAILURE(startAveraged(c.lead));
        Averaged got;
        runAveraged(6000, &got);
        ASSERT_GE(got.rates.size(), 5u);
        for (const int rate : got.rates)
            EXPECT_EQ(rate, c.rate);
    }
}

TEST(WfdbRecord, RefusesWhatItCannotReplay)
{
    std::string error;
    EXPECT_FALSE(readWfdbRecord("/nonexistent/record", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // Record 100 has two leads in format 212.
    EXPECT_FALSE(readWfdbRecord(
        testsupport::sharedPath(QStringLiteral("data/physionet/100")).toStdString(), &error));
    EXPECT_NE(error.find("no signal"), std::string::npos) << error;

    // A device whose record cannot be read says why and synthesises.
    SimSettings settings;
    settings.recordPath = "/nonexistent/record";
    SimDevice device(settings);
    EXPECT_NE(device.recordError(), "");
}

} // namespace
