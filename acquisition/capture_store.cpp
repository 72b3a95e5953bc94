/*
 * Finds, renames, deletes and counts the stretch rows of one exam, and reads or sets the state and
 * recording folder of the exam row. Each public function that touches a table opens a cursor of
 * its own, lets openStretches or openExam narrow it to the exam, and does its work on the row
 * where the cursor then stands. Since the cursor is local, neither its filter nor its position
 * outlasts the call. Edits go through edit, set and post in that order, and a failure in that
 * chain cancels the edit before the message is fetched.
 */
#include "acquisition/capture_store.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/dbase_types.h"
#include "platform/fs/fs.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_rewrite.h"

#include <QDir>

namespace acquisition {

using platform::dbase::Cursor;

namespace {

// Always returns false, so that a caller can store the cursor's message and leave in a single
// statement.
bool fail(const Cursor &cursor, QString *error)
{
    if (error)
        *error = tableMessage(cursor);
    return false;
}

// An own cursor over Trechos showing the rows of idExame (case ignored).
bool openStretches(Cursor &own, const store::StoreTables &tables, const QByteArray &idExame,
                   QString *error)
{
    if (!store::openOwnCursor(own, tables.tbTrechos, store::setUpTrechos, error))
        return false;
    own.setFilterCaseInsensitive(true);
    // The id is held as cp1252 bytes and is decoded first, because the filter is a Unicode text.
    const QString filter = QStringLiteral("IdExame = ")
        + platform::dbase::filterLiteral(platform::bytes::fromCp1252(idExame));
    if (!own.setFilter(filter) || !own.setFiltered(true) || !own.first())
        return fail(own, error);
    return true;
}

// Moves own (from openStretches) to the row bearing title; false when there is none.
bool moveToTitle(Cursor &own, const QString &title)
{
    // The first match in the cursor's order wins, and own stays on that row for the caller to read
    // or edit. A failing move returns the same false as a missing title and sets no message.
    for (int row = 0; row < own.rowCount(); ++row) {
        if (!own.moveToRow(row))
            return false;
        if (own.fieldText(QStringLiteral("TITULO")).compare(title, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Looks the exam up with a header in which only IdExame is filled. The error is cleared first, so
// a text left by an earlier call cannot pass for a new failure.
bool openExam(Cursor &own, const store::StoreTables &tables, const QByteArray &idExame,
              QString *error)
{
    if (error)
        error->clear();
    if (!store::openOwnCursor(own, tables.tbExames, store::setUpExames, error))
        return false;
    TExamHeader key {};
    // The key starts zeroed and at most its size less one is copied, so IdExame keeps a NUL at its
    // end. A longer id is cut.
    const qsizetype n = std::min<qsizetype>(idExame.size(), sizeof key.IdExame - 1);
    std::copy_n(idExame.constData(), n, key.IdExame);
    return store::locateExamRow(own, key, 0, error);
}

} // namespace

std::optional<StretchRowFound> findStretchByTitle(const store::StoreTables &tables,
                                                  const QByteArray &idExame, const QString &title,
                                                  QString *error)
{
    if (error)
        error->clear();
    Cursor own;
    // A title that is not there leaves error empty, while a failure to open or filter the table
    // fills it. This is how a caller tells the two apart.
    if (!openStretches(own, tables, idExame, error) || !moveToTitle(own, title))
        return std::nullopt;
    StretchRowFound row;
    row.title = own.fieldText(QStringLiteral("TITULO"));
    row.arquivoNull = own.isNull(QStringLiteral("Arquivo"));
    row.arquivo = own.fieldText(QStringLiteral("Arquivo"));
    return row;
}

// An unsaved capture matches no row. Paths are compared after cleanPath, so doubled separators or
// "." parts do not make one file look like two. A row whose path cannot be resolved, or an empty
// stretchPath, counts as a different stretch.
bool isSameStretch(const StretchRowFound &row, bool captureSaved, const QString &stretchPath)
{
    if (!captureSaved)
        return false;
    if (row.arquivoNull)
        return true;
    const auto path = store::storeFilePath(store::examStorePlace(), row.arquivo);
    return path && !stretchPath.isEmpty() && QDir::cleanPath(*path) == QDir::cleanPath(stretchPath);
}

bool renameStretchRow(const store::StoreTables &tables, const QByteArray &idExame,
                      const QString &oldTitle, const QString &newTitle, QString *error)
{
    if (error)
        error->clear();
    Cursor own;
    if (!openStretches(own, tables, idExame, error) || !moveToTitle(own, oldTitle))
        return false;
    // The chain stops at the first step that fails, and cancel then drops a half-made edit. Only
    // the row that moveToTitle reached is touched.
    if (!own.edit() || !own.setFieldText(QStringLiteral("TITULO"), newTitle) || !own.post()) {
        own.cancel();
        return fail(own, error);
    }
    return true;
}

bool deleteStretchRow(const store::StoreTables &tables, const QByteArray &idExame,
                      const QString &title, QString *error)
{
    if (error)
        error->clear();
    Cursor own;
    if (!openStretches(own, tables, idExame, error) || !moveToTitle(own, title))
        return false;
    // fail runs only when remove returns false, and its own false becomes the result.
    return own.remove() || fail(own, error);
}

std::optional<qint64> examState(const store::StoreTables &tables, const QByteArray &idExame,
                                QString *error)
{
    Cursor own;
    if (!openExam(own, tables, idExame, error))
        return std::nullopt;
    // A null column gets a default here, so nullopt keeps a single meaning for the caller: the
    // exam row could not be reached.
    return own.fieldInt(QStringLiteral("ESTADO")).value_or(store::ExamAwaitingReport);
}

bool setExamState(const store::StoreTables &tables, const QByteArray &idExame, qint64 state,
                  QString *error)
{
    Cursor own;
    if (!openExam(own, tables, idExame, error))
        return false;
    // Same pattern as renameStretchRow: nothing is posted unless both the edit and the new value
    // were accepted.
    if (!own.edit() || !own.setFieldInt(QStringLiteral("ESTADO"), state) || !own.post()) {
        own.cancel();
        return fail(own, error);
    }
    return true;
}

std::optional<QString> examRecordingFolder(const store::StoreTables &tables,
                                           const QByteArray &idExame, QString *error)
{
    Cursor own;
    // An exam without a recording folder also gives nullopt, but with no message from this test.
    if (!openExam(own, tables, idExame, error) || own.isNull(QStringLiteral("DIRGRAVA")))
        return std::nullopt;
    return own.fieldText(QStringLiteral("DIRGRAVA"));
}

int stretchRowCount(const store::StoreTables &tables, const QByteArray &idExame)
{
    Cursor own;
    // No message is asked for, and a table that cannot be opened counts as 0 rows.
    if (!openStretches(own, tables, idExame, nullptr))
        return 0;
    return own.rowCount();
}

std::optional<QString> lastStoredStretch(const store::StoreTables &tables,
                                         const QByteArray &idExame)
{
    Cursor own;
    // Clearing both the index name and the index fields puts the cursor in file order, which the
    // backward scan depends on. The exam filter stays active, so rowCount covers this exam's rows
    // only.
    if (!openStretches(own, tables, idExame, nullptr) || !own.setIndexName(QString())
        || !own.setIndexFieldNames(QString()))
        return std::nullopt;
    // File order is the order the stretches were stored in.
    for (int row = own.rowCount() - 1; row >= 0; --row) {
        // Rows without a file are passed over, so the result may come from an earlier row than the
        // last. With no rows at all the loop does not run.
        if (own.moveToRow(row) && !own.isNull(QStringLiteral("Arquivo")))
            return own.fieldText(QStringLiteral("Arquivo"));
    }
    return std::nullopt;
}

} // namespace acquisition
