/*
 * Shows one lead of the sample ring and lets the user measure it with calipers, segment marks and
 * ST points, with results passing between ExamHeader and the edit fields. FormActivate prepares
 * the ring, zoom, gain and baselines in the shared View, which drawing and mouse handling then
 * use. Overlays are XORed into the image, so moving one means drawing it at its old place,
 * changing the state and drawing it again. Commands and entered fields switch modes through
 * applyModeChange, and mouse releases act according to the mode. OK and the report button store
 * the fields before the window closes.
 */
#include "analysis/forms/frm_medidas.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "analysis/auto_measure.h"
#include "analysis/forms/bat_medio_auto_med.h"
#include "analysis/measure_readouts.h"
#include "analysis/measure_state.h"
#include "analysis/render/measure_render.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "platform/ui/ui_util.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/list_fill.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/exam_header.h"
#include "store/forms/store_writers.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <span>

using analysis::MeasureCommand;
using analysis::SegmentField;
using platform::bytes::fieldView;
using platform::bytes::fromCp1252;
using platform::ui::messageBox;

TfrmMedidas *frmMedidas = nullptr;

namespace {

// Pixel sizes of the fixed strips. layoutWindow takes them off the window and gives what is left
// to the trace image.
constexpr int Panel1Width = 128;
constexpr int VScrollWidth = 20;
constexpr int RodapeHeight = 23;
constexpr int DadosHeight = 54;
constexpr int ScrollHeight = 20;
constexpr int TextQrsIncomplete = 163;

QString plainText(int n)
{
    return uiText(n);
}

// Texts in ExamHeader and ReportRecord are Windows-1252 bytes, so they need converting before a
// label or caption can show them.
QString medidasHeaderText(std::string_view bytes)
{
    return fromCp1252(bytes);
}

// A child widget does not paint its own palette background unless autoFillBackground is on, so
// both are set together.
void setMeasuresColours(QWidget *w, const QColor &back, const QColor &text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Starts hidden; the update methods place and show it once there is something to read.
QLabel *makeMeasurePanel(QWidget *parent, const QColor &text)
{
    auto *label = new QLabel(parent);
    setMeasuresColours(label, Qt::black, text);
    label->setAlignment(Qt::AlignCenter);
    label->hide();
    return label;
}

} // namespace

TfrmMedidas::TfrmMedidas(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmMedidas"));
    setWindowTitle(plainText(70));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setMinimumSize(800, 300);
    // The widgets must exist before a size change is delivered, because resizeEvent runs
    // layoutWindow, which uses them without checking.
    buildWindow();
    resize(1024, 600);
    FormCreate();
    // The window previews its keys (Esc) before the focused control, and sees its fields
    // being entered.
    qApp->installEventFilter(this);
}

void TfrmMedidas::buildWindow()
{
    // The lead entries start without captions, as their texts come from the exam's LeadLabels at
    // each activation. The index k is captured by value, so each action keeps its own lead.
    mmenMed = new QMenuBar(this);
    miDeriv = mmenMed->addMenu(plainText(140));
    for (int k = 0; k < LeadCount; ++k) {
        miD[k] = miDeriv->addAction(QString());
        connect(miD[k], &QAction::triggered, this, [this, k] { chooseLead(k); });
    }
    miSensibilidade = mmenMed->addMenu(plainText(253));
    miN_2 = miSensibilidade->addAction(QStringLiteral("N/2"), this, &TfrmMedidas::miN_2Click);
    miN = miSensibilidade->addAction(QStringLiteral("N"), this, &TfrmMedidas::miNClick);
    mi2N = miSensibilidade->addAction(QStringLiteral("2N"), this, &TfrmMedidas::mi2NClick);
    miZoom = mmenMed->addMenu(QStringLiteral("&Zoom"));
    miZoom2x = miZoom->addAction(QStringLiteral("&2:1"), this, &TfrmMedidas::miZoom2xClick);
    miZoom4x = miZoom->addAction(QStringLiteral("&4:1"), this, &TfrmMedidas::miZoom4xClick);
    miZoom8x = miZoom->addAction(QStringLiteral("&8:1"), this, &TfrmMedidas::miZoom8xClick);
    miZoom16x = miZoom->addAction(QStringLiteral("&16:1"), this, &TfrmMedidas::miZoom16xClick);
    miSegmentos = mmenMed->addMenu(plainText(141));
    miMarcaSeg = miSegmentos->addAction(plainText(142), this, &TfrmMedidas::miMarcaSegClick);
    miFreqCard = mmenMed->addMenu(plainText(144));
    miMarca2RR = miFreqCard->addAction(plainText(145), this, &TfrmMedidas::miMarca2RRClick);
    miGerais = mmenMed->addMenu(plainText(146));
    miTempos = miGerais->addAction(plainText(147), this, &TfrmMedidas::miTemposClick);
    miAmplitudes = miGerais->addAction(plainText(148), this, &TfrmMedidas::miAmplitudesClick);
    miTempos->setCheckable(true);
    miAmplitudes->setCheckable(true);
    miDesniv = mmenMed->addAction(plainText(149), this, &TfrmMedidas::miDesnivClick);
    ppmMed = new QMenu(this);
    // The right-button menu calls the same slots as the menu bar, so both ways in pass the same
    // rights check and mode change.
    pmiMarcaSeg = ppmMed->addAction(plainText(151), this, &TfrmMedidas::miMarcaSegClick);
    pmiMarca2RR = ppmMed->addAction(plainText(152), this, &TfrmMedidas::miMarca2RRClick);

    Panel1 = new QFrame(this);
    btLaudo = new QPushButton(plainText(105), Panel1);
    btOK = new QPushButton(QStringLiteral("OK"), Panel1);
    btCancel = new QPushButton(plainText(35), Panel1);
    btAutoMed = new QPushButton(QStringLiteral("Autom\u00e1ticas"), Panel1);
    btAutoMed->hide(); // the automatic measurement has no visible entry
    const QList<QPushButton *> buttons = {btLaudo, btOK, btCancel, btAutoMed};
    // The fourth button sits at 8 + 36 * 3 = 116 and ends at 144, above the group box at 160. In a
    // Qt dialog an auto-default button is pressed by Return typed in a field, so this is switched
    // off to keep Return from closing the window.
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setGeometry(8, 8 + 36 * i, Panel1Width - 16, 28);
        buttons[i]->setAutoDefault(false);
    }
    connectResultButton(btLaudo, platform::ui::mrYes, [this] { btLaudoClick(); });
    connectResultButton(btOK, platform::ui::mrOk, [this] { btOKClick(); });
    // Has no handler of its own, so leaving this way stores nothing.
    connectResultButton(btCancel, platform::ui::mrCancel);
    connect(btAutoMed, &QPushButton::clicked, this, &TfrmMedidas::btAutoMedClick);
    GroupBox1 = new QGroupBox(Panel1);
    GroupBox1->setGeometry(4, 160, Panel1Width - 8, 120);
    Label3 = new QLabel(QStringLiteral("Deriva\u00e7\u00e3o:"), GroupBox1);
    Label3->setGeometry(8, 8, Panel1Width - 24, 18);
    sbtEsq = new QToolButton(GroupBox1);
    sbtEsq->setArrowType(Qt::UpArrow);
    sbtEsq->setGeometry((Panel1Width - 8 - 32) / 2, 28, 32, 24);
    stDeriv = new QLabel(GroupBox1);
    QFont bold = stDeriv->font();
    bold.setBold(true);
    stDeriv->setFont(bold);
    stDeriv->setAlignment(Qt::AlignCenter);
    stDeriv->setGeometry(8, 54, Panel1Width - 24, 24);
    sbtDir = new QToolButton(GroupBox1);
    sbtDir->setArrowType(Qt::DownArrow);
    sbtDir->setGeometry((Panel1Width - 8 - 32) / 2, 80, 32, 24);
    connect(sbtEsq, &QToolButton::clicked, this, &TfrmMedidas::sbtEsqClick);
    connect(sbtDir, &QToolButton::clicked, this, &TfrmMedidas::sbtDirClick);

    panVScroll = new QFrame(this);
    sbVert = new QScrollBar(Qt::Vertical, panVScroll);
    connect(sbVert, &QScrollBar::valueChanged, this, &TfrmMedidas::sbVertChange);

    Panel2 = new QFrame(this);
    setMeasuresColours(Panel2, Qt::black, Qt::white);
    imMed = new platform::ui::TraceView(Panel2);
    connect(imMed, &platform::ui::TraceView::mousePressed, this, &TfrmMedidas::imMedMouseDown);
    connect(imMed, &platform::ui::TraceView::mouseMoved, this, &TfrmMedidas::imMedMouseMove);
    connect(imMed, &platform::ui::TraceView::mouseReleased, this, &TfrmMedidas::imMedMouseUp);
    // The readout labels are siblings of imMed, laid over it. Their positions are therefore in
    // Panel2's coordinates, which is why the code that moves them adds imMed->y().
    pnMedms = makeMeasurePanel(Panel2, Qt::white);
    pnMedmV = makeMeasurePanel(Panel2, Qt::white);
    pnMedY = makeMeasurePanel(Panel2, QColor(0xC0, 0xC0, 0xC0));
    pnMedY->setText(QStringLiteral("Y"));
    pnMedms->resize(44, 18);
    pnMedmV->resize(56, 18);
    pnMedY->resize(16, 18);
    panScroll = new QFrame(Panel2);
    panScroll->setPalette(QApplication::palette()); // not the black of the view
    panScroll->setAutoFillBackground(true);
    sbMed = new QScrollBar(Qt::Horizontal, panScroll);
    connect(sbMed, &QScrollBar::valueChanged, this, &TfrmMedidas::sbMedChange);

    pnDados = new QFrame(Panel2);
    setMeasuresColours(pnDados, Qt::black, Qt::white);
    const auto label = [this](const QString &text) {
        auto *l = new QLabel(text, pnDados);
        setMeasuresColours(l, Qt::black, Qt::white);
        return l;
    };
    const auto edit = [this](int typed, const QString &alsoAllowed = {}) {
        auto *e = new QLineEdit(pnDados);
        platform::ui::makeNumericEdit(e, typed, alsoAllowed);
        return e;
    };
    Label1 = label(plainText(416));
    cbRitmo = new QComboBox(pnDados);
    cbRitmo->setEditable(true);
    cbRitmo->setInsertPolicy(QComboBox::NoInsert);
    cbRitmo->lineEdit()->setMaxLength(20);
    Label2 = label(plainText(176));
    medFrequencia = edit(3);
    Label4 = label(plainText(526));
    medPS = edit(3);
    Label5 = label(QStringLiteral("/"));
    medPD = edit(3);
    Label6 = label(QStringLiteral("P (ms)"));
    medSegmentoP = edit(4);
    Label7 = label(QStringLiteral("PR (ms)"));
    medSegmentoPR = edit(4);
    Label8 = label(QStringLiteral("QRS(ms)"));
    medSegmentoQRS = edit(4);
    Label9 = label(QStringLiteral("QT (ms)"));
    medSegmentoQT = edit(4);
    Label10 = label(QStringLiteral("QTc"));
    lblQTc = label(QString());
    Label11 = label(QStringLiteral("S\u00c2P (\u00b0)"));
    edSAP = edit(4, QStringLiteral("+-"));
    Label12 = label(QStringLiteral("S\u00c2QRS(\u00b0)"));
    edSAQRS = edit(4, QStringLiteral("+-"));
    // Both inputs of the QTc lead to the same calculation, so the label follows whichever field
    // changes, whether typed or filled by a measurement.
    connect(medSegmentoQT, &QLineEdit::textChanged, this, &TfrmMedidas::medSegmentoQTChange);
    connect(medFrequencia, &QLineEdit::textChanged, this, &TfrmMedidas::medFrequenciaChange);

    // The band's columns: a label over its field.
    struct Column
    {
        QLabel *label;
        QWidget *field;
        int width;
    };
    // Label4 heads both pressure fields, so it is made 80 pixels wider than its column and medPD
    // has no label of its own.
    const Column columns[] = {
        {Label1, cbRitmo, 150},      {Label2, medFrequencia, 64},  {Label4, medPS, 36},
        {Label5, Label5, 8},         {nullptr, medPD, 36},         {Label6, medSegmentoP, 48},
        {Label7, medSegmentoPR, 48}, {Label8, medSegmentoQRS, 52}, {Label9, medSegmentoQT, 48},
        {Label10, lblQTc, 40},       {Label11, edSAP, 48},         {Label12, edSAQRS, 60},
    };
    // Walks from left to right with a gap of 6: cbRitmo starts at 6, medFrequencia at 6 + 150 + 6
    // = 162 and medPS at 162 + 64 + 6 = 232.
    int x = 6;
    for (const Column &c : columns) {
        if (c.label == c.field) { // the "/" between the pressures stands level with the fields
            c.label->setGeometry(x, 24, c.width, 22);
        } else {
            if (c.label)
                c.label->setGeometry(x, 4, c.width + (c.label == Label4 ? 80 : 0), 18);
            c.field->setGeometry(x, 24, c.width, 22);
        }
        x += c.width + 6;
    }
    Label5->setAlignment(Qt::AlignCenter);

    panMedRodape = new QLabel(this);
    panMedRodape->setAutoFillBackground(true);
    panMedRodape->setContentsMargins(6, 0, 6, 0);

    // A repeating timer that its own handler stops, so each activation gets one tick, about 100 ms
    // after it starts it.
    tmrResize = new QTimer(this);
    tmrResize->setInterval(100);
    tmrResize->setSingleShot(false);
    connect(tmrResize, &QTimer::timeout, this, &TfrmMedidas::tmrResizeTimer);
    setPrompt(0);
}

// Works out the geometry by hand from the window size. With a width of 1024 the trace area gets
// 1024 - 128 - 20 = 876 pixels. With a height of 600 and, say, a 22 pixel menu, the body is 600 -
// 22 - 23 = 555 and the image 555 - 20 - 54 = 481. The lower limits of 0 and 1 keep a very small
// window from giving negative or empty sizes.
void TfrmMedidas::layoutWindow()
{
    const int w = width();
    const int h = height();
    const int menu = mmenMed->sizeHint().height();
    mmenMed->setGeometry(0, 0, w, menu);
    const int bodyHeight = std::max(0, h - menu - RodapeHeight);
    panMedRodape->setGeometry(0, h - RodapeHeight, w, RodapeHeight);
    Panel1->setGeometry(w - Panel1Width, menu, Panel1Width, bodyHeight);
    panVScroll->setGeometry(w - Panel1Width - VScrollWidth, menu, VScrollWidth, bodyHeight);
    sbVert->setGeometry(0, 0, VScrollWidth, std::max(0, bodyHeight - 20));
    const int p2w = std::max(1, w - Panel1Width - VScrollWidth);
    Panel2->setGeometry(0, menu, p2w, bodyHeight);
    panScroll->setGeometry(0, bodyHeight - ScrollHeight, p2w, ScrollHeight);
    sbMed->setGeometry(0, 0, p2w, ScrollHeight);
    const int imageHeight = std::max(1, bodyHeight - ScrollHeight - DadosHeight);
    pnDados->setGeometry(0, imageHeight, p2w, DadosHeight);
    imMed->move(0, 0);
    // The surface is set up again only when its size really changes. View then takes its size from
    // the image, since all conversions between columns and samples rely on the two agreeing.
    if (imMed->image().size() != QSize(p2w, imageHeight))
        imMed->setSurfaceSize(QSize(p2w, imageHeight), analysis::MeasureBackColour);
    View.width = imMed->image().width();
    View.height = imMed->image().height();
}

void TfrmMedidas::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    // The layout comes first because FormResize redraws into the image that layoutWindow has just
    // sized.
    layoutWindow();
    FormResize();
}

void TfrmMedidas::FormCreate()
{
    // Maximised: the whole usable screen from its top left corner (the window state itself
    // is left normal, so the resize timer's band is a plain geometry).
    const QRect area = platform::ui::availableScreenArea(this);
    // In Qt, move places the outer frame while resize sets the inner area, so the frame is
    // subtracted from the size only. A 1920 pixel wide area with 8 pixel borders gives 1904; 800
    // by 300 is the least.
    const QMargins frame = platform::ui::windowFrameMargins(this);
    move(area.topLeft());
    resize(std::max(area.width() - frame.left() - frame.right(), 800),
           std::max(area.height() - frame.top() - frame.bottom(), 300));
    {
        const QSignalBlocker quiet(cbRitmo);
        cbRitmo->clear();
        cbRitmo->addItems(
            {uiText(TextSinusRhythm), uiText(TextSinusTachycardia), uiText(TextJunctionalRhythm)});
    }
    AppendListFile(cbRitmo, ListRitmos);
}

// ---- activation -----------------------------------------------------------------------------

void TfrmMedidas::setReadOnly(bool readOnly)
{
    // Switches the entry of results, not the looking: lead, zoom, sensitivity, times, amplitudes
    // and the ST command are left as they are. The text fields use setReadOnly, so their contents
    // can still be selected and copied, while the combo box, which has no such state as a whole,
    // is disabled.
    m_readOnly = readOnly;
    miMarcaSeg->setEnabled(!readOnly);
    // A menu in the bar is greyed out through its action.
    miFreqCard->menuAction()->setEnabled(!readOnly);
    cbRitmo->setEnabled(!readOnly);
    for (QLineEdit *e : {medSegmentoP, medSegmentoPR, medSegmentoQRS, medSegmentoQT, medPS, medPD,
                         medFrequencia, edSAP, edSAQRS})
        e->setReadOnly(readOnly);
    if (!readOnly)
        cbRitmo->setFocus(Qt::OtherFocusReason);
}

// The reverse of fieldTexts. Each setText that changes a field fires textChanged, so the handlers
// for QT and heart rate run during the filling; this is why the edited flag is cleared last.
void TfrmMedidas::fillFields()
{
    const analysis::MeasureFieldTexts f = analysis::fieldsFromHeader(ExamHeader);
    const auto text = [](const QByteArray &bytes) {
        return fromCp1252(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    medSegmentoP->setText(text(f.pDuration));
    medSegmentoPR->setText(text(f.prInterval));
    medSegmentoQRS->setText(text(f.qrsDuration));
    medSegmentoQT->setText(text(f.qtInterval));
    cbRitmo->setEditText(text(f.rhythm));
    medPS->setText(text(f.systolic));
    medPD->setText(text(f.diastolic));
    medFrequencia->setText(text(f.heartRate));
    medFrequenciaChange(); // the QTc label even when the text did not change
    edSAP->setText(text(f.axisP));
    edSAQRS->setText(text(f.axisQrs));
    HeartRateEdited = 0; // filling is no edit
}

void TfrmMedidas::FormActivate()
{
    // 1. Captions.
    setWindowTitle(plainText(70));
    // Set again at each activation, although buildWindow has already given the same texts, so the
    // captions follow what uiText returns at that time.
    miDeriv->setTitle(plainText(140));
    miSensibilidade->setTitle(plainText(253));
    miSegmentos->setTitle(plainText(141));
    miMarcaSeg->setText(plainText(142));
    miFreqCard->setTitle(plainText(144));
    miMarca2RR->setText(plainText(145));
    miGerais->setTitle(plainText(146));
    miTempos->setText(plainText(147));
    miAmplitudes->setText(plainText(148));
    miDesniv->setText(plainText(149));
    pmiMarcaSeg->setText(plainText(151));
    pmiMarca2RR->setText(plainText(152));
    Label1->setText(plainText(416));
    Label2->setText(plainText(176));
    Label3->setText(plainText(252));
    Label4->setText(plainText(526));
    btLaudo->setText(plainText(105));
    btCancel->setText(plainText(35));
    // 2. Read-only for a viewer or a finalised report.
    setReadOnly(ViewerMode != 0 || ReportLocked != 0);
    // 3. The results.
    fillFields();
    // 4. The ring oldest-first (the status channel with it).
    analysis::rotateSampleRingToOldestFirst();
    // 5.
    m_bandPlaced = false; // maximised until the timer
    // The move to the band is left to the timer, so this method finishes first at the current
    // size.
    tmrResize->start();
    // 6. Modes.
    analysis::resetHandMeasurements();
    MsPerSample = MeasureMsPerSample;
    // 7, 8. Zoom and gain.
    View.HorizontalZoom = View.VerticalZoom = analysis::activationZoom(ScreenClass);
    // If the sensitivity has no gain, both View.Gain and the header's gain text stay as they were.
    // Otherwise they change together, because the title under the trace prints the text, not the
    // number.
    if (const auto gain = analysis::gainForSensitivity(Sensitivity)) {
        View.Gain = *gain;
        platform::bytes::setField(ExamHeader.GainText, GainTextFor(Sensitivity));
    }
    // 9. Baselines.
    const analysis::MeasureScreenConstants &k = analysis::measureScreenConstants(ScreenClass);
    // Needs the rotated ring as well as the zoom and gain set just above, so it cannot move
    // further up.
    for (int lead = 0; lead < LeadCount; ++lead)
        MeasureBaseline[lead] = analysis::leadBaseline(
            std::span<const int16_t, RingLength>(SampleRing[lead], RingLength), View.VerticalZoom,
            View.Gain, k.rangeLimit);
    // 10, 11. Vertical and horizontal place.
    View.VerticalCentre = MeasureVerticalCentre;
    // Depends on the zoom and gain already in View; it puts the baseline on the row meant for this
    // screen class.
    View.VerticalScroll
        = analysis::scrollForBaselineRow(View.VerticalZoom, View.Gain, k.baselineRow);
    // The image size must be in View before the start is calculated, as the start depends on how
    // much fits across the image.
    View.width = imMed->image().width();
    View.height = imMed->image().height();
    View.ViewStart = analysis::activationViewStart(View.width, View.HorizontalZoom);
    // 12. Lead II; the lead menu's captions.
    MeasureLead = 1;
    for (int lead = 0; lead < LeadCount; ++lead)
        miD[lead]->setText(medidasHeaderText(fieldView(ExamHeader.LeadLabels[lead])));
    // 13, 14. Scroll bars.
    const analysis::ScrollSteps steps = analysis::activationScrollSteps(ScreenClass);
    // Steps are set before updateScrollBars, which then takes range and position from the finished
    // View.
    sbMed->setSingleStep(steps.small);
    sbMed->setPageStep(steps.large);
    sbVert->setSingleStep(100);
    sbVert->setPageStep(400);
    updateScrollBars();
    // 15. Hand-measurement state.
    m_timesChecked = m_amplitudesChecked = false;
    // setChecked does not emit triggered, so resetting the ticks runs no mode command.
    miTempos->setChecked(false);
    miAmplitudes->setChecked(false);
    // A drag cut short by an earlier closing must not go on in this showing.
    Dragging = false;
    DragTarget = 0;
    pnMedms->hide();
    pnMedmV->hide();
    pnMedY->hide();
    setPrompt(0);
    setPointer(analysis::PointerShape::Default);
    // 16. Caption with the patient.
    setWindowTitle(QStringLiteral("%1 - %2").arg(
        plainText(70), medidasHeaderText(fieldView(ExamHeader.PatientName))));
    // 17, 18.
    RedrawTrace();
    // Comes last because it may open message boxes, which then appear over a finished drawing, and
    // because a yes may lift the read-only state set above.
    unlockOffer();
}

void TfrmMedidas::FormResize()
{
    // Resizes can arrive before an activation has chosen a gain, and with a gain of 0 there is
    // nothing to draw.
    if (View.Gain == 0)
        return;
    updateScrollBars();
    RedrawTrace();
}

void TfrmMedidas::tmrResizeTimer()
{
    // Stopped before anything else, so the early return also leaves no timer running. Screen
    // classes without a band keep the size from FormCreate.
    tmrResize->stop();
    if (!analysis::hasMeasureWindowPlace(ScreenClass))
        return;
    // Set before placeBand, so a move event caused by placing the window is already checked
    // against the frame margins.
    m_bandPlaced = true;
    placeBand();
}

void TfrmMedidas::placeBand()
{
    // The band's place is the frame's: the window inside it is the band less the frame, and
    // the whole band stays inside the screen's free area.
    const QRect band
        = analysis::measureWindowBand(platform::ui::availableScreenArea(this), ScreenClass);
    m_bandFrame = platform::ui::windowFrameMargins(this);
    // The band includes the window frame and resize does not. A band 1000 wide with borders of 4
    // on each side gives an inner width of 992.
    resize(std::max(1, band.width() - m_bandFrame.left() - m_bandFrame.right()),
           std::max(1, band.height() - m_bandFrame.top() - m_bandFrame.bottom()));
    move(band.topLeft());
}

void TfrmMedidas::moveEvent(QMoveEvent *event)
{
    TForm::moveEvent(event);
    // A frame the window manager reports after the band was made (or another one) would push
    // the window's bottom line off the screen: the band is made again for it.
    if (!m_bandPlaced || !isVisible())
        return;
    const QMargins frame = platform::ui::reportedFrameMargins(this);
    // placeBand moves the window and so can lead back here. The comparison ends this once the
    // margins used equal those reported, and an empty report is ignored.
    if (!frame.isNull() && frame != m_bandFrame)
        placeBand();
}

void TfrmMedidas::updateScrollBars()
{
    // Works out the limits for the present View and passes them to the scroll bars. Call it after
    // any change of zoom, gain, scroll position or image size, and before RedrawTrace.
    const analysis::ScrollLimits limits = analysis::applyScrollLimits(View);
    {
        // Without the blocker, a lower maximum could clamp the old value and emit valueChanged.
        // sbMedChange would then overwrite View.ViewStart and redraw before the right value is
        // set.
        const QSignalBlocker quiet(sbMed);
        // The maximum goes first because a scroll bar clamps a value to the range it has at that
        // moment.
        sbMed->setMaximum(limits.horizontalMaximum);
        sbMed->setValue(View.ViewStart);
    }
    const QSignalBlocker quiet(sbVert);
    // When the vertical bar is hidden its range and value are left alone, as View.VerticalScroll
    // remains the position used for drawing.
    sbVert->setVisible(limits.vertical.shown);
    if (limits.vertical.shown) {
        sbVert->setMaximum(limits.vertical.maximum);
        sbVert->setValue(View.VerticalScroll);
    }
}

void TfrmMedidas::sbMedChange()
{
    View.ViewStart = int16_t(sbMed->value());
    RedrawTrace();
}

void TfrmMedidas::sbVertChange()
{
    View.VerticalScroll = int16_t(sbVert->value());
    RedrawTrace();
}

void TfrmMedidas::chooseLead(int lead)
{
    // A lead outside the list is ignored and the shown one stays. Zoom, scroll position and
    // calipers are kept on a change of lead, so the same instant can be compared between leads.
    if (lead < 0 || lead >= LeadCount)
        return;
    MeasureLead = lead;
    RedrawTrace();
}

void TfrmMedidas::sbtEsqClick()
{
    if (MeasureLead > 0) {
        --MeasureLead;
        RedrawTrace();
    }
}

void TfrmMedidas::sbtDirClick()
{
    // The highest index reached is 11, from 10. At either end the arrow buttons stop and do not
    // wrap round.
    if (MeasureLead <= 10) {
        ++MeasureLead;
        RedrawTrace();
    }
}

void TfrmMedidas::chooseZoom(int zoom)
{
    if (View.HorizontalZoom == zoom)
        return;
    // Both zooms are kept equal here. The vertical scroll has to be worked out again, since the
    // old one would put the baseline on another row at the new zoom.
    View.VerticalZoom = View.HorizontalZoom = int16_t(zoom);
    View.VerticalScroll = analysis::scrollForBaselineRow(
        zoom, View.Gain, analysis::measureScreenConstants(ScreenClass).baselineRow);
    const analysis::ScrollSteps steps = analysis::zoomScrollSteps(zoom);
    sbMed->setSingleStep(steps.small);
    sbMed->setPageStep(steps.large);
    updateScrollBars();
    RedrawTrace();
}

void TfrmMedidas::chooseSensitivity(int sensitivity)
{
    const auto gain = analysis::gainForSensitivity(uint8_t(sensitivity));
    // An unknown sensitivity changes nothing: Sensitivity, View.Gain and the header text either
    // all move to the new setting or all stay.
    if (!gain)
        return;
    Sensitivity = uint8_t(sensitivity);
    View.Gain = *gain;
    // Must precede RedrawTrace, which reads this text for the title. As it is part of ExamHeader,
    // the choice also changes the exam's header in memory.
    platform::bytes::setField(ExamHeader.GainText, GainTextFor(Sensitivity));
    View.VerticalScroll = analysis::scrollForBaselineRow(
        View.VerticalZoom, View.Gain, analysis::measureScreenConstants(ScreenClass).baselineRow);
    updateScrollBars();
    RedrawTrace();
}

// ---- drawing --------------------------------------------------------------------------------

const int16_t *TfrmMedidas::shownLead() const
{
    // An index out of range falls back to 1, the lead FormActivate starts with. RedrawTrace makes
    // the same choice for baseline and label, so the three stay on one lead.
    return SampleRing[MeasureLead >= 0 && MeasureLead < LeadCount ? MeasureLead : 1];
}

void TfrmMedidas::DrawGrid()
{
    analysis::DrawMeasureGrid(imMed->image(), View.HorizontalZoom, View.VerticalZoom);
}

// Builds the image from nothing: black, grid, trace, texts, then the overlays. The clearing
// matters, because the overlays are XORed and must start from an image without them. Afterwards
// each placed overlay is in the image once, which is the state the move and hide methods expect.
void TfrmMedidas::RedrawTrace()
{
    if (View.Gain == 0)
        return;
    QImage &image = imMed->image();
    View.width = image.width();
    View.height = image.height();
    image.fill(Qt::black);
    if (ConfigRecord.MeasureGrid != 0)
        DrawGrid();
    const int lead = MeasureLead >= 0 && MeasureLead < LeadCount ? MeasureLead : 1;
    analysis::DrawMeasureTrace(image, std::span<const int16_t, RingLength>(shownLead(), RingLength),
                               View, MeasureBaseline[lead]);
    const std::string_view label = fieldView(ExamHeader.LeadLabels[lead]);
    stDeriv->setText(medidasHeaderText(label));
    const std::string_view gain = fieldView(ExamHeader.GainText);
    analysis::DrawMeasureText(
        image, 10, View.height,
        analysis::measureTitle(QByteArray(label.data(), qsizetype(label.size())),
                               QByteArray(gain.data(), qsizetype(gain.size())), View.HorizontalZoom,
                               ExamHeader.MainsFilterOn != 0, ExamHeader.MuscleFilterOn != 0,
                               ExamHeader.HighPassFilterOn != 0));
    // Means that no label is shown; updateIntervalLabel, called by the next line, fills it in if
    // there is one. AmplitudeLabelTop works alike.
    IntervalLabelLeft = -1;
    drawTimeCalipers();
    AmplitudeLabelTop = -1;
    analysis::XorAmplitudeCaliperPair(image, View, AmplitudeCalipers[0], AmplitudeCalipers[1]);
    updateAmplitudeLabel();
    if (StMode == 2)
        drawStPoints(false);
    else
        pnMedY->hide();
    // Only marks already placed are drawn, since later entries of SegmentMarks hold no position
    // for the current run.
    for (int k = 0; k < analysis::placedSegmentMarks(SegmentStep); ++k)
        analysis::XorSegmentMark(image, View, k, SegmentMarks[k]);
    DragGhostColumn = DragGhostRow = -1; // a full redraw leaves no ghost
    imMed->update();
}

void TfrmMedidas::drawTimeCalipers()
{
    analysis::XorTimeCaliperPair(imMed->image(), View, TimeCalipers[0], TimeCalipers[1]);
    updateIntervalLabel();
}

void TfrmMedidas::updateIntervalLabel()
{
    // The label hangs on the second caliper, so it is hidden when that one is out of view, but the
    // first may be off screen as long as it is placed. In the ST modes the calipers serve another
    // purpose and no interval is shown.
    if (StMode != 0 || !View.indexInside(TimeCalipers[1]) || TimeCalipers[0] >= RingLength) {
        pnMedms->hide();
        return;
    }
    CaliperIntervalMs = analysis::caliperIntervalMs(TimeCalipers[0], TimeCalipers[1], MsPerSample);
    pnMedms->setText(analysis::caliperIntervalText(CaliperIntervalMs));
    const int column = View.xOfIndex(TimeCalipers[1]);
    // To the right of the line if it fits, otherwise to the left. With the label 44 wide and an
    // image of 800, column 700 gives 50 < 100 and the label at 705; column 760 gives 50 < 40,
    // which is false, and the label at 760 - 44 - 5 = 711.
    const int left
        = pnMedms->width() + 6 < View.width - column ? column + 5 : column - pnMedms->width() - 5;
    IntervalLabelLeft = int16_t(left);
    pnMedms->move(left, imMed->y() + 5);
    pnMedms->show();
    pnMedms->raise();
}

void TfrmMedidas::updateAmplitudeLabel()
{
    if (!View.amplitudeInside(AmplitudeCalipers[1]) || AmplitudeCalipers[0] < AmplitudeMin
        || AmplitudeCalipers[0] > AmplitudeMax) {
        pnMedmV->hide();
        return;
    }
    CaliperAmplitudeMv = analysis::caliperAmplitudeMv(AmplitudeCalipers[0], AmplitudeCalipers[1]);
    pnMedmV->setText(analysis::caliperAmplitudeText(CaliperAmplitudeMv));
    const int row = View.amplitudeToY(AmplitudeCalipers[1]);
    // Above the line if there is room, otherwise just below. With a height of 18, row 100 puts the
    // top at 100 - 18 - 5 = 77, while row 20 puts it at 21.
    const int top = pnMedmV->height() + 6 < row ? row - pnMedmV->height() - 5 : row + 1;
    AmplitudeLabelTop = int16_t(top);
    pnMedmV->move(View.width - pnMedmV->width() - 5, imMed->y() + top);
    pnMedmV->show();
    pnMedmV->raise();
}

void TfrmMedidas::MoveTimeCaliper(int k, int index)
{
    QImage &image = imMed->image();
    // Drawing the pair at its present place removes it; the new index is stored only after that,
    // and drawTimeCalipers puts the pair back. If the value changed first, the old line would stay
    // in the image for good.
    analysis::XorTimeCaliperPair(image, View, TimeCalipers[0], TimeCalipers[1]);
    TimeCalipers[k & 1] = int16_t(index);
    drawTimeCalipers();
    imMed->update();
}

void TfrmMedidas::MoveAmplitudeCaliper(int k, int value)
{
    QImage &image = imMed->image();
    // Same order as for the time calipers: remove, store, draw, then bring the label to the new
    // values.
    analysis::XorAmplitudeCaliperPair(image, View, AmplitudeCalipers[0], AmplitudeCalipers[1]);
    AmplitudeCalipers[k & 1] = int16_t(value);
    analysis::XorAmplitudeCaliperPair(image, View, AmplitudeCalipers[0], AmplitudeCalipers[1]);
    updateAmplitudeLabel();
    imMed->update();
}

void TfrmMedidas::ShowTimeCalipers()
{
    // A caliper already in view keeps its place. Others are put at 200 and 100 pixels from the
    // right edge, so at columns 600 and 700 in an image 800 wide.
    for (int k = 0; k < 2; ++k)
        if (!View.indexInside(TimeCalipers[k]))
            MoveTimeCaliper(k, View.indexOfX(View.width - 200 + 100 * k));
}

void TfrmMedidas::ShowAmplitudeCalipers()
{
    const auto placed = [](int a) { return a >= AmplitudeMin && a <= AmplitudeMax; };
    // Both are kept only if both are in range; if one is not, the pair starts again from its
    // standard place.
    if (placed(AmplitudeCalipers[0]) && placed(AmplitudeCalipers[1]))
        return;
    AmplitudeLabelTop = -1;
    QImage &image = imMed->image();
    analysis::XorAmplitudeCaliperPair(image, View, AmplitudeCalipers[0], AmplitudeCalipers[1]);
    AmplitudeCalipers[0] = 0;
    AmplitudeCalipers[1] = 128; // 0.5 mV apart
    analysis::XorAmplitudeCaliperPair(image, View, AmplitudeCalipers[0], AmplitudeCalipers[1]);
    updateAmplitudeLabel();
    imMed->update();
}

void TfrmMedidas::HideTimeCalipers()
{
    // The lines are erased while TimeCalipers still holds their place. Once the values are set to
    // unplaced, the position needed for erasing is gone.
    analysis::XorTimeCaliperPair(imMed->image(), View, TimeCalipers[0], TimeCalipers[1]);
    pnMedms->hide();
    pnMedY->hide();
    TimeCalipers[0] = TimeCalipers[1] = TimeCaliperUnplaced;
    imMed->update();
}

void TfrmMedidas::HideAmplitudeCalipers()
{
    // Erased before the values are given up, as in HideTimeCalipers.
    analysis::XorAmplitudeCaliperPair(imMed->image(), View, AmplitudeCalipers[0],
                                      AmplitudeCalipers[1]);
    pnMedmV->hide();
    AmplitudeCalipers[0] = AmplitudeCalipers[1] = AmplitudeCaliperUnplaced;
    imMed->update();
}

void TfrmMedidas::placeStYLabel()
{
    const int column = View.xOfIndex(StYPoint);
    // Unlike the interval label, this one does not change sides but is hidden when it does not
    // fit. With a width of 16 in an image of 800, column 778 shows it (21 < 22) and column 779
    // hides it.
    if (View.indexInside(StYPoint) && pnMedY->width() + 5 < View.width - column) {
        pnMedY->move(column + 5, imMed->y() + 5);
        pnMedY->show();
        pnMedY->raise();
    } else {
        pnMedY->hide();
    }
}

void TfrmMedidas::drawStReadout()
{
    const auto level
        = analysis::stLevel(std::span<const int16_t, RingLength>(shownLead(), RingLength),
                            TimeCalipers[0], TimeCalipers[1], StYPoint, StRPoint, MsPerSample);
    // Without a level the stored readout is emptied, so no earlier value is left in it, and no
    // text is drawn.
    if (!level) {
        StReadout[0] = '\0';
        return;
    }
    const QByteArray text = analysis::stReadoutText(*level).toLatin1();
    platform::bytes::setField(StReadout,
                              std::string_view(text.constData(), std::size_t(text.size())));
    analysis::DrawMeasureText(imMed->image(), 300, View.height, QString::fromLatin1(text));
}

void TfrmMedidas::drawStPoints(bool readoutOnly)
{
    // With readoutOnly the Y line is left alone, because a second XOR at the same place would
    // erase it. Without it, the line must not be in the image yet: a caller that moves StYPoint
    // has to erase the old one first.
    if (!readoutOnly) {
        analysis::XorStYLine(imMed->image(), View, StYPoint);
        placeStYLabel();
    }
    drawStReadout();
    imMed->update();
}

// ---- modes ----------------------------------------------------------------------------------

void TfrmMedidas::setPrompt(int text)
{
    QPalette p = panMedRodape->palette();
    // Text 0 stands for no prompt and gives the strip its normal colour back; with any other text
    // it turns yellow.
    if (text == 0) {
        panMedRodape->clear();
        p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    } else {
        panMedRodape->setText(uiText(text));
        p.setColor(QPalette::Window, Qt::yellow);
    }
    p.setColor(QPalette::WindowText, Qt::black);
    panMedRodape->setPalette(p);
}

void TfrmMedidas::setPointer(analysis::PointerShape shape)
{
    // Any other shape leaves the cursor as it is.
    if (shape == analysis::PointerShape::Cross)
        imMed->setCursor(Qt::CrossCursor);
    else if (shape == analysis::PointerShape::Default)
        imMed->unsetCursor();
}

// Carries out a mode change that commandModeChange has decided. The new modes are stored first
// because RedrawTrace and the label updates read them, and showing comes after the redraw, so the
// calipers are added to an image that already matches the state.
void TfrmMedidas::applyModeChange(const analysis::ModeChange &c)
{
    SegmentStep = c.after.segmentStep;
    StMode = c.after.stMode;
    RrMode = c.after.rrMode ? 1 : 0;
    m_timesChecked = c.after.timesChecked;
    m_amplitudesChecked = c.after.amplitudesChecked;
    // Clicking a checkable action has already toggled its tick, so the tick is set again from the
    // mode really reached. setChecked does not emit triggered, so this starts no second change.
    miTempos->setChecked(m_timesChecked);
    miAmplitudes->setChecked(m_amplitudesChecked);
    // Only the values are dropped here, without erasing, so the lines would remain in the image if
    // no redraw came after it.
    if (c.forgetTimeCalipers)
        TimeCalipers[0] = TimeCalipers[1] = TimeCaliperUnplaced; // the redraw follows
    if (c.hideTimeCalipers)
        HideTimeCalipers();
    if (c.hideAmplitudeCalipers)
        HideAmplitudeCalipers();
    if (c.redraw)
        RedrawTrace();
    if (c.showTimeCalipers)
        ShowTimeCalipers();
    if (c.showAmplitudeCalipers)
        ShowAmplitudeCalipers();
    if (c.setPrompt)
        setPrompt(c.prompt);
    setPointer(c.pointer);
}

namespace {

// Step, ST and heart-rate modes are shared variables, but the two ticks belong to the window, so
// the caller passes them in.
analysis::MeasureModes currentModes(bool times, bool amplitudes)
{
    return {SegmentStep, StMode, RrMode != 0, times, amplitudes};
}

} // namespace

void TfrmMedidas::miTemposClick()
{
    applyModeChange(analysis::commandModeChange(MeasureCommand::Times,
                                                currentModes(m_timesChecked, m_amplitudesChecked)));
}

void TfrmMedidas::miAmplitudesClick()
{
    applyModeChange(analysis::commandModeChange(MeasureCommand::Amplitudes,
                                                currentModes(m_timesChecked, m_amplitudesChecked)));
}

void TfrmMedidas::miMarca2RRClick()
{
    // Without the rights the modes stay unchanged. This also holds when the heart-rate field is
    // entered, since medFrequenciaEnter comes through here.
    if (!RequireRights(RightExam | RightReport, this))
        return;
    applyModeChange(analysis::commandModeChange(MeasureCommand::HeartRate,
                                                currentModes(m_timesChecked, m_amplitudesChecked)));
}

void TfrmMedidas::miMarcaSegClick()
{
    // Marking segments fills result fields, so it asks for the same rights as the heart rate;
    // times, amplitudes and the ST level run without this check.
    if (!RequireRights(RightExam | RightReport, this))
        return;
    applyModeChange(analysis::commandModeChange(MeasureCommand::SegmentMarks,
                                                currentModes(m_timesChecked, m_amplitudesChecked)));
}

void TfrmMedidas::miDesnivClick()
{
    applyModeChange(analysis::commandModeChange(MeasureCommand::StLevel,
                                                currentModes(m_timesChecked, m_amplitudesChecked)));
}

void TfrmMedidas::medFrequenciaEnter()
{
    miMarca2RRClick();
}

void TfrmMedidas::medSegmentoPEnter()
{
    miMarcaSegClick();
}

void TfrmMedidas::cbRitmoEnter()
{
    applyModeChange(analysis::commandModeChange(MeasureCommand::ResultEntry,
                                                currentModes(m_timesChecked, m_amplitudesChecked)));
}

// ---- mouse and keys -------------------------------------------------------------------------

int TfrmMedidas::draggedPosition() const
{
    // Gives a row for an amplitude caliper and a column for time calipers and marks, so callers
    // need dragsRows to know which. A target that is none of these gives -1.
    if (DragTarget == analysis::DragTimeCaliper1Target
        || DragTarget == analysis::DragTimeCaliper2Target)
        return View.xOfIndex(TimeCalipers[DragTarget - analysis::DragTimeCaliper1Target]);
    if (DragTarget == analysis::DragAmplitudeCaliper1Target
        || DragTarget == analysis::DragAmplitudeCaliper2Target)
        return View.amplitudeToY(
            AmplitudeCalipers[DragTarget - analysis::DragAmplitudeCaliper1Target]);
    const int mark = DragTarget - analysis::DragFirstMarkTarget;
    return mark >= 0 && mark < SegmentMarkCount ? View.xOfIndex(SegmentMarks[mark]) : -1;
}

namespace {

bool dragsRows(int target)
{
    return target == analysis::DragAmplitudeCaliper1Target
        || target == analysis::DragAmplitudeCaliper2Target;
}

} // namespace

// Moves the thin preview line that follows the pointer while the bar itself stays where it was.
// The line is XORed, so it is never drawn over the bar, which would erase the bar. With the bar at
// 300, a move from 310 to 300 erases 310 and draws nothing; the next move finds the old place
// equal to the bar and erases nothing.
void TfrmMedidas::moveGhost(int x, int y)
{
    QImage &image = imMed->image();
    const int own = draggedPosition();
    if (dragsRows(DragTarget)) {
        // Outside the amplitude band the preview line waits at its last row.
        if (!View.rowInAmplitudeBand(y))
            return;
        const int old = DragGhostRow;
        if (old >= 0 && old < View.height && old != y && old != own)
            analysis::XorGhostRow(image, old);
        if (y != old && y != own)
            analysis::XorGhostRow(image, y);
        DragGhostRow = y;
    } else {
        const int old = DragGhostColumn;
        if (old >= 0 && old != x && old != own)
            analysis::XorGhostColumn(image, old);
        if (x != old && x != own)
            analysis::XorGhostColumn(image, x);
        DragGhostColumn = x;
    }
    imMed->update();
}

void TfrmMedidas::eraseGhost()
{
    // Must run before the bar gets its new place, because the comparison needs the position the
    // ghost was drawn against. It does not refresh the view; the caller does.
    const int own = draggedPosition();
    if (dragsRows(DragTarget)) {
        if (DragGhostRow >= 0 && DragGhostRow != own)
            analysis::XorGhostRow(imMed->image(), DragGhostRow);
        DragGhostRow = -1;
    } else {
        if (DragGhostColumn >= 0 && DragGhostColumn != own)
            analysis::XorGhostColumn(imMed->image(), DragGhostColumn);
        DragGhostColumn = -1;
    }
}

void TfrmMedidas::imMedMouseDown(int x, int y, Qt::MouseButton button)
{
    // Pressing only notes the place. Grabbing waits for the first move and placing for the
    // release, so a plain click and a drag can be told apart.
    if (button == Qt::LeftButton)
        m_pressPoint = QPoint(x, y);
}

void TfrmMedidas::imMedMouseMove(int x, int y, Qt::MouseButtons buttons)
{
    if (Dragging) {
        moveGhost(x, y);
        return;
    }
    if (!(buttons & Qt::LeftButton)) {
        // A press point left over from a button no longer held must not start a drag later.
        m_pressPoint.reset();
        return;
    }
    const bool ctrl = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    const auto targetAt = [&](int atX, int atY) {
        return analysis::grabTarget(View, TimeCalipers, AmplitudeCalipers, SegmentMarks,
                                    analysis::placedSegmentMarks(SegmentStep), ctrl, atX, atY);
    };
    // The pointer's first report after the press may already be pixels away from the bar the
    // user pressed on: the bar near the press point is grabbed first, then one near the pointer.
    int target = 0;
    if (m_pressPoint) {
        target = targetAt(m_pressPoint->x(), m_pressPoint->y());
        // Used for one attempt only. If nothing was near the press point, later moves with the
        // button held test just the pointer, so a bar reached on the way can still be grabbed.
        m_pressPoint.reset();
    }
    if (target == 0)
        target = targetAt(x, y);
    if (target == 0)
        return;
    Dragging = true;
    DragTarget = target;
    // No ghost exists yet, so the first moveGhost must not try to erase one.
    DragGhostColumn = DragGhostRow = -1;
    moveGhost(x, y);
}

QLineEdit *TfrmMedidas::segmentEdit(SegmentField field) const
{
    switch (field) {
    case SegmentField::P:
        return medSegmentoP;
    case SegmentField::PR:
        return medSegmentoPR;
    case SegmentField::QRS:
        return medSegmentoQRS;
    // Leaves the switch so that the return at the end serves QT and every path gives a field.
    case SegmentField::QT:
        break;
    }
    return medSegmentoQT;
}

void TfrmMedidas::fillSegmentField(SegmentField field)
{
    const analysis::SegmentSpan span = analysis::segmentSpan(field);
    QLineEdit *edit = segmentEdit(field);
    // For QT, a changed text also renews the QTc label through textChanged.
    edit->setText(
        analysis::segmentText(SegmentMarks[span.from], SegmentMarks[span.to], MsPerSample));
    // Paints at once, without waiting for the event loop.
    edit->repaint();
}

void TfrmMedidas::clearSegmentField(SegmentField field)
{
    segmentEdit(field)->clear();
}

void TfrmMedidas::placeSegmentMark(int x)
{
    const int index = View.indexOfX(x);
    // A click right of the trace's end (or outside the image) names no sample: nothing.
    if (x < 0 || x >= View.width || index < 0 || index >= RingLength)
        return;
    // Expects SegmentStep from 1 to 5. Step 3, for example, places mark 2, moves on to step 4 and
    // shows the prompt for 3; after mark 4 the step is 6 and no further click places a mark.
    const int mark = SegmentStep - 1;
    SegmentMarks[mark] = int16_t(index);
    ++SegmentStep;
    setPrompt(analysis::segmentMarkPrompt(SegmentStep - 1));
    analysis::XorSegmentMark(imMed->image(), View, mark, index);
    // Not every mark completes a duration; when one does, its field is filled at once from the two
    // marks of its span.
    if (const auto field = analysis::fieldFilledByMark(mark))
        fillSegmentField(*field);
    imMed->update();
}

void TfrmMedidas::dragSegmentMark(int mark, int x)
{
    const int index = View.indexOfX(x);
    if (SegmentStep == 0 || x < 0 || x >= View.width || index >= RingLength)
        return;
    SegmentMarks[mark] = int16_t(index);
    // Only durations whose two marks are both placed are filled again. If a mark is dragged while
    // later ones are missing, fields that need those keep their contents.
    const int placed = analysis::placedSegmentMarks(SegmentStep);
    for (SegmentField field :
         {SegmentField::P, SegmentField::PR, SegmentField::QRS, SegmentField::QT}) {
        const analysis::SegmentSpan span = analysis::segmentSpan(field);
        if (analysis::fieldUsesMark(field, mark) && span.from < placed && span.to < placed)
            fillSegmentField(field);
    }
    // The mark was changed without erasing its old line, so the image is built again as a whole.
    RedrawTrace();
}

// Decides what a click or a finished drag means. The right button opens the menu; a drag comes
// next and returns on every path, so its release never places a mark; then come an awaited segment
// mark and, last, an awaited ST apex.
void TfrmMedidas::imMedMouseUp(int x, int y, Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        m_pressPoint.reset();
    if (button == Qt::RightButton) {
        ppmMed->popup(imMed->mapToGlobal(QPoint(x, y)));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (Dragging) {
        Dragging = false;
        const bool rows = dragsRows(DragTarget);
        // Read before anything moves, since it is the old position that tells a real drag from a
        // bar let go where it was.
        const int own = draggedPosition();
        const bool moved = rows ? y != own : x != own;
        eraseGhost();
        // No value is touched here, so letting go on the spot leaves the heart rate and its edited
        // flag unchanged.
        if (!moved) {
            imMed->update();
            return;
        }
        if (DragTarget == analysis::DragTimeCaliper1Target
            || DragTarget == analysis::DragTimeCaliper2Target) {
            const int k = DragTarget - analysis::DragTimeCaliper1Target;
            const int index = View.indexOfX(x);
            if (index < 0 || index >= RingLength) { // beyond the trace's end: nothing moves
                imMed->update();
                return;
            }
            MoveTimeCaliper(k, index);
            if (StMode == 2) {
                // Caliper 1 stands at J, and the Y point is derived from it, so the old Y line is
                // erased before StYPoint changes and drawStPoints draws the new one. Moving
                // caliper 0, the base, leaves Y in place and only the readout is renewed.
                if (k == 1) {
                    analysis::XorStYLine(imMed->image(), View, StYPoint);
                    const analysis::StYPointFor y2 = analysis::stYPointFor(index, StOffsets[2]);
                    StYPoint = int16_t(y2.y);
                    // A limited Y point is still used; the message only tells the user about it.
                    if (y2.limited)
                        messageBox(this, uiText(TextQrsIncomplete), uiText(TextErrorCaption));
                    drawStPoints(false);
                } else {
                    drawStPoints(true);
                }
            } else if (RrMode != 0
                       && View.xOfIndex(TimeCalipers[0]) != View.xOfIndex(TimeCalipers[1])) {
                // The distance between the calipers is taken as two beat intervals. Calipers in
                // the same column were ruled out above, so there is a distance to divide by.
                if (const auto rate = analysis::heartRateOverTwoIntervals(
                        TimeCalipers[0], TimeCalipers[1], MsPerSample)) {
                    medFrequencia->setText(analysis::heartRateText(*rate));
                    medFrequencia->repaint();
                    // Set here as well because textChanged does not fire when the measured rate
                    // equals the text already shown.
                    HeartRateEdited = 1;
                }
            }
        } else if (rows) {
            // Let go outside the band, the caliper stays where it was; the ghost is already gone.
            if (View.rowInAmplitudeBand(y))
                MoveAmplitudeCaliper(DragTarget - analysis::DragAmplitudeCaliper1Target,
                                     View.amplitudeOfY(y));
        } else {
            dragSegmentMark(DragTarget - analysis::DragFirstMarkTarget, x);
        }
        imMed->update();
        return;
    }
    // Steps 1 to 5 each wait for one mark. Step 0 means no marking and step 6 that all five are
    // placed, so in both a click falls through.
    if (SegmentStep >= 1 && SegmentStep <= 5) {
        placeSegmentMark(x);
        return;
    }
    if (StMode == 1) {
        const int r = View.indexOfX(x);
        const auto points = analysis::stPointsForApex(r, StOffsets);
        // The mode stays at 1, so after the message the user can click on another beat.
        if (!points) {
            messageBox(this, uiText(TextQrsIncomplete), uiText(TextErrorCaption));
            return;
        }
        setPointer(analysis::PointerShape::Default);
        IntervalLabelLeft = 0;
        StRPoint = int16_t(r);
        StYPoint = int16_t(points->y);
        StMode = 2;
        QImage &image = imMed->image();
        // The old caliper lines are removed before base and J take over TimeCalipers. From here on
        // dragging either of them adjusts the ST measurement.
        analysis::XorTimeCaliperPair(image, View, TimeCalipers[0], TimeCalipers[1]);
        TimeCalipers[0] = int16_t(points->base);
        TimeCalipers[1] = int16_t(points->j);
        drawTimeCalipers();
        drawStPoints(false);
        setPrompt(analysis::PromptStAdjust);
    }
}

bool TfrmMedidas::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    // Takes back the last mark: at step 4 the step becomes 3 and mark 2 is erased. The entry in
    // SegmentMarks stays, but it no longer counts as placed. The prompt becomes the one shown
    // before that mark was set.
    if (SegmentStep >= 2 && SegmentStep <= 6) {
        --SegmentStep;
        const int mark = SegmentStep - 1;
        analysis::XorSegmentMark(imMed->image(), View, mark, SegmentMarks[mark]);
        setPrompt(analysis::segmentMarkPrompt(mark));
        // A duration that ended at this mark is no longer measured, so its field is emptied.
        if (const auto field = analysis::fieldFilledByMark(mark))
            clearSegmentField(*field);
        imMed->update();
    }
    return true; // Esc never closes the window
}

bool TfrmMedidas::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *w = qobject_cast<QWidget *>(watched);
        // The filter sits on the whole application, so the window is compared: keys typed in a
        // message box or an open menu belong to another window and pass through.
        if (w && w->window() == this && FormKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    }
    if (event->type() == QEvent::FocusIn && isVisible()) {
        // A field entered from another control of the window (not on the window's return from
        // a message box or a menu).
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Entering a field chooses the matching mode. The PR, QRS and QT fields are not
            // listed, so going on to them with Tab keeps the marking mode running.
            if (watched == medFrequencia)
                medFrequenciaEnter();
            else if (watched == medSegmentoP)
                medSegmentoPEnter();
            else if (watched == cbRitmo || watched == medPS || watched == medPD || watched == edSAP
                     || watched == edSAQRS)
                cbRitmoEnter();
        }
    }
    return TForm::eventFilter(watched, event);
}

void TfrmMedidas::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return; // FormKeyDown has it; the window does not close on Esc
    TForm::keyPressEvent(event);
}

// ---- results and closing --------------------------------------------------------------------

void TfrmMedidas::medSegmentoQTChange()
{
    // Takes the texts straight from the two fields, so it can be called at any time and by either
    // handler.
    const QByteArray rate = platform::bytes::toCp1252(medFrequencia->text());
    const QByteArray qt = platform::bytes::toCp1252(medSegmentoQT->text());
    lblQTc->setText(analysis::qtcText(std::string_view(rate.constData(), std::size_t(rate.size())),
                                      std::string_view(qt.constData(), std::size_t(qt.size()))));
}

void TfrmMedidas::medFrequenciaChange()
{
    medSegmentoQTChange();
    // Counts every change of the text as an edit, also one made by the program, so code that only
    // fills the field must clear the flag afterwards, as fillFields does.
    HeartRateEdited = 1;
}

analysis::MeasureFieldTexts TfrmMedidas::fieldTexts() const
{
    using platform::bytes::toCp1252;
    analysis::MeasureFieldTexts f;
    // Converted back to Windows-1252, the encoding fillFields reads from the header. Nothing is
    // checked here; the texts go on as they were entered.
    f.pDuration = toCp1252(medSegmentoP->text());
    f.prInterval = toCp1252(medSegmentoPR->text());
    f.qrsDuration = toCp1252(medSegmentoQRS->text());
    f.qtInterval = toCp1252(medSegmentoQT->text());
    f.rhythm = toCp1252(cbRitmo->currentText());
    f.systolic = toCp1252(medPS->text());
    f.diastolic = toCp1252(medPD->text());
    f.heartRate = toCp1252(medFrequencia->text());
    f.axisP = toCp1252(edSAP->text());
    f.axisQrs = toCp1252(edSAQRS->text());
    return f;
}

void TfrmMedidas::StoreMeasurementFields()
{
    // The fields are stored before the pressures are tested, so a warning informs the user but
    // does not hold anything back. Text 0 means no warning.
    analysis::storeFieldsInHeader(fieldTexts(), HeartRateEdited != 0, ExamHeader);
    const analysis::PressureWarnings warnings = analysis::pressureWarnings(ExamHeader);
    for (int text : {warnings.first, warnings.second})
        if (text != 0)
            messageBox(this, uiText(text), uiText(TextErrorCaption));
}

void TfrmMedidas::storeAndSave()
{
    // The fields must be in ExamHeader before the save starts.
    StoreMeasurementFields();
    // The save reports its own failures (and logs a lost stretch); the window closes anyway.
    SaveStretchWithRetry();
}

void TfrmMedidas::refreshTablesAfterStore()
{
    // Without the main window there are no tables to open again. A failure is logged and shown,
    // but does not stop this window from closing.
    if (!MainForm)
        return;
    QString error;
    if (!MainForm->ReopenExamTables(&error)) {
        qWarning("measurement window: the exam tables did not open again: %s", qPrintable(error));
        messageBox(this, error, uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
    }
}

void TfrmMedidas::btOKClick()
{
    // Rights, a locked report and a stretch read from a file decide about storing. Where it is not
    // allowed, OK simply closes and the typed values are not kept.
    if (analysis::measurementStoreAllowed(shell::rightsAllow(RightExam | RightReport),
                                          ReportLocked != 0, StretchFromFile != 0))
        storeAndSave();
    // Asked separately from the storing, so the tables may be opened again even when nothing was
    // stored, and always after the save.
    if (analysis::tablesRefreshAfterStore(ExamSource, RecordingState))
        refreshTablesAfterStore();
}

void TfrmMedidas::btLaudoClick()
{
    // The button carries the modal result 6: the window closes with it in every case.
    if (analysis::measurementStoreAllowed(shell::rightsAllow(RightExam | RightReport),
                                          ReportLocked != 0, StretchFromFile != 0))
        storeAndSave();
}

void TfrmMedidas::btAutoMedClick()
{
    // Leads I, II and aVL of the ring, which the activation has put oldest first.
    AutoMeasureResult.ResultCode
        = MeasureAverageBeat(SampleRing[0], SampleRing[1], SampleRing[4], &AutoMeasureResult);
    // Only a complete result reaches the next window, which draws its beat from AutoMeasureResult.
    if (AutoMeasureResult.ResultCode != AutoMeasureOk) {
        messageBox(this,
                   QStringLiteral("Sem batimantos suficientes para medidas autom\u00e1ticas!"),
                   uiText(TextErrorCaption));
        return;
    }
    BatMedioAutoMed->ShowModal();
}

void TfrmMedidas::unlock()
{
    // Clearing the lock does more than open the fields: btOKClick and btLaudoClick test
    // ReportLocked again when the window closes, and without this the changes would not be stored.
    ReportLocked = 0;
    setReadOnly(false);
}

void TfrmMedidas::unlockOffer()
{
    if (ReportLocked == 0)
        return;
    using platform::ui::MsgButtons;
    using platform::ui::MsgIcon;
    // The notice only informs; the window stays read-only and no question follows.
    if (analysis::unlockOfferFor(ViewerMode != 0, StretchFromFile != 0,
                                 ConfigRecord.ReportingCentre != 0)
        == analysis::UnlockOffer::Notice) {
        messageBox(this, uiText(619), uiText(TextWarningCaption), MsgIcon::Warning,
                   MsgButtons::Ok); // "O Laudo deste exame já foi finalizado. Se as me..."
        return;
    }
    if (messageBox(this, uiText(618), uiText(TextWarningCaption),
                   MsgIcon::Question, // "O Laudo deste exame já foi finalizado.Se as med..."
                   MsgButtons::YesNo)
        != platform::ui::mrYes)
        return;
    // The name of the person responsible for the report is compared with the current user's, so a
    // yes to the first question is not enough in every case. Each refusal leaves ReportLocked set
    // and the fields read-only.
    const std::string_view responsible = fieldView(ReportRecord.Responsible);
    switch (analysis::unlockAnswerFor(ConfigRecord.LoginRequired != 0, CurrentUser.Rights,
                                      responsible, fieldView(CurrentUser.Name))) {
    case analysis::UnlockAnswer::NoRights:
        messageBox(this, uiText(TextNoRights), uiText(TextErrorCaption));
        return;
    case analysis::UnlockAnswer::SignedByOther:
        messageBox(this, uiText(TextReportSignedByOther), uiText(TextErrorCaption));
        return;
    case analysis::UnlockAnswer::AskResponsible: {
        const QString question = uiText(TextResponsibleDr) + medidasHeaderText(responsible)
            + QLatin1Char(' ') + uiText(TextAuthoriseExamChange);
        // A second yes, given under the responsible person's name, is needed here before the
        // report is unlocked.
        if (messageBox(this, question, uiText(TextAllowExamChange), MsgIcon::Question,
                       MsgButtons::YesNo)
            == platform::ui::mrYes)
            unlock();
        return;
    }
    case analysis::UnlockAnswer::Unlock:
        unlock();
        return;
    }
}
