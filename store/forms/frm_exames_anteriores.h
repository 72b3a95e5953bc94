#pragma once

#include "platform/dbase/cursor.h"
#include "platform/ui/form.h"

#include <QImage>

#include <cstdint>

class QAction;
class QHideEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;
namespace platform::dbase {
class TableModel;
}

/// Set by the two openers just before they show the window: its next activation reopens its
/// tables and selects the patient's last exam, then clears it.
extern uint8_t PreviousExamsReload;

// The previous-exams window: one patient's exams (external ones left out), the stretches of the
// selected exam, a preview of the selected stretch with the exam's conclusions and responsible
// physician, and the commands that review the stretch or the recording in the monitoring window,
// remove a stretch, a recording or the exam, and export the exam into the outbox. Its own table
// cursors browse the main window's files without moving the main window's rows. A preview
// replaces the program-wide stretch records (ExamHeader, SampleRing, StretchMagic, Sensitivity,
// ReportRecord, StretchPath, ReportFilePath) only when the whole stretch file was read.
class TfrmExamesAnteriores : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmExamesAnteriores(QWidget *parent = nullptr);
    ~TfrmExamesAnteriores() override;

    void FormActivate() override;
    /// Closes the own tables and empties StretchPath (every end of the window).
    void FormClose();

    void tbExamesAfterScroll();
    void tbTrechosAfterScroll();
    void btDetalhesClick();
    void btJanelaClick();
    void btAbrirGravaClick();
    void miExcluirTrechoClick();
    void miExcluirExClick();
    void miExcluirGravaClick();
    void miExportarExameClick();

    /// Reads the selected stretch and its exam's report, draws, fills memo and responsible.
    void LoadSectionPreview();
    void DrawPreview12();
    void DrawPreviewAlt();

    /// The preview as drawn (578 x 553).
    const QImage &Picture() const { return m_picture; }
    /// True once a preview loaded the selected stretch ("Detalhes" shows it).
    bool PreviewLoaded() const { return m_previewLoaded; }

    QTableView *dbgExames = nullptr;
    QTableView *dbgTrechos = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *mmComent = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *edResponsavel = nullptr;
    QPushButton *btAbrirGrava = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btDetalhes = nullptr;
    QPushButton *btJanela = nullptr;
    QWidget *pnDraw = nullptr;
    QLabel *imDraw = nullptr;
    QMenu *pmExAnt = nullptr;
    QAction *miExportarExame = nullptr;
    QAction *miExcluirEx = nullptr;
    QAction *miExcluirTrecho = nullptr;
    QAction *miExcluirGrava = nullptr;

    platform::dbase::Cursor tbExames;
    platform::dbase::Cursor tbTrechos;
    platform::dbase::TableModel *dsExames = nullptr;
    platform::dbase::TableModel *dsTrechos = nullptr;

    /// While 1 a change of the selected stretch loads no preview (removals, recording review).
    uint8_t PreviewSuspended = 0;
    /// The next preview that loads a stretch copies its capture number into CaptureCounter.
    uint8_t SeedCaptureCounter = 0;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void setCaptions();
    /// Closes the own tables, points them at the database folder and opens them with their
    /// links and filter; false after a message.
    bool reopenTables();
    /// The preview of the selected exam: its last stretch, then on to its first measured one.
    void previewExamStretches();
    /// The picture, memo and responsible of an exam without stretches.
    void blankPreview();
    void fillBackground();
    void showPicture();
    void showMemoAndResponsible();
    void closeWhenEmptyElsePreview();

    QImage m_picture;
    bool m_previewLoaded = false;
    bool m_quiet = false; // the window moves its own rows: no after-scroll work
};

extern TfrmExamesAnteriores *frmExamesAnteriores;
