#include "store/exam_leftovers.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace store {

namespace fs = platform::fs;

namespace {

// A temporary file or note older than this belongs to no running write (the platform's rule
// for whole-file writes).
constexpr qint64 AbandonedSeconds = 15 * 60;

bool olderThanAQuarter(const QString &path)
{
    return QFileInfo(path).lastModified() < QDateTime::currentDateTime().addSecs(-AbandonedSeconds);
}

QString notePath(const QString &folder)
{
    return fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile))
        .value_or(fs::joinPath(folder, QString::fromLatin1(RegistrationNoteFile)));
}

QByteArray noteBytes(const RegistrationNote &note)
{
    return platform::bytes::toCp1252(QStringLiteral("%1\r\n%2\r\n%3\r\n%4\r\n")
                                         .arg(note.host)
                                         .arg(note.pid)
                                         .arg(note.heldRecording ? 1 : 0)
                                         .arg(note.madeFolder ? 1 : 0));
}

} // namespace

RegistrationNote ownRegistrationNote(bool heldRecording, bool madeFolder)
{
    return {QSysInfo::machineHostName(), qint64(::getpid()), heldRecording, madeFolder};
}

std::optional<RegistrationNote> readRegistrationNote(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile));
    if (!path)
        return std::nullopt;
    RegistrationNote note;
    QFile file(*path);
    if (QFileInfo(*path).isSymLink() || !file.open(QIODevice::ReadOnly))
        return note;
    const QByteArray bytes = file.read(1024);
    const QStringList lines = platform::bytes::fromCp1252(
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())))
                                  .split(QStringLiteral("\r\n"));
    if (lines.size() < 4)
        return note;
    note.host = lines[0];
    note.pid = lines[1].toLongLong();
    note.heldRecording = lines[2] == QLatin1String("1");
    note.madeFolder = lines[3] == QLatin1String("1");
    return note;
}

bool writeRegistrationNote(const QString &folder, const RegistrationNote &note, bool replace,
                           bool *taken, QString *error)
{
    *taken = false;
    const QString path = notePath(folder);
    if (replace)
        return fs::atomicWriteFile(path, noteBytes(note), error);
    // Made in one exclusive step with its content, never through a temporary file of its own.
    switch (fs::createLockFile(path, noteBytes(note), error)) {
    case fs::LockFileResult::Created:
        return true;
    case fs::LockFileResult::Exists:
        *taken = true;
        return false;
    case fs::LockFileResult::Failed:
        break;
    }
    return false;
}

bool removeRegistrationNote(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile));
    return !path || QFile::remove(*path);
}

bool registrationMayBeRunning(const RegistrationNote &note, const QString &folder)
{
    if (note.host.isEmpty())
        return false; // a note cut short: its process never came to copy anything
    if (note.host == QSysInfo::machineHostName()) {
        if (note.pid <= 0 || note.pid == qint64(::getpid()))
            return false;
        return ::kill(pid_t(note.pid), 0) == 0 || errno != ESRCH;
    }
    return !olderThanAQuarter(notePath(folder));
}

std::optional<QString> temporaryTarget(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.[0-9a-f]{8}\\.tmp~$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

int removeTemporariesOf(const QString &folder, const QStringList &targets)
{
    int removed = 0;
    for (const fs::Entry &entry : fs::listEntries(folder, QStringLiteral("*.tmp~"))) {
        const auto target = temporaryTarget(entry.name);
        if (entry.type != fs::EntryType::File || !target
            || !targets.contains(*target, Qt::CaseInsensitive))
            continue;
        if (QFile::remove(fs::joinPath(folder, entry.name)))
            ++removed;
    }
    return removed;
}

void removeAbandonedLeftovers(const QString &folder)
{
    for (const fs::Entry &entry : fs::listEntries(folder, QStringLiteral("*.tmp~"))) {
        const QString path = fs::joinPath(folder, entry.name);
        if (entry.type == fs::EntryType::File && temporaryTarget(entry.name)
            && olderThanAQuarter(path))
            QFile::remove(path);
    }
    if (const auto note = readRegistrationNote(folder);
        note && !registrationMayBeRunning(*note, folder))
        removeRegistrationNote(folder);
}

} // namespace store
