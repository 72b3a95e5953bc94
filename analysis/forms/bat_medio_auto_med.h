#pragma once

#include "analysis/render/charts.h"
#include "platform/ui/form.h"

#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;

namespace platform::ui {
class TraceView;
}

/// The automatic measurement window: the averaged beat of AutoMeasureResult with its eight
/// fiducial points as coloured lines, the durations and axes, the points moved by dragging their
/// lines, and "Transferir" into the measurement window's fields. Created once at program start,
/// shown modally by the measurement window's hidden "Automáticas"; stores nothing itself.
class TBatMedioAutoMed : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TBatMedioAutoMed(QWidget *parent = nullptr);
    ~TBatMedioAutoMed() override;

    /// Each showing: a new chart of the beat (mV over 0 .. 1000 ms), the mark lines, the labels.
    void FormActivate() override;
    /// Chooses the point whose line is nearest to column x (on equal distance the lower one).
    void Image1MouseDown(int x);
    /// While the left button is held: moves the chosen line to column x, snapped to a sample,
    /// within its limits (the R line stays).
    void Image1MouseMove(int x, Qt::MouseButtons buttons);
    /// The axes and the durations that use the chosen point, recomputed.
    void Image1MouseUp();
    /// The labels into the measurement window's fields (undefined values left out), then closes.
    void btTransferirClick();
    /// The chart's line colour for point k (0 .. 7); other values leave it.
    void SetMarkColour(int k);

    platform::ui::TraceView *Image1 = nullptr; // the plot
    platform::ui::TraceView *Image2 = nullptr; // x labels
    platform::ui::TraceView *Image3 = nullptr; // y labels
    QLabel *Label1 = nullptr; // "P:"
    QLabel *Label2 = nullptr; // "PR:"
    QLabel *Label3 = nullptr; // "QRS:"
    QLabel *Label4 = nullptr; // "QT:"
    QLabel *Label5 = nullptr; // "SÂP:"
    QLabel *Label6 = nullptr; // "SÂQRS:"
    QLabel *Label7 = nullptr; // "ms"
    QLabel *Label8 = nullptr; // "mV"
    QLabel *lbP = nullptr;
    QLabel *lbPR = nullptr;
    QLabel *lbQRS = nullptr;
    QLabel *lbQT = nullptr;
    QLabel *lbSAP = nullptr;
    QLabel *lbSAQRS = nullptr;
    QPushButton *btTransferir = nullptr;

    double PlotYMin = 0; // mV
    double PlotYMax = 0;
    double PlotXRange = 1000.0; // ms
    std::unique_ptr<Grafico> Chart; // one per showing
    int32_t SelectedMark = 0;
    double DragX = 0; // ms, where the chosen line stands
    double DragMax = 0;
    double DragMin = 0;

private:
    void xorMarkLine(double t);
    void refreshImages();
};

extern TBatMedioAutoMed *BatMedioAutoMed;
