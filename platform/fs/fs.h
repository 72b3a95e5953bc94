#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The data root, checked paths, case-insensitive names, one-level folders, atomic writes, logs.
namespace platform::fs {

// Fixed folders of the data root.
inline constexpr const char *ConfigFolder = "CONFIG";
inline constexpr const char *DatabaseFolder = "DADOS";
inline constexpr const char *RecordingsFolder = "GRAVACOES";
inline constexpr const char *ExamsFolder = "EXAMES";
inline constexpr const char *InboxFolder = "ENTRADA";
inline constexpr const char *OutboxFolder = "SAIDA";
inline constexpr const char *FallbackFolder = "TEMPREDE";

/// The seven fixed folders, in creation order.
QStringList dataRootFolders();

/// The data root: $TALMO_ROOT, else $HOME/ZUV_ECG_DIGITAL (absolute, no trailing separator).
QString dataRoot();

/// A fixed folder (or file) of the data root: dataRoot()/name.
QString dataPath(const QString &name);

/// Creates the data root and its fixed folders where missing (each one level only).
[[nodiscard]] bool createDataRootFolders(QString *error);

/// Joins a with b with exactly one separator between them.
QString joinPath(const QString &a, const QString &b);

/// Replaces the characters a file name on any station cannot hold (control characters,
/// < > : " / \ | ? *) with '_'. Use for names built from data before checkedJoin.
QString safeFileName(const QString &name);

/// Whether name is a plain name of an entry of a folder, as checkedJoin takes it: not empty,
/// not "." or "..", no "/", "\" or NUL, no absolute path or drive ("C:").
bool isPlainName(const QString &name);

/// Joins a name that comes from data to base. Refuses (nullopt) an empty name, ".", "..",
/// an absolute path, a separator or NUL; replaces characters a file name cannot hold.
/// The result always lies directly inside base.
std::optional<QString> checkedJoin(const QString &base, const QString &name);

/// True when name is one of the program's temporary files: a save or copy in progress (or left
/// by a crash), "<target>.<8 hex digits>.tmp~" (older stations: "<target>.tmp~"), an archive
/// being written ("<temporary>.XXXXXX"), or an entry being unpacked, ".talmo-extract-*.tmp".
/// Such files are never taken as data.
bool isTemporaryFileName(const QString &name);

/// Now by the clock of the file system that holds folder: the modification time a file this
/// station writes there gets (a shared folder's files carry its time, not this station's), read
/// from a small temporary file made and removed at once. The age of what other stations leave
/// in a shared folder is judged against it. nullopt when no file can be written there.
std::optional<QDateTime> folderNow(const QString &folder);

/// True when name matches mask ('*' any run, '?' one character), case ignored.
bool matchesMask(const QString &mask, const QString &name);

/// Names (not paths) of the entries of dir that match mask, case ignored, sorted. filesOnly
/// keeps regular files and symbolic links to them; use listEntries to tell them apart.
QStringList listMatching(const QString &dir, const QString &mask, bool filesOnly = true);

/// What an entry of a folder is, the entry itself (a symbolic link is not followed).
enum class EntryType { File, Folder, Link, Other };

struct Entry
{
    QString name;
    EntryType type = EntryType::Other;
};

/// The entries of dir (not "." and "..") that match mask, case ignored, sorted by name, each
/// with its own type.
QList<Entry> listEntries(const QString &dir, const QString &mask);

/// The path of the entry of dir whose name equals name ignoring case (an exact match first).
/// nullopt for a name that is no plain name (isPlainName): never an entry outside dir.
std::optional<QString> findExisting(const QString &dir, const QString &name);

/// Creates the folder path when missing; only its last component is ever created, so a
/// missing parent (an unplugged network store) fails instead of being remade locally.
[[nodiscard]] bool makeFolder(const QString &path, QString *error);

/// Steps of an atomic write, for fault injection in tests; Remove is a deletion (removeFile,
/// removeEmptyFolder, and the steps of writers that take a file or folder away).
enum class WriteStep { Open, Write, Flush, Sync, Rename, Remove };

/// Test seam: when set, called before each step; returning false makes that step fail.
void setWriteFaultHook(std::function<bool(WriteStep)> hook);

/// Who may read a file the program writes.
enum class FileAccess {
    Default, ///< the replaced file's permissions, else the usual ones for a new file
    OwnerOnly, ///< read and write for the owner only (secrets)
};

/// atomicWriteFile that also tells at which step a failure struck (Open: the file could not be
/// created at all), so a caller can retry or fall back only when the place was unreachable.
[[nodiscard]] bool atomicWriteFile(const QString &path, const QByteArray &data, QString *error,
                                   WriteStep *failedStep, FileAccess access = FileAccess::Default);

/// Writes data to path as a whole: a new temporary file of its own beside it (created
/// exclusively, never through a link, "<name>.<8 hex digits>.tmp~"), write, flush, fsync,
/// rename over path. A link at path is replaced, never followed. On any failure the previous
/// file is untouched and the temporary file is removed. Temporary files of path that a crash
/// left (older than a quarter of an hour) are removed on the way.
[[nodiscard]] bool atomicWriteFile(const QString &path, const QByteArray &data, QString *error);

/// Deletes the entry at path (a link itself, never what it names; no folder), the write fault
/// hook's Remove step first. True when nothing stands at path afterwards: it was deleted or was
/// gone already. False with error (and the failure recorded) otherwise.
[[nodiscard]] bool removeFile(const QString &path, QString *error = nullptr);

/// Removes the empty folder path (never a link), the Remove step first. True when it was removed
/// or was gone already; false when it stays (not empty, no folder, refused).
bool removeEmptyFolder(const QString &path, QString *error = nullptr);

/// Whether copyFile opens a source that is a symbolic link.
enum class SourceLinks { Follow, Refuse };

/// Which side of a copy failed.
enum class CopySide {
    None, ///< the copy went through
    Source, ///< the source cannot be opened or read, is no regular file, or changed meanwhile
    Target, ///< the copy cannot be made, written, synced or put in place
};

/// Copies source to target byte for byte: streamed into a temporary file beside target made
/// as atomicWriteFile makes it, flushed, synced and renamed over it, then checked against the
/// source's size. The source is only read and must be a regular file (with Refuse, not reached
/// through a link either); on any failure target keeps its previous contents and no temporary
/// file stays, and failedSide (when given) tells which side failed. The write fault hook
/// applies to its steps (Write once per piece).
[[nodiscard]] bool copyFile(const QString &source, const QString &target, QString *error,
                            SourceLinks links = SourceLinks::Follow,
                            CopySide *failedSide = nullptr);

/// The bytes an unprivileged writer may still put in the file system of dir; nullopt when it
/// cannot be told.
std::optional<qint64> availableSpace(const QString &dir);

/// Test seam: when set, availableSpace answers with it.
void setAvailableSpaceHook(std::function<std::optional<qint64>(const QString &dir)> hook);

/// Reads a whole file; nullopt with error when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path, QString *error = nullptr);

/// The log line "dd/mm/yyyy hh:mm:ss " + message + "\r\n" (message in Windows-1252 bytes).
QByteArray formatLogLine(const QDateTime &when, const QByteArray &message);

/// Appends one event byte for byte to the log logName of the data root: its first line opens
/// with the time stamp of now, further lines follow bare ("FALHABD.LOG" has two an event).
/// Only into a regular file of one name (made when missing): false at once for a link, a pipe,
/// a folder or a hard link at the log's name.
bool appendLog(const QString &logName, const QList<QByteArray> &messages);

/// Same, one line.
bool appendLog(const QString &logName, const QByteArray &message);

} // namespace platform::fs
