/*
 * Turns a pressed status button and typed search texts into filter strings, and an exam's state
 * number into a label and a colour. Both filter builders ask SearchTextCounts whether a search
 * text adds a condition and pass it through PrefixLiteral, so the quoting of search texts is done
 * in one place. Nothing is kept between calls: each result depends on the arguments alone.
 */
#include "store/list_filters.h"

QString PrefixLiteral(const QString &typed)
{
    // A single quote in the text would end the literal early: D'Avila becomes 'D''Avila*'.
    QString escaped = typed;
    escaped.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("'") + escaped + QStringLiteral("*'");
}

bool SearchTextCounts(const QString &typed)
{
    return !typed.isEmpty() && !typed.startsWith(u'*');
}

QString StatusButtonFilter(ExamStatusButton button)
{
    switch (button) {
    case ExamStatusButton::SemLaudo:
        return QStringLiteral("(Responsav = '' OR Responsav = NULL) AND (ESTADO <> 5555)");
    case ExamStatusButton::ComLaudo:
        return QStringLiteral("(Responsav <> '' AND Responsav <> NULL) AND (ESTADO <> 5555)");
    case ExamStatusButton::Externos:
        return QStringLiteral("ESTADO = 5555");
    case ExamStatusButton::Todos:
        break;
    }
    return QStringLiteral("ESTADO <> 5555");
}

// Gives the same conditions as StatusButtonFilter, but with the single ones in parentheses too,
// ready for FilterLine to append its AND terms.
QString FilterLineBase(ExamStatusButton button)
{
    switch (button) {
    case ExamStatusButton::SemLaudo:
    case ExamStatusButton::ComLaudo:
        return StatusButtonFilter(button);
    case ExamStatusButton::Externos:
        return QStringLiteral("(ESTADO = 5555)");
    case ExamStatusButton::Todos:
        break;
    }
    return QStringLiteral("(ESTADO <> 5555)");
}

QString FilterLine(ExamStatusButton button, const QString &referrer, const QString &origin,
                   bool withDates, const QString &from, const QString &to)
{
    QString filter = FilterLineBase(button);
    if (SearchTextCounts(referrer))
        filter += QStringLiteral(" AND (Indicacao = ") + PrefixLiteral(referrer) + u')';
    if (SearchTextCounts(origin))
        filter += QStringLiteral(" AND (ORIGEM = ") + PrefixLiteral(origin) + u')';
    if (withDates)
        filter += QStringLiteral(" AND (Data >= '") + from + QStringLiteral("')AND (Data <= '") + to
            + QStringLiteral("')");
    return filter;
}

QString PatientFilter(const PatientSearch &s)
{
    const bool name = SearchTextCounts(s.name), surname = SearchTextCounts(s.surname);
    const bool id1 = SearchTextCounts(s.id1), id2 = SearchTextCounts(s.id2);
    if (!name && !surname && !id1 && !id2)
        return {};
    // The searches are not combined: the first identifier wins over the second, and the names
    // count only when neither identifier does.
    if (id1)
        return (s.firstIdentLabelSet ? QStringLiteral("Ident1 = ") : QStringLiteral("RG = "))
            + PrefixLiteral(s.id1);
    if (id2) {
        // The column behind the second edit depends on the labels: CPF without a first label, RG
        // with only the first, Ident2 with both.
        const QString field = !s.firstIdentLabelSet ? QStringLiteral("CPF")
            : s.secondIdentLabelSet                 ? QStringLiteral("Ident2")
                                                    : QStringLiteral("RG");
        return field + QStringLiteral(" = ") + PrefixLiteral(s.id2);
    }
    if (!name)
        return QStringLiteral("Sobrenome = ") + PrefixLiteral(s.surname);
    if (!surname)
        return QStringLiteral("Nome = ") + PrefixLiteral(s.name);
    return QStringLiteral("Nome = ") + PrefixLiteral(s.name) + QStringLiteral(" AND Sobrenome = ")
        + PrefixLiteral(s.surname);
}

ExamStateLook ExamStateAppearance(int32_t estado, bool reportingCentre)
{
    // Bit 0x8000 marks an emergency on top of the state itself: 0x8002 gives emergency true and v
    // = 2, the "Sem Laudo" case.
    const bool emergency = estado > 0x7FFF;
    const int32_t v = estado & ~0x8000;
    switch (v) {
    case 1:
        return {"Enviando... ", 0x2F5FFF};
    case 2:
        // White in an emergency, because the reporting centre's colour is the same 0x2F5FFF as
        // EmergencyFill and the text would vanish on it.
        return {"Sem Laudo ", emergency ? 0xFFFFFFu : (reportingCentre ? 0x2F5FFFu : 0xC0C000u)};
    case 3:
        return {"Em an\341lise  ", 0x800080};
    case 4:
        return {"Env. laudo   ", 0xC0C000};
    case 5555:
        return {"Externo      ", 0xFF00FF};
    default:
        return {"Conclu\355do    ", 0x008000};
    }
}
