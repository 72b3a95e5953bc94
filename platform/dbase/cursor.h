#pragma once

#include "platform/dbase/dbase_types.h"
#include "platform/dbase/table.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dbase {

class Filter;

/// A cursor over one table file: the program's table component. Several cursors may be open
/// on one file; they share one Table (and so see the same rows). Settings (folder, file name,
/// schema, filter, index, master link, case option) survive close() and open().
///
/// Errors: operations return false (or an empty value) and leave the reason in lastError();
/// nothing throws. A write that fails leaves the table as it was on disk.
///
/// Rows: the cursor presents the live rows of its table in the current order (index or file
/// order; ties by record number), limited to its master's key when it is a detail and to its
/// filter when the filter is on. The current row is one of those rows.
///
/// eof() follows the table component: true on an empty view, after last(), and after next()
/// on the last row (which stays current); first() and every other move clear it.
///
/// Only the user-interface thread uses cursors.
class Cursor : public QObject, private TableListener
{
    Q_OBJECT

public:
    enum class State { Browse, Edit, Insert };

    explicit Cursor(QObject *parent = nullptr);
    ~Cursor() override;

    // --- configuration -------------------------------------------------------------------
    /// The folder of the table; refused (false) while open.
    bool setDatabaseFolder(const QString &folder);
    QString databaseFolder() const { return m_folder; }
    /// The table file name ("Pacientes.dbf"; found in the folder ignoring case).
    void setTableName(const QString &fileName) { m_fileName = fileName; }
    QString tableName() const { return m_fileName; }
    /// The column and index definitions (also sets the table name when that is empty).
    void setSchema(const TableSchema &schema);
    const TableSchema &schema() const { return m_schema; }
    /// The full path of the table file (as found when it exists).
    QString tablePath() const;

    // --- life cycle ----------------------------------------------------------------------
    /// Opens the table and moves to the first row.
    bool open();
    /// Closes; a pending edit or append is cancelled.
    void close();
    bool isOpen() const { return bool(m_table); }
    /// True when the table file exists in the folder.
    bool exists() const;
    /// Creates the table from the schema, replacing an existing file with an empty one (and
    /// its memo file). Only while closed.
    bool createTable();
    /// Deletes the table file with its memo and index files. Only while closed.
    bool deleteTable();
    /// Writes the table's buffers to disk.
    bool flush();
    /// Reads in what other stations changed, now (cursors otherwise look before their
    /// positioning operations: open, first, last, locate, lookup, filter and index changes).
    bool refresh();
    QString lastError() const { return m_error; }
    /// What kind of failure lastError() is, and the table file it names.
    DbaseErrorKind lastErrorKind() const { return m_errorKind; }
    QString lastErrorFile() const { return m_errorFile; }
    /// The last error as the platform's failure value (subject: a table).
    platform::Failure lastFailure() const
    {
        return {m_errorKind, m_errorFile, m_error, platform::FailureSubject::Table};
    }
    /// True when a write of this cursor's table (by any cursor of the process) has failed since
    /// the table was opened: its rows on disk may lack what was written.
    bool writeFailed() const { return m_table && m_table->writeFailed(); }
    /// True when the table was opened read-only (the station may not write its file): every
    /// write of it will be refused.
    bool readOnly() const { return m_table && m_table->readOnly(); }
    /// The table's generation (Table::generation) as last refreshed; 0 while closed.
    uint64_t tableGeneration() const { return m_table ? m_table->generation() : 0; }

    // --- navigation ----------------------------------------------------------------------
    bool first();
    bool last();
    /// Moves to the next row; at the last row sets eof() and stays.
    bool next();
    /// Moves to the previous row; at the first row stays.
    bool prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    /// True when the cursor presents no row.
    bool isEmpty() const { return viewSize() == 0; }
    /// The number of rows the cursor presents (for grids).
    int rowCount() const { return int(viewSize()); }
    /// The position of the current row among them, or -1.
    int rowIndex() const { return int(m_pos); }
    /// Makes row (0 .. rowCount()-1) current.
    bool moveToRow(int row);
    /// The 1-based record number of the current row, or 0.
    int recordNumber() const;

    // --- columns -------------------------------------------------------------------------
    int fieldCount() const;
    /// The column of a name (the program's or the on-disk one, case ignored), or -1.
    int fieldIndex(const QString &name) const;
    /// The column's name and layout.
    FieldInfo fieldInfo(int column) const;

    // --- values of the current row (or of the pending edit or append) ---------------------
    /// True when the column is blank (no current row: true).
    bool isNull(const QString &field) const;
    /// Text of the column: character columns without trailing blanks, integers as digits,
    /// dates as "dd/mm/yyyy", memos whole; empty for null.
    QString fieldText(const QString &field) const;
    std::optional<qint64> fieldInt(const QString &field) const;
    std::optional<QDate> fieldDate(const QString &field) const;
    /// The text of column of row (0 .. rowCount()-1) without moving (for grids).
    QString textAt(int row, int column) const;
    /// Appends the same text as textAt() to out in UTF-8, straight from the record (dumps).
    void appendTextUtf8(int row, int column, std::string &out) const;

    /// Sets a column (Edit or Insert state only). Character: cut to the column width in
    /// Windows-1252 bytes. Integer: digits. Date: "dd/mm/yy", "DD/MM/YY" or "dd/mm/yyyy"
    /// (two-digit years by expandTwoDigitYear). Memo: any text. Empty text sets null.
    bool setFieldText(const QString &field, const QString &text);
    bool setFieldInt(const QString &field, qint64 value);
    bool setFieldDate(const QString &field, const QDate &date);
    /// A QString, an integer, a QDate, or a null QVariant (null).
    bool setFieldValue(const QString &field, const QVariant &value);
    bool setNull(const QString &field);

    // --- editing -------------------------------------------------------------------------
    State state() const { return m_state; }
    /// Starts a new row (a detail gets its master's key). Posts a pending edit first.
    bool append();
    /// Starts editing the current row.
    bool edit();
    /// Writes the pending row: on disk at once (record, then header count), then current.
    bool post();
    /// Drops the pending row.
    void cancel();
    /// Deletes the current row (flagged, never packed); the next row becomes current.
    bool remove();
    /// Appends a whole row from values in column order (as setFieldValue) and posts it.
    bool appendRecord(const QVariantList &values);
    /// Starts a new row whose keyField holds nextKey(keyField), taken under the station lock,
    /// which is held until post() or cancel(); so two stations never get the same key.
    bool appendWithNextKey(const QString &keyField, qint64 *key = nullptr);
    /// The next key of keyField: one above every key the file holds, deleted rows included (a
    /// removed row's key is never given again), whatever the filter; 1 when no row holds one.
    /// nullopt on an engine failure.
    std::optional<qint64> nextKey(const QString &keyField);

    /// Holds the station lock of the cursor's table (the one every station's append takes) for
    /// as long as it lives, so that a search and the append it decides are one step between
    /// stations; what other stations wrote before is read in. Nests with the lock of
    /// appendWithNextKey and of every write of this process. Closing the cursor meanwhile does
    /// not end it.
    class WriteHold
    {
    public:
        explicit WriteHold(Cursor &cursor);
        ~WriteHold();
        WriteHold(const WriteHold &) = delete;
        WriteHold &operator=(const WriteHold &) = delete;
        /// False when the lock could not be taken (error() tells why).
        bool held() const { return bool(m_table); }
        const QString &error() const { return m_error; }
        /// Why the lock could not be taken, with its kind (the table is open at another
        /// station past the lock's deadline, the share gives no locks ...).
        const platform::Failure &failure() const { return m_failure; }

    private:
        std::shared_ptr<Table> m_table;
        QString m_error;
        platform::Failure m_failure;
    };

    // --- searching -----------------------------------------------------------------------
    /// Moves to the first row in current order among those presented whose columns (names
    /// separated by ';', "NOME;DataNascimento") equal the values (texts, integers or dates;
    /// dates also as "dd/mm/yyyy"). Text comparison exact or ignoring case. Moves only when
    /// found.
    bool locate(const QString &fields, const QVariantList &values, bool caseInsensitive);
    bool locate(const QString &field, const QVariant &value, bool caseInsensitive)
    {
        return locate(field, QVariantList {value}, caseInsensitive);
    }
    /// The positions (as rowIndex() counts them, ascending) of every row presented that
    /// locate() would consider a match, found through the index on the first column; empty when
    /// none matches or on a failure (lastError() then says why). Does not move.
    std::vector<int> matchingRows(const QString &fields, const QVariantList &values,
                                  bool caseInsensitive);
    /// The text of resultField in the row locate() would find, without moving; nullopt when
    /// no row matches (an empty text when it matches and resultField is null).
    std::optional<QString> lookup(const QString &keyFields, const QVariantList &keyValues,
                                  const QString &resultField, bool caseInsensitive = true);
    std::optional<QString> lookup(const QString &keyField, const QVariant &keyValue,
                                  const QString &resultField)
    {
        return lookup(keyField, QVariantList {keyValue}, resultField);
    }

    // --- filter --------------------------------------------------------------------------
    /// Sets the filter text (the language of filter.h). A malformed text is refused with the
    /// reason and the previous filter stays. When the filter is on the view moves to its first
    /// row.
    bool setFilter(const QString &text);
    QString filter() const { return m_filterText; }
    /// Switches the filter on or off; the text stays. Moves to the first row.
    bool setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }
    /// Whether text comparisons of the filter ignore case (default false).
    void setFilterCaseInsensitive(bool on);
    bool filterCaseInsensitive() const { return m_filterCi; }
    /// Makes ready the views of the whole table under each of filters (in the current order,
    /// with the current case option) that the cursor does not keep yet, all in one pass over
    /// the rows: setting one of those filters later finds its rows kept, and kept current with
    /// the rows changed since, as a view set aside is. Not for a detail cursor (true, nothing
    /// done). False with the reason for a malformed filter or a failed read.
    bool prepareViews(const QStringList &filters);

    // --- order ---------------------------------------------------------------------------
    /// Orders by columns ("IdPaciente", "Nome", "OrdenaDesc"; several separated by ';');
    /// empty = file order. Keeps the current row when it is still presented.
    bool setIndexFieldNames(const QString &fields);
    QString indexFieldNames() const { return m_indexFields; }
    /// Orders by an index tag of the schema ("EXAMESINDEXSEC").
    bool setIndexName(const QString &tag);
    QString indexName() const { return m_indexName; }

    // --- master-detail -------------------------------------------------------------------
    /// Makes this cursor a detail of master: it presents only the rows whose detailFields
    /// (default: the same names) equal masterFields of the master's current row, and moves
    /// to its first row whenever the master moves. Empty masterFields (or a null master) lifts
    /// the link.
    bool setMaster(Cursor *master, const QString &masterFields, const QString &detailFields = {});
    Cursor *master() const { return m_master; }
    QString masterFields() const { return m_masterFields; }

signals:
    /// After every move of the current row (also the program's own moves: open, first, next,
    /// locate, post of an append, delete, filter, index and master changes).
    void afterScroll();
    /// The rows presented changed (data, filter, order, range, open or close): grids reset.
    void rowsChanged();

private:
    void tableChanged(const std::vector<uint32_t> &touched, bool reset) override;
    bool fail(const QString &why) const;
    bool fail(const DbaseError &e) const;
    bool requireOpen() const;
    bool checkBrowse();
    int resolveField(const QString &name) const;
    bool rebuildView();
    bool applyOrder(const QString &oldFields, const QString &oldName);
    void applyView();
    bool viewIsKept() const;
    void keepView();
    bool viewIsOfSettings() const;
    void setViewAside();
    bool takeViewSetAside();
    bool catchUpView();
    // Takes rows touched in the table (with the columns each changed in) into the view.
    void takeTouchedRows(const std::vector<uint32_t> &touched,
                         const std::vector<uint64_t> &columns);
    void computeRange();
    bool rangeMatches(uint32_t rec) const;
    bool presents(uint32_t rec) const;
    std::size_t viewSize() const;
    uint32_t viewAt(std::size_t i) const;
    std::size_t viewLowerBound(uint32_t rec) const;
    void repositionTo(uint32_t rec);
    void setEmptyPosition();
    void scrolled();
    void masterMoved();
    const char *currentRecord() const;
    QString valueText(const char *record, int column, bool pending) const;
    QVariant valueVariant(const char *record, int column) const;
    bool currentRow(uint32_t *rec) const;
    bool writeField(int column, const QVariant &value);
    std::optional<std::size_t> search(const QString &fields, const QVariantList &values,
                                      bool caseInsensitive, std::vector<int> *all = nullptr);
    void releaseKeyLock();
    std::optional<qint64> highestKey(int column) const;
    void unlinkDetails();

    // configuration
    QString m_folder;
    QString m_fileName;
    TableSchema m_schema;
    bool m_hasSchema = false;
    QString m_filterText;
    bool m_filtered = false;
    bool m_filterCi = false;
    QString m_indexFields;
    QString m_indexName;
    Cursor *m_master = nullptr;
    QString m_masterFields;
    QString m_detailFieldNames;
    std::vector<Cursor *> m_details;

    // open state
    std::shared_ptr<Table> m_table;
    std::unique_ptr<Filter> m_filter;
    Table::Index *m_order = nullptr;
    std::vector<int> m_detailColumns;
    std::vector<int> m_masterColumns;
    bool m_rangeByIndex = false; // the detail columns lead the order: a contiguous range
    bool m_masterEmpty = false; // the master presents no row: nothing is presented
    Probe m_rangeProbe;
    std::size_t m_lo = 0, m_hi = 0;
    bool m_materialized = false;
    std::vector<uint32_t> m_rows;
    // What m_rows were made from, while they stand for a whole table's filtered rows (0: they
    // do not): the table's generation, the order's columns, the filter and its case option.
    uint64_t m_viewGeneration = 0;
    std::vector<int> m_viewFields;
    QString m_viewFilter;
    bool m_viewCi = false;
    // Whole-table filtered views of other settings, set aside for when they come back (the
    // status buttons of a list switch between a few filters): each with what it was made from.
    struct KeptView
    {
        uint64_t generation = 0;
        std::vector<int> fields;
        QString filter;
        bool ci = false;
        std::vector<uint32_t> rows;
    };
    std::vector<KeptView> m_viewsAside;
    void putViewAside(KeptView view);
    std::ptrdiff_t m_pos = -1;
    uint32_t m_rec = 0;
    bool m_eof = true;
    bool m_bof = true;

    // pending row
    State m_state = State::Browse;
    QByteArray m_buffer;
    std::vector<bool> m_dirty;
    std::map<int, QString> m_memos;
    uint32_t m_editRec = 0;
    bool m_holdsKeyLock = false;
    bool m_inOwnWrite = false; // a write of this cursor is telling the table's listeners

    mutable QString m_error;
    mutable DbaseErrorKind m_errorKind = DbaseErrorKind::Other;
    mutable QString m_errorFile;
};

} // namespace platform::dbase
