// MIT-BIH record 100 (30 min of MLII, resampled to 1200 samples per second) written as one
// recording block and taken through the analysis: the block is capped at 30 minutes; the
// filter and detector find the beats a separate recomputation found, each reference beat
// before the scan's end matched within -20 .. +34 samples.
#include "acquisition/recording_folder.h"
#include "analysis/hrv_measures.h"
#include "analysis/hrv_workspace.h"
#include "tests/support/mit_record.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

TEST(Record100, BeatsAndMeasures)
{
    QString error;
    const auto record = testsupport::readMitRecord(
        testsupport::sharedPath(QStringLiteral("data/physionet/100")), &error);
    ASSERT_TRUE(record) << error.toStdString();
    ASSERT_EQ(record->lead.size(), 2166664u);
    ASSERT_EQ(record->beats.size(), 2273u);

    // One block: its samples, the end marker, zeros to the page boundary, and its table.
    testsupport::TempRoot root;
    constexpr int PageSamples = RecordingPageBytes / 2;
    std::vector<int16_t> words = record->lead;
    words.push_back(BlockEndMarkerFirst);
    words.push_back(BlockEndMarkerSecond);
    words.resize((words.size() + PageSamples - 1) / PageSamples * PageSamples, 0);
    QByteArray table(RecordingBlocksBytes, '\0');
    reinterpret_cast<TRecordingBlock *>(table.data())->Pages = int16_t(words.size() / PageSamples);
    ASSERT_TRUE(
        testsupport::writeFile(root.file(QString::fromLatin1(RecordingBlocksFileName)), table));
    const QString path = root.file(QStringLiteral("ECG01GC.AMS"));
    ASSERT_TRUE(testsupport::writeFile(
        path,
        QByteArray(reinterpret_cast<const char *>(words.data()), qsizetype(words.size() * 2))));

    HrvWorkspace &ws = hrvWorkspace();
    ws.HrvSampleRate = HrvRate;
    const auto read = ReadRecordingBlock(path, ws.samples(), 1, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(read->capped);
    EXPECT_FALSE(read->scanned);
    ws.HrvSampleCount = read->count;
    ASSERT_EQ(ws.HrvSampleCount, HrvSampleCapacity);
    ASSERT_TRUE(AnalyseHrvStretch(ws, 0, ws.HrvSampleCount / HrvRate));

    EXPECT_EQ(ws.RPeakCount, 2264);
    const int64_t scanEnd = ws.HrvSampleCount - 264 - 2;
    int matched = 0, worstEarly = 0, worstLate = 0;
    for (const int64_t beat : record->beats) {
        if (beat >= scanEnd)
            continue;
        const int32_t *begin = ws.RPeaks.get();
        const int32_t *end = begin + ws.RPeakCount;
        const int32_t *it = std::lower_bound(begin, end, int32_t(beat - 20));
        const bool found = it != end && *it <= beat + 34;
        EXPECT_TRUE(found) << "reference beat at " << beat;
        if (found) {
            ++matched;
            worstEarly = std::min<int>(worstEarly, int(*it - beat));
            worstLate = std::max<int>(worstLate, int(*it - beat));
        }
    }
    int suspects = 0;
    for (int i = 0; i < ws.IntervalCount; ++i)
        suspects += ws.flag(i) == RRIntervalFlag::Suspect;
    EXPECT_EQ(suspects, 14);

    const TimeDomainResult t = TimeDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                             ws.IntervalFlags.get(), ws.IntervalCount);
    const FrequencyDomainResult f = FrequencyDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                                       ws.IntervalFlags.get(), ws.IntervalCount);
    std::printf("record 100: %d beats, %d reference beats matched (%+d .. %+d samples), %d "
                "suspect; SDNN %.2f RMSSD %.2f SDANN %.2f pNN50 %.2f VLF %.1f LF %.1f HF %.1f\n",
                ws.RPeakCount, matched, worstEarly, worstLate, suspects, t.sdnn, t.rmssd, t.sdann,
                t.pnn50, f.vlf, f.lf, f.hf);
    // A resting sinus rhythm near 75 beats per minute.
    EXPECT_GT(t.sdnn, 20);
    EXPECT_LT(t.sdnn, 150);
    EXPECT_GT(f.lf, 0);
    EXPECT_GT(f.hf, 0);
}
