#pragma once

#include "platform/fs/file_claim.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What a registration of a received exam folder keeps in the exam's store folder while it runs,
// and what a stopped write leaves there. The note "INCLUSAO.TXT" is made before the first file
// is copied in and removed once the folder is registered; the registration claims it (a lock
// that dies with its process, platform/fs/file_claim.h) from before its first copy to its end.
// A claimed note means a registration at work, on this station or another; a note no process
// claims is a registration that stopped midway, and the rerun that takes it over knows what the
// folder held before it began. The note is no exam file: copies of the exam (outbox, packages,
// backup) leave it out. The temporary files of the program's whole-file writes ("<name>.<8 hex
// digits>.tmp~") that a killed process left go only when no process can still be writing them.
// User-interface thread.
namespace store {

inline constexpr const char *RegistrationNoteFile = "INCLUSAO.TXT";

/// The mark a removal of the exam leaves beside a registration's note it met: a stopped one's,
/// which it took over, or one at work, to which it left the files the note names. The rerun
/// (or the end) of that registration that finds it knows the user removed the exam: it removes
/// what its runs brought and the inbox folder's remainder, then the mark, then the note. The
/// mark is no exam file and no line of the note, which older versions read as file names.
inline constexpr const char *RemovalMarkFile = "EXCLUSAO.TXT";

/// The note of a registration in progress.
struct RegistrationNote
{
    QString host; ///< the station (host name) of the registering process, for a reader only
    qint64 pid = 0; ///< its process id, for a reader only
    bool heldRecording = false; ///< the folder held "CAD01GC.ASC" before the registration began
    bool madeFolder = false; ///< the registration made the folder
    /// The names of the files the registration brings into the folder, written before its
    /// first copy: what a removal of the exam at another station leaves to it.
    QStringList files;
};

/// The note of this process for a registration.
RegistrationNote ownRegistrationNote(bool heldRecording, bool madeFolder);

/// The note's bytes: host, process, the two flags, then one line a file brought, each line
/// ending in CR LF.
QByteArray registrationNoteBytes(const RegistrationNote &note);

/// The note bytes tell; nullopt when they do not parse (a note cut short while it was made).
/// A file line that is no plain name of the folder (a path, "." or "..") is left out of files,
/// and logged once with where (the note's path).
std::optional<RegistrationNote> parseRegistrationNote(const QByteArray &bytes,
                                                      const QString &where = {});

/// The note in folder; nullopt when there is none, or what stands there is no small regular
/// file or does not parse.
std::optional<RegistrationNote> readRegistrationNote(const QString &folder);

/// Makes a note in folder that no process claims, as a registration killed midway leaves it:
/// exclusively when replace is false (false with taken set when a note is there already), else
/// replacing the one there as a whole. False with error when it cannot be written.
[[nodiscard]] bool writeRegistrationNote(const QString &folder, const RegistrationNote &note,
                                         bool replace, bool *taken, QString *error);

/// A registration's claim on its store folder: the note made here, or one a stopped
/// registration left taken over, locked until the object finishes or goes.
class RegistrationClaim
{
public:
    enum class Outcome {
        Taken, ///< this object holds the note
        Held, ///< another registration is at work on the folder; nothing was touched
        Failed, ///< something else than a note stands at its name, or it could not be made
    };

    /// Claims folder's note: made (empty, write() follows) when there is none, else taken over
    /// when no process holds it.
    [[nodiscard]] Outcome take(const QString &folder, QString *error);
    bool held() const { return m_claim.held(); }
    /// A stopped registration's note was taken over.
    bool resumed() const { return m_claim.held() && !m_claim.created(); }
    /// What the note taken over told; nullopt when it was made here or does not parse (nothing
    /// was copied under such a note: the folder as it is now tells what it held).
    const std::optional<RegistrationNote> &earlier() const { return m_earlier; }
    /// Writes note into the claimed file in place, synced and read back, unless the note taken
    /// over parsed: that one keeps its text, which tells what the folder held before the first
    /// of the runs (its files get those of note it lacks). False with error when a write, the
    /// sync or the check failed.
    [[nodiscard]] bool write(const RegistrationNote &note, QString *error);
    /// The registration is done, or a note made here could not be written: the note goes, then
    /// the claim. False when the note stays.
    bool finish();
    /// The registration failed midway: the claim ends, the note stays for the rerun.
    void release() { m_claim.release(); }

private:
    platform::fs::FileClaim m_claim;
    std::optional<RegistrationNote> m_earlier;
};

/// Whether a registration is at work on folder: its note is claimed. A note no process claims
/// (whatever its host, process or age) or none gives false.
bool registrationAtWork(const QString &folder);

/// The target name of a temporary file of a whole-file write ("LAUDO.REP.0a1b2c3d.tmp~" gives
/// "LAUDO.REP"); nullopt for any other name.
std::optional<QString> temporaryTarget(const QString &name);

/// Removes folder's temporary files of writes to any of targets (case ignored), whatever their
/// age: for the rerun of a registration whose own earlier run stopped (its note taken over).
/// Returns how many went.
int removeTemporariesOf(const QString &folder, const QStringList &targets);

/// What a stopped write or registration left in an exam folder of the store that no process
/// can still be writing: temporary files unchanged for a quarter of an hour and a note no
/// registration claims, unless a removal's mark stands beside it (the note then stays for its
/// registration's rerun); a mark without a note. For the removal of the exam, so that its
/// folder can go.
void removeAbandonedLeftovers(const QString &folder);

/// Writes the removal's mark into folder (replacing one there): this station and process, then
/// one line a signed report the registration's rerun drops (named before it goes, so a rerun
/// stopped after the drop still tells it), each line ending in CR LF. False with error when it
/// cannot be written.
[[nodiscard]] bool writeRemovalMark(const QString &folder, const QStringList &droppedReports,
                                    QString *error);

/// Whether folder holds the removal's mark (anything at its name counts).
bool removalMarked(const QString &folder);

/// The signed reports the mark in folder names as dropped; empty when there is none or it
/// cannot be read.
QStringList removalMarkDroppedReports(const QString &folder);

/// Removes folder's removal mark; true when none stays.
bool removeRemovalMark(const QString &folder);

} // namespace store
