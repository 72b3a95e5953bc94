#pragma once

#include "acquisition/recording_folder.h"
#include "platform/fs/lock_file.h"
#include "store/stretch_file.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::dbase {
class Cursor;
}

// What the roads that open a stored exam or a stretch file for review share: the message of a
// stretch file that was not read, the cursor state of a stretch just read, the stretch path
// kept in StretchPath, the recording opened for its review, the stretch an exam opens on, the
// lock file that keeps two stations from opening one exam, and the exam row's state steps.
// User-interface thread.
namespace acquisition {

/// The message of a stretch file that was not read: it does not open, "%s: \n%s %s!" (texts
/// 19 and 20 around the path); the kind tag or the header is short, "%s %s" (text 21, the
/// path); a foreign tag, text 22; the samples or the status channel are short, "%s:\n%s!"
/// (text 21, the path). Empty for StretchError::None.
QString StretchReadMessage(store::StretchError error, const QString &path);

/// The cursor state of a stretch just read (CursorPositions as store::readStretchFile leaves
/// them): each position outside the ring made unplaced, CursorsEnabled 1 and CursorCount the
/// number of leading placed cursors; with all six placed CursorsEnabled 0.
void TakeStretchCursors();

/// Keeps path in StretchPath; false, StretchPath unchanged, when the path would not come back
/// whole (a character Windows-1252 lacks, or too long for the field): such a file counts as one
/// that cannot be opened.
[[nodiscard]] bool KeepStretchPath(const QString &path);

/// The stretch file a "Trechos" row's Arquivo names in the exam store (ConfigRecord.ExamDir):
/// each part found ignoring case through the checked join; nullopt when the name could leave
/// the store. Such a file counts as one that cannot be opened.
std::optional<QString> stretchPathFromArquivo(const QString &arquivo);

/// Reads the stretch file of a row's Arquivo as the roads that open a stored stretch of the
/// exam read it (the report window's "Abrir", the live page's "Laudo"): store::readStretchFile
/// into ExamHeader, SampleRing and the cursors, then StretchPath := the path and
/// TakeStretchCursors. False with the message to show (StretchReadMessage; a name leaving the
/// store as a file that does not open); nothing in memory changes then.
[[nodiscard]] bool ReadStoredStretch(const QString &arquivo, QString *message);

/// The review of a recording copied into the local "GRAVACOES" folder: LoadRecordingForReview
/// (all or nothing, its messages through hooks), then HeartRate from the header's text (low 8
/// bits), Sensitivity from its gain text, ConfigRecord.LeadLabels from its lead labels,
/// RecordingState 2, DisplayedLead 1, Zoom 1 and ExamSource 1. False when it was not read.
[[nodiscard]] bool OpenRecordingForReview(const QByteArray &folderName,
                                          const RecordingHooks &hooks);

/// The exam folder named by a stretch's Arquivo: its characters before the first backslash (or
/// slash).
QString ArquivoFolderName(const QString &arquivo);

/// Moves tbTrechos (the stretch rows of one exam) to the stretch an opened exam shows: the
/// first row with a SEGTO_QRS value, else the last row.
void ChooseStretchRow(platform::dbase::Cursor &tbTrechos);

/// The lock file "OCUPADO.TXT" in an exam's folder of the exam store (network operation).
/// Taking it is one exclusive create, so of two stations that open the exam at once exactly
/// one gets it; the file holds the first 20 characters of "<folder name>\OCUPADO.TXT", as on
/// every station. Only a lock this object made is ever deleted (told by the identity of the
/// file made, never by its content): by release(), or when the object goes.
class ExamLock
{
public:
    enum class Outcome {
        Taken, ///< made here: held until released
        Busy, ///< the file exists: another station has the exam open
        NotTaken, ///< it could not be made for another reason; the exam opens without it
    };

    /// The name of the lock file.
    static constexpr const char *FileName = "OCUPADO.TXT";

    ExamLock() = default;
    ExamLock(const ExamLock &) = delete;
    ExamLock &operator=(const ExamLock &) = delete;
    ~ExamLock();

    /// Makes the lock file in examFolder (the exam's folder of the exam store) for the exam
    /// folder folderName. error tells why for NotTaken.
    Outcome take(const QString &examFolder, const QByteArray &folderName, QString *error = nullptr);
    /// Deletes the lock file when this object made it; true when nothing is left to delete.
    [[nodiscard]] bool release(QString *error = nullptr);
    bool held() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

private:
    QString m_path;
    platform::fs::LockFileIdentity m_identity; // of the file made here
};

/// The exam row a road works on, named by its IdExame and IdPaciente.
struct ExamRowKey
{
    QString idExame;
    std::optional<qint64> idPaciente;
};

/// The key of the row tbExames is on.
ExamRowKey CurrentExamRowKey(const platform::dbase::Cursor &tbExames);

/// Puts the row of key in edit mode and, on a reporting centre, ESTADO into analysis
/// (store::stateInAnalysis); posts it (unchanged on other stations). The row becomes current.
/// False with error when the row is not found or the table refuses.
[[nodiscard]] bool MarkExamOpened(platform::dbase::Cursor &tbExames, const ExamRowKey &key,
                                  bool reportingCentre, QString *error);

/// On a reporting centre, the row of key out of analysis (store::stateAfterAnalysis by its
/// RESPONSAV), edited and posted only when ESTADO changes; nothing elsewhere. The row becomes
/// current. False with error when the row is not found or the table refuses.
[[nodiscard]] bool MarkExamClosed(platform::dbase::Cursor &tbExames, const ExamRowKey &key,
                                  bool reportingCentre, QString *error);

} // namespace acquisition
