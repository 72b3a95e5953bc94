/*
 * Puts files in place whole, copies them, deletes them, and finds and names them under a data root
 * that several stations may share. A write or a copy goes to a temporary file beside its target,
 * is synced, and takes the target's name by a rename as its last step, so a failure on the way
 * leaves the old file standing. Before its steps the code asks one process-wide hook, which can
 * refuse a step and so exercise the failure path behind it. Failures of the writing, copying,
 * reading and deleting functions go through recordFailure, which keeps them for lastFailure and
 * fills the caller's error text.
 */
#include "platform/fs/fs.h"

#include "platform/fs/failure.h"
#include "platform/fs/write_seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// The one hook that both setters fill and stepAllowed asks; a later setter call replaces the
// earlier hook, whichever of the two setters put it there.
std::function<bool(WriteStep, const QString &)> &faultHook()
{
    static std::function<bool(WriteStep, const QString &)> hook;
    return hook;
}

// path: the file a write step puts in place, or the folder a folder step concerns.
bool stepAllowed(WriteStep step, const QString &path)
{
    // An empty hook allows the step, so normal running needs no setup.
    return !faultHook() || faultHook()(step, path);
}

// A temporary file older than this (by the clock of its own file system) is a crash's leftover.
constexpr time_t StaleTemporarySeconds = 15 * 60;
// The part of a long file name that a temporary name keeps, so it stays within NAME_MAX.
constexpr qsizetype MaxTemporaryStem = 200;
// The sweep in removeStale and the test in isTemporaryFileName recognise leftovers by this suffix,
// and folderNow spells the same one out; a change here has to reach them together, or old
// leftovers stay unrecognised.
constexpr const char *TemporarySuffix = ".tmp~";
// Eight hex digits hold any 32-bit random value: 0x1f is padded to "0000001f". The fixed width is
// what lets removeStale check a name by its length.
constexpr qsizetype RandomDigits = 8;

// Lower case only, as QByteArray::number writes it. The caller has to make sure that n bytes can
// be read from p.
bool isHexDigits(const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A new file of its own beside target, for a whole-file write: created exclusively and never
// through a link, so nothing planted at a temporary name can redirect the write. Its
// permissions are those of the file it replaces (a new one gets the usual ones, a secret the
// owner's only). Temporary files of target left by a crash go on the way. -1 with errno set.
class Temporary
{
public:
    // The outcome is read from the members: fd is 0 or more and path is set on success; otherwise
    // fd is -1 and errno tells why. There is no destructor, so an owner that gives up before the
    // rename has to call discard itself.
    Temporary(const QByteArray &target, FileAccess access)
        : m_target(target)
    {
        const qsizetype slash = target.lastIndexOf('/');
        // Keeps its closing slash, so a name can be appended directly. For a bare target name "./"
        // serves to open the folder, while the temporary name is built without it.
        m_dir = slash >= 0 ? target.left(slash + 1) : QByteArray("./");
        // Cut in bytes, as NAME_MAX counts them: at most 200 + 1 for the dot + 8 digits + 5 for
        // the suffix = 214, below the usual limit of 255.
        m_stem = target.mid(slash + 1).left(MaxTemporaryStem) + '.';
        mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
        bool keepMode = false;
        struct stat old
        { };
        // lstat looks at the name itself: a link at the target does not lend the mode of the file
        // it points to, and the later rename replaces the link, not that file.
        if (access == FileAccess::Default && ::lstat(target.constData(), &old) == 0
            && S_ISREG(old.st_mode)) {
            // Only the read, write and execute bits are carried over; set-user-id, set-group-id
            // and sticky bits are dropped.
            mode = old.st_mode & 0777;
            keepMode = true;
        }
        // Only a name already taken is worth another draw. Any other error returns at once with
        // its errno intact, and after 64 taken names errno is still EEXIST.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const QByteArray digits = QByteArray::number(QRandomGenerator::system()->generate(), 16)
                                          .rightJustified(RandomDigits, '0');
            const QByteArray candidate
                = (slash >= 0 ? m_dir : QByteArray()) + m_stem + digits + TemporarySuffix;
            fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode);
            if (fd >= 0) {
                path = candidate;
                break;
            }
            if (errno != EEXIST)
                return;
        }
        if (fd < 0)
            return;
        // The creation mask may have narrowed the mode of the replaced file. A folder that
        // keeps no permissions (a network share) refuses the change: the usual ones stay.
        if (keepMode && ::fchmod(fd, mode) != 0 && errno != EPERM && errno != ENOTSUP
            && errno != EOPNOTSUPP) {
            // discard closes and unlinks, and either call may overwrite the errno that the caller
            // is about to report.
            const int saved = errno;
            discard();
            errno = saved;
            return;
        }
        // Comes after the file was made, because removeStale measures age against this new file's
        // own time.
        removeStale();
    }

    // Closes (when still open) and removes the temporary file.
    void discard()
    {
        // An owner that closes the descriptor itself sets fd to -1 first, so that a number the
        // system may have given out again is not closed here.
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!path.isEmpty())
            ::unlink(path.constData());
        path.clear();
    }

    QByteArray path;
    int fd = -1;

private:
    void removeStale()
    {
        struct stat own
        { };
        // The time of the file just made comes from the file system that also stamped the
        // leftovers, so a station whose clock is wrong does not delete another's running write.
        if (::fstat(fd, &own) != 0)
            return;
        DIR *d = ::opendir(m_dir.constData());
        if (!d)
            return;
        // The same suffix directly after the full target name, without digits, such as
        // "a.dbf.tmp~"; such files are swept as well.
        const QByteArray oldStyle = m_target.mid(m_target.lastIndexOf('/') + 1) + TemporarySuffix;
        const qsizetype ownStart = path.lastIndexOf('/') + 1;
        const QByteArray ownName = path.mid(ownStart);
        const qsizetype stemLen = m_stem.size();
        const qsizetype suffixLen = qsizetype(std::strlen(TemporarySuffix));
        while (const dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name == ownName)
                continue;
            // For target "a.dbf" the stem "a.dbf." has 6 bytes, so "a.dbf.0000001f.tmp~" fits with
            // 6 + 8 + 5 = 19. A temporary file of "a.dbf.x" has 21 and is left alone. The length
            // is tested first, which keeps the digit check inside the name.
            const bool ours = name.size() == stemLen + RandomDigits + suffixLen
                && name.startsWith(m_stem) && name.endsWith(TemporarySuffix)
                && isHexDigits(name.constData() + stemLen, RandomDigits);
            if (!ours && name != oldStyle)
                continue;
            const QByteArray full = m_dir + name;
            struct stat st
            { };
            if (::lstat(full.constData(), &st) == 0 && !S_ISDIR(st.st_mode)
                && st.st_mtime < own.st_mtime - StaleTemporarySeconds)
                ::unlink(full.constData());
        }
        ::closedir(d);
    }

    QByteArray m_target;
    QByteArray m_dir;
    QByteArray m_stem;
};

} // namespace

// Asks the folder's file system for its time by making a small file there and reading its
// modification time, so that stations can compare times without trusting their own clocks. Needs
// write permission in the folder; nullopt when the file cannot be made, written or examined.
std::optional<QDateTime> folderNow(const QString &folder)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The ending makes isTemporaryFileName recognise the probe if a crash leaves it behind.
        const QString name
            = QStringLiteral(".talmo-now-%1.tmp~")
                  .arg(QRandomGenerator::system()->generate(), RandomDigits, 16, QChar(u'0'));
        const QString path = joinPath(folder, name);
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        struct stat st
        { };
        // The byte is written before fstat, so the time read is that of the write. The sync step
        // is only put to the hook here; nothing is synced, as the file goes again at once.
        const bool written = ::write(fd, "t", 1) == 1 && stepAllowed(WriteStep::Sync, path)
            && ::fstat(fd, &st) == 0;
        ::close(fd);
        ::unlink(native.constData());
        if (!written)
            return std::nullopt;
        // Nanoseconds are cut down to milliseconds: 12 s and 345678901 ns become 12345 ms.
        return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000
                                              + qint64(st.st_mtim.tv_nsec) / 1000000);
    }
    return std::nullopt;
}

// Judges by the name alone, without touching the disk, so it also answers for files that are
// already gone.
bool isTemporaryFileName(const QString &name)
{
    if (name.endsWith(QLatin1String(TemporarySuffix)))
        return true;
    // The archiver's own library writes through "<temporary>.XXXXXX".
    const qsizetype at = name.lastIndexOf(QLatin1String(".tmp~."));
    // Twelve characters are the six of ".tmp~." and the six the library fills in, as in
    // "a.zip.tmp~.Ab12Cd".
    if (at >= 0 && name.size() - at == 12)
        return true;
    return name.startsWith(QLatin1String(".talmo-extract-"))
        && name.endsWith(QLatin1String(".tmp"));
}

QStringList dataRootFolders()
{
    return {ConfigFolder, DatabaseFolder, RecordingsFolder, ExamsFolder,
            InboxFolder,  OutboxFolder,   FallbackFolder};
}

// Worked out anew on each call: a change of TALMO_ROOT takes effect at once, and a relative value
// is resolved against the current directory of that moment.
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
    // The root comes first, because makeFolder makes one level and fails when the parent is
    // missing. The first failure ends the run; folders made before it stay, and a repeated call
    // passes over them.
    if (!makeFolder(dataRoot(), error))
        return false;
    for (const QString &folder : dataRootFolders()) {
        if (!makeFolder(dataPath(folder), error))
            return false;
    }
    return true;
}

// Puts exactly one separator between the parts: "/a//" and "/b" give "/a/b". A leading slash in b
// therefore does not make it absolute, but ".." is left as it is; names from data go through
// checkedJoin instead.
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
    // The loop above leaves a lone "/" standing, and adding a separator to it would give "//b".
    if (left == QStringLiteral("/"))
        return left + right;
    return left + QDir::separator() + right;
}

// Replaces character for character, so the length stays, but different names can become one: "a:b"
// and "a?b" both give "a_b". The names "." and ".." pass unchanged; isPlainName refuses those.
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

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return false;
    // A colon in second place is refused as a drive prefix, as in "C:x".
    return !QDir::isAbsolutePath(name) && !(name.size() >= 2 && name[1] == u':');
}

// Refuses rather than repairs a name that could lead out of base; only characters such as "?" or
// "*" are then replaced, so the joined name may differ from the one given: "what?" becomes
// "what_".
std::optional<QString> checkedJoin(const QString &base, const QString &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const QString clean = safeFileName(name);
    const QString joined = joinPath(base, clean);
    // The joined path must still name an entry directly inside base.
    const QString parent = QFileInfo(joined).absolutePath();
    // Both sides are made absolute and cleaned as text, so a relative base or one with a closing
    // slash still compares equal. Links are not resolved.
    if (QDir::cleanPath(parent) != QDir::cleanPath(QFileInfo(base).absoluteFilePath()))
        return std::nullopt;
    return joined;
}

// Compares without regard to case, and the mask has to cover the whole name. "?" stands for one
// character, and "*.*" asks for a real dot, so it does not match "README".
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
            // The star is first taken to cover nothing; mark remembers where in the name that
            // attempt began.
            star = m++;
            mark = n;
        } else if (star >= 0) {
            // A mismatch lets the last star cover one character more and tries again behind it.
            // With "*b" and "abb" the first "b" uses up the mask too early, so the star grows to
            // "ab" and the last "b" matches.
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the mask can stand for nothing, anything else means no
    // match.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

QStringList listMatching(const QString &dir, const QString &mask, bool filesOnly)
{
    QStringList out;
    QDir d(dir);
    // Hidden and System bring in dot files and broken links, which QDir leaves out by default.
    const auto filters = filesOnly
        ? (QDir::Files | QDir::Hidden | QDir::System)
        : (QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : d.entryList(filters, QDir::Name)) {
        if (matchesMask(mask, entry))
            out.append(entry);
    }
    return out;
}

QList<Entry> listEntries(const QString &dir, const QString &mask)
{
    QList<Entry> out;
    QDir d(dir);
    const auto filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : d.entryList(filters, QDir::Name)) {
        if (!matchesMask(mask, name))
            continue;
        struct stat st
        { };
        // Stays Other when lstat fails, for instance because another station deleted the entry
        // after it was listed; the entry is still returned. A link is reported as a link, whatever
        // it points to.
        EntryType type = EntryType::Other;
        if (::lstat(QFile::encodeName(joinPath(dir, name)).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                type = EntryType::Link;
            else if (S_ISREG(st.st_mode))
                type = EntryType::File;
            else if (S_ISDIR(st.st_mode))
                type = EntryType::Folder;
        }
        out.append({name, type});
    }
    return out;
}

std::optional<QString> findExisting(const QString &dir, const QString &name)
{
    // Only an entry of dir itself: a name from data such as "../x" never finds what lies beside.
    if (!isPlainName(name))
        return std::nullopt;
    // The exact spelling goes first, so that on a file system that tells case apart "a.txt" is not
    // answered with "A.txt". Failing that, the first entry in name order that differs only in case
    // is taken.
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

// Makes one level only. A folder that is already there counts as success, and so does a link that
// leads to one.
bool makeFolder(const QString &path, QString *error)
{
    QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists()) {
        return recordFailure({FailureKind::NotRegularFile, path,
                              QStringLiteral("exists and is not a folder"), FailureSubject::Folder},
                             error);
    }
    const QByteArray local = QFile::encodeName(path);
    // EEXIST here means that something appeared at the name after the checks above, typically the
    // same folder made by another station, so it is no failure.
    if (::mkdir(local.constData(), 0777) != 0 && errno != EEXIST)
        return recordFailure(failureFromErrno(path, errno, FailureSubject::Folder), error);
    return true;
}

void setWriteFaultHook(std::function<bool(WriteStep)> hook)
{
    // Wrapping an empty function in the lambda would give a hook that counts as set and throws
    // when it is called; clearing has to store an empty one.
    if (!hook) {
        faultHook() = nullptr;
        return;
    }
    faultHook() = [hook = std::move(hook)](WriteStep step, const QString &) { return hook(step); };
}

void setWritePathFaultHook(std::function<bool(WriteStep, const QString &path)> hook)
{
    faultHook() = std::move(hook);
}

// Opens the hook to other sources such as the file claim, which cannot reach stepAllowed in its
// unnamed namespace.
bool writeStepAllowed(WriteStep step, const QString &path)
{
    return stepAllowed(step, path);
}

bool atomicWriteFile(const QString &path, const QByteArray &data, QString *error)
{
    return atomicWriteFile(path, data, error, nullptr);
}

// Readers of path see the old content or the new, not a half of either. The order carries this:
// all bytes written, then synced, then closed, then renamed; a rename before the sync could leave
// the name on incomplete data after a power cut.
bool atomicWriteFile(const QString &path, const QByteArray &data, QString *error,
                     WriteStep *failedStep, FileAccess access)
{
    // Moved on before each stage begins, because both failure lambdas report whatever it holds as
    // the failed step.
    WriteStep step = WriteStep::Open;
    std::optional<Temporary> tmp;
    // A step the fault seam refused sets no errno: it stands for an input/output error.
    auto fail = [&](const QString &reason, FailureKind kind = FailureKind::IoError) {
        if (failedStep)
            *failedStep = step;
        if (tmp)
            tmp->discard();
        return recordFailure({kind, path, reason}, error);
    };
    auto failErrno = [&] {
        // errno is turned into a Failure before fail runs, since discard in there makes system
        // calls of its own.
        const Failure why = failureFromErrno(path, errno);
        return fail(why.detail, why.kind);
    };
    const QByteArray target = QFile::encodeName(path);
    // Asked before the temporary file exists, so a refusal leaves nothing to clean up.
    if (!stepAllowed(WriteStep::Open, path))
        return fail(QStringLiteral("cannot create the temporary file"));
    tmp.emplace(target, access);
    if (tmp->fd < 0)
        return failErrno();
    step = WriteStep::Write;
    qsizetype done = 0;
    while (done < data.size()) {
        if (!stepAllowed(WriteStep::Write, path))
            return fail(QStringLiteral("write failed"));
        const ssize_t n
            = ::write(tmp->fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failErrno();
        }
        // A write may take fewer bytes than offered; the loop goes on from where it stopped.
        done += n;
    }
    // Empty data skips the loop above, so the hook is asked here; a write of no bytes can then be
    // refused like any other.
    if (data.isEmpty() && !stepAllowed(WriteStep::Write, path))
        return fail(QStringLiteral("write failed"));
    // The bytes go straight to the system with no buffer in between, so this step exists for the
    // hook alone.
    step = WriteStep::Flush;
    if (!stepAllowed(WriteStep::Flush, path))
        return fail(QStringLiteral("flush failed"));
    step = WriteStep::Sync;
    if (!stepAllowed(WriteStep::Sync, path))
        return fail(QStringLiteral("sync failed"));
    if (::fsync(tmp->fd) != 0)
        return failErrno();
    // Taken out of tmp before the close: if close reports an error, the descriptor is gone all the
    // same on Linux, and discard must not close it a second time.
    const int fd = tmp->fd;
    tmp->fd = -1;
    if (::close(fd) != 0)
        return failErrno();
    step = WriteStep::Rename;
    if (!stepAllowed(WriteStep::Rename, path))
        return fail(QStringLiteral("rename failed"));
    if (::rename(tmp->path.constData(), target.constData()) != 0)
        return failErrno();
    return true;
}

// Copies the content only: the target keeps the permissions it had, and a new one gets the usual
// ones, not the source's. As in atomicWriteFile, the target changes only at the final rename.
bool copyFile(const QString &source, const QString &target, QString *error, SourceLinks links,
              CopySide *failedSide)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    int in = -1;
    std::optional<Temporary> tmp;
    if (failedSide)
        *failedSide = CopySide::None;
    auto fail
        = [&](const QString &path, const QString &reason, FailureKind kind = FailureKind::IoError) {
              // Compares addresses, not text, so the side is right even when both paths read the
              // same. Callers of the lambdas must therefore pass source or target itself, not a
              // copy.
              if (failedSide)
                  *failedSide = &path == &source ? CopySide::Source : CopySide::Target;
              if (in >= 0)
                  ::close(in);
              if (tmp)
                  tmp->discard();
              return recordFailure({kind, path, reason}, error);
          };
    auto failErrno = [&](const QString &path) {
        const Failure why = failureFromErrno(path, errno);
        return fail(path, why.detail, why.kind);
    };
    in = ::open(from.constData(),
                O_RDONLY | O_CLOEXEC | (links == SourceLinks::Refuse ? O_NOFOLLOW : 0));
    if (in < 0)
        return errno == ELOOP && links == SourceLinks::Refuse
            ? fail(source, QStringLiteral("a symbolic link, not copied"), FailureKind::Link)
            : failErrno(source);
    struct stat st
    { };
    // Examines the open descriptor, so type and size belong to the very file that is read, even if
    // the name is given to another one meanwhile.
    if (::fstat(in, &st) != 0)
        return failErrno(source);
    if (!S_ISREG(st.st_mode))
        return fail(source, QStringLiteral("not a regular file"), FailureKind::NotRegularFile);
    if (!stepAllowed(WriteStep::Open, target))
        return fail(target, QStringLiteral("cannot create the temporary file"));
    tmp.emplace(to, FileAccess::Default);
    if (tmp->fd < 0)
        return failErrno(target);
    constexpr std::size_t PieceSize = std::size_t(1) << 20;
    std::unique_ptr<char[]> piece(new char[PieceSize]);
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, piece.get(), PieceSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failErrno(source);
        }
        if (n == 0)
            break;
        // Asked once for each piece of up to 1 MiB, so an empty source gets no Write step, unlike
        // empty data in atomicWriteFile.
        if (!stepAllowed(WriteStep::Write, target))
            return fail(target, QStringLiteral("write failed"));
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(tmp->fd, piece.get() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return failErrno(target);
            }
            done += w;
        }
        // Counts the bytes read up to the end of the file, to be held against the size found at
        // the start: 3000000 then and 2500000 now means the source was shortened, and the copy is
        // dropped.
        copied += n;
    }
    // A source that another station shortened or grew meanwhile is not taken as copied.
    if (copied != st.st_size)
        return fail(source, QStringLiteral("changed while it was copied"),
                    FailureKind::OpenElsewhere);
    if (!stepAllowed(WriteStep::Flush, target))
        return fail(target, QStringLiteral("flush failed"));
    if (!stepAllowed(WriteStep::Sync, target))
        return fail(target, QStringLiteral("sync failed"));
    if (::fsync(tmp->fd) != 0)
        return failErrno(target);
    const int out = tmp->fd;
    tmp->fd = -1;
    if (::close(out) != 0)
        return failErrno(target);
    if (!stepAllowed(WriteStep::Rename, target))
        return fail(target, QStringLiteral("rename failed"));
    if (::rename(tmp->path.constData(), to.constData()) != 0)
        return failErrno(target);
    ::close(in);
    return true;
}

namespace {

std::function<std::optional<qint64>(const QString &)> &spaceHook()
{
    static std::function<std::optional<qint64>(const QString &)> hook;
    return hook;
}

} // namespace

void setAvailableSpaceHook(std::function<std::optional<qint64>(const QString &dir)> hook)
{
    spaceHook() = std::move(hook);
}

std::optional<qint64> availableSpace(const QString &dir)
{
    // The hook's answer stands as it is, including nullopt for a space that cannot be told.
    if (spaceHook())
        return spaceHook()(dir);
    struct statvfs st
    { };
    if (::statvfs(QFile::encodeName(dir).constData(), &st) != 0)
        return std::nullopt;
    // f_bavail leaves out the blocks reserved for the superuser, and f_frsize is the unit it
    // counts in: 1000 blocks of 4096 give 4096000 bytes. Both are widened before they are
    // multiplied.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// An empty file gives an empty array, a failure nullopt, so callers have to test the optional and
// not the size. The whole content is held in memory, with no limit set here.
std::optional<QByteArray> readWholeFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const int why = errno;
        recordFailure({why ? failureKindOfErrno(why) : FailureKind::Other, path, f.errorString()},
                      error);
        return std::nullopt;
    }
    QByteArray data = f.readAll();
    // readAll returns what it got and does not report an error by itself; without this test a file
    // cut short by a read error would pass as complete.
    if (f.error() != QFileDevice::NoError) {
        recordFailure({FailureKind::IoError, path, f.errorString()}, error);
        return std::nullopt;
    }
    return data;
}

// A file that is already gone counts as deleted, so two stations may remove the same one and both
// succeed. A link is removed itself, not what it points to.
bool removeFile(const QString &path, QString *error)
{
    if (!stepAllowed(WriteStep::Remove, path))
        return recordFailure(failureFromErrno(path, EIO), error);
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return true;
    return recordFailure(failureFromErrno(path, errno), error);
}

bool removeEmptyFolder(const QString &path, QString *error)
{
    if (!stepAllowed(WriteStep::Remove, path))
        return recordFailure(failureFromErrno(path, EIO, FailureSubject::Folder), error);
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    { };
    if (::lstat(name.constData(), &st) != 0 && errno == ENOENT)
        return true;
    if (!S_ISDIR(st.st_mode))
        return recordFailure({FailureKind::NotRegularFile, path, QStringLiteral("not a folder"),
                              FailureSubject::Folder},
                             error);
    // rmdir refuses a folder that still has entries, so there is no need to look inside first, and
    // an entry added at the last moment is not lost. A folder gone meanwhile counts as removed.
    if (::rmdir(name.constData()) == 0 || errno == ENOENT)
        return true;
    return recordFailure(failureFromErrno(path, errno, FailureSubject::Folder), error);
}

// Day first, in fixed width: 5 March 2024, 9:07:02 gives "05/03/2024 09:07:02 ", then the message
// and a CR LF.
QByteArray formatLogLine(const QDateTime &when, const QByteArray &message)
{
    const QDate d = when.date();
    const QTime t = when.time();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%4d %02d:%02d:%02d ", d.day(), d.month(),
                  d.year(), t.hour(), t.minute(), t.second());
    return QByteArray(stamp) + message + "\r\n";
}

// Returns false on failure without recording it, so lastFailure still holds the failure that is
// perhaps being logged.
bool appendLog(const QString &logName, const QList<QByteArray> &messages)
{
    // One event: the time stamp opens its first line; further lines follow as they are.
    QByteArray lines;
    // All lines are gathered first, so that normally a single write carries the whole event and
    // lines of other writers do not come between.
    for (qsizetype i = 0; i < messages.size(); ++i)
        lines += i == 0 ? formatLogLine(QDateTime::currentDateTime(), messages[i])
                        : messages[i] + "\r\n";
    // A regular file only: a link is never appended through, a pipe never waited on.
    const QByteArray name = QFile::encodeName(dataPath(logName));
    const int fd
        = ::open(name.constData(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st
    { };
    // A hard link at the log's name would carry the lines into another file.
    bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    for (qsizetype done = 0; written && done < lines.size();) {
        const ssize_t n = ::write(fd, lines.constData() + done, std::size_t(lines.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // An error or a write of nothing ends the loop; what was appended before it stays in the
        // log.
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    // close stands first so that it runs even when the writing failed.
    return ::close(fd) == 0 && written;
}

bool appendLog(const QString &logName, const QByteArray &message)
{
    return appendLog(logName, QList<QByteArray> {message});
}

} // namespace platform::fs
