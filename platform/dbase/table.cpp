/*
 * Keeps the rows of dBASE tables in memory and lets several stations read and write the same files
 * under byte locks placed far past the data. Table::open shares one Table per canonical path
 * through a registry, and park() keeps a few closed ones ready for a cheap reopen. A write checks
 * the file, takes the exclusive row lock, refreshes the kept rows, trims a torn tail, writes the
 * file, and then updates rows, indexes and stamp before the listeners are told. The stamp (row
 * count, change counter, size, time) lets a refresh choose between doing nothing, reading one row,
 * reading appended rows and comparing them all. Creating and deleting tables, the lock for
 * replacing them and the per-thread limits on lock waits stand around that core.
 */
#include "platform/dbase/table.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/le.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/dbase/staged_tables.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_seam.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::dbase {

namespace fs = platform::fs;

namespace {

// The byte our stations lock while they write rows: far beyond any record, so other readers
// (which take no locks) never meet it.
constexpr off_t LockOffset = 0x7FFFFFF0;

// The byte every open table holds shared for as long as it is open (not while parked), so a
// station about to delete and make the tables again can tell that another one has them open: it
// takes the byte exclusively without waiting. Apart from LockOffset, so appends never wait on it.
constexpr off_t OpenMarkOffset = 0x7FFFFFE0;

// Through the lock seam; false with errno set when the byte could not be taken.
bool setOpenMark(int fd, short type, const QString &path)
{
    // Must start zeroed: the open-file-description lock commands require l_pid to be 0.
    struct flock fl
    { };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = OpenMarkOffset;
    fl.l_len = 1;
    for (;;) {
        // The lock belongs to this open of the file, not to the process, so two separate opens in
        // one process conflict just as two stations do, and closing one does not drop the lock of
        // the other. F_OFD_SETLK never waits; errno is left as it stands for the caller to sort a
        // busy byte from a share without locks.
        if (fs::lockCall(fd, F_OFD_SETLK, &fl, path) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Each thread has its own, so a LockPatience on one thread never shortens the waits of another.
// takeRowLock reads it once, as a wait begins.
thread_local int lockPatience = CommandLockPatienceMs;
// Only grows. A caller learns whether a lock timed out during some work by comparing the value
// before and after it.
thread_local uint64_t lockTimeoutCount = 0;
// The deadline of the LockDeadline alive on this thread (steady clock, ns), 0 for none, and
// whether a wait went past it.
thread_local int64_t scopeDeadlineNs = 0;
thread_local bool scopeDeadlinePassed = false;

// A function-local static, here and for the other hooks, is built at its first use, so it is ready
// whatever order the program's statics are made in.
std::function<void(bool)> &lockWaitHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// Takes the row byte (type F_RDLCK or F_WRLCK) of the table file open on fd, tried without
// waiting again and again until the lock patience of this thread has passed. What fails is
// told with the table's file name: past the deadline as open at another station, a share that
// cannot lock as such.
void takeRowLock(int fd, short type, const QString &path, const QString &fileName)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock does not jump when the system time is set, so a wait can be neither cut
    // short nor stretched by it.
    const Clock::time_point started = Clock::now();
    // A shared deadline can only shorten the wait: with a patience of 3000 ms and 800 ms left of
    // the LockDeadline, the wait ends after 800 ms; with 5000 ms left it ends after 3000 ms.
    Clock::time_point deadline = started + std::chrono::milliseconds(lockPatience);
    if (scopeDeadlineNs != 0)
        deadline = std::min(deadline, Clock::time_point(std::chrono::nanoseconds(scopeDeadlineNs)));
    // Doubles after each refusal up to 50 ms: 2, 4, 8, 16, 32, 50, 50. A short write elsewhere is
    // met quickly, and a long one does not flood the share with lock calls.
    std::chrono::milliseconds pause(2);
    bool waiting = false;
    // Runs on success and on a throw alike, so a hook that was told true is told false again. A
    // lock taken at the first try never reaches the hook at all.
    auto waited = qScopeGuard([&] {
        if (waiting && lockWaitHook())
            lockWaitHook()(false);
    });
    for (;;) {
        struct flock fl
        { };
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = LockOffset;
        fl.l_len = 1;
        if (fs::lockCall(fd, F_OFD_SETLK, &fl, path) == 0)
            return;
        // Kept at once, since later calls may overwrite errno. An interrupted call says nothing
        // about who holds the byte, so it is simply tried again, without a pause.
        const int why = errno;
        if (why == EINTR)
            continue;
        if (!fs::lockHeldElsewhere(why))
            throw DbaseError(fileName + QStringLiteral(": lock failed: ")
                                 + QString::fromLocal8Bit(std::strerror(why)),
                             fs::lockFailureKind(why), fileName);
        // The deadline is looked at only after a refused try, so a patience of 0, or a shared
        // deadline already over, still gets one real attempt. In the second case the message tells
        // a wait of 0 ms rather than a negative one.
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            ++lockTimeoutCount;
            if (scopeDeadlineNs != 0)
                scopeDeadlinePassed = true;
            // The wait that ran: the patience, or what a shared deadline left of it.
            const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max(deadline, started) - started);
            throw DbaseError(fileName
                                 + QStringLiteral(": in use at another station (its lock was "
                                                  "held for %1 ms)")
                                       .arg(qint64(ran.count())),
                             DbaseErrorKind::OpenElsewhere, fileName);
        }
        if (!waiting) {
            waiting = true;
            if (lockWaitHook())
                lockWaitHook()(true);
        }
        // The cast drops fractions, so 0.4 ms left becomes 0; the floor of 1 ms keeps the loop
        // from spinning without sleep until the deadline. The pause is also cut to what is left,
        // so the last try comes close to the deadline and not up to 50 ms after it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        QThread::msleep(ulong(std::max<qint64>(1, std::min(pause, left).count())));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Frees the row byte alone; the open mark held through the same descriptor lies at another offset
// and stays.
void dropRowLock(int fd, const QString &path)
{
    struct flock fl
    { };
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockOffset;
    fl.l_len = 1;
    fs::lockCall(fd, F_OFD_SETLK, &fl, path);
}

// Called by refreshAllRows after each piece is read and before it is compared with the kept rows,
// the moment when a change to the file matters most.
std::function<void()> &readHook()
{
    static std::function<void()> hook;
    return hook;
}

// Asked by writeAt before each piece it writes; an answer of false makes that write fail as EIO.
// The writes of restoreAt never ask.
std::function<bool()> &writeFaultHook()
{
    static std::function<bool()> hook;
    return hook;
}

// The full-disk seam: bytes the table and memo writes may still put down (negative: no limit).
int64_t &spaceLeft()
{
    static int64_t left = -1;
    return left;
}

// Writes that put a file back as it was: never through the seams, which stand for a full disk
// (these writes only overwrite bytes the file already has).
bool restoreAt(int fd, const char *data, std::size_t size, uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes counts as failed too; going round again could loop for ever.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Weak pointers, so the registry never keeps a table open by itself. The key is the canonical
// path, which makes every spelling of a file, links included, lead to the same Table.
std::map<QString, std::weak_ptr<Table>> &registry()
{
    static std::map<QString, std::weak_ptr<Table>> tables;
    return tables;
}

// Tables whose last cursor closed, kept for a cheap reopen (see Table::park). Made after the
// registry, so it goes first at exit while the registry is still there.
std::vector<std::shared_ptr<Table>> &parkedTables()
{
    registry();
    static std::vector<std::shared_ptr<Table>> tables;
    return tables;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int64_t mtimeNs(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Fills the whole buffer or throws. pread leaves the descriptor's position alone and may return
// fewer bytes than asked, hence the loop; an end of file before the buffer is full is told as
// damage, not as a read error.
void readAt(int fd, char *out, std::size_t size, uint64_t offset, const QString &what)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw DbaseError(what + QStringLiteral(": read failed: ") + errnoText(),
                             FailureKind::IoError, QFileInfo(what).fileName());
        if (n == 0)
            throw DbaseError(what + QStringLiteral(": file cut short"), FailureKind::Damaged,
                             QFileInfo(what).fileName());
        done += std::size_t(n);
    }
}

// Large tables are read whole into fresh memory; faulting it in 4 KiB pages costs more than the
// read itself on some machines, so ask for large pages where the system offers them.
void preferLargePages([[maybe_unused]] char *data, [[maybe_unused]] std::size_t size)
{
#ifdef MADV_HUGEPAGE
    // Large is 2 MiB. Below 4 MiB the rounding could leave no whole large page, so the hint is not
    // worth the call.
    constexpr std::uintptr_t Large = std::uintptr_t(2) << 20;
    if (size < 2 * Large)
        return;
    // The start is rounded up and the end down, so only large pages lying wholly inside the buffer
    // are asked for. A buffer from 3 MiB to 13 MiB gives the range 4 to 12 MiB.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + Large - 1) & ~(Large - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(Large - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // a hint only
#endif
}

// Columns of these types are ordered by a 64-bit key; the others by their folded bytes. The index
// building, the comparisons and the probes all divide the columns by this one test.
bool isNumericPart(FieldType t)
{
    return t == FieldType::Numeric || t == FieldType::Float || t == FieldType::Date;
}

// A blank or unreadable value becomes INT64_MIN, so it sorts before every other number. The probes
// use the same value for null, which is how a search for null finds those rows.
int64_t numericKey(const FieldInfo &f, const char *record)
{
    if (f.type == FieldType::Date) {
        const auto d = format::parseDateKey(record + f.offset);
        return d ? *d : INT64_MIN;
    }
    const auto v = format::parseNumber(record + f.offset, f.width);
    return v ? *v : INT64_MIN;
}

// One counter for the whole process, not one per table: a generation remembered from a table since
// closed can never match one of the table opened after it.
uint64_t nextTableGeneration()
{
    static std::atomic<uint64_t> last {0};
    return ++last;
}

// The sorts of the indexes spend their time here: equal bytes fold alike, so only differing
// bytes are looked up.
int compareFolded(const unsigned char *fold, const char *a, const char *b, int width)
{
    for (int i = 0; i < width; ++i) {
        if (a[i] == b[i])
            continue;
        // The bytes are taken as unsigned, so those above 0x7F sort after the ASCII ones, as
        // memcmp sorts them in buildIndex. Two different bytes that fold alike count as equal, and
        // the comparison goes on.
        const unsigned char fa = fold[static_cast<unsigned char>(a[i])];
        const unsigned char fb = fold[static_cast<unsigned char>(b[i])];
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    return 0;
}

} // namespace

// An empty function takes the hook away, since writeAt tests it before calling.
void setTableWriteFaultHook(std::function<bool()> hook)
{
    writeFaultHook() = std::move(hook);
}

void setTableReadHook(std::function<void()> hook)
{
    readHook() = std::move(hook);
}

// With 10 bytes left, a write of 25 puts down 10 and then fails with ENOSPC, leaving a partly
// written file as a disk that fills midway does. A negative value lifts the limit.
void setTableSpaceLeft(int64_t bytes)
{
    spaceLeft() = bytes;
}

Table::Table(const QString &path, const QString &canonical)
    : m_path(path)
    , m_canonical(canonical)
    , m_fileName(QFileInfo(path).fileName())
    , m_generation(nextTableGeneration())
{ }

// Closing the descriptors also gives up the locks held through them. The registry entry goes only
// if it is expired: when a newer Table already stands under the same path, that entry is live and
// must stay.
Table::~Table()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_memoFd >= 0)
        ::close(m_memoFd);
    auto &reg = registry();
    auto it = reg.find(m_canonical);
    if (it != reg.end() && it->second.expired())
        reg.erase(it);
}

// Gives the one shared Table of a file: the live one, a parked one that still fits, or one read
// afresh. A caller that finds the table already in use gets it as it was first opened; its schema
// is not compared then.
std::shared_ptr<Table> Table::open(const QString &path, const TableSchema *schema)
{
    const QFileInfo info(path);
    {
        // New tables whose move into this folder was interrupted are put in place first, once
        // their maker is gone; while another station moves them no table of the folder opens.
        QString why;
        bool heldElsewhere = false;
        DbaseErrorKind kind = DbaseErrorKind::Other;
        // Comes before the file is looked for, because finishing the move may be what puts it
        // there. It also drops parked tables of the files it replaces, so the lookup below cannot
        // hand out one of those.
        if (!finishAbandonedStagedTables(info.absolutePath(), &why, &heldElsewhere, &kind)) {
            if (heldElsewhere)
                throw DbaseError(
                    info.fileName()
                        + QStringLiteral(": the table is being made again at another station"),
                    DbaseErrorKind::BeingRemade, info.fileName());
            throw DbaseError(why, kind, info.fileName());
        }
    }
    if (!info.isFile())
        throw DbaseError(path + QStringLiteral(": table file not found"), DbaseErrorKind::NotFound,
                         info.fileName());
    const QString canonical = info.canonicalFilePath();
    auto &reg = registry();
    auto it = reg.find(canonical);
    if (it != reg.end()) {
        if (auto shared = it->second.lock()) {
            if (!shared->m_parked)
                return shared;
            // Out of the parked list before anything else, since a table handed to a cursor must
            // not be closed by later parking. shared keeps it alive meanwhile.
            auto &parked = parkedTables();
            parked.erase(std::remove(parked.begin(), parked.end(), shared), parked.end());
            shared->m_parked = false;
            // Parking gave up the open mark, so it is taken again first; only then can no other
            // station begin to replace the file while reusableFor() checks it. When either fails,
            // openFiles() below opens the file anew and tells what is wrong, if it still is.
            if (setOpenMark(shared->m_fd, F_RDLCK, shared->m_path) && shared->reusableFor(schema))
                return shared;
            // Normally the last reference: the descriptors close here and the destructor erases
            // the registry entry, so the iterator it must not be used after this line.
            shared.reset(); // read afresh below
        }
    }
    // Held by a shared_ptr before its files are opened, so a throw from openFiles() closes
    // whatever was opened. It enters the registry only after that call has succeeded.
    std::shared_ptr<Table> table(new Table(path, canonical));
    table->openFiles(schema);
    if (schema)
        table->m_openedWith = *schema;
    reg[canonical] = table;
    return table;
}

// Decides whether a parked table may be handed out again. The checks go from cheap to dear, and
// the last one brings the rows up to date; false costs only a full read, never a failed open.
bool Table::reusableFor(const TableSchema *schema)
{
    // The schema must match because it renamed the columns and defined the tags when the table was
    // opened. The first test also makes the dereference sound: with a schema given, m_openedWith
    // holds one.
    if (m_openedWith.has_value() != (schema != nullptr) || (schema && *m_openedWith != *schema))
        return false;
    // The same file (not one written in its place), still as writable as it was.
    struct stat st
    { };
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0
        || uint64_t(st.st_ino) != m_stamp.inode)
        return false;
    // Access may have been withdrawn while the table was parked, and the open descriptor would not
    // show it. AT_EACCESS asks for the effective user, the one an open would be judged by.
    if (!m_readOnly
        && ::faccessat(AT_FDCWD, QFile::encodeName(m_path).constData(), W_OK, AT_EACCESS) != 0)
        return false;
    // The memo file can be replaced apart from the table, so the open descriptor and the path must
    // still lead to the same device and inode.
    if (m_memoFd >= 0) {
        struct stat open
        {
        }, named {};
        if (::fstat(m_memoFd, &open) != 0
            || ::stat(QFile::encodeName(m_memoPath).constData(), &named) != 0
            || open.st_ino != named.st_ino || open.st_dev != named.st_dev)
            return false;
    }
    try {
        // Takes in what other stations wrote while the table was parked.
        refreshIfChanged();
    } catch (const DbaseError &) {
        return false;
    }
    return true;
}

// Takes the reference by value, so the caller must move its own in: a copy kept outside makes the
// count 2 and the table is not parked. When it is refused here, the table simply closes with its
// last reference.
void Table::park(std::shared_ptr<Table> table)
{
    // Only a table no other cursor shares, and never in the middle of a write.
    if (!table || table.use_count() > 1 || table->m_lockDepth > 0 || table->m_readLockDepth > 0)
        return;
    // At most four stay. Parking a fifth drops the oldest, which closes its files unless something
    // else still refers to it.
    constexpr std::size_t Kept = 4;
    auto &parked = parkedTables();
    table->m_parked = true;
    setOpenMark(table->m_fd, F_UNLCK, table->m_path); // a parked table counts as closed
    parked.push_back(std::move(table));
    if (parked.size() > Kept)
        parked.erase(parked.begin());
}

// Closes a parked table so that its file can be moved, replaced or deleted without an old
// descriptor staying behind. A table in use is not in the parked list and is not affected; callers
// ask findOpen() about that.
void Table::dropParked(const QString &path)
{
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a file that does not exist, so the absolute path stands in
    // for one already gone.
    const QString canonical = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    auto &parked = parkedTables();
    parked.erase(std::remove_if(
                     parked.begin(), parked.end(),
                     [&](const std::shared_ptr<Table> &t) { return t->m_canonical == canonical; }),
                 parked.end());
}

// A parked table counts as closed here, as it does for other stations. The result is a real
// reference: while it is kept, park() refuses the table.
std::shared_ptr<Table> Table::findOpen(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return nullptr;
    auto &reg = registry();
    auto it = reg.find(info.canonicalFilePath());
    if (it == reg.end())
        return nullptr;
    auto shared = it->second.lock();
    return shared && !shared->m_parked ? shared : nullptr;
}

// Opens the file, marks it as open, reads every row under the shared row lock, then ties the
// columns to the schema and opens the memo file. Any failure throws and leaves the closing to the
// destructor.
void Table::openFiles(const TableSchema *schema)
{
    const QByteArray native = QFile::encodeName(m_path);
    m_fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    // Only a refusal of write access falls back to reading; a missing file or a failing disk is
    // told as such. From here on m_readOnly makes the writes refuse before they try a lock.
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        m_readOnly = true;
    }
    if (m_fd < 0) {
        const int why = errno;
        throw DbaseError(m_path + QStringLiteral(": cannot open: ") + errnoText(),
                         failureKindOfErrno(why), m_fileName);
    }
    // Held until the table is parked or closed. It is taken before the first read, so a station
    // that holds the byte exclusively to replace the tables keeps this one from loading rows about
    // to vanish.
    if (!setOpenMark(m_fd, F_RDLCK, m_path)) {
        // Only a lock held elsewhere is a replacement at work; a share that cannot lock is told
        // as such.
        const int why = errno;
        if (!fs::lockHeldElsewhere(why))
            throw DbaseError(m_fileName + QStringLiteral(": lock failed: ")
                                 + QString::fromLocal8Bit(std::strerror(why)),
                             fs::lockFailureKind(why), m_fileName);
        throw DbaseError(m_fileName
                             + QStringLiteral(": the table is being made again at another station"),
                         DbaseErrorKind::BeingRemade, m_fileName);
    }

    {
        // Read under the shared lock so another station's append is never seen half done.
        takeRowLock(m_fd, F_RDLCK, m_path, m_fileName);
        // Set only after the lock was taken: when takeRowLock throws there is nothing to release.
        auto release = qScopeGuard([&] { dropRowLock(m_fd, m_path); });
        struct stat before
        { };
        // The file's size and time must be taken before the rows are read; stampIfUnmoved()
        // compares them with those after it to learn whether the rows can be relied on.
        statFile(&before);
        readAll();
        stampIfUnmoved(before, m_header.recordCount, m_header.changeCounter);
    }

    // Names: the schema's names stand for the on-disk ones; every column must be there.
    if (schema) {
        // Runs parallel to schema->fields: entry i is the name that field i has on disk. The
        // search goes by name, so the order of the columns in the file is free, and columns the
        // schema does not know stay under their own names.
        const QStringList disk = diskFieldNames(schema->fields);
        for (qsizetype i = 0; i < schema->fields.size(); ++i) {
            const FieldDef &def = schema->fields.at(i);
            auto found = std::find_if(
                m_header.fields.begin(), m_header.fields.end(), [&](const FieldInfo &f) {
                    return f.diskName.compare(disk.at(i), Qt::CaseInsensitive) == 0;
                });
            if (found == m_header.fields.end())
                throw DbaseError(
                    m_fileName
                    + QStringLiteral(": column %1 (%2) missing").arg(def.name, disk.at(i)));
            if (found->type != def.type)
                throw DbaseError(m_fileName
                                 + QStringLiteral(": column %1 has type %2")
                                       .arg(def.name)
                                       .arg(QChar::fromLatin1(found->typeChar)));
            // Changes the name in memory only; diskName keeps the one in the file, and
            // fieldIndex() accepts both.
            found->name = def.name;
        }
    }
    for (const FieldInfo &f : m_header.fields) {
        // Made after the renaming above, so that m_fieldKeys holds the schema's names. Both lists
        // follow the order of m_header.fields and hold lower case, so a lookup lowers its argument
        // once.
        m_fieldKeys.push_back(f.name.toLower());
        m_diskKeys.push_back(f.diskName.toLower());
    }
    if (schema) {
        for (const IndexDef &ix : schema->indexes) {
            std::vector<int> cols;
            // An index on "A;B" becomes the column numbers of A and B in that order. Nothing is
            // sorted here: index() builds an index when it is first asked for, so an unused tag
            // costs nothing.
            for (const QString &name : ix.fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const int c = fieldIndex(name.trimmed());
                if (c < 0)
                    throw DbaseError(
                        m_fileName
                        + QStringLiteral(": index %1 names no column %2").arg(ix.tag, name));
                cols.push_back(c);
            }
            m_tags.emplace_back(ix.tag, cols);
        }
    }

    if (m_header.hasMemo()) {
        const QFileInfo info(m_path);
        const QString base = info.completeBaseName();
        const auto memo = fs::findExisting(info.absolutePath(), base + QStringLiteral(".dbt"));
        if (!memo)
            throw DbaseError(m_fileName + QStringLiteral(": memo file %1.dbt missing").arg(base));
        m_memoPath = *memo;
        const QByteArray memoNative = QFile::encodeName(m_memoPath);
        // Opened with the same access as the table, so a read-only table never holds a writable
        // memo file.
        m_memoFd = ::open(memoNative.constData(), (m_readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (m_memoFd < 0) {
            const int why = errno;
            throw DbaseError(m_memoPath + QStringLiteral(": cannot open: ") + errnoText(),
                             failureKindOfErrno(why), QFileInfo(m_memoPath).fileName());
        }
        if (m_header.version != format::VersionDbase3Memo) {
            struct stat st
            { };
            ::fstat(m_memoFd, &st);
            // The block size stands in bytes 20 and 21, low byte first: 00 02 gives 512. A file
            // too short to hold it, or a value below 32, leaves the default, and so does a dBASE
            // III memo, which is not asked.
            if (st.st_size >= 22) {
                char h[22];
                readAt(m_memoFd, h, sizeof h, 0, m_memoPath);
                const int bs = bytes::getLe16(h + 20);
                if (bs >= 32)
                    m_memoBlockSize = bs;
            }
        }
    }
}

void Table::statFile(struct stat *st) const
{
    if (::fstat(m_fd, st) != 0)
        throw DbaseError(m_path + QStringLiteral(": ") + errnoText());
}

// Declares the kept rows equal to the file as it is now. Call it only under the write lock, with
// the rows and the header in memory matching what was written; otherwise a later refresh would
// take old rows for current ones.
void Table::rememberStamp()
{
    struct stat st
    { };
    statFile(&st);
    m_stamp.count = m_header.recordCount;
    m_stamp.counter = m_header.changeCounter;
    m_stamp.size = int64_t(st.st_size);
    m_stamp.mtimeNs = mtimeNs(st);
    m_stamp.inode = uint64_t(st.st_ino);
    m_stamp.set = true;
}

// The stamp for rows that were just read, with before taken ahead of the read. Anything that moved
// meanwhile leaves it unset, and then refreshIfChanged() neither stops early nor takes a quick
// road, but compares every row.
void Table::stampIfUnmoved(const struct stat &before, uint32_t count, uint32_t counter)
{
    struct stat now
    { };
    statFile(&now);
    char fixed[format::FixedHeaderSize];
    readAt(m_fd, fixed, sizeof fixed, 0, m_fileName);
    m_stamp.inode = uint64_t(now.st_ino); // the open file's, whatever its rows
    // A writer that ignores the lock may have written while the rows were read.
    if (now.st_size != before.st_size || mtimeNs(now) != mtimeNs(before)
        || now.st_ino != before.st_ino || bytes::getLe32(fixed + 4) != count
        || bytes::getLe32(fixed + 16) != counter) {
        m_stamp.set = false;
        return;
    }
    m_stamp.count = count;
    m_stamp.counter = counter;
    m_stamp.size = int64_t(before.st_size);
    m_stamp.mtimeNs = mtimeNs(before);
    m_stamp.set = true;
}

void Table::readAll()
{
    struct stat st
    { };
    statFile(&st);
    // Asked before readHeader(), which fills m_descriptors: null means that no header of this file
    // was taken yet.
    const bool first = m_descriptors.isNull();
    const HeaderInfo parsed = readHeader(uint64_t(st.st_size));
    if (first) {
        m_header = parsed;
    } else {
        m_header.recordCount = parsed.recordCount;
        m_header.changeCounter = parsed.changeCounter;
        m_header.changedRecord = parsed.changedRecord;
    }
    // Sized before the read, which fills the buffer in place. The large-page hint comes between
    // the two, because it helps only pages not touched yet.
    m_records.resize(qsizetype(m_header.recordCount) * m_header.recordLength);
    preferLargePages(m_records.data(), std::size_t(m_records.size()));
    if (m_header.recordCount > 0)
        readRecords(0, m_header.recordCount);
}

// Reads the fixed part first to learn the header's length, then the whole header. The members are
// set only after every check has passed, so a throw leaves the known columns and fixed header as
// they were.
HeaderInfo Table::readHeader(uint64_t size)
{
    if (size < uint64_t(format::FixedHeaderSize))
        throw DbaseError(m_fileName + QStringLiteral(": file too short for a table header"));
    QByteArray fixed(format::FixedHeaderSize, '\0');
    readAt(m_fd, fixed.data(), std::size_t(fixed.size()), 0, m_fileName);
    const uint32_t headerLength = bytes::getLe16(fixed.constData() + 8);
    // Never shorter than the fixed part, so parseHeader() gets a complete one to judge even when
    // the file claims a length of, say, 10 bytes.
    QByteArray header(qsizetype(std::max<uint32_t>(headerLength, format::FixedHeaderSize)), '\0');
    if (headerLength > size)
        throw DbaseError(m_fileName
                         + QStringLiteral(": header length %1 beyond the end of the "
                                          "file (%2 bytes)")
                               .arg(headerLength)
                               .arg(size));
    readAt(m_fd, header.data(), std::size_t(header.size()), 0, m_fileName);
    HeaderInfo parsed
        = format::parseHeader(header.constData(), std::size_t(header.size()), size, m_fileName);
    // Compared byte for byte with those of the first read. Offsets, widths and indexes all rest on
    // them, so rows of another layout must never be mixed with the kept ones.
    const QByteArray descriptors = header.mid(format::FixedHeaderSize);
    if (!m_descriptors.isNull() && descriptors != m_descriptors)
        throw DbaseError(m_fileName
                         + QStringLiteral(": its columns were changed by another program; "
                                          "reopen the table"));
    m_descriptors = descriptors;
    m_fixedHeader = header.left(format::FixedHeaderSize);
    return parsed;
}

// Rows from up to but not including to, counted from 0; m_records must already reach to. With a
// header of 321 bytes and rows of 100, rows 2 to 5 are 300 bytes read from file offset 521 to
// buffer offset 200.
void Table::readRecords(uint32_t from, uint32_t to)
{
    const uint64_t len = m_header.recordLength;
    readAt(m_fd, m_records.data() + qsizetype(from * len), std::size_t((to - from) * len),
           m_header.headerLength + from * len, m_fileName);
}

// The schema's names are tried for all columns before any disk name, so when one column's name
// equals another's disk name, the former wins. Gives -1 for an unknown name.
int Table::fieldIndex(const QString &name) const
{
    const QString key = name.toLower();
    for (std::size_t i = 0; i < m_fieldKeys.size(); ++i) {
        if (m_fieldKeys[i] == key)
            return int(i);
    }
    for (std::size_t i = 0; i < m_diskKeys.size(); ++i) {
        if (m_diskKeys[i] == key)
            return int(i);
    }
    return -1;
}

std::optional<std::vector<int>> Table::tagFields(const QString &tag) const
{
    for (const auto &t : m_tags) {
        if (t.first.compare(tag, Qt::CaseInsensitive) == 0)
            return t.second;
    }
    return std::nullopt;
}

// Brings the kept rows up to the file at the least cost. A look without the lock settles the usual
// case of no change; otherwise the header is read again under the lock and the counters decide how
// much to read. Listeners are told before it returns.
void Table::refreshIfChanged()
{
    struct stat st
    { };
    statFile(&st);
    char fixed[format::FixedHeaderSize];
    readAt(m_fd, fixed, sizeof fixed, 0, m_fileName);
    uint32_t count = bytes::getLe32(fixed + 4);
    uint32_t counter = bytes::getLe32(fixed + 16);
    if (m_stamp.set && count == m_stamp.count && counter == m_stamp.counter
        && int64_t(st.st_size) == m_stamp.size && mtimeNs(st) == m_stamp.mtimeNs)
        return;

    // Read under a shared lock so no station's write is seen half done.
    const bool takeReadLock = m_lockDepth == 0;
    // Not taken under a write lock: both would be locks of the same open file, so asking for the
    // shared one would turn the exclusive one into it, and dropping it at the end would leave the
    // writer with no lock.
    if (takeReadLock)
        takeRowLock(m_fd, F_RDLCK, m_path, m_fileName);
    auto release = qScopeGuard([&] {
        if (takeReadLock)
            dropRowLock(m_fd, m_path);
    });
    // Read again because another station may have written between the first look and the lock; the
    // values from before it decide nothing further.
    statFile(&st);
    readAt(m_fd, fixed, sizeof fixed, 0, m_fileName);
    count = bytes::getLe32(fixed + 4);
    counter = bytes::getLe32(fixed + 16);
    const uint32_t changedRecord = bytes::getLe32(fixed + 20);
    const uint32_t old = m_header.recordCount;
    const uint64_t len = m_header.recordLength;
    // A table written over in place by one of another layout: its rows cannot be read with
    // the columns known here.
    const auto columnsChanged = [&] {
        if (bytes::getLe16(fixed + 8) != m_header.headerLength
            || bytes::getLe16(fixed + 10) != m_header.recordLength)
            return true;
        const uint64_t end = uint64_t(format::FixedHeaderSize) + uint64_t(m_descriptors.size());
        if (end > uint64_t(st.st_size))
            return true;
        QByteArray descriptors(m_descriptors.size(), '\0');
        readAt(m_fd, descriptors.data(), std::size_t(descriptors.size()), format::FixedHeaderSize,
               m_fileName);
        return descriptors != m_descriptors;
    };
    // Worked out in 64 bits, as rows times length can pass 4 GiB.
    const bool beyondTheEnd
        = uint64_t(m_header.headerLength) + uint64_t(count) * len > uint64_t(st.st_size);
    // A counter that moved by exactly one is the ordinary sign of another station's write, so the
    // columns are not read again then. In the other cases they are compared first, so that a file
    // of another layout is told as changed columns and not as a wrong row count.
    if ((beyondTheEnd || !m_stamp.set || counter != m_stamp.counter + 1) && columnsChanged())
        throw DbaseError(m_fileName
                         + QStringLiteral(": its columns were changed by another program; "
                                          "reopen the table"));
    if (beyondTheEnd)
        throw DbaseError(
            m_fileName + QStringLiteral(": record count %1 beyond the end of the file").arg(count));

    // The quick roads only from rows known to be the file's as the stamp says.
    const bool oneWrite = m_stamp.set && counter == m_stamp.counter + 1
        && ((count == old + 1 && changedRecord == count)
            || (count == old && changedRecord >= 1 && changedRecord <= old));
    std::vector<uint32_t> touched;
    std::vector<uint64_t> columns; // per touched row
    if (oneWrite) {
        // The header counts rows from 1, the code from 0. With 100 rows kept, a count of 101 and
        // changed record 101 is an append of row 100; a count of 100 and changed record 7 is a
        // rewrite of row 6.
        const uint32_t rec = changedRecord - 1;
        if (rec < old) {
            QByteArray bytes(qsizetype(len), '\0');
            readAt(m_fd, bytes.data(), std::size_t(len), m_header.headerLength + rec * len,
                   m_fileName);
            columns.push_back(rewriteRecord(rec, bytes.constData()));
        } else {
            // The row and the new count must be in place before indexInsert(), which reads the
            // row's bytes and sizes the numeric keys by the count.
            m_records.resize(qsizetype(count) * qsizetype(len));
            m_header.recordCount = count;
            readRecords(old, count);
            indexInsert(rec);
            columns.push_back(0);
        }
        m_header.recordCount = count;
        m_header.changeCounter = counter;
        m_header.changedRecord = changedRecord;
        std::memcpy(m_fixedHeader.data(), fixed, sizeof fixed);
        touched.push_back(rec);
        // The stamp comes before changed(): a listener may use the table again, and its refresh
        // must find the stamp already current.
        stampIfUnmoved(st, count, counter);
        changed(touched, false, std::move(columns));
        return;
    }
    // Rows only appended (one change counted per row, the last row the last changed): read
    // those rows alone.
    if (m_stamp.set && count > old && counter - m_stamp.counter == count - old
        && changedRecord == count) {
        // Example: 100 rows become 103, the counter goes from 40 to 43 and the last changed record
        // is 103, so three appends explain it all. Had a row been edited too, the counter would
        // stand at 44 and every row would be compared.
        m_records.resize(qsizetype(count) * qsizetype(len));
        m_header.recordCount = count;
        readRecords(old, count);
        m_header.changeCounter = counter;
        m_header.changedRecord = changedRecord;
        std::memcpy(m_fixedHeader.data(), fixed, sizeof fixed);
        for (uint32_t rec = old; rec < count; ++rec)
            touched.push_back(rec);
        indexUpdate(touched);
        stampIfUnmoved(st, count, counter);
        changed(touched, false, std::vector<uint64_t>(touched.size(), 0));
        return;
    }
    // Anything else: every row is compared with the file's.
    refreshAllRows(st);
}

// Takes over a file with fewer rows. Rows have moved to other numbers, so nothing kept by row
// number holds: the indexes are built again and the listeners get a reset instead of a list of
// rows.
void Table::readPacked(const HeaderInfo &parsed)
{
    const uint32_t count = parsed.recordCount;
    const std::size_t len = m_header.recordLength;
    // Read into a buffer of its own and swapped in afterwards, so a failed read leaves the kept
    // rows and their count as they were.
    QByteArray rows(qsizetype(count) * qsizetype(len), Qt::Uninitialized);
    if (count > 0)
        readAt(m_fd, rows.data(), std::size_t(count) * len, m_header.headerLength, m_fileName);
    m_records.swap(rows);
    m_header.recordCount = count;
    m_header.changeCounter = parsed.changeCounter;
    m_header.changedRecord = parsed.changedRecord;
    for (auto &entry : m_indexes)
        buildIndex(*entry.second);
    changed({}, true);
}

// Compares all kept rows with the file, takes those that differ and then the new ones at the end.
// before must have been taken under the same lock, ahead of this read.
void Table::refreshAllRows(const struct stat &before)
{
    // Set again below only when the file did not move under the read.
    m_stamp.set = false;
    const uint32_t old = m_header.recordCount;
    const HeaderInfo parsed = readHeader(uint64_t(before.st_size));
    const uint32_t count = parsed.recordCount;
    const std::size_t len = m_header.recordLength;
    // Fewer rows than kept (a pack): the rows are read whole, the indexes made again, and every
    // view with them.
    if (count < old) {
        readPacked(parsed);
        stampIfUnmoved(before, parsed.recordCount, parsed.changeCounter);
        return;
    }
    const uint32_t common = old;
    // The file is read a piece at a time into a buffer that stays in the processor's cache, and
    // only the rows that differ are copied. The first few move in the indexes one by one; past
    // them, the others are merged into the indexes at the end.
    constexpr std::size_t PieceBytes = 256 * 1024, FewMoves = 256, Page = 4096;
    // Rows of 200 bytes give 1310 to a piece; a row is never split between two pieces.
    const std::size_t pieceRows = std::max<std::size_t>(1, PieceBytes / len);
    // The system copies file pages into a buffer that starts on a page several times faster
    // than into one a few bytes off.
    if (m_chunk.size() < qsizetype(pieceRows * len + Page))
        m_chunk.resize(qsizetype(pieceRows * len + Page));
    // Steps forward to the next page start: an address 16 bytes into a page moves by 4080, one on
    // a page start by 0. The extra page in the buffer's size makes room for this.
    char *const buffer = m_chunk.data()
        + (Page - reinterpret_cast<std::uintptr_t>(m_chunk.constData()) % Page) % Page;
    std::vector<uint32_t> touched, merged;
    std::vector<uint64_t> columns;
    // What was taken so far stands in the indexes and is told (also when a read failed on the
    // way: the rows not compared yet are compared at the next refresh).
    const auto settle = [&] {
        // Merges before telling: a listener that searches an index must find the rows already in
        // their new places.
        indexUpdate(merged);
        if (!touched.empty())
            changed(touched, false, std::move(columns));
    };
    try {
        char *records = m_records.data();
        for (uint32_t from = 0; from < common; from += uint32_t(pieceRows)) {
            const auto n = uint32_t(std::min<std::size_t>(pieceRows, common - from));
            readAt(m_fd, buffer, std::size_t(n) * len, m_header.headerLength + uint64_t(from) * len,
                   m_fileName);
            if (readHook())
                readHook()();
            // Most pieces hold no change: one compare for all their rows.
            if (std::memcmp(records + qsizetype(from) * qsizetype(len), buffer,
                            std::size_t(n) * len)
                == 0)
                continue;
            const char *piece = buffer;
            for (uint32_t i = 0; i < n; ++i, piece += len) {
                const uint32_t rec = from + i;
                char *kept = records + qsizetype(rec) * qsizetype(len);
                if (std::memcmp(kept, piece, len) == 0)
                    continue;
                touched.push_back(rec);
                // Once a row has gone to merged, its bytes no longer match its place in the
                // indexes, and a binary search could go astray. So after the limit no further row
                // goes through rewriteRecord(); indexUpdate() takes the merged ones out by number
                // instead.
                if (touched.size() <= FewMoves) {
                    columns.push_back(rewriteRecord(rec, piece));
                } else {
                    // Must run before the copy below, while the old bytes are still there to
                    // compare.
                    columns.push_back(differingColumns(kept, piece));
                    std::memcpy(kept, piece, len);
                    merged.push_back(rec);
                }
            }
        }
        if (count > old) {
            // The kept rows grow in place; the new ones are read straight into them.
            m_records.resize(qsizetype(count) * qsizetype(len));
            try {
                readRecords(old, count);
            } catch (const DbaseError &) {
                // Back to the kept row count, so that m_records and m_header.recordCount agree
                // again before the failure is handled.
                m_records.resize(qsizetype(old) * qsizetype(len));
                throw;
            }
        }
    } catch (const DbaseError &) {
        // Rows already copied would otherwise stand in m_records while the indexes and the views
        // still show the old ones.
        settle();
        // A file that became shorter under the read (packed by a writer that ignores the lock)
        // is read whole as it is now; the stamp stays unset, so the next look compares again.
        bool packed = false;
        try {
            struct stat now
            { };
            statFile(&now);
            const HeaderInfo again = readHeader(uint64_t(now.st_size));
            // Only a smaller count explains the failure as a pack. Otherwise, or when this second
            // try fails too, the first error goes on to the caller.
            if (again.recordCount < m_header.recordCount) {
                readPacked(again);
                packed = true;
            }
        } catch (const DbaseError &) { }
        if (!packed)
            throw;
        return;
    }
    // The new count comes before settle(), because indexUpdate() sizes its marks and the numeric
    // keys by it, and merged now holds the new rows.
    m_header.recordCount = count;
    m_header.changeCounter = parsed.changeCounter;
    m_header.changedRecord = parsed.changedRecord;
    for (uint32_t rec = old; rec < count; ++rec) {
        touched.push_back(rec);
        columns.push_back(0);
        merged.push_back(rec);
    }
    // Set before settle() tells the listeners, who may come back into the table.
    stampIfUnmoved(before, count, parsed.changeCounter);
    settle();
}

uint64_t Table::columnBits(const std::vector<int> &fields)
{
    uint64_t bits = 0;
    for (const int f : fields)
        bits |= columnBit(f);
    return bits;
}

// Compares the raw bytes of each column. The deletion flag at byte 0 belongs to no column, so a
// row that was only deleted gives 0; rewriteRecord() looks at the flag itself.
uint64_t Table::differingColumns(const char *a, const char *b) const
{
    uint64_t bits = 0;
    for (std::size_t i = 0; i < m_header.fields.size(); ++i) {
        const FieldInfo &f = m_header.fields[i];
        if (std::memcmp(a + f.offset, b + f.offset, std::size_t(f.width)) != 0)
            bits |= columnBit(int(i));
    }
    return bits;
}

// Builds the index from the kept rows at the first request and keeps it up to date from then on.
// The map holds pointers, so a reference given out stays valid when other indexes are added.
Table::Index &Table::index(const std::vector<int> &fields)
{
    auto it = m_indexes.find(fields);
    if (it != m_indexes.end())
        return *it->second;
    auto ix = std::make_unique<Index>();
    ix->fields = fields;
    for (int f : fields) {
        if (this->field(f).type == FieldType::Memo)
            throw DbaseError(
                m_fileName
                + QStringLiteral(": memo column %1 cannot be indexed").arg(this->field(f).name));
    }
    buildIndex(*ix);
    Index &ref = *ix;
    m_indexes.emplace(fields, std::move(ix));
    return ref;
}

// Any index that starts with the column also orders the rows by it, so none is built if one
// exists. Column lists compare item by item: {3} comes before {3, 1} and that before {4}, so the
// first entry not below {3} is the one to test.
Table::Index &Table::leadingIndex(int fieldNo)
{
    auto it = m_indexes.lower_bound(std::vector<int> {fieldNo});
    if (it != m_indexes.end() && !it->first.empty() && it->first.front() == fieldNo)
        return *it->second;
    return index({fieldNo});
}

void Table::buildIndex(Index &ix)
{
    const uint32_t n = m_header.recordCount;
    // One list of keys per column. That of a text column stays empty, and by this the comparisons
    // tell text from numbers.
    ix.keys.assign(ix.fields.size(), {});
    for (std::size_t p = 0; p < ix.fields.size(); ++p) {
        const FieldInfo &f = field(ix.fields[p]);
        if (!isNumericPart(f.type))
            continue;
        auto &keys = ix.keys[p];
        keys.resize(n);
        // Deleted rows get a key too, because the list is addressed by row number; only order
        // leaves them out.
        for (uint32_t r = 0; r < n; ++r)
            keys[r] = numericKey(f, record(r));
    }
    ix.order.clear();
    ix.order.reserve(n);
    for (uint32_t r = 0; r < n; ++r) {
        if (!isDeleted(r))
            ix.order.push_back(r);
    }
    // Sorted by one key per record in a buffer of their own, whose bytes compare as
    // compareRecords does: the folded character columns, the numeric ones big-endian with the
    // sign flipped, then the record number. The records are read once, in file order.
    std::size_t width = 4;
    // For a date and a text of 30 bytes this makes 4 + 8 + 30 = 42 bytes per row. Fixed widths let
    // one memcmp compare all columns at once.
    for (std::size_t p = 0; p < ix.fields.size(); ++p)
        width
            += isNumericPart(field(ix.fields[p]).type) ? 8 : std::size_t(field(ix.fields[p]).width);
    std::vector<unsigned char> keys(std::size_t(n) * width);
    for (uint32_t r = 0; r < n; ++r) {
        unsigned char *k = keys.data() + std::size_t(r) * width;
        for (std::size_t p = 0; p < ix.fields.size(); ++p) {
            if (isNumericPart(field(ix.fields[p]).type)) {
                // Flipping the sign bit makes signed numbers sort as plain bytes: INT64_MIN
                // becomes 0, -1 becomes 0x7FFF...FF and 0 becomes 0x8000...00. The high byte must
                // come first for memcmp to see it first.
                const uint64_t v = uint64_t(ix.keys[p][r]) ^ (uint64_t(1) << 63);
                for (int b = 7; b >= 0; --b)
                    *k++ = static_cast<unsigned char>(v >> (8 * b));
                continue;
            }
            const FieldInfo &f = field(ix.fields[p]);
            const char *s = record(r) + f.offset;
            for (int i = 0; i < f.width; ++i)
                *k++ = m_fold[static_cast<unsigned char>(s[i])];
        }
        // The row number at the end makes all keys different, so rows with equal columns stay in
        // file order and the result is the same at each build.
        for (int b = 3; b >= 0; --b)
            *k++ = static_cast<unsigned char>(r >> (8 * b));
    }
    auto less = [&](uint32_t a, uint32_t b) {
        return std::memcmp(keys.data() + std::size_t(a) * width,
                           keys.data() + std::size_t(b) * width, width)
            < 0;
    };
    // A table already in this order is settled by one pass over the rows.
    if (!std::is_sorted(ix.order.begin(), ix.order.end(), less))
        std::sort(ix.order.begin(), ix.order.end(), less);
}

// The order that all the binary searches rely on. It gives 0 only for a row against itself, since
// equal columns fall back to the row number, and it must agree with the byte keys of buildIndex().
int Table::compareRecords(const Index &ix, uint32_t a, uint32_t b) const
{
    for (std::size_t p = 0; p < ix.fields.size(); ++p) {
        if (!ix.keys[p].empty()) {
            const int64_t ka = ix.keys[p][a], kb = ix.keys[p][b];
            if (ka != kb)
                return ka < kb ? -1 : 1;
            continue;
        }
        const FieldInfo &f = field(ix.fields[p]);
        const int c = compareFolded(m_fold, record(a) + f.offset, record(b) + f.offset, f.width);
        if (c != 0)
            return c;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares only as many columns as the probe has, so a probe on the first of three columns gives 0
// for the whole run of rows that share its value. With a prefix of length 3, "SIL" matches
// "SILVA". The probe's text is folded already; the row's bytes are folded here.
int Table::compareProbe(const Index &ix, uint32_t rec, const Probe &probe) const
{
    for (std::size_t p = 0; p < probe.size() && p < ix.fields.size(); ++p) {
        const ProbePart &part = probe[p];
        if (!ix.keys[p].empty()) {
            const int64_t k = ix.keys[p][rec];
            const int64_t v = part.isNull ? INT64_MIN : part.number;
            if (k != v)
                return k < v ? -1 : 1;
            continue;
        }
        const FieldInfo &f = field(ix.fields[p]);
        const int n = part.prefix ? part.prefixLength : f.width;
        const char *r = record(rec) + f.offset;
        for (int i = 0; i < n && i < part.folded.size(); ++i) {
            const unsigned char a = m_fold[static_cast<unsigned char>(r[i])];
            const unsigned char b = static_cast<unsigned char>(part.folded[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
    }
    return 0;
}

// The test of compareProbe() for one column, on raw row bytes and without an index. The two must
// keep agreeing, or a row found through an index would be judged otherwise when looked at alone.
int Table::compareFieldProbe(int fieldNo, const char *rec, const ProbePart &part) const
{
    const FieldInfo &f = field(fieldNo);
    if (isNumericPart(f.type)) {
        const int64_t k = numericKey(f, rec);
        const int64_t v = part.isNull ? INT64_MIN : part.number;
        return k < v ? -1 : (k > v ? 1 : 0);
    }
    const int n = part.prefix ? part.prefixLength : f.width;
    const char *r = rec + f.offset;
    for (int i = 0; i < n && i < part.folded.size(); ++i) {
        const unsigned char a = m_fold[static_cast<unsigned char>(r[i])];
        const unsigned char b = static_cast<unsigned char>(part.folded[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// Turns a search value into the form the rows compare in, once per search rather than once per
// row. A value that cannot stand in the column throws instead of matching nothing.
ProbePart Table::makeProbePart(int fieldNo, const QVariant &value) const
{
    const FieldInfo &f = field(fieldNo);
    ProbePart part;
    switch (f.type) {
    case FieldType::Memo:
        throw DbaseError(m_fileName
                         + QStringLiteral(": memo column %1 cannot be searched").arg(f.name));
    case FieldType::Numeric:
    case FieldType::Float: {
        if (value.isNull() || value.toString().trimmed().isEmpty()) {
            part.isNull = true;
            break;
        }
        bool ok = false;
        // Whole numbers only: "12" passes, "12,5" and "abc" are refused.
        const qlonglong v = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw DbaseError(QStringLiteral("%1: '%2' is not an integer for column %3")
                                 .arg(m_fileName, value.toString(), f.name));
        part.number = v;
        break;
    }
    case FieldType::Date: {
        QDate d;
        if (value.typeId() == QMetaType::QDate) {
            d = value.toDate();
        } else {
            const auto parsed = parseDateText(value.toString());
            if (!parsed)
                throw DbaseError(QStringLiteral("%1: '%2' is not a date (dd/mm/yyyy) for "
                                                "column %3")
                                     .arg(m_fileName, value.toString(), f.name));
            d = *parsed;
        }
        // An invalid date, given or parsed, searches for the blank column. A valid one becomes a
        // number that sorts by time: 5 March 2024 is 2024 * 10000 + 3 * 100 + 5 = 20240305.
        if (!d.isValid())
            part.isNull = true;
        else
            part.number = d.year() * 10000 + d.month() * 100 + d.day();
        break;
    }
    default: {
        // Converted first and cut afterwards, because the width counts bytes of the code page.
        // Padding with blanks gives the text the form of a stored column, so a search for "AB"
        // does not match "ABC" unless a prefix is asked for.
        QByteArray bytes = platform::bytes::toCp1252(value.toString()).left(f.width);
        part.isNull = bytes.trimmed().isEmpty();
        bytes = bytes.leftJustified(f.width, ' ');
        for (char &c : bytes)
            c = char(format::foldByte(static_cast<unsigned char>(c)));
        part.folded = bytes;
        break;
    }
    }
    return part;
}

// Must run while the row still has its old bytes and keys, as the search goes by them. A row not
// found where it should be is looked for one by one, and a row that is not in the index, such as a
// deleted one, is left at that.
void Table::indexEraseFrom(Index &ix, uint32_t rec)
{
    auto it = std::lower_bound(ix.order.begin(), ix.order.end(), rec, [&](uint32_t a, uint32_t b) {
        return compareRecords(ix, a, b) < 0;
    });
    if (it == ix.order.end() || *it != rec)
        it = std::find(ix.order.begin(), ix.order.end(), rec);
    if (it != ix.order.end())
        ix.order.erase(it);
}

void Table::indexErase(uint32_t rec)
{
    for (auto &entry : m_indexes)
        indexEraseFrom(*entry.second, rec);
}

// Replaces one kept row and moves it in the indexes that need it. The order is fixed: take it out
// by the old bytes, copy the new ones, store the new keys, insert it by them. Gives the bits of
// the columns that differ.
uint64_t Table::rewriteRecord(uint32_t rec, const char *bytes)
{
    const std::size_t len = m_header.recordLength;
    char *current = m_records.data() + qsizetype(rec) * qsizetype(len);
    const uint64_t columns = differingColumns(current, bytes);
    const bool wasLive = current[0] != format::DeletedFlag;
    const bool isLive = bytes[0] != format::DeletedFlag;
    // Only the indexes whose columns changed move the row (an edit mostly changes none of
    // them: each move shifts the rows of the index behind it).
    std::vector<Index *> moving;
    for (auto &entry : m_indexes) {
        Index &ix = *entry.second;
        // A row deleted or brought back has to move in each index, even with no column changed,
        // since order holds live rows only.
        bool same = wasLive == isLive;
        for (std::size_t p = 0; same && p < ix.fields.size(); ++p) {
            const FieldInfo &f = field(ix.fields[p]);
            same = std::memcmp(current + f.offset, bytes + f.offset, std::size_t(f.width)) == 0;
        }
        if (same)
            continue;
        indexEraseFrom(ix, rec);
        moving.push_back(&ix);
    }
    std::memcpy(current, bytes, len);
    for (Index *ix : moving) {
        storeNumericKeys(*ix, rec);
        if (!isLive)
            continue;
        auto it = std::upper_bound(
            ix->order.begin(), ix->order.end(), rec,
            [&](uint32_t a, uint32_t b) { return compareRecords(*ix, a, b) < 0; });
        ix->order.insert(it, rec);
    }
    return columns;
}

// Brings many changed or new rows into each index at once. The rows must be below the record count
// and their new bytes already kept; they are removed by number, since their old places can no
// longer be searched for.
void Table::indexUpdate(const std::vector<uint32_t> &recs)
{
    if (recs.empty())
        return;
    std::vector<bool> changedRec(m_header.recordCount);
    for (const uint32_t rec : recs)
        changedRec[rec] = true;
    for (auto &entry : m_indexes) {
        Index &ix = *entry.second;
        for (const uint32_t rec : recs)
            storeNumericKeys(ix, rec);
        // The rows left are in order still; the changed ones, sorted, are merged in.
        ix.order.erase(std::remove_if(ix.order.begin(), ix.order.end(),
                                      [&](uint32_t rec) {
                                          return rec >= changedRec.size() || changedRec[rec];
                                      }),
                       ix.order.end());
        auto less = [&](uint32_t a, uint32_t b) { return compareRecords(ix, a, b) < 0; };
        // With 3 rows and an index of 200 entries, 192 is below 200 and each row is inserted by
        // itself; with 4 rows, 256 is not, and they are merged.
        if (recs.size() * 64 < ix.order.size()) {
            // A few rows: each found by a binary search (a merge would compare every row).
            for (const uint32_t rec : recs) {
                if (!isDeleted(rec))
                    ix.order.insert(std::upper_bound(ix.order.begin(), ix.order.end(), rec, less),
                                    rec);
            }
            continue;
        }
        // The border between the rows still in order and the ones added behind them. Each part
        // must be sorted by itself for the merge to work.
        const auto kept = std::ptrdiff_t(ix.order.size());
        for (const uint32_t rec : recs) {
            if (!isDeleted(rec))
                ix.order.push_back(rec);
        }
        std::sort(ix.order.begin() + kept, ix.order.end(), less);
        std::inplace_merge(ix.order.begin(), ix.order.begin() + kept, ix.order.end(), less);
    }
}

void Table::storeNumericKeys(Index &ix, uint32_t rec)
{
    for (std::size_t p = 0; p < ix.fields.size(); ++p) {
        // An empty list alone does not mean text: an index built over a table without rows has
        // empty lists for its numbers too, and those must start to fill here.
        if (ix.keys[p].empty() && !isNumericPart(field(ix.fields[p]).type))
            continue;
        auto &keys = ix.keys[p];
        // Grown to the record count at once; rows not stored yet hold INT64_MIN until their own
        // turn comes.
        if (keys.size() < m_header.recordCount)
            keys.resize(m_header.recordCount, INT64_MIN);
        keys[rec] = numericKey(field(ix.fields[p]), record(rec));
    }
}

void Table::indexInsert(uint32_t rec)
{
    for (auto &entry : m_indexes) {
        Index &ix = *entry.second;
        storeNumericKeys(ix, rec);
        if (isDeleted(rec))
            continue;
        auto it
            = std::upper_bound(ix.order.begin(), ix.order.end(), rec, [&](uint32_t a, uint32_t b) {
                  return compareRecords(ix, a, b) < 0;
              });
        ix.order.insert(it, rec);
    }
}

// Called once the rows and indexes are in their new state. Gives the table a new generation,
// remembers the change for views that catch up later, and tells the attached listeners.
void Table::changed(const std::vector<uint32_t> &touched, bool reset, std::vector<uint64_t> columns)
{
    // Without one entry per row, every column is taken as changed, which can cost a view some work
    // but never hides a change.
    if (columns.size() != touched.size())
        columns.assign(touched.size(), ~uint64_t(0));
    const uint64_t before = m_generation;
    m_generation = nextTableGeneration();
    // Remembered for the views kept over the table's rows (a cursor closed meanwhile, a filter
    // set again), so they take the changed rows alone.
    constexpr std::size_t KeptChanges = 64, KeptRows = 4096;
    // After a reset the old row numbers mean nothing, so the history goes, and touchedSince()
    // answers false for every earlier generation.
    if (reset) {
        m_changes.clear();
        m_changedRows = 0;
    } else {
        m_changes.push_back({before, touched, columns});
        m_changedRows += touched.size();
        // The oldest changes go first. A single change of 5000 rows passes the row limit alone and
        // is dropped at once, so a view then has to start over instead of catching up.
        while (!m_changes.empty() && (m_changes.size() > KeptChanges || m_changedRows > KeptRows)) {
            m_changedRows -= m_changes.front().touched.size();
            m_changes.pop_front();
        }
    }
    // Goes through a copy, because a listener may attach or detach others while it is told. The
    // check in the loop skips one that was detached meanwhile and may no longer exist.
    const std::vector<TableListener *> listeners = m_listeners;
    for (TableListener *l : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), l) == m_listeners.end())
            continue;
        m_toldColumns = columns; // again for each: a listener's own write tells its change
        l->tableChanged(touched, reset);
    }
}

// Gathers the rows changed since a generation, sorted and each once. False means that the history
// does not reach back that far, or knows no such generation, and the caller must treat every row
// as changed.
bool Table::touchedSince(uint64_t generation, std::vector<uint32_t> *rows,
                         std::vector<uint64_t> *columns) const
{
    rows->clear();
    if (columns)
        columns->clear();
    if (generation == m_generation)
        return true;
    // Each change names the generation it started from, so they form a chain: from 5 to 8 and from
    // 8 to 9, asked from 5, gives both changes, asked from 8 only the second. Numbers are skipped
    // when other tables change in between.
    auto it = std::find_if(m_changes.begin(), m_changes.end(),
                           [&](const Change &c) { return c.before == generation; });
    if (it == m_changes.end())
        return false;
    std::vector<std::pair<uint32_t, uint64_t>> all;
    for (; it != m_changes.end(); ++it) {
        for (std::size_t i = 0; i < it->touched.size(); ++i)
            all.emplace_back(it->touched[i], it->columns[i]);
    }
    // Brings the entries of one row together: changed first in column bits 1 and then in 4, it is
    // given once with 5.
    std::sort(all.begin(), all.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[rec, bits] : all) {
        if (!rows->empty() && rows->back() == rec) {
            if (columns)
                columns->back() |= bits;
            continue;
        }
        rows->push_back(rec);
        if (columns)
            columns->push_back(bits);
    }
    return true;
}

// Keeps a plain pointer and owns nothing, so a listener has to detach before it is destroyed.
void Table::attach(TableListener *listener)
{
    m_listeners.push_back(listener);
}

void Table::detach(TableListener *listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void Table::lock()
{
    // A file open for reading only takes no write lock: say why, not how the lock failed.
    if (m_readOnly)
        throw DbaseError(m_fileName + QStringLiteral(": the table is read-only"),
                         DbaseErrorKind::ReadOnly, m_fileName);
    // Only the outermost call takes the file's lock; nested ones just count. Each successful
    // lock() needs its own unlock().
    if (m_lockDepth++ > 0)
        return;
    try {
        takeRowLock(m_fd, F_WRLCK, m_path, m_fileName);
    } catch (...) {
        // Undone so that a failed lock() leaves no trace; otherwise the next call would believe
        // the lock held and write without it.
        --m_lockDepth;
        throw;
    }
}

// Frees the lock at the outermost level. A call without a matching lock() does nothing.
void Table::unlock()
{
    if (m_lockDepth == 0 || --m_lockDepth > 0)
        return;
    dropRowLock(m_fd, m_path);
}

// Asks the system to put the table and then its memo file on disk. A full disk keeps its own kind;
// any other cause is told as a failed write, even when errno alone would suggest something else.
void Table::flush()
{
    if (m_readOnly)
        return;
    // A flush that fails is a write that failed: the disk full or failing.
    const auto failed = [](const QString &what, const QString &file) {
        const int why = errno;
        const FailureKind kind = failureKindOfErrno(why);
        return DbaseError(what + QStringLiteral(": flush failed: ") + errnoText(),
                          kind == FailureKind::NoRoom ? kind : FailureKind::IoError, file);
    };
    if (::fdatasync(m_fd) != 0)
        throw failed(m_fileName, m_fileName);
    if (m_memoFd >= 0 && ::fdatasync(m_memoFd) != 0)
        throw failed(m_memoPath, QFileInfo(m_memoPath).fileName());
}

void Table::writeAt(int fd, const char *data, std::size_t size, uint64_t offset,
                    const QString &what)
{
    // Every failed write marks the table, so that a whole-table walk stops and its tables are
    // never put in place.
    const auto failed = [&] {
        const int why = errno;
        m_writeFailed = true;
        return DbaseError(what + QStringLiteral(": write failed: ")
                              + QString::fromLocal8Bit(std::strerror(why)),
                          failureKindOfErrno(why) == FailureKind::NoRoom ? FailureKind::NoRoom
                                                                         : FailureKind::IoError,
                          QFileInfo(what).fileName());
    };
    std::size_t done = 0;
    while (done < size) {
        if (writeFaultHook() && !writeFaultHook()()) {
            errno = EIO;
            throw failed();
        }
        // The limit is applied to each piece, so a write larger than the space left first puts
        // down what fits and fails at the next turn.
        std::size_t piece = size - done;
        if (spaceLeft() >= 0) {
            if (spaceLeft() == 0) {
                errno = ENOSPC;
                throw failed();
            }
            piece = std::min<std::size_t>(piece, std::size_t(spaceLeft()));
        }
        const ssize_t n = ::pwrite(fd, data + done, piece, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, and the message would otherwise show some
        // older error.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            throw failed();
        if (spaceLeft() >= 0)
            spaceLeft() -= n;
        done += std::size_t(n);
    }
}

// Call it under the write lock and after a refresh: the kept row count decides what is cut off,
// and a count out of date would remove rows that another station has just added.
void Table::repairTail()
{
    // A writer stopped between a record and the count (a crash, a kill) leaves bytes past the
    // counted rows; outside readers that read to the end marker would take them as a row.
    struct stat st
    { };
    statFile(&st);
    // With a header of 321 bytes and 10 rows of 100, the rows end at 1321. A size of 1322 with the
    // end marker as last byte is whole; 1422 holds an uncounted row and is cut back to 1322.
    const uint64_t rowsEnd
        = uint64_t(m_header.headerLength) + uint64_t(m_header.recordCount) * m_header.recordLength;
    const uint64_t size = uint64_t(st.st_size);
    if (size <= rowsEnd)
        return;
    char last = 0;
    if (size == rowsEnd + 1) {
        readAt(m_fd, &last, 1, rowsEnd, m_fileName);
        if (last == format::EndOfFile)
            return;
    }
    const char end = format::EndOfFile;
    // The file is longer than rowsEnd here, so this never makes it grow. The byte kept may belong
    // to the torn row, so the marker is written over it.
    if (::ftruncate(m_fd, off_t(rowsEnd + 1)) != 0 || !restoreAt(m_fd, &end, 1, rowsEnd))
        throw DbaseError(m_fileName + QStringLiteral(": cannot remove an unfinished row: ")
                         + errnoText());
    fs::appendLog(QString::fromLatin1(TableRepairLog),
                  {QByteArrayLiteral("Linha incompleta removida do fim da tabela"),
                   QByteArrayLiteral("Arquivo: ") + platform::bytes::toCp1252(m_path)});
    // The repair changed the file's size and time, and without a new stamp the next refresh would
    // compare all the rows.
    rememberStamp();
}

void Table::checkWritable()
{
    if (m_readOnly)
        throw DbaseError(m_fileName + QStringLiteral(": the table is read-only"),
                         DbaseErrorKind::ReadOnly, m_fileName);
    // A table replaced or deleted by another station must not take rows that nobody will see.
    struct stat byPath
    { };
    if (::stat(QFile::encodeName(m_path).constData(), &byPath) != 0)
        throw DbaseError(m_fileName + QStringLiteral(": the table file is gone; reopen the table"));
    struct stat open
    { };
    statFile(&open);
    // After a rename over the path, the open descriptor still leads to the old file, and writes to
    // it would succeed unseen.
    if (byPath.st_ino != open.st_ino || byPath.st_dev != open.st_dev)
        throw DbaseError(
            m_fileName + QStringLiteral(": the table was replaced by another station; reopen it"));
}

// Makes a row write known to the other stations. The counter must rise by exactly one per write,
// for their refresh takes the quick road only then.
void Table::writeHeaderCounters(uint32_t changedRecord)
{
    QByteArray fixed = m_fixedHeader;
    char *p = fixed.data();
    format::putUpdateDate(p + 1, QDate::currentDate());
    bytes::putLe32(p + 4, m_header.recordCount);
    bytes::putLe32(p + 16, m_header.changeCounter + 1);
    bytes::putLe32(p + 20, changedRecord);
    // Date, count, counter and changed record go in one write of bytes 1 to 23; the version byte
    // in front is not touched. The members change only after it has succeeded, so a failed write
    // leaves the kept counter as it was.
    writeAt(m_fd, p + 1, 23, 1, m_fileName);
    m_fixedHeader = fixed;
    m_header.changeCounter += 1;
    m_header.changedRecord = changedRecord;
}

// Always adds new blocks and never writes over old text, so the block a row still points to stays
// readable until the row itself is written. Gives the first block's number, or 0 for an empty
// text. The caller holds the write lock.
uint32_t Table::storeMemo(const QString &text)
{
    if (text.isEmpty())
        return 0;
    if (m_memoFd < 0)
        throw DbaseError(m_fileName + QStringLiteral(": no memo file"));
    const QByteArray bytes = platform::bytes::toCp1252(text);
    struct stat st
    { };
    if (::fstat(m_memoFd, &st) != 0)
        throw DbaseError(m_memoPath + QStringLiteral(": ") + errnoText());
    uint32_t next = 1;
    if (st.st_size >= 4) {
        char h[4];
        readAt(m_memoFd, h, 4, 0, m_memoPath);
        next = bytes::getLe32(h);
    }
    const uint64_t bs = uint64_t(m_memoBlockSize);
    // Rounded up: a file of 1300 bytes with blocks of 512 reaches into its third block, so block 3
    // is the first free one.
    const uint64_t endBlock = (uint64_t(st.st_size) + bs - 1) / bs;
    // The number in the header may lag behind the file's real end after a stopped write; the
    // larger of the two never lands on existing text. Block 0 is the header's own.
    const uint64_t start = std::max<uint64_t>({uint64_t(next), endBlock, 1});
    QByteArray data;
    if (m_header.version == format::VersionDbase3Memo) {
        data = bytes + QByteArray("\x1A\x1A", 2);
    } else {
        // dBASE IV block: signature, length including these 8 bytes, the text; the 0x1F pair
        // after the text ends it for readers that take more than the length.
        data = QByteArray("\xFF\xFF\x08\x00", 4);
        char len[4];
        bytes::putLe32(len, uint32_t(bytes.size() + 8));
        data += QByteArray(len, 4) + bytes + QByteArray("\x1F\x1F", 2);
    }
    // Padded to whole blocks: 610 bytes of data take two blocks of 512 and are written as 1024.
    const qsizetype blocks = qsizetype((uint64_t(data.size()) + bs - 1) / bs);
    data = data.leftJustified(blocks * qsizetype(bs), '\0');
    if (start + uint64_t(blocks) > 0xFFFFFFFFull)
        throw DbaseError(m_memoPath + QStringLiteral(": memo file full"));
    // The text goes before the new next-block number. If only the text gets written, the file is
    // longer and the next call starts after it.
    writeAt(m_memoFd, data.constData(), std::size_t(data.size()), start * bs, m_memoPath);
    char h[4];
    bytes::putLe32(h, uint32_t(start + uint64_t(blocks)));
    writeAt(m_memoFd, h, 4, 0, m_memoPath);
    return uint32_t(start);
}

// Reads a memo in either format, told apart by the block's own first bytes and not by the table's
// version. A block of 0 means no text; a pointer that is malformed or outside the file throws.
QString Table::memoText(const char *rec, int fieldNo) const
{
    const FieldInfo &f = field(fieldNo);
    const int64_t block = format::parseMemoBlock(rec + f.offset, f.width);
    if (block < 0)
        throw DbaseError(m_fileName
                         + QStringLiteral(": bad memo pointer in column %1").arg(f.name));
    if (block == 0)
        return QString();
    if (m_memoFd < 0)
        throw DbaseError(m_fileName + QStringLiteral(": no memo file"));
    struct stat st
    { };
    if (::fstat(m_memoFd, &st) != 0)
        throw DbaseError(m_memoPath + QStringLiteral(": ") + errnoText());
    const uint64_t size = uint64_t(st.st_size);
    const uint64_t offset = uint64_t(block) * uint64_t(m_memoBlockSize);
    if (offset >= size)
        throw DbaseError(m_memoPath
                         + QStringLiteral(": memo block %1 outside the memo file").arg(block));
    QByteArray out;
    char sig[8] = {};
    // A block so close to the end of the file that no 8-byte header fits is read as plain text up
    // to an end marker.
    const bool haveHeader = size - offset >= 8;
    if (haveHeader)
        readAt(m_memoFd, sig, 8, offset, m_memoPath);
    if (haveHeader && uint8_t(sig[0]) == 0xFF && uint8_t(sig[1]) == 0xFF && sig[2] == 0x08
        && sig[3] == 0x00) {
        const uint32_t length = bytes::getLe32(sig + 4);
        // The stored length includes the 8 header bytes: 108 means 100 bytes of text, and a value
        // below 8 is taken as no text. The sum is checked against the file before the buffer is
        // made, so a damaged length cannot ask for gigabytes.
        const uint64_t textLength = length >= 8 ? length - 8 : 0;
        if (offset + 8 + textLength > size)
            throw DbaseError(m_memoPath
                             + QStringLiteral(": memo block %1 runs past the end of "
                                              "the memo file")
                                   .arg(block));
        out.resize(qsizetype(textLength));
        if (textLength > 0)
            readAt(m_memoFd, out.data(), std::size_t(textLength), offset + 8, m_memoPath);
    } else {
        // dBASE III: the text runs to the first end marker (or to the end of the file).
        uint64_t pos = offset;
        // Read 512 bytes at a time, so a short text in a large memo file does not pull in
        // everything behind it.
        while (pos < size) {
            const std::size_t chunk = std::size_t(std::min<uint64_t>(512, size - pos));
            QByteArray piece(qsizetype(chunk), '\0');
            readAt(m_memoFd, piece.data(), chunk, pos, m_memoPath);
            const qsizetype end = piece.indexOf(format::EndOfFile);
            if (end >= 0) {
                out += piece.left(end);
                break;
            }
            out += piece;
            pos += chunk;
        }
    }
    // Cuts at the first end marker in both formats, for a text whose length also covers the
    // markers behind it.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == 0x1A || out[i] == 0x1F) {
            out.truncate(i);
            break;
        }
    }
    return platform::bytes::fromCp1252(std::string_view(out.constData(), std::size_t(out.size())));
}

// Adds one row at the end and gives its number, counted from 0. The kept rows, indexes and
// listeners learn of it only after the file is complete; on a failure the file is put back and the
// error goes on.
uint32_t Table::append(QByteArray rec, const std::map<int, QString> &memos)
{
    checkWritable();
    lock();
    auto unlocker = qScopeGuard([this] { unlock(); });
    // Under the lock the count cannot change any more, so the row number taken below is the next
    // free one for all stations that lock.
    refreshIfChanged();
    repairTail();
    rec.resize(m_header.recordLength);
    rec[0] = format::LiveFlag;

    // What a failed append puts back: the table file's length, the byte the record goes over
    // (the end marker) and the header; the memo file's length and next-block number.
    const uint32_t n = m_header.recordCount;
    const uint64_t rowsEnd = m_header.headerLength + uint64_t(n) * m_header.recordLength;
    struct stat before
    { };
    statFile(&before);
    char oldEnd = format::EndOfFile;
    if (uint64_t(before.st_size) > rowsEnd)
        readAt(m_fd, &oldEnd, 1, rowsEnd, m_fileName);
    const QByteArray oldFixed = m_fixedHeader;
    struct stat memoBefore
    { };
    char memoNext[4] = {};
    // The memo file's state is needed only if this row writes a memo; otherwise the undo leaves
    // that file alone.
    const bool haveMemo = m_memoFd >= 0 && !memos.empty() && ::fstat(m_memoFd, &memoBefore) == 0;
    if (haveMemo && memoBefore.st_size >= 4)
        readAt(m_memoFd, memoNext, 4, 0, m_memoPath);

    try {
        // The texts go first, because the row holds their block numbers. A text that is empty
        // leaves its column blank.
        for (const auto &[fieldNo, text] : memos) {
            const FieldInfo &f = field(fieldNo);
            const uint32_t block = storeMemo(text);
            char *p = rec.data() + f.offset;
            std::memset(p, ' ', std::size_t(f.width));
            if (block != 0)
                format::putNumber(p, f.width, 0, block);
        }
        QByteArray out = rec;
        out.append(format::EndOfFile);
        // The row and a new end marker go in one write over the old marker. Readers that go by the
        // count do not see the row until the header counts it, which is why the header comes last.
        writeAt(m_fd, out.constData(), std::size_t(out.size()), rowsEnd, m_fileName);
        m_header.recordCount = n + 1;
        writeHeaderCounters(n + 1);
    } catch (const DbaseError &e) {
        m_header.recordCount = n;
        m_fixedHeader = oldFixed;
        // Length, then the byte that was the end marker, then the 23 header bytes. The steps use
        // restoreAt(), so a limit or fault set on the writes cannot stop the undo as well.
        bool restored = ::ftruncate(m_fd, before.st_size) == 0
            && (uint64_t(before.st_size) <= rowsEnd || restoreAt(m_fd, &oldEnd, 1, rowsEnd))
            && restoreAt(m_fd, oldFixed.constData() + 1, 23, 1);
        if (haveMemo) {
            // The old value of restored stands last, so the memo file is put back even if the
            // table file could not be.
            restored = ::ftruncate(m_memoFd, memoBefore.st_size) == 0
                && (memoBefore.st_size < 4 || restoreAt(m_memoFd, memoNext, 4, 0)) && restored;
        }
        rememberStamp();
        if (!restored)
            throw DbaseError(e.message()
                             + QStringLiteral("; the unfinished row stays until the next write: ")
                             + errnoText());
        throw;
    }
    m_records.append(rec);
    indexInsert(n);
    rememberStamp();
    changed({n}, false, {0});
    return n;
}

// Writes only the columns marked dirty over the row as it is in the file now. If one station
// changes the phone and another the address of the same row, both edits stay.
void Table::update(uint32_t rec, const QByteArray &bytes, const std::vector<bool> &dirty,
                   const std::map<int, QString> &memos)
{
    checkWritable();
    lock();
    auto unlocker = qScopeGuard([this] { unlock(); });
    refreshIfChanged();
    repairTail();
    if (rec >= m_header.recordCount || isDeleted(rec))
        throw DbaseError(m_fileName
                             + QStringLiteral(": the row was deleted by another station meanwhile"),
                         DbaseErrorKind::RemovedMeanwhile);
    QByteArray merged(record(rec), m_header.recordLength);
    for (std::size_t i = 0; i < dirty.size() && i < m_header.fields.size(); ++i) {
        if (!dirty[i])
            continue;
        const FieldInfo &f = m_header.fields[i];
        // A column the given bytes do not reach keeps its current value.
        if (f.offset + f.width <= bytes.size())
            std::memcpy(merged.data() + f.offset, bytes.constData() + f.offset,
                        std::size_t(f.width));
    }
    for (const auto &[fieldNo, text] : memos) {
        const FieldInfo &f = field(fieldNo);
        const uint32_t block = storeMemo(text);
        char *p = merged.data() + f.offset;
        std::memset(p, ' ', std::size_t(f.width));
        if (block != 0)
            format::putNumber(p, f.width, 0, block);
    }
    writeAt(m_fd, merged.constData(), std::size_t(merged.size()),
            m_header.headerLength + uint64_t(rec) * m_header.recordLength, m_fileName);
    // The counter follows the row. Should the write stop in between, the file's changed time alone
    // makes the others compare all their rows and find this one.
    writeHeaderCounters(rec + 1);
    const uint64_t columns = rewriteRecord(rec, merged.constData());
    rememberStamp();
    changed({rec}, false, {columns});
}

// Only flags the row; its bytes and its place remain, so no other row changes its number. A row
// already deleted, or beyond the end, is no error.
void Table::remove(uint32_t rec)
{
    checkWritable();
    lock();
    auto unlocker = qScopeGuard([this] { unlock(); });
    refreshIfChanged();
    repairTail();
    if (rec >= m_header.recordCount || isDeleted(rec))
        return;
    const char flag = format::DeletedFlag;
    writeAt(m_fd, &flag, 1, m_header.headerLength + uint64_t(rec) * m_header.recordLength,
            m_fileName);
    writeHeaderCounters(rec + 1);
    indexErase(rec);
    m_records[qsizetype(rec) * m_header.recordLength] = flag;
    rememberStamp();
    changed({rec}, false, {0});
}

// Writes an empty table over any file of that name, keeping the spelling found on disk. Refused
// while the table is open in this process, since its descriptor would go on leading to the old
// file.
bool createTable(const QString &folder, const TableSchema &schema, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(folder).isDir())
        return fail(folder + QStringLiteral(": database folder not found"));
    const auto existing = fs::findExisting(folder, schema.fileName);
    const QString path = existing ? *existing : fs::joinPath(folder, schema.fileName);
    if (Table::findOpen(path))
        return fail(QFileInfo(path).fileName() + QStringLiteral(": the table is open"));
    Table::dropParked(path);
    QByteArray data;
    try {
        data = format::buildHeader(schema, QDate::currentDate());
    } catch (const DbaseError &e) {
        return fail(e.message());
    }
    data.append(format::EndOfFile);
    QString why;
    if (schema.hasMemo()) {
        const QFileInfo info(path);
        const QString base = info.completeBaseName();
        // The memo's ending follows the case of the table's own: ITENS.DBF gets ITENS.DBT,
        // itens.dbf gets itens.dbt.
        const bool upper = info.suffix() == info.suffix().toUpper() && !info.suffix().isEmpty();
        const QString memoName = base + (upper ? QStringLiteral(".DBT") : QStringLiteral(".dbt"));
        const auto memoExisting = fs::findExisting(folder, memoName);
        const QString memoPath = memoExisting ? *memoExisting : fs::joinPath(folder, memoName);
        // The memo file goes first, so a new table never stands without the one its header calls
        // for.
        if (!fs::atomicWriteFile(memoPath, format::buildDbase4MemoHeader(base), &why))
            return fail(why);
    }
    if (!fs::atomicWriteFile(path, data, &why))
        return fail(why);
    return true;
}

// Removes the table, then its memo and index files. Those go even when the table itself is already
// missing, so a call that stopped halfway can be repeated.
bool deleteTable(const QString &folder, const QString &fileName, QString *error)
{
    const auto existing = fs::findExisting(folder, fileName);
    if (existing && Table::findOpen(*existing)) {
        if (error)
            *error = fileName + QStringLiteral(": the table is open");
        return false;
    }
    if (existing)
        Table::dropParked(*existing);
    const QString base = QFileInfo(fileName).completeBaseName();
    QStringList names;
    if (existing)
        names.append(QFileInfo(*existing).fileName());
    names += fs::listMatching(folder, base + QStringLiteral(".dbt"));
    names += fs::listMatching(folder, base + QStringLiteral(".mdx"));
    for (const QString &name : names) {
        const QString path = fs::joinPath(folder, name);
        if (!QFile::remove(path)) {
            if (error)
                *error = path + QStringLiteral(": cannot delete");
            return false;
        }
    }
    return true;
}

bool tableExists(const QString &folder, const QString &fileName)
{
    const auto existing = fs::findExisting(folder, fileName);
    return existing && QFileInfo(*existing).isFile();
}

// Runs work with the row byte held shared on a descriptor of its own, so stations that lock cannot
// write meanwhile. work must not write to the same table, not even through a Table of this
// process: that lock conflicts with this one and would wait until it times out.
bool withTableReadLock(const QString &dbfPath, const std::function<bool(QString *error)> &work,
                       QString *error)
{
    // The failure with its kind, for the windows; error keeps the log text.
    const auto fail = [&](const char *what) {
        const int why = errno;
        platform::Failure failure = platform::failureFromErrno(QFileInfo(dbfPath).fileName(), why,
                                                               platform::FailureSubject::Table);
        failure.detail = QLatin1String(what) + failure.detail;
        return platform::fs::recordFailure(failure, error);
    };
    const QByteArray native = QFile::encodeName(dbfPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail("cannot open: ");
    // Also covers an exception from work, which passes through: only the failure to lock is turned
    // into a result.
    auto closeFile = qScopeGuard([fd] { ::close(fd); });
    try {
        takeRowLock(fd, F_RDLCK, dbfPath, QFileInfo(dbfPath).fileName());
    } catch (const DbaseError &e) {
        return platform::fs::recordFailure(
            {e.kind(), QFileInfo(dbfPath).fileName(), e.message(), platform::FailureSubject::Table},
            error);
    }
    // Closing the file releases its open-file-description lock.
    return work(error);
}

TableReplacementLock::~TableReplacementLock()
{
    release();
}

// Takes the open mark of each listed table exclusively, all or none. It succeeds only while no
// other open holds a mark, in this process or elsewhere; tables that do not exist are skipped, and
// nothing is waited for.
bool TableReplacementLock::acquire(const QString &folder, const QStringList &fileNames,
                                   QString *error)
{
    release();
    m_busyFile.clear();
    m_failure = {};
    for (const QString &name : fileNames) {
        const auto path = fs::findExisting(folder, name);
        if (!path || !QFileInfo(*path).isFile())
            continue;
        // Opened for writing although nothing is written, because an exclusive lock of this kind
        // needs a writable descriptor.
        const int fd
            = ::open(QFile::encodeName(*path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        const bool held = fd >= 0 && setOpenMark(fd, F_WRLCK, *path);
        if (!held) {
            // Saved before close() and release(), which may change errno. Those already taken are
            // given up, so a refused call keeps no table from being opened.
            const int why = errno;
            const bool opened = fd >= 0;
            if (opened)
                ::close(fd);
            release();
            const QString fileName = QFileInfo(*path).fileName();
            const bool busy = opened && fs::lockHeldElsewhere(why);
            if (busy) {
                m_busyFile = fileName;
                m_failure = {DbaseErrorKind::OpenElsewhere, fileName,
                             QStringLiteral("the table is open elsewhere"),
                             platform::FailureSubject::Table};
            } else if (opened) {
                m_failure
                    = {fs::lockFailureKind(why), fileName,
                       QStringLiteral("lock failed: ") + QString::fromLocal8Bit(std::strerror(why)),
                       platform::FailureSubject::Table};
            } else {
                m_failure
                    = {failureKindOfErrno(why), fileName,
                       QStringLiteral("cannot open: ") + QString::fromLocal8Bit(std::strerror(why)),
                       platform::FailureSubject::Table};
            }
            fs::recordFailure(m_failure, error);
            return false;
        }
        m_fds.push_back(fd);
    }
    return true;
}

// Closing the descriptors is what frees the marks; calling it again does nothing.
void TableReplacementLock::release()
{
    for (const int fd : m_fds)
        ::close(fd);
    m_fds.clear();
}

LockPatience::LockPatience(int milliseconds)
    : m_previous(lockPatience)
{
    // A negative value counts as 0, which means a single try without waiting.
    lockPatience = std::max(0, milliseconds);
}

LockPatience::~LockPatience()
{
    // Objects of this kind nest by restoring what they found, so they must end in reverse order
    // and on the thread that made them.
    lockPatience = m_previous;
}

LockDeadline::LockDeadline()
    : LockDeadline(lockPatience)
{ }

// One limit for all the lock waits of a command together: with 5000 ms, a first wait of 3000
// leaves 2000 for the rest.
LockDeadline::LockDeadline(int milliseconds)
    : m_previousDeadlineNs(scopeDeadlineNs)
    , m_previousPassed(scopeDeadlinePassed)
{
    scopeDeadlinePassed = false;
    using Clock = std::chrono::steady_clock;
    const int64_t mine = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             (Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds)))
                                 .time_since_epoch())
                             .count();
    // An inner deadline never extends the outer one: with 1000 ms left outside, asking for 5000
    // keeps the 1000, while asking for 200 gives 200.
    scopeDeadlineNs = m_previousDeadlineNs == 0 ? mine : std::min(mine, m_previousDeadlineNs);
}

// With 1000 ms left outside, an inner scope of 5000 shared that deadline, so its timeout is handed
// on. An inner one of 200 had its own, and the outer command may still go on waiting.
LockDeadline::~LockDeadline()
{
    // A deadline passed inside an inner scope has passed for the outer one too when the inner
    // one kept the outer's deadline.
    const bool shared = scopeDeadlineNs == m_previousDeadlineNs;
    const bool passedHere = scopeDeadlinePassed;
    scopeDeadlineNs = m_previousDeadlineNs;
    scopeDeadlinePassed = m_previousPassed || (shared && passedHere);
}

namespace {

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Suspends the deadline while the user is asked something. With it at 0, lock waits in between go
// by the patience alone and do not mark the command as timed out.
LockDeadline::UserWait::UserWait()
    : m_deadlineNs(scopeDeadlineNs)
    , m_startNs(steadyNowNs())
    , m_passed(scopeDeadlinePassed)
{
    scopeDeadlineNs = 0;
    scopeDeadlinePassed = false;
}

// Example: the deadline was at 10 s, the question came at 7 s and took 20 s; the deadline moves to
// 30 s, so 3 s are left as before. One already over or already missed is put back unchanged, for
// an answer from the user does not renew it.
LockDeadline::UserWait::~UserWait()
{
    scopeDeadlineNs = m_deadlineNs;
    scopeDeadlinePassed = m_passed;
    // The time the user took is not the command's waiting: what was left goes on.
    if (m_deadlineNs > m_startNs && !m_passed)
        scopeDeadlineNs = m_deadlineNs + std::max<int64_t>(0, steadyNowNs() - m_startNs);
}

// Tells of the innermost deadline alive on this thread, and is false once none is.
bool LockDeadline::passed()
{
    return scopeDeadlineNs != 0 && scopeDeadlinePassed;
}

int lockPatienceMs()
{
    return lockPatience;
}

uint64_t lockTimeouts()
{
    return lockTimeoutCount;
}

// The hook is called on the thread that waits, with true before its first pause and with false
// when the wait ends, however it ends.
void setLockWaitHook(std::function<void(bool waiting)> hook)
{
    lockWaitHook() = std::move(hook);
}

// Gives a copy, so a caller can keep the present hook and set it again later.
std::function<void(bool waiting)> lockWaitHookNow()
{
    return lockWaitHook();
}

} // namespace platform::dbase
