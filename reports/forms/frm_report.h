#pragma once

#include "platform/ui/form.h"
#include "reports/page_layout.h"
#include "reports/render/page_canvas.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class RecordingSampleFile;

// frmReport: the page renderer of every printed page and the print preview of the report page.
//
// How to print (for the windows and pages that print):
//   - Page units are 0.01 mm, y downward from the paper's top-left corner (reports/page_layout.h:
//     PageLayout, StripBatchCount, the colours). Draw on *frmReport->PageCanvas (a
//     reports::render::PageCanvas: font by cell height, text by its cell's top-left, pens in
//     page units, colours 0x00BBGGRR; state kept between routines).
//   - The copies: RunPrintDialog (reports/forms/print_backend.h) gives the count; run the job
//     once per copy.
//   - The seven jobs below follow one convention: an open strip sheet is printed first (not by
//     PlaceLeadStrip), frmAviso shows, PageLayout takes the job's change, the document is begun
//     on printBackend(), the page routine draws, the document ends. Everything runs under a
//     guard: on any failure frmAviso is hidden, PageLayout restored, the open document dropped
//     (StripBatchCount 0 when a sheet was lost) and the error shown with caption text 16. Each
//     job returns true when its document was printed.
//   - Content of one's own (free report, analysis printout): RunDocumentJob(pages), where pages
//     calls DrawLetterheadFrame() on each page, draws, and calls NewPage() between pages.
//   - A page routine of a page kind is a member DrawXxxPage(canvas, error) that starts with
//     SetUpPageUnits(canvas) and returns false with an error to give the job up.
//   - The preview: ShowPreview(kind) shows kind's page routine drawn into an image (the report
//     page unless told); mrOk ("Imprimir") means the caller runs its print road.
// Tests and headless runs print through the fake backend or TALMO_PRINT_PDF_DIR.
class TfrmReport : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmReport(QWidget *parent = nullptr);
    ~TfrmReport() override;

    /// A page routine: draws on canvas; false with error gives the job up.
    using PageRoutine = std::function<bool(reports::render::PageCanvas &canvas, QString *error)>;

    /// The jobs, with the differences of their kind (see jobRule in the source).
    enum class PrintJobKind {
        ReportPage,
        PhraseList,
        TwelveLead3x4,
        TwelveLead12x1,
        RecordingWindow,
        PatientCard,
        LeadStrip,
    };

    // --- print jobs -------------------------------------------------------------------------
    bool PrintReportPage();
    bool PrintPhraseList();
    bool PrintTwelveLead3x4(int32_t first);
    bool PrintTwelveLead12x1(int32_t first);
    /// The recording-window page of lead from file and the status file statusFile, both read
    /// from byteOffset (the first byte of the page shown), gainText printed in its footer;
    /// FirstSample 0, HeaderHeight + 600 and LeftMargin 1500 for the job. The caller runs it
    /// once per copy.
    bool PrintRecordingWindow(int lead, const RecordingSampleFile *file,
                              const RecordingSampleFile *statusFile, int64_t byteOffset,
                              const QString &gainText);
    /// The patient card; an open strip sheet is printed first.
    bool PrintPatientCard(int32_t first);
    /// Adds a strip of lead from ring slot first to the strip sheet: the sheet's document is
    /// begun with its first strip and ends with its fifth (StripBatchCount counts them).
    bool PlaceLeadStrip(int32_t first, int32_t lead);
    /// Prints an open strip sheet now (StripBatchCount 0 after); true when none was open or it
    /// printed. Shows its error.
    bool EndStripSheet();
    /// A window's "Imprimir": an open strip sheet printed first, the print dialog over owner
    /// (nothing more when it is cancelled), then job once for each copy chosen (once for 0 or
    /// 1), each its own document; it stops at the first job that fails (that job has shown its
    /// error). True when every copy printed.
    bool PrintCopies(QWidget *owner, const std::function<bool()> &job);

    /// The engine under the jobs: kind's convention around page (one page; the routine may call
    /// NewPage for more). False when the job failed (its error shown).
    bool RunJob(PrintJobKind kind, const PageRoutine &page);
    /// A job whose pages the caller draws: ends an open strip sheet, shows frmAviso, begins the
    /// document and calls pages (which draws on PageCanvas after DrawLetterheadFrame, calls
    /// NewPage between pages, returns false with an error to give up), ends the document.
    bool RunDocumentJob(const std::function<bool(QString *error)> &pages);
    /// Starts the next page of the open document; PageCanvas is its canvas.
    [[nodiscard]] bool NewPage(QString *error);
    /// The error of the last failed job (also shown).
    QString LastJobError;

    // --- page set-up and colours ------------------------------------------------------------
    /// PageCanvas := canvas. The preview's canvas (or any with preview true) gets the page
    /// outline from (1, 1) to (21000, 29690) with its current pen and brush.
    void SetUpPageUnits(reports::render::PageCanvas &canvas, bool preview = false);
    static ColourValue LeadColor(int lead);
    static ColourValue CaliperColor(int caliper);

    // --- frame routines on PageCanvas (reports/render/page_frame.h says what each draws) -----
    void DrawEcgPageHeader();
    void DrawInstitutionHeader();
    void DrawCentredClinicHeader();
    void DrawClinicHeader();
    void DrawGridDot(int32_t x, int32_t y);
    void DrawGridArea();
    void DrawLeadBox(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void DrawRhythmBox(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void DrawStripBox(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void DrawRecordingFrame();
    void DrawCustomerLogo();
    void DrawCardLogo();
    void DrawPageFooter(const QString &text);
    void DrawSectionHeading(int32_t y, const QString &text);
    /// The signer's signature fitted into 100 x 20 mm with its top-left corner at (x, y).
    void DrawSignature(int32_t x, int32_t y);
    /// On the page the caller has begun (RunDocumentJob, NewPage): page set-up on the printer's
    /// canvas, the institution header, the clinic logo and the footer without text.
    void DrawLetterheadFrame();

    // --- traces of lead (0..11) from SampleRing at FirstSample, by Sensitivity and
    // CaptureSpeed50 (reports/trace_points.h); the pen stays set to the trace's -------------
    void DrawLongStrip(int32_t centreY, int32_t topY, int32_t bottomY, int32_t lead,
                       ColourValue colour);
    void DrawShortStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead);
    void DrawRhythmStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead);
    void DrawLeadStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead);
    void DrawCardShortStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead);
    void DrawCardLongStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead);
    /// One recording row from RecordingRow at Zoom, first point at LeftMargin; true when the
    /// row met a block end marker (the page stops there).
    bool DrawRecordingStrip(int32_t centreY, int32_t topY, int32_t bottomY, ColourValue colour);
    /// The recording page's row buffer (Zoom x 9920 samples), its own storage: the page zeroes
    /// it and reads each row into its first Zoom x 9016 places.
    std::vector<int16_t> RecordingRow;

    // --- page routines of the page kinds --------------------------------------------------
    /// The report page from ReportRecord, PrintedReportLines, ReportPrintOptions, the
    /// ExamHeader's latest measurements and ConfigRecord (reports/render/report_page.h).
    bool DrawReportPage(reports::render::PageCanvas &canvas, QString *error);
    bool DrawPhraseListPage(reports::render::PageCanvas &canvas, QString *error);
    bool DrawTwelveLead3x4Page(reports::render::PageCanvas &canvas, QString *error);
    bool DrawTwelveLead12x1Page(reports::render::PageCanvas &canvas, QString *error);
    bool DrawRecordingWindowPage(reports::render::PageCanvas &canvas, QString *error);
    bool DrawPatientCardPage(reports::render::PageCanvas &canvas, QString *error);
    bool DrawLeadStripPage(reports::render::PageCanvas &canvas, QString *error);

    /// The routine each job draws its page with, by PrintJobKind: the members above, which
    /// tests may replace.
    PageRoutine PageRoutines[7];

    // --- members ----------------------------------------------------------------------------
    int32_t FirstSample = 0; ///< first SampleRing slot of the view a page prints
    reports::render::PageCanvas *PageCanvas = nullptr; ///< the canvas page routines draw on
    int32_t StripLead = 0; ///< lead of the strip PlaceLeadStrip draws
    int RecordingLead = 0; ///< lead of the recording-window page
    const RecordingSampleFile *RecordingFile = nullptr; ///< its sample file
    const RecordingSampleFile *RecordingStatusFile = nullptr; ///< the recording's status file
    int64_t RecordingOffset = 0; ///< byte offset of the page's first sample in both files
    QString RecordingGainText; ///< the gain printed on the recording-window page

    // --- preview ----------------------------------------------------------------------------
    /// Shows the preview of kind's page (PageRoutines[kind]) modally, titled title - "Visualizar
    /// Impressão" (title empty: "Laudo"); returns the modal result: mrOk ("Imprimir") means the
    /// caller prints the page its own way (dialog, copies, job), mrCancel that it does not.
    int ShowPreview(PrintJobKind kind = PrintJobKind::ReportPage, const QString &title = {});
    /// Placed at the screen's top-left corner, screen height - 40 high; the page drawn at the
    /// size of ScreenClass's drawn-at column into an image and shown reduced to its shown-at
    /// size (scaled in memory).
    void FormActivate() override;
    /// The page drawn again at the drawn-at size and shown at that size.
    void btZoomClick();
    /// The preview image sizes of a screen class (0..5; others count as 0).
    static QSize PreviewDrawnSize(int screenClass);
    static QSize PreviewShownSize(int screenClass);
    /// The page kind the preview draws and its title word (set by ShowPreview).
    PrintJobKind PreviewKind = PrintJobKind::ReportPage;
    QString PreviewTitle;
    /// The page as last drawn at the drawn-at size (what imDraw shows, reduced unless zoomed).
    QImage PreviewImage;
    /// The error of the page routine when the preview could not draw the page (also shown;
    /// "Imprimir" is disabled then), else empty.
    QString PreviewError;

    // --- preview controls -------------------------------------------------------------------
    QScrollArea *scrollArea = nullptr;
    QLabel *imDraw = nullptr; ///< the preview image
    QPushButton *btOK = nullptr; ///< "Imprimir": closes with mrOk, the caller prints
    QPushButton *btCancel = nullptr;
    QPushButton *btZoom = nullptr;

private:
    struct JobRule;
    static const JobRule &jobRule(PrintJobKind kind);
    bool runGuarded(const JobRule &rule, const std::function<bool(QString *)> &draw);
    bool failJob(const QString &error, bool sheetLost);
    void showNotice(bool show);
    void setPreviewTexts();
    [[nodiscard]] bool drawPreview(QSize size);

    reports::render::PageCanvas *m_previewCanvas = nullptr; // while the preview draws
};

extern TfrmReport *frmReport;
