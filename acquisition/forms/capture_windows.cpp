#include "acquisition/forms/capture_windows.h"

#include "analysis/forms/frm_medidas.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_cartao.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_salva_bmp.h"
#include "reports/forms/frm_tipo_imagem.h"
#include "reports/forms/print_backend.h"
#include "shell/forms/placeholder_windows.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QDir>
#include <QFileDialog>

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

bool EndCaptureStripSheet(QWidget *)
{
    return !frmReport || frmReport->EndStripSheet();
}

bool PrintCaptureTwelveLead(QWidget *, bool rows, int first)
{
    if (!frmReport)
        return false;
    return rows ? frmReport->PrintTwelveLead12x1(first) : frmReport->PrintTwelveLead3x4(first);
}

int ShowReportWindow(QWidget *)
{
    return frmLaudo ? frmLaudo->ShowModal() : 2;
}

int ShowMeasureWindow(QWidget *)
{
    return frmMedidas->ShowModal();
}

std::optional<int> ChooseImageType(QWidget *)
{
    return frmTipoImagem->ShowModal();
}

QString ProposedImageName(const QString &fileName)
{
    // The name comes from the patient's name and the stretch title: a separator in them must
    // not propose a sub-folder.
    return platform::fs::safeFileName(fileName);
}

QFileDialog *MakeImageSaveDialog(QWidget *owner, const QString &fileName, const QString &folder,
                                 bool bmp)
{
    auto *dlgSave = new QFileDialog(owner);
    dlgSave->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave->setFileMode(QFileDialog::AnyFile);
    dlgSave->setOption(QFileDialog::DontConfirmOverwrite);
    dlgSave->setDefaultSuffix(bmp ? QStringLiteral("BMP") : QStringLiteral("JPG"));
    dlgSave->setDirectory(folder);
    dlgSave->selectFile(QDir(folder).filePath(ProposedImageName(fileName)));
    return dlgSave;
}

std::optional<QString> RunImageSaveDialog(QWidget *owner, const QString &fileName,
                                          const QString &folder, bool bmp)
{
    QFileDialog *dlgSave = MakeImageSaveDialog(owner, fileName, folder, bmp);
    const bool accepted = dlgSave->exec() == QDialog::Accepted;
    const QStringList chosen = dlgSave->selectedFiles();
    delete dlgSave;
    if (!accepted || chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

bool SaveCaptureImage(QWidget *owner, bool bmp, bool rows, int first, const QString &path)
{
    ExportImagePath = path;
    QString error;
    bool saved = false;
    if (rows)
        saved = bmp ? frmSalvaBMP->SaveBmp12x1(first, &error)
                    : frmSalvaBMP->SaveJpeg12x1(first, &error);
    else
        saved = bmp ? frmSalvaBMP->SaveBmp3x4(first, &error)
                    : frmSalvaBMP->SaveJpeg3x4(first, &error);
    if (saved)
        return true;
    qWarning("page image not saved: %s", qUtf8Printable(error));
    platform::ui::messageBox(owner, uiText(TextWriteError) + u' ' + QDir::toNativeSeparators(path),
                             uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
    return false;
}

int ShowPatientCard(QWidget *)
{
    return frmCartao->ShowModal();
}

void PrintLeadStrip(QWidget *owner, int lead)
{
    ShowNotAvailable(owner, QStringLiteral("%1 F%2").arg(plain(TextPrintByLead)).arg(lead + 1));
}

void PrintRecordingWindow(QWidget *owner)
{
    ShowNotAvailable(owner, plain(TextPrintWindow)); // "Imprimir Janela"
}
