// The recording folder written from a ring of known values through the append schedule: block
// ends, markers and padding, marks and limits, start refusals, write faults, the review reader
// and the tables read back.
#include "acquisition/recording_folder.h"

#include "tests/acquisition/recording/recording_rig.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace rectest;

namespace {

// Fixture for code that works on process-wide state: SetUp gives a test a new exam key, the Feeder
// supplies samples and remembers them in `truth`, and the Window records the messages, stops and
// registrations that its hooks receive. Tests drive start, toggle and end in that order, then
// compare the files on disk with `truth`.
class RecordingFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { resetState(nextId()); }
    void TearDown() override
    {
        // The files and hooks are global and outlive the fixture object. A test's lambdas capture
        // locals of its body, already gone by now, so a hook left set would be called with
        // dangling references by the next test.
        CloseRecordingFiles();
        SetRecordingWriteFault(nullptr);
        platform::fs::setWriteFaultHook(nullptr);
        SetFreeSpaceQuery(nullptr);
        SetRecordingClock(nullptr, nullptr);
        // Drops the writer that StartRecording plugged in, together with a pageLimitReached
        // callback a test may have added.
        RecordingAppend = {};
    }

    // A fresh exam key for each recording, so every test writes a folder of its own.
    static const char *nextId()
    {
        // Counts through the whole process, so a key is not used twice in one run. A repeated key
        // would meet an existing folder, and StartRecording would then review it instead of
        // recording.
        static int n = 0;
        // Static because the caller gets a pointer into it. The pointer holds until the next call,
        // which assigns the string anew.
        static std::string id;
        id = "2501011200" + std::to_string(100 + n++) + "TST";
        return id.c_str();
    }

    // ASSERT needs a void function and leaves just this helper, not the calling test: after a
    // failed start the test body still runs on.
    void start()
    {
        const RecordingStartResult r = StartRecording(window.hooks());
        ASSERT_EQ(r.outcome, RecordingStartOutcome::Started)
            << testing::PrintToString(window.texts());
    }
    // One command serves both directions, interrupting a running block or resuming with a new one,
    // so the caller states which outcome it expects at this point.
    void toggle(RecordingBlockOutcome expected)
    {
        EXPECT_EQ(InterruptOrResumeRecording(window.hooks()).outcome, expected);
    }
    void end() { ASSERT_EQ(EndRecording(window.hooks()).outcome, RecordingEndOutcome::Ended); }

    // Goes back to the folder for the bytes instead of trusting the recorder's own counters, so
    // sizes, marker and padding are judged as stored.
    QByteArray sampleFile(int c) { return readFolderFile(store::recordingSampleFileName(c)); }

    Window window;
    Feeder feeder;
};

} // namespace

// One block of n samples: the file sizes, the marker and the padding, for the boundary cases.
TEST_F(RecordingFolderTest, BlockEndMarkerAndPaddingByRemainingSlots)
{
    // A page holds 99200 slots of two bytes. The end marker is the pair -32000, 32000: after 99198
    // samples it just fits, after 99199 there is room for its first half alone, and after 99200
    // nothing is added. 99201 samples open a second page, with one sample, the marker and zeros.
    struct Case
    {
        int64_t samples;
        int pages;
        const char *what;
    } cases[] = {
        {1, 1, "two-slot marker, then zeros"},
        {99198, 1, "the marker fills the last two slots"},
        {99199, 1, "one slot left: -32000 alone"},
        {99200, 1, "exactly a page: neither marker nor padding"},
        {99201, 2, "one sample into the second page"},
        {130000, 2, "wrapped the ring many times"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own key, or the second one would find the first one's folder. The
        // feeder is renewed with it, so `truth` begins again at zero.
        resetState(nextId());
        feeder = Feeder();
        feeder.feed(500); // live signal before the start
        // Index of the first sample that belongs to the recording. The 500 fed before the start
        // are in the ring but must not reach the files.
        const int64_t first = feeder.truth.count();
        start();
        feeder.feed(c.samples);
        end();
        EXPECT_EQ(RecordingBlocks[0].Pages, c.pages);
        EXPECT_EQ(RecordingBlocks[1].Pages, 0);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const QByteArray file = sampleFile(ch);
            ASSERT_EQ(file.size(), qsizetype(c.pages) * RecordingPageBytes) << ch;
            // The status channel has its own form of block end, so the expected bytes are built
            // with the lead flag off for it.
            const QByteArray expected = expectedBlock(feeder.truth.samples[ch], first,
                                                      first + c.samples, ch != StatusChannel);
            EXPECT_EQ(testsupport::hexDiff(expected, file), "") << "channel " << ch;
        }
        // The count is recovered from the file by finding where the block ends. It must also come
        // out right for a block with half a marker (99199) and for a full page with none (99200).
        EXPECT_EQ(RecordingBlockSampleCount(RecordingFiles[0], 0, c.pages), c.samples);
        EXPECT_EQ(RecordingBlockSampleCount(RecordingFiles[7], 0, c.pages), c.samples);
        EXPECT_TRUE(window.messages.empty());
    }
}

// Follows one recording through two blocks. 150000 samples need two pages (99200 + 50800) and
// 20000 need one, so the second block must begin at byte 2 * RecordingPageBytes in each channel
// file. The three tables are checked to be absent while recording and complete after the end.
TEST_F(RecordingFolderTest, BlocksStartOnPageBoundariesAndTablesAreWrittenAtTheEnd)
{
    start();
    EXPECT_TRUE(QFileInfo::exists(platform::fs::joinPath(folderPath(), "CAD01GC.ASC")));
    for (const char *name : {"MARCAGC.INT", "TEXTOGC.ASC", "BLOCOGC.INT"})
        EXPECT_FALSE(QFileInfo::exists(platform::fs::joinPath(folderPath(), name)))
            << name << " appears only at the end";
    // The limits of both blocks are taken from the feeder's count around each feed, so the 7000
    // samples that pass during the interruption fall between e0 and b1 and are missing from the
    // expected bytes.
    const int64_t b0 = feeder.truth.count();
    feeder.feed(150000);
    const int64_t e0 = feeder.truth.count();
    toggle(RecordingBlockOutcome::Interrupted);
    feeder.feed(7000); // live while interrupted: not recorded
    toggle(RecordingBlockOutcome::Resumed);
    const int64_t b1 = feeder.truth.count();
    feeder.feed(20000);
    const int64_t e1 = feeder.truth.count();
    end();

    ASSERT_EQ(RecordingBlocks[0].Pages, 2);
    ASSERT_EQ(RecordingBlocks[1].Pages, 1);
    EXPECT_EQ(RecordingBlockStart(1), 2 * RecordingPageBytes);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const bool lead = ch != StatusChannel;
        // Joining the two expected blocks also proves the padding of the first: one slot too few
        // or too many would shift the second block.
        const QByteArray expected = expectedBlock(feeder.truth.samples[ch], b0, e0, lead)
            + expectedBlock(feeder.truth.samples[ch], b1, e1, lead);
        EXPECT_EQ(testsupport::hexDiff(expected, sampleFile(ch)), "") << "channel " << ch;
    }
    // The table goes out whole, 50 entries of 16 bytes, however few blocks were used. The mark
    // table does the same below: 50 entries of 8 bytes, all zero as no mark was set.
    EXPECT_EQ(readFolderFile("BLOCOGC.INT"),
              QByteArray(reinterpret_cast<const char *>(RecordingBlocks), 800));
    EXPECT_EQ(readFolderFile("MARCAGC.INT"), QByteArray(400, '\0'));
    EXPECT_EQ(readFolderFile("TEXTOGC.ASC"),
              QByteArray(reinterpret_cast<const char *>(ConfigRecord.MarkTexts), 312));
    // State 2 is review: ending a recording leads straight into viewing it, with the same files
    // opened again for reading.
    EXPECT_EQ(RecordingState, 2);
    EXPECT_EQ(ConfigRecord.WindowType, 2);
    EXPECT_EQ(window.registered,
              std::vector<QString> {QString::fromLatin1(RecordingFolderNameText())});
    EXPECT_EQ(window.reviewsShown, 1);
    EXPECT_FALSE(RecordingFiles[0].isWritable()) << "reopened for reading";
    EXPECT_TRUE(RecordingFiles[12].isOpen());
}

// A block resumed and interrupted at once holds no samples: it still gets its page (marker and
// zeros), so the next block starts where the block table says in every file.
TEST_F(RecordingFolderTest, EmptyBlockKeepsTheTableAndTheFilesInStep)
{
    start();
    feeder.feed(1000);
    toggle(RecordingBlockOutcome::Interrupted);
    toggle(RecordingBlockOutcome::Resumed);
    toggle(RecordingBlockOutcome::Interrupted);
    toggle(RecordingBlockOutcome::Resumed);
    // Taken after the last resume, so it is the index of the first sample of the third block.
    const int64_t b2 = feeder.truth.count();
    feeder.feed(300);
    end();
    EXPECT_EQ(RecordingBlocks[0].Pages, 1);
    EXPECT_EQ(RecordingBlocks[1].Pages, 1);
    EXPECT_EQ(RecordingBlocks[2].Pages, 1);
    const QByteArray lead = sampleFile(4);
    ASSERT_EQ(lead.size(), 3 * RecordingPageBytes);
    // The little-endian bytes of -32000 (0x8300) and 32000 (0x7D00). The marker stands at the very
    // start of the second page, which means that the block holds zero samples.
    EXPECT_EQ(lead.mid(RecordingPageBytes, 4), QByteArray("\x00\x83\x00\x7D", 4));
    EXPECT_EQ(sampleAt(lead, 2 * RecordingPageSamples), feeder.truth.samples[4][b2]);
}

// With RecordingStart set to 1 the recording opens interrupted, with CurrentBlock at -1 until the
// first resume. Ending it in that state must still leave one page per file, so that the review has
// a block to show.
TEST_F(RecordingFolderTest, RecordingStartedInterruptedAndEndedHoldsOneEmptyBlock)
{
    ConfigRecord.RecordingStart = 1;
    start();
    EXPECT_EQ(RecordingRunning, 0);
    EXPECT_EQ(CurrentBlock, -1);
    feeder.feed(5000); // live, never recorded
    end();
    EXPECT_EQ(RecordingBlocks[0].Pages, 1);
    EXPECT_EQ(RecordingBlockCount(), 1);
    // Zero samples though the file has a full page: the marker in the first slot ends the count,
    // not the file size.
    EXPECT_EQ(RecordingBlockSampleCount(RecordingFiles[0], 0, 1), 0);
    EXPECT_EQ(sampleFile(0).size(), RecordingPageBytes);
}

// A mark stores its key, its block, a page counted from 1 within that block, and a byte offset
// into the whole file that lies 8640 bytes before the length at the time of the key press. The
// test sets marks early, late, in a second block and beyond the table's 50 entries.
TEST_F(RecordingFolderTest, MarksTheirPagesOffsetsAndLimits)
{
    ConfigRecord.RecordingStart = 1;
    start();
    // Refused, as the recording is still interrupted. This and the later refusal during an
    // interruption are the two 203 texts expected at the end; the 202 comes from the full table.
    EXPECT_EQ(AddRecordingMark(1, window.hooks()), RecordingMarkOutcome::NotRunning);
    toggle(RecordingBlockOutcome::Resumed);
    EXPECT_EQ(CurrentBlock, 0);
    feeder.feed(3000);
    EXPECT_EQ(AddRecordingMark(3, window.hooks()), RecordingMarkOutcome::Added);
    feeder.feed(110000);
    EXPECT_EQ(AddRecordingMark(12, window.hooks()), RecordingMarkOutcome::Added);
    // Read before the interruption, because the block end pads the file to the page boundary and
    // the length the mark was computed from would be lost.
    const int64_t lengthAtSecond = RecordingFiles[0].length();
    toggle(RecordingBlockOutcome::Interrupted);
    EXPECT_EQ(AddRecordingMark(2, window.hooks()), RecordingMarkOutcome::NotRunning);
    toggle(RecordingBlockOutcome::Resumed);
    feeder.feed(20000);
    // Two marks exist already, so i runs from 2 to 49 to fill the table exactly. The keys cycle
    // through 1 to 12: i = 2 gives key 3, i = 12 gives key 1.
    for (int i = 2; i < 50; ++i)
        ASSERT_EQ(AddRecordingMark(1 + i % 12, window.hooks()), RecordingMarkOutcome::Added);
    EXPECT_EQ(AddRecordingMark(5, window.hooks()), RecordingMarkOutcome::TableFull);
    EXPECT_EQ(MarkCount, 50);
    end();

    const TRecordingMark &early = RecordingMarks[0];
    EXPECT_EQ(early.Key, 3);
    EXPECT_EQ(early.Block, 0);
    EXPECT_EQ(early.Page, 1);
    // 3000 samples are at most 6000 bytes, less than the 8640 to go back, so the offset is held at
    // 0 and does not turn negative.
    EXPECT_EQ(early.Offset, 0) << "less than 3.6 s into the recording";
    const TRecordingMark &late = RecordingMarks[1];
    EXPECT_EQ(late.Key, 12);
    // 113000 samples have been fed by then, past the 99200 of the first page.
    EXPECT_EQ(late.Page, 2);
    EXPECT_EQ(late.Offset, lengthAtSecond - 8640);
    const TRecordingMark &inSecondBlock = RecordingMarks[2];
    EXPECT_EQ(inSecondBlock.Block, 1);
    EXPECT_EQ(inSecondBlock.Page, 1) << "pages count from the block's start";
    EXPECT_GT(inSecondBlock.Offset, RecordingBlockStart(1));
    const QByteArray marks = readFolderFile("MARCAGC.INT");
    ASSERT_EQ(marks.size(), 400);
    // The second entry takes bytes 8 to 15: key at byte 8, block at 9, page as a little-endian
    // 16-bit number at 10, and the offset in the last four.
    EXPECT_EQ(marks.mid(8, 8).toHex(' '),
              QByteArray::fromRawData(reinterpret_cast<const char *>(&late), 8).toHex(' '));
    EXPECT_EQ(uint8_t(marks[8]), 12);
    EXPECT_EQ(platform::bytes::getLe16s(marks.constData() + 10), 2);
    EXPECT_EQ(window.texts(), (std::vector<int> {203, 203, 202}));
}

TEST_F(RecordingFolderTest, FiftiethBlockIsTheLast)
{
    start();
    feeder.feed(100);
    toggle(RecordingBlockOutcome::Interrupted);
    // Jumps close to the limit without recording 48 blocks. Resuming moves on to index 49, the
    // last entry of the 50.
    CurrentBlock = 48;
    toggle(RecordingBlockOutcome::Resumed);
    EXPECT_EQ(CurrentBlock, 49);
    // Sets the flag by hand, which skips the block end, so that the next toggle is taken as a
    // resume and meets the full table. The refusal must leave both the index and the interrupted
    // state as they were.
    RecordingRunning = 0;
    toggle(RecordingBlockOutcome::TooManyBlocks);
    EXPECT_EQ(CurrentBlock, 49);
    EXPECT_EQ(RecordingRunning, 0);
    EXPECT_EQ(window.texts(), std::vector<int> {211});
}

TEST_F(RecordingFolderTest, FreeSpaceGivesThePageLimit)
{
    // Page counts are rounded down and capped at 1000: 5037 units still give 999, 5038 reach the
    // cap. The last value does not fit a signed 32-bit integer and must not turn into a negative
    // limit.
    const std::pair<uint32_t, int> limits[]
        = {{1000, 198}, {1001, 198}, {2000, 396}, {5037, 999}, {5038, 1000}, {4000000000u, 1000}};
    for (auto [units, pages] : limits)
        EXPECT_EQ(PageLimitForUnits(units), pages) << units;

    // An unknown amount of free space and too little of it are told apart by their texts, 204 and
    // 205. 1000 units is the smallest amount that starts, 999 is refused.
    struct Case
    {
        std::optional<uint32_t> units;
        RecordingStartOutcome outcome;
        int text;
        int pageLimit;
    } cases[] = {
        {std::nullopt, RecordingStartOutcome::Refused, 204, 0},
        {0, RecordingStartOutcome::Refused, 205, 0},
        {999, RecordingStartOutcome::Refused, 205, 0},
        {1000, RecordingStartOutcome::Started, 0, 198},
        {5037, RecordingStartOutcome::Started, 0, 999},
        {20000, RecordingStartOutcome::Started, 0, 1000},
    };
    for (const Case &c : cases) {
        resetState(nextId());
        window = Window();
        SetFreeSpaceQuery([&](const QString &) { return c.units; });
        const RecordingStartResult r = StartRecording(window.hooks());
        EXPECT_EQ(r.outcome, c.outcome) << c.units.value_or(-1);
        EXPECT_EQ(window.texts(), c.text ? std::vector<int> {c.text} : std::vector<int> {});
        // A refused start must not leave a folder behind, since a later start would take it for a
        // finished recording and review it.
        EXPECT_EQ(QFileInfo(folderPath()).isDir(), c.outcome == RecordingStartOutcome::Started);
        if (c.outcome == RecordingStartOutcome::Started)
            EXPECT_EQ(PageLimit, c.pageLimit);
        else
            EXPECT_EQ(RecordingState, 0);
    }
    // With the hook cleared the real file system is asked again, which the next two checks need.
    SetFreeSpaceQuery(nullptr);
    EXPECT_TRUE(FreeSpaceUnits(platform::fs::dataRoot()).has_value()) << "statvfs of the root";
    EXPECT_FALSE(FreeSpaceUnits("/no/such/folder/at/all").has_value());
}

// Sets the station's values before the start and looks for them at fixed byte offsets of the
// 1812-byte header. The offsets are part of the file format, so a field moved within the structure
// fails here even though the memory and the file still agree.
TEST_F(RecordingFolderTest, StartUpdatesAndWritesTheHeader)
{
    platform::bytes::setField(ExamHeader.IdExame, "");
    platform::bytes::setField(ExamHeader.ExamDate, "050313");
    platform::bytes::setField(ExamHeader.ExamTime, "14:07");
    HeartRate = 64;
    Sensitivity = 2;
    MainsFilterOn = 1;
    MuscleFilterOn = 0;
    HighPassOn = 1;
    DeviceLink.FirmwareMajor = 2;
    DeviceLink.FirmwareMinor = 7;
    HeartRateLead = 4;
    SweepSpeed = 1;
    WriteIndex = 1234;
    start();
    // Built from the date and time fields: 050313 is turned round to 130305, 14:07 gives 1407, and
    // dashes fill the name up to 20 characters.
    EXPECT_EQ(QByteArray(RecordingFolderName), "1303051407----------");
    EXPECT_EQ(QFileInfo(folderPath()).fileName(), "1303051407----------");
    const QByteArray header = readFolderFile("CAD01GC.ASC");
    ASSERT_EQ(header.size(), 1812);
    // The header's field has 16 bytes, so it keeps 15 characters of the name and the closing zero.
    EXPECT_EQ(header.mid(952, 16), QByteArray("1303051407-----\0", 16));
    // The heart rate is text, right-aligned in three characters.
    EXPECT_EQ(header.mid(128, 4), QByteArray(" 64\0", 4));
    EXPECT_EQ(header.mid(705, 2), QByteArray("\x02\x07", 2));
    EXPECT_EQ(header.mid(707, 4), QByteArray("2N \0", 4));
    // The three filter switches in the order mains, muscle, high-pass, as set above.
    EXPECT_EQ(header.mid(761, 3), QByteArray("\x01\x00\x01", 3));
    EXPECT_EQ(header, QByteArray(reinterpret_cast<const char *>(&ExamHeader), 1812));
    EXPECT_EQ(DisplayedLead, 4);
    EXPECT_EQ(SweepSpeed, 0);
    EXPECT_EQ(DisplayIndex, 1234);
    // Flushing begins at the write position of the moment of the start. An older index would put
    // samples from before the recording into the files.
    for (int c = 0; c < ChannelCount; ++c)
        EXPECT_EQ(FlushIndex[c], 1234);
    EXPECT_EQ(RecordingState, 1);
    EXPECT_EQ(RecordingRunning, 1);
    EXPECT_EQ(CurrentBlock, 0);
    EXPECT_EQ(ConfigRecord.WindowType, 2);
    EXPECT_TRUE(RecordingAppend.write && RecordingAppend.position) << "the writer is plugged in";
}

// A start that fails after the folder was made removes it: the next "Gravação" records.
TEST_F(RecordingFolderTest, FailedStartRemovesTheHalfMadeFolder)
{
    // The hook answers whether a step may succeed. Here just the Write step fails, so the folder
    // is already made when the header cannot be stored.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep s) { return s != platform::fs::WriteStep::Write; });
    EXPECT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Refused);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, 137);
    EXPECT_TRUE(window.messages[0].path.endsWith("CAD01GC.ASC"));
    EXPECT_TRUE(RecordingMessageText(window.messages[0])
                    .startsWith(QString::fromUtf8("Erro na gravação do arquivo /")));
    EXPECT_FALSE(QFileInfo::exists(folderPath()));
    EXPECT_FALSE(RecordingFiles[0].isOpen());
    EXPECT_EQ(RecordingState, 0);

    platform::fs::setWriteFaultHook(nullptr);
    // The same exam key is used again on purpose: had the folder stayed, this start would answer
    // Reviewing and not Started.
    window = Window();
    EXPECT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Started);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(RecordingFolderTest, FolderNamesGoThroughTheCheckedJoin)
{
    // Padded to 20 characters this becomes the name with eleven dashes looked for below. It is
    // refused with text 204 before a folder is made, and RecordingFolderPath gives no path for
    // names with a separator or "..".
    platform::bytes::setField(ExamHeader.IdExame, "../../etc");
    EXPECT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Refused);
    EXPECT_EQ(window.texts(), std::vector<int> {204});
    EXPECT_FALSE(QFileInfo::exists(platform::fs::dataRoot() + "/../etc-----------"));
    EXPECT_FALSE(RecordingFolderPath("..").has_value());
    EXPECT_FALSE(RecordingFolderPath("a/b").has_value());
}

// A short write in one file sets the error flag (text 210 at the interruption) and leaves that
// file behind; the block end still brings every file to the same page boundary, so the next
// block starts at the block table's offset in all of them.
TEST_F(RecordingFolderTest, ShortWriteIsReportedAndCannotMisalignTheFiles)
{
    start();
    feeder.feed(5000);
    // Channel 3 loses half a sample once, then ten chunks, so it ends the block below the page
    // boundary that the other files have passed.
    int writes = 0, dropped = 0;
    // The hook returns how many of the bytes are really written. Its counters are locals captured
    // by reference, so it is cleared before the block end, whose marker and padding then go out
    // whole.
    SetRecordingWriteFault([&](int channel, std::size_t bytes) {
        if (channel != 3)
            return bytes;
        if (++writes == 1)
            return bytes - 3;
        // Waits until the file is past 100000 bytes, about half a page, then loses ten chunks
        // entirely. 100000 samples take the other files into their second page while channel 3
        // stays in its first.
        if (RecordingFiles[3].length() > 100000 && dropped < 10) {
            ++dropped;
            return std::size_t(0);
        }
        return bytes;
    });
    feeder.feed(95000);
    // The flag stays up while samples keep coming; the interruption reports it once as text 210
    // and clears it.
    EXPECT_EQ(RecordingWriteError, 1);
    SetRecordingWriteFault(nullptr);
    const RecordingBlockResult r = InterruptOrResumeRecording(window.hooks());
    EXPECT_EQ(r.outcome, RecordingBlockOutcome::Interrupted);
    EXPECT_TRUE(r.writeErrorReported);
    EXPECT_EQ(window.texts(), std::vector<int> {210});
    EXPECT_EQ(RecordingWriteError, 0);
    EXPECT_EQ(RecordingBlocks[0].Pages, 2);
    for (int c = 0; c < ChannelCount; ++c)
        EXPECT_EQ(RecordingFiles[c].length(), 2 * RecordingPageBytes) << c;

    toggle(RecordingBlockOutcome::Resumed);
    const int64_t b1 = feeder.truth.count();
    feeder.feed(2000);
    end();
    const QByteArray lead3 = sampleFile(3);
    ASSERT_EQ(lead3.size(), 3 * RecordingPageBytes);
    // Sample by sample from the third page on: a shift of even one byte left over from the short
    // writes would show here.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(sampleAt(lead3, 2 * RecordingPageSamples + i), feeder.truth.samples[3][b1 + i])
            << i;
    EXPECT_EQ(window.texts(), std::vector<int> {210}) << "the second block went out whole";
}

// A disk that refuses the marker and the padding: the lead files' messages (208, 209 once per
// file), the status file's none, and the block boundary kept by a hole.
TEST_F(RecordingFolderTest, FailedBlockEndWritesAreReportedAndTheBoundaryHolds)
{
    start();
    feeder.feed(3000);
    // Nothing reaches the files from here until the hook is cleared, neither the pending samples
    // nor the block end.
    SetRecordingWriteFault([](int, std::size_t) { return std::size_t(0); });
    toggle(RecordingBlockOutcome::Interrupted);
    SetRecordingWriteFault(nullptr);
    std::vector<int> expected;
    // Two messages for each of the 12 lead files, marker then padding, and one 210 after them: 25
    // in all, in this order.
    for (int c = 0; c < 12; ++c) {
        expected.push_back(208);
        expected.push_back(209);
    }
    expected.push_back(210); // the pending samples did not go out either
    EXPECT_EQ(window.texts(), expected);
    // The length is brought to the page boundary even though no padding was written. The gap reads
    // as zeros, and the next block starts where the table says.
    for (int c = 0; c < ChannelCount; ++c)
        EXPECT_EQ(RecordingFiles[c].length(), RecordingPageBytes) << c;
    toggle(RecordingBlockOutcome::Resumed);
    feeder.feed(100);
    end();
    EXPECT_EQ(sampleFile(0).size(), 2 * RecordingPageBytes);
}

// The callback ends the recording while the append is still under way, so the append must cope
// with the state changing beneath it. The feeder goes on delivering afterwards, and neither a
// second end nor a second registration may follow.
TEST_F(RecordingFolderTest, PageLimitEndsTheRecordingFromTheAppend)
{
    start();
    // Set after the start, which computes its own limit from the free space.
    PageLimit = 1;
    int ends = 0;
    RecordingAppend.pageLimitReached = [&] {
        ++ends;
        EXPECT_EQ(EndRecording(window.hooks()).outcome, RecordingEndOutcome::Ended);
    };
    feeder.feed(2 * RecordingPageSamples + 5000);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(RecordingState, 2);
    // The limit is noticed when a file has gone beyond 99200 samples, so the block already needs
    // its second page when it is closed.
    EXPECT_EQ(RecordingBlocks[0].Pages, 2) << "ended at the first file that passed one page";
    EXPECT_EQ(window.registered.size(), 1u);
}

TEST_F(RecordingFolderTest, CommandsOutsideARecordingDoNothing)
{
    EXPECT_EQ(InterruptOrResumeRecording(window.hooks()).outcome,
              RecordingBlockOutcome::NotRecording);
    EXPECT_EQ(EndRecording(window.hooks()).outcome, RecordingEndOutcome::NotRecording);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.stops, 0);
}

TEST_F(RecordingFolderTest, ReaderShowsZerosOutsideTheFiles)
{
    start();
    feeder.feed(2000);
    // The recording began just before the 2000 samples, so counting back from the total gives its
    // first one.
    const int64_t first = feeder.truth.count() - 2000;
    end();
    // The arguments are channel, byte offset and number of pages. The reader returns raw slots, so
    // the marker shows right behind the 2000 samples and the padding after it.
    const std::vector<int16_t> page = ReadRecordingPages(2, 0, 1);
    ASSERT_EQ(page.size(), std::size_t(RecordingPageSamples));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(page[std::size_t(i)], feeder.truth.samples[2][std::size_t(first + i)]);
    EXPECT_EQ(page[2000], -32000);
    EXPECT_EQ(page[2001], 32000);
    EXPECT_EQ(page.back(), 0);

    const std::vector<int16_t> beyond = ReadRecordingPages(2, 5 * RecordingPageBytes, 4);
    EXPECT_EQ(beyond.size(), std::size_t(4 * RecordingPageSamples));
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](int16_t v) { return v == 0; }));
    // Straddling the end, before the start, a channel that does not exist.
    const std::vector<int16_t> straddle = ReadRecordingSamples(2, RecordingPageBytes - 4, 6);
    EXPECT_EQ(straddle, (std::vector<int16_t> {0, 0, 0, 0, 0, 0}));
    // Four bytes before the file are two slots, given as zeros, and then the first two real
    // samples follow in their places.
    const std::vector<int16_t> before = ReadRecordingSamples(2, -4, 4);
    EXPECT_EQ(before[0], 0);
    EXPECT_EQ(before[1], 0);
    EXPECT_EQ(before[2], feeder.truth.samples[2][std::size_t(first)]);
    EXPECT_EQ(ReadRecordingSamples(13, 0, 3), (std::vector<int16_t> {0, 0, 0}));
    EXPECT_EQ(ReadRecordingSamples(-1, 0, 2), (std::vector<int16_t> {0, 0}));
}

// "Gravação" on an exam whose folder exists reviews it, with the tables of that folder.
TEST_F(RecordingFolderTest, SecondStartReopensTheFolderForReview)
{
    start();
    feeder.feed(2000);
    ASSERT_EQ(AddRecordingMark(7, window.hooks()), RecordingMarkOutcome::Added);
    end();
    // Copies of what the end wrote, to compare with after the memory has been overwritten and read
    // back from the folder.
    TRecordingBlock blocks[50];
    TRecordingMark marks[50];
    std::memcpy(blocks, RecordingBlocks, sizeof blocks);
    std::memcpy(marks, RecordingMarks, sizeof marks);
    // Another recording's tables in memory must not be shown.
    std::memset(RecordingBlocks, 0x11, sizeof RecordingBlocks);
    std::memset(RecordingMarks, 0x22, sizeof RecordingMarks);
    CloseRecordingFiles();
    RecordingState = 0;
    ConfigRecord.WindowType = 1;
    window = Window();
    const RecordingStartResult r = StartRecording(window.hooks());
    EXPECT_EQ(r.outcome, RecordingStartOutcome::Reviewing);
    // WindowType was put back to 1 above, and the review needs 2, so the change is reported to the
    // caller.
    EXPECT_TRUE(r.windowTypeChanged);
    EXPECT_EQ(RecordingState, 2);
    EXPECT_EQ(MarkCount, -1);
    EXPECT_EQ(CurrentBlock, 0);
    EXPECT_EQ(ReviewPage, 1);
    EXPECT_TRUE(window.paused);
    EXPECT_EQ(window.stops, 1);
    EXPECT_EQ(window.waitedMs, 550);
    EXPECT_EQ(std::memcmp(blocks, RecordingBlocks, sizeof blocks), 0);
    EXPECT_EQ(std::memcmp(marks, RecordingMarks, sizeof marks), 0);
    EXPECT_TRUE(RecordingFiles[5].isOpen());
    EXPECT_FALSE(RecordingFiles[5].isWritable());

    // Without its tables (the end never ran), the folder is one block of its sample files.
    QFile::remove(platform::fs::joinPath(folderPath(), "BLOCOGC.INT"));
    CloseRecordingFiles();
    std::memcpy(RecordingBlocks, blocks, sizeof blocks);
    // A wrong page count left in memory. The 1 expected below can then come only from the size of
    // the sample files.
    RecordingBlocks[0].Pages = 9;
    EXPECT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Reviewing);
    EXPECT_EQ(RecordingBlockCount(), 1);
    EXPECT_EQ(RecordingBlocks[0].Pages, 1);
    // The mark file is still in the folder with one mark in it, but without the block table its
    // marks are not shown.
    EXPECT_EQ(RecordingMarkCount(), 0);
}

// First a complete load into cleared memory, then six loads with one file missing or short. A
// failed load must leave the header and tables in memory untouched, clear the folder name and keep
// the sample files closed.
TEST_F(RecordingFolderTest, LoadForReviewReadsAllOrNothing)
{
    start();
    feeder.feed(3000);
    ASSERT_EQ(AddRecordingMark(2, window.hooks()), RecordingMarkOutcome::Added);
    end();
    // Kept in a variable of its own, because a failed load empties RecordingFolderName and the
    // name is needed again for the next case.
    const QByteArray name = RecordingFolderNameText();
    const QByteArray header(reinterpret_cast<const char *>(&ExamHeader), 1812);
    const QByteArray blocks(reinterpret_cast<const char *>(RecordingBlocks), 800);
    const QByteArray marks(reinterpret_cast<const char *>(RecordingMarks), 400);
    CloseRecordingFiles();

    std::memset(&ExamHeader, 0, sizeof ExamHeader);
    std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
    std::memset(RecordingMarks, 0, sizeof RecordingMarks);
    platform::bytes::setField(ConfigRecord.MarkTexts[1], "outra", true);
    window = Window();
    ASSERT_TRUE(LoadRecordingForReview(name, window.hooks()));
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(&ExamHeader), 1812), header);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(RecordingBlocks), 800), blocks);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(RecordingMarks), 400), marks);
    // The mark was set with key 2, whose text is entry 1 of MarkTexts, the one overwritten with
    // "outra" before the load.
    EXPECT_EQ(RecordingMarkText(0), "Evento F2") << "the recording's texts replace the station's";
    EXPECT_EQ(RecordingFolderNameText(), name);
    EXPECT_TRUE(RecordingFiles[12].isOpen());

    // Each file missing or short: its message, nothing in memory replaced.
    struct Case
    {
        const char *file;
        int size; // -1 removed
        int text;
        const char *separator;
    } cases[] = {
        {"CAD01GC.ASC", -1, 279, ": \n"}, {"MARCAGC.INT", 399, 21, ":\n"},
        {"BLOCOGC.INT", -1, 21, ":\n"},   {"TEXTOGC.ASC", -1, 279, ": \n"},
        {"TEXTOGC.ASC", 311, 21, ":\n"},  {"ECG07GC.AMS", -1, 204, " "},
    };
    const QString folder = RecordingFolderPath(name).value();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = platform::fs::joinPath(folder, c.file);
        const QByteArray saved = testsupport::readFile(path);
        // The short sizes, 399 and 311, are one byte below the full 400 and 312, so a size check
        // that is off by one would let them pass.
        if (c.size < 0)
            QFile::remove(path);
        else
            ASSERT_TRUE(testsupport::writeFile(path, saved.left(c.size)));
        // Fills the memory with a recognisable pattern. Pages is a 16-bit field, so an untouched
        // entry reads 0x3333 below.
        std::memset(RecordingBlocks, 0x33, sizeof RecordingBlocks);
        platform::bytes::setField(ExamHeader.PatientName, "KEPT");
        window = Window();
        EXPECT_FALSE(LoadRecordingForReview(name, window.hooks()));
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].text, c.text);
        EXPECT_EQ(window.messages[0].separator, QString::fromLatin1(c.separator));
        if (c.text != 204) {
            EXPECT_TRUE(window.messages[0].path.endsWith(c.file));
        }
        EXPECT_EQ(RecordingBlocks[3].Pages, 0x3333);
        EXPECT_EQ(platform::bytes::fieldView(ExamHeader.PatientName), "KEPT");
        EXPECT_EQ(RecordingFolderName[0], '\0');
        EXPECT_FALSE(RecordingFiles[0].isOpen());
        // Puts the full file back, so that the next case has a single fault and its message can be
        // told apart.
        ASSERT_TRUE(testsupport::writeFile(path, saved));
    }
    // The text comes first, then the separator, then the path. In the second example the third
    // argument, 136, adds another text after the path; 0 adds none.
    EXPECT_EQ(RecordingMessageText(RecordingMessage(279, "X/CAD01GC.ASC", 0, ": \n")),
              QString::fromUtf8("Arquivo não acessível: \nX/CAD01GC.ASC"));
    EXPECT_EQ(RecordingMessageText(RecordingMessage(19, "X/Y", 136)),
              QString::fromUtf8("O arquivo X/Y não pôde ser criado no disco"));
}

// Tables read from files may hold any values, yet they are used as indexes and file offsets.
// CheckRecordingTables cuts a table at its first impossible entry, clears what follows, and pulls
// the page and offset of the remaining marks into range.
TEST_F(RecordingFolderTest, TablesFromFilesAreRangeChecked)
{
    TRecordingBlock blocks[50] = {};
    TRecordingMark marks[50] = {};
    blocks[0].Pages = 3;
    blocks[1].Pages = 2;
    blocks[2].Pages = -4; // ends the table
    blocks[3].Pages = 7;
    // Fills the text of eight characters and its closing zero, so the check has to put the zero
    // back.
    std::memset(blocks[0].StartTime, 'x', 9);
    marks[0] = {1, 0, {}, {}};
    marks[0].Page = 9; // beyond its block
    marks[0].Offset = -5;
    marks[1] = {12, 1, {}, {}};
    marks[1].Page = 1;
    marks[1].Offset = 999999999; // beyond the recording
    marks[2] = {13, 0, {}, {}}; // no such key: ends the table
    marks[3] = {2, 0, {}, {}};
    CheckRecordingTables(blocks, marks);
    EXPECT_EQ(RecordingBlockCount(blocks), 2);
    EXPECT_EQ(blocks[3].Pages, 0);
    EXPECT_EQ(blocks[0].StartTime[8], '\0');
    EXPECT_EQ(RecordingMarkCount(marks), 2);
    // The page is brought down to the 3 pages of block 0, the last one that exists there.
    EXPECT_EQ(marks[0].Page, 3);
    EXPECT_EQ(marks[0].Offset, 0);
    // The recording has 3 + 2 pages, so its end, 992000 bytes, is the largest offset a mark may
    // have.
    EXPECT_EQ(marks[1].Offset, 5 * RecordingPageBytes);
    // This mark was valid in itself, but it stands behind the one with key 13 that ended the
    // table.
    EXPECT_EQ(marks[3].Key, 0);

    TRecordingBlock huge[50] = {};
    // One such block alone would be 32000 * 198400 bytes, about 6.3 thousand million. At most
    // 10824 pages fit in a signed 32-bit offset.
    for (int i = 0; i < 50; ++i)
        huge[i].Pages = 32000;
    TRecordingMark inHuge[50] = {};
    inHuge[0] = {1, 5, {}, {}}; // its block is cut away
    CheckRecordingTables(huge, inHuge);
    EXPECT_LE(RecordingBlockStart(50, huge), int64_t(INT32_MAX)) << "offsets stay in 32 bits";
    EXPECT_EQ(RecordingMarkCount(inHuge), 0);
}

TEST_F(RecordingFolderTest, ClockTimesAreSteadyMilliseconds)
{
    int64_t now = 5000;
    // Two clocks: a millisecond count for durations, moved by hand here, and the time of day, used
    // for the text in the block table.
    SetRecordingClock([&] { return now; }, [] { return QTime(23, 59, 58); });
    start();
    EXPECT_EQ(RecordingBlocks[0].Clock, 5000);
    EXPECT_EQ(QByteArray(RecordingBlocks[0].StartTime), "23:59:58");
    now += 3'723'999;
    // 3723999 ms are cut to 3723 whole seconds, not rounded up: one hour, two minutes and three
    // seconds. The hour is padded with a blank.
    EXPECT_EQ(RecordingExamSeconds(), 3723);
    EXPECT_EQ(RecordingTimeText(RecordingExamSeconds()), " 1:02:03");
    feeder.feed(100);
    toggle(RecordingBlockOutcome::Interrupted);
    now += 10'000;
    toggle(RecordingBlockOutcome::Resumed);
    now += 61'000;
    // Counts from the resume of the current block, so neither the first block nor the 10 seconds
    // of interruption are in it.
    EXPECT_EQ(RecordingBlockSeconds(), 61);
    EXPECT_EQ(RecordingBlocks[1].Clock, 5000 + 3'733'999);
    // Resuming does not move the start of the recording, which stays at the clock of the first
    // block.
    EXPECT_EQ(RecordingStartClock(), 5000);
    // Back to the real clock, which has no fixed value to compare with; the test asks just that a
    // second reading is not earlier than the first.
    SetRecordingClock(nullptr, nullptr);
    const int32_t a = RecordingClockMs();
    EXPECT_GE(RecordingClockMs(), a);
}
