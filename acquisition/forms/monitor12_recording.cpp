// The recording page and the recording review page of the monitoring window: starting,
// interrupting, resuming and ending a recording with its marks, the recording page's view
// controls, the review of the files page group by page group, block by block and mark by mark,
// the capture selection, the capture from the recording with its adjacent windows, and leaving
// the review.
#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/capture_store.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/recording_append.h"
#include "acquisition/recording_folder.h"
#include "acquisition/recording_review.h"
#include "acquisition/render/capture_views.h"
#include "acquisition/render/pixel_canvas.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/screen_colours.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/store_writers.h"
#include "store/stretch_save.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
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

// The item index is itself the value stored in Sensitivity, 0 to 2. Where the setting is above 2,
// the boxes fall back to item 1, "N", so this order must not change.
const char *const RecordingSensitivityItems[3] = {"N/2", " N ", "2N "};

QLabel *makeValuePanel(QWidget *parent, QFrame::Shadow shadow = QFrame::Sunken)
{
    auto *l = new QLabel(parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(shadow);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    return l;
}

// Sets the Window and Base roles together, and both text roles, so that one call colours a label
// as well as the plain text box, which paints from Base and Text. The automatic fill is needed for
// a label to paint its background at all.
void setColours(QWidget *w, const QColor &background, const QColor &text)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
}

QStringList leadLabels()
{
    QStringList labels;
    for (int k = 0; k < LeadCount; ++k)
        labels << fromCp1252(fieldView(ExamHeader.LeadLabels[k]));
    return labels;
}

// Reloads a lead box from the header's labels; an item outside the leads selects the first. The
// boxes are wired to activated, which fires only on a user's choice, so clearing and refilling
// here does not run their change handlers.
void refill(QComboBox *box, int item)
{
    box->clear();
    box->addItems(leadLabels());
    box->setCurrentIndex(item >= 0 && item < LeadCount ? item : 0);
}

// Zoom is the factor 1, 2 or 4 and the box holds items 0, 1 and 2: zoom 4 gives item 2, zoom 2
// gives item 1, and any other value shows as 1:1. zoomForItem is the inverse.
int zoomItem(int zoom)
{
    return zoom == 4 ? 2 : (zoom == 2 ? 1 : 0);
}

// With no item selected (-1) the factor is 1, so callers never get a zero zoom.
int zoomForItem(int item)
{
    return item == 1 ? 2 : (item == 2 ? 4 : 1);
}

// The elapsed texts of a capture taken at byte offset of the review's recording.
void setElapsedTexts(int32_t offset)
{
    // The offset is taken relative to the start of the page group on screen and ReviewPage places
    // that group in the block, so t counts from the start of the block. The exam's time adds the
    // second at which the block began. The subtraction is done in 64 bits.
    const int64_t t = ReviewSeconds(int64_t(offset) - ReviewPageOffset, ReviewPage);
    const QByteArray block = ElapsedText("Bl.", t);
    const QByteArray exam = ElapsedText("Ex.", t + RecordingBlockStartSeconds(CurrentBlock));
    setField(ExamHeader.BlockElapsedText, std::string_view(block.constData(), block.size()), true);
    setField(ExamHeader.ExamElapsedText, std::string_view(exam.constData(), exam.size()), true);
}

// The ring from the recording's files around byte offset: each channel from its own file, the
// 1280 samples before the offset when preRoll (else zeros there), then 12160 samples; slots past
// the end of a file are zero.
void readCaptureFromRecording(int32_t offset, bool preRoll)
{
    // Cleared first because the copies below may fill only part of each channel; without it,
    // samples of the previous capture would remain in the slots that a short read leaves out.
    ClearSampleRing();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (preRoll) {
            // Offsets are in bytes and counts in samples of two bytes, hence the factor 2: for
            // offset 5120 the pre-roll of 1280 samples starts at byte 2560. The caller must pass
            // preRoll as false when the offset is below 2560, or the read would start before the
            // file.
            const std::vector<int16_t> before
                = ReadRecordingSamples(ch, int64_t(offset) - 2 * CapturePreRoll, CapturePreRoll);
            std::copy_n(before.begin(), std::min<std::size_t>(before.size(), CapturePreRoll),
                        SampleRing[ch]);
        }
        const std::vector<int16_t> after
            = ReadRecordingSamples(ch, offset, CaptureRecordingSamples);
        // This part goes to slot CapturePreRoll even when there is no pre-roll, so the sample at
        // the chosen offset has the same slot in every capture. The capture page relies on that
        // when it sets its first scroll position. The min keeps a short read from copying past
        // what it returned.
        std::copy_n(after.begin(), std::min<std::size_t>(after.size(), CaptureRecordingSamples),
                    SampleRing[ch] + CapturePreRoll);
    }
}

// Blanks the measured values so that those of an earlier capture are not carried into a new one.
// The lengths are written out because sizeof on the loop's pointer would give the size of a
// pointer; they must follow the field sizes in ExamHeader.
void clearCaptureMeasurements()
{
    for (char *f :
         {ExamHeader.SystolicPressure, ExamHeader.DiastolicPressure, ExamHeader.HeartRate})
        std::memset(f, 0, 4);
    std::memset(ExamHeader.Rhythm, 0, sizeof ExamHeader.Rhythm);
    for (char *f : {ExamHeader.PDuration, ExamHeader.PRInterval, ExamHeader.QRSDuration,
                    ExamHeader.QTInterval, ExamHeader.AxisP, ExamHeader.AxisQRS})
        std::memset(f, 0, 5);
}

} // namespace

// ---- building and laying out the pages --------------------------------------------------------

void TMonitor12::buildRecordingPages()
{
    pageGravacao = new QWidget;
    pageGravacao->setObjectName(QStringLiteral("Gravacao"));
    pageAnalisaGrav = new QWidget;
    pageAnalisaGrav->setObjectName(QStringLiteral("Analisa_Grav"));
    Notebook->addWidget(pageGravacao);
    Notebook->addWidget(pageAnalisaGrav);

    // Recording page.
    panTiFCGrav = makeValuePanel(pageGravacao, QFrame::Raised);
    setColours(panTiFCGrav, Qt::black, QColor(0x00, 0xFF, 0x00));
    panTiFCGrav->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A child of the title panel, not of the page: its position in layoutRecordingPages is
    // relative to that panel.
    cbCFGrav = new QComboBox(panTiFCGrav);
    panFCGrav = makeValuePanel(pageGravacao);
    setColours(panFCGrav, Qt::black, QColor(0x00, 0xFF, 0x00));
    panFCGrav->setText(QStringLiteral("0"));
    gbGrav = new QGroupBox(pageGravacao);
    btJanGrav = new QPushButton(gbGrav);
    cbSensGrav = new QComboBox(gbGrav);
    cbVelGrav = new QComboBox(gbGrav);
    cbVelGrav->addItems({QStringLiteral("25"), QStringLiteral("50")});
    cbZoomGrav = new QComboBox(gbGrav);
    cbDerivGrav = new QComboBox(gbGrav);
    lblTExame = new QLabel(pageGravacao);
    pnTExame = makeValuePanel(pageGravacao);
    lblTBloco = new QLabel(pageGravacao);
    pnTBloco = makeValuePanel(pageGravacao);
    lblPaginas = new QLabel(QStringLiteral("Pag."), pageGravacao);
    pnPaginas = makeValuePanel(pageGravacao);
    lblMaximo = new QLabel(pageGravacao);
    lblBlocos = new QLabel(QStringLiteral("Blc."), pageGravacao);
    pnBlocos = makeValuePanel(pageGravacao);
    lblMarcas = new QLabel(pageGravacao);
    pnMarcas = makeValuePanel(pageGravacao);
    lblF1F12 = new QLabel(pageGravacao);
    lblF1F12->setAlignment(Qt::AlignCenter);
    pnGravando = makeValuePanel(pageGravacao, QFrame::Raised);
    setColours(pnGravando, QColor(0xC0, 0x00, 0x00), Qt::white);
    // Shown in place of pnGravando while the recording is interrupted. It takes no focus, so keys
    // pressed during the recording do not end up in a text box.
    mmGravInt = new QPlainTextEdit(pageGravacao);
    mmGravInt->setReadOnly(true);
    mmGravInt->setFocusPolicy(Qt::NoFocus);
    mmGravInt->setFrameShape(QFrame::Panel);
    setColours(mmGravInt, QColor(0xFF, 0xFF, 0x80), QColor(0x80, 0x00, 0x00));
    mmGravInt->hide();
    btInterInic = new QPushButton(pageGravacao);
    btFimGrav = new QPushButton(pageGravacao);

    // Review page.
    gbAnaGrav = new QGroupBox(pageAnalisaGrav);
    Label3 = new QLabel(gbAnaGrav);
    btRecuaBloco = new QPushButton(QStringLiteral("<"), gbAnaGrav);
    pnBloco = makeValuePanel(gbAnaGrav, QFrame::Raised);
    btAvancaBloco = new QPushButton(QStringLiteral(">"), gbAnaGrav);
    btRecuaPagina = new QPushButton(QStringLiteral("<"), gbAnaGrav);
    Panel1 = makeValuePanel(gbAnaGrav, QFrame::Raised);
    btAvancaPagina = new QPushButton(QStringLiteral(">"), gbAnaGrav);
    btMarcaAnt = new QPushButton(QStringLiteral("<"), gbAnaGrav);
    Panel2 = makeValuePanel(gbAnaGrav, QFrame::Raised);
    btProximaMarca = new QPushButton(QStringLiteral(">"), gbAnaGrav);
    lbTextoMarca = makeValuePanel(pageAnalisaGrav);
    lbTextoMarca->setWordWrap(true);
    cbSensAnaGrav = new QComboBox(pageAnalisaGrav);
    cbZoomAnaGrav = new QComboBox(pageAnalisaGrav);
    cbDerivAnaGrav = new QComboBox(pageAnalisaGrav);
    btImprimeGrav = new QPushButton(pageAnalisaGrav);
    btCapturaGrav = new QPushButton(pageAnalisaGrav);
    btAnalRR = new QPushButton(QStringLiteral("&An\u00e1lise RR"), pageAnalisaGrav);
    btAnalRR->hide(); // stored invisible: the analysis is not started from the window
    btFimAnaGrav = new QPushButton(pageAnalisaGrav);

    // The boxes of the two pages get the same items in the same order, so an index can be handed
    // from one page to the other, as showReview does with the zoom.
    for (QComboBox *box : {cbSensGrav, cbSensAnaGrav})
        for (const char *item : RecordingSensitivityItems)
            box->addItem(QString::fromLatin1(item));
    for (QComboBox *box : {cbZoomGrav, cbZoomAnaGrav})
        box->addItems({QStringLiteral("1:1"), QStringLiteral("1:2"), QStringLiteral("1:4")});
    // In a dialog a push button is auto-default and Enter may click it, which here could interrupt
    // or end a recording. The search goes down into the group boxes but finds only existing
    // buttons, so it must stay after their creation.
    for (QPushButton *b : pageGravacao->findChildren<QPushButton *>())
        b->setAutoDefault(false);
    for (QPushButton *b : pageAnalisaGrav->findChildren<QPushButton *>())
        b->setAutoDefault(false);

    // The boxes use activated rather than currentIndexChanged: the code sets their indexes in many
    // places to mirror the current settings, and those calls must not come back as user changes
    // that redraw or restart the sweep.
    connect(cbSensGrav, &QComboBox::activated, this, &TMonitor12::cbSensGravChange);
    connect(cbVelGrav, &QComboBox::activated, this, &TMonitor12::cbVelGravChange);
    connect(cbDerivGrav, &QComboBox::activated, this, &TMonitor12::cbDerivGravChange);
    connect(cbZoomGrav, &QComboBox::activated, this, &TMonitor12::cbZoomGravChange);
    connect(btJanGrav, &QPushButton::clicked, this, &TMonitor12::btJanGravClick);
    connect(cbCFGrav, &QComboBox::activated, this, &TMonitor12::cbCFGravChange);
    connect(btInterInic, &QPushButton::clicked, this, &TMonitor12::btInterInicClick);
    connect(btFimGrav, &QPushButton::clicked, this, &TMonitor12::btFimGravClick);
    connect(btAvancaPagina, &QPushButton::clicked, this, &TMonitor12::btAvancaPaginaClick);
    connect(btRecuaPagina, &QPushButton::clicked, this, &TMonitor12::btRecuaPaginaClick);
    connect(btAvancaBloco, &QPushButton::clicked, this, &TMonitor12::btAvancaBlocoClick);
    connect(btRecuaBloco, &QPushButton::clicked, this, &TMonitor12::btRecuaBlocoClick);
    connect(btProximaMarca, &QPushButton::clicked, this, &TMonitor12::btProximaMarcaClick);
    connect(btMarcaAnt, &QPushButton::clicked, this, &TMonitor12::btMarcaAntClick);
    connect(cbDerivAnaGrav, &QComboBox::activated, this, &TMonitor12::cbDerivAnaGravChange);
    connect(cbZoomAnaGrav, &QComboBox::activated, this, &TMonitor12::cbZoomAnaGravChange);
    connect(cbSensAnaGrav, &QComboBox::activated, this, &TMonitor12::cbSensAnaGravChange);
    connect(btImprimeGrav, &QPushButton::clicked, this, &TMonitor12::btImprimeGravClick);
    connect(btCapturaGrav, &QPushButton::clicked, this, &TMonitor12::btCapturaGravClick);
    connect(btAnalRR, &QPushButton::clicked, this, &TMonitor12::btAnalRRClick);
    connect(btFimAnaGrav, &QPushButton::clicked, this, &TMonitor12::btFimAnaGravClick);
}

// Places the controls of both pages from the side panel's measures, working downwards with y for
// the page and gy inside a group box. A new row must advance the matching counter, or the rows
// below will overlap it.
void TMonitor12::layoutRecordingPages()
{
    const auto [content, row, button, gap, fontPixels, large, small, bold] = sidePanelMetrics();
    // The small font goes to all child widgets first; the bold and the heart rate fonts below then
    // replace it on a few of them, so the order matters.
    for (QWidget *page : {pageGravacao, pageAnalisaGrav})
        for (QWidget *w : page->findChildren<QWidget *>())
            w->setFont(small);
    for (QWidget *w : {static_cast<QWidget *>(gbGrav), static_cast<QWidget *>(gbAnaGrav),
                       static_cast<QWidget *>(pnGravando), static_cast<QWidget *>(panTiFCGrav),
                       static_cast<QWidget *>(lbTextoMarca)})
        w->setFont(bold);
    QFont rate = panFC->font();
    panFCGrav->setFont(rate);

    // The box is ten pixels narrower than the panel, within limits. For a content width of 150,
    // 140 is raised to 141, which leaves 125 for inner and 4 for left; a width of 200 is held at
    // 170 unless the large layout allows 230.
    const int boxWidth = std::clamp(content - 10, 141, large ? 230 : 170);
    const int inner = boxWidth - 16;
    const int left = (content - boxWidth) / 2;
    const int infoLeft = std::max(0, (content - 141) / 2);
    const int half = (inner - gap) / 2;

    // Recording page: the heart rate, the view controls, the times and counters, the commands.
    const int titleHeight = row + 4;
    const int comboWidth = large ? 58 : 52;
    panTiFCGrav->setGeometry(infoLeft, 0, 141, titleHeight);
    panTiFCGrav->setIndent(4);
    cbCFGrav->setGeometry(141 - comboWidth - 3, 2, comboWidth, titleHeight - 4);
    const int rateHeight = large ? 90 : 74;
    panFCGrav->setGeometry(infoLeft, titleHeight, 141, rateHeight);
    int y = titleHeight + rateHeight + gap;
    int gy = fontPixels + 8;
    btJanGrav->setGeometry(8, gy, inner, button);
    gy += button + gap;
    cbSensGrav->setGeometry(8, gy, half, row);
    cbVelGrav->setGeometry(8 + half + gap, gy, inner - half - gap, row);
    // Zoom and speed share one place because only one of them is shown at a time: zoom for the
    // single-lead window type, speed for the others. See btJanGravClick.
    cbZoomGrav->setGeometry(cbVelGrav->geometry());
    gy += row + gap;
    cbDerivGrav->setGeometry(8, gy, inner, row);
    gy += row + gap;
    gbGrav->setGeometry(left, y, boxWidth, gy);
    y += gy + gap;
    const int label = inner / 2;
    // Lays out one name and value row at the current y and moves y past it, so the order of the
    // calls is the order on the screen.
    auto pair = [&](QLabel *name, QLabel *value) {
        name->setGeometry(left + 8, y, label, row);
        value->setGeometry(left + 8 + label, y, inner - label, row);
        y += row + 2;
    };
    pair(lblTExame, pnTExame);
    pair(lblTBloco, pnTBloco);
    pair(lblPaginas, pnPaginas);
    lblMaximo->setGeometry(left + 8 + label, y, inner - label, fontPixels + 4);
    lblMaximo->setAlignment(Qt::AlignCenter);
    y += fontPixels + 6;
    pair(lblBlocos, pnBlocos);
    pair(lblMarcas, pnMarcas);
    y += gap;
    lblF1F12->setGeometry(left, y, boxWidth, fontPixels + 6);
    y += fontPixels + 6 + gap;
    pnGravando->setGeometry(left + 8, y, inner, button + 6);
    // Takes the same place as pnGravando, since the two are shown in turn; y then advances by the
    // height of this box.
    mmGravInt->setGeometry(left + 8, y, inner, 2 * (fontPixels + 6) + 8);
    y += 2 * (fontPixels + 6) + 8 + 2 * gap;
    btInterInic->setGeometry(left + 8, y, inner, button);
    y += button + gap;
    btFimGrav->setGeometry(left + 8, y, inner, button);

    // Review page: the steps, the mark text, the view controls, the commands.
    gy = fontPixels + 8;
    Label3->setGeometry(8, gy, inner, fontPixels + 4);
    gy += fontPixels + 4 + gap;
    const int arrow = large ? 32 : 26;
    for (auto [back, panel, forward] : {std::tuple {btRecuaBloco, pnBloco, btAvancaBloco},
                                        std::tuple {btRecuaPagina, Panel1, btAvancaPagina},
                                        std::tuple {btMarcaAnt, Panel2, btProximaMarca}}) {
        back->setGeometry(8, gy, arrow, button);
        panel->setGeometry(8 + arrow + 2, gy, inner - 2 * arrow - 4, button);
        // The forward arrow is set from the right edge and the panel takes what is left, with 2
        // pixels on each side. With inner 125 and arrow 26, the back arrow ends at 34, the panel
        // runs from 36 to 105 and the forward arrow starts at 107.
        forward->setGeometry(8 + inner - arrow, gy, arrow, button);
        gy += button + gap;
    }
    gbAnaGrav->setGeometry(left, 0, boxWidth, gy);
    y = gy + gap;
    lbTextoMarca->setGeometry(left, y, boxWidth, 2 * row);
    y += 2 * row + 2 * gap;
    cbSensAnaGrav->setGeometry(left + 8, y, half, row);
    cbZoomAnaGrav->setGeometry(left + 8 + half + gap, y, inner - half - gap, row);
    y += row + gap;
    cbDerivAnaGrav->setGeometry(left + 8, y, inner, row);
    y += row + 3 * gap;
    for (QPushButton *b : {btImprimeGrav, btCapturaGrav, btAnalRR}) {
        b->setGeometry(left + 8, y, inner, button);
        // A hidden button gets a place but uses up no height, so "Fim" moves up. isHidden tells
        // whether the button itself was hidden; isVisible would be false for all three while their
        // page is not on screen.
        if (!b->isHidden())
            y += button + gap;
    }
    y += 2 * gap;
    btFimAnaGrav->setGeometry(left + 8, y, inner, button);
}

// ---- the recording commands --------------------------------------------------------------------

namespace {

// Bundles what the recording functions need from the window, so that they can stop the device,
// show messages and change page without knowing the form. The hooks hold a bare pointer to the
// window and must not outlive it; they are built anew for each command.
RecordingHooks recordingHooks(TMonitor12 *window)
{
    RecordingHooks h;
    h.stopAcquisition = [] { StopAcquisition(); };
    h.startAcquisition = [] { StartAcquisition(); };
    h.setPaused = [](bool paused) { TMonitor12::Paused = paused ? 1 : 0; };
    h.wait = [](int ms) {
        // Keeps serving the thread's synchronised step (it returns at once while paused).
        QElapsedTimer t;
        t.start();
        // The body runs before the test, so even a wait of 0 serves the event queue once. User
        // input is left out, so no click can start another command in the middle of a recording
        // step.
        do
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        while (t.elapsed() < ms);
    };
    h.message = [window](const RecordingMessage &message) {
        platform::ui::messageBox(window, RecordingMessageText(message), uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
    };
    h.showReview = [window](bool windowTypeChanged) {
        window->SetPage(TMonitor12::PageAnalisaGrav);
        window->lbTextoMarca->clear();
        window->panEletrodo->hide();
        // The drawing area is laid out again before ShowReviewPage, because the page is drawn into
        // the image that the layout leaves.
        if (windowTypeChanged)
            window->LayoutDrawing();
        refill(window->cbDerivAnaGrav, DisplayedLead);
        window->cbZoomAnaGrav->setCurrentIndex(window->cbZoomGrav->currentIndex());
        window->cbSensAnaGrav->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
        window->ShowReviewPage();
    };
    // Enters the recording in the tables. In network mode the notice is painted at once with
    // repaint, because the call that follows holds the event loop and an ordinary update would
    // come only after it. Without a main form nothing is registered.
    h.registerRecording = [](const QString &folderName) {
        const bool network = ConfigRecord.NetworkMode != 0 && frmAvisoRede;
        if (network) {
            frmAvisoRede->Show();
            frmAvisoRede->repaint();
        }
        if (MainForm)
            RegisterRecording(folderName);
        if (network)
            frmAvisoRede->Hide();
    };
    return h;
}

} // namespace

// Starts a recording and sets up its page. A refusal leaves the window untouched, and the
// Reviewing outcome goes straight to the review page; only the remaining case installs the
// RecordingAppend callbacks and resets the counters.
void TMonitor12::btGravaClick()
{
    const RecordingStartResult r = StartRecording(recordingHooks(this));
    if (r.outcome == RecordingStartOutcome::Refused)
        return;
    if (r.outcome == RecordingStartOutcome::Reviewing) {
        recordingHooks(this).showReview(r.windowTypeChanged);
        return;
    }
    KeepStoredExamNumber(); // the recording's folder holds the exam now
    RecordingAppend.showPages
        = [this](int16_t pages) { pnPaginas->setText(QStringLiteral("%1 ").arg(pages, 4)); };
    // The exam's time is refreshed on every call, the block's only while recording runs, so during
    // an interruption the panel keeps the last time of the block.
    RecordingAppend.showTimes = [this] {
        pnTExame->setText(RecordingTimeText(RecordingExamSeconds()));
        if (RecordingRunning)
            pnTBloco->setText(RecordingTimeText(RecordingBlockSeconds()));
    };
    RecordingAppend.pageLimitReached = [this] {
        // Ends after the current synchronised step, as "Fim" does.
        QTimer::singleShot(0, this, &TMonitor12::btFimGravClick);
    };

    setWindowTitle(pageCaption(TextRecording));
    SetPage(PageGravacao);
    StretchPath[0] = '\0';
    // Both lead boxes start on the heart rate lead and DisplayedLead is set to it below, so that
    // the boxes and the trace agree from the first sweep.
    refill(cbCFGrav, HeartRateLead);
    refill(cbDerivGrav, HeartRateLead);
    cbZoomGrav->setCurrentIndex(cbZoom->currentIndex());
    cbSensGrav->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
    DisplayedLead = HeartRateLead;
    lblMaximo->setText(QStringLiteral("(m\u00e1x.%1)").arg(PageLimit, 4));
    pnTExame->setText(QStringLiteral("00:00:00"));
    pnTBloco->setText(QStringLiteral("00:00:00"));
    pnMarcas->setText(QStringLiteral("0"));
    pnBlocos->setText(QStringLiteral("1"));
    pnPaginas->setText(QStringLiteral("0 "));
    // Item 0 is "25" and SweepSpeed 0 is the same speed; the two are reset together so that the
    // hidden box does not disagree with the sweep when btJanGravClick shows it again.
    cbVelGrav->setCurrentIndex(0);
    cbVelGrav->hide();
    SweepSpeed = 0;
    for (QWidget *w : {cbSensGrav, cbDerivGrav, cbZoomGrav})
        w->show();
    // The start may leave the recording not running. The page then opens in its interrupted state,
    // with the button offering to start, exactly as btInterInicClick leaves it after an
    // interruption.
    const bool running = RecordingRunning != 0;
    btInterInic->setText(uiText(running ? TextInterrupt : 207));
    lblF1F12->setVisible(running);
    pnGravando->setVisible(running);
    mmGravInt->setVisible(!running);
    LayoutDrawing();
}

// One button both interrupts and resumes; the outcome returned, not the button's text, decides
// which state is shown. Any other outcome leaves the page as it was.
void TMonitor12::btInterInicClick()
{
    const RecordingBlockResult r = InterruptOrResumeRecording(recordingHooks(this));
    if (r.outcome == RecordingBlockOutcome::Interrupted) {
        btInterInic->setText(uiText(207)); // "&Inicia Gravação"
        lblF1F12->hide();
        pnGravando->hide();
        mmGravInt->show();
    } else if (r.outcome == RecordingBlockOutcome::Resumed) {
        btInterInic->setText(uiText(TextInterrupt));
        lblF1F12->show();
        pnGravando->show();
        mmGravInt->hide();
        // CurrentBlock counts from 0 and the panel from 1: resuming into block index 1 shows 2,
        // following the 1 set when the recording began.
        pnBlocos->setText(QStringLiteral("%1").arg(CurrentBlock + 1, 2));
    }
}

// Reached from the button and, through a zero timer, from the page limit. Only state 1 goes on to
// EndRecording; in any other state the call just shows the review page.
void TMonitor12::btFimGravClick()
{
    SetPage(PageAnalisaGrav);
    lbTextoMarca->clear();
    if (RecordingState != 1)
        return;
    (void)EndRecording(recordingHooks(this));
}

// The counter on the page changes only when the mark was really added, so a rejected key leaves
// the number shown equal to the marks held.
void TMonitor12::addMark(int key)
{
    if (AddRecordingMark(key, recordingHooks(this)) == RecordingMarkOutcome::Added)
        pnMarcas->setText(QStringLiteral("%1").arg(MarkCount, 2));
}

// ---- the recording page's view controls --------------------------------------------------------

void TMonitor12::cbSensGravChange()
{
    const int item = cbSensGrav->currentIndex();
    if (item < 0 || item > 2)
        return;
    Sensitivity = uint8_t(item);
    // The gain text in the exam header is rewritten with each change of Sensitivity, so that the
    // header states the gain in use. cbSensAnaGravChange keeps the same rule in the review.
    setField(ExamHeader.GainText, GainTextFor(Sensitivity), true);
}

void TMonitor12::cbVelGravChange()
{
    SweepSpeed = cbVelGrav->currentText() == QLatin1String("50") ? 1 : 0;
}

void TMonitor12::cbDerivGravChange()
{
    const int item = cbDerivGrav->currentIndex();
    if (item >= 0 && item < LeadCount)
        DisplayedLead = uint8_t(item);
}

void TMonitor12::cbZoomGravChange()
{
    const int16_t zoom = int16_t(zoomForItem(cbZoomGrav->currentIndex()));
    // Choosing the zoom already in use must not wipe the running sweep. On a real change the image
    // is cleared first, since columns drawn at the old scale would otherwise stand beside the new
    // ones.
    if (zoom == Zoom)
        return;
    Zoom = zoom;
    imDraw->image().fill(acquisition::rgbFromColour(ScreenBackgroundColour));
    imDraw->update();
    RestartSweep();
}

void TMonitor12::btJanGravClick()
{
    if (frmJanela->ShowModal() != platform::ui::mrOk)
        return;
    // Window type 2 shows a single lead, so the lead and zoom boxes apply; the other types show
    // the speed box instead. Speed and zoom occupy the same rectangle and must never be visible
    // together.
    const bool single = ConfigRecord.WindowType == 2;
    cbVelGrav->setVisible(!single);
    cbSensGrav->show();
    cbDerivGrav->setVisible(single);
    cbZoomGrav->setVisible(single);
    LayoutDrawing();
    RestartSweep();
}

void TMonitor12::cbCFGravChange()
{
    const int item = cbCFGrav->currentIndex();
    if (item < 0)
        return;
    SetHeartRateLead(uint8_t(item));
    // The other heart rate lead box follows, so both name the same lead after the page changes.
    cbCanalFreq->setCurrentIndex(item);
}

// ---- the review page ---------------------------------------------------------------------------

void TMonitor12::ShowReviewPage()
{
    // A block index outside the table falls back to block 0, so that the page count below is never
    // read from beyond RecordingBlocks.
    const int block = CurrentBlock >= 0 && CurrentBlock < RecordingBlockCapacity ? CurrentBlock : 0;
    const ReviewView view {Zoom,
                           block,
                           ReviewPage,
                           int(RecordingBlocks[block].Pages),
                           ReviewPageOffset,
                           SelectionOffset,
                           DisplayedLead};
    const SelectionLabel label = DrawRecordingPage(imDraw->image(), view, ReadRecordingSamples);
    const QColor background(acquisition::rgbFromColour(ScreenBackgroundColour));
    setColours(pnTSelec, background, ScreenBackgroundColour == 0xFFFFFF ? Qt::black : Qt::white);
    if (label.visible) {
        pnTSelec->setText(label.text);
        pnTSelec->adjustSize();
        // The label is a widget laid over the image, and its corner comes in image coordinates, so
        // the image's own position is added: with imDraw at (10, 20), a corner at (100, 5) puts
        // the label at (110, 25).
        pnTSelec->move(imDraw->pos() + label.topLeft);
        pnTSelec->show();
        pnTSelec->raise();
    } else {
        pnTSelec->hide();
    }
    imDraw->update();
}

void TMonitor12::SelectCaptureWindow(int x, int y)
{
    const int block = CurrentBlock >= 0 && CurrentBlock < RecordingBlockCapacity ? CurrentBlock : 0;
    ReviewView view {Zoom,
                     block,
                     ReviewPage,
                     int(RecordingBlocks[block].Pages),
                     ReviewPageOffset,
                     SelectionOffset,
                     DisplayedLead};
    pnTSelec->hide();
    // Drawing the box a second time at the same place removes it, so view must still hold the old
    // offset here. Changing SelectionOffset without redrawing the page would make this call leave
    // a stray box instead of erasing one.
    DrawSelectionBox(imDraw->image(), view); // erases the box where it stood
    SelectionOffset = SelectionOffsetForClick(view, x, y);
    view.selectionOffset = SelectionOffset;
    const SelectionLabel label = DrawSelectionBox(imDraw->image(), view);
    if (label.visible) {
        pnTSelec->setText(label.text);
        pnTSelec->adjustSize();
        pnTSelec->move(imDraw->pos() + label.topLeft);
        pnTSelec->show();
        pnTSelec->raise();
    }
    imDraw->update();
    // The selection was placed by hand, so the text of a mark visited earlier no longer belongs to
    // it.
    lbTextoMarca->clear();
}

// As in the other page and block steps, a false result means that there is nowhere to go, and the
// page and the mark text stay. After a move the text is cleared, because the new position was not
// reached through a mark.
void TMonitor12::btAvancaPaginaClick()
{
    if (ReviewNextPage()) {
        ShowReviewPage();
        lbTextoMarca->clear();
    }
}

void TMonitor12::btRecuaPaginaClick()
{
    if (ReviewPreviousPage()) {
        ShowReviewPage();
        lbTextoMarca->clear();
    }
}

void TMonitor12::btAvancaBlocoClick()
{
    if (ReviewNextBlock()) {
        ShowReviewPage();
        lbTextoMarca->clear();
    }
}

void TMonitor12::btRecuaBlocoClick()
{
    if (ReviewPreviousBlock()) {
        ShowReviewPage();
        lbTextoMarca->clear();
    }
}

// While recording, MarkCount is the number of marks; in the review it is the index of the current
// mark, moved by the step functions and used here to fetch the text. The review starts it at -1,
// for no mark.
void TMonitor12::btProximaMarcaClick()
{
    if (ReviewNextMark()) {
        ShowReviewPage();
        lbTextoMarca->setText(RecordingMarkText(MarkCount));
    }
}

void TMonitor12::btMarcaAntClick()
{
    if (ReviewPreviousMark()) {
        ShowReviewPage();
        lbTextoMarca->setText(RecordingMarkText(MarkCount));
    }
}

void TMonitor12::cbDerivAnaGravChange()
{
    const int item = cbDerivAnaGrav->currentIndex();
    if (item < 0 || item >= LeadCount)
        return;
    DisplayedLead = uint8_t(item);
    ShowReviewPage();
}

void TMonitor12::cbSensAnaGravChange()
{
    const int item = cbSensAnaGrav->currentIndex();
    if (item < 0 || item > 2)
        return;
    Sensitivity = uint8_t(item);
    setField(ExamHeader.GainText, GainTextFor(Sensitivity), true);
    ShowReviewPage();
}

void TMonitor12::cbZoomAnaGravChange()
{
    // Takes the box's item, not the zoom factor, unlike the recording page, which converts it with
    // zoomForItem. The page is redrawn only when the call reports a change.
    if (ReviewSetZoom(cbZoomAnaGrav->currentIndex()))
        ShowReviewPage();
}

void TMonitor12::btImprimeGravClick()
{
    PrintRecordingWindow(this);
}

void TMonitor12::btAnalRRClick()
{
    // The review's files are closed before the analysis runs and opened again after it. The review
    // then starts over at its first position, with no current mark.
    CloseRecordingFiles();
    RunRRAnalysis(this, 0);
    (void)OpenRecordingFilesForReading(recordingHooks(this));
    MarkCount = -1;
    CurrentBlock = 0;
    ReviewPage = 1;
    ReviewPageOffset = 0;
    SelectionOffset = 0;
    ShowReviewPage();
}

// Opens the review from its beginning; returnToReview is the one that keeps the position.
void TMonitor12::startReview()
{
    setWindowTitle(QStringLiteral("TALMO - %1 : %2")
                       .arg(uiText(TextRecording),
                            fromCp1252(RecordingFolderNameText()).leftJustified(20, u' ', true))
                   + simulatorMark());
    SetPage(PageAnalisaGrav);
    lbTextoMarca->clear();
    // The review draws one lead, so it forces window type 2. The layout must follow the change and
    // come before the drawing.
    ConfigRecord.WindowType = 2;
    LayoutDrawing();
    refill(cbDerivAnaGrav, DisplayedLead);
    cbZoomAnaGrav->setCurrentIndex(zoomItem(Zoom));
    cbSensAnaGrav->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
    // Blocks count from 0 but pages from 1, so this is the first page of the first block, with the
    // selection at the start of the file. -1 means that no mark is current.
    MarkCount = -1;
    CurrentBlock = 0;
    ReviewPage = 1;
    ReviewPageOffset = 0;
    SelectionOffset = 0;
    ShowReviewPage();
}

// Comes back from the capture page when the close query refuses to leave a recording. Block, page
// and selection are kept, so the user finds the same place.
void TMonitor12::returnToReview()
{
    CopyLeadLabelsToHeader();
    SetPage(PageAnalisaGrav);
    lbTextoMarca->clear();
    cbSensAnaGrav->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
    // btCapturaGravClick switched to window type 1 for the capture page, so the review usually has
    // to switch back and lay out the drawing again.
    if (ConfigRecord.WindowType != 2) {
        ConfigRecord.WindowType = 2;
        LayoutDrawing();
    }
    ShowReviewPage();
}

// Leaves the review for the live page. A recording opened from the exam list has no live exam to
// return to and closes the window; a new exam goes back to its sweep.
void TMonitor12::btFimAnaGravClick()
{
    pnTSelec->hide();
    SetPage(PageMonitora);
    btLaudo->setEnabled(true);
    setWindowTitle(liveCaption());
    bool closeWindow = false;
    if (RecordingState == 2) {
        (void)ReloadWindowTypeAndMarks(); // a missing "TALMO.DAT" leaves the record as it is
        for (char *f : {ExamHeader.StretchTitle})
            std::memset(f, 0, sizeof ExamHeader.StretchTitle);
        std::memset(ExamHeader.BlockElapsedText, 0, sizeof ExamHeader.BlockElapsedText);
        std::memset(ExamHeader.ExamElapsedText, 0, sizeof ExamHeader.ExamElapsedText);
        // Must be 0 before close() below: FormCloseQuery refuses to close the window while a
        // recording is held.
        RecordingState = 0;
        // The files are closed before the folder is deleted, since Windows does not delete a file
        // that is open in the usual way.
        CloseRecordingFiles();
        if (ExamSource != 0) {
            // The local copy of a recording opened from the exam list goes with its review.
            const QByteArray name = RecordingFolderNameText();
            // Without a name there is no particular folder to delete, so the call is skipped.
            if (!name.isEmpty())
                store::DeleteRecordingDir(fromCp1252(name));
            std::memset(RecordingFolderName, 0, sizeof RecordingFolderName);
            closeWindow = true;
        } else {
            // The settings may have been changed in the recording or the review, so the live
            // page's boxes are set to the current values.
            cbZoom->setCurrentIndex(zoomItem(Zoom));
            cbVelocidade->setCurrentIndex(SweepSpeed == 1 ? 1 : 0);
            cbSensibilidade->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
            SweepColumn = 0;
            ClearSampleRing(LeadCount);
            // The display starts level with the writer, so the sweep shows new samples and does
            // not first run through the cleared ring. This is set before acquisition restarts and
            // moves WriteIndex on.
            DisplayIndex = WriteIndex.load();
            StartAcquisition();
            Paused = 0;
            // With this at 0 and nothing stored, the close query on the live page lets the window
            // go without its question.
            ExamHasCapture = 0;
        }
    }
    // The single-lead type belongs to the recording and the review; the live page gets type 1
    // instead, while a lower type is kept.
    if (ConfigRecord.WindowType > 1)
        ConfigRecord.WindowType = 1;
    LayoutDrawing();
    // Left to the end, so that the page, the state and the layout are settled when the close query
    // runs.
    if (closeWindow)
        close();
}

// ---- the capture from the recording
// --------------------------------------------------------------

void TMonitor12::btCapturaGravClick()
{
    // The pre-roll is read only when 1280 samples, or 2560 bytes, lie before the selection: offset
    // 2560 reads from byte 0, while offset 2000 leaves the pre-roll slots at zero.
    readCaptureFromRecording(SelectionOffset, SelectionOffset >= 2 * CapturePreRoll);
    ++CaptureCounter;
    ExamHeader.CaptureNumber = CaptureCounter;
    // Marks the capture as unsaved, which makes the close query offer to save it. If the user
    // declines, the query takes back the number added to CaptureCounter above.
    CaptureSaved = 0;

    QByteArray title;
    if (SelectionAtMark()) {
        // A selection standing on a mark takes the mark's text as its title, cut to 25 bytes,
        // which are 25 characters in this code page. If the exam already has a stretch of that
        // title, the capture number is worked in to tell them apart.
        title = toCp1252(RecordingMarkText(MarkCount)).left(25);
        if (MainForm
            && acquisition::findStretchByTitle(
                MainFormTables(),
                QByteArray(fieldView(ExamHeader.IdExame).data(),
                           qsizetype(fieldView(ExamHeader.IdExame).size())),
                fromCp1252(title)))
            title = NumberedCaptureTitle(title, CaptureCounter);
    } else {
        title = DefaultCaptureTitle(CaptureCounter, toCp1252(uiText(TextElectrocardiogram)));
    }
    setField(ExamHeader.StretchTitle, std::string_view(title.constData(), title.size()), true);
    setElapsedTexts(SelectionOffset);

    // The ring was filled from slot 0 in time order, not by the live writer, so the index is reset
    // to make the oldest sample the first.
    WriteIndex = 0;
    ConfigRecord.WindowType = 1;
    btCapAdjacente->show();
    btCapVoltaAdjacente->show();
    LayoutDrawing();
    SetPage(PageCaptura);
    layoutCapturePage();
    pnTSelec->hide();
    // The adjacent-window buttons move this copy and leave SelectionOffset alone, so going back to
    // the review finds the selection where it was.
    CaptureFileOffset = SelectionOffset;
    cbCapVel->setCurrentIndex(0);
    CaptureSpeed50 = 0;
    CaptureOffsetSeparate = 6720;
    // Scrolls past the pre-roll, so the view opens on the selected sample, which always sits at
    // slot CapturePreRoll.
    CaptureOffsetRows = CapturePreRoll;
    setCaptureScroll(CaptureOffsetRows);

    // Cursors placed on an earlier capture would point at unrelated samples here, so all positions
    // are undone and the count starts again.
    std::fill(std::begin(CursorPositions), std::end(CursorPositions), CursorUndone);
    CursorsEnabled = 1;
    CursorCount = 0;
    DrawCaptureView();
    setTitleBox(title);
    cbSensCap->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);

    // The event position and the measurements describe the previous capture, so they are reset
    // before this one can be saved.
    ExamHeader.EventPosition = EventPositionNone;
    ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
    clearCaptureMeasurements();
}

// Slides the capture to the next window of the same block. An unsaved capture keeps its number and
// title and only its samples and times change; after a save, beginNewCapture runs first.
void TMonitor12::btCapAdjacenteClick()
{
    if (CaptureSaved)
        beginNewCapture();
    // Steps are in bytes: 17280 bytes are 8640 samples, half of that at speed 50. Since 12160
    // samples are read from the offset onwards, neighbouring windows overlap, by 3520 samples at
    // the slower speed.
    const int32_t step = CaptureSpeed50 ? 8640 : 17280;
    const int block = CurrentBlock >= 0 && CurrentBlock < RecordingBlockCapacity ? CurrentBlock : 0;
    // Finds the page on which the new window would start and stops if the block has no such page.
    // If the new offset lies one and a half pages past ReviewPageOffset and ReviewPage is 3, the
    // result is 1 + 3 = 4, so the block needs at least 4 pages.
    if ((int64_t(CaptureFileOffset) + step - ReviewPageOffset) / AdjacentPageBytes + ReviewPage
        > RecordingBlocks[block].Pages)
        return;
    CaptureFileOffset += step;
    // After a step forward the offset is at least 8640 bytes, more than the 2560 that the pre-roll
    // takes, so it can always be read.
    readCaptureFromRecording(CaptureFileOffset, true);
    setElapsedTexts(CaptureFileOffset);
    WriteIndex = 0;
    DrawCaptureView();
}

void TMonitor12::btCapVoltaAdjacenteClick()
{
    if (CaptureSaved)
        beginNewCapture();
    const int32_t step = CaptureSpeed50 ? 8640 : 17280;
    // Distance in bytes from the start of the block to the current window; ReviewPage counts from
    // 1, hence the minus one. The product is formed in 64 bits so that a long block does not
    // overflow it.
    const int64_t d = int64_t(ReviewPage - 1) * AdjacentPageBytes
        + (int64_t(CaptureFileOffset) - ReviewPageOffset);
    // A step back must not leave the block. In block 0 with the window 10000 bytes in, speed 25
    // needs 17280 and nothing moves, while speed 50 needs 8640 and goes to 1360.
    if (d < step)
        return;
    CaptureFileOffset -= step;
    // Near the start of the file there is no room for the pre-roll: at offset 1360 its slots stay
    // at zero and only the samples from the offset onwards are read.
    readCaptureFromRecording(CaptureFileOffset, CaptureFileOffset > 2 * CapturePreRoll);
    setElapsedTexts(CaptureFileOffset);
    WriteIndex = 0;
    DrawCaptureView();
}
