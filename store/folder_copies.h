#pragma once

#include "store/exam_report.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Copies of exam folders between the places of a station: the recordings folder "GRAVACOES",
// the fallback store "TEMPREDE" (both fixed and local), the exam store, the inbox and the
// outbox (settings, possibly network folders). A folder is known by its ExamFolderName, which
// comes from headers and table rows: it is joined to its place by the checked join, and a name
// that could leave the place is refused. Every file is copied whole (temporary name, synced,
// renamed over the target, size checked); a failed copy leaves the source as it was and the
// files copied before it in the target. Only the last component of a target folder is ever
// created, so a missing network folder is never remade on the local disk. The working folder
// of the process is never changed. Only regular files are copied: a source is never opened
// through a symbolic link, and a link or other entry in an exam folder is left behind with a
// warning (in a recording's place it fails the copy). User-interface thread.
namespace store {

/// Files of a recording folder.
inline constexpr int RecordingFileCount = 17;
inline constexpr int RecordingSampleFileCount = 13;
inline constexpr const char *RecordingHeaderFile = "CAD01GC.ASC";

/// "ECG%02dGC.AMS" of sample file n (0..12; 12 is the status channel).
QString recordingSampleFileName(int n);

/// The 17 names in copy order: "CAD01GC.ASC", "MARCAGC.INT", "BLOCOGC.INT", "TEXTOGC.ASC",
/// then ECG00GC.AMS to ECG12GC.AMS.
const QStringList &recordingCopyOrder();

/// The 17 names in delete order: ECG00GC.AMS to ECG12GC.AMS, then "CAD01GC.ASC",
/// "MARCAGC.INT", "TEXTOGC.ASC", "BLOCOGC.INT".
const QStringList &recordingDeleteOrder();

/// The folder of the outbox that holds an exam's folder: outboxDir itself, or, when webShare
/// and reportingCentre are both set, its sub-folder named after the capturing station (the
/// folder name from its 13th character on, trailing "-" removed; nothing left means the outbox
/// itself). The sub-folder is never created here. nullopt when the station part cannot name a
/// folder.
std::optional<QString> OutboxSiteFolder(const QString &outboxDir, const QString &examFolderName,
                                        bool webShare, bool reportingCentre);

/// OutboxSiteFolder with the station's settings (ConfigRecord.OutboxDir, WebShare,
/// ReportingCentre).
std::optional<QString> outboxSiteFolder(const QString &examFolderName);

/// The places, from the data root and ConfigRecord.
QString recordingsPlace(); // dataRoot/GRAVACOES
QString fallbackPlace(); // dataRoot/TEMPREDE
QString examStorePlace(); // ConfigRecord.ExamDir
QString inboxPlace(); // ConfigRecord.InboxDir
QString outboxPlace(); // ConfigRecord.OutboxDir

/// Position of the network notice's bar (0..100) after each file of the copies that move it.
using CopyProgress = std::function<void(int position)>;

// Recording copies: true when all 17 files were copied; at the first file that fails, false
// with error naming the file and the reason. The copies that make their target folder make only
// that folder (inside a place that must exist); MoveRecordingInboxToStore makes none.

/// GRAVACOES\name -> TEMPREDE\name (recordingsDir: the data root's GRAVACOES unless told;
/// the version-5 conversion takes them from the start folder's).
[[nodiscard]] bool CopyRecordingLocalToFallback(const QString &folderName, QString *error = nullptr,
                                                const QString &recordingsDir = recordingsPlace());
/// Exam store\name -> GRAVACOES\name; progress 9 after "TEXTOGC.ASC", 7n + 16 after ECGnnGC.AMS.
[[nodiscard]] bool CopyRecordingStoreToLocal(const QString &folderName,
                                             const CopyProgress &progress = {},
                                             QString *error = nullptr);
/// TEMPREDE\name -> exam store\name, progress as above.
[[nodiscard]] bool CopyRecordingFallbackToStore(const QString &folderName,
                                                const CopyProgress &progress = {},
                                                QString *error = nullptr);
/// GRAVACOES\name -> exam store\name (recordingsDir as above).
[[nodiscard]] bool CopyRecordingLocalToStore(const QString &folderName, QString *error = nullptr,
                                             const QString &recordingsDir = recordingsPlace());
/// Exam store\name -> outbox[\site]\name.
[[nodiscard]] bool CopyRecordingStoreToOutbox(const QString &folderName, QString *error = nullptr);
/// Inbox\name -> exam store\name (which must exist); after the 17th copy the inbox folder is
/// deleted (DeleteInboxRecordingDir) and the result is true whatever that gave.
[[nodiscard]] bool MoveRecordingInboxToStore(const QString &folderName, QString *error = nullptr);
/// Inbox\name -> exam store\name (which must exist), the inbox files left in place: a caller
/// that writes rows for them deletes them (DeleteInboxRecordingDir) once the rows are written.
[[nodiscard]] bool CopyRecordingInboxToStore(const QString &folderName, QString *error = nullptr);

// Recording deletes: the 17 files that exist, then the folder. 1 when the folder itself was
// removed, 0 when not (another file in it, missing, in use, or a refused name).

/// GRAVACOES\name (recordingsDir as above).
int DeleteRecordingDir(const QString &folderName, const QString &recordingsDir = recordingsPlace());
int DeleteFallbackRecordingDir(const QString &folderName); ///< TEMPREDE\name
int DeleteInboxRecordingDir(const QString &folderName); ///< inbox\name

// Exam-folder copies: the recording (when "CAD01GC.ASC" is there: its 17 files in copy order),
// then every "*.TEP", "*.RTF" and "*.REP" of exam store\name, by name order within each
// pattern; nothing else ("OCUPADO.TXT", "OK.TXT" stay behind). True when every file to copy
// was copied; at the first failure false with error. The target exam folder is made (one
// level); the place above it must exist.

/// Exam store\name -> ConfigRecord.BackupDir\name. A new target folder is filled under a temporary
/// name ("<name>.<8 hex digits>.tmp~"), named when complete, removed after a failure; one already
/// there gets the files it lacks or holds older or of another size (a link there is refused).
[[nodiscard]] bool BackupExamDir(const QString &folderName, QString *error = nullptr);
/// Exam store\name -> outbox[\site]\name, with only the exam's own report: of the folder's
/// ".REP" files the one findExamReport gives for the exam's person (folderExamPerson of the
/// folder, exam the person its row names) and others (the other persons of its key,
/// keyOtherPersons), none when it finds none; the free reports ("*.RTF") all when the folder is
/// the exam's person's alone, else only the one of that ".REP"'s name. A folder of an older
/// store may hold two persons' exams of one key: a package never carries the other person's
/// report. A ".REP" that cannot be read fails the copy (error names it).
[[nodiscard]] bool CopyExamDirToOutbox(const QString &folderName, const ExamPerson &exam,
                                       const std::vector<ExamPerson> &others,
                                       QString *error = nullptr);

/// Told the running count after each copy of the session backup.
using BackupCount = std::function<void(int count)>;

/// The session backup into ConfigRecord.BackupDir: the table files of ConfigRecord.DatabaseDir
/// ("*.DBF", "*.DBT", "*.MDX", case ignored, by name) replacing their namesakes, read under the
/// table's readers' lock; exam copies a stopped backup left (unchanged 15 minutes) removed; then
/// by BackupExamDir each top-level entry of the exam store the backup lacks and each exam folder
/// it holds, for what that folder lacks; a link there is reported (error), not followed or counted.
/// count after each table file and each exam folder that took files. False with error at the
/// first failed copy (what was copied stays). Refused before any copy: an empty or missing
/// backup folder, the database folder itself, a database folder or store that cannot be listed.
[[nodiscard]] bool BackupSession(const BackupCount &count, QString *error);

} // namespace store
