#pragma once

#include <cstdint>
#include <optional>

class QObject;
class QString;

// Waits of the user-interface thread that keep the windows painted: pauses between steps and
// the wait for an outside program. Meanwhile only paint, timer and other non-input events are
// handled; user input is held back (Qt delivers it at the next full pass of the event loop).
namespace platform::ui {

/// While one lives, the waits below drop user input instead of holding it back, so that nothing
/// the user did during a wait acts when it is over. On the user-interface thread only.
class UserInputDropper
{
public:
    UserInputDropper();
    ~UserInputDropper();
    UserInputDropper(const UserInputDropper &) = delete;
    UserInputDropper &operator=(const UserInputDropper &) = delete;

private:
    QObject *m_filter;
};

/// Pauses ms milliseconds while the windows keep painting.
void pausePainting(int ms);

/// True while a pausePainting or waitPainting runs: a timer event handled inside one belongs to
/// a command that has not finished yet.
bool insidePaintingWait();

/// Starts program (an absolute path) with argv (nullptr-terminated, argv[0] first) and this
/// process's environment, in workingFolder (nullptr: the current folder), without waiting. The
/// process id, or nullopt with the reason in *error.
std::optional<int64_t> startProcess(const char *program, const char *const argv[],
                                    const char *workingFolder, QString *error);

/// Waits until the child process pid has ended while the windows keep painting; its wait
/// status (waitpid), or nullopt when pid is no child of this process.
std::optional<int> waitPainting(int64_t pid);

} // namespace platform::ui
