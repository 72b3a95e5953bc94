#include "exchange/maintenance_checks.h"

#include "platform/dbase/cursor.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"

#include <QDir>
#include <QFileInfo>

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

std::optional<bool> ExamsAwaitReport(const platform::dbase::Cursor &exams, QString *error)
{
    platform::dbase::Cursor own;
    if (!store::openOwnCursor(own, exams, store::setUpExames, error))
        return std::nullopt;
    if (!own.refresh()) {
        if (error)
            *error = tableMessage(own);
        return std::nullopt;
    }
    // The answer of the rows as they were at the last look holds until they change (the
    // generation is never reused, by this table or another one).
    static uint64_t answeredGeneration = 0;
    static bool answer = false;
    if (own.tableGeneration() == answeredGeneration)
        return answer;
    if (!own.setFilter(QStringLiteral("Responsav = '' OR Responsav = NULL"))
        || !own.setFiltered(true) || !own.first()) {
        if (error)
            *error = tableMessage(own);
        return std::nullopt;
    }
    answeredGeneration = own.tableGeneration();
    answer = !own.isEmpty();
    return answer;
}

} // namespace exchange
