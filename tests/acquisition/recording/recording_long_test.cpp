// Ten minutes of the simulated device recorded in virtual time: 720000 instants of every lead
// and of the status channel reach the files, none lost, none doubled; recdump shows the
// recording. Once with a step after every 3 ms poll, once as the acquisition thread runs now:
// a poll about every 7 ms (its read waits for the device's next bytes) and a step at most once
// per frame (every second display frame).
#include "acquisition/recording_folder.h"
#include "tests/acquisition/recording/recording_rig.h"

#include <QProcess>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

using namespace rectest;

namespace {

struct Pacing
{
    const char *name;
    const char *examId; // each run records an exam of its own
    int64_t pollNs; // between two polls
    int64_t frameNs; // between two steps; 0: after every poll
};

class RecordingLong : public ::testing::TestWithParam<Pacing>
{ };

} // namespace

TEST_P(RecordingLong, TenMinutesOfEveryLeadReachTheFiles)
{
    const Pacing pacing = GetParam();
    resetState(pacing.examId);
    Window window;
    SimRig rig;
    rig.frameNs = pacing.frameNs;
    platform::d2xx::sim::SimSettings settings;
    settings.respiratoryVariability = true;
    rig.open(window, settings);
    rig.run(1.0);
    rig.step(); // the sweep is where the ring is: the recording starts from there

    ASSERT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Started);
    const int64_t first = rig.truth.count();
    constexpr int64_t Instants = 10 * 60 * SampleRate; // 720000
    int16_t shownPages = 0;
    RecordingAppend.showPages = [&](int16_t pages) { shownPages = pages; };
    int minute = 0;
    while (rig.truth.count() - first < Instants) {
        // The last cycles last just long enough for the instants still wanted, so the block
        // ends exactly at the 720000th.
        const int64_t wanted = first + Instants - rig.truth.count();
        const int64_t wantedNs = wanted * 1'000'000'000 / SampleRate;
        rig.cycle(std::min(pacing.pollNs, wantedNs));
        if (rig.truth.count() - first >= (minute + 1) * 60 * SampleRate) {
            ASSERT_EQ(AddRecordingMark(1 + minute++ % 12, window.hooks()),
                      RecordingMarkOutcome::Added);
        }
    }
    ASSERT_EQ(rig.truth.count() - first, Instants);
    ASSERT_EQ(EndRecording(window.hooks()).outcome, RecordingEndOutcome::Ended);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_NEAR(double(RecordingExamSeconds()), 600, 1);
    EXPECT_EQ(minute, 10);
    EXPECT_GE(shownPages, 8);

    const int pages = int((Instants + RecordingPageSamples - 1) / RecordingPageSamples);
    ASSERT_EQ(RecordingBlocks[0].Pages, pages);
    for (int c = 0; c < ChannelCount; ++c) {
        SCOPED_TRACE(c);
        const QByteArray file = readFolderFile(store::recordingSampleFileName(c));
        ASSERT_EQ(file.size(), qsizetype(pages) * RecordingPageBytes);
        const std::vector<int16_t> &truth = rig.truth.samples[c];
        for (int64_t i = 0; i < Instants; ++i)
            ASSERT_EQ(sampleAt(file, i), truth[std::size_t(first + i)]) << "instant " << i;
        if (c != StatusChannel) {
            EXPECT_EQ(sampleAt(file, Instants), -32000);
            EXPECT_EQ(sampleAt(file, Instants + 1), 32000);
            EXPECT_EQ(RecordingBlockSampleCount(RecordingFiles[c], 0, pages), Instants);
        }
    }

    QProcess dump;
    dump.start(QStringLiteral(RECDUMP_PATH), {folderPath()});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const QString out = QString::fromUtf8(dump.readAllStandardOutput());
    std::printf("%s", qPrintable(out));
    EXPECT_EQ(dump.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("blocks: 1, %1 pages").arg(pages))) << qPrintable(out);
    EXPECT_TRUE(out.contains("marks: 10")) << qPrintable(out);
    for (const char *lead : {"I     ", "aVF   ", "V6    ", "status"})
        EXPECT_TRUE(out.contains(QStringLiteral("  %1 samples 720000,").arg(QLatin1String(lead))))
            << lead;
    rig.close();
}

INSTANTIATE_TEST_SUITE_P(
    Pacings, RecordingLong,
    ::testing::Values(Pacing {"StepAfterEachPoll", "250314100000LONGREC", 3'000'000, 0},
                      Pacing {"StepPerDisplayFrame", "250314103000LONGREC", 7'100'000, 33'333'000}),
    [](const ::testing::TestParamInfo<Pacing> &p) { return std::string(p.param.name); });
