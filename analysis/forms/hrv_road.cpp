// The heart-rate-variability road behind the review page's "Análise RR": one lead of the block
// under review read from its sample file, the stretch chosen, the R waves found, the intervals
// reviewed, then the result. Its messages are fixed Portuguese texts captioned "Aviso", with
// no owner window.
#include "acquisition/acquisition_state.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/recording_folder.h"
#include "analysis/forms/analise_rr.h"
#include "analysis/forms/frm_trecho_rr.h"
#include "analysis/forms/plota_trecho.h"
#include "analysis/hrv_result.h"
#include "analysis/hrv_workspace.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"

#include <QComboBox>
#include <QScrollBar>

namespace {

const QString HrvCaption = QStringLiteral("Aviso");

void hrvNotice(const QString &text)
{
    platform::ui::messageBox(nullptr, text, HrvCaption, platform::ui::MsgIcon::Warning);
}

// The lead file of the current recording: the entry of any letter case, else the exact name.
std::optional<QString> leadFilePath(int lead)
{
    const std::optional<QString> folder = RecordingFolderPath(RecordingFolderNameText());
    if (!folder)
        return std::nullopt;
    const QString name = store::recordingSampleFileName(lead);
    if (const std::optional<QString> found = platform::fs::findExisting(*folder, name))
        return found;
    return platform::fs::checkedJoin(*folder, name);
}

int analysedLead()
{
    const int item
        = Monitor12 && Monitor12->cbDerivAnaGrav ? Monitor12->cbDerivAnaGrav->currentIndex() : -1;
    return item >= 0 && item < LeadCount ? item : DisplayedLead % LeadCount;
}

// A saved analysis of the exam, when there is one that reads: shown in the existing result
// window. A file that does not read is said, and a new analysis follows.
bool openSavedAnalysis(HrvWorkspace &ws)
{
    const std::optional<QString> folder = HrvExamFolder();
    const std::optional<QString> path = folder ? FindSavedAnalysis(*folder) : std::nullopt;
    if (!path)
        return false;
    hrvNotice(QStringLiteral("Foi encontrada uma an\u00e1lise salva e ela ser\u00e1 aberta."));
    QString error;
    platform::fs::clearLastFailure();
    const std::optional<SavedAnalysis> saved = ReadSavedAnalysis(*path, &error);
    if (!saved) {
        qWarning("%s", qPrintable(error));
        // These boxes speak Portuguese; the reason is worded too, never the system's text.
        const platform::Failure &f = platform::fs::lastFailure();
        const QString reason = failureMessageIn(
            f.detail.isEmpty() ? platform::Failure {platform::FailureKind::Damaged, *path,
                                                    QString(), platform::FailureSubject::File}
                               : f,
            0);
        platform::ui::messageBox(nullptr,
                                 QStringLiteral("A an\u00e1lise salva n\u00e3o p\u00f4de ser "
                                                "lida (%1). Uma nova an\u00e1lise ser\u00e1 "
                                                "feita.")
                                     .arg(reason),
                                 HrvCaption, platform::ui::MsgIcon::Error);
        return false;
    }
    LoadSavedAnalysis(ws, *saved);
    AnaliseRR->SavedMode = 1;
    AnaliseRR->ShowModal();
    return true;
}

} // namespace

void RunRRAnalysis(QWidget *, int reanalyse)
{
    HrvWorkspace &ws = hrvWorkspace();
    ws.HrvSampleRate = HrvRate;
    if (reanalyse == 0 && AnaliseRR && openSavedAnalysis(ws))
        return;

    // The block under review, from the lead chosen on the review page.
    const std::optional<QString> path = leadFilePath(analysedLead());
    QString error;
    const std::optional<RecordingBlockRead> read
        = path ? ReadRecordingBlock(*path, ws.samples(), CurrentBlock + 1, &error) : std::nullopt;
    if (!read) {
        qWarning("%s", qPrintable(error.isEmpty() ? QStringLiteral("no recording folder") : error));
        platform::ui::messageBox(nullptr, uiText(TextDiskAccess), uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
        return;
    }
    ws.HrvSampleCount = read->count;
    if (read->capped)
        hrvNotice(QStringLiteral("A grava\u00e7\u00e3o lida ultrapassou 30 minutos. Apenas os "
                                 "primeiros 30 minutos ser\u00e3o considerados na an\u00e1lise"));

    // The stretch: whatever the dialog holds when it closes.
    frmTrechoRR->StartSecond = 0;
    frmTrechoRR->EndSecond = ws.HrvSampleCount / ws.HrvSampleRate;
    frmTrechoRR->ShowModal();
    if (!AnalyseHrvStretch(ws, frmTrechoRR->StartSecond, frmTrechoRR->EndSecond, &error)) {
        qWarning("%s", qPrintable(error));
        hrvNotice(error);
        return;
    }

    // The interval review, a new window for every analysis.
    TPlotaTrecho *previous = PlotaTrecho;
    PlotaTrecho = new TPlotaTrecho;
    if (previous)
        previous->deleteLater();
    PlotaTrecho->Peaks = ws.RPeaks.get();
    PlotaTrecho->Flags = ws.IntervalFlags.get();
    PlotaTrecho->PeakCount = ws.RPeakCount;
    PlotaTrecho->SampleCount = ws.HrvSampleCount;
    PlotaTrecho->ScrollBar1->setMaximum(ws.HrvSampleCount / ws.HrvSampleRate);
    PlotaTrecho->Redraw();
    PlotaTrecho->ShowModal();
    if (PlotaTrecho->Cancelled)
        return;

    if (IncludedIntervalCount(ws) < HrvMinimumIncluded) {
        hrvNotice(QStringLiteral("Foram detectados menos de 15 intervalos. N\u00e3o \u00e9 "
                                 "poss\u00edvel fazer a an\u00e1lise"));
        return;
    }
    // A new result window for every new analysis; the one before goes once its handlers are
    // over ("Reanalisar" runs this road inside its own).
    TAnaliseRR *previousResult = AnaliseRR;
    AnaliseRR = new TAnaliseRR;
    if (previousResult)
        previousResult->deleteLater();
    AnaliseRR->SavedMode = 0;
    AnaliseRR->ShowModal();
}
