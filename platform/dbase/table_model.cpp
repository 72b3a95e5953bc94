#include "platform/dbase/table_model.h"

#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

namespace platform::dbase {

TableModel::TableModel(Cursor *cursor, QObject *parent)
    : QAbstractTableModel(parent)
    , m_cursor(cursor)
{
    m_shownRows = cursor ? cursor->rowCount() : 0;
    connect(cursor, &Cursor::rowsChanged, this, &TableModel::cursorRowsChanged);
    connect(cursor, &Cursor::afterScroll, this, &TableModel::cursorScrolled);
}

void TableModel::cursorRowsChanged()
{
    // A closed cursor is mostly opened again at once (the lists' refresh closes and reopens
    // every table): the grid keeps its rows until then, or until the event loop turns.
    if (m_cursor && !m_cursor->isOpen() && m_shownRows > 0) {
        if (!m_closedPending) {
            m_closedPending = true;
            QTimer::singleShot(0, this, [this] {
                if (m_closedPending)
                    resetRows();
            });
        }
        return;
    }
    const int rows = m_cursor ? m_cursor->rowCount() : 0;
    if (rows > 0 && rows == m_shownRows) {
        // As many rows as the grid shows: their texts are read again where the grid paints,
        // and the grid keeps its rows (a reset makes it lay out every one of them anew).
        m_closedPending = false;
        resolveColumns();
        emit dataChanged(index(0, 0), index(rows - 1, std::max(0, columnCount() - 1)));
        syncSelection();
        return;
    }
    if (m_shownRows > 0 && rows > m_shownRows) {
        // Rows came (appended here or at another station, or a view that grew): they are told
        // as rows inserted at the end, the others' texts read again where the grid paints; the
        // grid keeps the rows it laid out and its current index, moved only when the cursor's
        // row moved.
        m_closedPending = false;
        resolveColumns();
        beginInsertRows(QModelIndex(), m_shownRows, rows - 1);
        m_shownRows = rows;
        endInsertRows();
        emit dataChanged(index(0, 0), index(rows - 1, std::max(0, columnCount() - 1)));
        syncSelection();
        return;
    }
    resetRows();
}

void TableModel::resetRows()
{
    m_closedPending = false;
    beginResetModel();
    resolveColumns();
    m_shownRows = m_cursor ? m_cursor->rowCount() : 0;
    endResetModel();
    syncSelection();
}

void TableModel::setColumns(const QList<Column> &columns)
{
    m_closedPending = false;
    beginResetModel();
    m_columns = columns;
    resolveColumns();
    m_shownRows = m_cursor ? m_cursor->rowCount() : 0;
    endResetModel();
}

void TableModel::setColumnField(int column, const QString &field)
{
    if (column < 0 || column >= m_columns.size())
        return;
    m_columns[column].field = field;
    resolveColumns();
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

void TableModel::setColumnTitle(int column, const QString &title)
{
    if (column < 0 || column >= m_columns.size())
        return;
    m_columns[column].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TableModel::columnField(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).field : QString();
}

void TableModel::resolveColumns()
{
    m_fieldIndex.clear();
    for (const Column &c : m_columns)
        m_fieldIndex.append(m_cursor ? m_cursor->fieldIndex(c.field) : -1);
}

int TableModel::currentRow() const
{
    return m_cursor ? m_cursor->rowIndex() : -1;
}

bool TableModel::setCurrentRow(int row)
{
    return m_cursor && m_cursor->moveToRow(row);
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_cursor ? 0 : m_shownRows;
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || !m_cursor
        || index.column() >= m_fieldIndex.size() || index.row() >= m_cursor->rowCount())
        return QVariant();
    const int field = m_fieldIndex.at(index.column());
    if (field < 0)
        return QString();
    return m_cursor->textAt(index.row(), field);
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).title
                                                          : QVariant();
    return QVariant();
}

void TableModel::cursorScrolled()
{
    emit currentRowChanged(currentRow());
    syncSelection();
}

void TableModel::syncSelection()
{
    if (!m_selection || m_syncing)
        return;
    m_syncing = true;
    const int row = currentRow();
    if (row < 0)
        m_selection->clear();
    else if (m_selection->currentIndex().row() != row
             || !m_selection->isRowSelected(row, QModelIndex()))
        m_selection->setCurrentIndex(
            index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
}

void TableModel::bindSelectionModel(QItemSelectionModel *selection)
{
    if (m_selectionConnection)
        disconnect(m_selectionConnection);
    m_selection = selection;
    if (!selection)
        return;
    m_selectionConnection = connect(selection, &QItemSelectionModel::currentRowChanged, this,
                                    [this](const QModelIndex &current) {
                                        if (m_syncing || !current.isValid() || !m_cursor)
                                            return;
                                        if (current.row() == m_cursor->rowIndex())
                                            return;
                                        m_syncing = true;
                                        m_cursor->moveToRow(current.row());
                                        m_syncing = false;
                                    });
    syncSelection();
}

} // namespace platform::dbase
