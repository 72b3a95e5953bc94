/*
 * Composes the printed report from global records in one pass: the sections that will print select
 * a set of vertical positions, and the drawing steps place their text at those offsets below
 * ReportBodyTop. Most headings come first in one shared style, then the body in regular black, the
 * signature and signer, the clinic header and logo, and last the title. Font and pen are state of
 * the canvas that one step leaves to the next, so moving a step can also change the style it draws
 * in.
 */
#include "reports/render/report_page.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/render/page_frame.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"

#include <cmath>
#include <cstdlib>

namespace reports::render {

namespace {

template<std::size_t N>
QString reportFieldText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

// A field counts as filled when its first character is not NUL, so one holding only blanks is
// still set. The height needs a further test for that reason.
template<std::size_t N>
bool isSet(const char (&field)[N])
{
    return field[0] != '\0';
}

int reportLayout(PageLayoutEntry entry)
{
    return PageLayout[entry];
}

// The body positions (below ReportBodyTop) that move with the layout case.
struct BodyPositions
{
    // bodyPositions fills these by position in braces, so the order here must match the order of
    // the numbers there; a swapped pair would still compile and print in the wrong place.
    int clinicalHeading, medicationsHeading, clinicalLines, medicationLines;
    int parametersHeading, segmentsHeading, anglesHeading;
    int tableTop, firstMeasures, segmentsLine, axesLine;
    int conclusionsHeading, conclusionLines, responsibleHeading, signer;
};

// Gives the offsets for one layout case. Text lines start 500 below their heading, as 7500 under
// 7000, so a heading and its lines have to be moved together.
BodyPositions bodyPositions(int layoutCase, bool parametersAsked)
{
    switch (layoutCase) {
    case 2:
        // With both sections printing, the last four offsets depend on the measurements. When none
        // are asked for, the conclusions heading moves up from 17200 to 15600, the responsible
        // heading from 20600 to 19600 and the signer from 22700 to 22100, which are their places
        // in case 1. This works only because nothing is then drawn at the angles positions 15400
        // and 15900.
        return {7000,
                9600,
                7500,
                10100,
                11800,
                13600,
                15400,
                12300,
                12300,
                14100,
                15900,
                parametersAsked ? 17200 : 15600,
                parametersAsked ? 17700 : 16100,
                parametersAsked ? 20600 : 19600,
                parametersAsked ? 22700 : 22100};
    case 1:
        // The one section shown takes the first heading and lines.
        return {7000,  7000,  7500,  7500,  9600,  11600, 13600, 10500,
                10100, 12100, 14100, 15600, 16100, 19600, 22100};
    default:
        // Neither section prints here, so the four zeros are not used for drawing.
        return {0, 0, 0, 0, 7000, 9000, 11000, 8000, 7500, 9500, 11500, 13000, 13500, 17000, 19500};
    }
}

bool clinicalShown()
{
    return ReportPrintOptions.PrintClinicalData != 0 && PrintedReportLines.Counts[0] != 0;
}

bool medicationsShown()
{
    return ReportPrintOptions.PrintMedications != 0 && PrintedReportLines.Counts[1] != 0;
}

// The width is measured in the font set at that moment, so height and weight must be set before
// the call.
void reportTextEndingAt(PageCanvas &canvas, int right, int y, const QString &s)
{
    canvas.textOut(right - canvas.textExtent(s).width(), y, s);
}

void reportTextCentredOn(PageCanvas &canvas, int centre, int y, const QString &s)
{
    canvas.textOut(centre - canvas.textExtent(s).width() / 2, y, s);
}

void reportLine(PageCanvas &canvas, int x1, int y1, int x2, int y2)
{
    canvas.moveTo(x1, y1);
    canvas.lineTo(x2, y2);
}

// The table of the exam's stretches with its top at top.
void drawStretchTable(PageCanvas &canvas, int top)
{
    const int lm = reportLayout(LeftMargin);
    // Twelve rulings bound eleven columns, and each centre below is the middle between two
    // neighbours, as (1500 + 4000) / 2 = 2750. Moving a ruling means moving the centres on both
    // sides of it.
    static constexpr int Verticals[12]
        = {1500, 4000, 6500, 7600, 9000, 10500, 11700, 12900, 14000, 15100, 16100, 17500};
    struct Column
    {
        int centre;
        QString header, unit; // an empty unit: the header is centred in the header row
    };
    const QString ms = QStringLiteral("(ms)");
    const Column columns[11] = {
        {2750, uiText(330), {}}, // "Trecho"
        {5250, uiText(416), {}}, // "Ritmo"
        {7050, uiText(244), QStringLiteral("(bpm)")}, // "FC"
        {8300, uiText(245), QStringLiteral("(mmHg)")}, // "P. A."
        {9750, uiText(246), ms}, // "Onda P"
        {11100, QStringLiteral("PR"), ms},
        {12300, QStringLiteral("QRS"), ms},
        {13450, QStringLiteral("QT"), ms},
        {14550, QStringLiteral("QTc"), {}},
        {15600, QStringLiteral("S\u00C2P"), QStringLiteral("(\u00BA)")},
        {16800, QStringLiteral("S\u00C2QRS"), QStringLiteral("(\u00BA)")},
    };
    // The count comes from the record, so it is capped at the rows the array holds; further
    // stretches are not printed.
    const int rows = std::min<int>(ReportRecord.StretchCount, ReportStretchRows);
    canvas.setFontHeight(270);
    reportLine(canvas, lm + 1500, top, lm + 17500, top);
    reportLine(canvas, lm + 1500, top + 700, lm + 17500, top + 700);
    // The rulings end at the bottom of the last row. With 3 rows that is top + 700 + 1050 = top +
    // 1750, just where the row loop draws its third line. Without rows only the header box
    // remains.
    for (const int x : Verticals)
        reportLine(canvas, lm + x, top, lm + x, top + 700 + 350 * rows);
    for (const Column &c : columns) {
        const int height = canvas.textExtent(c.header).height();
        // A header alone is centred on the middle of the 700 high header row. With a unit the
        // header ends at that middle and the unit starts 50 below it.
        if (c.unit.isEmpty()) {
            reportTextCentredOn(canvas, lm + c.centre, top + 350 - height / 2, c.header);
        } else {
            reportTextCentredOn(canvas, lm + c.centre, top + 350 - height, c.header);
            reportTextCentredOn(canvas, lm + c.centre, top + 400, c.unit);
        }
    }
    for (int i = 0; i < rows; ++i) {
        const ReportStretchRow &row = ReportRecord.Stretches[i];
        reportLine(canvas, lm + 1500, top + 1050 + 350 * i, lm + 17500, top + 1050 + 350 * i);
        // Entry k is drawn at the centre of column k, so both arrays must keep the same order. The
        // QTc is not stored in the row but calculated here, and it prints as 0 when the row has no
        // usable heart rate.
        const QString values[11] = {
            reportFieldText(row.Title),
            reportFieldText(row.Rhythm),
            reportFieldText(row.HeartRate),
            QStringLiteral("%1/%2").arg(reportFieldText(row.SystolicPressure),
                                        reportFieldText(row.DiastolicPressure)),
            reportFieldText(row.PDuration),
            reportFieldText(row.PRInterval),
            reportFieldText(row.QRSDuration),
            reportFieldText(row.QTInterval),
            QString::asprintf(
                "%4.0f",
                qtcFromTexts(reportFieldText(row.HeartRate), reportFieldText(row.QTInterval))),
            reportFieldText(row.AxisP),
            reportFieldText(row.AxisQRS),
        };
        // Row i begins at top + 700 + 350 * i, and its text starts 50 below that edge.
        for (int k = 0; k < 11; ++k)
            reportTextCentredOn(canvas, lm + columns[k].centre, top + 750 + 350 * i, values[k]);
    }
}

// The latest measurements of the ExamHeader on their three lines.
void drawLatestMeasures(PageCanvas &canvas, const BodyPositions &at)
{
    const int lm = reportLayout(LeftMargin), rbt = reportLayout(ReportBodyTop);
    const TExamHeader &h = ExamHeader;
    canvas.setFontHeight(400);
    int y = rbt + at.firstMeasures;
    // The items of this line have fixed x positions, so a missing rhythm leaves a gap instead of
    // moving the heart rate to the left.
    if (isSet(h.Rhythm))
        canvas.textOut(lm + 1500, y,
                       QStringLiteral("%1 %2").arg(uiText(120), reportFieldText(h.Rhythm)));
    if (isSet(h.HeartRate))
        canvas.textOut(lm + 8000, y,
                       QStringLiteral("%1: %2 bpm")
                           .arg(uiText(TextHeartRateFc), reportFieldText(h.HeartRate)));
    if (isSet(h.SystolicPressure))
        canvas.textOut(lm + 12500, y,
                       QStringLiteral("%1: %2/%3 mmHg")
                           .arg(uiText(TextBloodPressure), reportFieldText(h.SystolicPressure),
                                reportFieldText(h.DiastolicPressure)));
    y = rbt + at.segmentsLine;
    // One filled field is enough to print the whole line, with blanks for the empty ones.
    // drawReportPage tests the same four fields for the heading, so the two conditions must change
    // together; otherwise a heading could stand without its line.
    if (isSet(h.PDuration) || isSet(h.PRInterval) || isSet(h.QRSDuration) || isSet(h.QTInterval)) {
        canvas.textOut(
            lm + 1500, y,
            QStringLiteral("%1: %2 ms").arg(uiText(TextPWave), reportFieldText(h.PDuration)));
        canvas.textOut(lm + 5500, y,
                       QStringLiteral("PR: %1 ms").arg(reportFieldText(h.PRInterval)));
        canvas.textOut(lm + 8800, y,
                       QStringLiteral("Q R S : %1 ms").arg(reportFieldText(h.QRSDuration)));
        canvas.textOut(lm + 12500, y,
                       QStringLiteral("QT: %1 ms").arg(reportFieldText(h.QTInterval)));
        // Placed by its right end, which is the end of the rules. Without a usable heart rate the
        // value is 0.0.
        reportTextEndingAt(canvas, lm + reportLayout(RuleWidth), y,
                           QString::asprintf("QTc: %5.1f",
                                             qtcFromTexts(reportFieldText(h.HeartRate),
                                                          reportFieldText(h.QTInterval))));
    }
    y = rbt + at.axesLine;
    // Either axis brings the line, and the same test in drawReportPage brings its heading.
    if (isSet(h.AxisP) || isSet(h.AxisQRS)) {
        canvas.textOut(
            lm + 1500, y,
            QStringLiteral("S\u00C2P: %1 %2").arg(reportFieldText(h.AxisP), uiText(TextDegrees)));
        canvas.textOut(lm + 8800, y,
                       QStringLiteral("S\u00C2QRS: %1 %2")
                           .arg(reportFieldText(h.AxisQRS), uiText(TextDegrees)));
    }
}

// Picks the wording by the parts that are filled. With the months empty the years form is used,
// also when both are empty, which leaves a gap where the number belongs.
QString ageText()
{
    const TReportRecord &r = ReportRecord;
    if (!isSet(r.AgeMonths))
        return QStringLiteral("%1 %2 %3")
            .arg(uiText(TextAge), reportFieldText(r.AgeYears), uiText(TextYears));
    if (!isSet(r.AgeYears))
        return QStringLiteral("%1 %2 %3")
            .arg(uiText(TextAge), reportFieldText(r.AgeMonths), uiText(TextMonths));
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(uiText(TextAge), reportFieldText(r.AgeYears), uiText(TextYearsAnd),
             reportFieldText(r.AgeMonths), uiText(TextMonths));
}

// The digits after the comma are copied as they stand and not scaled: 3 and 250 give 3,250 kg, and
// 250 alone gives 0,250 kg. A grams text of 5 therefore reads as 0,5 kg.
QString reportWeightText()
{
    const TReportRecord &r = ReportRecord;
    if (!isSet(r.WeightGrams))
        return QStringLiteral("%1 : %2 kg")
            .arg(uiText(TextWeightWord), reportFieldText(r.WeightKg));
    if (!isSet(r.WeightKg))
        return QStringLiteral("%1 : 0,%2 kg")
            .arg(uiText(TextWeightWord), reportFieldText(r.WeightGrams));
    return QStringLiteral("%1 : %2,%3 kg")
        .arg(uiText(TextWeightWord), reportFieldText(r.WeightKg), reportFieldText(r.WeightGrams));
}

// Has three outcomes: the bare answer when it is no or no type is given, the type with the implant
// date, or the type alone. A date without a type is therefore not printed.
QString pacemakerText()
{
    const TReportRecord &r = ReportRecord;
    // The no word of any language: the record keeps the language of the station that wrote it.
    if (YesNoTextIndex(platform::bytes::fieldView(r.Pacemaker)) == 0 || !isSet(r.PacemakerType))
        return QStringLiteral("%1 %2").arg(uiText(TextPacemaker), reportFieldText(r.Pacemaker));
    if (isSet(r.ImplantDate))
        return QStringLiteral("%1 %2    %3 %4")
            .arg(uiText(TextPacemaker), reportFieldText(r.PacemakerType), uiText(TextImplantedOn),
                 slashedDate(r.ImplantDate, sizeof r.ImplantDate));
    return QStringLiteral("%1 %2").arg(uiText(TextPacemaker), reportFieldText(r.PacemakerType));
}

// Lines I1 to I3 of the identification block, the first at y.
void drawIdentification(PageCanvas &canvas, int y)
{
    const TReportRecord &r = ReportRecord;
    const int lm = reportLayout(LeftMargin), right = lm + reportLayout(RuleWidth);
    canvas.textOut(
        lm + 1500, y,
        QStringLiteral("%1 : %2").arg(uiText(TextPatient), reportFieldText(r.PatientName)));
    // A nonzero setting selects the label that is followed by a colon. Zero joins TextReferrerDr
    // and the name with nothing between them, so that text must bring its own spacing.
    const QString referrer = ConfigRecord.DrBeforeReferrer != 0
        ? QStringLiteral("%1: %2").arg(uiText(TextIndication), reportFieldText(r.Referrer))
        : uiText(TextReferrerDr) + reportFieldText(r.Referrer);
    canvas.textOut(lm + 1500, y + 500, referrer);
    const int y3 = y + 1000;
    canvas.textOut(lm + 1500, y3,
                   QStringLiteral("%1 %2").arg(uiText(239), reportFieldText(r.ExamNumber)));
    canvas.textOut(lm + 5500, y3,
                   QStringLiteral("%1 : %2").arg(uiText(TextDate),
                                                 slashedDate(r.ExamDate, sizeof r.ExamDate)));
    canvas.textOut(lm + 9000, y3,
                   QStringLiteral("%1 %2").arg(uiText(TextTimeColon), reportFieldText(r.ExamTime)));
    const char *idents[3] = {r.Ident1, r.Ident2, r.Ident3};
    for (int k = 0; k < 3; ++k) {
        const QString label = platform::bytes::fieldToQString(ConfigRecord.IdentLabels[k],
                                                              sizeof ConfigRecord.IdentLabels[k]);
        // The size of Ident1 serves for all three fields, which requires them to be equally long.
        const QString value = platform::bytes::fieldToQString(idents[k], sizeof r.Ident1);
        // Both the configured label and the value are needed. An item left out keeps its row free,
        // so the third stands at y + 1000 with or without the second.
        if (!label.isEmpty() && !value.isEmpty())
            reportTextEndingAt(canvas, right, y + 500 * k,
                               QStringLiteral("%1: %2").arg(label, value));
    }
}

// The age, sex, weight and height items.
void drawPersonalData(PageCanvas &canvas, int y)
{
    const TReportRecord &r = ReportRecord;
    const int lm = reportLayout(LeftMargin);
    canvas.textOut(lm + 1500, y, ageText());
    canvas.textOut(lm + 6500, y,
                   QStringLiteral("%1 %2").arg(uiText(TextSex), reportFieldText(r.Sex)));
    // With both parts empty, reportWeightText would print the label and the unit around nothing.
    if (isSet(r.WeightKg) || isSet(r.WeightGrams))
        canvas.textOut(lm + 10500, y, reportWeightText());
    // " ,  " is the height's mask with nothing typed.
    if (isSet(r.Height) && reportFieldText(r.Height) != QStringLiteral(" ,  "))
        reportTextEndingAt(
            canvas, lm + reportLayout(RuleWidth), y,
            QStringLiteral("%1 %2 m").arg(uiText(243), reportFieldText(r.Height))); // "Estatura:"
}

// Pads with a zero to two places, 7 as 07; a longer number stays whole.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Steps 400 for each line without looking at the space below, so the number of lines must suit the
// layout. In case 2 the clinical lines start at 7500 and the next heading stands at 9600, which
// leaves room for five, the last at 9100.
void drawLines(PageCanvas &canvas, int x, int y, const QStringList &lines)
{
    for (const QString &s : lines) {
        canvas.textOut(x, y, s);
        y += 400;
    }
}

} // namespace

// The integer test comes first so that the division cannot meet a zero rate; 0.8 reads as 0 and
// ends there. Past the test decimals count. A rate of 75 with a QT of 400 gives 400 / sqrt(0.8) =
// 447.2, and an empty QT gives 0.
double qtcFromTexts(const QString &heartRate, const QString &qt)
{
    const QByteArray hr = heartRate.toLatin1(), q = qt.toLatin1();
    if (std::atoi(hr.constData()) < 1)
        return 0.0;
    const double rate = std::atof(hr.constData());
    return std::atof(q.constData()) / std::sqrt(60.0 / rate);
}

// Adds up the two tests that also decide in drawReportPage whether a section is drawn, so the
// layout and the printed sections agree.
int reportLayoutCase()
{
    return int(clinicalShown()) + int(medicationsShown());
}

// The slash is written before the next character is looked at: ABCDEF becomes AB/CD/EF, while ABCD
// followed by NUL ends as AB/CD/ with the slash kept. Positions from n on count as NUL, so a
// shorter field is not read past its end.
QString slashedDate(const char *field, std::size_t n)
{
    QString out;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i == 2 || i == 4)
            out += u'/';
        const char c = i < n ? field[i] : '\0';
        if (c == '\0')
            return out;
        out += platform::bytes::fromCp1252(std::string_view(&c, 1));
    }
    return out;
}

void drawReportPage(PageCanvas &canvas)
{
    const TReportRecord &r = ReportRecord;
    const TReportPrintOptions &o = ReportPrintOptions;
    const int lm = reportLayout(LeftMargin), rbt = reportLayout(ReportBodyTop);
    const bool clinical = clinicalShown(), medications = medicationsShown();
    // Either option brings the parameters heading. The flag also tells bodyPositions whether the
    // lower blocks may move up.
    const bool parametersAsked = o.PrintStretchTable != 0 || o.PrintLatestMeasures != 0;
    const BodyPositions at = bodyPositions(reportLayoutCase(), parametersAsked);
    const TExamHeader &h = ExamHeader;
    const bool segmentSet
        = isSet(h.PDuration) || isSet(h.PRInterval) || isSet(h.QRSDuration) || isSet(h.QTInterval);
    const bool axisSet = isSet(h.AxisP) || isSet(h.AxisQRS);
    const bool envelope = ConfigRecord.WindowEnvelope != 0;

    // Headings.
    const ColourValue navy = navyOrBlack();
    // This style is set once for the run of headings below, so a step that changes the font or the
    // pen must not be put between them.
    canvas.setFontHeight(560);
    canvas.setBold(true);
    canvas.setFontColour(navy);
    canvas.setPen(navy, 20);
    // Adds ReportBodyTop, so y is given in the same measure as the BodyPositions offsets.
    auto heading = [&](int y, const QString &s) { drawSectionHeading(canvas, rbt + y, s); };
    if (clinical)
        heading(at.clinicalHeading, uiText(451)); // "Dados Clínicos"
    if (medications)
        heading(at.medicationsHeading, uiText(452)); // "Medicamentos em Uso"
    if (parametersAsked)
        heading(at.parametersHeading, uiText(233)); // "Parâmetros Observados"
    if (o.PrintLatestMeasures != 0 && segmentSet)
        heading(at.segmentsHeading, uiText(234)); // "Segmentos"
    if (o.PrintLatestMeasures != 0 && axisSet)
        heading(at.anglesHeading, uiText(235)); // "Medidas de Ângulos"
    // This heading and the two after it print on every report, whatever the options say.
    heading(at.conclusionsHeading, uiText(236)); // "Conclusões e Comentários"
    heading(at.responsibleHeading, uiText(237)); // "Responsável"
    heading(5000, uiText(231)); // "Dados Pessoais"

    // Body.
    canvas.setFontColour(0);
    canvas.setBold(false);
    canvas.setFontHeight(400);
    canvas.setPenColour(0);
    // With a window envelope the block moves to its own place on the sheet; otherwise it starts
    // 600 below the identification heading at rbt + 2000.
    drawIdentification(canvas, envelope ? reportLayout(EnvelopeBlockTop) + 600 : rbt + 2600);
    drawPersonalData(canvas, rbt + 5600);
    canvas.textOut(lm + 1500, rbt + 6100, pacemakerText());
    if (clinical)
        drawLines(canvas, lm + 1500, rbt + at.clinicalLines,
                  printedLines(ReportMemo::ClinicalData));
    if (medications)
        drawLines(canvas, lm + 1500, rbt + at.medicationLines,
                  printedLines(ReportMemo::Medications));
    if (o.PrintStretchTable != 0)
        drawStretchTable(canvas, rbt + at.tableTop);
    else if (o.PrintLatestMeasures != 0)
        drawLatestMeasures(canvas, at);
    // The stretch table leaves the font at 270, so the body height has to be set again for the
    // conclusions.
    canvas.setFontHeight(400);
    drawLines(canvas, lm + 1500, rbt + at.conclusionLines, printedLines(ReportMemo::Conclusions));

    // Signature and signer.
    const int s = rbt + at.signer;
    // Tied to the signer's line, 2000 above it, so both move together when the layout changes.
    drawSignature(canvas, lm + 5000, s - 2000);
    reportTextCentredOn(canvas, lm + 10000, s, uiText(TextDr) + reportFieldText(r.Responsible));
    // A first value above zero marks the report as concluded; without it neither the registration
    // nor the time is printed. The first three values are joined by slashes and the last two by a
    // colon, so 7 and 5 end as 07:05.
    if (isSet(r.ResponsibleRegistration) && r.ConcludedAt[0] > 0)
        reportTextCentredOn(canvas, lm + 10000, s + 400,
                            QStringLiteral("%1 %2         %3/%4/%5 %6:%7")
                                .arg(uiText(512),
                                     reportFieldText(r.ResponsibleRegistration), // "CRM:"
                                     twoDigits(r.ConcludedAt[0]), twoDigits(r.ConcludedAt[1]),
                                     twoDigits(r.ConcludedAt[2]), twoDigits(r.ConcludedAt[3]),
                                     twoDigits(r.ConcludedAt[4])));

    // Header, logo and footer, unless the paper is pre-printed.
    if (ConfigRecord.Letterhead == 0) {
        drawPageFooter(canvas, QString());
        if (envelope)
            drawClinicHeader(canvas);
        else
            drawCentredClinicHeader(canvas);
        drawCustomerLogo(canvas);
    }

    // Title and the identification heading.
    canvas.setFontHeight(560);
    // The body switched bold off, and the steps since then may have left another colour, so the
    // title sets its whole style.
    canvas.setBold(true);
    // Here 0 is the value that turns colour on; any other value prints the title in black.
    canvas.setFontColour(ConfigRecord.ReportColour == 0 ? 0x800080 : 0);
    // With an envelope the title stands at rbt + 2000. Without one that place belongs to the
    // identification heading below, so the title goes up to rbt.
    reportTextCentredOn(canvas, lm + reportLayout(RuleWidth) / 2, envelope ? rbt + 2000 : rbt,
                        reportFieldText(r.Title));
    if (!envelope) {
        canvas.setFontColour(navy);
        canvas.setPenColour(0);
        drawSectionHeading(canvas, rbt + 2000, uiText(588)); // "Identificação"
    }
    canvas.setBold(false);
    canvas.setFontColour(0);
}

} // namespace reports::render
