#pragma once

#include "platform/fs/failure.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Exchange packages between stations: the exam folder with its "OK.TXT" marker, packed into one
// ZIP archive in the outbox, and unpacked again in the inbox of the receiving station.
namespace exchange {

/// ConfigRecord.TelemedMode: the station's telemedicine role.
enum TelemedMode : std::uint8_t {
    TelemedAskOutManualIn = 0,
    TelemedAutomatic = 1,
    TelemedAskOutAutoIn = 2,
    TelemedOnDemandOutAutoIn = 3,
    TelemedOnDemandOutManualIn = 5,
    TelemedOff = 0x55,
};

/// Field ESTADO of table Exames, as the exchange sets it.
enum ExamState : std::int32_t {
    ExamConcluded = 0,
    ExamSending = 1,
    ExamAwaitingReport = 2,
    ExamReportSent = 4,
    ExamExternal = 5555,
    ExamEmergencyBit = 0x8000, ///< added to the state of an emergency exam
};

/// The names of an exchange package: ExamFolderName plus ".TMP" while it is built, ".ZIP"
/// (ordinary) or ".EMG" (emergency) once published.
struct ExchangePackage
{
    static constexpr const char *Building = ".TMP";
    static constexpr const char *Ordinary = ".ZIP";
    static constexpr const char *Emergency = ".EMG";
    static constexpr const char *OrdinaryMask = "*.ZIP";
    static constexpr const char *EmergencyMask = "*.EMG";
};

/// Marker of a complete exam folder: the 20 characters of its ExamFolderName.
inline constexpr const char *OkMarkerName = "OK.TXT";
/// Marker of an exam unpacked from an emergency package: the 20 characters of its name.
inline constexpr const char *EmergencyMarkerName = "EMERGENC.TXT";
/// Receipts delivered into the inbox: the exam's ExamFolderName plus ".CFM".
inline constexpr const char *ReceiptMask = "*.CFM";
/// Length of an ExamFolderName.
inline constexpr int ExamFolderNameLength = 20;

/// True when name can be an exam folder of the exchange: exactly 20 characters, no separator,
/// not "." or "..", no control character, and accepted by the checked join. Characters such as
/// "." or "&" are fine (station names may hold them).
bool isExamFolderName(const QString &name);

/// The folder of the outbox that holds an exam's folder and package: outboxDir itself, or,
/// when webShare and reportingCentre are both set, its sub-folder named after the capturing
/// station (the folder name from its 13th character on, trailing "-" removed; none left means
/// the outbox itself). That sub-folder is never created here: when it is missing, copies into
/// it fail. nullopt when the station part cannot name a folder.
std::optional<QString> OutboxSiteFolder(const QString &outboxDir, const QString &examFolderName,
                                        bool webShare, bool reportingCentre);

/// Writes "OK.TXT" into folder: the 20 characters of folderName, no line end.
[[nodiscard]] bool WriteOkMarker(const QString &folder, const QString &folderName, QString *error);

/// Builds the package tmpPath from a copy of every file of folder: the files are added, not
/// moved, "OK.TXT" (which must be there) as the last entry, so the folder keeps its files. An
/// older file at tmpPath is replaced only by a complete package.
[[nodiscard]] bool AddFolderToPackage(const QString &folder, const QString &tmpPath,
                                      QString *error);

/// Packs parent/folderName (it must exist and hold the exam's files) into
/// parent/folderName.TMP: writes "OK.TXT", moves every file of the folder into the archive,
/// "OK.TXT" as the last entry, then removes the emptied folder. Returns the ".TMP" path. On
/// failure nothing is moved: the folder keeps its files (with "OK.TXT" when it was written)
/// and an older ".TMP" stays as it was.
[[nodiscard]] std::optional<QString> PackExamFolder(const QString &parent,
                                                    const QString &folderName, QString *error);

enum class PublishOutcome {
    Published, ///< the package has its final name
    Refused, ///< an older package of that name exists and the user kept it; the ".TMP" stays
    Failed, ///< the rename failed; the ".TMP" and any older package stay
};

/// Gives a ".TMP" package its final name (extension ".ZIP" or ".EMG", same folder) by one
/// atomic rename. When a package of that name exists and askBeforeOverwrite is set,
/// confirmOverwrite decides (true replaces it); otherwise it is replaced silently.
[[nodiscard]] PublishOutcome PublishPackage(const QString &tmpPath, const QString &extension,
                                            bool askBeforeOverwrite,
                                            const std::function<bool()> &confirmOverwrite,
                                            QString *error);

/// The final path PublishPackage gives tmpPath: ".TMP" replaced by extension.
QString publishedPath(const QString &tmpPath, const QString &extension);

/// Unpacks one package of the inbox into the folder named by the package's file name without
/// its last four characters (created when missing; into one that stands only as below, its other
/// files kept). Only bare file names of regular files are taken. With emergency set, "EMERGENC.TXT"
/// is written into the folder. "OK.TXT" comes last, so the folder counts as complete only when
/// everything else is in place. The package is deleted only after all of it was unpacked; on
/// failure it stays in the inbox, the message says why and kind (when given) what kind of
/// failure it was (a name that is no exchange package's counts as Damaged: it never unpacks).
/// Only the entries an exam folder holds are unpacked (isExamFileName, "OK.TXT", "EMERGENC.TXT");
/// the others are passed over, named in skipped (one line for the log, empty when there are
/// none), and their bytes count against the archive's bound of MaxTotalSize (more is TooLarge).
/// A package this station could not delete once unpacked (inboxRemovalBar) is not unpacked
/// (ReadOnly, the reason in the language of the settings). No delivery unpacks over another: a
/// package whose folder stands in the inbox already is not unpacked (Other, a passing cause)
/// while that folder is still being delivered (no "OK.TXT" and a change within the last quarter
/// of an hour) or holds a file of the name of one of the package's exam entries with other bytes
/// (size or CRC-32); it waits until the folder is registered or taken out.
[[nodiscard]] bool UnpackExchangePackage(const QString &packagePath, bool emergency, QString *error,
                                         platform::FailureKind *kind = nullptr,
                                         QString *skipped = nullptr);

/// The largest size a received file can have by its kind (case ignored): a stretch (".TEP") its
/// current layout, 351256 bytes; a report (".REP") its 3517-byte record; a free report (".RTF")
/// what the free-report window reads (platform::rtf::MaxInputSize); the recording's
/// "CAD01GC.ASC", "MARCAGC.INT", "TEXTOGC.ASC" and "BLOCOGC.INT" their records; a sample file
/// "ECGnnGC.AMS" 1001 pages (the 1000-page limit and the page the recording ends in).
/// nullopt for the kinds without a bound of their own (markers).
std::optional<qint64> LargestReceivedFileSize(const QString &fileName);

/// Whether a received file of this name is one of an exam's files (case ignored): a stretch, a
/// report, a free report or one of the recording's files, the kinds LargestReceivedFileSize
/// bounds.
bool isExamFileName(const QString &fileName);

/// What keeps this station (its effective user) from removing an entry of the inbox once it is
/// taken: a folder's files need write access to the folder, the folder or a package write
/// access to the inbox, and in an inbox (or a folder) with the sticky bit only the entry's (the
/// file's) owner, or the inbox's (the folder's), may remove it.
struct InboxRemovalBar
{
    enum class Kind {
        NoWriteAccess, ///< place is not writable for this station
        StickyOfAnotherUser, ///< place is a sticky inbox and the entry another user's
        FilesOfAnotherUser, ///< place is a sticky exam folder holding another user's files
    };
    Kind kind;
    QString place;
};
/// The bar to removing inbox/entry (a folder with its files when isFolder, else a package);
/// nullopt when nothing bars it, or when the entry or the inbox cannot be looked at (the step
/// that uses them says why).
std::optional<InboxRemovalBar> inboxRemovalBar(const QString &inbox, const QString &entry,
                                               bool isFolder);

/// The IdExame a receipt file applies to: the first 20 characters of its file name with every
/// trailing "-" removed.
QString receiptIdExame(const QString &receiptFileName);

} // namespace exchange
