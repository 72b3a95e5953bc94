/*
 * Shows a report page on screen and prints it, using the same drawing routines for both.
 * PageRoutines maps a job kind to its routine: drawPreview runs it onto an image, while runGuarded
 * runs it onto the print backend's canvas between beginDocument and endDocument. Lead strips
 * differ: PlaceLeadStrip keeps one document open until five strips are on it, counted in
 * StripBatchCount, so other jobs call EndStripSheet before beginning theirs. Parameters reach the
 * routines through shared members such as FirstSample, StripLead and PageLayout, which must be set
 * before drawing. PageCanvas is the page being drawn on, and the drawing methods that go through
 * it do nothing while it is null.
 */
#include "reports/forms/frm_report.h"

#include "acquisition/acquisition_state.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_aviso.h"
#include "reports/forms/print_backend.h"
#include "reports/render/page_frame.h"
#include "reports/render/page_traces.h"
#include "reports/trace_points.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/sample_ring.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtGlobal>

#include <algorithm>

using reports::HeaderHeight;
using reports::LeftMargin;
using Canvas = reports::render::PageCanvas;

// Set by the constructor and cleared by the destructor, so it is null whenever no report form
// exists.
TfrmReport *frmReport = nullptr;

// The print-job convention: what each job does besides drawing its page.
struct TfrmReport::JobRule
{
    // False only for the lead strip, which has to find the sheet of the earlier strips still open.
    bool endsStripSheet = true;
    bool notice = true;
    // Any value from 0 up replaces the margin; the negative default is what marks it as unchanged.
    int32_t leftMargin = -1; // LeftMargin during the job; -1 unchanged
    int32_t headerAdd = 0; // added to HeaderHeight during the job
    // Lets a job leave a fixed margin behind: with 1200 here the margin is 1200 after the job,
    // whatever it was before. The preview ignores this field.
    int32_t leftAfter = -1; // LeftMargin after the job; -1 the value it had before
};

// The rules are static constants, so the returned reference stays valid and callers may hold it
// for the length of a job. Kinds without a rule of their own get the plain one: end an open strip
// sheet, show the notice, leave the layout alone.
const TfrmReport::JobRule &TfrmReport::jobRule(PrintJobKind kind)
{
    static const JobRule plain {};
    static const JobRule twelveLead3x4 {true, true, 1210, 0, 1200};
    // The margin is 1500 and the header 600 higher during this job; with -1 as the last value, the
    // earlier margin comes back afterwards.
    static const JobRule recordingWindow {true, true, 1500, 600, -1};
    // The card ends an open strip sheet too: the printer would refuse to begin its document
    // while the sheet's is open.
    static const JobRule card {true, true, -1, 0, -1};
    // Neither ends the strip sheet nor shows the notice. PlaceLeadStrip applies the two margins
    // itself, 1190 while drawing and 1200 afterwards.
    static const JobRule leadStrip {false, false, 1190, 0, 1200};
    switch (kind) {
    case PrintJobKind::TwelveLead3x4:
        return twelveLead3x4;
    case PrintJobKind::RecordingWindow:
        return recordingWindow;
    case PrintJobKind::PatientCard:
        return card;
    case PrintJobKind::LeadStrip:
        return leadStrip;
    case PrintJobKind::ReportPage:
    case PrintJobKind::PhraseList:
    case PrintJobKind::TwelveLead12x1:
        break;
    }
    return plain;
}

TfrmReport::TfrmReport(QWidget *parent)
    : TForm(parent)
{
    frmReport = this;
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("Laudo - Visualizar Impressão"));

    auto *layout = new QVBoxLayout(this);
    scrollArea = new QScrollArea(this);
    scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    imDraw = new QLabel(scrollArea);
    imDraw->setObjectName(QStringLiteral("imDraw"));
    imDraw->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only a starting size; FormActivate and btZoomClick resize the label to the picture they put
    // in it.
    imDraw->resize(1050, 1584);
    scrollArea->setWidget(imDraw);
    layout->addWidget(scrollArea, 1);

    auto *buttons = new QHBoxLayout;
    btOK = new QPushButton(QStringLiteral("Imprimir"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btZoom = new QPushButton(QStringLiteral("Zoom"), this);
    btZoom->setObjectName(QStringLiteral("btZoom"));
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    buttons->addWidget(btZoom);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The button only closes the window with mrOk, which ShowPreview hands back to its caller; no
    // job is started from here.
    connectResultButton(btOK, platform::ui::mrOk);
    connectResultButton(btCancel, platform::ui::mrCancel);
    connect(btZoom, &QPushButton::clicked, this, &TfrmReport::btZoomClick);
    resize(1100, 900);

    // Wraps a member function as a PageRoutine. The wrapper captures this form, so the table's
    // entries must not be called after the form is gone.
    auto routine = [this](bool (TfrmReport::*member)(Canvas &, QString *)) {
        return [this, member](Canvas &canvas, QString *error) {
            return (this->*member)(canvas, error);
        };
    };
    PageRoutines[int(PrintJobKind::ReportPage)] = routine(&TfrmReport::DrawReportPage);
    PageRoutines[int(PrintJobKind::PhraseList)] = routine(&TfrmReport::DrawPhraseListPage);
    PageRoutines[int(PrintJobKind::TwelveLead3x4)] = routine(&TfrmReport::DrawTwelveLead3x4Page);
    PageRoutines[int(PrintJobKind::TwelveLead12x1)] = routine(&TfrmReport::DrawTwelveLead12x1Page);
    PageRoutines[int(PrintJobKind::RecordingWindow)]
        = routine(&TfrmReport::DrawRecordingWindowPage);
    PageRoutines[int(PrintJobKind::PatientCard)] = routine(&TfrmReport::DrawPatientCardPage);
    PageRoutines[int(PrintJobKind::LeadStrip)] = routine(&TfrmReport::DrawLeadStripPage);
}

// With no caller left to report to, a failure to end the sheet goes to the log instead of a
// message box.
TfrmReport::~TfrmReport()
{
    // A strip sheet still open when the program ends is printed, not lost.
    if (StripBatchCount != 0) {
        StripBatchCount = 0;
        QString error;
        if (!reports::forms::printBackend().endDocument(&error))
            qWarning("The open strip sheet was not printed: %s", qPrintable(error));
    }
    if (frmReport == this)
        frmReport = nullptr;
}

// Makes the given canvas the current page, which the frame and trace methods need before they draw
// anything. The page border is for the screen only: it is drawn when the caller asks for a
// preview, or when the canvas is the one drawPreview is working with, so a page routine need not
// know which of the two it is drawing for.
void TfrmReport::SetUpPageUnits(Canvas &canvas, bool preview)
{
    PageCanvas = &canvas;
    if (preview || &canvas == m_previewCanvas)
        canvas.rectangle(1, 1, reports::PageWidth, reports::PageHeight - 10);
}

// --- preview --------------------------------------------------------------------------------

namespace {

// The page is rendered at the drawn size, which the zoom shows as it is; the window opens with it
// reduced to the shown size, about three quarters as wide, for example 1050 to 784 pixels.
struct PreviewSizes
{
    QSize drawn, shown;
};

const PreviewSizes &previewSizes(int screenClass)
{
    static const PreviewSizes sizes[4] = {
        {{525, 742}, {393, 556}},
        {{672, 950}, {504, 712}},
        {{840, 1267}, {647, 976}},
        {{1050, 1485}, {784, 1109}},
    };
    // Classes 1 and 2 share a row, as do 3 and 4. Class 0 and any value outside 1 to 5 get the
    // smallest sizes, so the table is never indexed out of range.
    switch (screenClass) {
    case 1:
    case 2:
        return sizes[1];
    case 3:
    case 4:
        return sizes[2];
    case 5:
        return sizes[3];
    default:
        return sizes[0];
    }
}

} // namespace

QSize TfrmReport::PreviewDrawnSize(int screenClass)
{
    return previewSizes(screenClass).drawn;
}

QSize TfrmReport::PreviewShownSize(int screenClass)
{
    return previewSizes(screenClass).shown;
}

// Stores the kind and title before the window opens, because FormActivate and btZoomClick draw
// from them. Returns the modal result.
int TfrmReport::ShowPreview(PrintJobKind kind, const QString &title)
{
    PreviewKind = kind;
    PreviewTitle = title;
    return ShowModal();
}

void TfrmReport::setPreviewTexts()
{
    setWindowTitle((PreviewTitle.isEmpty() ? uiText(TextReport) : PreviewTitle)
                   + QStringLiteral(" - ") + uiText(TextPrintPreview));
    btOK->setText(uiText(TextPrint));
    btCancel->setText(uiText(TextCancel));
}

// The page in the image: one scale both ways, so that the whole A4 page fits the image with its
// proportions (the image's spare strip stays white), top-left at the image's corner. The job's
// layout change holds while the page is drawn, as on paper.
bool TfrmReport::drawPreview(QSize size)
{
    PreviewError.clear();
    PreviewImage = QImage(size, QImage::Format_RGB32);
    PreviewImage.fill(Qt::white);
    // The page's far edges land on the image's last pixels, not past them.
    const double scale = std::min(double(size.width() - 1) / reports::PageWidth,
                                  double(size.height() - 1) / reports::PageHeight);
    const JobRule &rule = jobRule(PreviewKind);
    const int32_t savedLeft = PageLayout[LeftMargin];
    const int32_t savedHeader = PageLayout[HeaderHeight];
    if (rule.leftMargin >= 0)
        PageLayout[LeftMargin] = rule.leftMargin;
    // Added to the current value rather than replacing it, so the saved value must be put back
    // below; otherwise each preview of the recording window would push the header down by another
    // 600.
    PageLayout[HeaderHeight] += rule.headerAdd;

    QString error;
    bool drawn = false;
    {
        // The inner block ends the painter before PreviewImage is read, scaled or shown.
        QPainter painter(&PreviewImage);
        reports::render::PainterCanvas canvas(painter, scale, scale);
        // Lets SetUpPageUnits recognise this canvas as the preview's. PageCanvas itself is not set
        // here: the routine gets the canvas as its argument, and the frame methods work once
        // SetUpPageUnits has been called with it.
        m_previewCanvas = &canvas;
        const PageRoutine &page = PageRoutines[int(PreviewKind)];
        drawn = page && page(canvas, &error);
        m_previewCanvas = nullptr;
        // An open strip sheet loses nothing by this, since PlaceLeadStrip fetches the canvas from
        // the backend again for each strip.
        PageCanvas = nullptr; // the preview's canvas ends here
    }
    // Both values return to what they were, without the rule's leftAfter: previewing the 3x4 page
    // leaves the margin as it was, while printing it leaves 1200.
    PageLayout[LeftMargin] = savedLeft;
    PageLayout[HeaderHeight] = savedHeader;
    // A routine that fails without giving a reason still yields a text, so the message box is
    // never empty.
    if (!drawn)
        PreviewError = error.isEmpty() ? ownText(OwnTextId::PageNotDrawn) : error;
    return drawn;
}

// Fits the window to the screen, draws the page at full size and shows it reduced. When the
// drawing fails, whatever was drawn stays visible, but printing and zoom are disabled and the
// reason is shown.
void TfrmReport::FormActivate()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize shown = PreviewShownSize(ScreenClass);
    if (screen) {
        const QRect area = screen->geometry();
        // Height of the title bar and borders, which resize() does not count. On a screen 1080
        // high with a frame of 30, the window gets 1080 - 40 - 30 = 1010, but never less than half
        // the reduced page.
        const int frame = std::max(0, frameGeometry().height() - height());
        // As wide as the zoomed page, so that the zoom scrolls only downward.
        const int width = std::min(area.width(), PreviewDrawnSize(ScreenClass).width() + 60);
        move(area.topLeft());
        resize(width, std::max(shown.height() / 2, area.height() - 40 - frame));
    }
    setPreviewTexts();
    const bool drawn = drawPreview(PreviewDrawnSize(ScreenClass));
    // Reduced in memory: no picture file goes through the disk.
    imDraw->setPixmap(QPixmap::fromImage(
        PreviewImage.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    imDraw->resize(shown);
    btOK->setEnabled(drawn);
    btZoom->setEnabled(drawn);
    if (!drawn)
        platform::ui::messageBox(this, PreviewError, uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
}

// Draws the page again and shows it unreduced. There is no way back from here: the reduced picture
// returns only when FormActivate runs again.
void TfrmReport::btZoomClick()
{
    const QSize size = PreviewDrawnSize(ScreenClass);
    setPreviewTexts();
    const bool drawn = drawPreview(size);
    imDraw->setPixmap(QPixmap::fromImage(PreviewImage));
    imDraw->resize(size);
    btOK->setEnabled(drawn);
    if (!drawn)
        platform::ui::messageBox(this, PreviewError, uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
}

ColourValue TfrmReport::LeadColor(int lead)
{
    return reports::leadPrintColour(lead);
}

ColourValue TfrmReport::CaliperColor(int caliper)
{
    return reports::caliperPrintColour(caliper);
}

// Does nothing when the notice form does not exist, so jobs can run without it.
void TfrmReport::showNotice(bool show)
{
    if (!frmAviso)
        return;
    if (show)
        frmAviso->ShowNotice();
    else if (frmAviso->isVisible())
        frmAviso->HideNotice();
}

// Records and shows the error, then returns false so that callers can write "return failJob(...)".
// Pass sheetLost when the strip sheet's document is gone: the count returns to 0 and the next
// strip begins a new sheet.
bool TfrmReport::failJob(const QString &error, bool sheetLost)
{
    if (sheetLost)
        StripBatchCount = 0;
    LastJobError = error.isEmpty() ? ownText(OwnTextId::PrintFailed) : error;
    platform::ui::messageBox(this, LastJobError, uiText(TextErrorCaption),
                             platform::ui::MsgIcon::Error);
    return false;
}

// Prints a partly filled strip sheet. True when there was none, so it can be called before any
// job.
bool TfrmReport::EndStripSheet()
{
    if (StripBatchCount == 0)
        return true;
    // Cleared before the document is ended, so that even after a failure no later job takes the
    // sheet for open.
    StripBatchCount = 0;
    PageCanvas = nullptr;
    auto &backend = reports::forms::printBackend();
    QString error;
    if (!backend.endDocument(&error)) {
        backend.abortDocument();
        return failJob(error, true);
    }
    return true;
}

// The strip sheet is ended before the dialog appears, so it is printed even if the user then
// cancels. Each copy is a separate call of the job, and the first failure stops the remaining
// ones. False means cancelled or failed.
bool TfrmReport::PrintCopies(QWidget *owner, const std::function<bool()> &job)
{
    if (!EndStripSheet())
        return false;
    int copies = 0;
    if (!reports::forms::RunPrintDialog(owner, &copies))
        return false;
    // A count of 0 or less from the dialog still prints one copy.
    for (int k = 0; k < std::max(copies, 1); ++k)
        if (!job())
            return false;
    return true;
}

// The common course of a job that has a document of its own. After the strip sheet is dealt with,
// every outcome passes through the same closing steps, so a failed job also hides the notice and
// restores the layout.
bool TfrmReport::runGuarded(const JobRule &rule, const std::function<bool(QString *)> &draw)
{
    if (rule.endsStripSheet && !EndStripSheet())
        return false;
    const int32_t savedLeft = PageLayout[LeftMargin];
    const int32_t savedHeader = PageLayout[HeaderHeight];
    if (rule.leftMargin >= 0)
        PageLayout[LeftMargin] = rule.leftMargin;
    PageLayout[HeaderHeight] += rule.headerAdd;
    if (rule.notice)
        showNotice(true);

    auto &backend = reports::forms::printBackend();
    QString error;
    // Each step runs only if the one before it succeeded, and error holds the reason of the step
    // that failed. A failure at any of them leads to the single abortDocument below.
    bool printed = backend.beginDocument(QStringLiteral("ZUV"), &error);
    if (printed) {
        // Must precede draw(): the page routines reach the canvas through this pointer, and
        // RunJob's wrapper dereferences it unchecked.
        PageCanvas = &backend.canvas();
        printed = draw(&error);
    }
    if (printed)
        printed = backend.endDocument(&error);
    if (!printed)
        backend.abortDocument();
    PageCanvas = nullptr; // the job's canvas is gone with its document

    if (rule.notice)
        showNotice(false);
    PageLayout[LeftMargin] = rule.leftAfter >= 0 ? rule.leftAfter : savedLeft;
    PageLayout[HeaderHeight] = savedHeader;
    // The error is shown last, when the notice is hidden and the layout restored, because the
    // message box waits for the user.
    return printed || failJob(error, false);
}

bool TfrmReport::RunJob(PrintJobKind kind, const PageRoutine &page)
{
    // Through runGuarded, a strip would try to begin a second document while its sheet is open,
    // and would end the document after a single strip. The refusal only sets LastJobError; no
    // message is shown.
    if (kind == PrintJobKind::LeadStrip) {
        LastJobError = QStringLiteral("A lead strip goes through PlaceLeadStrip.");
        return false;
    }
    return runGuarded(jobRule(kind),
                      [this, &page](QString *error) { return page(*PageCanvas, error); });
}

// For jobs that draw several pages or bring their own drawing: the callback starts on the first
// page and calls NewPage for each further one. The plain rule applies, so the layout is unchanged
// and the notice is shown.
bool TfrmReport::RunDocumentJob(const std::function<bool(QString *error)> &pages)
{
    static const JobRule document {};
    return runGuarded(document, pages);
}

// Works only inside an open document. Without one it returns false and leaves error as it was; if
// that is empty, failJob falls back to its general text.
bool TfrmReport::NewPage(QString *error)
{
    auto &backend = reports::forms::printBackend();
    if (!backend.documentOpen() || !backend.newPage(error))
        return false;
    // Fetched again after the page change, so drawing goes to the canvas the backend now offers.
    PageCanvas = &backend.canvas();
    return true;
}

bool TfrmReport::PrintReportPage()
{
    return RunJob(PrintJobKind::ReportPage, PageRoutines[int(PrintJobKind::ReportPage)]);
}

bool TfrmReport::PrintPhraseList()
{
    return RunJob(PrintJobKind::PhraseList, PageRoutines[int(PrintJobKind::PhraseList)]);
}

// first is the sample the traces start from. It stays in FirstSample after the job, and a later
// preview uses it unless something else sets it.
bool TfrmReport::PrintTwelveLead3x4(int32_t first)
{
    FirstSample = first;
    return RunJob(PrintJobKind::TwelveLead3x4, PageRoutines[int(PrintJobKind::TwelveLead3x4)]);
}

bool TfrmReport::PrintTwelveLead12x1(int32_t first)
{
    FirstSample = first;
    return RunJob(PrintJobKind::TwelveLead12x1, PageRoutines[int(PrintJobKind::TwelveLead12x1)]);
}

// Hands the parameters to the page routine through members. The two files are kept as bare
// pointers, so they must stay alive at least until this returns.
bool TfrmReport::PrintRecordingWindow(int lead, const RecordingSampleFile *file,
                                      const RecordingSampleFile *statusFile, int64_t byteOffset,
                                      const QString &gainText)
{
    RecordingLead = lead;
    RecordingFile = file;
    RecordingStatusFile = statusFile;
    RecordingOffset = byteOffset;
    RecordingGainText = gainText;
    FirstSample = 0;
    return RunJob(PrintJobKind::RecordingWindow, PageRoutines[int(PrintJobKind::RecordingWindow)]);
}

bool TfrmReport::PrintPatientCard(int32_t first)
{
    FirstSample = first;
    return RunJob(PrintJobKind::PatientCard, PageRoutines[int(PrintJobKind::PatientCard)]);
}

// Adds one strip to the current sheet, beginning a document for the first and ending it after the
// fifth. In between, the document stays open across calls, so fewer than five strips are not
// printed until EndStripSheet or the destructor ends the sheet.
bool TfrmReport::PlaceLeadStrip(int32_t first, int32_t lead)
{
    FirstSample = first;
    StripLead = lead;
    auto &backend = reports::forms::printBackend();
    QString error;
    if (StripBatchCount == 0) {
        if (!backend.beginDocument(QStringLiteral("ZUV"), &error)) {
            PageCanvas = nullptr;
            return failJob(error, false);
        }
    } else if (!backend.documentOpen()) {
        // The sheet's document went away (the backend was replaced): start a new sheet.
        StripBatchCount = 0;
        if (!backend.beginDocument(QStringLiteral("ZUV"), &error))
            return failJob(error, false);
    }
    const JobRule &rule = jobRule(PrintJobKind::LeadStrip);
    PageLayout[LeftMargin] = rule.leftMargin;
    PageCanvas = &backend.canvas();
    // StripBatchCount still holds the number of strips already on the sheet here: 0 while the
    // first is drawn, 4 while the fifth is.
    const bool drawn = PageRoutines[int(PrintJobKind::LeadStrip)](*PageCanvas, &error);
    // Set before the result is checked, so the margin is 1200 after a failed strip as well.
    PageLayout[LeftMargin] = rule.leftAfter;
    if (!drawn) {
        // One failed strip discards the whole sheet, including the strips placed on it before.
        backend.abortDocument();
        PageCanvas = nullptr;
        return failJob(error, true);
    }
    // The count goes up only after a successful drawing. The fifth strip brings it to 5, which
    // resets it to 0 and sends the sheet to the printer.
    if (++StripBatchCount >= 5) {
        StripBatchCount = 0;
        PageCanvas = nullptr;
        if (!backend.endDocument(&error)) {
            backend.abortDocument();
            return failJob(error, true);
        }
    }
    return true;
}

// --- frame routines -------------------------------------------------------------------------

namespace render = reports::render;

// Makes the frame methods below do nothing when no page is current, instead of dereferencing null.
// The do-while form lets a use with its semicolon stand as one statement.
#define TALMO_ON_PAGE(call)                                                                        \
    do {                                                                                           \
        if (PageCanvas)                                                                            \
            call;                                                                                  \
    } while (false)

void TfrmReport::DrawEcgPageHeader()
{
    TALMO_ON_PAGE(render::drawEcgPageHeader(*PageCanvas));
}

void TfrmReport::DrawInstitutionHeader()
{
    TALMO_ON_PAGE(render::drawInstitutionHeader(*PageCanvas));
}

void TfrmReport::DrawCentredClinicHeader()
{
    TALMO_ON_PAGE(render::drawCentredClinicHeader(*PageCanvas));
}

void TfrmReport::DrawClinicHeader()
{
    TALMO_ON_PAGE(render::drawClinicHeader(*PageCanvas));
}

void TfrmReport::DrawGridDot(int32_t x, int32_t y)
{
    TALMO_ON_PAGE(render::drawGridDot(*PageCanvas, x, y));
}

void TfrmReport::DrawGridArea()
{
    TALMO_ON_PAGE(render::drawGridArea(*PageCanvas));
}

void TfrmReport::DrawLeadBox(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    TALMO_ON_PAGE(render::drawLeadBox(*PageCanvas, left, right, top, bottom));
}

void TfrmReport::DrawRhythmBox(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    TALMO_ON_PAGE(render::drawRhythmBox(*PageCanvas, left, right, top, bottom));
}

void TfrmReport::DrawStripBox(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    TALMO_ON_PAGE(render::drawStripBox(*PageCanvas, left, right, top, bottom));
}

void TfrmReport::DrawRecordingFrame()
{
    TALMO_ON_PAGE(render::drawRecordingFrame(*PageCanvas));
}

void TfrmReport::DrawCustomerLogo()
{
    TALMO_ON_PAGE(render::drawCustomerLogo(*PageCanvas));
}

void TfrmReport::DrawCardLogo()
{
    TALMO_ON_PAGE(render::drawCardLogo(*PageCanvas));
}

void TfrmReport::DrawPageFooter(const QString &text)
{
    TALMO_ON_PAGE(render::drawPageFooter(*PageCanvas, text));
}

void TfrmReport::DrawSectionHeading(int32_t y, const QString &text)
{
    TALMO_ON_PAGE(render::drawSectionHeading(*PageCanvas, y, text));
}

void TfrmReport::DrawSignature(int32_t x, int32_t y)
{
    TALMO_ON_PAGE(render::drawSignature(*PageCanvas, x, y));
}

#undef TALMO_ON_PAGE

// Draws the institution header, the logo and an empty footer on the page being printed. It takes
// the canvas from the backend and makes it current, so it needs an open document and draws nothing
// without one. Call it again after each NewPage that needs the frame.
void TfrmReport::DrawLetterheadFrame()
{
    auto &backend = reports::forms::printBackend();
    if (!backend.documentOpen())
        return;
    SetUpPageUnits(backend.canvas());
    render::drawInstitutionHeader(*PageCanvas);
    render::drawCustomerLogo(*PageCanvas);
    render::drawPageFooter(*PageCanvas, QString());
}

// --- traces ---------------------------------------------------------------------------------

namespace {

// Common path of the strips drawn from the sample ring. An index outside 0 to LeadCount - 1 draws
// nothing, which keeps SampleRing from being read out of bounds. The span refers to the ring
// itself, not a copy, so the trace shows the samples held at the moment of drawing.
void ringTrace(Canvas *canvas, reports::TraceKind kind, int first, int x, int centreY, int topY,
               int bottomY, int lead, ColourValue colour)
{
    if (!canvas || lead < 0 || lead >= LeadCount)
        return;
    render::drawRingTrace(*canvas, kind, std::span<const int16_t>(SampleRing[lead], RingLength),
                          first, x, centreY, topY, bottomY, colour, Sensitivity, CaptureSpeed50);
}

} // namespace

// Starts at the current left margin, so the job's margin change moves it, and takes its centre
// line from the caller; the other ring strips get an x and use the middle of their box.
void TfrmReport::DrawLongStrip(int32_t centreY, int32_t topY, int32_t bottomY, int32_t lead,
                               ColourValue colour)
{
    ringTrace(PageCanvas, reports::TraceKind::LongStrip, FirstSample, PageLayout[LeftMargin],
              centreY, topY, bottomY, lead, colour);
}

void TfrmReport::DrawShortStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead)
{
    // The baseline is the middle of the box: top 100 and bottom 300 put it at 200.
    ringTrace(PageCanvas, reports::TraceKind::ShortStrip, FirstSample, x, (topY + bottomY) / 2,
              topY, bottomY, lead, LeadColor(lead));
}

void TfrmReport::DrawRhythmStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead)
{
    ringTrace(PageCanvas, reports::TraceKind::RhythmStrip, FirstSample, x, (topY + bottomY) / 2,
              topY, bottomY, lead, LeadColor(lead));
}

void TfrmReport::DrawLeadStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead)
{
    ringTrace(PageCanvas, reports::TraceKind::LeadStrip, FirstSample, x, (topY + bottomY) / 2, topY,
              bottomY, lead, LeadColor(lead));
}

void TfrmReport::DrawCardShortStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead)
{
    // The card's strips pass colour 0 instead of the lead's own colour.
    ringTrace(PageCanvas, reports::TraceKind::CardShortStrip, FirstSample, x, (topY + bottomY) / 2,
              topY, bottomY, lead, 0);
}

void TfrmReport::DrawCardLongStrip(int32_t x, int32_t topY, int32_t bottomY, int32_t lead)
{
    ringTrace(PageCanvas, reports::TraceKind::CardLongStrip, FirstSample, x, (topY + bottomY) / 2,
              topY, bottomY, lead, 0);
}

// Draws one row of a recording from RecordingRow instead of the sample ring. Returns whether the
// marker was met while the row's points were built; without a current page it draws nothing and
// returns false.
bool TfrmReport::DrawRecordingStrip(int32_t centreY, int32_t topY, int32_t bottomY,
                                    ColourValue colour)
{
    if (!PageCanvas)
        return false;
    const reports::TracePath path = reports::recordingRowPoints(
        RecordingRow, Zoom, Sensitivity, PageLayout[LeftMargin], centreY, topY, bottomY);
    render::drawTracePath(*PageCanvas, path, colour, 10);
    return path.markerMet;
}
