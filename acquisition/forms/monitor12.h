#pragma once

#include "platform/ui/form.h"

#include <QPointer>

#include <atomic>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTimer;
class TMonThread;
class TraceView;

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
class TMonitor12 : public platform::ui::TForm
{
    Q_OBJECT
public:
    enum Page { PageMonitora = 0, PageCaptura = 1, PageGravacao = 2, PageAnalisaGrav = 3 };

    explicit TMonitor12(QWidget *parent = nullptr);

    /// 1 = live acquisition: the acquisition thread runs while it is 1. Set by the new-exam
    /// road; cleared when the window closes. Written by the user-interface thread only.
    static std::atomic<uint8_t> Running;
    /// 1 = the acquisition thread idles without polling or drawing (a capture sets it).
    static std::atomic<uint8_t> Paused;

    /// Sets Running, shows the live page and runs the window modally; returns its modal result.
    int ShowLive();

    void FormCreate();
    void FormActivate() override;
    void FormClose();

    /// The synchronised step, on the user-interface thread while thread waits for it. Returns
    /// at once unless monitoring runs, is not paused and thread is this window's own.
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
    void tmrResizeTimer();

    // The whole window.
    QFrame *panEsq = nullptr;
    QFrame *panBack = nullptr;
    TraceView *imDraw = nullptr;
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

    // The other pages; their controls come with the capture and recording work.
    QWidget *pageCaptura = nullptr;
    QWidget *pageGravacao = nullptr;
    QWidget *pageAnalisaGrav = nullptr;
    QLabel *panTiFCGrav = nullptr;
    QLabel *panFCGrav = nullptr;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildWindow();
    void buildLivePage();
    void buildOtherPages();
    void applyWindowSize();
    void layoutLivePage();
    void setCaptions();
    void startLive();
    QString liveCaption() const;

    QPointer<TMonThread> m_thread;
    int m_threadsStarted = 0;
    int m_formWidth = 0;
    int m_formHeight = 0;
    int m_margin = 0;
    int m_sideWidth = 0;
    QString m_warningText;
};

extern TMonitor12 *Monitor12;
