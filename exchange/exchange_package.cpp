#include "exchange/exchange_package.h"

#include "acquisition/recording_append.h"
#include "acquisition/recording_folder.h"
#include "platform/archive/archive.h"
#include "platform/bytes/cp1252.h"
#include "platform/fs/failure.h"
#include "platform/fs/fs.h"
#include "platform/rtf/rtf.h"
#include "reports/report_record.h"
#include "shell/own_text.h"
#include "store/folder_copies.h"
#include "store/stretch_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exchange {

namespace fs = platform::fs;

namespace {

bool setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Removes a folder this step created when it is still empty, so a refused package leaves no
// trace in the inbox.
void removeIfCreatedAndEmpty(const QString &folder, bool created)
{
    if (created)
        QDir().rmdir(folder);
}

// A folder without "OK.TXT" that changed within this long may still be under delivery.
constexpr qint64 DeliverySeconds = 15 * 60;

// Whether the inbox folder of a package's key must first be registered or taken out before the
// package comes in: it is still being delivered (no "OK.TXT" and a change within DeliverySeconds),
// or it holds a file of the name of one of the package's exam entries (case ignored) with other
// bytes (size or CRC-32), which the package would replace: a stretch of another person, a signed
// report by an unsigned one. The same exam delivered twice (an emergency package and an
// ordinary one) comes in.
bool folderHoldsPackageBack(const QString &folder,
                            const std::vector<platform::archive::Archiver::Entry> &entries)
{
    const QList<fs::Entry> files = fs::listEntries(folder, QStringLiteral("*"));
    const auto held = [&](const QString &name) -> std::optional<QString> {
        for (const fs::Entry &file : files) {
            if (file.name.compare(name, Qt::CaseInsensitive) == 0)
                return file.name;
        }
        return std::nullopt;
    };
    const auto holds = [&](const QString &name) { return held(name).has_value(); };
    // A file of the entry's name with other bytes than the entry's, or one that cannot be told.
    const auto replaced = [&](const platform::archive::Archiver::Entry &entry) {
        const auto name = held(entry.name);
        if (!name)
            return false;
        const QString path = fs::joinPath(folder, *name);
        const QFileInfo info(path);
        return info.isSymLink() || !info.isFile() || info.size() != entry.size || !entry.crc
            || platform::archive::fileCrc32(path) != entry.crc;
    };
    if (!holds(QString::fromLatin1(OkMarkerName))) {
        qint64 newest = 0;
        struct stat st
        { };
        if (::lstat(QFile::encodeName(folder).constData(), &st) == 0)
            newest = qint64(st.st_mtim.tv_sec);
        for (const fs::Entry &file : files) {
            if (::lstat(QFile::encodeName(fs::joinPath(folder, file.name)).constData(), &st) == 0)
                newest = std::max(newest, qint64(st.st_mtim.tv_sec));
        }
        if (QDateTime::currentSecsSinceEpoch() - newest < DeliverySeconds)
            return true;
    }
    return std::any_of(entries.begin(), entries.end(),
                       [&](const platform::archive::Archiver::Entry &entry) {
                           return isExamFileName(entry.name) && replaced(entry);
                       });
}

} // namespace

bool isExamFolderName(const QString &name)
{
    if (name.size() != ExamFolderNameLength)
        return false;
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return fs::checkedJoin(QDir::rootPath(), name).has_value();
}

std::optional<QString> OutboxSiteFolder(const QString &outboxDir, const QString &examFolderName,
                                        bool webShare, bool reportingCentre)
{
    // One rule for every outbox writer; the store's copies use it too.
    return store::OutboxSiteFolder(outboxDir, examFolderName, webShare, reportingCentre);
}

bool WriteOkMarker(const QString &folder, const QString &folderName, QString *error)
{
    return fs::atomicWriteFile(fs::joinPath(folder, QString::fromLatin1(OkMarkerName)),
                               platform::bytes::toCp1252(folderName), error);
}

bool AddFolderToPackage(const QString &folder, const QString &tmpPath, QString *error)
{
    const QString ok = QString::fromLatin1(OkMarkerName);
    platform::archive::Archiver zip;
    zip.setBaseDir(folder);
    zip.setFileName(tmpPath);
    return zip.create(error) && zip.addFiles(QStringLiteral("*.*"), ok, error)
        && zip.addFiles(ok, error) && zip.close(error);
}

std::optional<QString> PackExamFolder(const QString &parent, const QString &folderName,
                                      QString *error)
{
    const auto folder
        = isExamFolderName(folderName) ? fs::checkedJoin(parent, folderName) : std::nullopt;
    const auto tmp
        = fs::checkedJoin(parent, folderName + QString::fromLatin1(ExchangePackage::Building));
    if (!folder || !tmp) {
        setError(error, ownReason(OwnTextId::NotExamFolderNameIn, parent, folderName));
        return std::nullopt;
    }
    if (!QFileInfo(*folder).isDir()) {
        setError(error, ownReason(OwnTextId::FolderNotFound, *folder));
        return std::nullopt;
    }
    // Without the marker the receiving station would never take the folder.
    if (!WriteOkMarker(*folder, folderName, error))
        return std::nullopt;

    platform::archive::Archiver zip;
    zip.setBaseDir(*folder);
    zip.setFileName(*tmp);
    const QString ok = QString::fromLatin1(OkMarkerName);
    if (!zip.create(error) || !zip.moveFiles(QStringLiteral("*.*"), ok, error)
        || !zip.moveFiles(ok, error) || !zip.close(error))
        return std::nullopt;
    // The outbox keeps only the package; a folder that is not empty (a sub-folder) stays.
    QDir().rmdir(*folder);
    return *tmp;
}

QString publishedPath(const QString &tmpPath, const QString &extension)
{
    return tmpPath.chopped(4) + extension;
}

PublishOutcome PublishPackage(const QString &tmpPath, const QString &extension,
                              bool askBeforeOverwrite,
                              const std::function<bool()> &confirmOverwrite, QString *error)
{
    if (!tmpPath.endsWith(QString::fromLatin1(ExchangePackage::Building), Qt::CaseInsensitive)) {
        setError(error, ownReason(OwnTextId::NotPackageBeingMade, tmpPath));
        return PublishOutcome::Failed;
    }
    const QString finalPath = publishedPath(tmpPath, extension);
    const auto existing
        = fs::findExisting(QFileInfo(finalPath).path(), QFileInfo(finalPath).fileName());
    if (existing && askBeforeOverwrite && !(confirmOverwrite && confirmOverwrite()))
        return PublishOutcome::Refused;
    // One rename replaces an older package, so a reader always finds a whole one.
    if (std::rename(QFile::encodeName(tmpPath).constData(),
                    QFile::encodeName(finalPath).constData())
        != 0) {
        fs::recordFailure(platform::failureFromErrno(finalPath, errno), error);
        return PublishOutcome::Failed;
    }
    if (existing && *existing != finalPath)
        QFile::remove(*existing); // the older package under another letter case
    return PublishOutcome::Published;
}

// Its own reasons in Portuguese: they reach only the lines of the network log.
bool UnpackExchangePackage(const QString &packagePath, bool emergency, QString *error,
                           platform::FailureKind *kind, QString *skipped)
{
    if (skipped)
        skipped->clear();
    fs::clearLastFailure();
    // The kind of the failure the platform recorded on the way (Other when none did).
    const auto failed = [&] {
        if (kind)
            *kind = fs::lastFailure().kind;
        return false;
    };
    const QFileInfo info(packagePath);
    const QString packageName = info.fileName();
    const QString folderName = packageName.chopped(std::min<qsizetype>(4, packageName.size()));
    const auto folder
        = isExamFolderName(folderName) ? fs::checkedJoin(info.path(), folderName) : std::nullopt;
    if (!folder) {
        if (kind)
            *kind = platform::FailureKind::Damaged;
        return setError(
            error, QStringLiteral("%1: n\u00e3o \u00e9 nome de pacote de troca").arg(packagePath));
    }
    // A package this station could not delete would be unpacked again by every run, and undo
    // every removal of its exam: it stays as it is, nothing unpacked.
    if (const auto bar = inboxRemovalBar(info.path(), packagePath, false)) {
        if (kind)
            *kind = platform::FailureKind::ReadOnly;
        return setError(error,
                        ownReason(OwnTextId::InboxPackageNotRemovable, packageName, bar->place));
    }
    const bool created = !QFileInfo::exists(*folder);
    if (!fs::makeFolder(*folder, error))
        return failed();

    platform::archive::Archiver zip;
    zip.setBaseDir(*folder);
    zip.setFileName(packagePath);
    zip.setEntrySizeLimit(LargestReceivedFileSize);
    // Only what an exam folder holds is unpacked: its files and markers. The other entries are
    // passed over, named in one line, and their bytes count against the package's bound.
    const QString ok = QString::fromLatin1(OkMarkerName);
    const auto examEntry = [](const QString &name) {
        return isExamFileName(name)
            || name.compare(QLatin1String(OkMarkerName), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(EmergencyMarkerName), Qt::CaseInsensitive) == 0;
    };
    zip.setEntryFilter(examEntry);
    if (!zip.openForReading(error)) {
        removeIfCreatedAndEmpty(*folder, created);
        return failed();
    }
    const auto entries = zip.entries(error);
    if (!entries) {
        removeIfCreatedAndEmpty(*folder, created);
        return failed();
    }
    std::int64_t total = 0;
    QStringList others;
    for (const platform::archive::Archiver::Entry &entry : *entries) {
        total += entry.size;
        if (!examEntry(entry.name))
            others << entry.name;
    }
    if (total > platform::archive::MaxTotalSize) {
        removeIfCreatedAndEmpty(*folder, created);
        if (kind)
            *kind = platform::FailureKind::TooLarge;
        return setError(error,
                        QStringLiteral("%1: mais de %2 bytes ao todo")
                            .arg(packagePath)
                            .arg(platform::archive::MaxTotalSize));
    }
    // No delivery unpacks over another: a package meeting a folder of its key that the
    // registration has not taken yet waits in the inbox, as it is, until that folder is
    // registered or taken out.
    if (!created && folderHoldsPackageBack(*folder, *entries)) {
        if (kind)
            *kind = platform::FailureKind::Other;
        return setError(error,
                        ownReason(OwnTextId::PackageWaitsForFolder, packageName,
                                  QFileInfo(*folder).fileName()));
    }
    if (!zip.extractFiles(QStringLiteral("*.*"), ok, error)) {
        removeIfCreatedAndEmpty(*folder, created);
        return failed();
    }
    if (emergency
        && !fs::atomicWriteFile(fs::joinPath(*folder, QString::fromLatin1(EmergencyMarkerName)),
                                platform::bytes::toCp1252(packageName.left(ExamFolderNameLength)),
                                error))
        return failed();
    // The marker last: the folder is complete only once everything else is in place.
    if (!zip.extractFiles(ok, error) || !zip.close(error))
        return failed();
    if (!QFile::remove(packagePath)) {
        if (kind)
            *kind = platform::failureKindOfErrno(errno);
        return setError(
            error,
            QStringLiteral("%1: desempacotado, mas o pacote n\u00e3o p\u00f4de ser apagado")
                .arg(packagePath));
    }
    if (skipped && !others.isEmpty())
        *skipped = QStringLiteral("%1: %2 entrada(s) que n\u00e3o s\u00e3o arquivos de exame, "
                                  "n\u00e3o desempacotada(s): %3")
                       .arg(packagePath)
                       .arg(others.size())
                       .arg(others.join(QStringLiteral(", ")));
    return true;
}

std::optional<qint64> LargestReceivedFileSize(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".TEP"), Qt::CaseInsensitive))
        return store::StretchFileSize;
    if (fileName.endsWith(QLatin1String(".REP"), Qt::CaseInsensitive))
        return qint64(ReportRecordSize);
    if (fileName.endsWith(QLatin1String(".RTF"), Qt::CaseInsensitive))
        return qint64(platform::rtf::MaxInputSize);
    const struct
    {
        const char *name;
        qint64 size;
    } records[] = {
        {store::RecordingHeaderFile, qint64(ExamHeaderSize)},
        {RecordingMarksFileName, qint64(RecordingMarkCapacity * sizeof(TRecordingMark))},
        {RecordingTextsFileName, qint64(MarkTextsBytes)},
        {RecordingBlocksFileName, qint64(RecordingBlockCapacity * sizeof(TRecordingBlock))},
    };
    for (const auto &r : records) {
        if (fileName.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
            return r.size;
    }
    for (int n = 0; n < store::RecordingSampleFileCount; ++n) {
        if (fileName.compare(store::recordingSampleFileName(n), Qt::CaseInsensitive) == 0)
            return qint64(MaximumPageLimit + 1) * RecordingPageBytes;
    }
    return std::nullopt;
}

bool isExamFileName(const QString &fileName)
{
    return LargestReceivedFileSize(fileName).has_value();
}

std::optional<InboxRemovalBar> inboxRemovalBar(const QString &inbox, const QString &entry,
                                               bool isFolder)
{
    struct stat inboxStat
    { };
    struct stat entryStat
    { };
    const QByteArray inboxName = QFile::encodeName(inbox);
    const QByteArray entryName = QFile::encodeName(entry);
    if (::stat(inboxName.constData(), &inboxStat) != 0
        || ::lstat(entryName.constData(), &entryStat) != 0)
        return std::nullopt;
    const auto writable = [](const QByteArray &name) {
        return ::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) == 0
            || (errno != EACCES && errno != EPERM && errno != EROFS);
    };
    if (isFolder && !writable(entryName))
        return InboxRemovalBar {InboxRemovalBar::Kind::NoWriteAccess, entry};
    if (!writable(inboxName))
        return InboxRemovalBar {InboxRemovalBar::Kind::NoWriteAccess, inbox};
    const uid_t me = ::geteuid();
    if ((inboxStat.st_mode & S_ISVTX) != 0 && me != 0 && entryStat.st_uid != me
        && inboxStat.st_uid != me)
        return InboxRemovalBar {InboxRemovalBar::Kind::StickyOfAnotherUser, inbox};
    // A folder with the sticky bit lets only each file's owner (or its own) remove the file.
    if (isFolder && S_ISDIR(entryStat.st_mode) && (entryStat.st_mode & S_ISVTX) != 0 && me != 0
        && entryStat.st_uid != me) {
        for (const fs::Entry &file : fs::listEntries(entry, QStringLiteral("*"))) {
            struct stat fileStat
            { };
            if (::lstat(QFile::encodeName(fs::joinPath(entry, file.name)).constData(), &fileStat)
                    == 0
                && fileStat.st_uid != me)
                return InboxRemovalBar {InboxRemovalBar::Kind::FilesOfAnotherUser, entry};
        }
    }
    return std::nullopt;
}

QString receiptIdExame(const QString &receiptFileName)
{
    return ExamFolderKey(receiptFileName.left(ExamFolderNameLength));
}

} // namespace exchange
