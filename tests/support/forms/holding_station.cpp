/*
 * Runs a worker process that keeps tables held and steers it through its output, its input and
 * signals. The constructor wraps the lock wait hook and starts the worker, holds waits for its
 * answer, and letGo or the destructor ends it. The wrapping hook captures this object, so the
 * destructor puts the program's hook back first.
 */
#include "tests/support/forms/holding_station.h"

#include "platform/dbase/table.h"

#include <csignal>

#include <signal.h>

namespace testsupport {

HoldingStation::HoldingStation(const QString &program, const QString &folder,
                               const QStringList &tables)
{
    // The program's own hook (the busy cursor) still runs.
    m_programHook = platform::dbase::lockWaitHookNow();
    platform::dbase::setLockWaitHook([this](bool waiting) {
        if (waiting)
            ++waits;
        if (m_programHook)
            m_programHook(waiting);
        if (onWait)
            onWait(waiting);
    });
    worker.start(program, QStringList {QStringLiteral("hold"), folder} + tables);
}

HoldingStation::~HoldingStation()
{
    platform::dbase::setLockWaitHook(m_programHook);
    if (worker.state() != QProcess::NotRunning) {
        ::kill(pid_t(worker.processId()), SIGKILL);
        worker.waitForFinished(60000);
    }
}

bool HoldingStation::holds()
{
    if (!worker.waitForReadyRead(60000))
        return false;
    return worker.readLine().trimmed() == QByteArray("held");
}

bool HoldingStation::stop()
{
    return ::kill(pid_t(worker.processId()), SIGSTOP) == 0;
}

void HoldingStation::letGo()
{
    // A finished process has id 0, and kill with 0 would signal this whole process group.
    if (worker.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(worker.processId()), SIGCONT);
    // The worker is continued before this, as a stopped one cannot notice its input closing.
    worker.closeWriteChannel();
    worker.waitForFinished(60000);
}

} // namespace testsupport
