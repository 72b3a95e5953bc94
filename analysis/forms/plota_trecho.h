#pragma once

#include "analysis/hrv_workspace.h"
#include "platform/ui/form.h"

#include <cstdint>

class QPushButton;
class QScrollBar;
namespace platform::ui {
class TraceView;
}

// The strip's view and selection, shared by every interval review window: set by the
// constructor, so each new analysis starts at the beginning; a window shown again keeps them.
extern int32_t IntervalViewRate; // samples per second, 1200
extern int32_t IntervalViewWidth; // samples shown in the strip, 15 s
extern int64_t IntervalViewStart; // first sample shown, 0 .. max(0, SampleCount - width)
extern int32_t SelectedInterval; // index of the selected interval

/// "Seleção de Intervalos": a 15-second strip of the analysed lead (HrvSamples) with the RR
/// intervals shaded by their flag (yellow suspect, pink excluded) and the selected one framed
/// in red. The user walks from suspect to suspect or excluded to excluded, includes or
/// excludes one interval or every suspect, and confirms; the decisions go straight into Flags.
/// Cancelled is 1 after every redraw and 0 only once the user confirmed with no suspect left.
class TPlotaTrecho : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TPlotaTrecho(QWidget *parent = nullptr);

    void Redraw();
    void Image1MouseDown(int x);
    /// A scroll by the user: the view follows the scroll bar's position (one per second).
    void ScrollBar1Scroll();
    void BtProxSuspClick();
    void BtSuspAntClick();
    void BtProxExclClick();
    void BtExclAntClick();
    void BtIncluirRRClick();
    void BtExcluiRRClick();
    void BtIncluiTodosClick();
    void BtExcluiTodosClick();
    void BtOkClick();

    /// Every suspect interval becomes to.
    void SetAllSuspects(RRIntervalFlag to);

    // Set by the road before the first drawing.
    const int32_t *Peaks = nullptr; // RPeaks
    uint8_t *Flags = nullptr; // IntervalFlags
    int32_t PeakCount = 0; // RPeakCount
    int32_t SampleCount = 0; // HrvSampleCount
    int32_t Cancelled = 1;

    platform::ui::TraceView *Image1 = nullptr;
    QScrollBar *ScrollBar1 = nullptr;
    QPushButton *BtIncluirRR = nullptr;
    QPushButton *BtExcluiRR = nullptr;
    QPushButton *BtIncluiTodos = nullptr;
    QPushButton *BtExcluiTodos = nullptr;
    QPushButton *BtSuspAnt = nullptr;
    QPushButton *BtProxSusp = nullptr;
    QPushButton *BtExclAnt = nullptr;
    QPushButton *BtProxExcl = nullptr;
    QPushButton *BtOk = nullptr;

private:
    int intervalCount() const { return PeakCount > 1 ? PeakCount - 1 : 0; }
    bool inView(int interval) const;
    int xOf(int64_t sample) const;
    int64_t maxViewStart() const;
    void navigate(RRIntervalFlag flag, bool forward);
    void setFlag(RRIntervalFlag flag);
    bool anyFlagged(RRIntervalFlag flag) const;
};

extern TPlotaTrecho *PlotaTrecho;
