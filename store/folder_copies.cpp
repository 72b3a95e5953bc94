#include "store/folder_copies.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include <dirent.h>

namespace store {

namespace fs = platform::fs;

namespace {

template<std::size_t N>
QString settingPath(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The folder of an exam inside a place; a name that could leave it is refused.
std::optional<QString> folderIn(const QString &place, const QString &folderName, QString *error)
{
    const auto folder = fs::checkedJoin(place, folderName);
    if (!folder)
        fail(error, ownReason(OwnTextId::NotExamFolderNameIn, place, folderName));
    return folder;
}

// The path a file of that name has in dir: an existing entry of any letter case (so the copy
// replaces it), else dir/name.
QString entryPath(const QString &dir, const QString &name)
{
    return fs::findExisting(dir, name).value_or(fs::joinPath(dir, name));
}

// Temporary files a stopped copy left in an older backup copy of an exam, unchanged for a
// quarter of an hour.
constexpr qint64 StaleCopySeconds = 15 * 60;

// Ages by the clock of the shared folder (the time a file made now beside the copy gets), never
// this station's; nothing is old while that time cannot be told.
void removeTemporaryFiles(const QString &folder)
{
    const QList<fs::Entry> entries = fs::listEntries(folder, QStringLiteral("*.tmp~"));
    if (entries.isEmpty())
        return;
    const auto now = fs::folderNow(QFileInfo(folder).absolutePath());
    if (!now)
        return;
    const QDateTime before = now->addSecs(-StaleCopySeconds);
    for (const fs::Entry &entry : entries) {
        const QString path = fs::joinPath(folder, entry.name);
        if (entry.type == fs::EntryType::File && QFileInfo(path).lastModified() < before)
            QFile::remove(path);
    }
}

// Only regular files are copied, never through a link: a link planted in a folder would
// otherwise carry whatever it points at into another place (the outbox's packages).
void logSkipped(const QString &path, fs::EntryType type)
{
    qWarning("%s: %s, not copied", qUtf8Printable(path),
             type == fs::EntryType::Link ? "a symbolic link" : "not a regular file");
}

// A failure the platform recorded, worded in the language of the settings (its system text
// stays in the failure, for the logs).
bool platformFailed(QString *error)
{
    qWarning("%s", qUtf8Printable(fs::lastFailure().logText()));
    return fail(error, lastFailureMessage());
}

bool copyOne(const QString &fromDir, const QString &toDir, const QString &name, QString *error)
{
    return fs::copyFile(entryPath(fromDir, name), entryPath(toDir, name), nullptr,
                        fs::SourceLinks::Refuse)
        || platformFailed(error);
}

// A file of a recording must be there as a regular file: a link or anything else in its place
// fails the copy as a missing file would.
bool copyRecordingFile(const QString &fromDir, const QString &toDir, const QString &name,
                       QString *error)
{
    for (const fs::Entry &entry : fs::listEntries(fromDir, name)) {
        if (entry.type == fs::EntryType::File)
            continue;
        const QString path = fs::joinPath(fromDir, entry.name);
        logSkipped(path, entry.type);
        return fail(error, ownReason(OwnTextId::NotRegularNotCopied, path));
    }
    return copyOne(fromDir, toDir, name, error);
}

// Which files an update of an older copy takes (the backup's exam folders already there).
enum class CopyWhich {
    All,
    Changed, ///< those the target lacks, or holds with another size or older
};

// Whether the copy in toDir of fromDir's file name is missing or stale: no regular file there
// (a link in its place counts as missing and is replaced, never followed), another size, or
// older than the source.
bool needsCopy(const QString &fromDir, const QString &toDir, const QString &name)
{
    const QFileInfo target(entryPath(toDir, name));
    if (target.isSymLink() || !target.isFile())
        return true;
    const QFileInfo source(entryPath(fromDir, name));
    return source.size() != target.size() || source.lastModified() > target.lastModified();
}

// The 17 files of a recording in copy order; the bar moves to 9 after the fourth file, then to
// 7n + 16 after sample file n (9, 16, 23, ..., 100). copied counts the files copied.
bool copyRecordingFiles(const QString &fromDir, const QString &toDir, const CopyProgress &progress,
                        QString *error, CopyWhich which = CopyWhich::All, int *copied = nullptr)
{
    const QStringList &names = recordingCopyOrder();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool take = which == CopyWhich::All || needsCopy(fromDir, toDir, names.at(i));
        if (take && !copyRecordingFile(fromDir, toDir, names.at(i), error))
            return false;
        if (take && copied)
            ++*copied;
        if (progress && i == 3)
            progress(9);
        else if (progress && i > 3)
            progress(7 * int(i - 4) + 16);
    }
    return true;
}

enum class MakeTarget { Yes, No };

bool copyRecording(const QString &fromPlace, const std::optional<QString> &toPlace,
                   const QString &folderName, MakeTarget make, const CopyProgress &progress,
                   QString *error)
{
    if (!toPlace)
        return fail(error, ownReason(OwnTextId::NoOutboxForStation, folderName));
    const auto from = folderIn(fromPlace, folderName, error);
    const auto to = from ? folderIn(*toPlace, folderName, error) : std::nullopt;
    if (!from || !to)
        return false;
    // Only the last component: a failure shows in the first copy.
    if (make == MakeTarget::Yes)
        (void)fs::makeFolder(*to, nullptr);
    return copyRecordingFiles(*from, *to, progress, error);
}

int deleteRecording(const QString &place, const QString &folderName)
{
    const auto folder = fs::checkedJoin(place, folderName);
    if (!folder)
        return 0;
    for (const QString &name : recordingDeleteOrder()) {
        if (const auto path = fs::findExisting(*folder, name))
            QFile::remove(*path);
    }
    if (!QFileInfo(*folder).isDir())
        return 0;
    return QDir().rmdir(*folder) ? 1 : 0;
}

// Which reports of an exam folder a copy takes: every one (a backup), or the exam's own.
struct ReportChoice
{
    bool onlyOwn = false;
    std::optional<QString> report; // the exam's ".REP" (its name in the folder)
    bool allFreeReports = true; // else only the free report of the report's name
};

// The exam's own reports in folder by the store's one rule; nullopt with error when a ".REP"
// of the folder cannot be read.
std::optional<ReportChoice> ownReports(const QString &folder, ExamPerson exam,
                                       const std::vector<ExamPerson> &others, QString *error)
{
    const std::vector<ExamPerson> inFolder = folderPersons(folder, exam.idExame);
    // Whose the exam is by its headers: a correction of the patient here does not make its
    // report another person's.
    exam = folderExamPerson(inFolder, exam, others);
    const auto another = [&](const ExamPerson &person) { return !samePerson(person, exam); };
    ReportChoice choice;
    choice.onlyOwn = true;
    choice.allFreeReports = std::none_of(inFolder.begin(), inFolder.end(), another)
        && std::none_of(others.begin(), others.end(), another);
    const ExamReportFile found = findExamReport(folder, exam, others, inFolder);
    switch (found.outcome) {
    case ExamReportFile::Outcome::Found:
        choice.report = QFileInfo(found.path).fileName();
        break;
    case ExamReportFile::Outcome::CannotOpen:
        fail(error, ownReason(OwnTextId::CannotBeRead, found.path));
        return std::nullopt;
    case ExamReportFile::Outcome::Refused:
        qWarning("%s: its reports name other persons than the exam's; none is copied",
                 qUtf8Printable(folder));
        break;
    case ExamReportFile::Outcome::None:
        break;
    }
    return choice;
}

// Whether a copy under choice takes the report file name found by mask.
bool takesReport(const ReportChoice &choice, const char *mask, const QString &name)
{
    if (!choice.onlyOwn || std::strcmp(mask, "*.TEP") == 0)
        return true;
    if (std::strcmp(mask, "*.REP") == 0)
        return choice.report && name.compare(*choice.report, Qt::CaseInsensitive) == 0;
    return choice.allFreeReports
        || (choice.report
            && QFileInfo(name).completeBaseName().compare(
                   QFileInfo(*choice.report).completeBaseName(), Qt::CaseInsensitive)
                == 0);
}

// The files of an exam folder: the recording when there is one, then stretches, free reports and
// reports (those of choice). copied counts the files copied.
bool copyExamFiles(const QString &from, const QString &to, QString *error,
                   CopyWhich which = CopyWhich::All, int *copied = nullptr,
                   const ReportChoice &choice = {})
{
    if (fs::findExisting(from, QString::fromLatin1(RecordingHeaderFile))
        && !copyRecordingFiles(from, to, {}, error, which, copied))
        return false;
    for (const char *mask : {"*.TEP", "*.RTF", "*.REP"}) {
        for (const fs::Entry &entry : fs::listEntries(from, QString::fromLatin1(mask))) {
            if (entry.type != fs::EntryType::File) {
                logSkipped(fs::joinPath(from, entry.name), entry.type);
                continue;
            }
            if ((which == CopyWhich::Changed && !needsCopy(from, to, entry.name))
                || !takesReport(choice, mask, entry.name))
                continue;
            if (!copyOne(from, to, entry.name, error))
                return false;
            if (copied)
                ++*copied;
        }
    }
    return true;
}

bool copyExamFolder(const std::optional<QString> &targetPlace, const QString &folderName,
                    const ExamPerson &exam, const std::vector<ExamPerson> &others, QString *error)
{
    if (!targetPlace)
        return fail(error, ownReason(OwnTextId::NoOutboxForStation, folderName));
    const auto from = folderIn(examStorePlace(), folderName, error);
    const auto to = from ? folderIn(*targetPlace, folderName, error) : std::nullopt;
    if (!from || !to)
        return false;
    const auto choice = ownReports(*from, exam, others, error);
    if (!choice)
        return false;
    (void)fs::makeFolder(*to, nullptr); // only the last component: a failure shows in a copy
    return copyExamFiles(*from, *to, error, CopyWhich::All, nullptr, *choice);
}

// A name "<target>.<8 hex digits>.tmp~" of the program's whole-file writes and new backup
// folders.
bool isOwnTemporaryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.[0-9a-f]{8}\\.tmp~$"));
    return pattern.match(name).hasMatch();
}

// The newest change of a folder or of what lies directly in it.
QDateTime newestChange(const QString &folder)
{
    QDateTime newest = QFileInfo(folder).lastModified();
    for (const QFileInfo &info : QDir(folder).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.lastModified() > newest)
            newest = info.lastModified();
    }
    return newest;
}

// The unfinished exam copies a stopped backup left in the backup folder: folders of the backup's
// own temporary names unchanged for a quarter of an hour (a backup of another station that is
// still copying into the same folder changes its folder with every file). Their age is judged by
// the backup folder's clock (the time a file made there now gets), never this station's: one
// whose clock runs ahead would remove another station's copy at work.
void removeStaleExamCopies(const QString &backup)
{
    std::optional<QDateTime> before;
    for (const fs::Entry &entry : fs::listEntries(backup, QStringLiteral("*.tmp~"))) {
        if (entry.type != fs::EntryType::Folder || !isOwnTemporaryName(entry.name))
            continue;
        if (!before) {
            const auto now = fs::folderNow(backup);
            if (!now)
                return;
            before = now->addSecs(-StaleCopySeconds);
        }
        const QString path = fs::joinPath(backup, entry.name);
        if (newestChange(path) >= *before)
            continue;
        if (QDir(path).removeRecursively())
            qInfo("%s: an unfinished exam copy removed", qUtf8Printable(path));
        else
            qWarning("%s: an unfinished exam copy could not be removed", qUtf8Printable(path));
    }
}

// Whether a folder can be listed at all (an empty listing does not tell).
bool listable(const QString &dir)
{
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return false;
    ::closedir(d);
    return true;
}

bool sameFolder(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// A table file copied whole while no station writes a row: a table under its own readers'
// lock, a memo file under its table's; other files as they are.
bool copyTableFile(const QString &database, const QString &backup, const QString &name,
                   QString *error)
{
    const QString source = fs::joinPath(database, name);
    const auto copy = [&](QString *) {
        // The exact name: two tables whose names differ in case only are two files here.
        return fs::copyFile(source, fs::joinPath(backup, name), nullptr, fs::SourceLinks::Refuse);
    };
    const QFileInfo info(name);
    std::optional<QString> table;
    if (info.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
        table = source;
    else if (info.suffix().compare(QLatin1String("dbt"), Qt::CaseInsensitive) == 0)
        table = fs::findExisting(database, info.completeBaseName() + QStringLiteral(".dbf"));
    return (table ? platform::dbase::withTableReadLock(*table, copy, nullptr) : copy(nullptr))
        || platformFailed(error);
}

} // namespace

QString recordingSampleFileName(int n)
{
    return QStringLiteral("ECG%1GC.AMS").arg(n, 2, 10, QLatin1Char('0'));
}

const QStringList &recordingCopyOrder()
{
    static const QStringList names = [] {
        QStringList list {QString::fromLatin1(RecordingHeaderFile), QStringLiteral("MARCAGC.INT"),
                          QStringLiteral("BLOCOGC.INT"), QStringLiteral("TEXTOGC.ASC")};
        for (int n = 0; n < RecordingSampleFileCount; ++n)
            list.append(recordingSampleFileName(n));
        return list;
    }();
    return names;
}

const QStringList &recordingDeleteOrder()
{
    static const QStringList names = [] {
        QStringList list;
        for (int n = 0; n < RecordingSampleFileCount; ++n)
            list.append(recordingSampleFileName(n));
        list << QString::fromLatin1(RecordingHeaderFile) << QStringLiteral("MARCAGC.INT")
             << QStringLiteral("TEXTOGC.ASC") << QStringLiteral("BLOCOGC.INT");
        return list;
    }();
    return names;
}

std::optional<QString> OutboxSiteFolder(const QString &outboxDir, const QString &examFolderName,
                                        bool webShare, bool reportingCentre)
{
    if (!(webShare && reportingCentre))
        return outboxDir;
    QString site = examFolderName.mid(12);
    while (site.endsWith(u'-'))
        site.chop(1);
    if (site.isEmpty())
        return outboxDir;
    return fs::checkedJoin(outboxDir, site);
}

std::optional<QString> outboxSiteFolder(const QString &examFolderName)
{
    return OutboxSiteFolder(outboxPlace(), examFolderName, ConfigRecord.WebShare != 0,
                            ConfigRecord.ReportingCentre != 0);
}

QString recordingsPlace()
{
    return fs::dataPath(QString::fromLatin1(fs::RecordingsFolder));
}

QString fallbackPlace()
{
    return fs::dataPath(QString::fromLatin1(fs::FallbackFolder));
}

QString examStorePlace()
{
    return settingPath(ConfigRecord.ExamDir);
}

QString inboxPlace()
{
    return settingPath(ConfigRecord.InboxDir);
}

QString outboxPlace()
{
    return settingPath(ConfigRecord.OutboxDir);
}

bool CopyRecordingLocalToFallback(const QString &folderName, QString *error,
                                  const QString &recordingsDir)
{
    return copyRecording(recordingsDir, fallbackPlace(), folderName, MakeTarget::Yes, {}, error);
}

bool CopyRecordingStoreToLocal(const QString &folderName, const CopyProgress &progress,
                               QString *error)
{
    return copyRecording(examStorePlace(), recordingsPlace(), folderName, MakeTarget::Yes, progress,
                         error);
}

bool CopyRecordingFallbackToStore(const QString &folderName, const CopyProgress &progress,
                                  QString *error)
{
    return copyRecording(fallbackPlace(), examStorePlace(), folderName, MakeTarget::Yes, progress,
                         error);
}

bool CopyRecordingLocalToStore(const QString &folderName, QString *error,
                               const QString &recordingsDir)
{
    return copyRecording(recordingsDir, examStorePlace(), folderName, MakeTarget::Yes, {}, error);
}

bool CopyRecordingStoreToOutbox(const QString &folderName, QString *error)
{
    return copyRecording(examStorePlace(), outboxSiteFolder(folderName), folderName,
                         MakeTarget::Yes, {}, error);
}

bool MoveRecordingInboxToStore(const QString &folderName, QString *error)
{
    if (!copyRecording(inboxPlace(), examStorePlace(), folderName, MakeTarget::No, {}, error))
        return false;
    DeleteInboxRecordingDir(folderName);
    return true;
}

bool CopyRecordingInboxToStore(const QString &folderName, QString *error)
{
    return copyRecording(inboxPlace(), examStorePlace(), folderName, MakeTarget::No, {}, error);
}

int DeleteRecordingDir(const QString &folderName, const QString &recordingsDir)
{
    return deleteRecording(recordingsDir, folderName);
}

int DeleteFallbackRecordingDir(const QString &folderName)
{
    return deleteRecording(fallbackPlace(), folderName);
}

int DeleteInboxRecordingDir(const QString &folderName)
{
    return deleteRecording(inboxPlace(), folderName);
}

namespace {

// BackupExamDir, telling how many files it copied.
bool backupExamFolder(const QString &folderName, QString *error, int *copied)
{
    *copied = 0;
    const auto from = folderIn(examStorePlace(), folderName, error);
    const auto to
        = from ? folderIn(settingPath(ConfigRecord.BackupDir), folderName, error) : std::nullopt;
    if (!from || !to)
        return false;
    const QFileInfo target(*to);
    if (target.isSymLink())
        return fail(error, ownReason(OwnTextId::LinkInBackup, *to));
    if (target.exists()) {
        // An older copy gets what it lacks and what changed since; files only it holds stay.
        removeTemporaryFiles(*to);
        return copyExamFiles(*from, *to, error, CopyWhich::Changed, copied);
    }
    // A new copy takes its name only when whole, so a failed one is never taken for done.
    const QString partial
        = QStringLiteral("%1.%2.tmp~")
              .arg(*to)
              .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    (void)fs::makeFolder(partial, nullptr); // only the last component: a failure shows in a copy
    const auto removePartial = [&] {
        if (QFileInfo(partial).isDir() && !QDir(partial).removeRecursively())
            qWarning("%s: an unfinished exam copy could not be removed", qUtf8Printable(partial));
    };
    if (!copyExamFiles(*from, partial, error, CopyWhich::All, copied)) {
        removePartial();
        return false;
    }
    if (!QFileInfo(partial).isDir())
        return true; // nothing to copy and no backup folder to make it in
    if (!QDir().rename(partial, *to)) {
        removePartial();
        return fail(error, ownReason(OwnTextId::CopyNotRenamed, *to));
    }
    return true;
}

} // namespace

bool BackupExamDir(const QString &folderName, QString *error)
{
    int copied = 0;
    return backupExamFolder(folderName, error, &copied);
}

bool BackupSession(const BackupCount &count, QString *error)
{
    const QString backup = settingPath(ConfigRecord.BackupDir);
    const QString database = settingPath(ConfigRecord.DatabaseDir);
    const QString store = examStorePlace();
    if (backup.trimmed().isEmpty())
        return fail(error, ownReason(OwnTextId::NoBackupFolder));
    if (!QFileInfo(backup).isDir())
        return fail(error, ownReason(OwnTextId::BackupFolderMissing, backup));
    if (sameFolder(backup, database))
        return fail(error, ownReason(OwnTextId::BackupIsDatabase, backup));
    for (const QString &dir : {database, store}) {
        if (!listable(dir))
            return fail(error, ownReason(OwnTextId::FolderNotListed, dir));
    }
    int copied = 0;
    const auto counted = [&] {
        ++copied;
        if (count)
            count(copied);
    };
    for (const char *mask : {"*.DBF", "*.DBT", "*.MDX"}) {
        for (const fs::Entry &entry : fs::listEntries(database, QString::fromLatin1(mask))) {
            if (entry.type != fs::EntryType::File) {
                logSkipped(fs::joinPath(database, entry.name), entry.type);
                continue;
            }
            if (!copyTableFile(database, backup, entry.name, error))
                return false;
            counted();
        }
    }
    removeStaleExamCopies(backup);
    QStringList links;
    for (const fs::Entry &entry : fs::listEntries(store, QStringLiteral("*"))) {
        if (fs::isTemporaryFileName(entry.name))
            continue;
        const QString therePath = fs::joinPath(backup, entry.name);
        const QFileInfo there(therePath);
        if (there.isSymLink()) {
            // Never followed: what it points at is not the backup's own copy of the exam.
            qWarning("%s: a link in the backup folder, not followed; the exam is not backed up",
                     qUtf8Printable(therePath));
            links.append(QDir::toNativeSeparators(therePath));
            continue;
        }
        if (entry.type == fs::EntryType::Link || entry.type == fs::EntryType::Other) {
            logSkipped(fs::joinPath(store, entry.name), entry.type);
            continue;
        }
        // An exam already backed up gets what it received since (a report, a stretch).
        if (there.exists() && !(there.isDir() && entry.type == fs::EntryType::Folder))
            continue;
        int files = 0;
        if (!backupExamFolder(entry.name, error, &files))
            return false;
        if (!there.exists() || files > 0)
            counted();
    }
    if (!links.isEmpty())
        return fail(error, ownReason(OwnTextId::LinksInBackup, links.join(QStringLiteral(", "))));
    return true;
}

bool CopyExamDirToOutbox(const QString &folderName, const ExamPerson &exam,
                         const std::vector<ExamPerson> &others, QString *error)
{
    return copyExamFolder(outboxSiteFolder(folderName), folderName, exam, others, error);
}

} // namespace store
