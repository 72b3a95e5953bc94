/*
 * Draws the patient card: a cutting frame around a left panel of patient data and a right grid
 * panel with twelve short strips and one long strip. drawPatientCardPage sets pen, brush and font,
 * then calls the helpers so that frames come before the texts and traces lying on them. Patient
 * values come from CardFields, captions from the text table, and traces from SampleRing. Positions
 * are offsets from PageLayout entries read at drawing time, so a changed left margin moves the
 * whole card. The helpers share the canvas state and leave their font and pen settings behind.
 */
#include "reports/render/card_page.h"

#include "acquisition/acquisition_state.h"
#include "platform/bytes/cp1252.h"
#include "reports/page_layout.h"
#include "reports/render/page_frame.h"
#include "reports/render/page_traces.h"
#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QLine>

#include <vector>

namespace reports::render {

namespace {

constexpr ColourValue Brown = 0x004080;

int layout(PageLayoutEntry entry)
{
    return PageLayout[entry];
}

// A text with its bottom at y.
void textAbove(PageCanvas &canvas, int x, int bottom, const QString &s)
{
    // Y grows downward, so the top is the bottom less the height in the current font; the font
    // height has to be set before the call.
    canvas.textOut(x, bottom - canvas.textExtent(s).height(), s);
}

void textCentredAbove(PageCanvas &canvas, int centre, int bottom, const QString &s)
{
    const QSize extent = canvas.textExtent(s);
    canvas.textOut(centre - extent.width() / 2, bottom - extent.height(), s);
}

// s cut one character at a time from its end until it is at most width wide.
QString cutToWidth(const PageCanvas &canvas, QString s, int width)
{
    // Measured anew after each cut, in the current font. When even one character is too wide the
    // result is empty.
    while (!s.isEmpty() && canvas.textExtent(s).width() > width)
        s.chop(1);
    return s;
}

// printf's "%-3.3s".
QString threeWide(const QString &s)
{
    return s.left(3).leftJustified(3, u' ');
}

QString leadLabel(int lead)
{
    return platform::bytes::fieldToQString(ExamHeader.LeadLabels[lead],
                                           sizeof ExamHeader.LeadLabels[lead]);
}

QString issueDateText(const QString &digits)
{
    QString out;
    // A slash goes before the third and fifth characters: "150324" gives "15/03/24". Short input
    // ends without a trailing slash, "1503" giving "15/03", and anything past six characters is
    // dropped.
    for (int i = 0; i < 6 && i < digits.size(); ++i) {
        if (i == 2 || i == 4)
            out += u'/';
        out += digits[i];
    }
    return out;
}

void line(PageCanvas &canvas, int x1, int y1, int x2, int y2)
{
    canvas.moveTo(x1, y1);
    canvas.lineTo(x2, y2);
}

void drawLeftPanel(PageCanvas &canvas)
{
    const int l = layout(LeftMargin), t = layout(CardTop), w = layout(CardPanelWidth);
    const int h = layout(CardHeight), lh = layout(LogoHeight);
    canvas.rectangle(l, t, l + w - 400, t + h - 400);
    // These rules bound the rows that drawLabels and drawValues fill by offsets of their own;
    // moving a rule means moving the texts there too.
    for (const int y : {t + lh + 40, t + 2150, t + 3050, t + 3950, t + 4850})
        line(canvas, l, y, l + w - 400, y);
    line(canvas, l + 7000, t + lh + 40, l + 7000, t + 2150);
    // Five dividers make six cells: two telephones, weight, height, heart rate and pressure.
    for (const int x : {2000, 4000, 5200, 6400, 7600})
        line(canvas, l + x, t + 3050, l + x, t + 3950);
    for (const int x : {5200, 7200})
        line(canvas, l + x, t + 3950, l + x, t + 4850);
}

void drawGridPanel(PageCanvas &canvas)
{
    const int l = layout(LeftMargin), t = layout(CardTop), w = layout(CardPanelWidth);
    const int h = layout(CardHeight);
    const int left = l + w, right = l + 2 * w - 400, bottom = t + h - 700;
    // Leaves the pen brown and, after the inner rules, 1 wide; a line drawn later has to set its
    // own pen.
    canvas.setPen(Brown, 20);
    canvas.rectangle(left, t, right, bottom);
    canvas.setPenWidth(1);
    std::vector<QLine> rules;
    // With the initial layout the panel is 9400 - 400 = 9000 wide and 6300 - 700 = 5600 high,
    // which is 45 by 28 squares of 200. The frame supplies the outer edges, leaving 44 and 27
    // inner rules. The counts are fixed, so another panel size needs other counts.
    for (int k = 1; k <= 44; ++k)
        rules.emplace_back(left + 200 * k, t, left + 200 * k, bottom);
    for (int k = 1; k <= 27; ++k)
        rules.emplace_back(left, t + 200 * k, right, t + 200 * k);
    canvas.drawLines(rules);
}

void drawLabels(PageCanvas &canvas)
{
    const int l = layout(LeftMargin), t = layout(CardTop), lh = layout(LogoHeight);
    canvas.setFontHeight(280);
    struct Label
    {
        QString text;
        int x, y;
    };
    // The table's captions end in characters the card leaves out, one for most and four for the
    // doctor's. Weight is taken whole.
    const Label labels[] = {
        {withoutLast(uiText(TextName), 1), l + 100, t + lh + 90},
        {withoutLast(uiText(TextBirthDate), 1), l + 7100, t + lh + 90},
        {withoutLast(uiText(TextAddress), 1), l + 100, t + 2200},
        {withoutLast(uiText(TextHomePhone), 1), l + 100, t + 3100},
        {withoutLast(uiText(TextWorkPhone), 1), l + 2100, t + 3100},
        {uiText(TextWeightWord) + QStringLiteral("(kg)"), l + 4100, t + 3100},
        {withoutLast(uiText(TextHeight), 1) + QStringLiteral("(m)"), l + 5250, t + 3100},
        {withoutLast(uiText(TextCardHeartRate), 1) + QStringLiteral("(bpm)"), l + 6450, t + 3100},
        {withoutLast(uiText(TextCardPressure), 1) + QStringLiteral("(mmHg)"), l + 7650, t + 3100},
        {withoutLast(uiText(TextCardDoctorDr), 4), l + 100, t + 4000},
        {withoutLast(uiText(TextCardPhone), 1), l + 5300, t + 4000},
        {withoutLast(uiText(TextCardIssue), 1), l + 7300, t + 4000},
    };
    for (const Label &label : labels)
        canvas.textOut(label.x, label.y, label.text);
}

void drawValues(PageCanvas &canvas, const CardFields &f)
{
    const int l = layout(LeftMargin), t = layout(CardTop);
    canvas.setFontHeight(340);
    // The text starts at 300 and may be 6700 wide, which ends it at the divider at 7000. The cut
    // measures in the font height set just before.
    textAbove(canvas, l + 300, t + 2000, cutToWidth(canvas, f.name, 6700));
    canvas.setFontHeight(320);
    textAbove(canvas, l + 7300, t + 2000, f.birthDate);
    textAbove(canvas, l + 300, t + 2900, f.address);
    textAbove(canvas, l + 100, t + 3800, f.homePhone);
    textAbove(canvas, l + 2100, t + 3800, f.workPhone);
    // Each centre is the middle of its cell: 4000 to 5200 gives 4600, and 5200 to 6400 gives 5800.
    // The pressure cell ends at the panel's edge, 9000 in the initial layout, hence 8300.
    textCentredAbove(canvas, l + 4600, t + 3800, f.weight);
    textCentredAbove(canvas, l + 5800, t + 3800, f.height);
    textCentredAbove(canvas, l + 7000, t + 3800, f.heartRate);
    textCentredAbove(canvas, l + 8300, t + 3800,
                     QStringLiteral("%1/%2").arg(f.systolic, f.diastolic));
    textAbove(canvas, l + 5300, t + 4700, f.doctorPhone);
    textAbove(canvas, l + 7500, t + 4700, issueDateText(f.issueDate));
    canvas.setFontHeight(300);
    // "Dr" is put in front when DrBeforeReferrer is 0; otherwise the referrer is printed as it
    // stands. The width of 4900 from 300 ends at the divider at 5200.
    const QString referrer
        = ConfigRecord.DrBeforeReferrer != 0 ? f.referrer : QStringLiteral("Dr") + f.referrer;
    textAbove(canvas, l + 300, t + 4700, cutToWidth(canvas, referrer, 4900));
    canvas.textOut(l + 100, t + 5000, f.freeLines.value(0));
    canvas.textOut(l + 100, t + 5400, f.freeLines.value(1));
}

void drawStrips(PageCanvas &canvas, int32_t upperFirst, int32_t lowerFirst)
{
    const int l = layout(LeftMargin), t = layout(CardTop), w = layout(CardPanelWidth);
    // Each trace gets a band from top to bottom and the band's middle as its y: the long strip's
    // 4200 to 5600 gives 4900.
    auto trace = [&](TraceKind kind, int first, int x, int top, int bottom, int lead) {
        drawRingTrace(canvas, kind, std::span<const int16_t>(SampleRing[lead], RingLength), first,
                      x, (top + bottom) / 2, top, bottom, 0, Sensitivity, CaptureSpeed50);
    };
    canvas.setFontHeight(300);
    canvas.setFontColour(0);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) {
            // Leads run down the columns: column 1, row 2 is lead 5, at x0 = l + w + 2850 and top
            // = t + 2800. Three bands of 1400 end at 4200, where the long strip begins.
            const int k = 3 * c + r, x0 = l + w + 600 + 2250 * c, top = t + 1400 * r;
            canvas.textOut(x0 - 400, top + 100, threeWide(leadLabel(k)));
            trace(TraceKind::CardShortStrip, upperFirst, x0, top, top + 1400, k);
        }
    }
    canvas.textOut(l + w + 200, t + 4300, threeWide(leadLabel(1)));
    // Lead 1 appears a second time as the long strip, from a start in the ring of its own.
    trace(TraceKind::CardLongStrip, lowerFirst, l + w + 100, t + 4200, t + 5600, 1);
}

} // namespace

QString cardGainText(const QString &captureGain)
{
    // Gives half the capture gain: "N/2" becomes "N/4" and "2N" becomes "N". Any other text, an
    // empty one included, gives "N/2".
    if (captureGain == QStringLiteral("N/2"))
        return QStringLiteral("N/4");
    if (captureGain.startsWith(QStringLiteral("2N")))
        return QStringLiteral(" N ");
    return QStringLiteral("N/2");
}

QString withoutLast(const QString &s, int n)
{
    // Without the size test a short text would pass left() a negative count, which returns the
    // whole text instead of an empty one.
    return s.size() > n ? s.left(s.size() - n) : QString();
}

int cardTradeNameHeight(const QString &tradeName)
{
    // The larger height is tried first; 300 is the last resort and is not measured. The limit 5700
    // is twice the 2850 by which drawPatientCardPage sets the name's centre right of the logo box,
    // so a name that fits does not run into the logo.
    for (const int height : {360, 320})
        if (pageTextExtent(tradeName, height, false).width() <= 5700)
            return height;
    return 300;
}

void drawPatientCardPage(PageCanvas &canvas, const CardFields &fields, int32_t upperFirst,
                         int32_t lowerFirst)
{
    const int l = layout(LeftMargin), t = layout(CardTop), w = layout(CardPanelWidth);
    const int h = layout(CardHeight), lh = layout(LogoHeight);
    canvas.setPen(0, 20);
    canvas.setBrush(0xFFFFFF);
    canvas.setBold(false);
    canvas.setFontColour(0);

    canvas.rectangle(l - 200, t - 200, l + 2 * w - 160, t + h - 160); // the cutting frame
    drawLeftPanel(canvas);
    drawGridPanel(canvas);
    drawCardLogo(canvas);

    const QString trade
        = platform::bytes::fieldToQString(ConfigRecord.TradeName, sizeof ConfigRecord.TradeName);
    canvas.setFontHeight(cardTradeNameHeight(trade));
    const QSize extent = canvas.textExtent(trade);
    canvas.textOut(l + layout(LogoWidth) + 2850 - extent.width() / 2,
                   t + lh / 2 - extent.height() / 2, trade);

    drawLabels(canvas);
    drawValues(canvas, fields);
    drawStrips(canvas, upperFirst, lowerFirst);

    canvas.setFontHeight(300);
    const QString gain
        = platform::bytes::fieldToQString(ExamHeader.GainText, sizeof ExamHeader.GainText);
    canvas.textOut(l + w + 500, t + 5700,
                   QStringLiteral("25 mm/s    %1").arg(threeWide(cardGainText(gain))));
    // The logo's right edge lies 200 inside the grid's, and its top 20 below the grid's bottom in
    // the initial layout.
    drawMakerLogo(canvas, l + 2 * w - 600 - layout(MakerLogoWidth), t + 5620);
}

} // namespace reports::render
