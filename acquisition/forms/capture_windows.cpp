/*
 * Connects the monitoring window to the forms and print jobs behind it, mostly by passing the call
 * on and returning the modal result or success flag. The image export runs in two steps: a save
 * dialog yields a path, then the save call writes the page there. The lead strip and recording
 * window prints do more: they fill text fields of ExamHeader, ask the user, then hand the job to
 * frmReport. StripBatchCount ties the two together, since a strip sheet stays open between calls
 * and has to be finished before a recording window is printed.
 */
#include "acquisition/forms/capture_windows.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_print.h"
#include "acquisition/capture_rules.h"
#include "acquisition/forms/frm_auxilio.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/recording_folder.h"
#include "analysis/forms/frm_medidas.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_aviso2.h"
#include "reports/forms/frm_cartao.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_salva_bmp.h"
#include "reports/forms/frm_tipo_imagem.h"
#include "reports/forms/frm_tira.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace {

template<std::size_t N>
void setBytesField(char (&field)[N], const QByteArray &bytes)
{
    platform::bytes::setField(field, std::string_view(bytes.constData(), std::size_t(bytes.size())),
                              true);
}

// Converts to CP1252 before the field is filled, so the field receives one byte per character:
// "ção" takes 3 bytes, where UTF-8 would take 5.
template<std::size_t N>
void setTextField(char (&field)[N], const QString &text)
{
    setBytesField(field, platform::bytes::toCp1252(text));
}

} // namespace

bool RunCapturePrintDialog(QWidget *owner, int *copies)
{
    return reports::forms::RunPrintDialog(owner, copies);
}

bool EndCaptureStripSheet(QWidget *)
{
    // With no report form there is no sheet to finish, so the caller may go on.
    // PrintCaptureTwelveLead treats the same absence as a failure, because there a page was asked
    // for.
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
    // The fallback 2 is none of the codes 1, 6 and 7 that callers act on, so a missing form reads
    // as "back".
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
    // The dialog accepts an existing file without asking, so the path returned by
    // RunImageSaveDialog may name a file already there.
    dlgSave->setOption(QFileDialog::DontConfirmOverwrite);
    // Qt adds this suffix only to a name typed without one: "ecg" becomes "ecg.JPG", while
    // "ecg.jpeg" stays as it is.
    dlgSave->setDefaultSuffix(bmp ? QStringLiteral("BMP") : QStringLiteral("JPG"));
    // Only the chosen kind is offered; either letter case, as other stations name them.
    dlgSave->setNameFilter(bmp ? QStringLiteral("BMP (*.bmp *.BMP)")
                               : QStringLiteral("JPEG (*.jpg *.jpeg *.JPG *.JPEG)"));
    dlgSave->setDirectory(folder);
    dlgSave->selectFile(QDir(folder).filePath(ProposedImageName(fileName)));
    return dlgSave;
}

std::optional<QString> RunImageSaveDialog(QWidget *owner, const QString &fileName,
                                          const QString &folder, bool bmp)
{
    QFileDialog *dlgSave = MakeImageSaveDialog(owner, fileName, folder, bmp);
    const bool accepted = dlgSave->exec() == QDialog::Accepted;
    // The selection is copied out before the dialog is deleted. It can hold a name even after a
    // cancel, so the result of exec() is tested as well.
    const QStringList chosen = dlgSave->selectedFiles();
    delete dlgSave;
    if (!accepted || chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

bool SaveCaptureImage(QWidget *owner, bool bmp, bool rows, int first, const QString &path)
{
    // The save calls take only the first slot and the error text; the destination reaches them
    // through this global, so it must be set before them.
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

// StripBatchCount is tested twice: 0 on entry means no sheet is open, and 0 after the strip is
// placed means the sheet has gone out. The first strip therefore asks for a printer and ends at
// frmTira, while the fifth skips the dialog and ends at the notice.
void PrintLeadStrip(QWidget *owner, int lead)
{
    if (lead < 0 || lead >= LeadCount || !frmReport || !Monitor12)
        return;
    // The printer is chosen for a sheet's first strip; the others go onto the open sheet.
    if (StripBatchCount == 0) {
        int copies = 0;
        if (!RunCapturePrintDialog(owner, &copies))
            return;
    }
    setTextField(ExamHeader.StretchTitle, Monitor12->edCapTitulo->currentText());
    Monitor12->ApplyStoreFirstRule();
    // The acquisition thread may still be advancing WriteIndex, so it is read once and the strip's
    // start is worked out from that single value.
    const int32_t first = LeadStripFirstSample(WriteIndex.load(), CaptureOffsetRows, CaptureSpeed50,
                                               ConfigRecord.WindowType);
    if (!frmReport->PlaceLeadStrip(first, lead))
        return; // the job showed its error; the sheet it lost is closed
    if (StripBatchCount != 0) {
        frmTira->ShowModal();
    } else {
        // The fifth strip sent the sheet.
        frmAviso2->Show();
        Monitor12->tmrAviso2->start();
    }
}

void PrintRecordingWindow(QWidget *owner)
{
    if (!frmReport || !frmAuxilio)
        return;
    const QByteArray markTitle = platform::bytes::toCp1252(RecordingMarkText(MarkCount));
    setBytesField(ExamHeader.StretchTitle, markTitle);
    const RecordingWindowTimes times
        = RecordingWindowElapsed(ReviewPage, RecordingBlockStartSeconds(CurrentBlock));
    setBytesField(ExamHeader.BlockElapsedText, times.block);
    setBytesField(ExamHeader.ExamElapsedText, times.exam);

    // The box is filled from the header field rather than from markTitle, so the user edits the
    // text as the field holds it.
    frmAuxilio->edGravTitulo->setText(platform::bytes::fieldToQString(ExamHeader.StretchTitle));
    // Only "Não" stops: closing the dialog from its title bar prints as "Sim" does.
    if (frmAuxilio->ShowModal() == platform::ui::mrNo)
        return;
    setTextField(ExamHeader.StretchTitle, frmAuxilio->edGravTitulo->text());

    const QString gain = QString::fromLatin1(RecordingWindowGainText(Sensitivity, Zoom));
    // An open strip sheet is printed before the dialog appears, so it goes out even when the user
    // then cancels this print.
    if (StripBatchCount != 0 && !frmReport->EndStripSheet())
        return; // the sheet's failure was shown
    int copies = 0;
    if (!RunCapturePrintDialog(owner, &copies))
        return;
    // DisplayedLead may lie past the last lead; lead 0 is then printed, which also keeps the
    // RecordingFiles index within the leads.
    const int lead = DisplayedLead < LeadCount ? DisplayedLead : 0;
    // Each copy is a separate job: with 3 copies, a failure in the second leaves one printed and
    // skips the third. A count of 0 still prints once.
    for (int n = 0; n < std::max(copies, 1); ++n) {
        // Every copy reads the page shown from its first byte.
        if (!frmReport->PrintRecordingWindow(lead, &RecordingFiles[lead],
                                             &RecordingFiles[StatusChannel], ReviewPageOffset,
                                             gain))
            return; // the job showed its error
    }
}
