#include "store/forms/exam_grid_delegate.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/table_model.h"
#include "platform/ui/ui_util.h"
#include "store/list_filters.h"

#include <QPainter>

namespace {
constexpr int PatientColumn = 3;
constexpr int StateColumn = 4;
constexpr int OriginColumn = 5;
} // namespace

ExamGridDelegate::ExamGridDelegate(platform::dbase::Cursor *patients, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_patients(patients)
{ }

void ExamGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto *model = qobject_cast<const platform::dbase::TableModel *>(index.model());
    if (!model || !model->cursor()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    platform::dbase::Cursor *exams = model->cursor();
    const int column = index.column();
    const int estadoColumn = exams->fieldIndex(QStringLiteral("ESTADO"));
    const QString estadoText
        = estadoColumn >= 0 ? exams->textAt(index.row(), estadoColumn) : QString();
    const int estado = estadoText.toInt(); // null counts as 0
    const bool emergency = estado > 0x7FFF;

    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    QString text = opt.text;
    QColor textColour = selected ? opt.palette.color(QPalette::HighlightedText)
                                 : opt.palette.color(QPalette::Text);
    QColor fill = selected ? opt.palette.color(QPalette::Highlight) : QColor();
    bool bold = false;
    if (emergency && column >= PatientColumn)
        fill = platform::ui::bgrToColor(EmergencyFill);
    if (column == PatientColumn) {
        text.clear();
        const int idColumn = exams->fieldIndex(QStringLiteral("IdPaciente"));
        const QString id = idColumn >= 0 ? exams->textAt(index.row(), idColumn) : QString();
        if (m_patients && !id.isEmpty()) {
            if (const auto name = m_patients->lookup(QStringLiteral("IdPaciente"), id.toLongLong(),
                                                     QStringLiteral("Nome")))
                text = *name;
        }
    } else if (column == StateColumn) {
        const ExamStateLook look = ExamStateAppearance(estado, m_reportingCentre);
        text = platform::bytes::fromCp1252(look.text);
        textColour = platform::ui::bgrToColor(look.colour);
        bold = true;
    } else if (column != OriginColumn || !emergency) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    painter->save();
    if (fill.isValid())
        painter->fillRect(opt.rect, fill);
    else
        painter->fillRect(opt.rect,
                          opt.backgroundBrush.style() != Qt::NoBrush
                              ? opt.backgroundBrush
                              : opt.palette.brush(QPalette::Base));
    QFont font = opt.font;
    font.setBold(bold);
    painter->setFont(font);
    painter->setPen(textColour);
    const QFontMetrics fm(font);
    const int y = opt.rect.top() + (opt.rect.height() - fm.height()) / 2;
    painter->drawText(QRect(opt.rect.left() + 5, y, opt.rect.width() - 5, fm.height()),
                      Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}
