#include "platform/dbase/staged_tables.h"

#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/fs/write_seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform::dbase {

namespace {

// Written, synced, before the first move; lists the files to move, one name a line.
constexpr const char *MoveMarker = "MOVER.LST";

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool syncPath(const QString &path, bool folder, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return fail(error, path + QStringLiteral(": cannot open: ") + errnoText());
    const bool synced = ::fsync(fd) == 0;
    const QString why = synced ? QString() : errnoText();
    ::close(fd);
    if (!synced)
        return fail(error, path + QStringLiteral(": sync failed: ") + why);
    return true;
}

QString markerPath(const QString &databaseFolder)
{
    return fs::joinPath(stagedTablesPath(databaseFolder), QString::fromLatin1(MoveMarker));
}

} // namespace

QString stagedTablesPath(const QString &databaseFolder)
{
    return fs::joinPath(databaseFolder, QString::fromLatin1(StagedTablesFolder));
}

bool hasStagedTables(const QString &databaseFolder)
{
    return QFileInfo(stagedTablesPath(databaseFolder)).isDir();
}

void discardStagedTables(const QString &databaseFolder)
{
    const QString staged = stagedTablesPath(databaseFolder);
    const QFileInfo info(staged);
    if (info.isSymLink()) {
        QFile::remove(staged); // never followed
        return;
    }
    if (!info.isDir())
        return;
    for (const QString &name : QDir(staged).entryList(QDir::Files | QDir::Hidden))
        Table::dropParked(fs::joinPath(staged, name));
    if (!QDir(staged).removeRecursively())
        qWarning("%s: what an unfinished set of tables left could not be removed",
                 qUtf8Printable(staged));
}

bool beginStagedTables(const QString &databaseFolder, QString *error)
{
    if (!finishStagedTables(databaseFolder, error))
        return false;
    discardStagedTables(databaseFolder);
    const QString staged = stagedTablesPath(databaseFolder);
    if (QFileInfo(staged).exists() || QFileInfo(staged).isSymLink())
        return fail(error, staged + QStringLiteral(": left by an earlier run, cannot be removed"));
    return fs::makeFolder(staged, error);
}

bool finishStagedTables(const QString &databaseFolder, QString *error)
{
    const QString marker = markerPath(databaseFolder);
    if (!QFileInfo::exists(marker))
        return true;
    const auto listed = fs::readWholeFile(marker, error);
    if (!listed)
        return false;
    const QString staged = stagedTablesPath(databaseFolder);
    QStringList replaced;
    for (const QByteArray &line : listed->split('\n')) {
        const QString name = QString::fromUtf8(line.trimmed());
        const auto source = fs::checkedJoin(staged, name);
        if (name.isEmpty() || !source || *source != fs::joinPath(staged, name))
            continue; // only bare names of the staging folder are ever moved
        if (name.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive))
            replaced.append(QFileInfo(name).completeBaseName());
        if (!QFileInfo(*source).isFile())
            continue; // moved before an interruption
        const QString target
            = fs::findExisting(databaseFolder, name).value_or(fs::joinPath(databaseFolder, name));
        Table::dropParked(*source);
        Table::dropParked(target);
        QString why;
        if (!fs::writeStepAllowed(fs::WriteStep::Rename))
            why = QStringLiteral("rename refused");
        else if (std::rename(QFile::encodeName(*source).constData(),
                             QFile::encodeName(target).constData())
                 != 0)
            why = errnoText();
        if (!why.isEmpty()) {
            return fail(
                error,
                QStringLiteral("%1: the new table could not be put in place: %2").arg(target, why));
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
    discardStagedTables(databaseFolder);
    return true;
}

bool commitStagedTables(const QString &databaseFolder, QString *error)
{
    const QString staged = stagedTablesPath(databaseFolder);
    if (!QFileInfo(staged).isDir())
        return fail(error, staged + QStringLiteral(": no new tables to put in place"));
    QByteArray listed;
    for (const QString &name : QDir(staged).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString path = fs::joinPath(staged, name);
        if (Table::findOpen(path))
            return fail(error, name + QStringLiteral(": the table is open"));
        Table::dropParked(path);
        if (!syncPath(path, false, error))
            return false;
        listed += name.toUtf8() + '\n';
    }
    if (!syncPath(staged, true, error)
        || !fs::atomicWriteFile(markerPath(databaseFolder), listed, error))
        return false;
    return finishStagedTables(databaseFolder, error);
}

} // namespace platform::dbase
