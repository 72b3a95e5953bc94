#pragma once

#include "analysis/measure_modes.h"
#include "analysis/measure_readouts.h"
#include "analysis/measure_results.h"
#include "analysis/measure_view.h"
#include "platform/ui/form.h"

#include <QMargins>
#include <QPoint>

#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;

namespace platform::ui {
class TraceView;
}

/// The measurement window: one lead of the capture in SampleRing at a large scale, with time and
/// amplitude calipers, the heart rate over two RR intervals, the five segment marks, the ST
/// level, and the band of results that "OK" and "Laudo" store with the capture. Created once at
/// program start and shown modally from the capture page (1 "OK", 6 "Laudo", 2 "Cancelar").
class TfrmMedidas : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmMedidas(QWidget *parent = nullptr);

    /// Creation: top left, maximised, the rhythm list (texts 24 to 26, then "RITMOS.TXT").
    void FormCreate();
    /// Each showing: captions, read-only state, the results, the ring rotated to oldest-first,
    /// the view from the settings, no calipers or modes, the unlock offer of a locked report.
    void FormActivate() override;
    void FormResize();
    /// Esc (previewed for every control of the window): steps back one segment mark; always
    /// consumed, the window never closes on it. True when the key was taken.
    bool FormKeyDown(int key);

    // View.
    void RedrawTrace();
    void DrawGrid();
    void tmrResizeTimer();
    void sbMedChange();
    void sbVertChange();
    void sbtEsqClick();
    void sbtDirClick();
    void chooseLead(int lead); // miD1Click .. miD12Click
    void chooseZoom(int zoom); // miZoom2xClick (8) .. miZoom16xClick (1)
    void chooseSensitivity(int sensitivity); // miN_2Click (0), miNClick (1), mi2NClick (2)
    void miZoom2xClick() { chooseZoom(8); }
    void miZoom4xClick() { chooseZoom(4); }
    void miZoom8xClick() { chooseZoom(2); }
    void miZoom16xClick() { chooseZoom(1); }
    void miN_2Click() { chooseSensitivity(0); }
    void miNClick() { chooseSensitivity(1); }
    void mi2NClick() { chooseSensitivity(2); }

    // Hand measurements.
    void miTemposClick();
    void miAmplitudesClick();
    void miMarca2RRClick();
    void miMarcaSegClick();
    void miDesnivClick();
    void medFrequenciaEnter();
    void medSegmentoPEnter();
    void cbRitmoEnter();
    /// The left button going down on the picture: the place the next move grabs from.
    void imMedMouseDown(int x, int y, Qt::MouseButton button);
    void imMedMouseMove(int x, int y, Qt::MouseButtons buttons);
    void imMedMouseUp(int x, int y, Qt::MouseButton button);

    void ShowTimeCalipers();
    void ShowAmplitudeCalipers();
    void HideTimeCalipers();
    void HideAmplitudeCalipers();
    /// Moves time caliper k (0, 1) to a ring index: erased where it stood, drawn at the new one.
    void MoveTimeCaliper(int k, int index);
    void MoveTimeCaliper1(int index) { MoveTimeCaliper(0, index); }
    void MoveTimeCaliper2(int index) { MoveTimeCaliper(1, index); }
    /// Moves amplitude caliper k (0, 1) to a count value.
    void MoveAmplitudeCaliper(int k, int value);
    void MoveAmplitudeCaliper1(int value) { MoveAmplitudeCaliper(0, value); }
    void MoveAmplitudeCaliper2(int value) { MoveAmplitudeCaliper(1, value); }

    // Results and closing.
    void medSegmentoQTChange();
    void medFrequenciaChange();
    void StoreMeasurementFields();
    void btOKClick();
    void btLaudoClick();
    /// The automatic measurement of leads I, II and aVL; its window when it succeeded.
    void btAutoMedClick();

    // Controls.
    QMenuBar *mmenMed = nullptr;
    QMenu *miDeriv = nullptr;
    QAction *miD[12] = {}; // miD1 .. miD12
    QMenu *miSensibilidade = nullptr;
    QAction *miN_2 = nullptr;
    QAction *miN = nullptr;
    QAction *mi2N = nullptr;
    QMenu *miZoom = nullptr;
    QAction *miZoom2x = nullptr;
    QAction *miZoom4x = nullptr;
    QAction *miZoom8x = nullptr;
    QAction *miZoom16x = nullptr;
    QMenu *miSegmentos = nullptr;
    QAction *miMarcaSeg = nullptr;
    QMenu *miFreqCard = nullptr;
    QAction *miMarca2RR = nullptr;
    QMenu *miGerais = nullptr;
    QAction *miTempos = nullptr;
    QAction *miAmplitudes = nullptr;
    QAction *miDesniv = nullptr;
    QMenu *ppmMed = nullptr;
    QAction *pmiMarcaSeg = nullptr;
    QAction *pmiMarca2RR = nullptr;

    QFrame *Panel1 = nullptr;
    QPushButton *btLaudo = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
    QPushButton *btAutoMed = nullptr; // never shown
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label3 = nullptr; // "Derivação:"
    QToolButton *sbtEsq = nullptr;
    QToolButton *sbtDir = nullptr;
    QLabel *stDeriv = nullptr;
    QFrame *Panel2 = nullptr;
    platform::ui::TraceView *imMed = nullptr;
    QLabel *pnMedms = nullptr;
    QLabel *pnMedmV = nullptr;
    QLabel *pnMedY = nullptr;
    QFrame *panScroll = nullptr;
    QScrollBar *sbMed = nullptr;
    QFrame *pnDados = nullptr;
    QFrame *panVScroll = nullptr;
    QScrollBar *sbVert = nullptr;
    QLabel *panMedRodape = nullptr;
    QTimer *tmrResize = nullptr;

    QLabel *Label1 = nullptr; // "Ritmo"
    QComboBox *cbRitmo = nullptr; // free text allowed, at most 20 characters
    QLabel *Label2 = nullptr; // " FC (bpm)"
    QLineEdit *medFrequencia = nullptr;
    QLabel *Label4 = nullptr; // "PA (mmHg)"
    QLineEdit *medPS = nullptr;
    QLabel *Label5 = nullptr; // "/"
    QLineEdit *medPD = nullptr;
    QLabel *Label6 = nullptr; // "P (ms)"
    QLineEdit *medSegmentoP = nullptr;
    QLabel *Label7 = nullptr; // "PR (ms)"
    QLineEdit *medSegmentoPR = nullptr;
    QLabel *Label8 = nullptr; // "QRS(ms)"
    QLineEdit *medSegmentoQRS = nullptr;
    QLabel *Label9 = nullptr; // "QT (ms)"
    QLineEdit *medSegmentoQT = nullptr;
    QLabel *Label10 = nullptr; // "QTc"
    QLabel *lblQTc = nullptr;
    QLabel *Label11 = nullptr; // "SÂP (°)"
    QLineEdit *edSAP = nullptr;
    QLabel *Label12 = nullptr; // "SÂQRS(°)"
    QLineEdit *edSAQRS = nullptr;

    // Members of the window.
    bool Dragging = false;
    int32_t DragTarget = 0;
    analysis::MeasureView View; // ViewStart, VerticalScroll, ..., the image size

    /// The texts of the result fields as they stand (Windows-1252).
    analysis::MeasureFieldTexts fieldTexts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void buildWindow();
    void layoutWindow();
    /// Gives the window its band of the screen (the resize timer's place) for the frame the
    /// window manager reports now.
    void placeBand();
    void setReadOnly(bool readOnly);
    void fillFields();
    void applyModeChange(const analysis::ModeChange &change);
    void setPrompt(int text);
    void setPointer(analysis::PointerShape shape);
    void updateScrollBars();
    void drawTimeCalipers();
    void updateIntervalLabel();
    void updateAmplitudeLabel();
    void drawStPoints(bool readoutOnly);
    void drawStReadout();
    void placeStYLabel();
    void placeSegmentMark(int x);
    void dragSegmentMark(int mark, int x);
    void fillSegmentField(analysis::SegmentField field);
    void clearSegmentField(analysis::SegmentField field);
    QLineEdit *segmentEdit(analysis::SegmentField field) const;
    void moveGhost(int x, int y);
    void eraseGhost();
    int draggedPosition() const; // column or row of the dragged object
    void unlockOffer();
    void unlock();
    void storeAndSave();
    void refreshTablesAfterStore();
    const int16_t *shownLead() const;

    bool m_readOnly = false;
    bool m_bandPlaced = false; // the resize timer has shrunk the window to its band
    QMargins m_bandFrame; // the frame the band was sized for
    // Where the left button went down on the picture, until the pointer first moves with it.
    std::optional<QPoint> m_pressPoint;
    // The check marks of "Tempos" and "Amplitudes" as the modes hold them (a checkable menu
    // entry flips its own mark before its handler runs).
    bool m_timesChecked = false;
    bool m_amplitudesChecked = false;
};

extern TfrmMedidas *frmMedidas;
