/*
 * Shows the averaged beat with a vertical line at each fiducial point and lets the user drag the
 * lines to adjust the automatic measures. FormActivate builds the chart, which the mouse handlers
 * need. A press picks the nearest line and its limits, a move shifts the line and writes its new
 * sample index, and the release recomputes the axes and the durations that depend on it. These
 * edits go straight into the shared AutoMeasureResult, not into a copy. btTransferirClick finally
 * hands the label texts to the measurement form.
 */
#include "analysis/forms/bat_medio_auto_med.h"

#include "acquisition/render/pixel_canvas.h"
#include "analysis/auto_measure.h"
#include "analysis/forms/frm_medidas.h"
#include "platform/ui/trace_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

TBatMedioAutoMed *BatMedioAutoMed = nullptr;

namespace {

// The window's own units, coarser than the measurement's.
constexpr double WindowMsPerSample = 0.833;
// Both factors serve the drawing: sample 600 lies at 600 * 0.833 = 499.8 ms, and 256 counts are
// about 1 mV. The durations recomputed after a drag use AutoMsPerSample instead.
constexpr double WindowMvPerCount = 0.0039;
constexpr double MarkGapMs = 5; // a point keeps this far from its neighbours
constexpr double EndGapMs = 10; // and from both ends of the plot

constexpr int PlotLeft = 48, PlotTop = 32, PlotWidth = 777, PlotHeight = 369;

constexpr QRgb clSilver = 0xFFC0C0C0;
constexpr QRgb clBlack = 0xFF000000;
constexpr QRgb clYellow = 0xFFFFFF00;
constexpr QRgb clFuchsia = 0xFFFF00FF;
constexpr QRgb clLime = 0xFF00FF00;
constexpr QRgb clRed = 0xFFFF0000;
constexpr QRgb clAqua = 0xFF00FFFF;

QString durationText(double ms)
{
    // -1 marks an undefined duration and is exact in a double, so the plain comparison works.
    // Other values are cut to whole milliseconds: 87.9 shows as 87.
    return ms == -1.0 ? QString() : QString::number(int64_t(std::floor(ms)));
}

// 0x00BBGGRR of an opaque QRgb, for the exclusive-or routines.
ColourValue colourValue(QRgb rgb)
{
    // Red and blue change places and the alpha is dropped: clRed 0xFFFF0000 becomes 0x000000FF.
    return ColourValue(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

// An axis can be undefined alone or together with the other one, so both states have to be tested.
bool pUndefined(int32_t status)
{
    return status == AxisPUndefined || status == AxesUndefined;
}

bool qrsUndefined(int32_t status)
{
    return status == AxisQrsUndefined || status == AxesUndefined;
}

} // namespace

TBatMedioAutoMed::TBatMedioAutoMed(QWidget *parent)
    : TForm(parent)
{
    BatMedioAutoMed = this;
    setObjectName(QStringLiteral("BatMedioAutoMed"));
    setWindowTitle(QStringLiteral("Medidas Autom\u00e1ticas"));
    setFixedSize(934, 460);
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    setFont(font);

    Image1 = new platform::ui::TraceView(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(PlotLeft, PlotTop, PlotWidth, PlotHeight);
    Image1->setSurfaceSize(QSize(PlotWidth, PlotHeight), 0);
    Image1->setCursor(Qt::SizeHorCursor);
    // The lines move only sideways, so the handlers take x and ignore y.
    connect(Image1, &platform::ui::TraceView::mousePressed, this,
            [this](int x, int, Qt::MouseButton) { Image1MouseDown(x); });
    connect(Image1, &platform::ui::TraceView::mouseMoved, this,
            [this](int x, int, Qt::MouseButtons buttons) { Image1MouseMove(x, buttons); });
    connect(Image1, &platform::ui::TraceView::mouseReleased, this,
            [this](int, int, Qt::MouseButton) { Image1MouseUp(); });
    Image2 = new platform::ui::TraceView(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image3 = new platform::ui::TraceView(this);
    Image3->setObjectName(QStringLiteral("Image3"));
    {
        // The strips' places as the chart gives them (the images themselves come with the
        // first showing).
        const Grafico frame(nullptr, nullptr, nullptr, PlotLeft, PlotTop, PlotWidth, PlotHeight);
        Image2->setGeometry(frame.XAxisRect());
        Image3->setGeometry(frame.YAxisRect());
        Image2->setSurfaceSize(frame.XAxisRect().size(), 0x00F0F0F0);
        Image3->setSurfaceSize(frame.YAxisRect().size(), 0x00F0F0F0);
    }

    const auto label = [this](const QString &text, int x, int y, int w) {
        auto *l = new QLabel(text, this);
        l->setGeometry(x, y, w, 18);
        return l;
    };
    // The results right of the plot: a caption and its value per row.
    constexpr int CaptionX = 840, ValueX = 884, RowY = 40, RowStep = 30;
    Label1 = label(QStringLiteral("P:"), CaptionX, RowY, 44);
    Label2 = label(QStringLiteral("PR:"), CaptionX, RowY + RowStep, 44);
    Label3 = label(QStringLiteral("QRS:"), CaptionX, RowY + 2 * RowStep, 44);
    Label4 = label(QStringLiteral("QT:"), CaptionX, RowY + 3 * RowStep, 44);
    Label5 = label(QStringLiteral("S\u00c2P:"), CaptionX, RowY + 4 * RowStep, 44);
    Label6 = label(QStringLiteral("S\u00c2QRS:"), CaptionX, RowY + 5 * RowStep, 44);
    lbP = label(QString(), ValueX, RowY, 44);
    lbPR = label(QString(), ValueX, RowY + RowStep, 44);
    lbQRS = label(QString(), ValueX, RowY + 2 * RowStep, 44);
    lbQT = label(QString(), ValueX, RowY + 3 * RowStep, 44);
    lbSAP = label(QString(), ValueX, RowY + 4 * RowStep, 44);
    lbSAQRS = label(QString(), ValueX, RowY + 5 * RowStep, 44);
    // Matched by index with objectNames below; the two lists must keep the same order and length.
    const QList<QLabel *> names
        = {Label1, Label2, Label3, Label4, Label5, Label6, lbP, lbPR, lbQRS, lbQT, lbSAP, lbSAQRS};
    const QStringList objectNames = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6",
                                     "lbP",    "lbPR",   "lbQRS",  "lbQT",   "lbSAP",  "lbSAQRS"};
    for (int i = 0; i < names.size(); ++i)
        names[i]->setObjectName(objectNames[i]);
    // The units: "ms" under the x axis' right end, "mV" over the y axis.
    Label7 = label(QStringLiteral("ms"), PlotLeft + PlotWidth + 34, PlotTop + PlotHeight + 6, 24);
    Label8 = label(QStringLiteral("mV"), 14, 8, 24);

    btTransferir = new QPushButton(QStringLiteral("Transferir"), this);
    btTransferir->setObjectName(QStringLiteral("btTransferir"));
    btTransferir->setGeometry(CaptionX, 360, 86, 28);
    btTransferir->setAutoDefault(false);
    connectResultButton(btTransferir, platform::ui::mrOk, [this] { btTransferirClick(); });
}

TBatMedioAutoMed::~TBatMedioAutoMed()
{
    // Clears the global only if it still points here, so destroying an older window does not cut
    // off a newer one.
    if (BatMedioAutoMed == this)
        BatMedioAutoMed = nullptr;
}

// The mark index follows time from left to right: 0 is the P onset, 2 the P end, 4 the QRS onset,
// 5 the R wave, 6 the QRS end and 7 the T end. The colour stays set in the chart, and xorMarkLine
// uses it for the next flip.
void TBatMedioAutoMed::SetMarkColour(int k)
{
    if (!Chart)
        return;
    switch (k) {
    case 0:
    case 1:
    case 2:
        Chart->LineColour = clFuchsia; // the P wave
        break;
    case 3:
        Chart->LineColour = clLime; // the reference point
        break;
    case 4:
    case 5:
    case 6:
        Chart->LineColour = clRed; // the QRS
        break;
    case 7:
        Chart->LineColour = clAqua; // the T end
        break;
    default:
        break;
    }
}

void TBatMedioAutoMed::refreshImages()
{
    for (platform::ui::TraceView *view : {Image1, Image2, Image3})
        view->update();
}

void TBatMedioAutoMed::FormActivate()
{
    // 1. A new chart over the three pictures, in the window's colours.
    Chart = std::make_unique<Grafico>(&Image1->image(), &Image2->image(), &Image3->image(),
                                      PlotLeft, PlotTop, PlotWidth, PlotHeight);
    // These settings come before Plot, which draws with them; LineColour is changed again for each
    // mark afterwards.
    Chart->FrameColour = clSilver;
    Chart->TickLength = 10;
    Chart->BackColour = clBlack;
    Chart->LineColour = clYellow;
    Image1->setGeometry(Chart->PlotRect());
    Image2->setGeometry(Chart->XAxisRect());
    Image3->setGeometry(Chart->YAxisRect());

    // 2. The beat in mV over 0 .. 1000 ms; the y range in whole quarters of a mV.
    PlotXRange = 1000.0;
    double x[AverageBeatLength], y[AverageBeatLength];
    for (int i = 0; i < AverageBeatLength; ++i) {
        x[i] = i * WindowMsPerSample;
        y[i] = AutoMeasureResult.AverageBeat[i] * WindowMvPerCount;
    }
    const auto [low, high] = std::minmax_element(y, y + AverageBeatLength);
    // The low end goes down to a quarter of a mV and the high end to the next quarter above: -0.30
    // to 1.10 mV gives -0.5 to 1.25. The added 1 leaves room over a peak that lies exactly on a
    // quarter and keeps the range above zero for a flat beat.
    PlotYMin = std::floor(*low * 4) * 0.25;
    PlotYMax = (std::floor(*high * 4) + 1) * 0.25;

    // 3, 4. The plot and the eight mark lines.
    Chart->Plot(0, PlotXRange, PlotYMin, PlotYMax, 100, 0.25, x, y, AverageBeatLength);
    // Drawn after the curve, so the marks lie over it. Each line is a pair of points with the same
    // x, from the bottom to the top of the y range.
    for (int k = 0; k < FiducialCount; ++k) {
        SetMarkColour(k);
        const double t = fiducialPoint(AutoMeasureResult.Fiducials, k) * WindowMsPerSample;
        const double xs[2] = {t, t}, ys[2] = {PlotYMin, PlotYMax};
        Chart->DrawVerticalLines(xs, ys, 2);
    }

    // 5. The labels; an undefined value stays empty.
    lbP->setText(durationText(AutoMeasureResult.PDuration));
    lbPR->setText(durationText(AutoMeasureResult.PRInterval));
    lbQRS->setText(QString::number(int64_t(std::floor(AutoMeasureResult.QRSDuration))));
    lbQT->setText(durationText(AutoMeasureResult.QTInterval));
    const int32_t status = AutoMeasureResult.AxisStatus;
    lbSAP->setText(pUndefined(status) ? QString() : QString::number(AutoMeasureResult.AxisP));
    lbSAQRS->setText(qrsUndefined(status) ? QString() : QString::number(AutoMeasureResult.AxisQRS));
    refreshImages();
}

// Flipping the same column twice in the same colour restores the pixels, so one routine both
// removes and draws a mark. On the black background a red line turns black with the first flip and
// red again with the second.
void TBatMedioAutoMed::xorMarkLine(double t)
{
    if (!Chart)
        return;
    // The pixels the chart's vertical line covers, flipped in its current colour.
    const int column = int(std::floor((t - Chart->XMin) * Chart->XScale));
    // Image rows count downwards: PlotYMin falls on the bottom row, Height - 1, and larger values
    // on smaller row numbers. PlotYMax is therefore passed first, as the upper end.
    const auto row = [this](double v) {
        return int((Chart->Height - 1) - std::floor((v - Chart->YMin) * Chart->YScale));
    };
    XorColumn(Image1->image(), column, row(PlotYMax), row(PlotYMin),
              colourValue(Chart->LineColour));
    Image1->update();
}

void TBatMedioAutoMed::Image1MouseDown(int x)
{
    const FiducialPoints &points = AutoMeasureResult.Fiducials;
    // Pixel to milliseconds: in a plot 777 pixels wide, x = 388 is about 499.4 ms.
    const double pressed = x * PlotXRange / Image1->width();
    int nearest = 0;
    // The comparison is strict, so of two marks equally far from the press the earlier one is
    // taken.
    for (int k = 1; k < FiducialCount; ++k)
        if (std::fabs(fiducialPoint(points, k) * WindowMsPerSample - pressed)
            < std::fabs(fiducialPoint(points, nearest) * WindowMsPerSample - pressed))
            nearest = k;
    SelectedMark = nearest;
    DragX = fiducialPoint(points, nearest) * WindowMsPerSample;
    // A mark may not pass its neighbours, which keeps the points in time order. With neighbours at
    // samples 200 and 300 (166.6 and 249.9 ms) it can move from 171.6 to 244.9 ms; the first and
    // last marks are held 10 ms inside the plot instead.
    DragMin = nearest == 0 ? EndGapMs
                           : fiducialPoint(points, nearest - 1) * WindowMsPerSample + MarkGapMs;
    DragMax = nearest == FiducialCount - 1
        ? PlotXRange - EndGapMs
        : fiducialPoint(points, nearest + 1) * WindowMsPerSample - MarkGapMs;
}

void TBatMedioAutoMed::Image1MouseMove(int x, Qt::MouseButtons buttons)
{
    // The selected mark's colour has to be set before both flips, or the old line would not
    // vanish.
    SetMarkColour(SelectedMark);
    if (!(buttons & Qt::LeftButton) || !Chart)
        return;
    xorMarkLine(DragX); // off where it stood
    // Snaps to a whole sample, so the drawn line and the stored index agree. One pixel covers more
    // than one sample: x = 100 gives 154 and x = 101 gives 156.
    const double sample = std::floor(x * PlotXRange / (Image1->width() * WindowMsPerSample));
    const double t = sample * WindowMsPerSample;
    if (t > DragMax || t < DragMin || SelectedMark == 5) { // the R wave does not move
        // The move is refused, so a second flip at the old place brings the line back; the stored
        // point stays unchanged.
        xorMarkLine(DragX);
        return;
    }
    xorMarkLine(t);
    DragX = t;
    // fiducialPoint returns a reference, so this writes into the shared result at once; the
    // measures follow only on release.
    fiducialPoint(AutoMeasureResult.Fiducials, SelectedMark) = int32_t(sample);
}

void TBatMedioAutoMed::Image1MouseUp()
{
    TAutoMeasureResult &r = AutoMeasureResult;
    // Runs for every mark, even those with no duration of their own.
    RecomputeAxes(&r.Fiducials, &r.AxisP, &r.AxisQRS, &r.AxisStatus);
    const FiducialPoints &p = r.Fiducials;
    const int k = SelectedMark;
    const auto floorText = [](double ms) { return QString::number(int64_t(std::floor(ms))); };
    // Only durations bounded by the moved mark are recomputed; the QRS onset, mark 4, affects PR,
    // QRS and QT together. A duration that was undefined gets a real value here once one of its
    // marks is released.
    if (k == 0 || k == 2) {
        r.PDuration = (p.PEnd - p.POnset) * AutoMsPerSample;
        lbP->setText(floorText(r.PDuration));
    }
    if (k == 0 || k == 4) {
        r.PRInterval = (p.QRSOnset - p.POnset) * AutoMsPerSample;
        lbPR->setText(floorText(r.PRInterval));
    }
    if (k == 4 || k == 6) {
        r.QRSDuration = (p.QRSEnd - p.QRSOnset) * AutoMsPerSample;
        lbQRS->setText(floorText(r.QRSDuration));
    }
    if (k == 4 || k == 7) {
        r.QTInterval = (p.TEnd - p.QRSOnset) * AutoMsPerSample;
        lbQT->setText(floorText(r.QTInterval));
    }
    // An undefined axis shows "-" after a drag, where FormActivate leaves it empty. The transfer
    // tests the status and not the text, so neither form is passed on.
    lbSAP->setText(pUndefined(r.AxisStatus) ? QStringLiteral("-") : QString::number(r.AxisP));
    lbSAQRS->setText(qrsUndefined(r.AxisStatus) ? QStringLiteral("-") : QString::number(r.AxisQRS));
}

void TBatMedioAutoMed::btTransferirClick()
{
    if (!frmMedidas)
        return;
    // The label texts are copied, so the form gets the same whole milliseconds as shown here. An
    // undefined duration or axis is skipped, and whatever the form already holds in that field
    // stays.
    const TAutoMeasureResult &r = AutoMeasureResult;
    if (r.PDuration != -1.0)
        frmMedidas->medSegmentoP->setText(lbP->text());
    if (r.PRInterval != -1.0)
        frmMedidas->medSegmentoPR->setText(lbPR->text());
    frmMedidas->medSegmentoQRS->setText(lbQRS->text());
    if (r.QTInterval != -1.0)
        frmMedidas->medSegmentoQT->setText(lbQT->text());
    if (!pUndefined(r.AxisStatus))
        frmMedidas->edSAP->setText(lbSAP->text());
    if (!qrsUndefined(r.AxisStatus))
        frmMedidas->edSAQRS->setText(lbSAQRS->text());
}
