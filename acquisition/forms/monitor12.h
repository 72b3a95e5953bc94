#pragma once

#include "acquisition/mon_thread.h"
#include "platform/ui/form.h"

#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QPlainTextEdit;
class TMonThread;
namespace platform::ui {
class TraceView;
}
struct CursorIntervalLabel;

/// Size of the monitoring window for a screen of width x height pixels.
struct MonitorWindowSize
{
    int screenClass; // ScreenClassForHeight(height)
    int width; // form width
    int height; // form height
    int margin; // left margin panEsq (and panDir) that centres the content on wide screens
    int sidePanelWidth; // pnMonit: margin + 161, 193, 193, 268, 268, 340 by class
};

/// The window size rule: by screen height the class, the form width (W or W - 2), the margin
/// and the form height (600, at most H; H; 768, at most H; 900; 1000; 1200).
MonitorWindowSize MonitorWindowSizeFor(int screenWidth, int screenHeight);

/// Where the monitoring window's parts go on a screen area (the part of the screen windows may
/// use) under a window manager frame. The size rule's width is an outer width and the window is
/// as high as the area: the frame comes off both. panBack gets the drawing's width and one pixel
/// and what is left over is split between the two margins, so no empty strip shows right of the
/// last lead column and the frame never cuts the drawing while the screen has room for it.
struct MonitorLayout
{
    int screenClass; // by the area's height
    QSize outer; // the window with its frame: the rule's width, the area's height
    QSize client; // outer less the frame
    int leftMargin; // panEsq
    int drawingWidth; // panBack
    int rightMargin; // panDir
    int sidePanelWidth; // pnMonit: rightMargin + 161, 193, 193, 268, 268, 340 by class
};

MonitorLayout MonitorLayoutFor(const QSize &area, const QMargins &frame);

// The monitoring window: created once at program start and reused for every exam; callers set
// a few variables and show it modally. Its page control has the live page (0, "Monitora"),
// the capture page (1, "Captura"), the recording page (2, "Gravação") and the recording review
// page (3, "Analisa_Grav"); all pages draw on the one surface imDraw.
//
// Live monitoring: set TMonitor12::Running to 1 and show the window modally on page 0 (ShowLive
// does both). Each showing starts the stream, lays out the drawing and starts the acquisition
// thread, whose synchronised step (SyncStep) draws, averages the heart rate, appends to a
// running recording (RecordingAppend, acquisition/recording_append.h) and shows the electrode
// warning. Closing the window clears Running, waits for the thread while serving its steps (the
// thread sends the stop command as its last act) and returns to page 0.
/// How long the live page goes without a sample before it says that no signal comes (ms).
inline constexpr int SignalLostAfterMs = 1500;

class TMonitor12 : public platform::ui::TForm
{
    Q_OBJECT
public:
    enum Page { PageMonitora = 0, PageCaptura = 1, PageGravacao = 2, PageAnalisaGrav = 3 };

    explicit TMonitor12(QWidget *parent = nullptr);

    /// 1 = live acquisition: the acquisition thread runs while it is 1. Set by the new-exam
    /// road; cleared when the window closes. Written by the user-interface thread only.
    static MonitorFlag Running;
    /// 1 = the acquisition thread idles without polling or drawing (a capture sets it).
    static MonitorFlag Paused;

    /// Sets Running, shows the live page and runs the window modally; returns its modal result.
    int ShowLive();

    void FormCreate();
    void FormActivate() override;
    void FormClose();

    /// The synchronised step, on the user-interface thread while thread waits for it (at most
    /// once a frame of the acquisition thread): reconnects a stalled stream, sweeps, enters the
    /// beat intervals of the polls since the last step, paints what it drew and shows the
    /// electrode warning.
    /// Returns at once unless monitoring runs, is not paused and thread is this window's own.
    void SyncStep(TMonThread *thread);
    /// Writes HeartRate into panFCGrav on the recording page, else into panFC.
    void ShowHeartRate();
    /// The electrode warning for a status word: hidden when no electrode is off.
    void ShowElectrodeWarning(uint16_t status);
    /// Lays out the drawing surface and the controls for ConfigRecord.WindowType.
    void LayoutDrawing();
    /// The sweep starts again at the left: SweepColumn 0, RecordingRow 0, DisplayIndex at
    /// WriteIndex.
    void RestartSweep();
    /// Refills the lead combos with ExamHeader.LeadLabels: cbCanalFreq keeps its item, the
    /// others select DisplayedLead.
    void RefillLeadCombos();

    int CurrentPage() const;
    void SetPage(int page);
    /// True while this window's acquisition thread runs.
    bool AcquisitionThreadRunning() const;
    /// True while this window's acquisition thread sleeps, paused, until the resume.
    bool AcquisitionThreadIdle() const;
    /// Acquisition threads this window has started (for tests).
    int AcquisitionThreadsStarted() const { return m_threadsStarted; }

    // Live page handlers.
    void btJanelaClick();
    void cbSensibChange();
    void ckMuscClick();
    void ck60HzClick();
    void ckPassaAltasClick();
    void cbVelocidadeChange();
    void cbCanalFreqChange();
    void cbDerivChange();
    void cbZoomChange();
    void btCloseClick();
    void btCapturaClick();
    void btGravaClick();
    void btLaudoClick();
    void tmrAviso2Timer();
    /// Every quarter second while the live page acquires: when no sample came from the device
    /// for SignalLostAfterMs, the warning panel says so (the sweep stands still); it goes when
    /// samples come again.
    void tmrSinalTimer();
    /// Milliseconds since the last sample came from the device (0 while samples come).
    qint64 msSinceSamples() const;
    void tmrResizeTimer();

    /// The close query: may the window close now (the questions, the return to the live sweep
    /// or the review, the last exam number, ESTADO, the outbox package).
    bool FormCloseQuery() override;
    /// Closes the window with result through the close query (as setting the modal result
    /// does); false when the query kept the window open.
    bool CloseWithResult(int result);
    /// The window's keys, seen before the focused control: true when the key is consumed.
    bool FormKeyDown(int key);

    // Capture page "Captura".
    /// Shows the capture page for the ring's content: page 1, the scroll bar and default
    /// offsets of the current view at 25 mm/s, the view drawn.
    void ShowCapturePage();
    /// Draws the capture view of ConfigRecord.WindowType from its offset.
    void DrawCaptureView();
    /// The store-first rule: an unsaved capture of a new exam or of a recording under review
    /// is stored before it is printed, reported, measured, exported or closed.
    void ApplyStoreFirstRule();
    void btCapturaGravClick();
    void cbCapVelChange();
    void sbCapturaChange();
    void cbSensCapChange();
    void btJanelaCapClick();
    void btCapAdjacenteClick();
    void btCapVoltaAdjacenteClick();
    void btCapNovaClick();
    void btCapVoltaClick();
    void edCapTituloExit();
    void btCapImprimirClick();
    void btCapLaudoClick();
    void btCapMedidasClick();
    void btSalvaBMPClick();
    void btCartaoClick();
    void imDrawMouseDown(int x, int y, Qt::MouseButton button);
    void imDrawMouseMove(int x, int y, Qt::MouseButtons buttons);
    void imDrawMouseUp(int x, int y, Qt::MouseButton button);

    // Recording page "Gravação" and review page "Analisa_Grav".
    void btInterInicClick();
    void btFimGravClick();
    void cbSensGravChange();
    void cbVelGravChange();
    void cbDerivGravChange();
    void cbZoomGravChange();
    void btJanGravClick();
    void cbCFGravChange();
    void btAvancaPaginaClick();
    void btRecuaPaginaClick();
    void btAvancaBlocoClick();
    void btRecuaBlocoClick();
    void btProximaMarcaClick();
    void btMarcaAntClick();
    void cbDerivAnaGravChange();
    void cbZoomAnaGravChange();
    void cbSensAnaGravChange();
    void btImprimeGravClick();
    void btAnalRRClick();
    void btFimAnaGravClick();
    /// Shows the review page at the current position: the displayed lead's page group drawn
    /// from ReviewPageOffset with the selection box and its time.
    void ShowReviewPage();
    /// Moves the capture selection of the review to a click at (x, y) of the picture.
    void SelectCaptureWindow(int x, int y);

    // The whole window.
    QFrame *panEsq = nullptr;
    QFrame *panBack = nullptr;
    platform::ui::TraceView *imDraw = nullptr;
    QFrame *panDiv1 = nullptr;
    QFrame *panDiv2 = nullptr;
    QLabel *LeadTitlePanels[12] = {}; // panTiD1 .. panTiD12
    QStatusBar *sbMonit = nullptr;
    QLabel *pnMedms1 = nullptr;
    QLabel *pnMedms2 = nullptr;
    QLabel *pnMedms3 = nullptr;
    QLabel *pnTSelec = nullptr;
    QFrame *pnMonit = nullptr;
    QFrame *panDir = nullptr;
    QFrame *panInfo = nullptr;
    QLabel *imZUV = nullptr;
    QLabel *lblVersao = nullptr;
    QFrame *panEletrodo = nullptr;
    QLabel *stEletrodo = nullptr;
    QStackedWidget *Notebook = nullptr;
    QTimer *tmrAviso2 = nullptr;
    QTimer *tmrSinal = nullptr;
    QTimer *tmrResize = nullptr;

    // Live page "Monitora".
    QWidget *pageMonitora = nullptr;
    QFrame *panTiFC = nullptr;
    QLabel *lblTiFC = nullptr;
    QComboBox *cbCanalFreq = nullptr;
    QLabel *panFC = nullptr;
    QGroupBox *gbMonit = nullptr;
    QPushButton *btJanela = nullptr;
    QComboBox *cbSensibilidade = nullptr;
    QComboBox *cbZoom = nullptr;
    QComboBox *cbVelocidade = nullptr;
    QComboBox *cbDeriv = nullptr;
    QLabel *Label1 = nullptr;
    QCheckBox *ckMusc = nullptr;
    QCheckBox *ck60Hz = nullptr;
    QCheckBox *ckPassaAltas = nullptr;
    QPushButton *btCaptura = nullptr;
    QPushButton *btLaudo = nullptr;
    QPushButton *btGrava = nullptr;
    QPushButton *btClose = nullptr;

    // Capture page "Captura".
    QWidget *pageCaptura = nullptr;
    QGroupBox *gbJanelaCap = nullptr;
    QPushButton *btJanelaCap = nullptr;
    QComboBox *cbCapVel = nullptr;
    QComboBox *cbSensCap = nullptr;
    QScrollBar *sbCaptura = nullptr;
    QPushButton *btCapVoltaAdjacente = nullptr;
    QPushButton *btCapAdjacente = nullptr;
    QLabel *lblCapTitulo = nullptr;
    QComboBox *edCapTitulo = nullptr;
    QGroupBox *gbCaptura = nullptr;
    QPushButton *btCapImprimir = nullptr;
    QLabel *lblCapF1F12 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *btSalvaBMP = nullptr;
    QPushButton *btCapMedidas = nullptr;
    QPushButton *btCapLaudo = nullptr;
    QPushButton *btCartao = nullptr;
    QPushButton *btCapNova = nullptr;
    QPushButton *btCapVolta = nullptr;

    // Recording page "Gravação".
    QWidget *pageGravacao = nullptr;
    QLabel *panTiFCGrav = nullptr;
    QComboBox *cbCFGrav = nullptr;
    QLabel *panFCGrav = nullptr;
    QGroupBox *gbGrav = nullptr;
    QPushButton *btJanGrav = nullptr;
    QComboBox *cbSensGrav = nullptr;
    QComboBox *cbVelGrav = nullptr;
    QComboBox *cbZoomGrav = nullptr;
    QComboBox *cbDerivGrav = nullptr;
    QLabel *lblTExame = nullptr;
    QLabel *pnTExame = nullptr;
    QLabel *lblTBloco = nullptr;
    QLabel *pnTBloco = nullptr;
    QLabel *lblPaginas = nullptr;
    QLabel *pnPaginas = nullptr;
    QLabel *lblMaximo = nullptr;
    QLabel *lblBlocos = nullptr;
    QLabel *pnBlocos = nullptr;
    QLabel *lblMarcas = nullptr;
    QLabel *pnMarcas = nullptr;
    QLabel *lblF1F12 = nullptr;
    QLabel *pnGravando = nullptr;
    QPlainTextEdit *mmGravInt = nullptr;
    QPushButton *btInterInic = nullptr;
    QPushButton *btFimGrav = nullptr;

    // Review page "Analisa_Grav".
    QWidget *pageAnalisaGrav = nullptr;
    QGroupBox *gbAnaGrav = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *btRecuaBloco = nullptr;
    QLabel *pnBloco = nullptr;
    QPushButton *btAvancaBloco = nullptr;
    QPushButton *btRecuaPagina = nullptr;
    QLabel *Panel1 = nullptr;
    QPushButton *btAvancaPagina = nullptr;
    QPushButton *btMarcaAnt = nullptr;
    QLabel *Panel2 = nullptr;
    QPushButton *btProximaMarca = nullptr;
    QLabel *lbTextoMarca = nullptr;
    QComboBox *cbSensAnaGrav = nullptr;
    QComboBox *cbZoomAnaGrav = nullptr;
    QComboBox *cbDerivAnaGrav = nullptr;
    QPushButton *btImprimeGrav = nullptr;
    QPushButton *btCapturaGrav = nullptr;
    QPushButton *btAnalRR = nullptr;
    QPushButton *btFimAnaGrav = nullptr;

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildLivePage();
    void buildCapturePage();
    void buildRecordingPages();
    void applyWindowSize();
    /// Draws again what the page shows on a surface just made: the capture view, the review
    /// page, or the live sweep started again at the left.
    void redrawShownPage();
    void layoutLivePage();
    void layoutCapturePage();
    void layoutRecordingPages();
    /// Sizes shared by the side panels of the capture and recording pages.
    struct SidePanelMetrics
    {
        int content, row, button, gap, fontPixels;
        bool large;
        QFont small, bold;
    };
    SidePanelMetrics sidePanelMetrics() const;
    void setCaptions();
    void startLive();
    /// The activation of a recording opened for review (RecordingState 2).
    void startReview();
    QString liveCaption() const;
    QString pageCaption(int text) const;
    // " - SIMULADOR: ..." while the simulated device gives this exam's signal; empty otherwise.
    QString simulatorMark() const;
    /// Prints an open strip sheet (StripBatchCount 0 after).
    void endStripSheet();
    /// Back to the live sweep after a capture (the ring cleared, acquisition started again).
    void returnToLive();
    /// Back to the review page after a capture taken from it.
    void returnToReview();
    /// The capture's scroll bar for the current view and speed, at position.
    void setCaptureScroll(int position);
    /// Hides the interval panels and shows those the drawing asks for.
    void showIntervalLabels(const std::vector<CursorIntervalLabel> &labels);
    void showIntervalLabel(const CursorIntervalLabel &label);
    /// A new capture number and its default title (the adjacent captures after a store).
    void beginNewCapture();
    void setTitleBox(const QByteArray &title);
    /// The "Laudo" road after the store-first rule (resultOne: whether result 1 looks at
    /// DIRGRAVA, as the capture page's own "Laudo" does).
    void openReport(bool resultOneDeletesRecording);
    /// Deletes the local copy of this exam's recording when the exam's own row records one.
    void deleteOwnLocalRecording();
    /// The end-of-exam packing of the outbox (the telemedicine steps of the close query).
    void writeLastExamNumber();
    /// F1..F12 while recording: a mark of key 1..12.
    void addMark(int key);
    void waitKeepingPainted(int ms);
    // After Paused := 1: serves the worker's last steps until it sleeps (at most 5 s), so the
    // ring is read or replaced only once nothing writes it.
    void waitForWorkerAsleep();

    int m_closeResult = 0; // a modal result the close query gives the closing window
    int m_closingWith = 0; // the modal result being closed with, while CloseWithResult asks
    bool m_titleCheckRunning = false;

    QPointer<TMonThread> m_thread;
    int m_threadsStarted = 0;
    int m_formWidth = 0;
    int m_formHeight = 0;
    int m_margin = 0; // panDir
    int m_leftMargin = 0; // panEsq
    QMargins m_frameUsed; // the window manager's frame the last size was made for
    bool m_screenWatched = false; // screenChanged of the window's handle is connected
    int m_sideWidth = 0;
    QString m_warningText;
    int m_lastWriteIndex = -1; // WriteIndex at the last check of tmrSinal
    QElapsedTimer m_sinceSamples; // since WriteIndex last moved
    bool m_signalLost = false; // the warning panel says that no signal comes
};

extern TMonitor12 *Monitor12;

/// The title's mark of a signal that is not the patient's (the simulated device's own ECG, or a
/// recording it plays back), in the language of the text table in use.
QString SimulatorTitleMark(bool replayedRecording);
