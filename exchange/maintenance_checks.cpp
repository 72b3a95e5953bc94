#include "exchange/maintenance_checks.h"

#include "platform/dbase/cursor.h"
#include "platform/dbase/filter.h"
#include "platform/dbase/table.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

namespace exchange {

int CountOutboxPackages(const QString &outbox)
{
    if (outbox.isEmpty())
        return 0;
    int count = 0;
    const QFileInfoList entries
        = QDir(outbox).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries)
        if (entry.fileName().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            ++count;
    return count;
}

namespace {

using platform::dbase::Table;

const QString AwaitingFilter = QStringLiteral("Responsav = '' OR Responsav = NULL");

// Which rows of one table of exams await a report, kept current from the rows the table says
// were touched (by this process or, once noticed, another one), as its indexes are; the whole
// table is read again only when all of it may have changed.
class AwaitingRows final : public platform::dbase::TableListener
{
public:
    explicit AwaitingRows(const std::shared_ptr<Table> &table)
        : m_table(table)
    {
        table->attach(this);
    }
    ~AwaitingRows() override
    {
        if (const std::shared_ptr<Table> table = m_table.lock())
            table->detach(this);
    }
    AwaitingRows(const AwaitingRows &) = delete;
    AwaitingRows &operator=(const AwaitingRows &) = delete;

    bool follows(const Table *table) const
    {
        const std::shared_ptr<Table> mine = m_table.lock();
        return mine && mine.get() == table;
    }

    // Throws DbaseError when the filter does not fit the table's columns.
    bool any(const Table &table)
    {
        if (m_stale) {
            m_filter = platform::dbase::Filter::compile(AwaitingFilter, table);
            const uint32_t n = table.recordCount();
            m_awaits.assign(n, false);
            m_count = 0;
            for (uint32_t rec = 0; rec < n; ++rec) {
                m_awaits[rec] = awaits(table, rec);
                m_count += m_awaits[rec] ? 1 : 0;
            }
            m_stale = false;
        }
        return m_count > 0;
    }

    void tableChanged(const std::vector<uint32_t> &touched, bool reset) override
    {
        const std::shared_ptr<Table> table = m_table.lock();
        if (m_stale || reset || !table || table->recordCount() < m_awaits.size()) {
            m_stale = true;
            return;
        }
        m_awaits.resize(table->recordCount(), false);
        for (const uint32_t rec : touched) {
            if (rec >= m_awaits.size())
                continue;
            const bool now = awaits(*table, rec);
            m_count += (now ? 1 : 0) - (m_awaits[rec] ? 1 : 0);
            m_awaits[rec] = now;
        }
    }

private:
    bool awaits(const Table &table, uint32_t rec) const
    {
        return !table.isDeleted(rec) && (!m_filter || m_filter->matches(table.record(rec), true));
    }

    std::weak_ptr<Table> m_table;
    std::unique_ptr<platform::dbase::Filter> m_filter;
    std::vector<bool> m_awaits; // by record
    std::size_t m_count = 0;
    bool m_stale = true;
};

// The tables of exams asked of lately (a station works on one; tests on several).
AwaitingRows &awaitingRowsOf(const std::shared_ptr<Table> &table)
{
    static std::vector<std::unique_ptr<AwaitingRows>> followed;
    for (auto it = followed.begin(); it != followed.end(); ++it) {
        if ((*it)->follows(table.get())) {
            std::rotate(followed.begin(), it, it + 1);
            return *followed.front();
        }
    }
    constexpr std::size_t Kept = 4;
    if (followed.size() >= Kept)
        followed.pop_back();
    followed.insert(followed.begin(), std::make_unique<AwaitingRows>(table));
    return *followed.front();
}

} // namespace

std::optional<bool> ExamsAwaitReport(const platform::dbase::Cursor &exams, QString *error)
{
    platform::dbase::Cursor own;
    if (!store::openOwnCursor(own, exams, store::setUpExames, error))
        return std::nullopt;
    // Reads in what other stations wrote (the rows followed hear of it) and checks that the
    // question fits the table's columns, without walking its rows.
    if (!own.refresh() || !own.setFilter(AwaitingFilter)) {
        if (error)
            *error = tableMessage(own);
        return std::nullopt;
    }
    const std::shared_ptr<Table> table = Table::findOpen(own.tablePath());
    if (!table) {
        if (error)
            *error = tableMessage(own);
        return std::nullopt;
    }
    try {
        return awaitingRowsOf(table).any(*table);
    } catch (const platform::dbase::DbaseError &e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}

} // namespace exchange
