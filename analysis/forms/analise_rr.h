#pragma once

#include "analysis/hrv_result.h"
#include "platform/ui/form.h"

#include <array>
#include <cstdint>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace platform::ui {
class TraceView;
}

// What the result window drew last, one instance each, overwritten by every activation.
extern std::array<double, HistogramBins> HistogramX; // ms of bin b
extern std::array<int32_t, HistogramBins> HistogramCounts; // included intervals in bin b
extern std::array<double, HistogramBins> HistogramY; // the same counts for the chart
extern std::vector<double> PsdValues; // the power spectrum, ms^2/Hz (every bin the measures gave)
extern int32_t PsdCount; // bins of PsdValues
extern std::vector<double> PsdFrequencies; // Hz of each bin for the chart
extern int32_t PsdTop; // the power spectrum's y top, PsdTopMinimum or more
/// The record the printout takes; the power spectrum's fields are set by "Imprimir".
extern HrvResult CurrentHrvResult;

/// "Análise RR": the result of a heart-rate-variability analysis: the interval histogram, the
/// power spectral density with its vertical zoom, the time- and frequency-domain values, the
/// patient and recording data and a comment of up to seven lines, which "Salvar" stores with
/// the interval selection in the exam's folder. SavedMode 1: an analysis read from
/// "SvAnaliseRR" ("Reanalisar" runs the road again); 0: a new one ("Voltar" goes back to the
/// interval review). Every activation recomputes everything from the workspace.
class TAnaliseRR : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TAnaliseRR(QWidget *parent = nullptr);

    void FormActivate() override;
    void btDepMaisClick();
    void btDepMinClick();
    void btImprimeRRClick();
    void BtEditaRRClick();
    void BtSalvarClick();
    void ComentarioChange();

    /// Draws the power spectrum chart; with autoscale 1 PsdTop comes from the data first.
    void DrawPsdChart(const double psd[], int count, int autoscale, int32_t top);

    int32_t SavedMode = 0;

    QLabel *lbNome = nullptr;
    QLabel *lbExame = nullptr;
    QLabel *lbData = nullptr;
    QLabel *lbBloco = nullptr;
    QLabel *lbTempoGrav = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *lbSDNN = nullptr;
    QLabel *lbSDANN = nullptr;
    QLabel *lbPNN50 = nullptr;
    QLabel *lbRMSSD = nullptr;
    QLabel *StaticText1 = nullptr; // SDNN
    QLabel *StaticText2 = nullptr; // SDANN
    QLabel *StaticText3 = nullptr; // pNN50
    QLabel *StaticText7 = nullptr; // RMSSD
    QLabel *Label6 = nullptr;
    QLabel *lbVLF = nullptr;
    QLabel *lbLF = nullptr;
    QLabel *lbHF = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *StaticText4 = nullptr; // VLF
    QLabel *StaticText5 = nullptr; // LF
    QLabel *StaticText6 = nullptr; // HF
    QLabel *StaticText8 = nullptr; // LF/HF
    QLabel *Label22 = nullptr;
    platform::ui::TraceView *Image1 = nullptr; // histogram plot
    platform::ui::TraceView *Image3 = nullptr; // its x labels
    platform::ui::TraceView *Image4 = nullptr; // its y labels
    QLabel *Label23 = nullptr;
    platform::ui::TraceView *Image2 = nullptr; // spectrum plot
    platform::ui::TraceView *Image5 = nullptr; // its x labels
    platform::ui::TraceView *Image6 = nullptr; // its y labels
    QLabel *lbZoon = nullptr;
    QPushButton *btDepMais = nullptr;
    QPushButton *btDepMin = nullptr;
    QLabel *Label28 = nullptr;
    QPlainTextEdit *Comentario = nullptr;
    QPushButton *btImprimeRR = nullptr;
    QPushButton *BtEditaRR = nullptr;
    QPushButton *BtSalvar = nullptr;

private:
    void drawHistogram(int32_t top, int32_t step);
    void showValues();
    bool m_trimming = false; // ComentarioChange is changing the memo
};

extern TAnaliseRR *AnaliseRR;
