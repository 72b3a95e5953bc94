/*
 * Keeps the windows painted while the user-interface thread pauses or waits for a child process.
 * Both waits loop over paintSlice, which handles events briefly and then sleeps, and both count
 * themselves so that code run from those events can tell it is inside a wait. A living
 * UserInputDropper switches the slices from holding input back to delivering it into a filter that
 * swallows it. startProcess only launches; waitPainting later collects the child.
 */
#include "platform/ui/process_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputEvent>
#include <QString>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform::ui {
namespace {

int g_droppers = 0;
int g_waits = 0; // pauses and waits running, nested ones counted

// Counts through its lifetime, so every return path lowers the count and an inner wait ending
// leaves the outer one counted.
struct WaitDepth
{
    WaitDepth() { ++g_waits; }
    ~WaitDepth() { --g_waits; }
    WaitDepth(const WaitDepth &) = delete;
    WaitDepth &operator=(const WaitDepth &) = delete;
};

// Swallows the input events (mouse, keys, wheel, touch) of every window.
class InputFilter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        return dynamic_cast<QInputEvent *>(event) != nullptr;
    }
};

void paintSlice()
{
    // Input held back would reach the windows once the wait is over; dropped, it never does.
    QCoreApplication::processEvents(
        g_droppers > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(10);
}

} // namespace

UserInputDropper::UserInputDropper()
    : m_filter(new InputFilter)
{
    QCoreApplication::instance()->installEventFilter(m_filter);
    ++g_droppers;
}

UserInputDropper::~UserInputDropper()
{
    --g_droppers;
    delete m_filter; // removes itself from the application's filters
}

bool insidePaintingWait()
{
    return g_waits > 0;
}

void pausePainting(int ms)
{
    const WaitDepth depth;
    QElapsedTimer clock;
    clock.start();
    // Time is checked between slices, so a pause can overrun ms by a slice, and zero or less
    // returns at once.
    while (clock.elapsed() < ms)
        paintSlice();
}

std::optional<int64_t> startProcess(const char *program, const char *const argv[],
                                    const char *workingFolder, QString *error)
{
    posix_spawn_file_actions_t actions;
    if (int e = ::posix_spawn_file_actions_init(&actions); e != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return std::nullopt;
    }
    // Holds the first failure: if the folder action can't be added, the spawn is skipped, yet the
    // actions are still destroyed.
    int e = 0;
    if (workingFolder)
        e = ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
    pid_t pid = -1;
    if (e == 0)
        e = ::posix_spawn(&pid, program, &actions, nullptr, const_cast<char *const *>(argv),
                          environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (e != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(program),
                                                  QString::fromLocal8Bit(std::strerror(e)));
        return std::nullopt;
    }
    return int64_t(pid);
}

std::optional<int> waitPainting(int64_t pid)
{
    const WaitDepth depth;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG);
        // WNOHANG makes waitpid return 0 while the child runs. The status is raw: on Linux exit
        // code 3 arrives as 768, so callers need WIFEXITED and WEXITSTATUS.
        if (r == pid_t(pid))
            return status;
        // An interrupted call is simply tried again after the next slice; other errors, such as
        // ECHILD for a child already collected, end the wait.
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        paintSlice();
    }
}

} // namespace platform::ui
