#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a registration of a received exam folder keeps in the exam's store folder while it runs,
// and what a stopped write leaves there. The note "INCLUSAO.TXT" is made before the first file
// is copied in and removed once the folder is registered: a rerun that finds it knows the
// earlier registration stopped midway and what the folder held before it. The note is no exam
// file: copies of the exam (outbox, packages, backup) leave it out. The temporary files of the
// program's whole-file writes ("<name>.<8 hex digits>.tmp~") that a killed process left are
// removed only when no process can still be writing them: the store is shared by the stations
// of a network, so one of another station counts as abandoned only when unchanged for a quarter
// of an hour. User-interface thread.
namespace store {

inline constexpr const char *RegistrationNoteFile = "INCLUSAO.TXT";

/// The note of a registration in progress.
struct RegistrationNote
{
    QString host; ///< the station (host name) of the registering process
    qint64 pid = 0; ///< its process id
    bool heldRecording = false; ///< the folder held "CAD01GC.ASC" before the registration began
    bool madeFolder = false; ///< the registration made the folder
};

/// The note of this process for a registration.
RegistrationNote ownRegistrationNote(bool heldRecording, bool madeFolder);

/// The note in folder; nullopt when there is none. A note that cannot be read (cut short by a
/// kill while it was made: nothing was copied after it yet) reads as one of no process.
std::optional<RegistrationNote> readRegistrationNote(const QString &folder);

/// Makes the note in folder: exclusively when replace is false (false with taken set when a
/// note is there already), else replacing the one there as a whole. False with error when it
/// cannot be written.
[[nodiscard]] bool writeRegistrationNote(const QString &folder, const RegistrationNote &note,
                                         bool replace, bool *taken, QString *error);

/// Removes folder's note; false when it stays.
bool removeRegistrationNote(const QString &folder);

/// Whether the process that wrote note in folder may still be at work: another process of this
/// station that is still running, or one of another station while the note changed within the
/// last quarter of an hour. A note of this process is not at work (the registration runs on the
/// user-interface thread, one at a time).
bool registrationMayBeRunning(const RegistrationNote &note, const QString &folder);

/// The target name of a temporary file of a whole-file write ("LAUDO.REP.0a1b2c3d.tmp~" gives
/// "LAUDO.REP"); nullopt for any other name.
std::optional<QString> temporaryTarget(const QString &name);

/// Removes folder's temporary files of writes to any of targets (case ignored), whatever their
/// age: for the rerun of a registration whose own earlier run was killed. Returns how many
/// went.
int removeTemporariesOf(const QString &folder, const QStringList &targets);

/// What a stopped write or registration left in an exam folder of the store that no process
/// can still be writing: temporary files unchanged for a quarter of an hour and a note whose
/// registration is not at work. For the removal of the exam, so that its folder can go.
void removeAbandonedLeftovers(const QString &folder);

} // namespace store
