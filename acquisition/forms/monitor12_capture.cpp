// The capture page of the monitoring window: taking a capture from the live sweep, its two
// views with their scroll, speed and sensitivity, the measurement cursors placed with the mouse,
// the keys, "Nova Captura", and the commands that store the capture or open the windows of the
// exam (the title, "Encerrar Exame", "Imprimir", "Laudo", "Medidas", the image, the card).
#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/capture_store.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/forms/frm_alt_texto.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/open_exam.h"
#include "acquisition/render/capture_views.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "store/exam_removal.h"
#include "store/exam_report.h"
#include "store/folder_copies.h"
#include "store/forms/frm_dados_exame.h"
#include "store/forms/store_writers.h"
#include "store/patient_rewrite.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>

using platform::bytes::fieldView;
using platform::bytes::fromCp1252;
using platform::bytes::setField;
using platform::bytes::toCp1252;

namespace {

// The position in this list is the sensitivity code itself: cbSensCapChange stores the chosen
// index 0, 1 or 2 straight into Sensitivity, so the order must not change.
const char *const CaptureSensitivityItems[3] = {"N/2", " N ", "2N "};

// The bytes are copied out of the field, so the result keeps its value when the header is
// overwritten later. edCapTituloExit relies on this to put the old title back.
QByteArray fieldBytes(std::string_view view)
{
    return QByteArray(view.data(), qsizetype(view.size()));
}

template<std::size_t N>
QString fieldText(const char (&field)[N])
{
    return fromCp1252(fieldView(field));
}

template<std::size_t N>
void setFieldBytes(char (&field)[N], const QByteArray &bytes)
{
    setField(field, std::string_view(bytes.constData(), std::size_t(bytes.size())), true);
}

void showCaptureError(QWidget *owner, const QString &text)
{
    platform::ui::messageBox(owner, text, uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
}

// WindowType 0 is the separate view, scrolled by CaptureOffsetSeparate. Any other value is treated
// as the simultaneous view, scrolled by CaptureOffsetRows.
bool separateView()
{
    return ConfigRecord.WindowType == 0;
}

// Clears the capture's measurement texts of the header (a new capture carries none).
void clearMeasurementTexts()
{
    // The loop variable is a plain char pointer, so sizeof would give the size of the pointer. The
    // widths 4 and 5 are therefore written out and must not exceed the fields' declared sizes.
    for (char *f : {ExamHeader.SystolicPressure, ExamHeader.DiastolicPressure})
        std::memset(f, 0, 4);
    std::memset(ExamHeader.Rhythm, 0, sizeof ExamHeader.Rhythm);
    for (char *f : {ExamHeader.PDuration, ExamHeader.PRInterval, ExamHeader.QRSDuration,
                    ExamHeader.QTInterval, ExamHeader.AxisP, ExamHeader.AxisQRS})
        std::memset(f, 0, 5);
}

// The name "%10.10s_%s_%s" of report and image files, its first ten characters letters or
// digits.
QByteArray examFileBase(std::initializer_list<QByteArray> parts)
{
    // Short numbers are padded on the left with blanks, and the loop below turns each blank or
    // sign into '0': "123" becomes "0000000123" and "12/45" becomes "0000012045". Longer numbers
    // keep their first ten characters.
    QByteArray base = fieldBytes(fieldView(ExamHeader.ExamNumber)).left(10).rightJustified(10, ' ');
    for (char &c : base)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '0';
    for (const QByteArray &p : parts)
        base += '_' + p;
    return base;
}

} // namespace

// ---- building and laying out the page -------------------------------------------------------

void TMonitor12::buildCapturePage()
{
    // Builds the widgets and connections once, without any geometry, which layoutCapturePage sets.
    // imDraw must already exist, because its mouse signals are connected at the end.
    pageCaptura = new QWidget;
    pageCaptura->setObjectName(QStringLiteral("Captura"));
    Notebook->addWidget(pageCaptura);

    gbJanelaCap = new QGroupBox(pageCaptura);
    btJanelaCap = new QPushButton(gbJanelaCap);
    cbCapVel = new QComboBox(gbJanelaCap);
    cbCapVel->addItems({QStringLiteral("25"), QStringLiteral("50")});
    cbSensCap = new QComboBox(gbJanelaCap);
    for (const char *item : CaptureSensitivityItems)
        cbSensCap->addItem(QString::fromLatin1(item));
    sbCaptura = new QScrollBar(Qt::Horizontal, gbJanelaCap);
    btCapVoltaAdjacente = new QPushButton(QStringLiteral("<"), gbJanelaCap);
    btCapAdjacente = new QPushButton(gbJanelaCap);
    // An explicit hide keeps the two buttons from appearing when the page is shown.
    // btJanelaCapClick decides when they are wanted.
    btCapVoltaAdjacente->hide();
    btCapAdjacente->hide();

    lblCapTitulo = new QLabel(pageCaptura);
    edCapTitulo = new QComboBox(pageCaptura);
    edCapTitulo->setObjectName(QStringLiteral("edCapTitulo"));
    edCapTitulo->setEditable(true);
    // Without NoInsert, pressing Enter in the editable box would add the typed title to its list.
    edCapTitulo->setInsertPolicy(QComboBox::NoInsert);
    // The same limit of 25 is applied again to the converted bytes in edCapTituloExit.
    edCapTitulo->lineEdit()->setMaxLength(25);
    edCapTitulo->installEventFilter(this); // the box holds the focus for its line edit

    gbCaptura = new QGroupBox(pageCaptura);
    btCapImprimir = new QPushButton(gbCaptura);
    btCapImprimir->setToolTip(QStringLiteral("Imprimir Janela"));
    lblCapF1F12 = new QLabel(gbCaptura);
    Label2 = new QLabel(gbCaptura);
    lblCapF1F12->setWordWrap(true);
    btSalvaBMP = new QPushButton(gbCaptura);
    btCapMedidas = new QPushButton(gbCaptura);
    btCapLaudo = new QPushButton(gbCaptura);
    btCartao = new QPushButton(gbCaptura);
    btCapNova = new QPushButton(pageCaptura);
    btCapVolta = new QPushButton(pageCaptura);
    // Qt makes push buttons in a dialog auto-default, so Enter typed in the title box could press
    // one of them.
    for (QPushButton *b : {btJanelaCap, btCapVoltaAdjacente, btCapAdjacente, btCapImprimir,
                           btSalvaBMP, btCapMedidas, btCapLaudo, btCartao, btCapNova, btCapVolta})
        b->setAutoDefault(false);

    connect(btJanelaCap, &QPushButton::clicked, this, &TMonitor12::btJanelaCapClick);
    // The boxes report through activated, which fires only for a choice by the user. Code that
    // calls setCurrentIndex does not run these handlers and has to call them itself, as
    // btCapturaClick does for the speed.
    connect(cbCapVel, &QComboBox::activated, this, &TMonitor12::cbCapVelChange);
    connect(cbSensCap, &QComboBox::activated, this, &TMonitor12::cbSensCapChange);
    // Unlike activated, valueChanged also fires when code moves the bar, which is why
    // setCaptureScroll blocks the bar's signals.
    connect(sbCaptura, &QScrollBar::valueChanged, this, &TMonitor12::sbCapturaChange);
    connect(btCapAdjacente, &QPushButton::clicked, this, &TMonitor12::btCapAdjacenteClick);
    connect(btCapVoltaAdjacente, &QPushButton::clicked, this,
            &TMonitor12::btCapVoltaAdjacenteClick);
    connect(btCapImprimir, &QPushButton::clicked, this, &TMonitor12::btCapImprimirClick);
    connect(btSalvaBMP, &QPushButton::clicked, this, &TMonitor12::btSalvaBMPClick);
    connect(btCapMedidas, &QPushButton::clicked, this, &TMonitor12::btCapMedidasClick);
    connect(btCapLaudo, &QPushButton::clicked, this, &TMonitor12::btCapLaudoClick);
    connect(btCartao, &QPushButton::clicked, this, &TMonitor12::btCartaoClick);
    connect(btCapNova, &QPushButton::clicked, this, &TMonitor12::btCapNovaClick);
    // "Encerrar Exame" carries the modal result 1; its handler runs the close query.
    connectResultButton(btCapVolta, platform::ui::mrOk, [this] { btCapVoltaClick(); });

    // The trace view is also used by other pages, so these handlers check the current page before
    // they act.
    connect(imDraw, &platform::ui::TraceView::mousePressed, this, &TMonitor12::imDrawMouseDown);
    connect(imDraw, &platform::ui::TraceView::mouseMoved, this, &TMonitor12::imDrawMouseMove);
    connect(imDraw, &platform::ui::TraceView::mouseReleased, this, &TMonitor12::imDrawMouseUp);
}

// Gathers the sizes and fonts of the side panel in one place. A ScreenClass of 3 or more selects
// the large set, for example 32 pixel buttons instead of 26.
TMonitor12::SidePanelMetrics TMonitor12::sidePanelMetrics() const
{
    SidePanelMetrics m;
    m.content = m_sideWidth - m_margin - 2;
    m.large = ScreenClass >= 3;
    m.row = m.large ? 26 : 22;
    m.button = m.large ? 32 : 26;
    m.gap = m.large ? 8 : 4;
    m.fontPixels = m.large ? 13 : 11;
    m.small = font();
    m.small.setPixelSize(m.fontPixels);
    m.bold = m.small;
    m.bold.setBold(true);
    return m;
}

void TMonitor12::layoutCapturePage()
{
    // The names are bound by the order in which SidePanelMetrics declares its fields, not by their
    // own names. Adding, removing or reordering a field there means changing this line too.
    const auto [content, row, button, gap, fontPixels, large, small, bold] = sidePanelMetrics();
    // This loop also reaches the group boxes and the title label, so their bold font has to be set
    // after it.
    for (QWidget *w : pageCaptura->findChildren<QWidget *>())
        w->setFont(small);
    gbJanelaCap->setFont(bold);
    gbCaptura->setFont(bold);
    lblCapTitulo->setFont(bold);

    // The box follows the panel width within limits. With the small set and a content of 160,
    // boxWidth is 150, inner is 134 and left is 5; with the large set and a content of 300, the
    // box stops at 230 and left is 35.
    const int boxWidth = std::clamp(content - 10, 141, large ? 230 : 170);
    const int inner = boxWidth - 16;
    const int left = (content - boxWidth) / 2;
    const int x = 8;
    int gy = fontPixels + 8;
    // Puts a widget at the running height gy and moves gy below it. gy is captured by reference
    // and is restarted further down for the second group box.
    auto place = [&](QWidget *w, int height, int extra) {
        w->setGeometry(x, gy, inner, height);
        gy += height + extra;
    };
    // The second box takes what is left of the row, so an odd pixel is not lost: an inner width of
    // 135 with a gap of 4 gives 65 and 66.
    const int half = (inner - gap) / 2;
    place(btJanelaCap, button, gap);
    cbCapVel->setGeometry(x, gy, half, row);
    cbSensCap->setGeometry(x + half + gap, gy, inner - half - gap, row);
    gy += row + gap;
    place(sbCaptura, large ? 20 : 17, gap);
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // page is not on show, and the row would then be left out of the layout.
    if (!btCapAdjacente->isHidden()) {
        const int narrow = std::max(24, inner / 4);
        btCapVoltaAdjacente->setGeometry(x, gy, narrow, button);
        btCapAdjacente->setGeometry(x + narrow + gap, gy, inner - narrow - gap, button);
        gy += button + gap;
    }
    gbJanelaCap->setGeometry(left, 0, boxWidth, gy);

    int y = gy + 2 * gap;
    lblCapTitulo->setGeometry(left + 2, y, boxWidth - 4, fontPixels + 6);
    y += fontPixels + 6;
    edCapTitulo->setGeometry(left, y, boxWidth, row + 2);
    y += row + 2 + 2 * gap;

    // The running height restarts because positions inside gbCaptura count from that box's own
    // top, while y goes on counting on the page.
    gy = fontPixels + 8;
    place(btCapImprimir, button, gap);
    place(lblCapF1F12, 2 * fontPixels + 6, 0);
    place(Label2, fontPixels + 6, gap);
    place(btSalvaBMP, button, gap);
    place(btCapMedidas, button, gap);
    place(btCapLaudo, button, gap);
    place(btCartao, button, gap);
    gbCaptura->setGeometry(left, y, boxWidth, gy);
    y += gy + 3 * gap;
    btCapNova->setGeometry(left + x, y, inner, button);
    y += button + gap;
    btCapVolta->setGeometry(left + x, y, inner, button);
}

// ---- helpers ----------------------------------------------------------------------------------

QString TMonitor12::pageCaption(int text) const
{
    // Both texts are given to one arg call, which replaces them in a single pass, so a "%1" inside
    // a patient name stays as it is.
    return QStringLiteral("TALMO - %1 - %2").arg(uiText(text), fieldText(ExamHeader.PatientName))
        + simulatorMark();
}

// Waits until the acquisition thread is idle or gone, for at most five seconds, and returns in
// either case without telling which. User input is held back meanwhile, so no click can start
// another command in the middle of the caller.
void TMonitor12::waitForWorkerAsleep()
{
    QElapsedTimer t;
    t.start();
    while (AcquisitionThreadRunning() && !AcquisitionThreadIdle() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

// Runs for the whole time given, unlike waitForWorkerAsleep, while painting and timers go on and
// user input is held back.
void TMonitor12::waitKeepingPainted(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void TMonitor12::setTitleBox(const QByteArray &title)
{
    edCapTitulo->setEditText(fromCp1252(fieldView(title.constData(), std::size_t(title.size()))));
}

// Sets the bar for the current view and speed, so both must be up to date before the call. It does
// not draw: the blocked signal keeps sbCapturaChange from running, and the callers draw
// afterwards.
void TMonitor12::setCaptureScroll(int position)
{
    const CaptureScroll s = CaptureScrollFor(separateView(), CaptureSpeed50 != 0);
    const QSignalBlocker block(sbCaptura);
    // The range comes before the value, because a scroll bar clips its value to the range in force
    // at that moment.
    sbCaptura->setRange(0, s.max);
    sbCaptura->setSingleStep(s.smallChange);
    sbCaptura->setPageStep(s.largeChange);
    sbCaptura->setValue(position);
}

// Places the label of one cursor pair, and label.pair must be 0 to 2 because it indexes the three
// panels. The pairs sit 20 pixels apart, at 5, 25 and 45 below the top of the trace.
void TMonitor12::showIntervalLabel(const CursorIntervalLabel &label)
{
    QLabel *panels[3] = {pnMedms1, pnMedms2, pnMedms3};
    QLabel *panel = panels[label.pair];
    panel->setText(label.text);
    panel->adjustSize();
    panel->resize(panel->width() + 8, panel->height() + 2);
    const int width = panel->width();
    // The label goes to the left of the cursor when it fits there, otherwise to the right. With a
    // width of 60, a cursor at 200 puts it at 135 and a cursor at 50 puts it at 55.
    const int left = width + 5 < label.cursorX ? label.cursorX - width - 5 : label.cursorX + 5;
    panel->move(imDraw->x() + left, imDraw->y() + 5 + 20 * label.pair);
    panel->show();
    panel->raise();
}

// Hides all three panels before showing those in the list, so a redraw with fewer pairs leaves no
// old label behind. An empty list simply clears them.
void TMonitor12::showIntervalLabels(const std::vector<CursorIntervalLabel> &labels)
{
    for (QLabel *p : {pnMedms1, pnMedms2, pnMedms3}) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, QColor(acquisition::rgbFromColour(ScreenBackgroundColour)));
        p->setPalette(pal);
        p->hide();
    }
    for (const CursorIntervalLabel &label : labels)
        showIntervalLabel(label);
}

// Redraws the whole view from the ring. The offset counts forward from WriteIndex and wraps at
// RingLength, so when WriteIndex is 0, as after a stored stretch is read, the offset is the ring
// position itself.
void TMonitor12::DrawCaptureView()
{
    if (separateView()) {
        // Only the simultaneous view returns interval labels, so labels left from it are taken
        // away here.
        showIntervalLabels({});
        DrawCaptureSeparate(imDraw->image(), CaptureSpeed50 != 0,
                            (WriteIndex.load() + CaptureOffsetSeparate) % RingLength);
    } else {
        showIntervalLabels(
            DrawCaptureSimultaneous(imDraw->image(), CaptureSpeed50 != 0,
                                    (WriteIndex.load() + CaptureOffsetRows) % RingLength));
    }
    imDraw->update();
}

// Stores the capture only if it is still unsaved and either belongs to a review or has ExamSource
// 0. Commands call it before they print, export, report or close; a capture already saved passes
// through untouched.
void TMonitor12::ApplyStoreFirstRule()
{
    if (CaptureSaved == 0 && (RecordingState != 0 || ExamSource == 0))
        SaveStretchWithRetry();
}

void TMonitor12::writeLastExamNumber()
{
    (void)SaveLastExamNumber(); // a file that cannot be written is skipped without a message
}

// Gives the header and the title box the same text. edCapTituloExit compares the two, and a
// difference would be taken for a rename by the user.
void TMonitor12::beginNewCapture()
{
    ++CaptureCounter;
    ExamHeader.CaptureNumber = CaptureCounter;
    const QByteArray title
        = DefaultCaptureTitle(CaptureCounter, toCp1252(uiText(TextElectrocardiogram)));
    setFieldBytes(ExamHeader.StretchTitle, title);
    setTitleBox(title);
    CaptureSaved = 0;
}

// ---- taking a capture and showing it ---------------------------------------------------------

void TMonitor12::btCapturaClick()
{
    // Samples that stopped coming: the capture is taken all the same, and the user is told
    // that it shows the trace from before the signal stopped.
    const qint64 silent = Running == 1 && Paused == 0 ? msSinceSamples() : 0;
    // The silence had to be measured before this point: once Paused is 1, its condition would
    // always yield 0 and the warning at the end would never appear.
    StopAcquisition();
    Paused = 1;
    panEletrodo->hide();
    setWindowTitle(pageCaption(TextCapture));

    ++CaptureCounter;
    const QByteArray title
        = DefaultCaptureTitle(CaptureCounter, toCp1252(uiText(TextElectrocardiogram)));
    setFieldBytes(ExamHeader.StretchTitle, title);
    setTitleBox(title);

    // A new capture starts with no cursor placed and with placing allowed. imDrawMouseUp fills the
    // positions in order and uses CursorCount as the next free index.
    std::fill(std::begin(CursorPositions), std::end(CursorPositions), CursorUnset);
    CursorsEnabled = 1;
    CursorCount = 0;
    waitKeepingPainted(550); // the thread idles and the last packets settle in the ring
    // On a loaded machine the worker can still be inside a poll after that wait: an instant
    // stored half old and half new would be a stretch whose leads disagree.
    waitForWorkerAsleep();

    // Window type 2 is replaced by the simultaneous view before the page is shown, because
    // ShowCapturePage picks the offsets and the drawing from WindowType, and cursors work only
    // with type 1.
    if (ConfigRecord.WindowType == 2) {
        ConfigRecord.WindowType = 1;
        LayoutDrawing();
    }
    ShowCapturePage();

    CaptureSaved = 0;
    SetHeartRateText(HeartRate);
    ExamHeader.FirmwareMajor = DeviceLink.FirmwareMajor;
    ExamHeader.FirmwareMinor = DeviceLink.FirmwareMinor;
    ExamHeader.CaptureNumber = CaptureCounter;
    // The list has three items, so a Sensitivity above 2 is shown as the middle one. The variable
    // itself is not changed.
    cbSensCap->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
    // From here the header receives the gain and filter states in force at the capture, so that
    // they are stored with it.
    setField(ExamHeader.GainText, GainTextFor(Sensitivity), true);
    ExamHeader.MainsFilterOn = MainsFilterOn ? 1 : 0;
    ExamHeader.MuscleFilterOn = MuscleFilterOn ? 1 : 0;
    ExamHeader.HighPassFilterOn = HighPassOn ? 1 : 0;
    ExamHeader.EventPosition = EventPositionNone;
    ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
    clearMeasurementTexts();

    // ShowCapturePage has just set the speed to 25. Selecting the item in code sends no activated
    // signal, so the handler is called by hand to convert the offsets and redraw.
    if (SweepSpeed == 1) {
        cbCapVel->setCurrentIndex(1);
        cbCapVelChange();
    }
    // The warning comes last, so the finished capture is already on the page behind the box. The
    // time is given in whole seconds: 7400 ms is shown as 7.
    if (silent >= SignalLostAfterMs)
        platform::ui::messageBox(this,
                                 ownText(OwnTextId::CaptureSamplesNotFresh).arg(silent / 1000),
                                 uiText(TextWarningCaption), platform::ui::MsgIcon::Warning);
}

// Shows what the ring and header hold, starting at speed 25 and at the default scroll. Callers
// must have set WriteIndex and loaded any stored stretch first, since the drawing is made at the
// end.
void TMonitor12::ShowCapturePage()
{
    SetPage(PageCaptura);
    if (ViewerMode)
        ReportLocked = 1;
    btCapAdjacente->hide();
    btCapVoltaAdjacente->hide();
    // The speed is reset before setCaptureScroll, which reads it to choose the range of the bar.
    CaptureSpeed50 = 0;
    cbCapVel->setCurrentIndex(0);
    const CaptureOffsets o
        = DefaultCaptureOffsets(int16_t(ExamHeader.EventPosition), StretchMagic, separateView());
    CaptureOffsetSeparate = o.separate;
    CaptureOffsetRows = o.rows;
    setCaptureScroll(separateView() ? CaptureOffsetSeparate : CaptureOffsetRows);
    // The layout follows the hiding of the two adjacent buttons, because it leaves out their row
    // only when they are hidden.
    layoutCapturePage();
    DrawCaptureView();
}

void TMonitor12::cbCapVelChange()
{
    const bool toFifty = cbCapVel->currentText() == QLatin1String("50");
    // activated also fires when the same item is chosen again. Without this return the offsets
    // would be converted a second time for a speed already in force.
    if (toFifty == (CaptureSpeed50 != 0))
        return;
    CaptureSpeed50 = toFifty ? 1 : 0;
    const CaptureOffsets o = CaptureOffsetsForSpeed({CaptureOffsetSeparate, CaptureOffsetRows},
                                                    separateView(), toFifty);
    CaptureOffsetSeparate = o.separate;
    CaptureOffsetRows = o.rows;
    setCaptureScroll(separateView() ? CaptureOffsetSeparate : CaptureOffsetRows);
    DrawCaptureView();
}

void TMonitor12::sbCapturaChange()
{
    const int position = sbCaptura->value();
    // The reference selects the offset of the view on screen, so scrolling one view leaves the
    // other's offset alone.
    int32_t &offset = separateView() ? CaptureOffsetSeparate : CaptureOffsetRows;
    // The bar's position 0 is stored as offset 1. Moving from 40 to 0 therefore stores 1, and a
    // later report of 0 is no change and draws nothing.
    if (position == offset || (position == 0 && offset == 1))
        return;
    offset = position == 0 ? 1 : position;
    DrawCaptureView();
}

void TMonitor12::cbSensCapChange()
{
    const int item = cbSensCap->currentIndex();
    if (item < 0 || item > 2)
        return;
    // The live page uses the same variable: returnToLive shows the value chosen here in its own
    // sensitivity box.
    Sensitivity = uint8_t(item);
    setField(ExamHeader.GainText, GainTextFor(Sensitivity), true);
    DrawCaptureView();
}

void TMonitor12::btJanelaCapClick()
{
    // The type is noted before the dialog opens, because only a changed type resets the speed and
    // scroll. An accepted dialog that keeps the type still lays out and redraws.
    const uint8_t before = ConfigRecord.WindowType;
    if (frmJanela->ShowModal() != platform::ui::mrOk)
        return;
    LayoutDrawing();
    if (ConfigRecord.WindowType != before) {
        CaptureSpeed50 = 0;
        cbCapVel->setCurrentIndex(0);
        const CaptureOffsets o = DefaultCaptureOffsets(int16_t(ExamHeader.EventPosition),
                                                       StretchMagic, separateView());
        CaptureOffsetSeparate = o.separate;
        CaptureOffsetRows = o.rows;
        setCaptureScroll(separateView() ? CaptureOffsetSeparate : CaptureOffsetRows);
        // The adjacent buttons are offered only in the simultaneous view of a recording's review.
        // Their visibility must be set before the layout below, which reserves their row.
        const bool adjacent = RecordingState != 0 && !separateView();
        btCapAdjacente->setVisible(adjacent);
        btCapVoltaAdjacente->setVisible(adjacent);
        layoutCapturePage();
    }
    DrawCaptureView();
}

// ---- cursors and keys -------------------------------------------------------------------------

namespace {

// The right edge is excluded: with a left edge L and N columns, the last column accepted is L + N
// - 1.
bool insideTraceArea(int x)
{
    return x >= CaptureTraceLeft && x < CaptureTraceLeft + CaptureRowsColumns(ScreenClass);
}

} // namespace

void TMonitor12::imDrawMouseDown(int x, int y, Qt::MouseButton)
{
    if (CurrentPage() == PageAnalisaGrav) {
        if (RecordingState == 2 && ConfigRecord.WindowType == 2)
            SelectCaptureWindow(x, y);
        return;
    }
    if (CurrentPage() != PageCaptura || ConfigRecord.WindowType != 1 || !CursorsEnabled)
        return;
    if (insideTraceArea(x)) {
        // -1 means that no guide line is on the image. The first move draws one, so a plain click
        // places its cursor without a guide.
        CursorLineX = -1;
        CursorDragging = 1;
    }
}

// Moves the guide line with the drag. Calling DrawGuideLine again at the same column takes the
// line away, so the calls must stay in pairs: from 100 to 101 it is called at 100 to remove the
// line, then at 101 to draw it.
void TMonitor12::imDrawMouseMove(int x, int, Qt::MouseButtons buttons)
{
    if (CurrentPage() != PageCaptura || ConfigRecord.WindowType != 1 || !CursorsEnabled
        || !CursorDragging || !(buttons & Qt::LeftButton))
        return;
    if (!insideTraceArea(x)) {
        if (CursorLineX >= 0)
            DrawGuideLine(imDraw->image(), CursorLineX);
        CursorLineX = -1;
    } else if (x != CursorLineX) {
        if (CursorLineX >= 0)
            DrawGuideLine(imDraw->image(), CursorLineX);
        DrawGuideLine(imDraw->image(), x);
        CursorLineX = x;
    }
    imDraw->update();
}

void TMonitor12::imDrawMouseUp(int x, int, Qt::MouseButton)
{
    if (CurrentPage() != PageCaptura || ConfigRecord.WindowType != 1 || !CursorsEnabled)
        return;
    // The guide is removed before the cursor is drawn, so it does not remain on the image after
    // the drag.
    if (CursorDragging) {
        if (CursorLineX >= 0)
            DrawGuideLine(imDraw->image(), CursorLineX);
        CursorLineX = -1;
        CursorDragging = 0;
    }
    if (insideTraceArea(x) && CursorCount >= 0 && CursorCount < 6) {
        // The column is converted with the scroll and speed in force at this moment. The first
        // cursor goes to index 0, while DrawMeasureCursor gets the count after the increment,
        // which is 1.
        CursorPositions[CursorCount] = CursorPositionForX(x, CaptureOffsetRows, CaptureSpeed50,
                                                          SamplesPerPixel, CaptureTraceLeft);
        ++CursorCount;
        if (auto label = DrawMeasureCursor(imDraw->image(), CursorCount))
            showIntervalLabel(*label);
        // Six cursors make three pairs, one for each label panel, so placing stops here.
        if (CursorCount >= 6)
            CursorsEnabled = 0;
    }
    imDraw->update();
}

// Returns true when the key was used, which makes eventFilter keep it from the focused control.
// While RecordingState is 1, a function key sets a mark on whatever page is current, before the
// page is looked at.
bool TMonitor12::FormKeyDown(int key)
{
    const bool function = key >= Qt::Key_F1 && key <= Qt::Key_F12;
    if (RecordingState == 1 && function) {
        // Marks are numbered from 1, so F1 gives 1 and F12 gives 12. The lead strips below count
        // from 0, so there F1 gives 0.
        addMark(key - Qt::Key_F1 + 1);
        return true;
    }
    const int page = CurrentPage();
    if (page == PageCaptura && function) {
        PrintLeadStrip(this, key - Qt::Key_F1);
        return true;
    }
    if (key != Qt::Key_Escape)
        return false;
    if (page == PageCaptura) {
        if (ConfigRecord.WindowType == 1) {
            const int pair = UndoLastCursor(imDraw->image());
            QLabel *panels[3] = {pnMedms1, pnMedms2, pnMedms3};
            // A negative result means that no interval label has to go, so none of the panels is
            // touched.
            if (pair >= 0)
                panels[pair]->hide();
            imDraw->update();
        }
    } else if (page == PageMonitora && ConfigRecord.WindowType <= 1) {
        // On the live page Esc starts the sweep afresh: the drawing is laid out again, the column
        // returns to 0 and each lead's baseline is computed anew at the current display position.
        LayoutDrawing();
        SweepColumn = 0;
        for (int k = 0; k < LeadCount; ++k)
            ComputeLeadBaseline(k, DisplayIndex);
    }
    return true; // Esc never closes the window
}

bool TMonitor12::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Keys of other windows pass by, so a dialog open over this one keeps its own Esc and
        // function keys.
        if (w && w->window() == this) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (FormKeyDown(key->key()))
                return true;
        }
    }
    if (event->type() == QEvent::FocusOut && watched == edCapTitulo) {
        // The title box is left for another control of the window (not for its own list or
        // another window): the rename runs now, before the control that takes the focus acts.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
            && CurrentPage() == PageCaptura)
            edCapTituloExit();
    }
    return TForm::eventFilter(watched, event);
}

void TMonitor12::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return; // handled by FormKeyDown; the window does not close on Esc
    TForm::keyPressEvent(event);
}

// ---- "Nova Captura" and the returns -----------------------------------------------------------

void TMonitor12::btCapNovaClick()
{
    // This save does not look at ExamSource, unlike ApplyStoreFirstRule: an unsaved capture is
    // stored before it is left, whatever its exam.
    if (CaptureSaved == 0)
        SaveStretchWithRetry();
    CopyLeadLabelsToHeader();
    if (RecordingState != 0)
        returnToReview();
    else
        returnToLive();
}

void TMonitor12::returnToLive()
{
    setWindowTitle(liveCaption());
    SetPage(PageMonitora);
    btLaudo->setEnabled(true);
    cbSensibilidade->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
    SweepColumn = 0;
    // The ring is emptied and the display position set to the write position while acquisition is
    // stopped, so the sweep starts with new samples only. StartAcquisition must come after both.
    ClearSampleRing(LeadCount);
    DisplayIndex = WriteIndex.load();
    LayoutDrawing();
    StartAcquisition();
    Paused = 0;
}

// ---- storing and the windows of the exam ------------------------------------------------------

void TMonitor12::btCapVoltaClick()
{
    // The table lock waits of the whole command (the capture's save, the exam's end) share one
    // deadline: a station that holds a table costs "Encerrar Exame" its patience once.
    const platform::dbase::LockDeadline commandLocks;
    // Viewer mode skips the whole block, so closing stores nothing, deletes no recording and
    // writes no exam number.
    if (!ViewerMode) {
        ApplyStoreFirstRule();
        CopyLeadLabelsToHeader();
        if (RecordingState != 0)
            btFimAnaGravClick();
        // The recording's folder name is derived from the header, so this runs before ExamTime is
        // cleared.
        deleteOwnLocalRecording();
        ExamHeader.ExamTime[0] = '\0';
        if (ExamSource != 0)
            StretchPath[0] = '\0';
        else
            setField(LastExamNumber, fieldView(ExamHeader.ExamNumber), true);
        writeLastExamNumber();
    }
    if (!isVisible())
        return; // leaving the review of an opened exam closed the window already
    // If the close does not go through, the button's result 1 is taken back so that the window
    // stays open.
    if (!CloseWithResult(platform::ui::mrOk))
        SetModalResult(platform::ui::mrNone);
}

void TMonitor12::deleteOwnLocalRecording()
{
    if (!MainForm)
        return;
    // Without an exam id no table row can confirm that the recording belongs to this exam, so
    // nothing is deleted.
    const QByteArray idExame = fieldBytes(fieldView(ExamHeader.IdExame));
    if (idExame.isEmpty())
        return;
    const auto recorded = acquisition::examRecordingFolder(MainFormTables(), idExame);
    const QByteArray own = ExamFolderName(ExamHeader);
    // Only this exam's own recording: its row records one, under this exam's folder name.
    if (recorded && recorded->trimmed().compare(fromCp1252(own), Qt::CaseInsensitive) == 0)
        store::DeleteRecordingDir(fromCp1252(own));
}

void TMonitor12::edCapTituloExit()
{
    // The message boxes and the question below move the focus, which can bring the event filter
    // back here while the first call is still running.
    if (m_titleCheckRunning)
        return;
    m_titleCheckRunning = true;
    // Clears the flag on every way out, including the early returns, so the next rename is not
    // blocked.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done {m_titleCheckRunning};

    const QString text = edCapTitulo->currentText();
    const QString oldTitle = fieldText(ExamHeader.StretchTitle);
    // An unchanged title needs no work. An empty old title does not stop here even if the box is
    // empty too, so it still goes through the validity check.
    if (!oldTitle.isEmpty() && oldTitle == text)
        return;
    const QByteArray oldBytes = fieldBytes(fieldView(ExamHeader.StretchTitle));
    // Restores the old title in both the header and the box. The focus is set from a zero timer,
    // after the focus change now in progress has finished, as that change would otherwise take it
    // away again.
    auto giveBack = [&] {
        setFieldBytes(ExamHeader.StretchTitle, oldBytes);
        setTitleBox(oldBytes);
        QTimer::singleShot(0, edCapTitulo, [this] { edCapTitulo->setFocus(); });
    };
    if (!IsValidCaptureTitle(text)) {
        showCaptureError(this, uiText(TextBadTitle));
        giveBack();
        return;
    }
    // The header takes the new title before the tables are consulted, so from here the old one is
    // available only through oldTitle and oldBytes.
    setFieldBytes(ExamHeader.StretchTitle, toCp1252(text).left(25));
    if (!MainForm)
        return;
    const store::StoreTables tables = MainFormTables();
    const QByteArray idExame = fieldBytes(fieldView(ExamHeader.IdExame));
    const QString stretchPath = store::stretchPathText();
    // A row to rename exists when the capture has been saved, or when the exam has a nonzero
    // ExamSource and is not in review. Otherwise the title only waits in the header for the first
    // save.
    const bool renamesStoredRow = CaptureSaved != 0 || (ExamSource != 0 && RecordingState == 0);
    const auto found = acquisition::findStretchByTitle(tables, idExame, text);
    // Finding the capture's own row is no clash. Only another stretch with this title leads to the
    // question, and any answer but yes gives the old title back.
    if (found && !acquisition::isSameStretch(*found, CaptureSaved != 0, stretchPath)) {
        if (frmAltTexto->ShowModal() != platform::ui::mrYes) {
            giveBack();
            return;
        }
        // The replaced stretch loses its file first and then its row. A file that cannot be
        // removed is reported, but the replacement goes on.
        if (!found->arquivoNull) {
            const auto path = store::removalPath(store::examStorePlace(), found->arquivo);
            if (!path || !QFile::remove(*path))
                showCaptureError(this, uiText(TextStretchNotRemoved));
        }
        QString error;
        if (!acquisition::deleteStretchRow(tables, idExame, found->title, &error)
            && !error.isEmpty())
            showCaptureError(this, error);
    }
    // For a stored "A" renamed to an existing "B", the old B is deleted above, row A becomes B,
    // and the save then writes the stretch with the new title. An unsaved capture given a free
    // title writes nothing here.
    if (renamesStoredRow) {
        QString error;
        if (!acquisition::renameStretchRow(tables, idExame, oldTitle, text, &error)
            && !error.isEmpty())
            showCaptureError(this, error);
        SaveStretchWithRetry();
    } else if (found) {
        SaveStretchWithRetry(); // the other stretch is replaced: this capture takes its place
    }
}

void TMonitor12::btCapImprimirClick()
{
    // A print needs both an exam number and a patient name. If either is empty, the data form
    // opens first, and cancelling it cancels the print.
    if (fieldView(ExamHeader.ExamNumber).empty() || fieldView(ExamHeader.PatientName).empty()) {
        frmDadosExame->Mode = 3;
        if (frmDadosExame->ShowModal() != platform::ui::mrOk)
            return;
    }
    if (!EndCaptureStripSheet(this))
        return;
    int copies = 0;
    if (!RunCapturePrintDialog(this, &copies))
        return;
    // The capture is stored only after the print dialog is accepted, so a cancel leaves the store
    // unchanged.
    ApplyStoreFirstRule();
    const bool rows = ConfigRecord.WindowType != 0;
    const int first
        = (WriteIndex.load() + (rows ? CaptureOffsetRows : CaptureOffsetSeparate)) % RingLength;
    // A failed job was shown; the copies after it are not tried.
    for (int n = 0; n < std::max(copies, 1); ++n)
        if (!PrintCaptureTwelveLead(this, rows, first))
            break;
}

void TMonitor12::btCapLaudoClick()
{
    ApplyStoreFirstRule();
    openReport(true);
}

// Prepares the report file, runs the report window and acts on its result. The flag decides
// whether result 1 also deletes the exam's own recording: true from "Laudo", false from the
// measurement window.
void TMonitor12::openReport(bool resultOneDeletesRecording)
{
    if (fieldView(ExamHeader.IdExame).empty())
        EnsureIdExame(ExamHeader, "-----");
    // The exam's report file: the ".REP" of its folder read over the report, or named after
    // the exam when there is none yet.
    QString error;
    // Viewer mode writes nothing: no exam folder is made for the report.
    // The persons of the key's other exams (two stations of one acronym) never lend theirs.
    std::vector<store::ExamPerson> others;
    // In viewer mode, or without a main form, the list stays empty and the tables are not read.
    if (MainForm && ViewerMode == 0)
        others = store::keyOtherPersons(MainFormTables().tbPacientes, MainFormTables().tbExames,
                                        store::examPersonOf(ExamHeader).idExame, CurrentPatientId);
    const reports::ReportFileRule rule
        = reports::applyReportFileRule(&error, ViewerMode == 0, others);
    if (rule == reports::ReportFileRule::CannotOpen) {
        showCaptureError(this,
                         QStringLiteral("%1: \n%2 %3!")
                             .arg(uiText(TextTheFile), ReportFilePath, uiText(TextCannotBeOpened)));
        return;
    }
    if (rule == reports::ReportFileRule::Unsafe) {
        showCaptureError(this, error);
        return;
    }
    const int result = ShowReportWindow(this);
    switch (result) {
    case 1:
        // Leaving the review can already close this window, hence the isVisible test before
        // CloseWithResult below.
        if (RecordingState != 0)
            btFimAnaGravClick();
        if (resultOneDeletesRecording)
            deleteOwnLocalRecording();
        ExamHeader.ExamTime[0] = '\0';
        if (isVisible())
            CloseWithResult(platform::ui::mrOk);
        break;
    case 6:
        // Result 6 shows a stretch in place of the present capture. WriteIndex 0 makes the scroll
        // offsets count from the start of the ring, and the title and sensitivity are taken from
        // the header before the page is drawn.
        setWindowTitle(QStringLiteral("TALMO - %1").arg(store::stretchPathText()));
        WriteIndex = 0;
        LayoutDrawing();
        setTitleBox(fieldBytes(fieldView(ExamHeader.StretchTitle)));
        Sensitivity = store::sensitivityFor(ExamHeader);
        cbSensCap->setCurrentIndex(Sensitivity);
        ShowCapturePage();
        break;
    case 7:
        btCapNovaClick();
        break;
    default:
        break;
    }
}

void TMonitor12::btCapMedidasClick()
{
    // This way to the report does not call ApplyStoreFirstRule, unlike btCapLaudoClick.
    if (ShowMeasureWindow(this) == platform::ui::mrYes)
        openReport(false);
}

void TMonitor12::btSalvaBMPClick()
{
    const auto type = ChooseImageType(this);
    if (!type)
        return;
    // Type 7 is the bitmap choice; any other type is saved with bmp false.
    const bool bmp = *type == 7;
    ApplyStoreFirstRule();
    // The parts follow the cleaned exam number, as in "0000000123_Name_Title_3", where 3 is the
    // capture number.
    const QByteArray name = examFileBase({fieldBytes(fieldView(ExamHeader.PatientName)),
                                          fieldBytes(fieldView(ExamHeader.StretchTitle)),
                                          QByteArray::number(int(ExamHeader.CaptureNumber))});
    QString folder = store::outboxPlace();
    // If the exam's folder name cannot be joined to the outbox path, the dialog opens in the
    // outbox itself.
    if (ConfigRecord.TelemedMode == 1) // automatic telemedicine: the exam's outbox folder
        folder = platform::fs::checkedJoin(folder, fromCp1252(ExamFolderName(ExamHeader)))
                     .value_or(folder);
    const auto path = RunImageSaveDialog(this, fromCp1252(name), folder, bmp);
    if (!path)
        return;
    const bool rows = ConfigRecord.WindowType != 0;
    const int first
        = (WriteIndex.load() + (rows ? CaptureOffsetRows : CaptureOffsetSeparate)) % RingLength;
    SaveCaptureImage(this, bmp, rows, first, *path);
}

void TMonitor12::btCartaoClick()
{
    ShowPatientCard(this);
}

// ---- the live page's "Laudo": the stretch last stored, then its report -------------------------

void TMonitor12::btLaudoClick()
{
    if (!MainForm)
        return;
    const QByteArray id = fieldBytes(fieldView(ExamHeader.IdExame));
    const auto arquivo = acquisition::lastStoredStretch(MainFormTables(), id);
    if (!arquivo)
        return;
    // Both lookups come before the stop, so when there is no usable stored stretch the live sweep
    // simply goes on.
    if (!acquisition::stretchPathFromArquivo(*arquivo))
        return;
    StopAcquisition();
    Paused = 1;
    waitForWorkerAsleep(); // the stretch read next replaces the ring
    panEletrodo->hide();
    setWindowTitle(pageCaption(TextCapture));
    QString message;
    if (!acquisition::ReadStoredStretch(*arquivo, &message)) {
        showCaptureError(this, message);
        // The live sweep goes on: nothing was read.
        setWindowTitle(liveCaption());
        StartAcquisition();
        Paused = 0;
        return;
    }
    // The stretch came from the store, so it is marked as saved. Otherwise the store-first rule in
    // btCapLaudoClick could store it a second time.
    CaptureSaved = 1;
    // The stretch is read from the start of the ring, so the offsets chosen by ShowCapturePage
    // must count from 0.
    WriteIndex = 0;
    LayoutDrawing();
    setTitleBox(fieldBytes(fieldView(ExamHeader.StretchTitle)));
    Sensitivity = store::sensitivityFor(ExamHeader);
    cbSensCap->setCurrentIndex(Sensitivity);
    ShowCapturePage();
    btCapLaudoClick();
}
