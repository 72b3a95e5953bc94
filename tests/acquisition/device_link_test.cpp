// The device link against the scripted device, in virtual time.
#include "acquisition/device_link.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_parser.h"
#include "platform/d2xx/scripted_device.h"
#include "tests/acquisition/device_packets.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

using namespace devicetest;
using platform::d2xx::FakeCall;
using platform::d2xx::FakeDeviceSpec;
using platform::d2xx::FakeEvent;
using platform::d2xx::ScriptedBackend;

namespace {

// The six query bytes as one value: the trigger of the scripted answers and the pattern that is
// looked for among the logged writes.
const Bytes Query(FirmwareQuery, FirmwareQuery + 6);

// The link, its parser and the filter settings are globals, so the fixture puts them back to known
// values and gives each test a new scripted backend. The link sleeps through the backend's virtual
// clock: its waits cost no real time and now() measures them to the millisecond. Tests script the
// device, call the link and then read the log of driver calls.
class LinkTest : public ::testing::Test
{
protected:
    // The tests that loop over cases call this themselves, once more after the framework's own
    // call, so it must leave nothing of the case before: new backend, new clock, empty log.
    void SetUp() override
    {
        fake = std::make_shared<ScriptedBackend>();
        platform::d2xx::setBackend(fake);
        SetDeviceLinkSleeper(fake->clock().sleeper());
        DeviceLink.DeviceOpen = 0;
        DeviceLink.Handle = 0;
        DeviceLink.NoData = 0;
        DeviceLink.EmptyReadCount = 0;
        DeviceLink.WorkerRunning = false;
        DeviceLink.StepActive = false;
        DeviceLink.ParserResetPending = false;
        ResetDeviceParser();
        WriteIndex = 0;
        HeartRateLead = 1;
        MainsFilterOn = 1;
        MuscleFilterOn = 1;
        HighPassOn = 0;
    }

    void TearDown() override
    {
        // Closed first, while the backend that gave out the handle is still set. After a looping
        // test this runs twice in a row, so closing a closed link must do no harm.
        CloseDevice();
        SetDeviceLinkSleeper(nullptr);
        platform::d2xx::setBackend(nullptr);
    }

    int64_t now() { return fake->clock().nowMs(); }

    // Counts since the last clearEvents(), so after openDevice() the calls of the opening itself
    // are not included.
    int count(FakeCall call) const
    {
        const auto events = fake->events();
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const FakeEvent &e) { return e.call == call; }));
    }

    // Opens the one device; clears the log.
    void openDevice(const FakeDeviceSpec &spec = {})
    {
        fake->addDevice(spec);
        ASSERT_TRUE(OpenDevice());
        fake->clearEvents();
    }

    std::shared_ptr<ScriptedBackend> fake;
};

TEST_F(LinkTest, FindsTheDeviceByItsExactDescriptionAmongIndicesZeroToThree)
{
    // Near misses: another case, a trailing blank and a missing last letter must all fail, so
    // neither a prefix nor a case-blind comparison would pass.
    const char *others[]
        = {"USB Serial Converter", "talmo usb - zuv", "TALMO USB - ZUV ", "TALMO USB - ZU"};
    // Position 4 is the fifth device: it has the right description but lies beyond the indices
    // that are tried, so nothing may be found or left open.
    for (int position = 0; position <= 4; ++position) {
        // A new backend for each position: no devices left from the last one, and a clock at 0,
        // from which the 500 ms below are counted.
        SetUp();
        for (int i = 0; i < 5; ++i) {
            FakeDeviceSpec spec;
            spec.description = i == position ? "TALMO USB - ZUV" : others[i % 4];
            spec.serial = "RX08" + std::to_string(1200 + i);
            fake->addDevice(spec);
        }
        const bool found = OpenDevice();
        EXPECT_EQ(found, position < 4) << position;
        EXPECT_EQ(DeviceLink.DeviceOpen.load(), found ? 1 : 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(fake->isOpen(i), found && i == position) << position << " index " << i;
        for (const FakeEvent &e : fake->events())
            EXPECT_FALSE(e.call == FakeCall::Open && e.arg == 4) << "a fifth index is tried";
        if (found) {
            EXPECT_EQ(DeviceSerialNumber(), "RX08" + std::to_string(1200 + position));
            const auto events = fake->events();
            // The two set-up calls must be the last ones in the log, in this order; the size is
            // asserted first because the index below would otherwise run under 0.
            ASSERT_GE(events.size(), 2u);
            const FakeEvent &usb = events[events.size() - 2];
            const FakeEvent &latency = events.back();
            EXPECT_EQ(usb.call, FakeCall::UsbParameters);
            EXPECT_EQ(usb.arg, 256u);
            EXPECT_EQ(usb.arg2, 0u);
            EXPECT_EQ(latency.call, FakeCall::LatencyTimer);
            EXPECT_EQ(latency.arg, 3u);
            EXPECT_EQ(now(), 500) << "waits 500 ms after the set-up";
        } else {
            EXPECT_EQ(DeviceSerialNumber(), "");
        }
        TearDown();
    }
}

TEST_F(LinkTest, FailedIdentityReadNeverMatches)
{
    fake->addDevice();
    // One failure is used up by one read, so the second OpenDevice() meets a healthy device. The
    // first must also close the index whose identity it could not read.
    fake->failNext(FakeCall::EeRead, FT_IO_ERROR);
    EXPECT_FALSE(OpenDevice());
    EXPECT_FALSE(fake->isOpen(0));
    EXPECT_TRUE(OpenDevice()) << "the next attempt reads it";
}

TEST_F(LinkTest, NewExamSetUpWritesTheFramesByteForByte)
{
    openDevice();
    // The packet carries the minor number first: 0x05, 0x02 is version 2.5. The outputs start at 9
    // so that a value left unwritten would show.
    fake->replyTo(0, Query, firmwarePacket(0x05, 0x02));
    const int64_t start = now();
    uint8_t major = 9, minor = 9;
    ASSERT_TRUE(ReadFirmwareVersion(&major, &minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(now() - start, 500) << "answered at the first attempt";

    SetHeartRateLead(1);
    EnableMainsFilter();
    EnableMuscleFilter();
    SetMainsFrequency(uint8_t(MainsHzFromSetting(0)));
    DisableHighPassFilter();
    SetMainsFrequency(uint8_t(MainsHzFromSetting(1)));
    ASSERT_TRUE(StartAcquisition());
    ASSERT_TRUE(StopAcquisition());

    // A plain command is six bytes with its code in the fourth; one with a value has the value in
    // the sixth and two zero bytes after it. The query alone has a different layout. The settings
    // 0 and 1 of the mains frequency come out as 0x3C = 60 and 0x32 = 50.
    const std::vector<Bytes> expected = {
        {0x00, 0x55, 0xAA, 0x03, 0x90, 0x00}, // stop before the query
        {0x00, 0x00, 0x55, 0xAA, 0x07, 0x70}, // firmware query
        {0x00, 0x55, 0xAA, 0x06, 0x90, 0x01, 0x00, 0x00}, // heart-rate lead II
        {0x00, 0x55, 0xAA, 0x07, 0x90, 0x00}, // mains filter on
        {0x00, 0x55, 0xAA, 0x09, 0x90, 0x00}, // muscle filter on
        {0x00, 0x55, 0xAA, 0x22, 0x90, 0x3C, 0x00, 0x00}, // 60 Hz
        {0x00, 0x55, 0xAA, 0x0C, 0x90, 0x00}, // high-pass off
        {0x00, 0x55, 0xAA, 0x22, 0x90, 0x32, 0x00, 0x00}, // 50 Hz
        {0x00, 0x55, 0xAA, 0x02, 0x90, 0x00}, // start
        {0x00, 0x55, 0xAA, 0x03, 0x90, 0x00}, // stop
    };
    EXPECT_EQ(fake->writes(), expected);
    EXPECT_EQ(HeartRateLead, 1);
    EXPECT_EQ(MainsFilterOn, 1);
    EXPECT_EQ(MuscleFilterOn, 1);
    EXPECT_EQ(HighPassOn, 0);

    // The purge comes before the query, after the stop.
    const auto events = fake->events();
    const auto purge = std::find_if(events.begin(), events.end(),
                                    [](const FakeEvent &e) { return e.call == FakeCall::Purge; });
    // Asserted, not expected: the iterator is dereferenced and advanced below.
    ASSERT_NE(purge, events.end());
    EXPECT_EQ(purge->arg, FT_PURGE_RX);
    // The very next driver call is the query, so bytes received before it are gone and cannot be
    // taken for the answer.
    EXPECT_EQ(std::next(purge)->bytes, Query);
}

TEST_F(LinkTest, OtherFramesByteForByte)
{
    openDevice();
    // The flags start opposite to what the calls set, so each changed value below comes from its
    // call.
    HighPassOn = 0;
    EnableHighPassFilter();
    DisableMainsFilter();
    DisableMuscleFilter();
    SetHeartRateLead(11);
    const std::vector<Bytes> expected
        = {frame6(0x0B), frame6(0x08), frame6(0x0A), frame8(0x06, 11)};
    EXPECT_EQ(fake->writes(), expected);
    EXPECT_EQ(HighPassOn, 1);
    EXPECT_EQ(MainsFilterOn, 0);
    EXPECT_EQ(MuscleFilterOn, 0);
    EXPECT_EQ(HeartRateLead, 11);

    SetHeartRateLead(12); // no lead 12: nothing sent, nothing stored
    EXPECT_EQ(fake->writes().size(), expected.size());
    EXPECT_EQ(HeartRateLead, 11);
}

TEST_F(LinkTest, FirmwareRetries)
{
    // An attempt is one query and 500 ms of waiting, and there are at most nine: silence costs
    // 4500 ms. A reply after 600 ms falls into the second wait, so it is read at 1000 ms after two
    // queries.
    struct Case
    {
        const char *name;
        Bytes reply;
        int replyDelayMs;
        int queries;
        uint8_t major, minor;
    };
    const Case cases[] = {
        {"never answers", {}, 0, 9, 0, 0},
        {"answers 0.0, which looks like no answer", firmwarePacket(0, 0), 0, 9, 0, 0},
        {"answers late: found at the second attempt", firmwarePacket(0x30, 1), 600, 2, 1, 0x30},
        {"answer split by garbage", cat({{0x13, 0x55, 0x00}, firmwarePacket(0, 3)}), 0, 1, 3, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        openDevice();
        // An empty reply is not scripted at all, which leaves the device silent.
        if (!c.reply.empty())
            fake->replyTo(0, Query, c.reply, c.replyDelayMs);
        const int64_t start = now();
        uint8_t major = 9, minor = 9;
        // True even for the silent device: the result says that the link was open for the queries,
        // while 0.0 in the outputs says that no version came.
        EXPECT_TRUE(ReadFirmwareVersion(&major, &minor)) << c.name;
        EXPECT_EQ(major, c.major) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        const auto writes = fake->writes();
        EXPECT_EQ(std::count(writes.begin(), writes.end(), Query), c.queries) << c.name;
        EXPECT_EQ(now() - start, 500 * c.queries) << c.name;
        TearDown();
    }
}

// The parser is left inside a block. Were that state kept, the first bytes of the answer would be
// swallowed as payload and a second query would be needed; 500 ms prove that one was enough.
TEST_F(LinkTest, FirmwareAnswerIsFoundWhateverPacketTheParserWasIn)
{
    openDevice();
    fake->replyTo(0, Query, firmwarePacket(0x05, 0x02));
    DeviceLink.State = ParserState::BlockPayload; // left by the last stream
    DeviceLink.PayloadCount = 3;
    const int64_t start = now();
    uint8_t major = 0, minor = 0;
    ASSERT_TRUE(ReadFirmwareVersion(&major, &minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(now() - start, 500);
}

TEST_F(LinkTest, ReopensAfterTenEmptyPolls)
{
    openDevice();
    ASSERT_TRUE(StartAcquisition());
    fake->feed(0, samplePacket(100));
    EXPECT_TRUE(PollDevice());
    EXPECT_EQ(WriteIndex.load(), 1);

    // One byte before the tenth empty poll starts the count again.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(PollDevice());
    // A single zero completes no packet, yet it makes the poll a non-empty one, which is all that
    // the count looks at.
    fake->feed(0, {0x00});
    EXPECT_TRUE(PollDevice());
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(PollDevice());
    // Nine empty polls since that byte: one short of the limit. The tenth sets NoData and still
    // returns true; the poll after it returns false, having slept 10 ms instead of reading.
    EXPECT_EQ(DeviceLink.NoData.load(), 0);
    EXPECT_TRUE(PollDevice());
    EXPECT_EQ(DeviceLink.NoData.load(), 1) << "the tenth empty poll";

    int64_t t = now();
    EXPECT_FALSE(PollDevice());
    EXPECT_EQ(now() - t, 10);

    // The synchronised step reconnects with the remembered lead and filters.
    MainsFilterOn = 0;
    HighPassOn = 1;
    HeartRateLead = 4;
    fake->clearEvents();
    t = now();
    {
        SyncStepScope step;
        ASSERT_TRUE(ReconnectDevice(50));
    }
    EXPECT_EQ(DeviceLink.NoData.load(), 0);
    EXPECT_EQ(now() - t, 1000 + 500 + 500);
    // What is off is sent as off too: lead 4, mains filter off, muscle filter on, high-pass on, 50
    // Hz and then the start, which must come last so that the stream begins with the settings in
    // place.
    const std::vector<Bytes> expected = {frame8(0x06, 4), frame6(0x08),     frame6(0x09),
                                         frame6(0x0B),    frame8(0x22, 50), frame6(0x02)};
    EXPECT_EQ(fake->writes(), expected);
    EXPECT_EQ(fake->events().front().call, FakeCall::Close);
    EXPECT_TRUE(fake->isOpen(0));

    // The count is still at ten: ten slow empty polls, then ten more set NoData again.
    for (int i = 0; i < 10; ++i) {
        // Taken anew for each poll, so the 250 ms are the wait of one poll; the ten together give
        // the device 2500 ms to start sending.
        t = now();
        EXPECT_TRUE(PollDevice());
        EXPECT_EQ(now() - t, 250) << i;
    }
    // The slow polls end with the count at 0 and NoData unset, so a device that stays silent is
    // marked only after a full ten further polls.
    EXPECT_EQ(DeviceLink.EmptyReadCount, 0);
    for (int i = 0; i < 10; ++i)
        PollDevice();
    EXPECT_EQ(DeviceLink.NoData.load(), 1);
}

TEST_F(LinkTest, TenEmptyPollsWaitAboutASeventhOfASecondInAll)
{
    // Reads that wait (in real time) for their bytes, as the driver's do.
    fake->setReadsWait(true);
    openDevice();
    ASSERT_TRUE(StartAcquisition());
    // While bytes come every poll waits up to the long timeout: no more polls than before.
    for (int i = 0; i < 3; ++i) {
        fake->feed(0, samplePacket(100 + i));
        EXPECT_TRUE(PollDevice());
    }
    // One budget is logged for each poll: the longest time its read was allowed to wait, not the
    // time it took.
    std::vector<int> budgets = fake->waitBudgetsMs();
    ASSERT_EQ(budgets.size(), 3u);
    for (const int ms : budgets)
        EXPECT_NEAR(ms, int(PollReadTimeoutMs), 2);

    // A stall: ten empty polls set NoData, and together they wait about 0.14 s.
    int polls = 0;
    // The limit of 20 ends the loop should NoData never be set; the count below then fails instead
    // of the test hanging.
    while (!DeviceLink.NoData && polls < 20) {
        EXPECT_TRUE(PollDevice());
        ++polls;
    }
    EXPECT_EQ(polls, 10) << "the poll count";
    budgets = fake->waitBudgetsMs();
    // Three polls with bytes and ten without: index 3 is the first of the stall, and the sum below
    // starts there.
    ASSERT_EQ(budgets.size(), 13u);
    int stalled = 0;
    for (std::size_t i = 3; i < budgets.size(); ++i)
        stalled += budgets[i];
    EXPECT_LE(stalled, 150);
    EXPECT_NEAR(budgets[3], int(PollReadTimeoutMs), 2) << "one late packet is still waited for";

    // After the reconnection bytes come again, and so does the long wait.
    {
        SyncStepScope step;
        ASSERT_TRUE(ReconnectDevice(60));
    }
    // Reconnecting leaves the count at ten, where empty polls turn slow; it is cleared by hand to
    // look at the ordinary wait alone.
    DeviceLink.EmptyReadCount = 0;
    fake->feed(0, samplePacket(200));
    EXPECT_TRUE(PollDevice());
    fake->feed(0, samplePacket(201));
    EXPECT_TRUE(PollDevice());
    budgets = fake->waitBudgetsMs();
    EXPECT_NEAR(budgets.back(), int(PollReadTimeoutMs), 2);
}

TEST_F(LinkTest, ReadErrorStopsTheStream)
{
    openDevice();
    // One read error does at once what otherwise takes ten empty polls: NoData is set and the poll
    // returns false after 10 ms. Opening again is left to the synchronised step.
    fake->failNext(FakeCall::Read, FT_IO_ERROR);
    const int64_t t = now();
    EXPECT_FALSE(PollDevice());
    EXPECT_EQ(DeviceLink.NoData.load(), 1);
    EXPECT_EQ(now() - t, 10);
    EXPECT_EQ(count(FakeCall::Open), 0) << "the worker never re-opens";
}

TEST_F(LinkTest, QueueStatusFailureReadsTheFallbackCount)
{
    openDevice();
    fake->feed(0, Bytes(1000, 0x00));
    fake->failNext(FakeCall::QueueStatus, FT_IO_ERROR);
    EXPECT_TRUE(PollDevice());
    const auto events = fake->events();
    EXPECT_EQ(events.back().call, FakeCall::Read);
    // With the number of waiting bytes unknown, a fixed 488 are asked for; of the 1000 fed, 512
    // stay queued for the next poll.
    EXPECT_EQ(events.back().arg, 488u);
    EXPECT_EQ(fake->pending(0), 1000u - 488u);
}

TEST_F(LinkTest, PollAppliesTheParserResetBeforeItsBytes)
{
    openDevice();
    DeviceLink.State = ParserState::SamplePayload; // mid-packet when the stream restarts
    DeviceLink.PayloadCount = 5;
    ASSERT_TRUE(StartAcquisition());
    // Starting only marks the reset as pending, since the parser state belongs to the thread that
    // polls. The poll below carries it out before it parses; otherwise the packet would be taken
    // as the rest of the old one and WriteIndex would stay at 0.
    EXPECT_EQ(DeviceLink.State, ParserState::SamplePayload) << "not reset from this thread";
    fake->feed(0, samplePacket(100));
    EXPECT_TRUE(PollDevice());
    EXPECT_EQ(WriteIndex.load(), 1);
    EXPECT_EQ(SampleRing[0][0], 100);
}

TEST_F(LinkTest, FailedCommandStatuses)
{
    using namespace platform::d2xx;
    // Statuses that mean a lost link lead to one re-open, the others leave the link as it is. The
    // one device sits at index 0, so a re-open is a single Open call.
    struct Case
    {
        FT_STATUS status;
        bool reopens;
    };
    const Case cases[] = {{FT_INVALID_HANDLE, true},    {FT_DEVICE_NOT_OPENED, true},
                          {FT_IO_ERROR, true},          {FT_INSUFFICIENT_RESOURCES, true},
                          {FT_DEVICE_NOT_FOUND, false}, {FT_INVALID_PARAMETER, false},
                          {FT_OTHER_ERROR, false}};
    for (const Case &c : cases) {
        SetUp();
        openDevice();
        MainsFilterOn = 1;
        HeartRateLead = 1;
        fake->failNext(FakeCall::Write, c.status);
        DisableMainsFilter();
        EXPECT_EQ(MainsFilterOn, 0) << "the flag stays changed";
        EXPECT_EQ(count(FakeCall::Open), c.reopens ? 1 : 0) << c.status;
        EXPECT_EQ(DeviceLink.DeviceOpen.load(), 1);
        fake->failNext(FakeCall::Write, c.status);
        SetHeartRateLead(6);
        EXPECT_EQ(HeartRateLead, 6) << "stored whatever the write did";
        // Failed writes are not in this list, so 0 also shows that the re-open itself sends no
        // settings: they are sent again only by ReconnectDevice().
        EXPECT_EQ(fake->writes().size(), 0u) << "a failed command is not repeated";
        TearDown();
    }
}

TEST_F(LinkTest, StaleHandle)
{
    openDevice();
    const FT_HANDLE old = DeviceLink.Handle;
    // Closed past the link, which still holds the old value and believes the device open.
    ASSERT_EQ(FT_Close(old), FT_OK); // the handle goes stale under the link

    // While the worker may be reading, a failed command only marks the link.
    DeviceLink.WorkerRunning = true;
    // The flag is set by hand, no thread runs. Opening here would exchange the handle under a
    // worker's read, so the command sets NoData and leaves the rest to the step.
    EnableMuscleFilter();
    EXPECT_EQ(DeviceLink.NoData.load(), 1);
    EXPECT_EQ(count(FakeCall::Open), 0);
    EXPECT_FALSE(PollDevice()) << "a marked link is not polled";

    // The step re-opens.
    {
        SyncStepScope step;
        ASSERT_TRUE(ReconnectDevice(60));
    }
    // A new handle value lets a call that still uses the old one be told apart; the write at the
    // end of the test shows that it is refused and does not reach the reopened device.
    EXPECT_NE(DeviceLink.Handle.load(), old);
    EXPECT_EQ(DeviceLink.NoData.load(), 0);
    DeviceLink.WorkerRunning = false;

    // With no worker a failed command re-opens at once.
    ASSERT_EQ(FT_Close(DeviceLink.Handle), FT_OK);
    fake->clearEvents();
    EnableMainsFilter();
    EXPECT_EQ(count(FakeCall::Open), 1);
    EXPECT_EQ(DeviceLink.DeviceOpen.load(), 1);
    uint32_t written = 0;
    EXPECT_EQ(FT_Write(old, FirmwareQuery, 6, &written), FT_INVALID_HANDLE);
}

TEST_F(LinkTest, FailedReopenCostsOneAttempt)
{
    openDevice();
    fake->setPresent(0, false); // unplugged
    EnableMainsFilter(); // I/O error -> one re-open, which fails
    // With the device gone no index matches, so one attempt runs through all four. A second
    // attempt would make eight.
    EXPECT_EQ(count(FakeCall::Open), 4) << "indices 0 to 3, once";
    EXPECT_EQ(DeviceLink.DeviceOpen.load(), 0);
    EXPECT_EQ(GetElectrodeStatus(), 0);

    // Closed: nothing is sent and nothing polled.
    fake->clearEvents();
    // On a closed link the flag stays 0, unlike after a failed write, where it keeps the new
    // value.
    MainsFilterOn = 0;
    EnableMainsFilter();
    EXPECT_EQ(MainsFilterOn, 0);
    EXPECT_FALSE(StartAcquisition());
    uint8_t major = 1, minor = 1;
    EXPECT_FALSE(ReadFirmwareVersion(&major, &minor));
    // Set to 0 although the call is refused, so a caller never reads a stale version.
    EXPECT_EQ(major, 0);
    EXPECT_FALSE(PollDevice());
    EXPECT_TRUE(fake->events().empty());

    {
        SyncStepScope step;
        // Set by hand to stand for a marked link: a failed reconnection must not clear it, or no
        // later step would try again. With the device back, the next call in the same step
        // succeeds.
        DeviceLink.NoData = 1;
        EXPECT_FALSE(ReconnectDevice(60));
        EXPECT_EQ(DeviceLink.NoData.load(), 1) << "the next step tries again";
        fake->setPresent(0, true);
        EXPECT_TRUE(ReconnectDevice(60));
    }
}

TEST_F(LinkTest, ElectrodeStatusFollowsTheLastSamplePacket)
{
    openDevice();
    // Both packets are parsed in one poll. The later status replaces the earlier one: joined bits
    // would give 0x0107.
    fake->feed(0, cat({samplePacket(0, 0x0007), samplePacket(0, 0x0104)}));
    PollDevice();
    EXPECT_EQ(GetElectrodeStatus(), 0x0104);
    CloseDevice();
    EXPECT_EQ(GetElectrodeStatus(), 0);
}

TEST_F(LinkTest, NotSimulated)
{
    // The serial begins like a simulator's, to show that the answer does not come from the
    // device's text.
    openDevice({"TALMO USB - ZUV", "SIMU0112", "ZUV", true});
    EXPECT_FALSE(DeviceIsSimulated()) << "only the simulator backend counts";
}

TEST(DeviceSerial, Formatting)
{
    // The first four characters are kept and the next four are read as two numbers; what follows
    // is ignored. The second number is split into twelves with a rest of 1 to 12, and the output
    // is twelves, first number, rest: 1214 has 14 = 1 * 12 + 2 and gives 1 12 02. So 24 gives 1
    // and 12, not 2 and 0, and 99 gives 8 and 03. A part that is no number counts as 0, and a
    // serial under eight characters gives an empty text.
    const std::pair<const char *, const char *> cases[] = {
        {"RX4+1214", "RX4+11202"},
        {"RX4+0112", "RX4+00112"},
        {"SIMU0112", "SIMU00112"},
        {"ABCD9999", "ABCD89903"},
        {"ABCD0500", "ABCD00500"},
        {"ABCD0113", "ABCD10101"},
        {"ABCD-1x5", "ABCD00000"},
        {"ABCD1 24", "ABCD10112"},
        {"ABCD121499", "ABCD11202"},
        {"ABCD12", ""},
        {"", ""},
    };
    for (auto [serial, expected] : cases)
        EXPECT_EQ(FormatDeviceSerial(serial), expected) << serial;
    EXPECT_EQ(FormatDeviceSerial(nullptr), "");
}

} // namespace
