#include "reports/report_fields.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "reports/report_record.h"
#include "shell/text_ids.h"
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "store/date_checks.h"

#include <algorithm>

TPrintedReportLines PrintedReportLines = {};

namespace {

template<std::size_t N>
void put(char (&field)[N], const QString &text)
{
    const QByteArray bytes = platform::bytes::toCp1252(text);
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The record keeps the line ends of the original controls, CR LF; Qt's memos give "\n".
QString withCrLf(const QString &text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return lines;
}

} // namespace

StoreReportResult StoreReportFields(const ReportFormTexts &t)
{
    TReportRecord &r = ReportRecord;
    put(r.Title, t.title);
    put(r.ExamNumber, t.examNumber);
    put(r.Referrer, t.referrer);
    put(r.AgeYears, t.ageYears);
    put(r.AgeMonths, t.ageMonths);
    put(r.WeightKg, t.weightKg);
    put(r.WeightGrams, t.weightGrams);

    // The box may show the yes or no word of the station that recorded the exam, in its
    // language: a word of any of the three languages means what it says, and a stored word that
    // already means what the box says is kept as it stands.
    StoreReportResult result = StoreReportResult::Stored;
    const int stored = YesNoTextIndex(platform::bytes::fieldView(r.Pacemaker));
    if (t.pacemaker.isEmpty() || YesNoTextIndex(t.pacemaker) == 0) {
        if (stored != 0)
            platform::bytes::setField(r.Pacemaker, GetText(TextNo));
    } else {
        if (stored != 1)
            platform::bytes::setField(r.Pacemaker, GetText(TextYes));
        put(r.PacemakerType, t.pacemaker);
        put(r.ImplantDate, t.implantDate);
        if (r.ImplantDate[0] != '\0' && IsValidShortDate(r.ImplantDate) == 0)
            result = StoreReportResult::InvalidImplantDate;
    }

    put(r.Height, t.height);
    put(r.ClinicalData, withCrLf(t.clinicalData));
    put(r.Medications, withCrLf(t.medications));
    put(r.Conclusions, withCrLf(t.conclusions));
    put(r.Responsible, t.responsible);
    return result;
}

namespace reports {

void fillPrintedReportLines(const QStringList &clinicalData, const QStringList &medications,
                            const QStringList &conclusions)
{
    const QStringList *memos[3] = {&clinicalData, &medications, &conclusions};
    for (int m = 0; m < 3; ++m) {
        const QStringList &lines = *memos[m];
        PrintedReportLines.Counts[m] = int(lines.size());
        const int n = std::min(int(lines.size()), PrintedLineLimit[m]);
        for (int i = 0; i < n; ++i)
            PrintedReportLines.Texts[PrintedLineFirst[m] + i] = lines[i];
    }
}

QStringList printedLines(ReportMemo memo)
{
    const int m = int(memo);
    const int n = std::clamp(PrintedReportLines.Counts[m], 0, PrintedLineLimit[m]);
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines.append(PrintedReportLines.Texts[PrintedLineFirst[m] + i]);
    return lines;
}

QString recordMemoText(const char *field, std::size_t n)
{
    QString text = platform::bytes::fieldToQString(field, n);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace reports
