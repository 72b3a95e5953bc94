#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace platform::dbase {
class Cursor;
}

/// Draws the exam grid's own cells: the patient name looked up by IdPaciente (column 3), the
/// coloured state text over the stored number (column 4), and the emergency fill of columns 3
/// and more with the origin drawn again on it.
class ExamGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ExamGridDelegate(platform::dbase::Cursor *patients, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    /// Whether the station is a reporting centre (the colour of "Sem Laudo").
    void setReportingCentre(bool on) { m_reportingCentre = on; }

private:
    QPointer<platform::dbase::Cursor> m_patients;
    bool m_reportingCentre = false;
};

/// The text colour that reads on a state colour used as a fill: black on light colours, white
/// on dark ones.
QColor StateTextOnColour(const QColor &fill);
