/*
 * Draws a heart-rate-variability analysis as one page inside a document job of frmReport.
 * PrintAnalysis starts the job, sets the page style and calls the four parts in turn, each of
 * which takes its positions and texts from the hrvprint functions. The parts share the state of
 * one canvas: each sets its own font height, and the chart parts their pen colour, but bold type
 * and the pen width come from PrintAnalysis, so a part called alone would print in whatever style
 * was left.
 */
#include "analysis/forms/frm_imprime_rr.h"

#include "analysis/forms/analise_rr.h"
#include "analysis/hrv_printout.h"
#include "reports/forms/frm_report.h"
#include "reports/render/page_canvas.h"

#include <QLine>
#include <QPlainTextEdit>

#include <span>
#include <vector>

using reports::render::PageCanvas;
using namespace hrvprint;

TfrmImprimeRR *frmImprimeRR = nullptr;

namespace {

constexpr ColourValue Black = 0;
constexpr ColourValue Red = 0x0000FF; // 0x00BBGGRR

// Fetched anew by each part instead of being kept; a null result makes the part print nothing.
PageCanvas *page()
{
    return frmReport ? frmReport->PageCanvas : nullptr;
}

// The width is measured in the current font, so the font height must be set first. A text 300 wide
// centred on 1000 starts at 850.
void centredText(PageCanvas &c, int centreX, int top, const QString &text)
{
    c.textOut(centreX - c.textExtent(text).width() / 2, top, text);
}

// The ticks of a box in black: at xs upwards from the bottom edge, at every tenth of the height
// rightwards from the left edge; then its frame (not filled: the data line stays visible).
void ticksAndFrame(PageCanvas &c, const Box &b, const std::vector<int> &xs)
{
    std::vector<QLine> ticks;
    for (int x : xs)
        ticks.emplace_back(x, b.bottom(), x, b.bottom() - TickLength);
    for (int y : TickYs(b))
        ticks.emplace_back(b.left, y, b.left + TickLength, y);
    c.setPenColour(Black);
    c.drawLines(ticks);
    // Four corners after the start point close the frame at the top left again.
    c.moveTo(b.left, b.top);
    const QPoint corners[]
        = {{b.right(), b.top}, {b.right(), b.bottom()}, {b.left, b.bottom()}, {b.left, b.top}};
    c.polylineTo(corners);
}

// The y labels "0" at the bottom and top at the top, right-aligned LabelGap left of the box and
// centred on their edge; the x labels centred on their x with their top LabelGap below the box.
// Without a top (an empty histogram) the top label is left out.
void axisLabels(PageCanvas &c, const Box &b, int32_t top, const std::vector<Label> &xLabels)
{
    c.setFontHeight(AxisFont);
    auto yLabel = [&c, &b](int y, const QString &text) {
        const QSize e = c.textExtent(text);
        c.textOut(b.left - LabelGap - e.width(), y - e.height() / 2, text);
    };
    yLabel(b.bottom(), QStringLiteral("0"));
    if (top > 0)
        yLabel(b.top, QString::number(top));
    for (const Label &l : xLabels)
        centredText(c, l.x, b.bottom() + LabelGap, l.text);
}

void chartTitle(PageCanvas &c, const Box &b, const QString &title)
{
    c.setFontHeight(ChartTitleFont);
    centredText(c, b.left + b.width / 2, b.top - ChartTitleRise, title);
}

} // namespace

TfrmImprimeRR::TfrmImprimeRR(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmImprimeRR"));
}

QPoint PrintSuperscript(PageCanvas &canvas, QChar letter)
{
    const QPoint start = canvas.position();
    const int height = canvas.fontHeight();
    // Integer arithmetic: a height of 90 gives a letter of 60, raised by 15.
    canvas.setFontHeight(height * 2 / 3);
    canvas.textOut(start.x(), start.y() - height / 6, QString(letter));
    canvas.setFontHeight(height);
    // The x is where textOut left the position; the y is the saved one, because the letter itself
    // was drawn higher.
    return QPoint(canvas.position().x(), start.y());
}

bool TfrmImprimeRR::PrintAnalysis(const HrvResult &r)
{
    if (!frmReport)
        return false;
    // The job's callback reads r by reference and reports a page that could not be started through
    // error, with false as its result.
    return frmReport->RunDocumentJob([this, &r](QString *error) {
        frmReport->DrawLetterheadFrame();
        PageCanvas *c = page();
        if (!c) {
            *error
                = QStringLiteral("A p\u00e1gina da an\u00e1lise n\u00e3o p\u00f4de ser iniciada.");
            return false;
        }
        // The letterhead leaves the style regular: bold from here to the end of the page.
        c->setFontHeight(TitleFont);
        c->setFontColour(Black);
        c->setBold(true);
        // The parts change only the pen's colour afterwards, so this width serves the whole page.
        c->setPen(Black, PenWidth);
        centredText(*c, TitleX, TitleY, Title);
        for (const Heading &h : Headings())
            frmReport->DrawSectionHeading(h.y, h.text);
        PrintHistogram(r);
        PrintSpectrum(r);
        PrintValues(r);
        PrintComment();
        return true;
    });
}

void TfrmImprimeRR::PrintHistogram(const HrvResult &r)
{
    PageCanvas *c = page();
    if (!c)
        return;
    const Box &b = HistogramBox;
    const std::vector<QPoint> line = HistogramLine(r.HistogramCounts);
    // An empty line leaves out the data only; ticks, frame and labels are still printed. The data
    // comes first so that the black frame lies over it.
    if (!line.empty()) {
        c->setPenColour(Red);
        c->moveTo(line.front().x(), line.front().y());
        c->polylineTo(std::span<const QPoint>(line).subspan(1));
    }
    ticksAndFrame(*c, b, HistogramTickXs());
    axisLabels(*c, b, HistogramTop(r.HistogramCounts), HistogramXLabels());
    // Uses the font height axisLabels has just set, so it must precede chartTitle, which changes
    // it.
    c->textOut(b.right() + XUnitGap, b.bottom() + LabelGap, QStringLiteral("ms"));
    chartTitle(*c, b, HistogramTitle);
}

void TfrmImprimeRR::PrintSpectrum(const HrvResult &r)
{
    PageCanvas *c = page();
    if (!c)
        return;
    const Box &b = SpectrumBox;
    const std::vector<QLine> lines = SpectrumLines(r.PsdValues, r.PsdTop);
    if (!lines.empty()) {
        c->setPenColour(Red);
        c->drawLines(lines);
    }
    ticksAndFrame(*c, b, SpectrumTickXs());
    axisLabels(*c, b, r.PsdTop, SpectrumXLabels());
    c->textOut(b.left - SpectrumYUnitLeft, b.top + SpectrumYUnitDrop, QStringLiteral("ms"));
    // Continues where "ms" ended, and the returned point puts "/Hz" back on the same line, giving
    // ms²/Hz.
    const QPoint after = PrintSuperscript(*c, u'2');
    c->textOut(after.x(), after.y(), QStringLiteral("/Hz"));
    c->textOut(b.right() + XUnitGap, b.bottom() + LabelGap, QStringLiteral("Hz"));
    chartTitle(*c, b, SpectrumTitle);
}

void TfrmImprimeRR::PrintValues(const HrvResult &r)
{
    PageCanvas *c = page();
    if (!c)
        return;
    c->setFontHeight(ValueFont);
    for (const ValueLine &v : ValueLines(r)) {
        c->textOut(TextX, v.y, v.label);
        // The label stays on the page even when the analysis has no value for it.
        if (v.value.isEmpty())
            continue;
        c->textOut(v.valueX, v.y, v.value);
        if (v.squared)
            PrintSuperscript(*c, u'2');
    }
}

void TfrmImprimeRR::PrintComment()
{
    PageCanvas *c = page();
    // Without the result window the page is printed with no comment.
    if (!c || !AnaliseRR)
        return;
    c->setFontHeight(ValueFont);
    const QStringList lines = PrintedCommentLines(AnaliseRR->Comentario->toPlainText());
    for (int i = 0; i < lines.size(); ++i)
        c->textOut(TextX, CommentY + LineHeight * i, lines[i]);
}
