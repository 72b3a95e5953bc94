/*
 * Draws a scrollable strip of the lead with its RR intervals and lets the user settle which of
 * them count. Mouse, scroll and button handlers change the shared view start, the shared selection
 * or the caller's Flags, and then Redraw rebuilds the whole picture and the button states from
 * them. Peaks, Flags and both counts must be set before the first Redraw, and the samples
 * themselves come from the shared workspace. Interval i runs from Peaks[i] to Peaks[i + 1], so
 * there is one flag fewer than there are peaks. Since Redraw also resets Cancelled to 1, a
 * confirmation must come after the last drawing.
 */
#include "analysis/forms/plota_trecho.h"

#include "analysis/forms/confirma_edit.h"
#include "platform/ui/trace_view.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

TPlotaTrecho *PlotaTrecho = nullptr;
int32_t IntervalViewRate = HrvRate;
int32_t IntervalViewWidth = 15 * HrvRate;
int64_t IntervalViewStart = 0;
int32_t SelectedInterval = 0;

namespace {

constexpr QRgb SuspectColour = 0xFFFFFF00; // yellow
constexpr QRgb ExcludedColour = 0xFFFD8CA3; // red 253, green 140, blue 163
constexpr QRgb SelectionColour = 0xFFFF0000;
constexpr QRgb TraceColour = 0xFF0000FF;
constexpr QRgb FrameColour = 0xFF000000;
// At 15 seconds of 1200 samples, 18000 samples share 905 columns, so each column covers about 20
// of them.
constexpr int StripWidth = 905, StripHeight = 137;

} // namespace

TPlotaTrecho::TPlotaTrecho(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("PlotaTrecho"));
    setWindowTitle(QStringLiteral("Sele\u00e7\u00e3o de Intervalos"));
    setFixedSize(941, 290);

    Image1 = new platform::ui::TraceView(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(18, 14);
    Image1->setSurfaceSize(QSize(StripWidth, StripHeight), 0x00FFFFFF);
    connect(Image1, &platform::ui::TraceView::mousePressed, this,
            [this](int x, int, Qt::MouseButton) { Image1MouseDown(x); });

    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setGeometry(18, 153, StripWidth, 17);
    // The caller sets the real maximum later; while it is 0, ScrollBar1Scroll keeps the view at
    // the start.
    ScrollBar1->setRange(0, 0);
    // Only a scroll by the user moves the view; positions set by the handlers do not.
    connect(ScrollBar1, &QScrollBar::actionTriggered, this, [this](int) { ScrollBar1Scroll(); });

    struct Spec
    {
        // A reference to the window's own member, so creating the button in the loop below also
        // fills that member.
        QPushButton *&button;
        const char16_t *caption;
        void (TPlotaTrecho::*handler)();
        QRect geometry;
    };
    const Spec buttons[] = {
        {BtIncluirRR, u"Incluir RR", &TPlotaTrecho::BtIncluirRRClick, {18, 186, 120, 30}},
        {BtExcluiRR, u"Excluir RR", &TPlotaTrecho::BtExcluiRRClick, {18, 226, 120, 30}},
        {BtIncluiTodos,
         u"Incluir Tosdos os Suspeitos",
         &TPlotaTrecho::BtIncluiTodosClick,
         {150, 186, 200, 30}},
        {BtExcluiTodos,
         u"Excluir Todos os Suspeitos",
         &TPlotaTrecho::BtExcluiTodosClick,
         {150, 226, 200, 30}},
        {BtSuspAnt, u"< Suspeito", &TPlotaTrecho::BtSuspAntClick, {420, 186, 110, 30}},
        {BtProxSusp, u"Suspeito >", &TPlotaTrecho::BtProxSuspClick, {540, 186, 110, 30}},
        {BtExclAnt, u"< Exclu\u00eddo", &TPlotaTrecho::BtExclAntClick, {420, 226, 110, 30}},
        {BtProxExcl, u"Exclu\u00eddo >", &TPlotaTrecho::BtProxExclClick, {540, 226, 110, 30}},
        {BtOk, u"Ok", &TPlotaTrecho::BtOkClick, {800, 206, 100, 30}},
    };
    for (const Spec &b : buttons) {
        b.button = new QPushButton(QString::fromUtf16(b.caption), this);
        b.button->setGeometry(b.geometry);
        connect(b.button, &QPushButton::clicked, this, b.handler);
    }
    // These names can only be set after the loop, because the pointers are null until then.
    BtIncluirRR->setObjectName(QStringLiteral("BtIncluirRR"));
    BtExcluiRR->setObjectName(QStringLiteral("BtExcluiRR"));
    BtOk->setObjectName(QStringLiteral("BtOk"));

    // The view and selection are globals, so without this reset a new window would open where the
    // previous one was left.
    IntervalViewRate = HrvRate;
    IntervalViewStart = 0;
    IntervalViewWidth = 15 * IntervalViewRate;
    ScrollBar1->setPageStep(10);
    SelectedInterval = 0;
}

int64_t TPlotaTrecho::maxViewStart() const
{
    // A recording shorter than the strip would give a negative start, hence the floor of 0.
    return std::max<int64_t>(0, int64_t(SampleCount) - IntervalViewWidth);
}

int TPlotaTrecho::xOf(int64_t sample) const
{
    // The 64-bit product cannot overflow at these sizes. With 18000 samples over 905 pixels, a
    // sample 9000 past the view start lands on column 452.
    const int64_t x = (sample - IntervalViewStart) * Image1->image().width() / IntervalViewWidth;
    // Positions off the strip are pinned just outside it, at -1 or width + 1, so far-away peaks
    // still fit an int and keep their side.
    return int(std::clamp<int64_t>(x, -1, Image1->image().width() + 1));
}

bool TPlotaTrecho::inView(int interval) const
{
    if (interval < 0 || interval >= intervalCount())
        return false;
    // An interval that only touches or partly overlaps the strip counts as in view.
    return Peaks[interval + 1] >= IntervalViewStart
        && Peaks[interval] <= IntervalViewStart + IntervalViewWidth;
}

bool TPlotaTrecho::anyFlagged(RRIntervalFlag flag) const
{
    for (int i = 0; i < intervalCount(); ++i)
        if (Flags[i] == uint8_t(flag))
            return true;
    return false;
}

void TPlotaTrecho::Redraw()
{
    Cancelled = 1;
    QImage &image = Image1->image();
    const int width = image.width(), height = image.height();
    image.fill(0xFFFFFFFF);
    QPainter painter(&image);
    const int64_t viewEnd = IntervalViewStart + IntervalViewWidth;

    // Suspect and excluded intervals of the view, shaded over the full height.
    const int intervals = intervalCount();
    // The flags are overlaid only when there are peaks to bound them; the trace below is drawn
    // either way. Shading comes first so that the selection frame and the trace stay visible on
    // top of it.
    if (intervals > 0 && Peaks && Flags) {
        // A view that begins before the first R wave starts the search at that wave, since no
        // interval exists earlier.
        int i = FindIntervalAt(std::max<int64_t>(IntervalViewStart, Peaks[0]), 0, Peaks, PeakCount);
        for (; i < intervals && Peaks[i] < viewEnd; ++i) {
            const uint8_t f = Flags[i];
            if (f != uint8_t(RRIntervalFlag::Suspect) && f != uint8_t(RRIntervalFlag::Excluded))
                continue;
            if (Peaks[i + 1] <= IntervalViewStart)
                continue;
            // An interval that began before the view is shaded from column 0; a right end past the
            // strip is clipped by the painter.
            const int left = std::max(0, xOf(Peaks[i]));
            const int right = xOf(Peaks[i + 1]);
            painter.fillRect(QRect(QPoint(left, 0), QPoint(right, height - 1)),
                             QColor::fromRgb(f == uint8_t(RRIntervalFlag::Suspect)
                                                 ? SuspectColour
                                                 : ExcludedColour));
        }
        // The selection, framed in red.
        if (inView(SelectedInterval)) {
            painter.setPen(QColor::fromRgb(SelectionColour));
            painter.setBrush(Qt::NoBrush);
            const int left = std::max(0, xOf(Peaks[SelectedInterval]));
            const int right = std::min(width - 1, xOf(Peaks[SelectedInterval + 1]));
            painter.drawRect(QRect(QPoint(left, 2), QPoint(right, height - 3)));
        }
    }

    // The raw lead in blue, 10 counts a pixel upwards around the middle: each column from the
    // last sample before it to its extremes.
    const HrvWorkspace &ws = hrvWorkspace();
    // A recording that ends inside the view leaves the rest of the strip blank.
    const int64_t last = std::min<int64_t>(viewEnd, SampleCount);
    painter.setPen(QColor::fromRgb(TraceColour));
    auto yOf = [&](double v) {
        // With a height of 137 the middle is row 68, so a sample of 100 lands on row 58. Values
        // beyond the strip are pinned one row outside it.
        return int(std::clamp(std::trunc(v * -0.1 + height / 2), -1.0, double(height)));
    };
    int column = -1, low = 0, high = 0;
    // Holds the row of the last sample before the current column. The first column has none, so it
    // starts from its own first sample.
    int previous = IntervalViewStart < last ? yOf(ws.HrvSamples[IntervalViewStart]) : 0;
    auto flush = [&] {
        // Extending the line to previous joins neighbouring columns, so a steep slope shows no
        // gaps.
        if (column >= 0)
            painter.drawLine(column, std::min(low, previous), column, std::max(high, previous));
    };
    for (int64_t s = IntervalViewStart; s < last; ++s) {
        const int x = int((s - IntervalViewStart) * width / IntervalViewWidth);
        const int y = yOf(ws.HrvSamples[s]);
        if (x != column) {
            flush();
            // Must follow flush, which still needs the old value for the column just finished.
            if (column >= 0)
                previous = yOf(ws.HrvSamples[s - 1]);
            column = x;
            low = high = y;
        } else {
            low = std::min(low, y);
            high = std::max(high, y);
        }
    }
    // The loop flushes a column only when the next one starts, so the last one is drawn here.
    flush();

    painter.setPen(QColor::fromRgb(FrameColour));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width - 1, height - 1);
    painter.end();
    Image1->update();

    // The whole recording is searched, not just the view or one direction, so an enabled button
    // may still find nothing further on its side.
    const bool suspects = anyFlagged(RRIntervalFlag::Suspect);
    const bool excluded = anyFlagged(RRIntervalFlag::Excluded);
    BtProxSusp->setEnabled(suspects);
    BtSuspAnt->setEnabled(suspects);
    BtProxExcl->setEnabled(excluded);
    BtExclAnt->setEnabled(excluded);
    ScrollBar1->setEnabled(SampleCount > IntervalViewWidth);
}

void TPlotaTrecho::Image1MouseDown(int x)
{
    const int width = Image1->image().width();
    if (width > 0 && intervalCount() > 0) {
        // The inverse of xOf: column 452 in a view starting at 0 gives sample 8990.
        const int64_t sample = IntervalViewStart + int64_t(x) * IntervalViewWidth / width;
        // A click before the first or after the last R wave belongs to no interval and leaves the
        // selection as it was.
        if (Peaks[0] < sample && sample < Peaks[PeakCount - 1])
            SelectedInterval = FindIntervalAt(sample, 0, Peaks, PeakCount);
    }
    Redraw();
}

void TPlotaTrecho::ScrollBar1Scroll()
{
    // The slider position is read because Qt emits actionTriggered before the scroll bar's value
    // is updated. For 72000 samples and a maximum of 60, position 30 gives 30 * 54000 / 60 =
    // 27000, so the far end of the bar shows the last full strip.
    const int maximum = ScrollBar1->maximum();
    if (maximum > 0 && SampleCount > IntervalViewWidth)
        IntervalViewStart
            = std::clamp<int64_t>(int64_t(ScrollBar1->sliderPosition())
                                      * (int64_t(SampleCount) - IntervalViewWidth) / maximum,
                                  0, maxViewStart());
    else
        IntervalViewStart = 0;
    Redraw();
}

// Moves the selection to the nearest interval with the flag in the given direction, without
// wrapping round. If none is met the selection stays, but the view still returns to it when its
// start lies outside.
void TPlotaTrecho::navigate(RRIntervalFlag flag, bool forward)
{
    const int intervals = intervalCount();
    if (intervals > 0) {
        int i = std::clamp(SelectedInterval, 0, intervals - 1);
        // After the user has scrolled the selection away, the search sets out from the edge of
        // what is on screen.
        if (!inView(i))
            i = FindIntervalAt(forward ? IntervalViewStart : IntervalViewStart + IntervalViewWidth,
                               i, Peaks, PeakCount);
        bool met = false;
        if (forward) {
            // Stepping before testing skips the starting interval, so repeated clicks advance. The
            // bound PeakCount - 2 is the last interval's index.
            while (i < PeakCount - 2 && !met)
                met = Flags[++i] == uint8_t(flag);
        } else {
            while (i > 0 && !met)
                met = Flags[--i] == uint8_t(flag);
        }
        if (Flags[i] == uint8_t(flag))
            SelectedInterval = i;
        const int64_t start = Peaks[SelectedInterval];
        // The view moves only when needed, and then puts the start of the selection in the middle,
        // as far as the recording's ends allow.
        if (start < IntervalViewStart || start >= IntervalViewStart + IntervalViewWidth)
            IntervalViewStart
                = std::clamp<int64_t>(start - IntervalViewWidth / 2, 0, maxViewStart());
    }
    Redraw();
    // Reverses the scaling of ScrollBar1Scroll, and the guard avoids dividing by zero when the
    // recording exactly fills the strip. setValue does not emit actionTriggered, so the view start
    // is not rounded back to a bar position.
    if (SampleCount > IntervalViewWidth)
        ScrollBar1->setValue(int(int64_t(ScrollBar1->maximum()) * IntervalViewStart
                                 / (int64_t(SampleCount) - IntervalViewWidth)));
}

void TPlotaTrecho::BtProxSuspClick()
{
    navigate(RRIntervalFlag::Suspect, true);
}

void TPlotaTrecho::BtSuspAntClick()
{
    navigate(RRIntervalFlag::Suspect, false);
}

void TPlotaTrecho::BtProxExclClick()
{
    navigate(RRIntervalFlag::Excluded, true);
}

void TPlotaTrecho::BtExclAntClick()
{
    navigate(RRIntervalFlag::Excluded, false);
}

// Flags the selected interval and moves on to the next suspect, so a run of suspects can be
// settled with one button. That step also redraws, which shows the new flag.
void TPlotaTrecho::setFlag(RRIntervalFlag flag)
{
    if (SelectedInterval >= 0 && SelectedInterval < intervalCount())
        Flags[SelectedInterval] = uint8_t(flag);
    BtProxSuspClick();
}

void TPlotaTrecho::BtIncluirRRClick()
{
    setFlag(RRIntervalFlag::Included);
}

void TPlotaTrecho::BtExcluiRRClick()
{
    setFlag(RRIntervalFlag::Excluded);
}

void TPlotaTrecho::SetAllSuspects(RRIntervalFlag to)
{
    for (int i = 0; i < intervalCount(); ++i)
        if (Flags[i] == uint8_t(RRIntervalFlag::Suspect))
            Flags[i] = uint8_t(to);
}

// Unlike setFlag, the two bulk decisions leave the selection and the view in place.
void TPlotaTrecho::BtIncluiTodosClick()
{
    SetAllSuspects(RRIntervalFlag::Included);
    Redraw();
}

void TPlotaTrecho::BtExcluiTodosClick()
{
    SetAllSuspects(RRIntervalFlag::Excluded);
    Redraw();
}

void TPlotaTrecho::BtOkClick()
{
    if (anyFlagged(RRIntervalFlag::Suspect)) {
        // Remaining suspects need a decision first. Cancelled is read once that dialog has closed,
        // and any value but 0 keeps this window open.
        ConfirmaEdit->ShowModal();
        if (Cancelled == 0) // settled there: the review is confirmed
            SetModalResult(platform::ui::mrOk);
        return;
    }
    Cancelled = 0;
    SetModalResult(platform::ui::mrOk);
}
