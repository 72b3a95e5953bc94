// The heart-rate-variability road behind the review page's "Análise RR": one lead of the block
// under review read from its sample file, the stretch chosen, the R waves found, the intervals
// reviewed, then the result. Its messages are fixed Portuguese texts captioned "Aviso", with
// no owner window.
#include "acquisition/acquisition_state.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/recording_folder.h"
#include "analysis/forms/frm_trecho_rr.h"
#include "analysis/forms/plota_trecho.h"
#include "analysis/hrv_workspace.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/forms/placeholder_windows.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"

#include <QComboBox>
#include <QScrollBar>

namespace {

const QString Caption = QStringLiteral("Aviso");

void notice(const QString &text)
{
    platform::ui::messageBox(nullptr, text, Caption, platform::ui::MsgIcon::Warning);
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

} // namespace

void RunRRAnalysis(QWidget *owner, int)
{
    HrvWorkspace &ws = hrvWorkspace();
    ws.HrvSampleRate = HrvRate;

    // The block under review, from the lead chosen on the review page.
    const std::optional<QString> path = leadFilePath(analysedLead());
    QString error;
    const std::optional<RecordingBlockRead> read
        = path ? ReadRecordingBlock(*path, ws.samples(), CurrentBlock + 1, &error) : std::nullopt;
    if (!read) {
        qWarning("%s", qPrintable(error.isEmpty() ? QStringLiteral("no recording folder") : error));
        platform::ui::messageBox(nullptr, uiText(204), uiText(16), platform::ui::MsgIcon::Error);
        return;
    }
    ws.HrvSampleCount = read->count;
    if (read->capped)
        notice(QStringLiteral("A grava\u00e7\u00e3o lida ultrapassou 30 minutos. Apenas os "
                              "primeiros 30 minutos ser\u00e3o considerados na an\u00e1lise"));

    // The stretch: whatever the dialog holds when it closes.
    frmTrechoRR->StartSecond = 0;
    frmTrechoRR->EndSecond = ws.HrvSampleCount / ws.HrvSampleRate;
    frmTrechoRR->ShowModal();
    if (!AnalyseHrvStretch(ws, frmTrechoRR->StartSecond, frmTrechoRR->EndSecond, &error)) {
        qWarning("%s", qPrintable(error));
        notice(error);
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
        notice(QStringLiteral("Foram detectados menos de 15 intervalos. N\u00e3o \u00e9 "
                              "poss\u00edvel fazer a an\u00e1lise"));
        return;
    }
    ShowNotAvailable(owner, QStringLiteral("An\u00e1lise RR"));
}
