#include "platform/dbase/staged_tables.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_seam.h"
#include "platform/fs/small_file.h"
#include "platform/fs/write_seam.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dbase {

using platform::FailureKind;
using platform::FailureSubject;

namespace {

// Written, synced, before the first move; lists the files to move, one name a line.
constexpr const char *MoveMarker = "MOVER.LST";
// What began the set: one word.
constexpr const char *MakerRecord = "ORIGEM.TXT";

// The program's table set, as a rebuild or a conversion stages it; the users table only when
// the database folder has none (its users and passwords are never replaced).
constexpr const char *SetFiles[] = {"Pacientes.dbf", "Exames.dbf", "Exames.dbt", "Trechos.dbf"};
constexpr const char *UsersTable = "Users.dbf";

constexpr const char *RebuildWord = "reconstrucao";
constexpr const char *ConversionWord = "conversao";

// The record of the maker: its word, then what the maker wrote after it.
constexpr qint64 MakerRecordLimit = 8 * 1024;

// The database folders whose replacement lock this process holds (folderKey).
QSet<QString> &heldFolders()
{
    static QSet<QString> folders;
    return folders;
}

// One key for every spelling of a folder (through links too): its device and inode; the
// cleaned absolute path only while it cannot be told.
QString folderKey(const QString &folder)
{
    struct stat st
    { };
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
        return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString systemErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

enum class Kind { Missing, File, Folder, Other };

// What path itself is; a link is never followed (it is Other).
Kind entryKind(const QString &path)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

bool syncPath(const QString &path, bool folder, QString *error)
{
    if (!fs::writeStepAllowed(fs::WriteStep::Sync, path))
        return fail(error, path + QStringLiteral(": sync refused"));
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW
                              | O_NONBLOCK);
    if (fd < 0)
        return fail(error, path + QStringLiteral(": cannot open: ") + systemErrorText());
    const bool synced = ::fsync(fd) == 0;
    const QString why = synced ? QString() : systemErrorText();
    ::close(fd);
    if (!synced)
        return fail(error, path + QStringLiteral(": sync failed: ") + why);
    return true;
}

QString markerPath(const QString &databaseFolder)
{
    return fs::joinPath(stagedTablesPath(databaseFolder), QString::fromLatin1(MoveMarker));
}

bool databaseHasUsers(const QString &databaseFolder)
{
    return fs::findExisting(databaseFolder, QString::fromLatin1(UsersTable)).has_value();
}

// The set's spelling of a staged name (letter case ignored), or empty for a name outside it.
QString setName(const QString &name, bool usersAllowed)
{
    for (const char *file : SetFiles) {
        if (name.compare(QLatin1String(file), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(file);
    }
    if (usersAllowed && name.compare(QLatin1String(UsersTable), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(UsersTable);
    return {};
}

// What an entry of the staging folder is to its set.
enum class StagedRole {
    Table, ///< a regular file of a table of the set (its spelling in table)
    Record, ///< the list of moves or the maker's record, a regular file
    Leftover, ///< what a stopped write left; removed with the folder
    Foreign, ///< anything else: the set is never moved
};

struct StagedEntry
{
    StagedRole role = StagedRole::Foreign;
    QString table;
};

// The one rule of what a staged file may be.
StagedEntry stagedEntry(const QString &staged, const QString &name, bool usersAllowed)
{
    if (fs::isTemporaryFileName(name))
        return {StagedRole::Leftover, {}};
    const bool regular = entryKind(fs::joinPath(staged, name)) == Kind::File;
    if (name == QLatin1String(MoveMarker) || name == QLatin1String(MakerRecord))
        return {regular ? StagedRole::Record : StagedRole::Foreign, {}};
    const QString known = setName(name, usersAllowed);
    if (known.isEmpty() || !regular)
        return {StagedRole::Foreign, {}};
    return {StagedRole::Table, known};
}

// Moves what lies at the staging name out of the way under a name of its own, never reading
// or following it, with one line in the log: the old tables stay and the next set can begin.
void setAside(const QString &databaseFolder, const QString &why,
              const QString &heading = QStringLiteral("Tabelas novas inválidas"))
{
    const QString staged = stagedTablesPath(databaseFolder);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name;
    for (int n = 0; n < 1000; ++n) {
        name = QStringLiteral("TABELAS-RECUSADAS-") + stamp
            + (n ? QStringLiteral("-%1").arg(n) : QString());
        if (entryKind(fs::joinPath(databaseFolder, name)) == Kind::Missing)
            break;
    }
    const QString aside = fs::joinPath(databaseFolder, name);
    const bool moved
        = std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(aside).constData())
        == 0;
    const QString what = moved ? QStringLiteral("posto de lado em ") + name
                               : QStringLiteral("não pôde ser posto de lado: ") + systemErrorText();
    qWarning("%s: %s (%s)", qUtf8Printable(staged), qUtf8Printable(why), qUtf8Printable(what));
    fs::appendLog(
        QString::fromLatin1(TableRepairLog),
        bytes::toCp1252(QStringLiteral("%1: %2; %3 (%4)").arg(heading, staged, what, why)));
}

struct Move
{
    QString source;
    QString target;
};

// The moves a marker asks for, when the staging folder and its list are what a commit makes:
// only the set's own names, regular files, every staged table listed, every target a file or
// nothing. nullopt with why otherwise.
std::optional<std::vector<Move>> plannedMoves(const QString &databaseFolder,
                                              const QByteArray &listed, QString *why)
{
    const QString staged = stagedTablesPath(databaseFolder);
    const bool usersAllowed = !databaseHasUsers(databaseFolder);
    QSet<QString> stagedTables;
    const QStringList entries = QDir(staged).entryList(QDir::AllEntries | QDir::Hidden
                                                       | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        const StagedEntry entry = stagedEntry(staged, name, usersAllowed);
        if (entry.role == StagedRole::Foreign) {
            *why = name + QStringLiteral(": not a table of the set");
            return std::nullopt;
        }
        if (entry.role == StagedRole::Table)
            stagedTables.insert(entry.table);
    }
    std::vector<Move> moves;
    QSet<QString> seen;
    for (const QByteArray &line : listed.split('\n')) {
        const QString name = QString::fromUtf8(line.trimmed());
        if (name.isEmpty())
            continue;
        const QString known = setName(name, true);
        if (known.isEmpty()) {
            *why = QStringLiteral("the list names %1").arg(name.left(80));
            return std::nullopt;
        }
        if (seen.contains(known))
            continue;
        seen.insert(known);
        const QString target
            = fs::findExisting(databaseFolder, known).value_or(fs::joinPath(databaseFolder, known));
        const Kind targetKind = entryKind(target);
        if (targetKind == Kind::Folder) {
            *why = target + QStringLiteral(": a folder stands where the table goes");
            return std::nullopt;
        }
        if (!stagedTables.contains(known)) {
            if (targetKind != Kind::File) {
                *why = known + QStringLiteral(": listed but neither staged nor moved");
                return std::nullopt;
            }
            continue; // moved before an interruption
        }
        const auto source = fs::findExisting(staged, known);
        moves.push_back({source.value_or(fs::joinPath(staged, known)), target});
    }
    for (const char *file : SetFiles) {
        if (!seen.contains(QString::fromLatin1(file))) {
            *why = QStringLiteral("the list does not name %1").arg(file);
            return std::nullopt;
        }
    }
    for (const QString &name : stagedTables) {
        if (!seen.contains(name)) {
            *why = name + QStringLiteral(": staged but not listed");
            return std::nullopt;
        }
    }
    return moves;
}

// The holder's completion of a begun move. A set that is not what a commit makes is set aside;
// for the committer's own set (own) that is a failure.
bool finishMove(const QString &databaseFolder, QString *error, bool own = false)
{
    const auto refused = [&](const QString &why) {
        setAside(databaseFolder, why);
        return !own
            || fail(error,
                    QStringLiteral("%1: the new tables were not put in place: %2")
                        .arg(databaseFolder, why));
    };
    const QString staged = stagedTablesPath(databaseFolder);
    const Kind stagedKind = entryKind(staged);
    if (stagedKind == Kind::Missing)
        return true;
    if (stagedKind != Kind::Folder)
        return refused(QStringLiteral("not a folder"));
    const QString marker = markerPath(databaseFolder);
    const Kind markerKind = entryKind(marker);
    if (markerKind == Kind::Missing)
        return true;
    const auto listed = fs::readSmallFile(marker, fs::ListOfMovesLimit);
    if (!listed)
        return refused(QStringLiteral("%1 is no small file").arg(MoveMarker));
    QString why;
    const auto moves = plannedMoves(databaseFolder, *listed, &why);
    if (!moves)
        return refused(why);
    QStringList replaced;
    for (const Move &move : *moves) {
        if (move.target.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive))
            replaced.append(QFileInfo(move.target).completeBaseName());
        Table::dropParked(move.source);
        Table::dropParked(move.target);
        QString failure;
        if (!fs::writeStepAllowed(fs::WriteStep::Rename, move.target))
            failure = QStringLiteral("rename refused");
        else if (std::rename(QFile::encodeName(move.source).constData(),
                             QFile::encodeName(move.target).constData())
                 != 0)
            failure = systemErrorText();
        if (!failure.isEmpty()) {
            return fail(error,
                        QStringLiteral("%1: the new table could not be put in place: %2")
                            .arg(move.target, failure));
        }
    }
    // The in-memory indexes replace any index file a former program left beside the tables.
    for (const QString &base : replaced) {
        for (const QString &mdx : fs::listMatching(databaseFolder, base + QStringLiteral(".mdx")))
            QFile::remove(fs::joinPath(databaseFolder, mdx));
    }
    if (!syncPath(databaseFolder, true, error))
        return false;
    QFile::remove(marker);
    if (!QDir(staged).removeRecursively())
        qWarning("%s: what a set of tables left could not be removed", qUtf8Printable(staged));
    return true;
}

bool requireHeld(const TableSetLock &lock, const QString &databaseFolder, QString *error)
{
    if (lock.holds(databaseFolder))
        return true;
    return fail(error,
                databaseFolder + QStringLiteral(": the tables are replaced only under their lock"));
}

} // namespace

TableSetLock::~TableSetLock()
{
    release();
}

bool TableSetLock::acquire(const QString &databaseFolder, QString *error)
{
    release();
    m_heldElsewhere = false;
    m_failure = {};
    const QString key = folderKey(databaseFolder);
    const auto busy = [&] {
        m_heldElsewhere = true;
        m_failure = {FailureKind::BeingRemade, databaseFolder,
                     QStringLiteral("the tables are being made again at another station"),
                     FailureSubject::Folder};
        return fail(error,
                    QStringLiteral("%1: the tables are being made again at another station")
                        .arg(databaseFolder));
    };
    if (heldFolders().contains(key))
        return busy();
    const QString path = fs::joinPath(databaseFolder, QString::fromLatin1(TableSetLockFile));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Made here or opened as it stands: only a file this call made gets its mode set.
        const QByteArray name = QFile::encodeName(path);
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        bool created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(name.constData(),
                        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        }
        struct stat st
        { };
        const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (!regular) {
            const int why = errno;
            if (fd >= 0)
                ::close(fd);
            // Anything but a plain file at the lock's name (a link, a folder, a pipe) is moved
            // away once, so that it blocks nothing.
            if (attempt == 0 && (fd >= 0 || why == ELOOP || why == EISDIR)) {
                const QString aside = path
                    + QStringLiteral(".%1.recusado").arg(QDateTime::currentMSecsSinceEpoch());
                if (std::rename(QFile::encodeName(path).constData(),
                                QFile::encodeName(aside).constData())
                    == 0) {
                    qWarning("%s: not a lock file, set aside", qUtf8Printable(path));
                    fs::appendLog(QString::fromLatin1(TableRepairLog),
                                  bytes::toCp1252(QStringLiteral("Trava das tabelas inválida: "
                                                                 "%1; posta de lado em %2")
                                                      .arg(path, QFileInfo(aside).fileName())));
                    continue;
                }
            }
            const int cause = fd >= 0 ? EINVAL : why;
            m_failure = failureFromErrno(path, cause);
            m_failure.detail = QStringLiteral("cannot open: ") + m_failure.detail;
            return fail(error, m_failure.logText());
        }
        if (created)
            ::fchmod(fd, 0666); // every station's user takes it, whatever this one's umask
        struct flock fl
        { };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        int locked = 0;
        do
            locked = fs::lockCall(fd, F_OFD_SETLK, &fl, path);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int why = errno;
            ::close(fd);
            if (platform::fs::lockHeldElsewhere(why))
                return busy();
            // A share that gives no locks (or failed) is told by its kind, never as a
            // replacement at work.
            m_failure
                = {fs::lockFailureKind(why), path,
                   QStringLiteral("lock failed: ") + QString::fromLocal8Bit(std::strerror(why))};
            return fail(error, m_failure.logText());
        }
        m_fd = fd;
        m_folder = key;
        heldFolders().insert(key);
        return true;
    }
    return fail(error, path + QStringLiteral(": cannot open"));
}

void TableSetLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd); // closing the file releases its open-file-description lock
    m_fd = -1;
    heldFolders().remove(m_folder);
    m_folder.clear();
}

bool TableSetLock::holds(const QString &databaseFolder) const
{
    return m_fd >= 0 && m_folder == folderKey(databaseFolder);
}

QString stagedTablesPath(const QString &databaseFolder)
{
    return fs::joinPath(databaseFolder, QString::fromLatin1(StagedTablesFolder));
}

bool hasStagedTables(const QString &databaseFolder)
{
    return entryKind(stagedTablesPath(databaseFolder)) == Kind::Folder;
}

namespace {

// The maker's record of the staging folder, read whole and bounded; nullopt without one.
std::optional<QByteArray> makerRecord(const QString &databaseFolder)
{
    if (!hasStagedTables(databaseFolder))
        return std::nullopt;
    return fs::readSmallFile(
        fs::joinPath(stagedTablesPath(databaseFolder), QString::fromLatin1(MakerRecord)),
        MakerRecordLimit);
}

} // namespace

StagedTablesMaker stagedTablesMaker(const QString &databaseFolder)
{
    const auto record = makerRecord(databaseFolder);
    if (!record)
        return StagedTablesMaker::Unknown;
    const qsizetype end = record->indexOf('\n');
    const QByteArray word = record->left(end < 0 ? record->size() : end).trimmed();
    if (word == RebuildWord)
        return StagedTablesMaker::Rebuild;
    if (word == ConversionWord)
        return StagedTablesMaker::Conversion;
    return StagedTablesMaker::Unknown;
}

QByteArray stagedTablesOrigin(const QString &databaseFolder)
{
    const auto record = makerRecord(databaseFolder);
    const qsizetype end = record ? record->indexOf('\n') : -1;
    return end < 0 ? QByteArray() : record->mid(end + 1);
}

void setAsideStagedTables(const TableSetLock &lock, const QString &databaseFolder,
                          const QString &heading, const QString &why)
{
    if (requireHeld(lock, databaseFolder, nullptr)
        && entryKind(stagedTablesPath(databaseFolder)) != Kind::Missing)
        setAside(databaseFolder, why, heading);
}

void discardStagedTables(const TableSetLock &lock, const QString &databaseFolder)
{
    if (!requireHeld(lock, databaseFolder, nullptr))
        return;
    const QString staged = stagedTablesPath(databaseFolder);
    switch (entryKind(staged)) {
    case Kind::Missing:
        return;
    case Kind::Folder:
        break;
    case Kind::File:
    case Kind::Other:
        setAside(databaseFolder, QStringLiteral("not a folder"));
        return;
    }
    for (const QString &name : QDir(staged).entryList(QDir::Files | QDir::Hidden))
        Table::dropParked(fs::joinPath(staged, name));
    if (!QDir(staged).removeRecursively())
        qWarning("%s: what an unfinished set of tables left could not be removed",
                 qUtf8Printable(staged));
}

bool beginStagedTables(const TableSetLock &lock, const QString &databaseFolder,
                       StagedTablesMaker maker, const QByteArray &origin, QString *error)
{
    if (!requireHeld(lock, databaseFolder, error) || !finishMove(databaseFolder, error))
        return false;
    const QByteArray word = maker == StagedTablesMaker::Conversion ? ConversionWord
        : maker == StagedTablesMaker::Rebuild                      ? RebuildWord
                                                                   : "";
    const QByteArray line = word + '\n' + origin;
    if (line.size() > MakerRecordLimit)
        return fail(error,
                    databaseFolder
                        + QStringLiteral(": the record of the new tables is longer than %1 bytes")
                              .arg(MakerRecordLimit));
    discardStagedTables(lock, databaseFolder);
    const QString staged = stagedTablesPath(databaseFolder);
    if (entryKind(staged) != Kind::Missing)
        return fail(error, staged + QStringLiteral(": left by an earlier run, cannot be removed"));
    if (!fs::makeFolder(staged, error))
        return false;
    // Written in the new, empty folder (no reader looks at it before it is whole).
    const QString record = fs::joinPath(staged, QString::fromLatin1(MakerRecord));
    const int fd = ::open(QFile::encodeName(record).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, record + QStringLiteral(": cannot create: ") + systemErrorText());
    const bool written = ::write(fd, line.constData(), std::size_t(line.size())) == line.size()
        && ::fsync(fd) == 0;
    const QString why = written ? QString() : systemErrorText();
    ::close(fd);
    if (!written)
        return fail(error, record + QStringLiteral(": write failed: ") + why);
    return syncPath(databaseFolder, true, error);
}

bool finishStagedTables(const TableSetLock &lock, const QString &databaseFolder, QString *error)
{
    return requireHeld(lock, databaseFolder, error) && finishMove(databaseFolder, error);
}

bool finishAbandonedStagedTables(const QString &databaseFolder, QString *error, bool *heldElsewhere,
                                 platform::FailureKind *kind)
{
    *heldElsewhere = false;
    if (kind)
        *kind = platform::FailureKind::Other;
    const QString staged = stagedTablesPath(databaseFolder);
    if (entryKind(staged) != Kind::Folder || entryKind(markerPath(databaseFolder)) == Kind::Missing)
        return true;
    if (heldFolders().contains(folderKey(databaseFolder)))
        return finishMove(databaseFolder, error); // this process is the mover
    TableSetLock lock;
    if (!lock.acquire(databaseFolder, error)) {
        *heldElsewhere = lock.heldElsewhere();
        if (kind)
            *kind = lock.failure().kind;
        return false;
    }
    return finishMove(databaseFolder, error);
}

bool commitStagedTables(const TableSetLock &lock, const QString &databaseFolder, QString *error)
{
    if (!requireHeld(lock, databaseFolder, error))
        return false;
    const QString staged = stagedTablesPath(databaseFolder);
    if (entryKind(staged) != Kind::Folder)
        return fail(error, staged + QStringLiteral(": no new tables to put in place"));
    const bool usersAllowed = !databaseHasUsers(databaseFolder);
    QByteArray listed;
    const QStringList entries = QDir(staged).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        const StagedEntry entry = stagedEntry(staged, name, usersAllowed);
        if (entry.role == StagedRole::Leftover || entry.role == StagedRole::Record)
            continue; // a list an earlier commit left is written again below
        const QString path = fs::joinPath(staged, name);
        if (entry.role == StagedRole::Foreign) {
            setAside(databaseFolder, name + QStringLiteral(": not a table of the set"));
            return fail(error,
                        staged
                            + QStringLiteral(": holds %1, which is not one of the new "
                                             "tables; nothing was put in place")
                                  .arg(name));
        }
        if (Table::findOpen(path))
            return fail(error, name + QStringLiteral(": the table is open"));
        Table::dropParked(path);
        if (!syncPath(path, false, error))
            return false;
        listed += name.toUtf8() + '\n';
    }
    // The files, then the list, then the folder that holds it: no move before all are on disk.
    if (!syncPath(staged, true, error)
        || !fs::atomicWriteFile(markerPath(databaseFolder), listed, error)
        || !syncPath(staged, true, error))
        return false;
    return finishMove(databaseFolder, error, true);
}

} // namespace platform::dbase
