#pragma once

#include "analysis/hrv_result.h"
#include "platform/ui/form.h"

#include <QChar>
#include <QPoint>

namespace reports::render {
class PageCanvas;
}

/// The printout of a heart-rate-variability analysis: one A4 portrait page inside the clinic's
/// letterhead with the title, the recording data, the values, the histogram, the power spectrum and
/// the result window's comment. Never shown; only PrintAnalysis is used. The routines draw on
/// frmReport->PageCanvas in page units (analysis/hrv_printout.h holds the geometry): "ARIAL" bold
/// throughout, pens 20 wide, the data red, axes, ticks and frames black.
class TfrmImprimeRR : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmImprimeRR(QWidget *parent = nullptr);

    /// Prints r and the comment lines of AnaliseRR as one page, a document job of frmReport (an
    /// open strip sheet is printed first). False when the job failed; frmReport has shown why.
    bool PrintAnalysis(const HrvResult &r);

    // The parts of the page, in the order PrintAnalysis calls them, on the page begun.
    void PrintHistogram(const HrvResult &r);
    void PrintSpectrum(const HrvResult &r);
    void PrintValues(const HrvResult &r);
    void PrintComment();
};

/// Prints letter as an exponent at the canvas's current position (the end of the text before it):
/// two thirds of the font height, raised by a sixth of it. The font height is restored; returns
/// the position after the letter with the line's y (the y taken at the start).
QPoint PrintSuperscript(reports::render::PageCanvas &canvas, QChar letter);

extern TfrmImprimeRR *frmImprimeRR;
