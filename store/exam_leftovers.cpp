#include "store/exam_leftovers.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/failure.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/small_file.h"
#include "platform/fs/write_seam.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>

#include <unistd.h>

namespace store {

namespace fs = platform::fs;

namespace {

// A temporary file older than this belongs to no running write (the platform's rule for
// whole-file writes).
constexpr qint64 AbandonedSeconds = 15 * 60;

// A note is four short lines and the names of an exam folder's files; anything longer is no note.
constexpr qint64 NoteLimit = 256 * 1024;

// A file's name as one line of the note: a plain name of the folder, never a path (a note is
// shared, and what a hand or a damaged note puts there must not lead a removal outside it).
bool noteableName(const QString &name)
{
    return fs::isPlainName(name) && !name.contains(u'\r') && !name.contains(u'\n')
        && platform::bytes::isCp1252Encodable(name);
}

// The file lines of a note that name no plain file of its folder, logged once for each note
// (path) and text: a removal or rerun reads the same note several times.
void logIgnoredLines(const QString &where, const QStringList &ignored)
{
    static QHash<QString, QString> logged;
    const QString text = ignored.join(QStringLiteral("\", \""));
    if (ignored.isEmpty() || logged.value(where) == text)
        return;
    logged.insert(where, text);
    qWarning("%s: file lines of the registration note that are no plain name of its folder are "
             "ignored: \"%s\"",
             qUtf8Printable(where.isEmpty() ? QString::fromLatin1(RegistrationNoteFile) : where),
             qUtf8Printable(text));
}

// By the clock of the shared folder (the time a file made now in the store gets), never this
// station's: one whose clock runs ahead would take another station's write at work for a
// leftover. Nothing is old while that time cannot be told.
bool olderThanAQuarter(const QString &path, const std::optional<QDateTime> &now)
{
    return now && QFileInfo(path).lastModified() < now->addSecs(-AbandonedSeconds);
}

QString notePath(const QString &folder)
{
    return fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile))
        .value_or(fs::joinPath(folder, QString::fromLatin1(RegistrationNoteFile)));
}

} // namespace

RegistrationNote ownRegistrationNote(bool heldRecording, bool madeFolder)
{
    return {QSysInfo::machineHostName(), qint64(::getpid()), heldRecording, madeFolder, {}};
}

QByteArray registrationNoteBytes(const RegistrationNote &note)
{
    // One pass, the host made one line of Windows-1252: a line end or a character the code page
    // lacks would make a note that does not parse.
    QString host = note.host;
    for (QChar &c : host) {
        if (c == u'\r' || c == u'\n' || !platform::bytes::isCp1252Encodable(QString(c)))
            c = u'?';
    }
    const QString crlf = QStringLiteral("\r\n");
    QString files;
    for (const QString &name : note.files) {
        if (noteableName(name))
            files += name + crlf;
    }
    return platform::bytes::toCp1252(host + crlf + QString::number(note.pid) + crlf
                                     + (note.heldRecording ? u'1' : u'0') + crlf
                                     + (note.madeFolder ? u'1' : u'0') + crlf + files);
}

std::optional<RegistrationNote> parseRegistrationNote(const QByteArray &bytes, const QString &where)
{
    const QStringList lines = platform::bytes::fromCp1252(
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())))
                                  .split(QStringLiteral("\r\n"));
    // Four lines, the files' lines and the end of the last: a note cut short lacks its last line
    // end.
    const auto flag = [](const QString &line) -> std::optional<bool> {
        if (line == QLatin1String("1"))
            return true;
        if (line == QLatin1String("0"))
            return false;
        return std::nullopt;
    };
    if (lines.size() < 5 || !lines.last().isEmpty())
        return std::nullopt;
    const auto held = flag(lines[2]);
    const auto made = flag(lines[3]);
    if (!held || !made)
        return std::nullopt;
    bool pidRead = false;
    const qint64 pid = lines[1].toLongLong(&pidRead);
    if (!pidRead)
        return std::nullopt;
    RegistrationNote note {lines[0], pid, *held, *made, {}};
    QStringList ignored;
    for (const QString &name : lines.mid(4, lines.size() - 5)) {
        if (noteableName(name))
            note.files << name;
        else
            ignored << name;
    }
    logIgnoredLines(where, ignored);
    return note;
}

std::optional<RegistrationNote> readRegistrationNote(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile));
    if (!path)
        return std::nullopt;
    const auto bytes = fs::readSmallFile(*path, NoteLimit);
    return bytes ? parseRegistrationNote(*bytes, *path) : std::nullopt;
}

bool writeRegistrationNote(const QString &folder, const RegistrationNote &note, bool replace,
                           bool *taken, QString *error)
{
    *taken = false;
    const QString path = notePath(folder);
    if (replace)
        return fs::atomicWriteFile(path, registrationNoteBytes(note), error);
    switch (fs::createLockFile(path, registrationNoteBytes(note), error)) {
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

RegistrationClaim::Outcome RegistrationClaim::take(const QString &folder, QString *error)
{
    m_earlier.reset();
    // Made or taken over; a note deleted or replaced between the look and the lock (its
    // registration just ended) is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = notePath(folder);
        switch (m_claim.create(path, error)) {
        case fs::ClaimResult::Taken:
            return Outcome::Taken;
        case fs::ClaimResult::Held:
            return Outcome::Held;
        case fs::ClaimResult::Exists:
            break;
        default:
            return Outcome::Failed;
        }
        switch (m_claim.take(path, error)) {
        case fs::ClaimResult::Taken:
            if (const auto bytes = m_claim.read(NoteLimit))
                m_earlier = parseRegistrationNote(*bytes, path);
            return Outcome::Taken;
        case fs::ClaimResult::Held:
            return Outcome::Held;
        case fs::ClaimResult::Missing:
            continue;
        default:
            return Outcome::Failed;
        }
    }
    return Outcome::Held;
}

bool RegistrationClaim::write(const RegistrationNote &note, QString *error)
{
    RegistrationNote toWrite = note;
    toWrite.files.clear();
    for (const QString &name : note.files) {
        if (noteableName(name))
            toWrite.files << name;
    }
    if (m_earlier) {
        // The earlier run's text stays; only files it did not name are added.
        toWrite = *m_earlier;
        for (const QString &name : note.files) {
            if (noteableName(name) && !toWrite.files.contains(name, Qt::CaseInsensitive))
                toWrite.files << name;
        }
        if (toWrite.files.size() == m_earlier->files.size())
            return true;
    }
    if (!m_claim.rewrite(registrationNoteBytes(toWrite), error))
        return false;
    // What a rerun will read: it must parse and tell what was written.
    const auto bytes = m_claim.read(NoteLimit);
    const auto written = bytes ? parseRegistrationNote(*bytes) : std::nullopt;
    if (written && written->pid == toWrite.pid && written->heldRecording == toWrite.heldRecording
        && written->madeFolder == toWrite.madeFolder && written->files == toWrite.files) {
        if (m_earlier)
            m_earlier = toWrite;
        return true;
    }
    return fs::recordFailure({platform::FailureKind::Damaged, m_claim.path(),
                              QStringLiteral("the note read back does not tell what was written")},
                             error);
}

bool RegistrationClaim::finish()
{
    QString error;
    if (m_claim.held() && !fs::writeStepAllowed(fs::WriteStep::Remove, m_claim.path())) {
        m_claim.release();
        return false;
    }
    if (m_claim.removeAndRelease(&error))
        return true;
    qWarning("%s", qUtf8Printable(error));
    return false;
}

bool registrationAtWork(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile));
    return path && fs::claimHeld(*path).value_or(false);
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
    // The store's time, told in the store beside the folder (a file made inside it for a moment
    // could keep another station from removing the folder), once and only when needed.
    std::optional<std::optional<QDateTime>> now;
    for (const fs::Entry &entry : fs::listEntries(folder, QStringLiteral("*.tmp~"))) {
        const QString path = fs::joinPath(folder, entry.name);
        if (entry.type != fs::EntryType::File || !temporaryTarget(entry.name))
            continue;
        if (!now)
            now = fs::folderNow(QFileInfo(folder).absolutePath());
        if (olderThanAQuarter(path, *now))
            QFile::remove(path);
    }
    // Taken before it goes, so a registration that begins meanwhile is never robbed of its note.
    // One a removal marked stays for its registration's rerun, which ends the exam whole.
    const bool marked = removalMarked(folder);
    if (fs::findExisting(folder, QString::fromLatin1(RegistrationNoteFile))) {
        fs::FileClaim note;
        QString error;
        if (!marked && note.take(notePath(folder), &error) == fs::ClaimResult::Taken)
            note.removeAndRelease(&error);
    } else if (marked) {
        (void)removeRemovalMark(folder); // its registration has ended
    }
}

bool writeRemovalMark(const QString &folder, const QStringList &droppedReports, QString *error)
{
    // The station and process for a reader only.
    const QString crlf = QStringLiteral("\r\n");
    QString text = QSysInfo::machineHostName() + crlf + QString::number(qint64(::getpid())) + crlf;
    for (const QString &name : droppedReports) {
        if (noteableName(name))
            text += name + crlf;
    }
    const QString path = fs::findExisting(folder, QString::fromLatin1(RemovalMarkFile))
                             .value_or(fs::joinPath(folder, QString::fromLatin1(RemovalMarkFile)));
    return fs::atomicWriteFile(path, platform::bytes::toCp1252(text), error);
}

bool removalMarked(const QString &folder)
{
    return fs::findExisting(folder, QString::fromLatin1(RemovalMarkFile)).has_value();
}

QStringList removalMarkDroppedReports(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RemovalMarkFile));
    const auto bytes = path ? fs::readSmallFile(*path, NoteLimit) : std::nullopt;
    if (!bytes)
        return {};
    QStringList lines = platform::bytes::fromCp1252(
                            std::string_view(bytes->constData(), std::size_t(bytes->size())))
                            .split(QStringLiteral("\r\n"));
    // The two lines of the station, then the reports; a line cut short by a stop is no name.
    if (lines.size() < 3)
        return {};
    lines.removeLast();
    return lines.mid(2);
}

bool removeRemovalMark(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RemovalMarkFile));
    return !path || fs::removeFile(*path);
}

} // namespace store
