// A recording of two blocks with marks, written through the append schedule from the
// simulated device (FT_* layer, device link, packet parser) in virtual time; its files against
// the layout, then the review walked over it page by page, block by block and mark by mark.
#include "acquisition/recording_folder.h"
#include "acquisition/recording_review.h"
#include "tests/acquisition/recording/recording_rig.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace rectest;

namespace {

struct Fixture
{
    int64_t b0 = 0, e0 = 0, b1 = 0, e1 = 0; // sample ranges of the blocks in the truth
    int64_t startMs = 0, resumeMs = 0;
    int64_t markLength[3] = {}; // length of lead file 0 when each mark was set
};

class RecordingSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test records a folder of its own.
        static int n = 0;
        id = "2503140930" + std::to_string(10 + n++) + "SIMTEST";
        resetState(id.c_str());
        rig.open(window);
    }
    void TearDown() override
    {
        CloseRecordingFiles();
        rig.close();
        SetFreeSpaceQuery(nullptr);
        RecordingAppend = {};
    }

    void mark(int key, int64_t *length)
    {
        ASSERT_EQ(AddRecordingMark(key, window.hooks()), RecordingMarkOutcome::Added);
        *length = RecordingFiles[0].length();
    }

    // Live 2 s; block 0 of 95 s with marks F1 (at 1.5 s) and F5; 4 s interrupted; block 1 of
    // 30 s with two electrodes off for a while and mark F12; end.
    void record(Fixture &f)
    {
        rig.run(2.0);
        ASSERT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Started);
        f.b0 = rig.truth.count();
        f.startMs = rig.nowMs();
        rig.run(1.5);
        mark(1, &f.markLength[0]);
        rig.run(88.5);
        mark(5, &f.markLength[1]);
        rig.run(5.0);
        f.e0 = rig.truth.count();
        ASSERT_EQ(InterruptOrResumeRecording(window.hooks()).outcome,
                  RecordingBlockOutcome::Interrupted);
        rig.run(4.0);
        EXPECT_EQ(AddRecordingMark(2, window.hooks()), RecordingMarkOutcome::NotRunning);
        rig.device->setElectrodesOff(0x0101); // RA and RL
        f.b1 = rig.truth.count();
        f.resumeMs = rig.nowMs();
        ASSERT_EQ(InterruptOrResumeRecording(window.hooks()).outcome,
                  RecordingBlockOutcome::Resumed);
        rig.run(10.0);
        rig.device->setElectrodesOff(0);
        rig.run(10.0);
        mark(12, &f.markLength[2]);
        rig.run(10.0);
        f.e1 = rig.truth.count();
        ASSERT_EQ(EndRecording(window.hooks()).outcome, RecordingEndOutcome::Ended);
    }

    QByteArray expectedFile(const Fixture &f, int c) const
    {
        const bool lead = c != StatusChannel;
        return expectedBlock(rig.truth.samples[c], f.b0, f.e0, lead)
            + expectedBlock(rig.truth.samples[c], f.b1, f.e1, lead);
    }

    std::string id;
    Window window;
    SimRig rig;
};

int pagesOf(int64_t samples)
{
    return int((samples + RecordingPageSamples - 1) / RecordingPageSamples);
}

} // namespace

TEST_F(RecordingSimTest, TwoBlocksWithMarksMatchTheLayout)
{
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(record(f));
    EXPECT_EQ(window.texts(), std::vector<int> {203});
    EXPECT_EQ(rig.truth.count(), rig.device->instantsSent()) << "the parser lost nothing";

    const int pages0 = pagesOf(f.e0 - f.b0), pages1 = pagesOf(f.e1 - f.b1);
    ASSERT_EQ(pages0, 2);
    ASSERT_EQ(pages1, 1);
    for (int c = 0; c < ChannelCount; ++c) {
        const QByteArray file = readFolderFile(store::recordingSampleFileName(c));
        ASSERT_EQ(file.size(), qsizetype(pages0 + pages1) * RecordingPageBytes) << c;
        EXPECT_EQ(testsupport::hexDiff(expectedFile(f, c), file), "") << "channel " << c;
        // Block ends: the marker right after each block's samples in the lead files, zeros in
        // the status file.
        for (const qsizetype end :
             {qsizetype(f.e0 - f.b0) * 2,
              qsizetype(pages0) * RecordingPageBytes + qsizetype(f.e1 - f.b1) * 2}) {
            EXPECT_EQ(file.mid(end, 4).toHex(' '),
                      c == StatusChannel ? QByteArray("00 00 00 00") : QByteArray("00 83 00 7d"))
                << c;
        }
    }
    const QByteArray status = readFolderFile(store::recordingSampleFileName(StatusChannel));
    const int64_t firstOff = qsizetype(pages0) * RecordingPageBytes / 2 + 1200;
    EXPECT_EQ(sampleAt(status, firstOff), 0x0101) << "electrode-off bits recorded";

    // Block table: pages, clock of the block start, wall time.
    const QByteArray blocks = readFolderFile("BLOCOGC.INT");
    ASSERT_EQ(blocks.size(), 800);
    EXPECT_EQ(platform::bytes::getLe16s(blocks.constData() + 0), pages0);
    EXPECT_EQ(platform::bytes::getLe32s(blocks.constData() + 2), f.startMs);
    EXPECT_EQ(blocks.mid(6, 9),
              QTime(9, 30, 0).addMSecs(int(f.startMs)).toString("HH:mm:ss").toLatin1() + '\0');
    EXPECT_EQ(platform::bytes::getLe16s(blocks.constData() + 16), pages1);
    EXPECT_EQ(platform::bytes::getLe32s(blocks.constData() + 18), f.resumeMs);
    EXPECT_EQ(blocks.mid(32), QByteArray(800 - 32, '\0'));

    // Marks: key, block, page within the block, offset 3.6 s before the point.
    const QByteArray marks = readFolderFile("MARCAGC.INT");
    ASSERT_EQ(marks.size(), 400);
    const struct
    {
        int key, block, page;
        int64_t offset;
    } expected[] = {
        {1, 0, 1, 0}, // 1.5 s in: less than 3.6 s
        {5, 0, 2, f.markLength[1] - 8640},
        {12, 1, 1, f.markLength[2] - 8640},
    };
    for (int i = 0; i < 3; ++i) {
        const char *m = marks.constData() + 8 * i;
        EXPECT_EQ(uint8_t(m[0]), expected[i].key) << i;
        EXPECT_EQ(uint8_t(m[1]), expected[i].block) << i;
        EXPECT_EQ(platform::bytes::getLe16s(m + 2), expected[i].page) << i;
        EXPECT_EQ(platform::bytes::getLe32s(m + 4), expected[i].offset) << i;
    }
    EXPECT_EQ(marks.mid(24), QByteArray(400 - 24, '\0'));
    EXPECT_EQ(readFolderFile("TEXTOGC.ASC").mid(4 * 26, 26),
              QByteArray("Evento F5").leftJustified(26, '\0'));
    const QByteArray header = readFolderFile("CAD01GC.ASC");
    ASSERT_EQ(header.size(), 1812);
    EXPECT_EQ(header.mid(705, 2), QByteArray("\x02\x05", 2)) << "firmware of the device";
    EXPECT_EQ(window.registered.size(), 1u);
    EXPECT_EQ(window.registered[0], QString::fromStdString(id + "-"));
}

TEST_F(RecordingSimTest, ReviewWalksPagesBlocksAndMarks)
{
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(record(f));
    ASSERT_EQ(RecordingState, 2);
    const QByteArray files[2] = {expectedFile(f, 1), expectedFile(f, StatusChannel)};
    const int channels[2] = {1, StatusChannel};
    auto checkShown = [&](const char *what) {
        for (int k = 0; k < 2; ++k) {
            const std::vector<int16_t> page = ReadRecordingPages(channels[k], ReviewPageOffset, 1);
            ASSERT_EQ(page.size(), std::size_t(RecordingPageSamples));
            for (int i = 0; i < RecordingPageSamples; i += 97)
                ASSERT_EQ(page[std::size_t(i)], sampleAt(files[k], ReviewPageOffset / 2 + i))
                    << what << " channel " << channels[k] << " slot " << i;
        }
    };

    // Page by page: 1 and 2 of block 0, then page 1 of block 1, then nothing more.
    EXPECT_EQ(ReviewPageOffset, 0);
    checkShown("first page");
    std::vector<std::pair<int, int>> seen {{CurrentBlock, ReviewPage}};
    while (ReviewNextPage()) {
        seen.push_back({CurrentBlock, ReviewPage});
        checkShown("next page");
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> {{0, 1}, {0, 2}, {1, 1}}));
    EXPECT_EQ(ReviewPageOffset, 2 * RecordingPageBytes);
    while (ReviewPreviousPage())
        checkShown("previous page");
    EXPECT_EQ(ReviewPageOffset, 0);

    // Block by block.
    ASSERT_TRUE(ReviewNextBlock());
    EXPECT_EQ(ReviewPageOffset, 2 * RecordingPageBytes);
    checkShown("second block");
    const std::vector<int16_t> lead = ReadRecordingPages(1, ReviewPageOffset, 1);
    EXPECT_EQ(lead[0], rig.truth.samples[1][std::size_t(f.b1)]) << "block 1 starts on its page";
    EXPECT_FALSE(ReviewNextBlock());
    ASSERT_TRUE(ReviewPreviousBlock());
    EXPECT_EQ(ReviewPageOffset, 0);

    // Mark by mark: each shows the page that holds its point, with its text. The first mark
    // lies at offset 0, where the selection stands: the next-mark step passes it, the
    // previous-mark step comes back to it.
    const char *texts[3] = {"Evento F1", "Evento F5", "Evento F12"};
    auto checkMark = [&](int i) {
        EXPECT_EQ(MarkCount, i);
        EXPECT_EQ(RecordingMarkText(MarkCount), texts[i]);
        EXPECT_EQ(SelectionOffset, RecordingMarks[i].Offset);
        EXPECT_GE(SelectionOffset, ReviewPageOffset);
        EXPECT_LT(SelectionOffset, ReviewPageOffset + RecordingPageBytes);
        checkShown("mark");
    };
    for (int i : {1, 2}) {
        ASSERT_TRUE(ReviewNextMark()) << i;
        checkMark(i);
    }
    EXPECT_FALSE(ReviewNextMark());
    for (int i : {1, 0, 0}) {
        ASSERT_TRUE(ReviewPreviousMark()) << i;
        checkMark(i);
    }
    ASSERT_TRUE(ReviewNextMark());
    checkMark(1);

    // At 1:4 one screen holds the whole of block 0, the pages after the file's end as zeros.
    ReviewSetZoom(2);
    ReviewGoToMark(0);
    const std::vector<int16_t> group = ReadRecordingPages(1, ReviewPageOffset, Zoom * Zoom);
    ASSERT_EQ(group.size(), std::size_t(16 * RecordingPageSamples));
    EXPECT_EQ(group[std::size_t(RecordingPageSamples + 7)],
              sampleAt(files[0], RecordingPageSamples + 7));
    EXPECT_TRUE(std::all_of(group.begin() + 3 * RecordingPageSamples, group.end(),
                            [](int16_t v) { return v == 0; }));

    // The open-exam road reads the same folder back.
    TRecordingMark marks[50];
    std::memcpy(marks, RecordingMarks, sizeof marks);
    CloseRecordingFiles();
    std::memset(RecordingMarks, 0, sizeof RecordingMarks);
    ASSERT_TRUE(LoadRecordingForReview(QByteArray::fromStdString(id + "-"), window.hooks()));
    EXPECT_EQ(std::memcmp(marks, RecordingMarks, sizeof marks), 0);
    EXPECT_EQ(RecordingFiles[1].length(), 3 * RecordingPageBytes);
}
