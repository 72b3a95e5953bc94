#include "acquisition/forms/capture_windows.h"

#include "analysis/forms/frm_medidas.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/print_backend.h"
#include "shell/forms/placeholder_windows.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

namespace {

QString plain(int text)
{
    return uiText(text).remove(QLatin1Char('&'));
}

} // namespace

bool RunCapturePrintDialog(QWidget *owner, int *copies)
{
    return reports::forms::RunPrintDialog(owner, copies);
}

void PrintCaptureTwelveLead(QWidget *owner, bool, int)
{
    ShowNotAvailable(owner, plain(TextPrint));
}

int ShowReportWindow(QWidget *)
{
    return frmLaudo ? frmLaudo->ShowModal() : 2;
}

int ShowMeasureWindow(QWidget *)
{
    return frmMedidas->ShowModal();
}

std::optional<int> ChooseImageType(QWidget *owner)
{
    ShowNotAvailable(owner, plain(TextSaveImage)); // "Salva Imagem"
    return std::nullopt;
}

std::optional<QString> RunImageSaveDialog(QWidget *owner, const QString &, const QString &, bool)
{
    ShowNotAvailable(owner, plain(TextSaveImage));
    return std::nullopt;
}

void SaveCaptureImage(QWidget *owner, bool, bool, int, const QString &)
{
    ShowNotAvailable(owner, plain(TextSaveImage));
}

int ShowPatientCard(QWidget *owner)
{
    ShowNotAvailable(owner, plain(TextCard)); // "Cartão"
    return 2;
}

void PrintLeadStrip(QWidget *owner, int lead)
{
    ShowNotAvailable(owner, QStringLiteral("%1 F%2").arg(plain(TextPrintByLead)).arg(lead + 1));
}

void PrintRecordingWindow(QWidget *owner)
{
    ShowNotAvailable(owner, plain(TextPrintWindow)); // "Imprimir Janela"
}
