/*
 * Builds column definitions with fixed layouts, derives their on-disk names, and converts dates
 * and filter values to and from text. Each function works from its arguments alone, so they can be
 * called in any order. Date parsing takes its century rule from expandTwoDigitYear, and the prefix
 * literal is built on the plain one.
 */
#include "platform/dbase/dbase_types.h"

#include <QRegularExpression>

namespace platform::dbase {

bool TableSchema::hasMemo() const
{
    for (const FieldDef &f : fields) {
        if (f.type == FieldType::Memo)
            return true;
    }
    return false;
}

FieldDef characterField(const QString &name, int width)
{
    return FieldDef {name, FieldType::Character, width, 0};
}

FieldDef integerField(const QString &name)
{
    return FieldDef {name, FieldType::Numeric, 11, 0};
}

FieldDef dateField(const QString &name)
{
    return FieldDef {name, FieldType::Date, 8, 0};
}

FieldDef memoField(const QString &name)
{
    return FieldDef {name, FieldType::Memo, 10, 0};
}

QStringList diskFieldNames(const QList<FieldDef> &fields)
{
    QStringList out;
    for (const FieldDef &f : fields) {
        // Upper-casing comes before the clash test, so names differing only in case also clash.
        // The earlier column keeps its name, so the result depends on column order: a second name
        // cut to DATANASCIM becomes DATANASC_1.
        QString name = f.name.toUpper().left(10);
        if (out.contains(name)) {
            for (int n = 1; n <= 9; ++n) {
                const QString candidate = name.left(8) + QLatin1Char('_') + QString::number(n);
                if (!out.contains(candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        out.append(name);
    }
    return out;
}

int expandTwoDigitYear(int yy)
{
    return yy < 50 ? 2000 + yy : 1900 + yy;
}

std::optional<QDate> parseDateText(const QString &text)
{
    // Tested first because an untouched mask such as "__/__/____" fails the shape below and would
    // be reported as an error instead of a null date.
    static const QRegularExpression blank(QStringLiteral("^[\\s/_]*$"));
    if (blank.match(text).hasMatch())
        return QDate();
    static const QRegularExpression shape(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})\\s*$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    int year = m.captured(3).toInt();
    // The count of digits decides, not the value: "24" becomes 2024, while "0024" stays year 24.
    if (m.captured(3).size() == 2)
        year = expandTwoDigitYear(year);
    const QDate date(year, month, day);
    // The shape accepts "31/02/2024"; only this calendar check turns it down.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString formatDateText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString filterLiteral(const QString &text)
{
    QString body = text;
    body.replace(QLatin1Char('\''), QStringLiteral("''"));
    body.replace(QLatin1Char('*'), QStringLiteral("**"));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}

QString filterPrefixLiteral(const QString &text)
{
    QString lit = filterLiteral(text);
    // Inserted before the closing quote and after the doubling, so this single * stays a wildcard.
    lit.insert(lit.size() - 1, QLatin1Char('*'));
    return lit;
}

} // namespace platform::dbase
