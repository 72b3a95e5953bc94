#pragma once

#include "platform/dbase/dbf_format.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

// One open table file, shared by every cursor of the process on that file (the registry is
// keyed by canonical path). Holds the records in memory, the in-memory indexes, the memo file
// and the station lock. Window code uses Cursor; this class is its engine. Its methods throw
// DbaseError; Cursor and the free functions below catch it.
namespace platform::dbase {

/// Told of every change of a table's rows (by this process or, when noticed, another one).
class TableListener
{
public:
    virtual ~TableListener() = default;
    /// touched: records appended, changed or deleted (Table::changedColumns tells in which
    /// columns meanwhile); reset: everything may have changed.
    virtual void tableChanged(const std::vector<uint32_t> &touched, bool reset) = 0;
};

/// A value to search an index by, one part per index column.
struct ProbePart
{
    bool isNull = false;
    int64_t number = 0; // numeric and date columns (dates as yyyymmdd)
    QByteArray folded; // character columns: Windows-1252, cut to width, blank-padded, folded
    bool prefix = false; // character columns: compare only the bytes given
    int prefixLength = 0;
};
using Probe = std::vector<ProbePart>;

class Table
{
public:
    /// An in-memory index: live records sorted by the columns, ties by record number.
    struct Index
    {
        std::vector<int> fields;
        std::vector<uint32_t> order;
        std::vector<std::vector<int64_t>> keys; // per column: numeric or date keys by record
    };

    /// Opens the table at path, or shares the open one. With a schema, its names become the
    /// column names (the on-disk names stay valid) and its index tags are known.
    static std::shared_ptr<Table> open(const QString &path, const TableSchema *schema);
    /// The table of path when it is open in this process.
    static std::shared_ptr<Table> findOpen(const QString &path);
    /// Keeps a table its last cursor closed, so that reopening it unchanged (the lists'
    /// refresh closes and reopens every table) reads nothing but its header; a few are kept.
    /// A parked table counts as closed.
    static void park(std::shared_ptr<Table> table);
    /// Lets go of the parked table of path (before the file is replaced or deleted).
    static void dropParked(const QString &path);

    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    const QString &path() const { return m_path; }
    const QString &fileName() const { return m_fileName; }
    const std::vector<FieldInfo> &fields() const { return m_header.fields; }
    const FieldInfo &field(int i) const { return m_header.fields[std::size_t(i)]; }
    /// The column of a name (the program's or the on-disk one, case ignored), or -1.
    int fieldIndex(const QString &name) const;
    /// The columns of an index tag (case ignored), or nullopt.
    std::optional<std::vector<int>> tagFields(const QString &tag) const;
    uint8_t version() const { return m_header.version; }
    int recordLength() const { return int(m_header.recordLength); }
    uint32_t recordCount() const { return m_header.recordCount; }
    const char *record(uint32_t rec) const
    {
        return m_records.constData() + qsizetype(rec) * m_header.recordLength;
    }
    bool isDeleted(uint32_t rec) const { return record(rec)[0] == format::DeletedFlag; }
    bool readOnly() const { return m_readOnly; }
    /// True when a write of table or memo bytes has failed since the table was opened.
    bool writeFailed() const { return m_writeFailed; }

    /// Notices rows added or changed by another process (header count, change counter, file
    /// size and time) and reads them in.
    void refreshIfChanged();

    /// The index on fields (empty: the live records in file order), built on first use and
    /// kept current on every change.
    Index &index(const std::vector<int> &fields);
    /// An index whose first column is field (one already built when there is one), for
    /// searches by that column alone.
    Index &leadingIndex(int field);
    /// Compares two records by an index (ties by record number).
    int compareRecords(const Index &index, uint32_t a, uint32_t b) const;
    /// Compares a record with a probe on the first probe.size() columns of an index.
    int compareProbe(const Index &index, uint32_t rec, const Probe &probe) const;
    /// Compares column field of a record with one probe part.
    int compareFieldProbe(int field, const char *record, const ProbePart &part) const;
    /// The probe part for a value given as a variant (text, number or date), for column field.
    ProbePart makeProbePart(int field, const QVariant &value) const;

    /// Appends a record (its bytes, with the memo texts to store) under the station lock:
    /// memo blocks, then the record with the end marker, then the header; returns its number.
    /// A failed append puts both files back as they were (length, end marker, header). Bytes
    /// past the counted rows that a stopped writer left are cut first (logged), here and in
    /// update and remove.
    uint32_t append(QByteArray record, const std::map<int, QString> &memos);
    /// Writes the dirty columns of bytes (and memos) over the current record rec on disk.
    void update(uint32_t rec, const QByteArray &bytes, const std::vector<bool> &dirty,
                const std::map<int, QString> &memos);
    /// Flags record rec as deleted.
    void remove(uint32_t rec);

    /// The station lock (nestable within the process): an fcntl open-file-description write
    /// lock on the table file, held while rows are written.
    void lock();
    void unlock();
    /// Writes the file buffers to disk (fdatasync).
    void flush();

    /// The text of a memo column of a record; a null QString when it holds no memo.
    QString memoText(const char *record, int field) const;

    /// A number that changes whenever the rows change (by this process or, once noticed,
    /// another one) and that no other table of the process has had: an answer computed from
    /// the rows holds while it stays the same.
    uint64_t generation() const { return m_generation; }
    /// The records touched since the table had generation (ascending, no repeats), as its
    /// listeners were told: empty when it still has it. False when it cannot tell: the whole
    /// table changed since, or too many changes or rows ago to remember. With columns, also the
    /// columns each of them changed in since (as tableChanged tells them).
    bool touchedSince(uint64_t generation, std::vector<uint32_t> *rows,
                      std::vector<uint64_t> *columns = nullptr) const;

    /// The bit of column field in the column sets of tableChanged and touchedSince: one bit
    /// each for the first 63 columns, the last bit for all the others. A row appended, deleted
    /// or undeleted changed no column: only a rewrite of its bytes does.
    static uint64_t columnBit(int field) { return uint64_t(1) << std::min(field, 63); }
    /// The bits of the columns of fields.
    static uint64_t columnBits(const std::vector<int> &fields);
    /// While the listeners are told of a change: for each row touched, the columns it changed
    /// in (columnBit).
    const std::vector<uint64_t> &changedColumns() const { return m_toldColumns; }

    void attach(TableListener *listener);
    void detach(TableListener *listener);

private:
    Table(const QString &path, const QString &canonical);
    void openFiles(const TableSchema *schema);
    void readAll();
    // Reads the header again (the columns must be those known): its counts, checked against
    // the file's size.
    HeaderInfo readHeader(uint64_t fileSize);
    void readRecords(uint32_t from, uint32_t to);
    // Reads every row again a piece at a time and takes the rows that differ from the kept ones
    // (after writes of another station that are not one rewrite or appends alone); before: the
    // file as looked at, under the read lock, before the read.
    void refreshAllRows(const struct stat &before);
    // Reads the rows of a file that holds fewer than are kept (a pack) whole, into fresh
    // memory: a read that fails leaves the kept rows as they were.
    void readPacked(const HeaderInfo &parsed);
    // The columns whose bytes differ between two rows (columnBit).
    uint64_t differingColumns(const char *a, const char *b) const;
    void buildIndex(Index &ix);
    void indexErase(uint32_t rec);
    // Takes rec out of one index's order (found by its key, else by a walk).
    void indexEraseFrom(Index &index, uint32_t rec);
    // The numeric keys of row rec in the index ix (its parts that keep keys).
    void storeNumericKeys(Index &ix, uint32_t rec);
    void indexInsert(uint32_t rec);
    // Puts bytes in place of the row rec that the table holds, moving the row only in the
    // indexes whose columns changed; returns the columns that changed (columnBit).
    uint64_t rewriteRecord(uint32_t rec, const char *bytes);
    // Brings every index up to date after the rows recs (ascending, no repeats) changed or came.
    void indexUpdate(const std::vector<uint32_t> &recs);
    // columns: one set per touched row (columnBit); empty: every column of each.
    void changed(const std::vector<uint32_t> &touched, bool reset,
                 std::vector<uint64_t> columns = {});
    void writeAt(int fd, const char *data, std::size_t size, uint64_t offset, const QString &what);
    void writeHeaderCounters(uint32_t changedRecord);
    void checkWritable();
    void repairTail();
    uint32_t storeMemo(const QString &text);
    void statFile(struct stat *st) const;
    void rememberStamp();
    // Takes the stamp of the file as it was before its rows were read (before, and the count
    // and change counter its header held then) when it still looks so after the read; else
    // leaves the stamp unset, so that the next look reads every row again.
    void stampIfUnmoved(const struct stat &before, uint32_t count, uint32_t counter);

    bool reusableFor(const TableSchema *schema);

    QString m_path;
    QString m_canonical;
    std::optional<TableSchema> m_openedWith; // the schema it was opened with
    bool m_parked = false;
    QString m_fileName;
    QString m_memoPath;
    int m_fd = -1;
    int m_memoFd = -1;
    bool m_readOnly = false;
    bool m_writeFailed = false;
    int m_memoBlockSize = format::MemoBlockSize;
    HeaderInfo m_header;
    QByteArray m_fixedHeader; // the first 32 bytes as last read or written
    QByteArray m_descriptors; // the column descriptors, to notice a replaced layout
    QByteArray m_records;
    QByteArray m_chunk; // the piece of the file a refresh compares with the kept rows
    std::vector<QString> m_fieldKeys; // lower-case names for lookup
    std::vector<QString> m_diskKeys;
    std::vector<std::pair<QString, std::vector<int>>> m_tags;
    std::map<std::vector<int>, std::unique_ptr<Index>> m_indexes;
    std::vector<TableListener *> m_listeners;
    const unsigned char *m_fold = format::foldTable();
    uint64_t m_generation = 0;
    // The last changes told to the listeners: the generation before each and its rows.
    struct Change
    {
        uint64_t before = 0;
        std::vector<uint32_t> touched;
        std::vector<uint64_t> columns; // per touched row
    };
    std::deque<Change> m_changes;
    std::vector<uint64_t> m_toldColumns; // of the change being told
    std::size_t m_changedRows = 0;
    int m_lockDepth = 0;
    int m_readLockDepth = 0;
    struct Stamp
    {
        uint32_t count = 0;
        uint32_t counter = 0;
        int64_t size = 0;
        int64_t mtimeNs = 0;
        uint64_t inode = 0;
        bool set = false; // unset: the rows kept may differ from the file's; compare them all
    } m_stamp;
};

/// How long a table lock another station holds is tried (without waiting on it, again and again)
/// before the step fails with the table in use at another station: a user's command a few
/// seconds, under the busy cursor; work the program does on its own (the minute's refresh and
/// import) about a second, as it tries again at its next round.
inline constexpr int CommandLockPatienceMs = 5000;
inline constexpr int BackgroundLockPatienceMs = 1000;

/// Sets the lock patience of this thread for as long as it lives (the innermost one holds).
class LockPatience
{
public:
    explicit LockPatience(int milliseconds);
    ~LockPatience();
    LockPatience(const LockPatience &) = delete;
    LockPatience &operator=(const LockPatience &) = delete;

private:
    int m_previous;
};

/// The lock patience of this thread now (CommandLockPatienceMs unless a LockPatience is alive).
int lockPatienceMs();

/// How many table locks of this thread went past their deadline so far, so that a round of work
/// can tell a busy table from a failure.
uint64_t lockTimeouts();

/// Told (on the waiting thread) when a table lock is found held and the step starts waiting for
/// it (true), and when that wait ends (false): for the busy cursor.
void setLockWaitHook(std::function<void(bool waiting)> hook);

/// The hook setLockWaitHook set last (empty when none).
std::function<void(bool waiting)> lockWaitHookNow();

/// Test seam: when set, called before every write of table and memo bytes; returning false
/// makes that write fail as an I/O error.
void setTableWriteFaultHook(std::function<bool()> hook);

/// Test seam for another program that writes a table without its lock: when set, called after
/// each piece of rows a refresh reads to compare them with the kept ones.
void setTableReadHook(std::function<void()> hook);

/// Test seam for a full disk: table and memo writes may put down this many bytes more (a write
/// beyond them is cut short there and fails with "No space left on device"); negative: no
/// limit.
void setTableSpaceLeft(int64_t bytes);

/// The log of the data root where a repaired table is noted ("FALHABD.LOG").
inline constexpr const char *TableRepairLog = "FALHABD.LOG";

/// Creates (or replaces with an empty one) the table of schema in folder, with its memo file
/// when it has a memo column. An existing file is found by name ignoring case and keeps its
/// name. Refused while the table is open in this process.
[[nodiscard]] bool createTable(const QString &folder, const TableSchema &schema, QString *error);

/// Deletes the table fileName of folder with its memo (.dbt) and index (.mdx) files, names
/// matched ignoring case. Refused while the table is open in this process.
[[nodiscard]] bool deleteTable(const QString &folder, const QString &fileName, QString *error);

/// True when the table file exists in folder (name matched ignoring case).
bool tableExists(const QString &folder, const QString &fileName);

/// Keeps every other opener of some table files away while they are deleted and made again.
/// Each open table (of this process or of another station on the same folder) holds a shared
/// lock on a byte of its own for as long as it is open; this takes that byte exclusively,
/// without waiting. Released when it goes (the files may be deleted meanwhile).
class TableReplacementLock
{
public:
    TableReplacementLock() = default;
    ~TableReplacementLock();
    TableReplacementLock(const TableReplacementLock &) = delete;
    TableReplacementLock &operator=(const TableReplacementLock &) = delete;

    /// Takes the byte of each existing file of fileNames in folder (names matched ignoring
    /// case; a missing file is skipped). False with error naming the first table that is open
    /// elsewhere, or that cannot be opened for writing; nothing is held then.
    [[nodiscard]] bool acquire(const QString &folder, const QStringList &fileNames, QString *error);
    void release();
    /// The table a refused acquire found open elsewhere (empty otherwise).
    const QString &busyFile() const { return m_busyFile; }
    /// Why the last acquire was refused, by its kind: OpenElsewhere for a table open elsewhere,
    /// NoLocks or IoError for a lock call that failed, the open's kind for a file that could
    /// not be opened (Other with no file after a success).
    const platform::Failure &failure() const { return m_failure; }

private:
    std::vector<int> m_fds;
    QString m_busyFile;
    platform::Failure m_failure;
};

/// Runs work while the readers' lock of the table file dbfPath is held: the byte every writer
/// of any station locks while it writes a row and its memos, taken shared, so no row is half
/// written while work reads the table's files (to copy them, say). The file is opened for
/// reading only; a writer is waited for within the lock patience (past it the table is in use at
/// another station). False with error when the file cannot be opened or locked, or when work
/// fails (with its error).
[[nodiscard]] bool withTableReadLock(const QString &dbfPath,
                                     const std::function<bool(QString *error)> &work,
                                     QString *error);

} // namespace platform::dbase
