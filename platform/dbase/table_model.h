#pragma once

#include "platform/dbase/cursor.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>

class QItemSelectionModel;

namespace platform::dbase {

/// A Qt item model over a cursor, for the data-aware grids: one model row per row the cursor
/// presents, in its order; columns bound to fields by name, with titles that can change at run
/// time. A column whose field the table lacks shows empty cells (the window draws them).
/// The model resets whenever the cursor's rows change in number; as many rows as before are
/// told as changed data (the views keep their rows). A cursor closed and opened again before
/// the event loop turns (the lists' refresh) keeps the grid's rows.
class TableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        QString field;
        QString title;
    };

    explicit TableModel(Cursor *cursor, QObject *parent = nullptr);

    /// Replaces the columns.
    void setColumns(const QList<Column> &columns);
    QList<Column> columns() const { return m_columns; }
    /// Binds column to another field.
    void setColumnField(int column, const QString &field);
    /// Changes the title of column.
    void setColumnTitle(int column, const QString &title);
    /// The field of column (empty when out of range).
    QString columnField(int column) const;

    Cursor *cursor() const { return m_cursor; }
    /// The model row of the cursor's current row, or -1.
    int currentRow() const;
    /// Makes row the cursor's current row.
    bool setCurrentRow(int row);

    /// Keeps a selection model and the cursor in step: choosing a row moves the cursor, and
    /// every move of the cursor selects its row (whole rows). Pass nullptr to unbind.
    void bindSelectionModel(QItemSelectionModel *selection);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    /// The cursor's current row changed (model row, -1 for none).
    void currentRowChanged(int row);

private:
    void cursorRowsChanged();
    void resetRows();
    void resolveColumns();
    void cursorScrolled();
    void syncSelection();

    QPointer<Cursor> m_cursor;
    QList<Column> m_columns;
    QList<int> m_fieldIndex;
    QPointer<QItemSelectionModel> m_selection;
    QMetaObject::Connection m_selectionConnection;
    bool m_syncing = false;
    int m_shownRows = 0; // the rows the views were last told of
    bool m_closedPending = false; // the cursor was closed; the rows go unless it reopens
};

} // namespace platform::dbase
