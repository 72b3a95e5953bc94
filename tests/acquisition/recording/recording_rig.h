// Shared set-up of the recording tests: the program-wide state reset, the window's hooks
// recorded, and two ways of filling the ring: a feeder of known values, and the simulated device
// through the FT_* layer, the device link and the packet parser in virtual time. Both keep every
// sample they put into the ring ("truth"), so a test can compare the files with what arrived.
#pragma once

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/device_parser.h"
#include "acquisition/recording_append.h"
#include "acquisition/recording_folder.h"
#include "platform/bytes/fixed_text.h"
#include "platform/d2xx/d2xx.h"
#include "platform/d2xx/sim/sim_device.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rectest {

/// The window's side of the recording commands, recorded.
struct Window
{
    std::vector<RecordingMessage> messages;
    std::vector<QString> registered;
    int reviewsShown = 0;
    bool paused = false;
    int64_t waitedMs = 0;
    int stops = 0, starts = 0;
    bool device = false; // the hooks drive the device link

    RecordingHooks hooks()
    {
        RecordingHooks h;
        h.stopAcquisition = [this] {
            ++stops;
            if (device)
                (void)StopAcquisition();
        };
        h.startAcquisition = [this] {
            ++starts;
            if (device)
                (void)StartAcquisition();
        };
        h.setPaused = [this](bool p) { paused = p; };
        h.wait = [this](int ms) { waitedMs += ms; };
        h.message = [this](const RecordingMessage &m) { messages.push_back(m); };
        h.showReview = [this](bool) { ++reviewsShown; };
        h.registerRecording = [this](const QString &name) { registered.push_back(name); };
        return h;
    }

    std::vector<int> texts() const
    {
        std::vector<int> t;
        for (const RecordingMessage &m : messages)
            t.push_back(m.text);
        return t;
    }
};

/// Resets the program-wide state a recording touches; a fresh exam with id.
inline void resetState(const char *id)
{
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    CloseRecordingFiles();
    std::memset(&ExamHeader, 0, sizeof ExamHeader);
    platform::bytes::setField(ExamHeader.IdExame, id);
    platform::bytes::setField(ExamHeader.PatientName, "MARIA DA SILVA");
    std::memset(RecordingMarks, 0, sizeof RecordingMarks);
    std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
    RecordingState = 0;
    RecordingRunning = 0;
    CurrentBlock = 0;
    MarkCount = 0;
    PageLimit = 0;
    PagesWritten = 0;
    RecordingWriteError = 0;
    RecordingFolderName[0] = '\0';
    WriteIndex = 0;
    DisplayIndex = 0;
    FlushChannel = 0;
    Zoom = 1;
    Sensitivity = 1;
    HeartRate = 72;
    ConfigRecord.WindowType = 0;
    ConfigRecord.RecordingStart = 0;
    for (int k = 0; k < 12; ++k)
        platform::bytes::setField(ConfigRecord.MarkTexts[k],
                                  ("Evento F" + std::to_string(k + 1)).c_str(), true);
    std::memset(SampleRing, 0, sizeof SampleRing);
    RecordingAppend = {};
    SetFreeSpaceQuery([](const QString &) { return std::optional<uint32_t>(100000); });
    SetRecordingWriteFault(nullptr);
    platform::fs::setWriteFaultHook(nullptr);
}

inline QString folderPath()
{
    return RecordingFolderPath(RecordingFolderNameText()).value_or(QString());
}

inline QByteArray readFolderFile(const QString &name)
{
    QFile f(platform::fs::joinPath(folderPath(), name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline int16_t sampleAt(const QByteArray &bytes, int64_t slot)
{
    return platform::bytes::getLe16s(bytes.constData() + 2 * slot);
}

/// Samples put into the ring, per channel, in arrival order.
struct Truth
{
    std::vector<int16_t> samples[ChannelCount];
    int64_t count() const { return int64_t(samples[0].size()); }

    // Takes the slots from `from` up to WriteIndex.
    void take(int from)
    {
        const int to = WriteIndex.load();
        for (int s = from; s != to; s = s + 1 == RingLength ? 0 : s + 1)
            for (int c = 0; c < ChannelCount; ++c)
                samples[c].push_back(SampleRing[c][s]);
    }
};

/// What one block of a lead or status file must hold: the samples, the marker (leads) and the
/// zeros up to the page boundary.
inline QByteArray expectedBlock(const std::vector<int16_t> &samples, int64_t from, int64_t to,
                                bool lead)
{
    QByteArray b;
    for (int64_t i = from; i < to; ++i) {
        const uint16_t v = uint16_t(samples[std::size_t(i)]);
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    }
    const qsizetype page = RecordingPageBytes;
    const qsizetype end = b.isEmpty() ? page : (b.size() + page - 1) / page * page;
    if (lead && end - b.size() >= 4)
        b.append("\x00\x83\x00\x7D", 4);
    else if (lead && end - b.size() >= 2)
        b.append("\x00\x83", 2);
    b.append(QByteArray(end - b.size(), '\0'));
    return b;
}

/// A ring filled with known values: sample t of channel c.
struct Feeder
{
    Truth truth;

    static int16_t value(int c, int64_t t)
    {
        if (c == StatusChannel)
            return int16_t((t / 1000) % 3 == 1 ? 0x0101 : 0);
        return int16_t((t * 37 + c * 1013) % 20001 - 10000);
    }

    /// n samples in pieces of `piece`, with one synchronised step (the sweep drawing them all
    /// and the recording append) after each piece.
    void feed(int64_t n, int piece = 48)
    {
        while (n > 0) {
            const int from = WriteIndex.load();
            const int k = int(std::min<int64_t>(n, piece));
            int s = from;
            for (int i = 0; i < k; ++i) {
                const int64_t t = truth.count() + i;
                for (int c = 0; c < ChannelCount; ++c)
                    SampleRing[c][s] = value(c, t);
                s = s + 1 == RingLength ? 0 : s + 1;
            }
            WriteIndex = int16_t(s);
            truth.take(from);
            DisplayIndex = WriteIndex.load();
            if (RecordingState != 0)
                AppendRecordingStep();
            n -= k;
        }
    }
};

/// The simulated device in virtual time, polled like the acquisition thread (every 3 ms by
/// default), with the synchronised step after each poll, or, with frameNs set, at most once per
/// display frame of frameNs as the thread steps.
struct SimRig
{
    std::atomic<int64_t> virtualNs {0};
    std::shared_ptr<platform::d2xx::sim::SimDevice> device;
    Truth truth;
    Window *window = nullptr;
    int64_t frameNs = 0; // 0: a step after every poll
    int64_t nextStepNs = 0;

    int64_t nowMs() const { return virtualNs.load() / 1'000'000; }

    void open(Window &w, platform::d2xx::sim::SimSettings settings = {})
    {
        window = &w;
        w.device = true;
        device = std::make_shared<platform::d2xx::sim::SimDevice>(
            settings, [this] { return virtualNs.load(); });
        platform::d2xx::setBackend(platform::d2xx::sim::makeSimBackend(device));
        SetDeviceLinkSleeper([this](int ms) { virtualNs += int64_t(ms) * 1'000'000; });
        SetRecordingClock([this] { return nowMs(); },
                          [this] { return QTime(9, 30, 0).addMSecs(int(nowMs() % 86'400'000)); });
        DeviceLink.WorkerRunning = false;
        DeviceLink.StepActive = false;
        ASSERT_TRUE(OpenDevice());
        uint8_t major = 0, minor = 0;
        ASSERT_TRUE(ReadFirmwareVersion(&major, &minor));
        WriteIndex = 0;
        DisplayIndex = 0;
        ASSERT_TRUE(StartAcquisition());
    }

    void close()
    {
        CloseDevice();
        SetDeviceLinkSleeper(nullptr);
        SetRecordingClock(nullptr, nullptr);
        platform::d2xx::setBackend(nullptr);
    }

    /// One cycle of the acquisition thread after ns of virtual time; nothing is polled while
    /// the window pauses it.
    void cycle(int64_t ns = 3'000'000)
    {
        virtualNs += ns;
        if (window->paused)
            return;
        const int from = WriteIndex.load();
        PollDevice();
        truth.take(from);
        if (frameNs > 0) {
            if (virtualNs.load() < nextStepNs)
                return;
            nextStepNs += frameNs;
            if (nextStepNs <= virtualNs.load())
                nextStepNs = virtualNs.load() + frameNs;
        }
        step();
    }

    /// The synchronised step: the sweep takes everything, the recording append its turn.
    void step()
    {
        SyncStepScope scope;
        DisplayIndex = WriteIndex.load();
        if (RecordingState != 0)
            AppendRecordingStep();
    }

    void run(double seconds)
    {
        const int64_t end = virtualNs.load() + int64_t(seconds * 1e9);
        while (virtualNs.load() < end)
            cycle();
    }
};

} // namespace rectest
