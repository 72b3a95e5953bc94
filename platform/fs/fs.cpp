#include "platform/fs/fs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

std::function<bool(WriteStep)> &faultHook()
{
    static std::function<bool(WriteStep)> hook;
    return hook;
}

bool stepAllowed(WriteStep step)
{
    return !faultHook() || faultHook()(step);
}

QString sysError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QStringList dataRootFolders()
{
    return {ConfigFolder, DatabaseFolder, RecordingsFolder, ExamsFolder,
            InboxFolder,  OutboxFolder,   FallbackFolder};
}

QString dataRoot()
{
    QString root = qEnvironmentVariable("TALMO_ROOT");
    if (root.isEmpty())
        root = joinPath(QDir::homePath(), QStringLiteral("ZUV_ECG_DIGITAL"));
    root = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return QDir::toNativeSeparators(root);
}

QString dataPath(const QString &name)
{
    return joinPath(dataRoot(), name);
}

bool createDataRootFolders(QString *error)
{
    if (!makeFolder(dataRoot(), error))
        return false;
    for (const QString &folder : dataRootFolders()) {
        if (!makeFolder(dataPath(folder), error))
            return false;
    }
    return true;
}

QString joinPath(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    QString left = a;
    while (left.size() > 1 && (left.endsWith(u'/') || left.endsWith(QDir::separator())))
        left.chop(1);
    QString right = b;
    while (right.startsWith(u'/') || right.startsWith(QDir::separator()))
        right.remove(0, 1);
    if (left == QStringLiteral("/"))
        return left + right;
    return left + QDir::separator() + right;
}

QString safeFileName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || u == '<' || u == '>' || u == ':' || u == '"' || u == '/'
            || u == '\\' || u == '|' || u == '?' || u == '*')
            c = u'_';
    }
    return out;
}

std::optional<QString> checkedJoin(const QString &base, const QString &name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return std::nullopt;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return std::nullopt;
    if (QDir::isAbsolutePath(name) || (name.size() >= 2 && name[1] == u':'))
        return std::nullopt;
    const QString clean = safeFileName(name);
    const QString joined = joinPath(base, clean);
    // The joined path must still name an entry directly inside base.
    const QString parent = QFileInfo(joined).absolutePath();
    if (QDir::cleanPath(parent) != QDir::cleanPath(QFileInfo(base).absoluteFilePath()))
        return std::nullopt;
    return joined;
}

bool matchesMask(const QString &mask, const QString &name)
{
    // Iterative wildcard match with backtracking on the last '*'.
    qsizetype m = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (m < mask.size()
            && (mask[m] == u'?' || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            mark = n;
        } else if (star >= 0) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

QStringList listMatching(const QString &dir, const QString &mask, bool filesOnly)
{
    QStringList out;
    QDir d(dir);
    const auto filters = filesOnly
        ? (QDir::Files | QDir::Hidden | QDir::System)
        : (QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : d.entryList(filters, QDir::Name)) {
        if (matchesMask(mask, entry))
            out.append(entry);
    }
    return out;
}

std::optional<QString> findExisting(const QString &dir, const QString &name)
{
    const QString exact = joinPath(dir, name);
    if (QFileInfo::exists(exact))
        return exact;
    QDir d(dir);
    const auto entries = d.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return joinPath(dir, entry);
    }
    return std::nullopt;
}

bool makeFolder(const QString &path, QString *error)
{
    QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists()) {
        if (error)
            *error = QStringLiteral("%1: exists and is not a folder").arg(path);
        return false;
    }
    const QByteArray local = QFile::encodeName(path);
    if (::mkdir(local.constData(), 0777) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, sysError());
        return false;
    }
    return true;
}

void setWriteFaultHook(std::function<bool(WriteStep)> hook)
{
    faultHook() = std::move(hook);
}

bool atomicWriteFile(const QString &path, const QByteArray &data, QString *error)
{
    return atomicWriteFile(path, data, error, nullptr);
}

bool atomicWriteFile(const QString &path, const QByteArray &data, QString *error,
                     WriteStep *failedStep)
{
    WriteStep step = WriteStep::Open;
    auto fail = [&](const QString &reason, const QByteArray &tmp, int fd) {
        if (failedStep)
            *failedStep = step;
        if (fd >= 0)
            ::close(fd);
        if (!tmp.isEmpty())
            ::unlink(tmp.constData());
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = target + ".tmp~";
    if (!stepAllowed(WriteStep::Open))
        return fail(QStringLiteral("cannot create the temporary file"), {}, -1);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(sysError(), {}, -1);
    step = WriteStep::Write;
    qsizetype done = 0;
    while (done < data.size()) {
        if (!stepAllowed(WriteStep::Write))
            return fail(QStringLiteral("write failed"), tmp, fd);
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(sysError(), tmp, fd);
        }
        done += n;
    }
    if (data.isEmpty() && !stepAllowed(WriteStep::Write))
        return fail(QStringLiteral("write failed"), tmp, fd);
    step = WriteStep::Flush;
    if (!stepAllowed(WriteStep::Flush))
        return fail(QStringLiteral("flush failed"), tmp, fd);
    step = WriteStep::Sync;
    if (!stepAllowed(WriteStep::Sync) || ::fsync(fd) != 0)
        return fail(QStringLiteral("sync failed"), tmp, fd);
    if (::close(fd) != 0)
        return fail(sysError(), tmp, -1);
    step = WriteStep::Rename;
    if (!stepAllowed(WriteStep::Rename) || ::rename(tmp.constData(), target.constData()) != 0)
        return fail(QStringLiteral("rename failed"), tmp, -1);
    return true;
}

bool copyFile(const QString &source, const QString &target, QString *error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const QByteArray tmp = to + ".tmp~";
    int in = -1;
    int out = -1;
    auto fail = [&](const QString &path, const QString &reason) {
        if (in >= 0)
            ::close(in);
        if (out >= 0) {
            ::close(out);
            ::unlink(tmp.constData());
        }
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(source, sysError());
    struct stat st
    { };
    if (::fstat(in, &st) != 0)
        return fail(source, sysError());
    if (!S_ISREG(st.st_mode))
        return fail(source, QStringLiteral("not a regular file"));
    if (!stepAllowed(WriteStep::Open))
        return fail(target, QStringLiteral("cannot create the temporary file"));
    out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(target, sysError());
    constexpr std::size_t PieceSize = std::size_t(1) << 20;
    std::unique_ptr<char[]> piece(new char[PieceSize]);
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, piece.get(), PieceSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(source, sysError());
        }
        if (n == 0)
            break;
        if (!stepAllowed(WriteStep::Write))
            return fail(target, QStringLiteral("write failed"));
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, piece.get() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return fail(target, sysError());
            }
            done += w;
        }
        copied += n;
    }
    // A source that another station shortened or grew meanwhile is not taken as copied.
    if (copied != st.st_size)
        return fail(source, QStringLiteral("changed while it was copied"));
    if (!stepAllowed(WriteStep::Flush))
        return fail(target, QStringLiteral("flush failed"));
    if (!stepAllowed(WriteStep::Sync) || ::fsync(out) != 0)
        return fail(target, QStringLiteral("sync failed"));
    const int closed = ::close(out);
    out = -1;
    if (closed != 0) {
        ::unlink(tmp.constData());
        return fail(target, sysError());
    }
    if (!stepAllowed(WriteStep::Rename) || ::rename(tmp.constData(), to.constData()) != 0) {
        ::unlink(tmp.constData());
        return fail(target, QStringLiteral("rename failed"));
    }
    ::close(in);
    return true;
}

std::optional<QByteArray> readWholeFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    return data;
}

QByteArray formatLogLine(const QDateTime &when, const QByteArray &message)
{
    const QDate d = when.date();
    const QTime t = when.time();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%4d %02d:%02d:%02d ", d.day(), d.month(),
                  d.year(), t.hour(), t.minute(), t.second());
    return QByteArray(stamp) + message + "\r\n";
}

bool appendLog(const QString &logName, const QList<QByteArray> &messages)
{
    // One event: the time stamp opens its first line; further lines follow as they are.
    QByteArray lines;
    for (qsizetype i = 0; i < messages.size(); ++i)
        lines += i == 0 ? formatLogLine(QDateTime::currentDateTime(), messages[i])
                        : messages[i] + "\r\n";
    QFile f(dataPath(logName));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(lines) == lines.size() && f.flush();
}

bool appendLog(const QString &logName, const QByteArray &message)
{
    return appendLog(logName, QList<QByteArray> {message});
}

} // namespace platform::fs
