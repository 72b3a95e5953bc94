#include "acquisition/mon_thread.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

TMonThread::TMonThread(QObject *stepContext, Step step, const std::atomic<uint8_t> *running,
                       const std::atomic<uint8_t> *paused)
    : m_context(stepContext)
    , m_step(std::move(step))
    , m_running(running)
    , m_paused(paused)
{
    // The object frees itself once its body has returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TMonThread::run()
{
    AcquisitionWorkerScope worker;
    DeviceLink.NoData = 0;
    std::fill(std::begin(LeadBaseline), std::end(LeadBaseline), int16_t(0));
    std::fill(std::begin(IntervalHistory), std::end(IntervalHistory), uint16_t(0));
    do {
        if (m_paused->load()) {
            QThread::msleep(1);
        } else {
            PollDevice();
            RunSyncStep();
            QThread::msleep(3);
        }
    } while (!isInterruptionRequested() && m_running->load() == 1);
    StopAcquisition();
}

void TMonThread::RunSyncStep()
{
    ++m_steps;
    // Blocks until the user-interface thread has run the step; a receiver that is gone
    // releases the call unrun.
    QMetaObject::invokeMethod(
        m_context, [this] { m_step(this); }, Qt::BlockingQueuedConnection);
}

void StopMonitorThread(TMonThread *thread, int timeoutMs)
{
    QPointer<TMonThread> guard(thread);
    if (!guard || QThread::currentThread() == guard.data())
        return;
    QEventLoop loop;
    QObject::connect(guard.data(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The worker may be waiting for its step: the loop serves it (it returns at once).
    if (guard && !guard->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string ElectrodeWarningList(uint16_t status)
{
    if ((status & 0x3FF) == 0)
        return {};
    if (status & 0x100)
        return "RL ";
    if (status & 0x200)
        return "LL ";
    static const char *const names[8] = {"RA ", "LA ", "C1 ", "C2 ", "C3 ", "C4 ", "C5 ", "C6 "};
    std::string list;
    int listed = 0;
    for (int bit = 0; bit < 8 && listed < 3; ++bit) {
        if (status & (1u << bit)) {
            list += names[bit];
            ++listed;
        }
    }
    if (listed == 3)
        list += "...";
    return list;
}
