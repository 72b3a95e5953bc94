#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/capture_store.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/mon_thread.h"
#include "acquisition/render/live_sweep.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "platform/ui/ui_util.h"
#include "reports/forms/frm_aviso2.h"
#include "reports/forms/frm_report.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/list_fill.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/screen_colours.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/store_writers.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstring>

TMonitor12 *Monitor12 = nullptr;
MonitorFlag TMonitor12::Running {0};
MonitorFlag TMonitor12::Paused {0};

namespace {

constexpr int SidePanelBase[6] = {161, 193, 193, 268, 268, 340};
constexpr int InfoBoxWidth = 141; // panFC, panTiFC and panEletrodo
const char *const SensitivityItems[3] = {"N/2", " N ", "2N "};

// Sizes of the side panel's controls by screen class.
struct SideMetrics
{
    int rowHeight;
    int buttonHeight;
    int gap;
    int fontPixels;
    int logoHeight;
    int heartRateHeight;
};

SideMetrics sideMetrics(int screenClass)
{
    if (screenClass >= 3)
        return {26, 32, 8, 13, 52, 90};
    return {22, 26, 4, 11, 36, 74};
}

QString leadLabel(int lead)
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(ExamHeader.LeadLabels[lead]));
}

void setPanelColours(QWidget *w, const QColor &background, const QColor &text)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
}

QLabel *makePanel(QWidget *parent, QFrame::Shadow shadow = QFrame::Raised)
{
    auto *l = new QLabel(parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(shadow);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    return l;
}

// The maker's mark of the information panel, drawn once.
QPixmap makerLogo(int width, int height)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, width - 2, height - 2);
    p.setPen(QPen(QColor(0x10, 0x30, 0x70), 1.5));
    p.setBrush(QColor(0xF4, 0xF8, 0xFF));
    p.drawRoundedRect(box, height * 0.18, height * 0.18);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(int(height * 0.5));
    p.setFont(f);
    p.setPen(QColor(0x10, 0x30, 0x70));
    p.drawText(QRectF(box.left() + height * 0.2, box.top(), box.width() * 0.5, box.height()),
               Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ZUV"));
    p.setPen(QPen(QColor(0xC0, 0x10, 0x10), std::max(1.5, height * 0.06)));
    const double x0 = box.left() + box.width() * 0.55;
    const double w = box.width() * 0.4;
    const double mid = box.center().y();
    const QPointF beat[] = {{x0, mid},
                            {x0 + w * 0.30, mid},
                            {x0 + w * 0.40, mid - height * 0.30},
                            {x0 + w * 0.52, mid + height * 0.25},
                            {x0 + w * 0.62, mid},
                            {x0 + w, mid}};
    p.drawPolyline(beat, 6);
    return pm;
}

} // namespace

MonitorWindowSize MonitorWindowSizeFor(int screenWidth, int screenHeight)
{
    const int w = screenWidth;
    const int h = screenHeight;
    MonitorWindowSize s {};
    s.screenClass = ScreenClassForHeight(h);
    switch (s.screenClass) {
    case 5:
        s = {5, w - 2, 1200, w >= 1601 ? (w - 1601) / 2 : 0, 0};
        break;
    case 3:
        s = {3, w - 2, 1000, w >= 1281 ? (w - 1281) / 2 : 0, 0};
        break;
    case 4:
        s = {4, w - 2, 900, w >= 1281 ? (w - 1281) / 2 : 0, 0};
        break;
    case 2:
        s = {2, w, std::min(768, h), w >= 1025 ? (w - 1025) / 2 : 0, 0};
        break;
    case 1:
        // A screen narrower than 1024 gets no margin rather than a negative one.
        s = {1, w, h, std::max(0, (w - 1024) / 2), 0};
        break;
    default:
        s = {0, w < 811 ? w : w - 2, std::min(600, h), w < 811 ? 0 : (w - 811) / 2, 0};
        break;
    }
    s.sidePanelWidth = s.margin + SidePanelBase[s.screenClass];
    return s;
}

MonitorLayout MonitorLayoutFor(const QSize &area, const QMargins &frame)
{
    const MonitorWindowSize s = MonitorWindowSizeFor(area.width(), area.height());
    MonitorLayout l {};
    l.screenClass = s.screenClass;
    // As high as the free area: the rule's height (1000 on a 1080 screen, 900 on a 1000 one)
    // would leave a band of the main window showing under the modal window.
    l.outer = QSize(std::min(s.width, area.width()), std::max(1, area.height()));
    l.client = QSize(std::max(1, l.outer.width() - frame.left() - frame.right()),
                     std::max(1, l.outer.height() - frame.top() - frame.bottom()));
    // The drawing and the side panel are centred; on a screen too narrow for both the margins
    // are 0 and the drawing is cut on the right.
    const int base = SidePanelBase[s.screenClass];
    const int needed
        = MinimumSweepSurfaceSize(s.screenClass).width() + 1; // the picture sits one pixel in
    const int spare = std::max(0, l.client.width() - base - needed);
    l.leftMargin = spare / 2;
    l.rightMargin = spare - spare / 2;
    l.drawingWidth = std::max(1, l.client.width() - base - spare);
    l.sidePanelWidth = l.rightMargin + base;
    return l;
}

TMonitor12::TMonitor12(QWidget *parent)
    : TForm(parent)
{
    Monitor12 = this;
    setObjectName(QStringLiteral("Monitor12"));
    setWindowTitle(QStringLiteral("TALMO - Monitoriza\u00e7\u00e3o"));
    // System menu and minimise only: the size follows the screen.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    buildWindow();
    FormCreate();
    // The window previews its keys (F1..F12, Esc) before the focused control.
    qApp->installEventFilter(this);
}

void TMonitor12::buildWindow()
{
    setPanelColours(this, QColor(0xD4, 0xD0, 0xC8), Qt::black);

    panEsq = new QFrame(this);
    panBack = new QFrame(this);
    setPanelColours(panBack, QColor(0x40, 0x40, 0x40), Qt::white);
    imDraw = new platform::ui::TraceView(panBack);
    imDraw->move(1, 1);

    panDiv1 = new QFrame(panBack);
    panDiv2 = new QFrame(panBack);
    for (QFrame *div : {panDiv1, panDiv2}) {
        div->setFrameShape(QFrame::Panel);
        div->setFrameShadow(QFrame::Raised);
        setPanelColours(div, QColor(0xD4, 0xD0, 0xC8), Qt::black);
    }
    for (int k = 0; k < LeadCount; ++k) {
        LeadTitlePanels[k] = makePanel(panBack);
        LeadTitlePanels[k]->setObjectName(QStringLiteral("panTiD%1").arg(k + 1));
        setPanelColours(LeadTitlePanels[k], QColor(0xD4, 0xD0, 0xC8), Qt::black);
    }
    sbMonit = new QStatusBar(panBack);
    sbMonit->setSizeGripEnabled(false);
    setPanelColours(sbMonit, QColor(0xD4, 0xD0, 0xC8), Qt::black);

    // Cursor intervals and the selection time of the still views (capture and review pages).
    pnMedms1 = makePanel(panBack, QFrame::Plain);
    pnMedms2 = makePanel(panBack, QFrame::Plain);
    pnMedms3 = makePanel(panBack, QFrame::Plain);
    setPanelColours(pnMedms1, Qt::black, QColor(0xC0, 0xC0, 0xC0));
    setPanelColours(pnMedms2, Qt::black, QColor(0x80, 0x80, 0x00));
    setPanelColours(pnMedms3, Qt::black, acquisition::rgbFromColour(41215));
    pnTSelec = makePanel(panBack, QFrame::Plain);
    for (QLabel *l : {pnMedms1, pnMedms2, pnMedms3, pnTSelec})
        l->hide();

    pnMonit = new QFrame(this);
    panDir = new QFrame(pnMonit);
    panInfo = new QFrame(pnMonit);
    imZUV = new QLabel(panInfo);
    imZUV->setAlignment(Qt::AlignCenter);
    lblVersao = new QLabel(panInfo);
    lblVersao->setAlignment(Qt::AlignCenter);
    panEletrodo = new QFrame(panInfo);
    panEletrodo->setFrameShape(QFrame::Panel);
    panEletrodo->setFrameShadow(QFrame::Raised);
    setPanelColours(panEletrodo, QColor(0xFF, 0x00, 0x00), Qt::white);
    stEletrodo = new QLabel(panEletrodo);
    stEletrodo->setAlignment(Qt::AlignCenter);
    stEletrodo->setWordWrap(true);
    setPanelColours(stEletrodo, QColor(0xFF, 0x00, 0x00), Qt::white);
    QFont warn = stEletrodo->font();
    warn.setBold(true);
    stEletrodo->setFont(warn);
    panEletrodo->hide();

    Notebook = new QStackedWidget(pnMonit);
    buildLivePage();
    buildCapturePage();
    buildRecordingPages();

    tmrAviso2 = new QTimer(this);
    tmrAviso2->setInterval(3000);
    connect(tmrAviso2, &QTimer::timeout, this, &TMonitor12::tmrAviso2Timer);
    tmrSinal = new QTimer(this);
    tmrSinal->setInterval(250);
    connect(tmrSinal, &QTimer::timeout, this, &TMonitor12::tmrSinalTimer);
    tmrResize = new QTimer(this);
    tmrResize->setInterval(500);
    connect(tmrResize, &QTimer::timeout, this, &TMonitor12::tmrResizeTimer);
}

void TMonitor12::buildLivePage()
{
    pageMonitora = new QWidget;
    pageMonitora->setObjectName(QStringLiteral("Monitora"));
    Notebook->addWidget(pageMonitora);

    panTiFC = new QFrame(pageMonitora);
    panTiFC->setFrameShape(QFrame::Panel);
    panTiFC->setFrameShadow(QFrame::Raised);
    setPanelColours(panTiFC, QColor(0x00, 0x00, 0x00), QColor(0x00, 0xFF, 0x00));
    lblTiFC = new QLabel(panTiFC);
    setPanelColours(lblTiFC, QColor(0x00, 0x00, 0x00), QColor(0x00, 0xFF, 0x00));
    cbCanalFreq = new QComboBox(panTiFC);
    cbCanalFreq->setObjectName(QStringLiteral("cbCanalFreq"));
    panFC = makePanel(pageMonitora, QFrame::Sunken);
    panFC->setObjectName(QStringLiteral("panFC"));
    setPanelColours(panFC, Qt::black, QColor(0x00, 0xFF, 0x00));
    QFont rate(QStringLiteral("Arial"));
    rate.setPixelSize(64);
    rate.setBold(true);
    panFC->setFont(rate);
    panFC->setText(QStringLiteral("0"));

    gbMonit = new QGroupBox(pageMonitora);
    btJanela = new QPushButton(gbMonit);
    cbSensibilidade = new QComboBox(gbMonit);
    for (const char *item : SensitivityItems)
        cbSensibilidade->addItem(QString::fromLatin1(item));
    cbZoom = new QComboBox(gbMonit);
    cbZoom->addItems({QStringLiteral("1:1"), QStringLiteral("1:2"), QStringLiteral("1:4")});
    cbVelocidade = new QComboBox(gbMonit);
    cbVelocidade->addItems({QStringLiteral("25"), QStringLiteral("50")});
    cbDeriv = new QComboBox(gbMonit);
    Label1 = new QLabel(gbMonit);
    ckMusc = new QCheckBox(gbMonit);
    ck60Hz = new QCheckBox(gbMonit);
    ckPassaAltas = new QCheckBox(gbMonit);
    ckMusc->setChecked(true);
    ck60Hz->setChecked(true);
    btCaptura = new QPushButton(gbMonit);
    btLaudo = new QPushButton(gbMonit);
    btGrava = new QPushButton(gbMonit);
    btClose = new QPushButton(gbMonit);
    btLaudo->setEnabled(false); // enabled only for an exam with a stored stretch
    for (QPushButton *b : {btJanela, btCaptura, btLaudo, btGrava, btClose})
        b->setAutoDefault(false);

    // User actions only: setting a control from code runs no handler.
    connect(btJanela, &QPushButton::clicked, this, &TMonitor12::btJanelaClick);
    connect(cbSensibilidade, &QComboBox::activated, this, &TMonitor12::cbSensibChange);
    connect(ckMusc, &QCheckBox::clicked, this, &TMonitor12::ckMuscClick);
    connect(ck60Hz, &QCheckBox::clicked, this, &TMonitor12::ck60HzClick);
    connect(ckPassaAltas, &QCheckBox::clicked, this, &TMonitor12::ckPassaAltasClick);
    connect(cbVelocidade, &QComboBox::activated, this, &TMonitor12::cbVelocidadeChange);
    connect(cbCanalFreq, &QComboBox::activated, this, &TMonitor12::cbCanalFreqChange);
    connect(cbDeriv, &QComboBox::activated, this, &TMonitor12::cbDerivChange);
    connect(cbZoom, &QComboBox::activated, this, &TMonitor12::cbZoomChange);
    connect(btCaptura, &QPushButton::clicked, this, &TMonitor12::btCapturaClick);
    connect(btGrava, &QPushButton::clicked, this, &TMonitor12::btGravaClick);
    connect(btLaudo, &QPushButton::clicked, this, &TMonitor12::btLaudoClick);
    connectResultButton(btClose, platform::ui::mrOk, [this] { btCloseClick(); });
}

void TMonitor12::FormCreate()
{
    CursorLineX = -1;
    ReviewPage = 1;
    MarkCount = 0;
    CaptureSpeed50 = 0;
    setWindowState(Qt::WindowNoState);
    ScreenClass = ScreenClassForHeight(platform::ui::availableScreenArea(this).height());
    const ScreenGeometry &g = ScreenGeometryFor(ScreenClass);
    CellHeight = g.cellHeight;
    CellWidth = g.cellWidth;
    PlaceSweepCells();
    applyWindowSize();

    // Dividers, titles and the status bar of window type 0, in panBack's coordinates (the
    // picture sits one pixel in).
    const int dividerHeight = 4 * (g.titleHeight + g.cellHeight) + 1;
    panDiv1->setGeometry(g.cellWidth + 1, 0, g.dividerWidth, dividerHeight);
    panDiv2->setGeometry(2 * g.cellWidth + g.dividerWidth + 1, 0, g.dividerWidth, dividerHeight);
    QFont title(ScreenClass == 3 || ScreenClass == 5 ? QStringLiteral("Arial")
                                                     : QStringLiteral("Sans Serif"));
    if (ScreenClass == 3 || ScreenClass == 5)
        title.setPointSize(10);
    else
        title.setPixelSize(std::max(8, g.titleHeight - (g.titleHeight > 10 ? 4 : 1)));
    title.setBold(true);
    for (int k = 0; k < LeadCount; ++k) {
        const int r = k / 3;
        const int c = k % 3;
        LeadTitlePanels[k]->setGeometry(c * (g.dividerWidth + g.cellWidth) + 1,
                                        r * (g.titleHeight + g.cellHeight) + g.cellHeight + 1,
                                        g.cellWidth, g.titleHeight);
        LeadTitlePanels[k]->setFont(title);
        LeadTitlePanels[k]->setFrameShadow(g.titleHeight > 10 ? QFrame::Raised : QFrame::Plain);
        LeadTitlePanels[k]->setLineWidth(g.titleHeight > 10 ? 1 : 0);
    }
    const int statusTop = LeadTitlePanels[11]->geometry().bottom() + 1;
    sbMonit->setGeometry(0, statusTop, panBack->width(),
                         std::max(0, panBack->height() - statusTop - 2));

    Sensitivity = 1;
    SweepSpeed = 0;
    SetPage(PageMonitora);
    pnTSelec->hide();
    pnMedms1->hide();
    pnMedms2->hide();
    pnMedms3->hide();
    CopyLeadLabelsToHeader();

    // The capture titles: "Eletrocardiograma", then the stations's list.
    edCapTitulo->clear();
    edCapTitulo->addItem(uiText(TextElectrocardiogram));
    AppendListFile(edCapTitulo, ListTitulos);
}

void TMonitor12::applyWindowSize()
{
    const QRect area = platform::ui::availableScreenArea(this);
    m_frameUsed = platform::ui::windowFrameMargins(this);
    const MonitorLayout l = MonitorLayoutFor(area.size(), m_frameUsed);
    m_formWidth = l.client.width();
    m_formHeight = l.client.height();
    m_leftMargin = l.leftMargin;
    m_margin = l.rightMargin;
    m_sideWidth = l.sidePanelWidth;
    setFixedSize(l.client);
    // move() places the frame's corner: at the top, centred.
    move(area.left() + (area.width() - l.outer.width()) / 2, area.top());

    panEsq->setGeometry(0, 0, m_leftMargin, m_formHeight);
    panBack->setGeometry(m_leftMargin, 0, l.drawingWidth, m_formHeight);
    const QSize surface(l.drawingWidth - 1, m_formHeight - 1);
    const bool surfaceRemade = imDraw->surfaceSize() != surface;
    if (surfaceRemade)
        imDraw->setSurfaceSize(surface, ScreenBackgroundColour);
    if (sbMonit->y() > 0) // placed under the title panels once they are
        sbMonit->setGeometry(0, sbMonit->y(), l.drawingWidth,
                             std::max(0, m_formHeight - sbMonit->y() - 2));
    pnMonit->setGeometry(m_formWidth - m_sideWidth, 0, m_sideWidth, m_formHeight);
    const int content = m_sideWidth - m_margin - 2;
    panDir->setGeometry(m_sideWidth - m_margin, 0, m_margin, m_formHeight);

    // The information panel: the maker's mark, the version and the electrode warning, centred
    // like the heart rate below them.
    const SideMetrics sm = sideMetrics(ScreenClass);
    const int left = std::max(0, (content - InfoBoxWidth) / 2);
    QFont small = font();
    small.setPixelSize(sm.fontPixels);
    int y = sm.gap;
    imZUV->setGeometry(left, y, InfoBoxWidth, sm.logoHeight);
    imZUV->setPixmap(makerLogo(InfoBoxWidth, sm.logoHeight));
    y += sm.logoHeight + 2;
    lblVersao->setFont(small);
    lblVersao->setGeometry(left, y, InfoBoxWidth, sm.fontPixels + 6);
    y += sm.fontPixels + 6 + sm.gap;
    const int warningHeight = 3 * (sm.fontPixels + 3) + 6;
    panEletrodo->setGeometry(left, y, InfoBoxWidth, warningHeight);
    QFont warn = small;
    warn.setBold(true);
    stEletrodo->setFont(warn);
    stEletrodo->setGeometry(2, 2, InfoBoxWidth - 4, warningHeight - 4);
    y += warningHeight + sm.gap;
    panInfo->setGeometry(0, 0, content, y);
    Notebook->setGeometry(0, y, content, m_formHeight - y - 2);
    layoutLivePage();
    layoutCapturePage();
    layoutRecordingPages();
    // A surface made anew holds only the background, whatever made the layout change.
    if (surfaceRemade)
        redrawShownPage();
}

void TMonitor12::redrawShownPage()
{
    const int page = CurrentPage();
    if (page == PageCaptura) {
        LayoutDrawing(); // the row labels of window type 1 are part of the picture
        DrawCaptureView();
    } else if (page == PageAnalisaGrav) {
        LayoutDrawing();
        ShowReviewPage();
    } else if (Running == 1 && isVisible()) {
        // The live sweep (or the recording's) starts again at the left of the new surface.
        LayoutDrawing();
        RestartSweep();
    }
}

void TMonitor12::moveEvent(QMoveEvent *event)
{
    TForm::moveEvent(event);
    // The window manager tells the frame only after the window is on the screen: once it is
    // known (or changes), the outer size is made again with it.
    const QMargins frame = platform::ui::reportedFrameMargins(this);
    if (isVisible() && frame != m_frameUsed && !frame.isNull())
        applyWindowSize();
}

void TMonitor12::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    // Another screen (or the window dragged onto one) gives another free area.
    if (windowHandle() && !m_screenWatched) {
        m_screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            if (isVisible())
                applyWindowSize();
        });
    }
}

void TMonitor12::layoutLivePage()
{
    const SideMetrics sm = sideMetrics(ScreenClass);
    const int content = m_sideWidth - m_margin - 2;
    const int left = std::max(0, (content - InfoBoxWidth) / 2);
    QFont small = font();
    small.setPixelSize(sm.fontPixels);
    for (QWidget *w : pageMonitora->findChildren<QWidget *>())
        w->setFont(small);
    QFont rate = panFC->font();
    rate.setPixelSize(ScreenClass >= 3 ? 64 : 56);
    panFC->setFont(rate);
    QFont bold = small;
    bold.setBold(true);
    lblTiFC->setFont(bold);
    gbMonit->setFont(bold);

    int y = 0;
    const int titleHeight = sm.rowHeight + 4;
    panTiFC->setGeometry(left, y, InfoBoxWidth, titleHeight);
    const int comboWidth = ScreenClass >= 3 ? 58 : 52;
    lblTiFC->setGeometry(3, 2, InfoBoxWidth - comboWidth - 8, titleHeight - 4);
    cbCanalFreq->setGeometry(InfoBoxWidth - comboWidth - 3, 2, comboWidth, titleHeight - 4);
    y += titleHeight;
    panFC->setGeometry(left, y, InfoBoxWidth, sm.heartRateHeight);
    y += sm.heartRateHeight + sm.gap + 2;

    // The group box: one column of controls, the hidden ones leaving no gap.
    const int boxWidth = std::clamp(content - 10, InfoBoxWidth, ScreenClass >= 3 ? 230 : 170);
    const int inner = boxWidth - 16;
    const int x = 8;
    int gy = sm.fontPixels + 10;
    auto place = [&](QWidget *w, int height, int extra) {
        w->setGeometry(x, gy, inner, height);
        gy += height + extra;
    };
    place(btJanela, sm.buttonHeight, sm.gap + 2);
    const int half = (inner - sm.gap) / 2;
    cbSensibilidade->setGeometry(x, gy, half, sm.rowHeight);
    cbVelocidade->setGeometry(x + half + sm.gap, gy, inner - half - sm.gap, sm.rowHeight);
    cbZoom->setGeometry(cbVelocidade->geometry());
    gy += sm.rowHeight + sm.gap;
    if (!cbDeriv->isHidden())
        place(cbDeriv, sm.rowHeight, sm.gap);
    gy += sm.gap;
    place(Label1, sm.fontPixels + 4, 2);
    place(ckMusc, sm.rowHeight - 2, 0);
    place(ck60Hz, sm.rowHeight - 2, 0);
    place(ckPassaAltas, sm.rowHeight - 2, 2 * sm.gap + 2);
    place(btCaptura, sm.buttonHeight, sm.gap);
    place(btLaudo, sm.buttonHeight, sm.gap);
    place(btGrava, sm.buttonHeight, 2 * sm.gap + 4);
    place(btClose, sm.buttonHeight, sm.gap + 2);
    gbMonit->setGeometry((content - boxWidth) / 2, y, boxWidth, gy);
}

void TMonitor12::setCaptions()
{
    // "Verificar Eletrodos"
    stEletrodo->setText(m_warningText.isEmpty() ? uiText(174)
                                                : m_warningText); // "Verificar Eletrodos"
    lblVersao->setText(uiText(175)); // "TALMO Versão 6.5"
    lblTiFC->setText(uiText(TextHeartRateBpm)); // "FC (bpm)"
    panTiFCGrav->setText(uiText(TextHeartRateBpm)); // "FC (bpm)"
    btJanela->setText(uiText(177)); // "&Janela"
    Label1->setText(uiText(178)); // "Filtros:"
    ckMusc->setText(uiText(179)); // "Tremor Muscular"
    ck60Hz->setText(uiText(TextMains));
    ckPassaAltas->setText(uiText(181)); // "Passa Altas"
    btCaptura->setText(uiText(182)); // "&Captura"
    btGrava->setText(uiText(183)); // "&Gravação"
    btClose->setText(uiText(TextCloseExam)); // "Encerrar Exame"
    btLaudo->setText(uiText(TextReport));

    btJanelaCap->setText(uiText(177)); // "&Janela"
    btJanGrav->setText(uiText(177)); // "&Janela"
    btCapturaGrav->setText(uiText(182)); // "&Captura"
    btCapVolta->setText(uiText(TextCloseExam)); // "Encerrar Exame"
    btCapAdjacente->setText(uiText(184)); // "Adjacente>"
    btCapImprimir->setText(uiText(TextPrint));
    lblCapF1F12->setText(uiText(TextPrintByLead));
    Label2->setText(uiText(187)); // "Use F1 a F12"
    btSalvaBMP->setText(uiText(TextSaveImage));
    btCapMedidas->setText(uiText(TextMeasurements));
    btCapLaudo->setText(uiText(TextReport));
    btCapNova->setText(uiText(528)); // "Nova Captura"
    lblCapTitulo->setText(uiText(41)); // "Título:"
    lblTBloco->setText(uiText(190)); // "T. bloco:"
    lblTExame->setText(uiText(191)); // "T. exame:"
    lblMarcas->setText(uiText(192)); // "Marcas:"
    lblF1F12->setText(uiText(193)); // "Marcar: use F1 a F12"
    if (RecordingState != 1)
        btInterInic->setText(uiText(TextInterrupt));
    mmGravInt->setPlainText(uiText(195)); // "GRAVAÇÃO INTERROMPIDA"
    pnGravando->setText(uiText(282)); // "GRAVANDO"
    btFimGrav->setText(uiText(196)); // "&Fim"
    btFimAnaGrav->setText(uiText(196)); // "&Fim"
    Label3->setText(uiText(197)); // "Navegar:"
    pnBloco->setText(uiText(198)); // "Bloco"
    Panel1->setText(uiText(199)); // "Página"
    Panel2->setText(uiText(TextMark));
    btImprimeGrav->setText(uiText(TextPrintWindow));
    btCartao->setText(uiText(TextCard));
}

QString TMonitor12::liveCaption() const
{
    QString caption
        = QStringLiteral("TALMO - %1 - %2")
              .arg(uiText(TextMonitoring),
                   platform::bytes::fromCp1252(platform::bytes::fieldView(ExamHeader.PatientName)));
    return caption + simulatorMark();
}

QString TMonitor12::simulatorMark() const
{
    // Only a new exam's pages show the device's signal; an exam opened from the list may come
    // from any station.
    if (ExamSource != 0 || !DeviceIsSimulated())
        return {};
    return SimulatorTitleMark(DeviceReplaysRecordedEcg());
}

QString SimulatorTitleMark(bool replayedRecording)
{
    return ownText(replayedRecording ? OwnTextId::SimulatorRecorded
                                     : OwnTextId::SimulatorSynthetic);
}

int TMonitor12::ShowLive()
{
    Running = 1;
    SetPage(PageMonitora);
    return ShowModal();
}

void TMonitor12::FormActivate()
{
    setCaptions();
    if (ExamSource == 0 || RecordingState != 0) {
        btCapNova->show();
        edCapTitulo->setEnabled(true);
    } else {
        btCapNova->hide();
        // Viewer mode keeps the file as it is: the title cannot be renamed there.
        edCapTitulo->setEnabled(ReportLocked == 0 && ViewerMode == 0);
    }
    applyWindowSize();
    if (CurrentPage() != PageMonitora)
        return; // re-activated on the capture, recording or review page
    // A strip sheet left open is printed rather than dropped with its count.
    endStripSheet();
    setWindowTitle(liveCaption());
    if (Running == 1) {
        startLive();
    } else if (RecordingState == 2) {
        startReview();
    } else {
        // A stretch loaded by a caller into the ring.
        if (ViewerMode)
            tmrResize->start();
        setWindowTitle(QStringLiteral("TALMO - %1").arg(store::stretchPathText()));
        WriteIndex = 0;
        ConfigRecord.WindowType = 1;
        if (StartWindowType == 0) {
            LayoutDrawing();
            ConfigRecord.WindowType = 0;
        }
        LayoutDrawing();
        edCapTitulo->setEditText(
            platform::bytes::fromCp1252(platform::bytes::fieldView(ExamHeader.StretchTitle)));
        Sensitivity = store::sensitivityFor(ExamHeader);
        cbSensCap->setCurrentIndex(Sensitivity);
        ShowCapturePage();
    }
}

void TMonitor12::startLive()
{
    // "Laudo" needs a stored stretch of this exam.
    bool stored = false;
    if (MainForm && store::PacientesTableExists(*MainForm->tbPacientes)) {
        if (!MainForm->tbPacientes->isOpen()) {
            for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos})
                (void)c->open();
        }
        const std::string_view id = platform::bytes::fieldView(ExamHeader.IdExame);
        stored = !id.empty()
            && acquisition::lastStoredStretch(MainFormTables(),
                                              QByteArray(id.data(), qsizetype(id.size())))
                   .has_value();
    }
    btLaudo->setEnabled(stored);

    StartAcquisition();
    Paused = 0;
    m_lastWriteIndex = WriteIndex.load();
    m_sinceSamples.start();
    m_signalLost = false;
    tmrSinal->start();
    DisplayedLead = HeartRateLead;
    Zoom = 1;
    cbZoom->setCurrentIndex(0);
    RefillLeadCombos();
    cbCanalFreq->setCurrentIndex(HeartRateLead < LeadCount ? HeartRateLead : 1);
    CaptureCounter = 0;
    cbSensibilidade->setCurrentIndex(Sensitivity <= 2 ? Sensitivity : 1);
    cbVelocidade->setCurrentIndex(SweepSpeed == 1 ? 1 : 0);
    ck60Hz->setChecked(MainsFilterOn != 0);
    ckMusc->setChecked(MuscleFilterOn != 0);
    ckPassaAltas->setChecked(HighPassOn != 0);

    SweepColumn = 0;
    ClearSampleRing();
    DisplayIndex = WriteIndex.load();

    // Type 1 first: it counts the visible leads and places the rows that printing reads.
    ConfigRecord.WindowType = 1;
    LayoutDrawing();
    if (StartWindowType == 0) {
        ConfigRecord.WindowType = 0;
        LayoutDrawing();
    }

    // Re-activated while acquisition runs (a notice had the focus): the thread goes on.
    if (AcquisitionThreadRunning())
        return;
    auto *thread = new TMonThread(
        this, [this](TMonThread *t) { SyncStep(t); }, &Running, &Paused);
    m_thread = thread;
    ++m_threadsStarted;
    thread->start(QThread::HighPriority);
}

bool TMonitor12::AcquisitionThreadRunning() const
{
    return m_thread && !m_thread->isFinished();
}

bool TMonitor12::AcquisitionThreadIdle() const
{
    return m_thread && m_thread->idle();
}

void TMonitor12::FormClose()
{
    Running = 0;
    tmrSinal->stop();
    m_signalLost = false;
    // The worker may be waiting for a step: serve it while waiting (it returns at once), so
    // the worker leaves its loop and sends the stop command before the caller closes the link.
    StopMonitorThread(m_thread);
    if (AcquisitionThreadRunning())
        StopAcquisition(); // the worker is stuck in a device call; the layer serialises us
    SetPage(PageMonitora);
    endStripSheet(); // an open strip sheet is printed
}

void TMonitor12::endStripSheet()
{
    if (StripBatchCount != 0 && frmReport)
        frmReport->EndStripSheet(); // a failure is shown by the job and loses the sheet
}

void TMonitor12::hideEvent(QHideEvent *event)
{
    TForm::hideEvent(event);
    if (!event->spontaneous())
        FormClose();
}

void TMonitor12::SyncStep(TMonThread *thread)
{
    // A step queued before a pause or a close, or by an earlier thread, does nothing.
    if (Running != 1 || Paused != 0 || thread != m_thread.data())
        return;
    if (!thread->GuiPriorityRaised.exchange(1))
        QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
    SyncStepScope scope;
    if (DeviceLink.NoData)
        ReconnectDevice(MainsHzFromSetting(ConfigRecord.MainsFrequency));
    // The worker polled several times since the last step: the interval of each poll enters
    // the average in turn, the first one together with the samples the sweep takes now.
    const TMonThread::PendingIntervals intervals = thread->TakeIntervals();
    if (intervals.count > 0) {
        DeviceInterval = intervals.value[0];
        IntervalReady = 1;
    }
    const SweepOutcome out = SweepStep(imDraw->image());
    bool rateChanged = out.heartRateChanged;
    for (int i = 1; i < intervals.count; ++i) {
        DeviceInterval = intervals.value[i];
        IntervalReady = 1;
        rateChanged = UpdateHeartRate(0) || rateChanged;
    }
    thread->SetBacklog(SweepTarget(DisplayIndex, WriteIndex.load(), SamplesPerPixel, Zoom)
                       != DisplayIndex);
    // Steps come at most once a frame (FramePeriod): what this one drew is painted at once.
    imDraw->update(out.dirty);
    if (rateChanged)
        ShowHeartRate();
    ShowElectrodeWarning(uint16_t(GetElectrodeStatus()));
}

void TMonitor12::ShowHeartRate()
{
    QLabel *target = CurrentPage() == PageGravacao ? panFCGrav : panFC;
    const QString text = QString::number(HeartRate);
    if (target->text() != text)
        target->setText(text);
}

void TMonitor12::ShowElectrodeWarning(uint16_t status)
{
    if (m_signalLost)
        return; // the panel says that no signal comes
    const std::string list = ElectrodeWarningList(status);
    if (list.empty()) {
        if (!panEletrodo->isHidden())
            panEletrodo->hide();
        return;
    }
    // "Verificar Eletrodos"
    const QString text
        = uiText(174) + QStringLiteral(" - ") + QString::fromLatin1(list); // "Verificar Eletrodos"
    if (text != m_warningText) {
        m_warningText = text;
        stEletrodo->setText(text);
    }
    if (panEletrodo->isHidden())
        panEletrodo->show();
}

void TMonitor12::LayoutDrawing()
{
    cbVelocidade->show();
    cbDeriv->hide();
    cbZoom->hide();
    pnMedms1->hide();
    pnMedms2->hide();
    pnMedms3->hide();
    const int type = ConfigRecord.WindowType;
    if (type == 1 || type == 2) {
        panDiv1->hide();
        panDiv2->hide();
        sbMonit->hide();
        for (QLabel *title : LeadTitlePanels)
            title->hide();
        LayoutSweepSurface(imDraw->image());
        if (type == 2) {
            cbVelocidade->hide();
            cbDeriv->show();
            cbZoom->show();
        }
    } else {
        LayoutSweepSurface(imDraw->image());
        panDiv1->show();
        panDiv2->show();
        sbMonit->show();
        for (int k = 0; k < LeadCount; ++k) {
            LeadTitlePanels[k]->setText(leadLabel(k));
            LeadTitlePanels[k]->show();
        }
    }
    layoutLivePage();
    imDraw->update();
}

void TMonitor12::RestartSweep()
{
    SweepColumn = 0;
    RecordingRow = 0;
    DisplayIndex = WriteIndex.load();
}

void TMonitor12::RefillLeadCombos()
{
    const int keep = cbCanalFreq->currentIndex();
    QStringList labels;
    for (int k = 0; k < LeadCount; ++k)
        labels << leadLabel(k);
    cbCanalFreq->clear();
    cbCanalFreq->addItems(labels);
    cbCanalFreq->setCurrentIndex(keep >= 0 ? keep : HeartRateLead);
    cbDeriv->clear();
    cbDeriv->addItems(labels);
    cbDeriv->setCurrentIndex(DisplayedLead < LeadCount ? DisplayedLead : 0);
}

int TMonitor12::CurrentPage() const
{
    return Notebook->currentIndex();
}

void TMonitor12::SetPage(int page)
{
    Notebook->setCurrentIndex(page);
}

void TMonitor12::btJanelaClick()
{
    if (frmJanela->ShowModal() != platform::ui::mrOk)
        return;
    LayoutDrawing();
    RestartSweep();
}

void TMonitor12::cbSensibChange()
{
    const int item = cbSensibilidade->currentIndex();
    if (item >= 0 && item <= 2)
        Sensitivity = uint8_t(item);
}

void TMonitor12::ckMuscClick()
{
    if (ckMusc->isChecked())
        EnableMuscleFilter();
    else
        DisableMuscleFilter();
}

void TMonitor12::ck60HzClick()
{
    if (ck60Hz->isChecked())
        EnableMainsFilter();
    else
        DisableMainsFilter();
}

void TMonitor12::ckPassaAltasClick()
{
    if (!ckPassaAltas->isChecked()) {
        DisableHighPassFilter();
        return;
    }
    // 200 "CUIDADO: O filtro passa altas estabiliza a...", 201 "Filtro Passa Altas"
    const int answer = platform::ui::messageBox(
        this, uiText(200), uiText(201),
        platform::ui::MsgIcon::Question, // "CUIDADO: O filtro passa altas estabiliza a linh...",
                                         // "Filtro Passa Altas"
        platform::ui::MsgButtons::OkCancel);
    if (answer == platform::ui::mrOk) {
        EnableHighPassFilter();
    } else {
        ckPassaAltas->setChecked(false); // the filter stays off
    }
}

void TMonitor12::cbVelocidadeChange()
{
    SweepSpeed = cbVelocidade->currentText() == QLatin1String("50") ? 1 : 0;
}

void TMonitor12::cbCanalFreqChange()
{
    const int item = cbCanalFreq->currentIndex();
    if (item >= 0) {
        SetHeartRateLead(uint8_t(item));
        cbCFGrav->setCurrentIndex(item);
    }
}

void TMonitor12::cbDerivChange()
{
    const int item = cbDeriv->currentIndex();
    if (item >= 0 && item < LeadCount)
        DisplayedLead = uint8_t(item);
}

void TMonitor12::cbZoomChange()
{
    const int item = cbZoom->currentIndex();
    const int16_t zoom = item == 1 ? 2 : (item == 2 ? 4 : 1);
    if (zoom == Zoom)
        return;
    Zoom = zoom;
    imDraw->image().fill(acquisition::rgbFromColour(ScreenBackgroundColour));
    imDraw->update();
    RestartSweep();
}

void TMonitor12::btCloseClick()
{
    // The exam's end waits for a table another station holds once (one shared deadline).
    const platform::dbase::LockDeadline commandLocks;
    ExamHeader.ExamTime[0] = '\0';
    // The button's result closes the window only when its close query agrees.
    if (!FormCloseQuery())
        SetModalResult(platform::ui::mrNone);
}

qint64 TMonitor12::msSinceSamples() const
{
    return m_sinceSamples.isValid() ? m_sinceSamples.elapsed() : 0;
}

void TMonitor12::tmrSinalTimer()
{
    const int index = WriteIndex.load();
    // A pause (the capture, the review, a dialog) is no lost signal.
    if (Running != 1 || Paused != 0 || index != m_lastWriteIndex) {
        m_lastWriteIndex = index;
        m_sinceSamples.start();
        if (m_signalLost) {
            m_signalLost = false;
            m_warningText.clear();
            panEletrodo->hide();
        }
        return;
    }
    if (m_signalLost || m_sinceSamples.elapsed() < SignalLostAfterMs
        || CurrentPage() != PageMonitora)
        return;
    // The sweep stands still and the capture stays possible; the word stands beside it.
    m_signalLost = true;
    m_warningText = ownText(OwnTextId::DeviceSignalLost);
    stEletrodo->setText(m_warningText);
    panEletrodo->show();
}

void TMonitor12::tmrAviso2Timer()
{
    if (frmAviso2)
        frmAviso2->hide();
    tmrAviso2->stop();
}

void TMonitor12::tmrResizeTimer()
{
    tmrResize->stop();
}
