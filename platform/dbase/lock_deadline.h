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

private:
    int64_t m_previousDeadlineNs;
    bool m_previousPassed;
};

} // namespace platform::dbase
