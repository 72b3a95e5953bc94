#pragma once

#include <cstdint>

namespace platform::dbase {

/// While alive, every table lock wait of this thread ends by one deadline, set when the scope
/// starts from the thread's lock patience (lockPatienceMs()) or from the milliseconds given: the
/// waits of one user's command, or of one round of the program's own work, share it, so a
/// station that holds a table costs the step its patience once, not once per lock. An inner
/// scope never moves the deadline of an outer one later. A lock tried after the deadline is
/// tried once, without waiting.
class LockDeadline
{
public:
    LockDeadline();
    explicit LockDeadline(int milliseconds);
    ~LockDeadline();
    LockDeadline(const LockDeadline &) = delete;
    LockDeadline &operator=(const LockDeadline &) = delete;

    /// True once a lock wait of this thread went past the deadline of the scope now alive
    /// (false when none is): the round should end and leave the rest for its next run.
    [[nodiscard]] static bool passed();

    /// While alive (a box or window waiting for the user), no deadline runs on this thread: work
    /// that runs meanwhile (a timer's round) starts from its own patience. When it ends, the
    /// deadline alive before goes on with the time it had left, or stays passed when a wait
    /// already went past it, so the command waits its patience once.
    class UserWait
    {
    public:
        UserWait();
        ~UserWait();
        UserWait(const UserWait &) = delete;
        UserWait &operator=(const UserWait &) = delete;

    private:
        int64_t m_deadlineNs;
        int64_t m_startNs;
        bool m_passed;
    };

private:
    int64_t m_previousDeadlineNs;
    bool m_previousPassed;
};

} // namespace platform::dbase
