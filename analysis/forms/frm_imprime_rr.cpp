#include "analysis/forms/frm_imprime_rr.h"

#include "shell/forms/placeholder_windows.h"

TfrmImprimeRR *frmImprimeRR = nullptr;

TfrmImprimeRR::TfrmImprimeRR(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmImprimeRR"));
}

void TfrmImprimeRR::PrintAnalysis(const HrvResult &)
{
    // The page renderer is not in this build yet.
    ShowNotAvailable(nullptr, QStringLiteral("Imprimir"));
}
