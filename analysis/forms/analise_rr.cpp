/*
 * Builds and fills the result window of a heart-rate-variability analysis. FormActivate reads the
 * shared interval workspace, counts the histogram, computes the measures when enough intervals are
 * included, draws both charts and then writes the labels. What was drawn stays in the globals
 * below, so zooming and printing reuse it without computing again. The zoom handlers hand a new
 * top to DrawPsdChart, which keeps the rounded value in PsdTop as the start of the next step.
 * SavedMode has to be set before FormActivate runs, since captions, block number and analysed time
 * depend on it.
 */
#include "analysis/forms/analise_rr.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/forms/capture_windows.h"
#include "analysis/forms/frm_imprime_rr.h"
#include "analysis/forms/plota_trecho.h"
#include "analysis/hrv_measures.h"
#include "analysis/render/charts.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/table_messages.h"
#include "store/exam_header.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

TAnaliseRR *AnaliseRR = nullptr;
std::array<double, HistogramBins> HistogramX {};
std::array<int32_t, HistogramBins> HistogramCounts {};
std::array<double, HistogramBins> HistogramY {};
std::vector<double> PsdValues;
int32_t PsdCount = 0;
std::vector<double> PsdFrequencies;
int32_t PsdTop = PsdTopMinimum;
HrvResult CurrentHrvResult;

namespace {

const QString Caption = QStringLiteral("Aviso");
const QString TooFew = QStringLiteral(
    "Foram detectados menos de 15 intervalos. N\u00e3o \u00e9 poss\u00edvel fazer a an\u00e1lise");

// The charts' places in the client area.
constexpr int ChartLeft = 543, ChartWidth = 425, ChartHeight = 233;
// The upper plot ends at 44 + 233 = 277; the 75 pixels from there to 352 hold its "ms" unit and
// the second chart's title at 324.
constexpr int HistogramChartTop = 44, SpectrumTop = 352;

void notice(const QString &text)
{
    platform::ui::messageBox(nullptr, text, Caption, platform::ui::MsgIcon::Warning);
}

// The label takes the size of the text given here and sits in no layout, so whoever changes the
// text later has to call adjustSize again, as FormActivate does. The parent owns it.
QLabel *rrLabel(QWidget *parent, const char *name, const QString &text, int x, int y,
                bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A sunken, centred value box on the highlight colour.
QLabel *valueBox(QWidget *parent, const char *name, int x, int y)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    // Without this a child label leaves its background to the parent, and the Window colour set
    // below would not be painted.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    l->setPalette(p);
    l->setGeometry(x, y, 110, 22);
    return l;
}

platform::ui::TraceView *picture(QWidget *parent, const char *name)
{
    auto *v = new platform::ui::TraceView(parent);
    v->setObjectName(QString::fromLatin1(name));
    return v;
}

// The three pictures take the places the chart gave them.
void place(platform::ui::TraceView *plot, platform::ui::TraceView *x, platform::ui::TraceView *y,
           const ChartFrame &chart)
{
    plot->setGeometry(chart.PlotRect());
    x->setGeometry(chart.XAxisRect());
    y->setGeometry(chart.YAxisRect());
    // The charts paint straight into the views' images, and setGeometry with an unchanged
    // rectangle repaints nothing, so each view is asked to repaint explicitly.
    for (platform::ui::TraceView *v : {plot, x, y})
        v->update();
}

QString rrHeaderText(std::string_view field)
{
    // The header fields hold Windows-1252 bytes, so accented names need this conversion before Qt
    // can show them.
    return platform::bytes::fromCp1252(field);
}

} // namespace

TAnaliseRR::TAnaliseRR(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("AnaliseRR"));
    setWindowTitle(QStringLiteral("An\u00e1lise RR"));
    setFixedSize(1028, 643);

    lbNome = rrLabel(this, "lbNome", QStringLiteral("Nome:"), 20, 12);
    lbExame = rrLabel(this, "lbExame", QStringLiteral("Exame:"), 20, 36);
    lbData = rrLabel(this, "lbData", QStringLiteral("Data:"), 250, 36);
    lbBloco = rrLabel(this, "lbBloco", QStringLiteral("Bloco:"), 20, 60);
    lbTempoGrav = rrLabel(this, "lbTempoGrav", QStringLiteral("Tempo de An\u00e1lise:"), 250, 60);

    Label9 = rrLabel(this, "Label9", QStringLiteral("An\u00e1lise no Dom\u00ednio  do tempo"), 20,
                     100, true);
    struct Row
    {
        // References to the window's own pointers: the loop below fills members such as lbSDNN and
        // StaticText1 through them, even though the rows themselves are const.
        QLabel *&name;
        QLabel *&value;
        const char *nameObject;
        const char *valueObject;
        const char16_t *caption;
        const char16_t *unit;
        int y;
    };
    const Row rows[] = {
        {lbSDNN, StaticText1, "lbSDNN", "StaticText1", u"SDNN", u"ms", 130},
        {lbSDANN, StaticText2, "lbSDANN", "StaticText2", u"SDANN", u"ms", 160},
        {lbPNN50, StaticText3, "lbPNN50", "StaticText3", u"pNN50", u"%", 190},
        {lbRMSSD, StaticText7, "lbRMSSD", "StaticText7", u"RMSSD", u"ms", 220},
        {lbVLF, StaticText4, "lbVLF", "StaticText4", u"VLF", u"ms^2", 300},
        {lbLF, StaticText5, "lbLF", "StaticText5", u"LF", u"ms^2", 330},
        {lbHF, StaticText6, "lbHF", "StaticText6", u"HF", u"ms^2", 360},
        {Label1, StaticText8, "Label1", "StaticText8", u"LF/HF", u"", 390},
    };
    for (const Row &r : rows) {
        r.name = rrLabel(this, r.nameObject, QString::fromUtf16(r.caption), 40, r.y + 3);
        r.value = valueBox(this, r.valueObject, 130, r.y);
        // LF/HF is a ratio and has an empty unit, so it gets no unit label.
        if (*r.unit)
            rrLabel(this, "", QString::fromUtf16(r.unit), 248, r.y + 3);
    }
    Label6
        = rrLabel(this, "Label6", QStringLiteral("An\u00e1lise no Dom\u00ednio da Frequ\u00eancia"),
                  20, 270, true);

    Label22
        = rrLabel(this, "Label22", QStringLiteral("Histograma de Intervalos"), ChartLeft, 16, true);
    // Centring needs the width that rrLabel has just measured: a title 200 pixels wide goes to 543
    // + (425 - 200) / 2 = 655.
    Label22->move(ChartLeft + (ChartWidth - Label22->width()) / 2, 16);
    Image1 = picture(this, "Image1");
    Image3 = picture(this, "Image3");
    Image4 = picture(this, "Image4");
    rrLabel(this, "", QStringLiteral("ms"), ChartLeft + ChartWidth + 20,
            HistogramChartTop + ChartHeight);

    Label23 = rrLabel(this, "Label23", QStringLiteral("Densidade Espectral de Pot\u00eancia"),
                      ChartLeft, 324, true);
    Label23->move(ChartLeft + (ChartWidth - Label23->width()) / 2, 324);
    Image2 = picture(this, "Image2");
    Image5 = picture(this, "Image5");
    Image6 = picture(this, "Image6");
    rrLabel(this, "", QStringLiteral("ms^2/Hz"), ChartLeft - 80, SpectrumTop - 24);
    rrLabel(this, "", QStringLiteral("Hz"), ChartLeft + ChartWidth + 20, SpectrumTop + ChartHeight);

    lbZoon = rrLabel(this, "lbZoon", QStringLiteral("Zoom"), ChartLeft, 612);
    btDepMais = new QPushButton(QStringLiteral("+"), this);
    btDepMais->setObjectName(QStringLiteral("btDepMais"));
    btDepMais->setGeometry(ChartLeft + 45, 606, 30, 26);
    btDepMin = new QPushButton(QStringLiteral("-"), this);
    btDepMin->setObjectName(QStringLiteral("btDepMin"));
    btDepMin->setGeometry(ChartLeft + 80, 606, 30, 26);

    Label28 = rrLabel(this, "Label28", QStringLiteral("Coment\u00e1rios:"), 20, 430);
    Comentario = new QPlainTextEdit(this);
    Comentario->setObjectName(QStringLiteral("Comentario"));
    // One line is one paragraph: what the screen shows is what the file and the paper get.
    Comentario->setLineWrapMode(QPlainTextEdit::NoWrap);
    Comentario->setGeometry(20, 450, 460, 140);

    btImprimeRR = new QPushButton(QStringLiteral("Imprimir"), this);
    btImprimeRR->setObjectName(QStringLiteral("btImprimeRR"));
    btImprimeRR->setGeometry(20, 602, 100, 28);
    BtEditaRR = new QPushButton(QStringLiteral("Voltar"), this);
    BtEditaRR->setObjectName(QStringLiteral("BtEditaRR"));
    BtEditaRR->setGeometry(130, 602, 100, 28);
    BtSalvar = new QPushButton(QStringLiteral("Salvar"), this);
    BtSalvar->setObjectName(QStringLiteral("BtSalvar"));
    BtSalvar->setGeometry(240, 602, 100, 28);

    connect(btDepMais, &QPushButton::clicked, this, &TAnaliseRR::btDepMaisClick);
    connect(btDepMin, &QPushButton::clicked, this, &TAnaliseRR::btDepMinClick);
    connect(btImprimeRR, &QPushButton::clicked, this, &TAnaliseRR::btImprimeRRClick);
    connect(BtEditaRR, &QPushButton::clicked, this, &TAnaliseRR::BtEditaRRClick);
    connect(BtSalvar, &QPushButton::clicked, this, &TAnaliseRR::BtSalvarClick);
    // Connected for typed and loaded text alike: the setPlainText in FormActivate also passes
    // through ComentarioChange, so a stored comment is held to the same limits.
    connect(Comentario, &QPlainTextEdit::textChanged, this, &TAnaliseRR::ComentarioChange);
}

void TAnaliseRR::drawHistogram(int32_t top, int32_t step)
{
    // The chart object lives only for this call; what remains is the picture it painted into the
    // three views' images.
    CGrafic chart(&Image1->image(), &Image3->image(), &Image4->image(), ChartLeft,
                  HistogramChartTop, ChartWidth, ChartHeight);
    // The x axis is fixed at 400 to 1600 ms in steps of 200, six divisions, whatever the data;
    // only the y axis follows the counts.
    chart.Plot(400, 1600, 0, top, 200, step, HistogramX.data(), HistogramY.data(), HistogramBins);
    place(Image1, Image3, Image4, chart);
}

void TAnaliseRR::DrawPsdChart(const double psd[], int count, int autoscale, int32_t top)
{
    // The max keeps a negative count from turning into a huge unsigned size.
    PsdFrequencies.resize(std::size_t(std::max(count, 0)));
    // The bins share 0 to 0.5 Hz evenly: with 512 bins, bin 256 lies at 0.25 Hz and the last one
    // just below 0.5. With a count of 0 the loop does not run, so nothing is divided by zero.
    for (int i = 0; i < count; ++i)
        PsdFrequencies[std::size_t(i)] = i * 0.5 / count;
    // With autoscale 1 the top passed in is ignored. An empty spectrum may come with a null
    // pointer, which still makes a valid empty range here.
    if (autoscale == 1)
        top = AutoPsdTop(std::vector<double>(psd, psd + std::max(count, 0)));
    else
        top = RoundPsdTop(top);
    // Stored after rounding, so the next zoom step starts from the top actually drawn.
    PsdTop = top;
    CGrafic chart(&Image2->image(), &Image5->image(), &Image6->image(), ChartLeft, SpectrumTop,
                  ChartWidth, ChartHeight);
    // The y step is a whole-number fifth of the top: a top of 100 gives steps of 20.
    chart.Plot(0, 0.5, 0, top, 0.1, top / 5, PsdFrequencies.data(), psd, count);
    place(Image2, Image5, Image6, chart);
}

// Reads only CurrentHrvResult, so that has to be replaced before the call. Without measures the
// boxes are emptied instead of showing zeros or the values of the previous analysis.
void TAnaliseRR::showValues()
{
    const HrvResult &r = CurrentHrvResult;
    const struct
    {
        QLabel *box;
        double value;
    } values[] = {{StaticText1, r.SDNN},  {StaticText2, r.SDANN}, {StaticText3, r.pNN50},
                  {StaticText7, r.RMSSD}, {StaticText4, r.VLF},   {StaticText5, r.LF},
                  {StaticText6, r.HF}};
    for (const auto &v : values)
        v.box->setText(r.HasMeasures ? HrvValueText(v.value) : QString());
    StaticText8->setText(r.HasMeasures ? LfHfText(r) : QString());
}

// Also called directly by BtEditaRRClick after a confirmed review. The new record is built in a
// local and moved into CurrentHrvResult near the end, just before showValues reads it.
void TAnaliseRR::FormActivate()
{
    HrvWorkspace &ws = hrvWorkspace();
    BtEditaRR->setText(SavedMode == 0 ? QStringLiteral("Voltar") : QStringLiteral("Reanalisar"));

    // The histogram of the included intervals and its y scale.
    HistogramX = HistogramPositions();
    HistogramCounts = HistogramCountsOf(ws);
    for (int b = 0; b < HistogramBins; ++b)
        HistogramY[std::size_t(b)] = HistogramCounts[std::size_t(b)];
    // The tallest bin decides both the top of the y axis and its step.
    const AxisScale scale
        = HistogramScale(*std::max_element(HistogramCounts.begin(), HistogramCounts.end()));
    drawHistogram(scale.top, scale.step);

    // The measures; a saved selection with too few included intervals has none.
    HrvResult r;
    r.HistogramCounts = HistogramCounts;
    r.HasMeasures = IncludedIntervalCount(ws) >= HrvMinimumIncluded;
    // Cleared before the test, so a selection without measures draws an empty spectrum and not the
    // one of the last activation.
    PsdValues.clear();
    if (r.HasMeasures) {
        const TimeDomainResult t = TimeDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                                 ws.IntervalFlags.get(), ws.IntervalCount);
        FrequencyDomainResult f = FrequencyDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                                     ws.IntervalFlags.get(), ws.IntervalCount);
        r.SDNN = t.sdnn;
        r.SDANN = t.sdann;
        r.pNN50 = t.pnn50;
        r.RMSSD = t.rmssd;
        r.VLF = f.vlf;
        r.LF = f.lf;
        r.HF = f.hf;
        // With no HF power the ratio is set to 0 to avoid a division by zero; LF 300 and HF 150
        // give 2.
        r.LFHFRatio = f.hf != 0 ? f.lf / f.hf : 0;
        // The move leaves f.psd without its values, so nothing may read it after this.
        PsdValues = std::move(f.psd);
    }
    PsdCount = int32_t(PsdValues.size());
    // Every activation starts with the automatic scale, which drops an earlier zoom; the 0 is not
    // used.
    DrawPsdChart(PsdValues.data(), PsdCount, 1, 0);

    // The labels. A saved analysis knows no block and no stretch: its time is that of its
    // last R wave.
    const bool saved = SavedMode != 0;
    // CurrentBlock counts from 0 and the display from 1. A saved analysis stores 0 and shows "-"
    // instead.
    r.BlockNumber = saved ? 0 : CurrentBlock + 1;
    r.SampleRate = ws.HrvSampleRate > 0 ? ws.HrvSampleRate : HrvRate;
    // The peak count is tested first, because without peaks the index would be -1; the length is
    // then 0.
    r.SampleCount
        = saved ? (ws.RPeakCount > 0 ? ws.RPeaks[ws.RPeakCount - 1] : 0) : ws.HrvSampleCount;
    lbNome->setText(QStringLiteral("Nome: ")
                    + rrHeaderText(platform::bytes::fieldView(ExamHeader.PatientName)));
    lbBloco->setText(QStringLiteral("Bloco: ")
                     + (saved ? QStringLiteral("-") : QString::number(r.BlockNumber)));
    // The first six characters are split in pairs: "010203" becomes "01/02/03". A shorter field
    // just leaves parts empty, since mid does not fail past the end.
    const QString date = rrHeaderText(platform::bytes::fieldView(ExamHeader.ExamDate));
    lbData->setText(
        QStringLiteral("Data: %1/%2/%3").arg(date.mid(0, 2), date.mid(2, 2), date.mid(4, 2)));
    lbExame->setText(QStringLiteral("Exame: ")
                     + rrHeaderText(platform::bytes::fieldView(ExamHeader.LegacyExamNumber)));
    const MinutesSeconds time = AnalysedTime(r.SampleCount, r.SampleRate);
    lbTempoGrav->setText(
        QStringLiteral("Tempo de An\u00e1lise: %1m %2s").arg(time.minutes).arg(time.seconds));
    for (QLabel *l : {lbNome, lbBloco, lbData, lbExame, lbTempoGrav})
        l->adjustSize();

    // The comment of the exam's folder, or none.
    const std::optional<QString> folder = HrvExamFolder();
    // Without a folder the box is cleared, so the comment of another exam cannot stay in it.
    Comentario->setPlainText(folder ? ReadCommentFile(*folder) : QString());

    // The outer size and place.
    const QRect frame = frameGeometry(), client = geometry();
    // setFixedSize sets the client area, so the window frame is subtracted to reach an outer size
    // of 1013 by 676: a frame adding 8 and 35 pixels leaves 1005 by 641. The max keeps both sides
    // at 1 or more.
    setFixedSize(std::max(1, 1013 - (frame.width() - client.width())),
                 std::max(1, 676 - (frame.height() - client.height())));
    move(0, 0);

    CurrentHrvResult = std::move(r);
    showValues();
    // The message comes last, when the window is already filled and the value boxes are empty.
    if (!CurrentHrvResult.HasMeasures)
        notice(TooFew);
}

void TAnaliseRR::btDepMaisClick()
{
    // Autoscale 0 makes DrawPsdChart take the zoomed top and only round it; the spectrum itself is
    // not computed again.
    DrawPsdChart(PsdValues.data(), PsdCount, 0, ZoomPsdIn(PsdTop));
}

void TAnaliseRR::btDepMinClick()
{
    DrawPsdChart(PsdValues.data(), PsdCount, 0, ZoomPsdOut(PsdTop));
}

void TAnaliseRR::BtEditaRRClick()
{
    if (SavedMode == 1) {
        // The road runs again from here; the road lets this window go once this handler is
        // over (it makes a new result window).
        Hide();
        close();
        RunRRAnalysis(nullptr, 1);
        return;
    }
    if (!PlotaTrecho)
        return;
    HrvWorkspace &ws = hrvWorkspace();
    // Leaving the review without confirming leaves the selection as it was shown here.
    const std::vector<uint8_t> before(ws.IntervalFlags.get(),
                                      ws.IntervalFlags.get() + ws.IntervalCount);
    // Preset to cancelled, so only a review that clears the flag counts as confirmed; closing it
    // in another way keeps the old selection.
    PlotaTrecho->Cancelled = 1;
    PlotaTrecho->ShowModal();
    if (PlotaTrecho->Cancelled) {
        std::copy(before.begin(), before.end(), ws.IntervalFlags.get());
        return;
    }
    // The flags are accepted only if enough intervals remain. Otherwise they are put back, and
    // since FormActivate has not run, the window still matches them.
    if (IncludedIntervalCount(ws) >= HrvMinimumIncluded) {
        FormActivate();
        return;
    }
    notice(TooFew);
    std::copy(before.begin(), before.end(), ws.IntervalFlags.get());
}

void TAnaliseRR::BtSalvarClick()
{
    const std::optional<QString> folder = HrvExamFolder();
    QString error;
    // Clears an older disk failure, so the check after the save cannot report one that has nothing
    // to do with it.
    platform::fs::clearLastFailure();
    if (!folder) {
        error = QStringLiteral("o nome da pasta do exame n\u00e3o serve como pasta");
    } else if (SaveAnalysisFiles(*folder, CommentLines(Comentario->toPlainText()), hrvWorkspace(),
                                 &error)) {
        notice(QStringLiteral("A an\u00e1lise foi salva."));
        return;
    }
    // The detailed error goes to the log first, because the next step may replace it with the
    // worded message.
    qWarning("%s", qPrintable(error));
    // The box speaks Portuguese; a failure of the disk is worded, never the system's text.
    if (!platform::fs::lastFailure().detail.isEmpty())
        error = failureMessageIn(platform::fs::lastFailure(), 0);
    platform::ui::messageBox(nullptr,
                             QStringLiteral("A an\u00e1lise n\u00e3o foi salva: %1").arg(error),
                             Caption, platform::ui::MsgIcon::Error);
}

void TAnaliseRR::ComentarioChange()
{
    // Removing text below emits textChanged again; the flag stops that nested call.
    if (m_trimming)
        return;
    QTextDocument *doc = Comentario->document();
    const bool tooManyLines = doc->blockCount() > CommentMaxLines;
    const bool tooLong = Comentario->toPlainText().size() > CommentMaxChars;
    if (!tooManyLines && !tooLong)
        return;
    // A line break typed at the end of the seventh line goes at once; a paste keeps what fits.
    m_trimming = true;
    QTextCursor cursor(doc);
    if (tooManyLines) {
        // A block's length includes its separator, so position + length - 1 is the end of the last
        // permitted line's text. With seven lines of three characters, the seventh starts at 24
        // with length 4, giving 27; everything after that goes, the line break included.
        cursor.setPosition(doc->findBlockByNumber(CommentMaxLines - 1).position()
                           + doc->findBlockByNumber(CommentMaxLines - 1).length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // Measured again, because cutting lines may already have brought the text within the limit.
    // Each line break counts as one character both here and in cursor positions, so the limit
    // serves directly as a position.
    if (Comentario->toPlainText().size() > CommentMaxChars) {
        cursor.setPosition(CommentMaxChars);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // Puts the caret at the cut, where typing can go on.
    Comentario->setTextCursor(cursor);
    m_trimming = false;
}

void TAnaliseRR::btImprimeRRClick()
{
    // Copied at printing time, because zooming changes PsdTop after activation; the paper then
    // gets the scale last shown on screen.
    CurrentHrvResult.PsdValues = PsdValues;
    CurrentHrvResult.PsdTop = PsdTop;
    // A failed job has shown its error already.
    if (frmImprimeRR && !frmImprimeRR->PrintAnalysis(CurrentHrvResult))
        qWarning("The analysis was not printed.");
}
