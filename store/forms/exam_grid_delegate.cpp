/*
 * Paints the cells of an exam list whose stored values need translating: it reads the row's ESTADO
 * through the model's cursor, then picks text, colours and weight for the column. Cells that need
 * nothing special go to the stock delegate and leave early. The others share one drawing path,
 * which fills the background before writing the text.
 */
#include "store/forms/exam_grid_delegate.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/table_model.h"
#include "platform/ui/ui_util.h"
#include "store/list_filters.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int PatientColumn = 3;
constexpr int StateColumn = 4;
constexpr int OriginColumn = 5;
} // namespace

// The cursor is not owned: the QPointer turns null when it is destroyed, and paint then leaves the
// names blank.
ExamGridDelegate::ExamGridDelegate(platform::dbase::Cursor *patients, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_patients(patients)
{ }

void ExamGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto *model = qobject_cast<const platform::dbase::TableModel *>(index.model());
    // With a proxy or another kind of model the cast gives null, and there is no cursor to read
    // the row from.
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
    // 32767 is still an ordinary state and 32768 the first emergency; a missing field gives 0, so
    // it is never one.
    const bool emergency = estado > 0x7FFF;

    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    QString text = opt.text;
    QColor textColour = selected ? opt.palette.color(QPalette::HighlightedText)
                                 : opt.palette.color(QPalette::Text);
    QColor fill = selected ? opt.palette.color(QPalette::Highlight) : QColor();
    bool bold = false;
    // Replaces a selected row's highlight too; the patient and origin text keep the selection's
    // colour.
    if (emergency && column >= PatientColumn)
        fill = platform::ui::bgrToColor(EmergencyFill);
    if (column == PatientColumn) {
        // Cleared first, so an exam without an id or a matching patient shows an empty cell
        // instead of the model's own text.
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
    // An invalid fill means neither selected nor emergency: the model's own background brush is
    // used if it set one.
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
    const QFontMetrics fm(font);
    const int y = opt.rect.top() + (opt.rect.height() - fm.height()) / 2;
    const QRect textRect(opt.rect.left() + 5, y, opt.rect.width() - 5, fm.height());
    if (column == StateColumn && selected && !emergency) {
        // On the selection the state keeps its colour as a box behind the text, and the text
        // takes black or white, whichever reads on that colour.
        const QRect box = QRect(textRect.left() - 3, opt.rect.top() + 2,
                                fm.horizontalAdvance(text.trimmed()) + 6, opt.rect.height() - 4)
                              .intersected(opt.rect);
        painter->fillRect(box, textColour);
        textColour = StateTextOnColour(textColour);
    }
    painter->setPen(textColour);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

QColor StateTextOnColour(const QColor &fill)
{
    // Relative luminance of the sRGB colour, compared with the point where black and white
    // have the same contrast against it.
    auto channel = [](double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * channel(fill.red()) + 0.7152 * channel(fill.green())
        + 0.0722 * channel(fill.blue());
    // Black's contrast is (l + 0.05) / 0.05 and white's 1.05 / (l + 0.05), equal near l = 0.179.
    // Pure red (0.2126) gets black text, pure blue (0.0722) white.
    return l > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}
