// A working day at one station in one process: twenty exams in a row on the simulated device,
// each opened, watched live, captured, stored and closed. Every showing of the live page must
// draw its first signal soon after it opens, and each close must stop the stream and free the
// acquisition thread, leaving no thread or descriptor behind.
#include "platform/d2xx/d2xx.h"
#include "platform/d2xx/sim/sim_device.h"
#include "store/forms/store_writers.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace station;

namespace {

// The names of the process's threads.
QString threadNames()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    QStringList names;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names.join(QStringLiteral(", "));
}

// The open descriptors, each with what it refers to.
QStringList descriptors()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    QStringList list;
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        list << fd + QStringLiteral(" ") + QFile::symLinkTarget(fds.filePath(fd));
    return list;
}

// The process's threads, less those Qt starts on demand and ends by itself: the workers of its
// thread pools (at most one per core, ended after half a minute without work) and the file
// information helper of a file dialog's model (started at its first look at a folder, whenever
// that comes); each holds the eventfd of its event dispatcher. pooled gets their number.
int threads(int *pooled = nullptr)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int n = 0;
    int pool = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "Thread (pooled)" || name == "QFileInfoGather")
            ++pool;
        else
            ++n;
    }
    if (pooled)
        *pooled = pool;
    return n;
}

class WorkingDay : public ExamStation
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExamStation::SetUp());
        StartWindowType = 1;
    }

    // The header the new-exam road leaves for the exam of the day numbered exam (1, 2, ...).
    void examHeader(int exam)
    {
        newExamHeader();
        using platform::bytes::setField;
        const QByteArray id
            = NewIdExame(QDateTime(QDate(2024, 1, 2), QTime(8, 0, 0)).addSecs(qint64(exam) * 900));
        setField(ExamHeader.IdExame, std::string_view(id.constData(), std::size_t(id.size())));
        setField(ExamHeader.ExamNumber, std::to_string(100 + exam));
    }

    struct Exam
    {
        long long firstSignalMs = -1; // from the showing to the first column drawn
        bool captured = false;
        bool stored = false;
        bool streamingAfterClose = true;
        bool threadAfterClose = true;
        int result = -1;
    };

    // One exam: live until the first column is drawn and a second of signal is in, a capture,
    // its store, and "Encerrar Exame".
    Exam runExam()
    {
        Exam e;
        auto sim = platform::d2xx::sim::simulatedDevice();
        EXPECT_TRUE(OpenDevice());
        SetHeartRateLead(1);
        EnableMainsFilter();
        EnableMuscleFilter();
        DisableHighPassFilter();
        const auto opened = std::chrono::steady_clock::now();
        QTimer::singleShot(0, Monitor12, [&] {
            if (pumpUntil([] { return SweepColumn > 0; }, 15000))
                e.firstSignalMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - opened)
                                      .count();
            if (e.firstSignalMs >= 0 && waitForSignal(1200, 15000)) {
                Monitor12->btCaptura->click();
                e.captured = Monitor12->CurrentPage() == int(TMonitor12::PageCaptura);
            }
            if (e.captured) {
                e.stored = SaveStretchWithRetry() == 0 && CaptureSaved == 1;
                Monitor12->btCapVolta->click();
            }
            if (Monitor12->isVisible())
                Monitor12->SetModalResult(platform::ui::mrAbort);
        });
        e.result = Monitor12->ShowLive();
        // What the window's close left, before the road closes the link.
        e.streamingAfterClose = sim->streaming();
        e.threadAfterClose = Monitor12->AcquisitionThreadRunning() || DeviceLink.WorkerRunning;
        StopAcquisition();
        CloseDevice();
        return e;
    }
};

} // namespace

TEST_F(WorkingDay, TwentyExamsInARowEachStartAcquiringAndLeaveNothingBehind)
{
    constexpr int exams = 20;
    int threadsAfterFirst = 0;
    QStringList descriptorsAfterFirst;
    int pooledAfterFirst = 0;
    long long slowest = 0;
    for (int exam = 1; exam <= exams; ++exam) {
        SCOPED_TRACE("exam " + std::to_string(exam));
        examHeader(exam);
        ExamHasCapture = 0;
        const Exam e = runExam();
        slowest = std::max(slowest, e.firstSignalMs);
        EXPECT_GE(e.firstSignalMs, 0) << "no signal within 15 s of the live page opening";
        EXPECT_LE(e.firstSignalMs, 2000) << "first signal " << e.firstSignalMs << " ms after "
                                         << "the live page opened";
        EXPECT_TRUE(e.captured);
        EXPECT_TRUE(e.stored);
        EXPECT_EQ(e.result, platform::ui::mrOk);
        EXPECT_FALSE(e.streamingAfterClose) << "the close left the stream running";
        EXPECT_FALSE(e.threadAfterClose) << "the close left the acquisition thread running";
        // No handle stays open: the simulated device takes one handle at a time.
        EXPECT_EQ(DeviceLink.DeviceOpen.load(), 0);
        FT_HANDLE h = 0;
        EXPECT_EQ(FT_Open(0, &h), FT_OK);
        EXPECT_EQ(FT_Close(h), FT_OK);
        // The baseline after the second exam: what the process starts once, at first use
        // (font and file-type caches, glib's helper threads), has started by then.
        if (exam == 2) {
            threadsAfterFirst = threads(&pooledAfterFirst);
            descriptorsAfterFirst = descriptors();
        }
        if (testing::Test::HasFailure())
            break; // one broken exam tells enough
    }
    int pooledAtTheEnd = 0;
    // A worker told to stop may take a moment to leave the process under load: wait for it.
    pumpUntil([&] { return threads() <= threadsAfterFirst; }, 5000);
    EXPECT_LE(threads(&pooledAtTheEnd), threadsAfterFirst) << threadNames().toStdString();
    const QStringList descriptorsAtTheEnd = descriptors();
    EXPECT_LE(descriptorsAtTheEnd.size(),
              descriptorsAfterFirst.size() + std::max(0, pooledAtTheEnd - pooledAfterFirst))
        << "after the first exam: " << descriptorsAfterFirst.join(", ").toStdString()
        << "\nat the end: " << descriptorsAtTheEnd.join(", ").toStdString();
    std::printf("first signal after %lld ms at the slowest of %d exams\n", slowest, exams);
    EXPECT_EQ(rows("Trechos.dbf").size(), std::size_t(exams));
}
