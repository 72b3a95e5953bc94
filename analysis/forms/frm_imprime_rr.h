#pragma once

#include "analysis/hrv_result.h"
#include "platform/ui/form.h"

/// The printout of a heart-rate-variability analysis: one A4 portrait page inside the clinic's
/// letterhead with the title, the recording data, the values, the histogram, the power spectrum and
/// the result window's comment. Never shown; only PrintAnalysis is used.
class TfrmImprimeRR : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmImprimeRR(QWidget *parent = nullptr);

    /// Prints r (and the comment lines of AnaliseRR) as one page.
    void PrintAnalysis(const HrvResult &r);
};

extern TfrmImprimeRR *frmImprimeRR;
