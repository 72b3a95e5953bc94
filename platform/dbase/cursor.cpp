/*
 * Presents the rows of one dBASE table as a list in index order, narrowed by a filter or a master
 * row's key, with a current position and an edit buffer. Settings pass through rebuildView,
 * computeRange and applyView in that order, and the view is then either the slice m_lo to m_hi of
 * the index order or the record list m_rows; viewSize and viewAt hide which. Table changes arrive
 * through tableChanged, and moves go through scrolled to the detail cursors. Edits stay in
 * m_buffer, m_dirty and m_memos until post. Table errors are caught here and become false or an
 * empty result, with the reason in m_error.
 */
#include "platform/dbase/cursor.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/filter.h"
#include "platform/fs/fs.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace platform::dbase {

namespace {

// Blank parts are dropped and the order is kept, since master and detail columns are paired by
// position: " ID; ;NAME " gives ID and NAME.
QStringList splitNames(const QString &names)
{
    QStringList out;
    for (const QString &n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

// Calls visit(rec) for each record of the table in file order. Rows are hundreds of bytes
// apart: a few rows ahead are fetched, as the hardware's own prefetching does not follow such
// strides across pages.
template<typename Visit>
void walkInFileOrder(const Table &table, Visit visit)
{
    const uint32_t n = table.recordCount();
    const auto length = std::size_t(table.recordLength());
    constexpr uint32_t Ahead = 8;
    for (uint32_t rec = 0; rec < n; ++rec) {
        // The last eight rows have nothing left to fetch ahead, and the test keeps the record
        // number below n.
        if (rec + Ahead < n) {
            const char *next = table.record(rec + Ahead);
            // One prefetch for each 64 bytes of the row: a record of 200 bytes takes four, at 0,
            // 64, 128 and 192.
            for (std::size_t at = 0; at < length; at += 64)
                __builtin_prefetch(next + at);
        }
        visit(rec);
    }
}

} // namespace

Cursor::Cursor(QObject *parent)
    : QObject(parent)
{ }

// close comes first, while the links still stand: it drops a pending edit and empties the details.
// The cursor then leaves its master's list, so that the master keeps no dangling pointer, and the
// details are set free to show their whole tables again.
Cursor::~Cursor()
{
    close();
    if (m_master) {
        auto &d = m_master->m_details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
        m_master = nullptr;
    }
    unlinkDetails();
}

void Cursor::unlinkDetails()
{
    // The list is copied and cleared before the loop because first emits signals, and a handler
    // may link or unlink cursors while it runs.
    const std::vector<Cursor *> details = m_details;
    m_details.clear();
    for (Cursor *d : details) {
        d->m_master = nullptr;
        d->m_masterFields.clear();
        d->m_detailFieldNames.clear();
        if (d->isOpen() && d->rebuildView()) {
            // The old position counted rows of the former master range, so it is dropped before
            // first places the cursor in the rebuilt view.
            d->m_pos = -1;
            d->first();
        }
    }
}

// Returns false so that callers can report and leave in one statement. It is const because reading
// methods report failures too, which is why the error fields can be written from const code.
bool Cursor::fail(const QString &why) const
{
    m_error = why;
    m_errorKind = DbaseErrorKind::Other;
    m_errorFile = m_fileName;
    fs::recordFailure(lastFailure(), nullptr);
    return false;
}

// Keeps the kind and file of the exception, so a caller can tell a missing table from a read-only
// one. An error without a file is put down to this cursor's table.
bool Cursor::fail(const DbaseError &e) const
{
    m_error = e.message();
    m_errorKind = e.kind();
    m_errorFile = e.file().isEmpty() ? m_fileName : e.file();
    fs::recordFailure(lastFailure(), nullptr);
    return false;
}

bool Cursor::requireOpen() const
{
    if (m_table)
        return true;
    return fail((m_fileName.isEmpty() ? QStringLiteral("table") : m_fileName)
                + QStringLiteral(": the table is not open"));
}

bool Cursor::setDatabaseFolder(const QString &folder)
{
    if (m_table)
        return fail(m_fileName + QStringLiteral(": the folder of an open table cannot change"));
    m_folder = folder;
    return true;
}

void Cursor::setSchema(const TableSchema &schema)
{
    m_schema = schema;
    m_hasSchema = true;
    // A name that was set before is kept, and the schema's own name only fills a gap.
    if (m_fileName.isEmpty())
        m_fileName = schema.fileName;
}

QString Cursor::tablePath() const
{
    const auto existing = fs::findExisting(m_folder, m_fileName);
    return existing ? *existing : fs::joinPath(m_folder, m_fileName);
}

bool Cursor::exists() const
{
    return !m_fileName.isEmpty() && tableExists(m_folder, m_fileName);
}

bool Cursor::createTable()
{
    if (m_table)
        return fail(m_fileName + QStringLiteral(": close the table before creating it"));
    if (!m_hasSchema)
        return fail(m_fileName + QStringLiteral(": no column definitions to create it from"));
    QString why;
    if (!platform::dbase::createTable(m_folder, m_schema, &why))
        return fail(why);
    return true;
}

bool Cursor::deleteTable()
{
    if (m_table)
        return fail(m_fileName + QStringLiteral(": close the table before deleting it"));
    QString why;
    if (!platform::dbase::deleteTable(m_folder, m_fileName, &why))
        return fail(why);
    return true;
}

bool Cursor::open()
{
    if (m_table)
        return true;
    if (m_fileName.isEmpty())
        return fail(QStringLiteral("no table name"));
    if (!exists())
        return fail(
            DbaseError(QStringLiteral("%1: table not found in %2").arg(m_fileName, m_folder),
                       DbaseErrorKind::NotFound, m_fileName));
    try {
        m_table = Table::open(tablePath(), m_hasSchema ? &m_schema : nullptr);
        // The refresh comes before the filter is compiled and the view is built, so both work on
        // the table as it now is.
        m_table->refreshIfChanged();
        m_filter = Filter::compile(m_filterText, *m_table);
    } catch (const DbaseError &e) {
        // m_table is what requireOpen tests, so both pointers are emptied to leave the cursor
        // closed after a failure.
        m_table.reset();
        m_filter.reset();
        return fail(e);
    }
    m_table->attach(this);
    if (!rebuildView()) {
        // close notifies listeners and details, whose handlers may replace the stored error, so
        // the reason is copied first and recorded again afterwards.
        const DbaseError why(m_error, m_errorKind, m_errorFile);
        close();
        return fail(why);
    }
    // The first row becomes current with m_bof set, as after first. An empty view gets position -1
    // with both end flags set.
    m_pos = viewSize() ? 0 : -1;
    if (m_pos >= 0)
        m_rec = viewAt(0);
    m_eof = m_pos < 0;
    m_bof = true;
    emit rowsChanged();
    scrolled();
    return true;
}

void Cursor::close()
{
    if (!m_table)
        return;
    // The pending edit is dropped while m_table is still held, because releaseKeyLock needs the
    // table to unlock it.
    cancel();
    m_table->detach(this);
    Table::park(std::move(m_table)); // leaves m_table empty
    m_filter.reset();
    m_order = nullptr;
    // The filtered rows stay for a reopening that finds the table as it was, or with a few rows
    // changed (the lists' refresh closes and reopens every table each minute).
    if (m_viewGeneration == 0)
        m_rows.clear();
    m_lo = m_hi = 0;
    setEmptyPosition();
    emit rowsChanged();
    // By now the table is gone, so computeRange in each detail finds no master row and the detail
    // shows nothing.
    const std::vector<Cursor *> details = m_details;
    for (Cursor *d : details)
        d->masterMoved();
}

bool Cursor::flush()
{
    if (!requireOpen())
        return false;
    try {
        m_table->flush();
    } catch (const DbaseError &e) {
        return fail(e);
    }
    return true;
}

bool Cursor::refresh()
{
    if (!requireOpen())
        return false;
    try {
        m_table->refreshIfChanged();
    } catch (const DbaseError &e) {
        return fail(e);
    }
    return true;
}

// Unlike fieldIndex, this records an error for an unknown column. On a closed cursor it returns -1
// without one, so a caller that wants a reason there has to use requireOpen first.
int Cursor::resolveField(const QString &name) const
{
    if (!m_table)
        return -1;
    const int c = m_table->fieldIndex(name);
    if (c < 0)
        fail(QStringLiteral("%1: no column %2").arg(m_table->fileName(), name));
    return c;
}

int Cursor::fieldCount() const
{
    if (m_table)
        return int(m_table->fields().size());
    return m_hasSchema ? int(m_schema.fields.size()) : 0;
}

int Cursor::fieldIndex(const QString &name) const
{
    return m_table ? m_table->fieldIndex(name) : -1;
}

FieldInfo Cursor::fieldInfo(int column) const
{
    if (m_table && column >= 0 && column < int(m_table->fields().size()))
        return m_table->field(column);
    return FieldInfo();
}

// --- the view --------------------------------------------------------------------------

bool Cursor::rebuildView()
{
    std::vector<int> cols;
    if (!m_indexName.isEmpty()) {
        const auto tag = m_table->tagFields(m_indexName);
        if (!tag)
            return fail(QStringLiteral("%1: no index %2").arg(m_table->fileName(), m_indexName));
        cols = *tag;
    } else {
        for (const QString &name : splitNames(m_indexFields)) {
            const int c = resolveField(name);
            if (c < 0)
                return false;
            cols.push_back(c);
        }
    }
    m_detailColumns.clear();
    m_masterColumns.clear();
    if (m_master) {
        const QStringList detail = splitNames(m_detailFieldNames);
        const QStringList master = splitNames(m_masterFields);
        if (detail.size() != master.size())
            return fail(QStringLiteral("%1: master and detail columns differ in number")
                            .arg(m_table->fileName()));
        for (const QString &name : detail) {
            const int c = resolveField(name);
            if (c < 0)
                return false;
            m_detailColumns.push_back(c);
        }
        // -1 means not resolved yet. The master may still be closed here, so computeRange fills in
        // the numbers once there is a master row, and append and post skip the entries that are
        // still -1.
        m_masterColumns.assign(detail.size(), -1);
    }
    try {
        m_order = &m_table->index(cols);
    } catch (const DbaseError &e) {
        return fail(e);
    }
    // The master's key is one contiguous run of the index when the detail columns are its leading
    // columns, in the same order. Detail columns 2 and 5 fit an index on 2, 5, 1 but not one on 5,
    // 2; in the second case rangeMatches tests the rows one by one. The size test has to come
    // before std::equal, which reads that many entries of cols.
    m_rangeByIndex = !m_detailColumns.empty() && cols.size() >= m_detailColumns.size()
        && std::equal(m_detailColumns.begin(), m_detailColumns.end(), cols.begin());
    computeRange();
    applyView();
    return true;
}

// Works out which part of the index order belongs to the master's current row. It starts from the
// whole order, which is what a cursor without a master keeps. A master that is closed or has no
// row sets m_masterEmpty, and viewSize then gives 0.
void Cursor::computeRange()
{
    m_masterEmpty = false;
    m_rangeProbe.clear();
    m_lo = 0;
    m_hi = m_order ? m_order->order.size() : 0;
    if (!m_master || m_detailColumns.empty())
        return;
    // While the master is being edited or has a new row pending, this is its edit buffer, so the
    // range follows the values not yet posted.
    const char *mrec = m_master->isOpen() ? m_master->currentRecord() : nullptr;
    if (!mrec) {
        m_masterEmpty = true;
        m_lo = m_hi = 0;
        return;
    }
    const QStringList master = splitNames(m_masterFields);
    try {
        for (std::size_t i = 0; i < m_detailColumns.size(); ++i) {
            const int mc = m_master->fieldIndex(master.at(qsizetype(i)));
            if (mc < 0)
                throw DbaseError(QStringLiteral("%1: no column %2")
                                     .arg(m_master->tableName(), master.at(qsizetype(i))));
            // The number is looked up again on each call, as the master may have been closed and
            // opened since, and kept for append and post.
            m_masterColumns[i] = mc;
            m_rangeProbe.push_back(
                m_table->makeProbePart(m_detailColumns[i], m_master->valueVariant(mrec, mc)));
        }
    } catch (const DbaseError &e) {
        fail(e);
        m_masterEmpty = true;
        m_lo = m_hi = 0;
        return;
    }
    if (m_rangeByIndex) {
        const auto &order = m_order->order;
        const Table &t = *m_table;
        const Table::Index &ix = *m_order;
        // Two binary searches find the run of equal keys. The 0u is a dummy, as the lambdas
        // compare with m_rangeProbe instead. With keys 3, 5, 5, 9 and a master key of 5, m_lo
        // becomes 1 and m_hi becomes 3, so m_hi lies one past the last match.
        auto lo = std::lower_bound(order.begin(), order.end(), 0u, [&](uint32_t rec, uint32_t) {
            return t.compareProbe(ix, rec, m_rangeProbe) < 0;
        });
        auto hi = std::upper_bound(lo, order.end(), 0u, [&](uint32_t, uint32_t rec) {
            return t.compareProbe(ix, rec, m_rangeProbe) > 0;
        });
        m_lo = std::size_t(lo - order.begin());
        m_hi = std::size_t(hi - order.begin());
    }
}

// Tests one record against the master's key without using m_lo and m_hi, so it also answers for a
// record that has just been changed. No master means that any record matches, an empty master that
// none does.
bool Cursor::rangeMatches(uint32_t rec) const
{
    if (!m_master || m_detailColumns.empty())
        return true;
    if (m_masterEmpty)
        return false;
    const char *r = m_table->record(rec);
    for (std::size_t i = 0; i < m_detailColumns.size() && i < m_rangeProbe.size(); ++i) {
        if (m_table->compareFieldProbe(m_detailColumns[i], r, m_rangeProbe[i]) != 0)
            return false;
    }
    return true;
}

// The one test of whether a record belongs in the view. The bounds check has to come first, since
// the later tests read the record. It looks at the stored row, not at the edit buffer. A null
// m_filter lets all rows through.
bool Cursor::presents(uint32_t rec) const
{
    if (!m_table || rec >= m_table->recordCount() || m_table->isDeleted(rec))
        return false;
    if (!rangeMatches(rec))
        return false;
    if (m_filtered && m_filter && !m_filter->matches(m_table->record(rec), m_filterCi))
        return false;
    return true;
}

// The rows can be used untouched when they were made under the present settings and the table has
// not changed since. Generation 0 marks rows that carry no label.
bool Cursor::viewIsKept() const
{
    return m_viewGeneration != 0 && m_viewGeneration == m_table->generation() && viewIsOfSettings();
}

// Compares settings and leaves the table's generation out, so a true result may still mean stale
// rows that catchUpView has to bring up to date.
bool Cursor::viewIsOfSettings() const
{
    return m_viewGeneration != 0 && m_filtered && m_filter && m_viewFields == m_order->fields
        && m_viewFilter == m_filterText && m_viewCi == m_filterCi;
}

// Moves the labelled rows to the shelf of kept views and leaves the cursor with an empty,
// unlabelled list. Without a label there is nothing to find them by later, so nothing is stored.
void Cursor::setViewAside()
{
    if (m_viewGeneration == 0)
        return;
    putViewAside({m_viewGeneration, m_viewFields, m_viewFilter, m_viewCi, std::move(m_rows)});
    m_viewGeneration = 0;
    m_rows.clear();
}

void Cursor::putViewAside(KeptView view)
{
    // The state buttons of a list (four), and what a switch of order in passing leaves.
    constexpr std::size_t Kept = 6;
    // An older view of the same order, filter and case setting is removed before the size is
    // checked, so replacing one does not push out another.
    m_viewsAside.erase(std::remove_if(m_viewsAside.begin(), m_viewsAside.end(),
                                      [&](const KeptView &v) {
                                          return v.fields == view.fields && v.filter == view.filter
                                              && v.ci == view.ci;
                                      }),
                       m_viewsAside.end());
    // The newest view stands at the front, so the last one is the longest unused: with six kept, a
    // seventh set of settings drops it.
    if (m_viewsAside.size() >= Kept)
        m_viewsAside.pop_back();
    m_viewsAside.insert(m_viewsAside.begin(), std::move(view));
}

// Builds the rows of several filters ahead of time in one read of the table, so that a later
// setFilter finds them on the shelf through takeViewSetAside. The current view and position are
// not rebuilt for the new filters.
bool Cursor::prepareViews(const QStringList &filters)
{
    if (!requireOpen())
        return false;
    // Only views of the whole table are kept.
    if (m_master || !m_detailColumns.empty())
        return true;
    // The generation is not compared: a stale view counts as kept, because catchUpView mends it
    // when it is taken.
    const auto kept = [&](const QString &filter) {
        if (m_viewGeneration != 0 && m_viewFields == m_order->fields && m_viewFilter == filter
            && m_viewCi == m_filterCi)
            return true;
        return std::any_of(m_viewsAside.begin(), m_viewsAside.end(), [&](const KeptView &v) {
            return v.fields == m_order->fields && v.filter == filter && v.ci == m_filterCi;
        });
    };
    std::vector<QString> texts;
    std::vector<std::unique_ptr<Filter>> compiled;
    for (const QString &filter : filters) {
        if (kept(filter) || std::find(texts.begin(), texts.end(), filter) != texts.end())
            continue;
        std::unique_ptr<Filter> f;
        try {
            f = Filter::compile(filter, *m_table);
        } catch (const DbaseError &e) {
            return fail(e);
        }
        // An expression that compiles to no filter needs no list of rows, because applyView then
        // uses the index order itself.
        if (!f)
            continue;
        texts.push_back(filter);
        compiled.push_back(std::move(f));
    }
    if (compiled.empty())
        return true;
    // The refresh comes before the count and the pass, so that the rows and the generation they
    // are labelled with below belong to the same state of the table.
    if (!refresh())
        return false;
    // One pass over the records in file order for every filter, then the matches of each in
    // index order, as applyView does for one.
    const uint32_t n = m_table->recordCount();
    const std::size_t filterCount = compiled.size();
    // One byte per record and filter, with the answers for one record side by side: with three
    // filters, filter 1 of record 5 is at 5 * 3 + 1 = 16. Deleted records keep their 0.
    std::vector<uint8_t> match(std::size_t(n) * filterCount);
    walkInFileOrder(*m_table, [&](uint32_t rec) {
        if (m_table->isDeleted(rec))
            return;
        const char *r = m_table->record(rec);
        for (std::size_t f = 0; f < filterCount; ++f)
            match[std::size_t(rec) * filterCount + f] = compiled[f]->matches(r, m_filterCi);
    });
    std::vector<std::vector<uint32_t>> rows(filterCount);
    // Walking the index order once puts the matches of each filter in view order without a sort.
    for (const uint32_t rec : m_order->order) {
        if (rec >= n)
            continue;
        for (std::size_t f = 0; f < filterCount; ++f) {
            if (match[std::size_t(rec) * filterCount + f])
                rows[f].push_back(rec);
        }
    }
    // Stored from last to first, so that the first filter ends at the front of the shelf and is
    // dropped last. Given eight new filters and room for six, the last two are the ones that go.
    // Testing f before lowering it keeps the unsigned counter from wrapping.
    for (std::size_t f = filterCount; f-- > 0;)
        putViewAside(
            {m_table->generation(), m_order->fields, texts[f], m_filterCi, std::move(rows[f])});
    return true;
}

// Makes a kept view of the present settings the current one, with the generation it was stored
// under, so the caller must bring it up to date with catchUpView. It overwrites m_rows, which is
// why applyView calls setViewAside first.
bool Cursor::takeViewSetAside()
{
    for (auto it = m_viewsAside.begin(); it != m_viewsAside.end(); ++it) {
        if (it->fields == m_order->fields && it->filter == m_filterText && it->ci == m_filterCi) {
            m_viewGeneration = it->generation;
            m_viewFields = std::move(it->fields);
            m_viewFilter = std::move(it->filter);
            m_viewCi = it->ci;
            m_rows = std::move(it->rows);
            m_viewsAside.erase(it);
            return true;
        }
    }
    return false;
}

bool Cursor::catchUpView()
{
    // A few changed rows are taken in their places; more, or a table that cannot tell which,
    // are read again whole.
    constexpr std::size_t Few = 256;
    std::vector<uint32_t> touched;
    std::vector<uint64_t> columns;
    // On false the stale rows are still in place, and applyView clears them and reads the table
    // whole.
    if (!m_table->touchedSince(m_viewGeneration, &touched, &columns) || touched.size() > Few)
        return false;
    takeTouchedRows(touched, columns);
    keepView();
    return true;
}

// Brings m_rows up to date for a few changed records without reading the rest. Rows whose sort key
// may have changed are taken out first, because the binary searches below need a list that is
// sorted by the present keys. The searches also rely on compareRecords telling two different
// records apart.
void Cursor::takeTouchedRows(const std::vector<uint32_t> &touched,
                             const std::vector<uint64_t> &columns)
{
    if (touched.empty())
        return;
    // A row whose order columns stayed is where its key puts it (when the view holds it); the
    // others are looked for along the whole view, all in one walk.
    const uint64_t orderColumns = Table::columnBits(m_order->fields);
    std::vector<uint32_t> stayed, moved;
    for (std::size_t i = 0; i < touched.size(); ++i) {
        // A record without a column mask counts as moved, the costlier but sure path.
        const bool same = i < columns.size() && (columns[i] & orderColumns) == 0;
        (same ? stayed : moved).push_back(touched[i]);
    }
    const auto less
        = [&](uint32_t a, uint32_t b) { return m_table->compareRecords(*m_order, a, b) < 0; };
    if (!moved.empty()) {
        // Sorted by record number for the binary search in the next step. The view is in key
        // order, which cannot be searched by a key that has changed.
        std::sort(moved.begin(), moved.end());
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                    [&](uint32_t r) {
                                        return std::binary_search(moved.begin(), moved.end(), r);
                                    }),
                     m_rows.end());
    }
    std::vector<uint32_t> coming = moved;
    for (const uint32_t t : stayed) {
        // A row whose key stayed is found by that key, which leaves four cases: held but no longer
        // shown is erased, shown but not held is added below, and the other two need nothing.
        const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), t, less);
        const bool held = it != m_rows.end() && *it == t;
        const bool shown = presents(t);
        if (held && !shown)
            m_rows.erase(it);
        else if (!held && shown)
            coming.push_back(t);
    }
    // Moved rows and newly shown ones go in at the place of their present key. presents is asked
    // again because moved rows have not been tested yet.
    for (const uint32_t t : coming) {
        if (presents(t))
            m_rows.insert(std::lower_bound(m_rows.begin(), m_rows.end(), t, less), t);
    }
}

// Labels m_rows with the settings and table generation it holds. It must be called only when the
// rows match both, since viewIsKept later trusts the label without looking at the rows.
void Cursor::keepView()
{
    m_viewGeneration = m_table->generation();
    m_viewFields = m_order->fields;
    m_viewFilter = m_filterText;
    m_viewCi = m_filterCi;
}

// Makes the rows of the present settings as cheaply as it can. Rows that are still current are
// left alone. Rows of these settings from an earlier generation, in place or on the shelf, take
// the changes since. Otherwise the table is tested again.
void Cursor::applyView()
{
    // A list of its own is needed for an active filter, or when the master's rows are not one run
    // of the index. Otherwise the view is the slice m_lo to m_hi, and m_rows is not used.
    m_materialized = (m_filtered && m_filter) || (!m_detailColumns.empty() && !m_rangeByIndex);
    // Only a filtered view of the whole table is kept: a detail's rows follow its master.
    const bool keepable = m_materialized && m_detailColumns.empty() && !m_master;
    if (keepable && viewIsKept())
        return;
    // The view of these settings as it was (before the cursor was closed, or before other
    // settings were asked for) takes the rows changed since.
    if (keepable && (viewIsOfSettings() || (setViewAside(), takeViewSetAside())) && catchUpView())
        return;
    // A filtered view is put on the shelf before the filter is switched off or a master is set, so
    // that returning to it costs little.
    if (!keepable)
        setViewAside();
    // The rows built below carry no label until keepView gives them one, so a detail's list cannot
    // be taken for a kept view.
    m_viewGeneration = 0;
    m_rows.clear();
    if (!m_materialized || m_masterEmpty)
        return;
    const auto &order = m_order->order;
    if (m_lo == 0 && m_hi == order.size()) {
        // The whole table: test the records in file order (sequential memory), then take the
        // matches in index order; both passes are linear.
        const uint32_t n = m_table->recordCount();
        // Marked by record number, since the pass runs in file order. The walk over the index
        // order below then picks the marked records in view order.
        std::vector<bool> match(n);
        std::size_t count = 0;
        walkInFileOrder(*m_table, [&](uint32_t rec) {
            if (presents(rec)) {
                match[rec] = true;
                ++count;
            }
        });
        m_rows.reserve(count);
        for (const uint32_t rec : order) {
            if (rec < n && match[rec])
                m_rows.push_back(rec);
        }
        if (keepable)
            keepView();
        return;
    }
    // A master range narrower than the table is tested straight in index order, so the matches
    // need no second pass.
    for (std::size_t i = m_lo; i < m_hi; ++i) {
        const uint32_t rec = order[i];
        if (presents(rec))
            m_rows.push_back(rec);
    }
}

std::size_t Cursor::viewSize() const
{
    if (!m_table || m_masterEmpty)
        return 0;
    return m_materialized ? m_rows.size() : m_hi - m_lo;
}

// i must be below viewSize(), as it is not checked here.
uint32_t Cursor::viewAt(std::size_t i) const
{
    return m_materialized ? m_rows[i] : m_order->order[m_lo + i];
}

// A binary search through viewAt, so it works on a slice and on a list alike. It gives the row of
// rec when the view holds it, else the row that would follow it, or viewSize() when none does.
// Callers that need the record itself have to compare, as search does.
std::size_t Cursor::viewLowerBound(uint32_t rec) const
{
    std::size_t lo = 0, hi = viewSize();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (m_table->compareRecords(*m_order, viewAt(mid), rec) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// m_rec keeps its old value, so code that uses it has to look at m_pos first.
void Cursor::setEmptyPosition()
{
    m_pos = -1;
    m_eof = true;
    m_bof = true;
}

// Puts the cursor on rec or, when the view no longer holds it, on the row that took its place. In
// a view with keys 10, 20, 30, losing 20 leads to 30 and losing 30 leads back to 20. A record
// number beyond the table leads to the first row. Both end flags are cleared, even on the first or
// last row.
void Cursor::repositionTo(uint32_t rec)
{
    const std::size_t n = viewSize();
    if (n == 0) {
        setEmptyPosition();
        return;
    }
    std::size_t p = rec < m_table->recordCount() ? viewLowerBound(rec) : 0;
    if (p >= n)
        p = n - 1;
    m_pos = std::ptrdiff_t(p);
    m_rec = viewAt(p);
    m_eof = false;
    m_bof = false;
}

// Brings range, rows and position into line after the table changed. The old record is noted first
// because repositioning overwrites m_rec, and the range comes before the rows because presents
// depends on the master key it sets.
void Cursor::tableChanged(const std::vector<uint32_t> &touched, bool reset)
{
    if (!m_table)
        return;
    const bool hadRow = m_pos >= 0;
    const uint32_t oldRec = m_rec;
    computeRange();
    if (m_materialized) {
        // After a reset, or above the 256 rows that catchUpView also allows, single insertions no
        // longer pay and the view is made as a whole.
        if (reset || touched.size() > 256) {
            applyView();
        } else if (!m_masterEmpty && (m_viewGeneration == 0 || viewIsOfSettings())) {
            // A kept view made under other settings (a filter or order being changed, whose
            // refresh finds this change) is left as it was, labelled with the settings and the
            // table generation it holds; the view of the new settings is made by applyView.
            takeTouchedRows(touched, m_table->changedColumns());
            // An unlabelled list, such as that of a detail, stays unlabelled.
            if (m_viewGeneration != 0)
                keepView();
        }
    }
    bool moved = false;
    if (hadRow) {
        if (oldRec < m_table->recordCount() && presents(oldRec)) {
            repositionTo(oldRec);
        } else {
            // The old row is gone from the view, so a neighbour becomes current, and listeners are
            // told through scrolled.
            repositionTo(oldRec);
            moved = true;
        }
    } else if (viewSize() > 0 && m_state == State::Browse && !m_inOwnWrite) {
        // An empty view that gained rows shows its first row.
        m_pos = 0;
        m_rec = viewAt(0);
        m_eof = false;
        m_bof = true;
        moved = true;
    }
    emit rowsChanged();
    // During the cursor's own write the notice is held back, because post and remove place the
    // cursor and notify the details themselves.
    if (moved && !m_inOwnWrite)
        scrolled();
}

// The details are placed before afterScroll is emitted, so a handler sees them on the new master
// row. Each detail calls scrolled in turn, which carries the move down the chain; setMaster
// refuses cycles, so it ends. The list is copied because handlers may change it.
void Cursor::scrolled()
{
    const std::vector<Cursor *> details = m_details;
    for (Cursor *d : details)
        d->masterMoved();
    emit afterScroll();
}

void Cursor::masterMoved()
{
    if (!m_table)
        return;
    // A detail's pending edit is posted before its rows change. If that fails it is dropped, since
    // the master has already moved on.
    if (m_state != State::Browse && !post())
        cancel();
    computeRange();
    applyView();
    if (viewSize() > 0) {
        m_pos = 0;
        m_rec = viewAt(0);
        m_eof = false;
        m_bof = true;
    } else {
        setEmptyPosition();
    }
    emit rowsChanged();
    scrolled();
}

// Links this cursor to a master row by row, or unlinks it when masterFields is blank. Empty
// detailFields means that the columns have the same names in both tables. On an open table the
// view is rebuilt and the first row becomes current.
bool Cursor::setMaster(Cursor *master, const QString &masterFields, const QString &detailFields)
{
    if (masterFields.trimmed().isEmpty())
        master = nullptr;
    // Walks up from the new master. Meeting this cursor there would close a ring, and scrolled
    // would then run without end.
    for (Cursor *m = master; m; m = m->m_master) {
        if (m == this)
            return fail(m_fileName + QStringLiteral(": a cursor cannot be its own master"));
    }
    if (m_master) {
        auto &d = m_master->m_details;
        // The old link is removed even when the master stays the same, so a cursor is not listed
        // twice and told twice of each move.
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    m_master = master;
    m_masterFields = master ? masterFields : QString();
    m_detailFieldNames
        = master ? (detailFields.isEmpty() ? masterFields : detailFields) : QString();
    if (master)
        master->m_details.push_back(this);
    if (!m_table)
        return true;
    if (!checkBrowse())
        return false;
    if (!rebuildView())
        return false;
    // The old position counted rows of the former view, so it is dropped before first runs.
    m_pos = -1;
    return first();
}

// --- navigation ------------------------------------------------------------------------

bool Cursor::checkBrowse()
{
    if (m_state == State::Browse)
        return true;
    return post();
}

// first and last refresh the table before they move, while next and prior step through the rows as
// they are known.
bool Cursor::first()
{
    if (!requireOpen() || !checkBrowse() || !refresh())
        return false;
    if (viewSize() == 0) {
        setEmptyPosition();
    } else {
        m_pos = 0;
        m_rec = viewAt(0);
        m_eof = false;
        m_bof = true;
    }
    scrolled();
    return true;
}

bool Cursor::last()
{
    if (!requireOpen() || !checkBrowse() || !refresh())
        return false;
    const std::size_t n = viewSize();
    if (n == 0) {
        setEmptyPosition();
    } else {
        m_pos = std::ptrdiff_t(n - 1);
        m_rec = viewAt(n - 1);
        // m_eof is set on arrival at the last row here, while next sets it when a step beyond the
        // last row is tried.
        m_eof = true;
        m_bof = false;
    }
    scrolled();
    return true;
}

// On the last row the cursor stays where it is, sets m_eof and still returns true, so a loop has
// to test the end flag and not the result. scrolled runs only when the row really changed. prior
// mirrors this with m_bof.
bool Cursor::next()
{
    if (!requireOpen() || !checkBrowse())
        return false;
    if (m_pos < 0) {
        m_eof = true;
        return true;
    }
    if (std::size_t(m_pos + 1) < viewSize()) {
        ++m_pos;
        m_rec = viewAt(std::size_t(m_pos));
        m_eof = false;
        m_bof = false;
        scrolled();
    } else {
        m_eof = true;
    }
    return true;
}

bool Cursor::prior()
{
    if (!requireOpen() || !checkBrowse())
        return false;
    if (m_pos < 0) {
        m_bof = true;
        return true;
    }
    if (m_pos > 0) {
        --m_pos;
        m_rec = viewAt(std::size_t(m_pos));
        m_eof = false;
        m_bof = false;
        scrolled();
    } else {
        m_bof = true;
    }
    return true;
}

bool Cursor::moveToRow(int row)
{
    if (!requireOpen())
        return false;
    if (row < 0 || std::size_t(row) >= viewSize())
        return fail(QStringLiteral("%1: row %2 out of range").arg(m_fileName).arg(row));
    if (!checkBrowse())
        return false;
    m_pos = row;
    m_rec = viewAt(std::size_t(row));
    m_eof = false;
    m_bof = false;
    scrolled();
    return true;
}

// The 1-based number of the record in the file, not its row in the view; 0 stands for no current
// row.
int Cursor::recordNumber() const
{
    return m_pos >= 0 ? int(m_rec) + 1 : 0;
}

// --- values ----------------------------------------------------------------------------

const char *Cursor::currentRecord() const
{
    if (!m_table)
        return nullptr;
    // While a row is edited or new, the field readers see the buffer, and so do the details that
    // take their key from it. The pointer is good only until post or cancel clears the buffer.
    if (m_state != State::Browse)
        return m_buffer.constData();
    if (m_pos < 0 || m_rec >= m_table->recordCount())
        return nullptr;
    return m_table->record(m_rec);
}

// Gives the stored row under the cursor even while an edit is pending, where currentRecord would
// give the buffer.
bool Cursor::currentRow(uint32_t *rec) const
{
    if (m_pos < 0 || !m_table)
        return false;
    *rec = m_rec;
    return true;
}

// With pending set, a memo comes from m_memos, because its text is not part of the record buffer.
// The other types need no such case, as rec is then the buffer itself.
QString Cursor::valueText(const char *rec, int column, bool pending) const
{
    const FieldInfo &f = m_table->field(column);
    switch (f.type) {
    case FieldType::Memo: {
        if (pending) {
            auto it = m_memos.find(column);
            if (it != m_memos.end())
                return it->second;
        }
        try {
            return m_table->memoText(rec, column);
        } catch (const DbaseError &e) {
            fail(e);
            return QString();
        }
    }
    case FieldType::Date: {
        const auto key = format::parseDateKey(rec + f.offset);
        if (!key)
            return QString();
        // The key is the date as one number: 20240315 splits into year 2024, month 3 and day 15.
        return formatDateText(QDate(*key / 10000, (*key / 100) % 100, *key % 100));
    }
    case FieldType::Numeric:
    case FieldType::Float: {
        std::string_view v = format::trimmedView(rec + f.offset, f.width);
        // Numbers may be padded on the left, so leading blanks are dropped too: "   42" gives
        // "42".
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        return QString::fromLatin1(v.data(), qsizetype(v.size()));
    }
    default:
        return platform::bytes::fromCp1252(format::trimmedView(rec + f.offset, f.width));
    }
}

// Gives a typed value, with a null variant for a blank field. writeField turns null back into
// blanks, so append can hand a master's key to a detail through this. Memos are read as stored,
// without pending text.
QVariant Cursor::valueVariant(const char *rec, int column) const
{
    const FieldInfo &f = m_table->field(column);
    switch (f.type) {
    case FieldType::Numeric:
    case FieldType::Float: {
        const auto v = format::parseNumber(rec + f.offset, f.width);
        return v ? QVariant(qlonglong(*v)) : QVariant();
    }
    case FieldType::Date: {
        const auto key = format::parseDateKey(rec + f.offset);
        return key ? QVariant(QDate(*key / 10000, (*key / 100) % 100, *key % 100)) : QVariant();
    }
    default: {
        const QString t = valueText(rec, column, false);
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    }
}

// An unknown column or a missing row counts as null as well.
bool Cursor::isNull(const QString &field) const
{
    const int c = resolveField(field);
    const char *rec = currentRecord();
    if (c < 0 || !rec)
        return true;
    const FieldInfo &f = m_table->field(c);
    switch (f.type) {
    case FieldType::Memo: {
        // A memo changed in this edit is judged by its pending text. One that was not touched
        // falls through to the stored pointer.
        if (m_state != State::Browse) {
            auto it = m_memos.find(c);
            if (it != m_memos.end())
                return it->second.isEmpty();
        }
        // A memo pointer to an empty text (other writers store those) is null too.
        if (format::parseMemoBlock(rec + f.offset, f.width) <= 0)
            return true;
        return valueText(rec, c, false).isEmpty();
    }
    case FieldType::Numeric:
    case FieldType::Float:
        return !format::parseNumber(rec + f.offset, f.width);
    case FieldType::Date:
        return !format::parseDateKey(rec + f.offset);
    default:
        return format::isBlank(rec + f.offset, f.width);
    }
}

QString Cursor::fieldText(const QString &field) const
{
    const int c = resolveField(field);
    const char *rec = currentRecord();
    if (c < 0 || !rec)
        return QString();
    return valueText(rec, c, m_state != State::Browse);
}

std::optional<qint64> Cursor::fieldInt(const QString &field) const
{
    const int c = resolveField(field);
    const char *rec = currentRecord();
    if (c < 0 || !rec)
        return std::nullopt;
    const FieldInfo &f = m_table->field(c);
    if (f.type == FieldType::Numeric || f.type == FieldType::Float) {
        const auto v = format::parseNumber(rec + f.offset, f.width);
        return v ? std::optional<qint64>(*v) : std::nullopt;
    }
    bool ok = false;
    // Other column types are read through their text: " 17 " gives 17, while "17a" gives nothing.
    const qint64 v = valueText(rec, c, m_state != State::Browse).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<QDate> Cursor::fieldDate(const QString &field) const
{
    const int c = resolveField(field);
    const char *rec = currentRecord();
    if (c < 0 || !rec)
        return std::nullopt;
    const QVariant v = valueVariant(rec, c);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.isNull())
        return std::nullopt;
    // Text columns may hold dates as well, so their text is parsed, and what gives no valid date
    // counts as none.
    const auto d = parseDateText(v.toString());
    if (d && d->isValid())
        return d;
    return std::nullopt;
}

// Reads the stored row, so a row being edited shows its old values here until post. A row or
// column out of range gives an empty text and records no error.
QString Cursor::textAt(int row, int column) const
{
    if (!m_table || row < 0 || std::size_t(row) >= viewSize() || column < 0
        || column >= int(m_table->fields().size()))
        return QString();
    return valueText(m_table->record(viewAt(std::size_t(row))), column, false);
}

// Gives the text of textAt as UTF-8 and appends it to out. Apart from memos it works on the
// field's bytes directly, without a QString for each cell.
void Cursor::appendTextUtf8(int row, int column, std::string &out) const
{
    if (!m_table || row < 0 || std::size_t(row) >= viewSize() || column < 0
        || column >= int(m_table->fields().size()))
        return;
    const char *rec = m_table->record(viewAt(std::size_t(row)));
    const FieldInfo &f = m_table->field(column);
    switch (f.type) {
    case FieldType::Memo:
        platform::bytes::appendUtf8(valueText(rec, column, false), out);
        return;
    case FieldType::Date: {
        const auto key = format::parseDateKey(rec + f.offset);
        if (!key)
            return;
        const int day = *key % 100, month = (*key / 100) % 100, year = *key / 10000;
        // Day, month and year digit by digit: the key 20240305 becomes 05/03/2024. The array has
        // no terminator, so it is appended with its size.
        const char text[10] = {
            char('0' + day / 10),         char('0' + day % 10),        '/',
            char('0' + month / 10),       char('0' + month % 10),      '/',
            char('0' + year / 1000 % 10), char('0' + year / 100 % 10), char('0' + year / 10 % 10),
            char('0' + year % 10)};
        out.append(text, sizeof text);
        return;
    }
    case FieldType::Numeric:
    case FieldType::Float: {
        std::string_view v = format::trimmedView(rec + f.offset, f.width);
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        // Latin-1, as textAt() reads these columns.
        for (char ch : v) {
            const auto b = static_cast<unsigned char>(ch);
            if (b < 0x80) {
                out.push_back(ch);
            } else {
                // Latin-1 bytes from 0x80 up take two bytes in UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3,
                // then 0x80 | 0x29 = 0xA9.
                out.push_back(char(0xC0 | (b >> 6)));
                out.push_back(char(0x80 | (b & 0x3F)));
            }
        }
        return;
    }
    default:
        platform::bytes::appendCp1252AsUtf8(format::trimmedView(rec + f.offset, f.width), out);
    }
}

// Puts one value into the edit buffer in the form the file stores; the table itself is first
// touched by post. The column number must be valid, which the setters ensure through resolveField
// and appendRecord through fieldCount.
bool Cursor::writeField(int column, const QVariant &value)
{
    if (m_state == State::Browse)
        return fail(m_fileName + QStringLiteral(": not editing (call edit() or append() first)"));
    const FieldInfo &f = m_table->field(column);
    char *p = m_buffer.data() + f.offset;
    const bool isText = value.typeId() == QMetaType::QString;
    // An empty text counts as null for each column type, so setting a field to "" blanks it.
    const bool null = value.isNull() || (isText && value.toString().isEmpty());
    // The flags tell Table::update which columns this edit has set.
    m_dirty[std::size_t(column)] = true;
    switch (f.type) {
    case FieldType::Memo:
        // A memo's text is kept beside the buffer and handed to the table together with it at
        // post.
        m_memos[column] = null ? QString() : value.toString();
        return true;
    case FieldType::Numeric:
    case FieldType::Float: {
        if (null) {
            std::memset(p, ' ', std::size_t(f.width));
            return true;
        }
        bool ok = true;
        qint64 v = 0;
        if (isText)
            v = value.toString().trimmed().toLongLong(&ok);
        else
            v = value.toLongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("%1: '%2' is not an integer for column %3")
                            .arg(m_fileName, value.toString(), f.name));
        if (!format::putNumber(p, f.width, f.decimals, v))
            return fail(
                QStringLiteral("%1: %2 does not fit column %3").arg(m_fileName).arg(v).arg(f.name));
        return true;
    }
    case FieldType::Date: {
        QDate d;
        if (value.typeId() == QMetaType::QDate) {
            d = value.toDate();
        } else if (!null) {
            const auto parsed = parseDateText(value.toString());
            if (!parsed)
                return fail(QStringLiteral("%1: '%2' is not a date for column %3")
                                .arg(m_fileName, value.toString(), f.name));
            d = *parsed;
        }
        if (!d.isValid()) {
            std::memset(p, ' ', 8);
            return true;
        }
        // The field has eight characters as yyyyMMdd, so the year must fit in four digits.
        if (d.year() < 1 || d.year() > 9999)
            return fail(
                QStringLiteral("%1: year out of range for column %2").arg(m_fileName, f.name));
        const QByteArray text = d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        std::memcpy(p, text.constData(), 8);
        return true;
    }
    default: {
        // The field is blanked first, so that a shorter text leaves no rest of the old one. With a
        // width of 5, "ab" is stored as "ab" and three blanks, and "abcdefg" is cut to "abcde"
        // without an error. Code page 1252 has one byte per character, so the cut splits none.
        std::memset(p, ' ', std::size_t(f.width));
        if (null)
            return true;
        const QByteArray bytes = platform::bytes::toCp1252(value.toString()).left(f.width);
        std::memcpy(p, bytes.constData(), std::size_t(bytes.size()));
        return true;
    }
    }
}

// Here and in the setters below, a column number of -1 stops the call before writeField. It also
// covers a closed cursor, where m_table must not be used.
bool Cursor::setFieldText(const QString &field, const QString &text)
{
    const int c = resolveField(field);
    return c >= 0 && writeField(c, QVariant(text));
}

bool Cursor::setFieldInt(const QString &field, qint64 value)
{
    const int c = resolveField(field);
    return c >= 0 && writeField(c, QVariant(qlonglong(value)));
}

bool Cursor::setFieldDate(const QString &field, const QDate &date)
{
    const int c = resolveField(field);
    return c >= 0 && writeField(c, QVariant(date));
}

bool Cursor::setFieldValue(const QString &field, const QVariant &value)
{
    const int c = resolveField(field);
    return c >= 0 && writeField(c, value);
}

bool Cursor::setNull(const QString &field)
{
    const int c = resolveField(field);
    return c >= 0 && writeField(c, QVariant());
}

// --- editing ---------------------------------------------------------------------------

bool Cursor::append()
{
    if (!requireOpen() || !checkBrowse())
        return false;
    if (m_table->readOnly())
        return fail(DbaseError(m_table->fileName() + QStringLiteral(": the table is read-only"),
                               DbaseErrorKind::ReadOnly, m_table->fileName()));
    // The state changes before the master's key is copied, because writeField refuses to work in
    // Browse.
    m_state = State::Insert;
    // Blanks stand for null in each field, and a blank first byte marks a dBASE record as not
    // deleted.
    m_buffer = QByteArray(m_table->recordLength(), ' ');
    m_dirty.assign(m_table->fields().size(), false);
    m_memos.clear();
    // A new detail row takes over the key of the current master row, so that it falls into the
    // range being shown. Columns that computeRange has not resolved are left blank.
    if (m_master && !m_detailColumns.empty()) {
        const char *mrec = m_master->isOpen() ? m_master->currentRecord() : nullptr;
        for (std::size_t i = 0; mrec && i < m_detailColumns.size(); ++i) {
            if (m_masterColumns[i] >= 0)
                writeField(m_detailColumns[i], m_master->valueVariant(mrec, m_masterColumns[i]));
        }
    }
    return true;
}

bool Cursor::edit()
{
    if (!requireOpen())
        return false;
    // A second call keeps the changes made so far; copying the row again would lose them.
    if (m_state == State::Edit)
        return true;
    if (m_state == State::Insert)
        return fail(m_fileName + QStringLiteral(": a new row is pending"));
    uint32_t rec = 0;
    if (!currentRow(&rec))
        return fail(m_fileName + QStringLiteral(": no current row to edit"));
    m_buffer = QByteArray(m_table->record(rec), m_table->recordLength());
    m_dirty.assign(m_table->fields().size(), false);
    m_memos.clear();
    // post writes to this record, whatever becomes of the position in the meantime.
    m_editRec = rec;
    m_state = State::Edit;
    return true;
}

// Writes the pending row and returns to Browse. When the table refuses, the state, the buffer and
// a held key lock all stay, so the caller can correct the values and post again, or cancel.
bool Cursor::post()
{
    if (m_state == State::Browse)
        return true;
    if (!requireOpen())
        return false;
    const State was = m_state;
    uint32_t rec = m_editRec;
    QByteArray before;
    // The table may report this write through tableChanged before the call returns; the flag keeps
    // that from scrolling listeners in the middle of the write.
    m_inOwnWrite = true;
    try {
        if (was == State::Insert) {
            rec = m_table->append(m_buffer, m_memos);
        } else {
            // The old bytes are copied before the update, to find out below whether a key that
            // details depend on has changed.
            before = QByteArray(m_table->record(rec), m_table->recordLength());
            m_table->update(rec, m_buffer, m_dirty, m_memos);
        }
    } catch (const DbaseError &e) {
        m_inOwnWrite = false;
        return fail(e);
    }
    m_inOwnWrite = false;
    m_state = State::Browse;
    m_buffer.clear();
    m_memos.clear();
    // The lock goes only after the row is written, so another writer that asks for the next key
    // will count it.
    releaseKeyLock();
    // The row may have moved in the order, or no longer pass the filter; in that case a neighbour
    // becomes current.
    repositionTo(rec);
    if (was == State::Insert) {
        scrolled();
        return true;
    }
    // An edited master row whose key changed re-ranges its details.
    const char *after = m_table->record(rec);
    const std::vector<Cursor *> details = m_details;
    for (Cursor *d : details) {
        bool keyChanged = false;
        for (int mc : d->m_masterColumns) {
            if (mc < 0)
                continue;
            const FieldInfo &f = m_table->field(mc);
            // The raw bytes of the key columns are compared, so a detail whose key did not change
            // keeps its row and position.
            if (std::memcmp(before.constData() + f.offset, after + f.offset, std::size_t(f.width))
                != 0)
                keyChanged = true;
        }
        if (keyChanged)
            d->masterMoved();
    }
    return true;
}

void Cursor::cancel()
{
    if (m_state == State::Browse) {
        // The lock is released in Browse too: appendWithNextKey may hold it when append fails
        // before a row is pending.
        releaseKeyLock();
        return;
    }
    m_state = State::Browse;
    m_buffer.clear();
    m_memos.clear();
    releaseKeyLock();
}

// Can be called at any time: the flag makes sure that only a lock taken by appendWithNextKey is
// given back, and only once.
void Cursor::releaseKeyLock()
{
    if (m_holdsKeyLock && m_table)
        m_table->unlock();
    m_holdsKeyLock = false;
}

// A pending edit is dropped, not posted, and the stored row under the cursor is then deleted. The
// cursor goes to the row that follows it, or to the last one.
bool Cursor::remove()
{
    if (!requireOpen())
        return false;
    if (m_state != State::Browse)
        cancel();
    uint32_t rec = 0;
    if (!currentRow(&rec))
        return fail(m_fileName + QStringLiteral(": no current row to delete"));
    m_inOwnWrite = true;
    try {
        m_table->remove(rec);
    } catch (const DbaseError &e) {
        m_inOwnWrite = false;
        return fail(e);
    }
    m_inOwnWrite = false;
    repositionTo(rec);
    scrolled();
    return true;
}

bool Cursor::appendRecord(const QVariantList &values)
{
    if (!append())
        return false;
    // writeField does not check the column number, so surplus values must be stopped here. Fewer
    // values are allowed: the remaining columns stay blank, or keep the key copied from the
    // master.
    if (values.size() > fieldCount()) {
        cancel();
        return fail(m_fileName + QStringLiteral(": more values than columns"));
    }
    for (int i = 0; i < values.size(); ++i) {
        if (!writeField(i, values.at(i))) {
            const DbaseError why(m_error, m_errorKind, m_errorFile);
            cancel();
            return fail(why);
        }
    }
    return post();
}

std::optional<qint64> Cursor::highestKey(int column) const
{
    const FieldInfo &f = m_table->field(column);
    const auto keyOf = [&](uint32_t rec) -> std::optional<qint64> {
        const char *r = m_table->record(rec);
        if (f.type == FieldType::Numeric || f.type == FieldType::Float)
            return format::parseNumber(r + f.offset, f.width);
        bool ok = false;
        const qint64 v = valueText(r, column, false).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    };
    // The live rows through the index on the key (nulls first), then the deleted ones, which the
    // index leaves out but the file keeps.
    std::optional<qint64> highest;
    const Table::Index &ix = m_table->index({column});
    if (!ix.order.empty())
        highest = keyOf(ix.order.back());
    // Counting the deleted rows keeps their keys from being given out again: with live keys up to
    // 7 and a deleted row with 9, the result is 9 and the next key 10.
    for (uint32_t rec = 0; rec < m_table->recordCount(); ++rec) {
        if (!m_table->isDeleted(rec))
            continue;
        const auto k = keyOf(rec);
        if (k && (!highest || *k > *highest))
            highest = k;
    }
    return highest;
}

// Takes no lock, so another writer may use the same number before a row is stored;
// appendWithNextKey is the way to reserve it. A table without keys starts at 1.
std::optional<qint64> Cursor::nextKey(const QString &keyField)
{
    if (!requireOpen())
        return std::nullopt;
    const int c = resolveField(keyField);
    if (c < 0)
        return std::nullopt;
    try {
        m_table->refreshIfChanged();
        return highestKey(c).value_or(0) + 1;
    } catch (const DbaseError &e) {
        fail(e);
        return std::nullopt;
    }
}

// Starts a new row with the next free key. The table is locked before the highest key is read and
// stays locked until post or cancel, so no other writer that takes the lock can get the same
// number. The caller must therefore end the row with one of the two.
bool Cursor::appendWithNextKey(const QString &keyField, qint64 *key)
{
    if (!requireOpen() || !checkBrowse())
        return false;
    const int c = resolveField(keyField);
    if (c < 0)
        return false;
    qint64 next = 1;
    try {
        m_table->lock();
        // Set right after the lock is taken: if lock throws, the catch block gives nothing back,
        // and if a later step throws, it does.
        m_holdsKeyLock = true;
        m_table->refreshIfChanged();
        next = highestKey(c).value_or(0) + 1;
    } catch (const DbaseError &e) {
        releaseKeyLock();
        return fail(e);
    }
    if (!append() || !writeField(c, QVariant(qlonglong(next)))) {
        const DbaseError why(m_error, m_errorKind, m_errorFile);
        cancel();
        return fail(why);
    }
    if (key)
        *key = next;
    return true;
}

// Holds the table's write lock for the life of the object. m_table is set only when both the lock
// and the refresh worked, and the destructor goes by it. The shared pointer keeps the table alive
// even if the cursor is closed meanwhile.
Cursor::WriteHold::WriteHold(Cursor &cursor)
{
    if (!cursor.isOpen()) {
        m_error = cursor.m_fileName + QStringLiteral(": the table is not open");
        m_failure
            = {DbaseErrorKind::Other, cursor.m_fileName, m_error, platform::FailureSubject::Table};
        return;
    }
    std::shared_ptr<Table> table = cursor.m_table;
    const auto failed = [&](const DbaseError &e) {
        m_error = e.message();
        m_failure = {e.kind(), table->fileName(), m_error, platform::FailureSubject::Table};
    };
    try {
        table->lock();
    } catch (const DbaseError &e) {
        failed(e);
        return;
    }
    try {
        table->refreshIfChanged();
    } catch (const DbaseError &e) {
        // The destructor will not unlock, as m_table is still empty, so it has to happen here.
        table->unlock();
        failed(e);
        return;
    }
    m_table = std::move(table);
}

Cursor::WriteHold::~WriteHold()
{
    if (m_table)
        m_table->unlock();
}

// --- searching -------------------------------------------------------------------------

std::optional<std::size_t> Cursor::search(const QString &fields, const QVariantList &values,
                                          bool caseInsensitive, std::vector<int> *all)
{
    const QStringList names = splitNames(fields);
    // Names and values are paired by position, so their numbers must agree.
    if (names.isEmpty() || names.size() != values.size()) {
        fail(m_fileName + QStringLiteral(": locate needs one value per column"));
        return std::nullopt;
    }
    std::vector<int> cols;
    Probe parts;
    std::vector<QByteArray> exact;
    try {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const int c = resolveField(names.at(i));
            if (c < 0)
                return std::nullopt;
            cols.push_back(c);
            parts.push_back(m_table->makeProbePart(c, values.at(i)));
            const FieldInfo &f = m_table->field(c);
            QByteArray bytes = platform::bytes::toCp1252(values.at(i).toString()).left(f.width);
            // The stored side is compared without its trailing blanks, so the value sought loses
            // them too.
            while (!bytes.isEmpty() && bytes.back() == ' ')
                bytes.chop(1);
            exact.push_back(bytes);
        }
        // The search uses an index that starts with the first column, whatever order the view is
        // in. The binary search finds the first equal key, and the loop below walks on until the
        // key differs.
        const Table::Index &ix = m_table->leadingIndex(cols.front());
        const Probe first {parts.front()};
        const Table &t = *m_table;
        auto lo
            = std::lower_bound(ix.order.begin(), ix.order.end(), 0u, [&](uint32_t rec, uint32_t) {
                  return t.compareProbe(ix, rec, first) < 0;
              });
        std::optional<std::size_t> best;
        for (auto it = lo; it != ix.order.end() && t.compareProbe(ix, *it, first) == 0; ++it) {
            const uint32_t rec = *it;
            if (!presents(rec))
                continue;
            const char *r = t.record(rec);
            bool match = true;
            for (std::size_t k = 0; k < cols.size() && match; ++k) {
                if (t.compareFieldProbe(cols[k], r, parts[k]) != 0) {
                    match = false;
                    break;
                }
                const FieldInfo &f = t.field(cols[k]);
                // The probe comparison is enough for a search that ignores case. For an exact one
                // the text must also be equal byte for byte.
                if (!caseInsensitive
                    && (f.type == FieldType::Character || f.type == FieldType::Other
                        || f.type == FieldType::Logical)) {
                    const std::string_view v = format::trimmedView(r + f.offset, f.width);
                    match
                        = v == std::string_view(exact[k].constData(), std::size_t(exact[k].size()));
                }
            }
            if (!match)
                continue;
            // Turns the record into its row of the view. A view that does not hold it at that
            // place yields no hit.
            const std::size_t pos = viewLowerBound(rec);
            if (pos >= viewSize() || viewAt(pos) != rec)
                continue;
            // Hits arrive in the order of the search index, not of the view, so the lowest row is
            // kept: hits at rows 7, 2 and 5 give 2. The full list is sorted below for the same
            // reason.
            if (!best || pos < *best)
                best = pos;
            if (all)
                all->push_back(int(pos));
        }
        if (all)
            std::sort(all->begin(), all->end());
        return best;
    } catch (const DbaseError &e) {
        fail(e);
        return std::nullopt;
    }
}

bool Cursor::locate(const QString &fields, const QVariantList &values, bool caseInsensitive)
{
    if (!requireOpen() || !checkBrowse() || !refresh())
        return false;
    // Cleared so that false with an empty error means not found, and false with a text means that
    // the search failed.
    m_error.clear();
    const auto found = search(fields, values, caseInsensitive);
    if (!found)
        return false;
    m_pos = std::ptrdiff_t(*found);
    m_rec = viewAt(*found);
    m_eof = false;
    m_bof = false;
    scrolled();
    return true;
}

// Gives the matching rows in ascending order without moving to one of them. Pending edits are not
// posted, and the stored rows are searched.
std::vector<int> Cursor::matchingRows(const QString &fields, const QVariantList &values,
                                      bool caseInsensitive)
{
    std::vector<int> rows;
    if (!requireOpen() || !refresh())
        return rows;
    m_error.clear();
    if (!search(fields, values, caseInsensitive, &rows))
        rows.clear();
    return rows;
}

// Reads one column of the first matching row while the cursor stays where it is. Rows outside the
// filter or the master's range are not found.
std::optional<QString> Cursor::lookup(const QString &keyFields, const QVariantList &keyValues,
                                      const QString &resultField, bool caseInsensitive)
{
    if (!requireOpen() || !refresh())
        return std::nullopt;
    const int rc = resolveField(resultField);
    if (rc < 0)
        return std::nullopt;
    const auto found = search(keyFields, keyValues, caseInsensitive);
    if (!found)
        return std::nullopt;
    return valueText(m_table->record(viewAt(*found)), rc, false);
}

// --- filter and order ------------------------------------------------------------------

bool Cursor::setFilter(const QString &text)
{
    // The text is compiled before anything is changed, so an expression that fails leaves the old
    // filter and view in force. On a closed cursor it is only stored, and open compiles it.
    if (m_table) {
        std::unique_ptr<Filter> compiled;
        try {
            compiled = Filter::compile(text, *m_table);
        } catch (const DbaseError &e) {
            return fail(e);
        }
        if (!checkBrowse())
            return false;
        m_filter = std::move(compiled);
    }
    m_filterText = text;
    if (!m_table || !m_filtered)
        return true;
    // A refresh that fails still leaves the view of the new filter over the rows known, which
    // the next refresh catches up.
    const bool read = refresh();
    applyView();
    emit rowsChanged();
    // The old position belongs to the former rows, so it is dropped before first moves to the
    // start of the new view.
    m_pos = -1;
    const bool moved = first();
    return read && moved;
}

bool Cursor::setFiltered(bool on)
{
    if (m_filtered == on && m_table)
        return true;
    m_filtered = on;
    if (!m_table)
        return true;
    if (!checkBrowse() || !refresh()) {
        // The view was not rebuilt: it keeps its rows, and the flag says what they are.
        m_filtered = !on;
        return false;
    }
    applyView();
    emit rowsChanged();
    return first();
}

void Cursor::setFilterCaseInsensitive(bool on)
{
    if (m_filterCi == on)
        return;
    m_filterCi = on;
    // The case setting matters only to a view that is being filtered; otherwise it is noted for
    // later.
    if (m_table && m_filtered && m_filter && checkBrowse()) {
        applyView();
        emit rowsChanged();
        first();
    }
}

bool Cursor::applyOrder(const QString &oldFields, const QString &oldName)
{
    // The new order is set; rebuild the view in it, keeping the current row when it is still
    // presented, or put the old order back when the table cannot be read.
    if (!m_table)
        return true;
    // The record number is noted, not the row, because the row changes with the order.
    uint32_t keep = 0;
    const bool had = currentRow(&keep);
    if (!checkBrowse() || !refresh() || !rebuildView()) {
        // Saved first, as rebuilding the old view can record an error of its own.
        const DbaseError why(m_error, m_errorKind, m_errorFile);
        m_indexFields = oldFields;
        m_indexName = oldName;
        rebuildView();
        return fail(why);
    }
    if (had && presents(keep))
        repositionTo(keep);
    else if (viewSize() > 0)
        repositionTo(viewAt(0));
    else
        setEmptyPosition();
    emit rowsChanged();
    scrolled();
    return true;
}

// A field list and an index name exclude each other, so setting one clears the other. Both old
// values are handed on, as applyOrder has to restore the pair.
bool Cursor::setIndexFieldNames(const QString &fields)
{
    const QString oldFields = m_indexFields, oldName = m_indexName;
    m_indexFields = fields;
    m_indexName.clear();
    return applyOrder(oldFields, oldName);
}

bool Cursor::setIndexName(const QString &tag)
{
    // A closed table with a schema can refuse an unknown name at once. Otherwise the name is
    // checked by rebuildView, through applyOrder or when the table is opened.
    if (!m_table && m_hasSchema) {
        const bool known
            = std::any_of(m_schema.indexes.begin(), m_schema.indexes.end(), [&](const IndexDef &d) {
                  return d.tag.compare(tag, Qt::CaseInsensitive) == 0;
              });
        if (!known)
            return fail(QStringLiteral("%1: no index %2").arg(m_fileName, tag));
    }
    const QString oldFields = m_indexFields, oldName = m_indexName;
    m_indexName = tag;
    m_indexFields.clear();
    return applyOrder(oldFields, oldName);
}

} // namespace platform::dbase
