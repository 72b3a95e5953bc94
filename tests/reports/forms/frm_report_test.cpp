// The print-job convention over the fake backend: the job table's layout changes and their undo
// (also when a page fails), the strip sheet of five strips, open strip sheets printed before
// other jobs, refused documents, the notice, the print dialog's copies and the PDF folder; the
// preview's image by screen class, its zoom, its failure and its modal result.
#include "reports/forms/frm_report.h"

#include "acquisition/acquisition_state.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_aviso.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "shell/config_record.h"
#include "shell/text_table.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using reports::forms::FakePrintBackend;
using Kind = TfrmReport::PrintJobKind;

namespace {

// One set of forms serves the whole suite, while the globals that jobs read and change
// (ConfigRecord, PageLayout, StripBatchCount, the print backend, the message box hook, the page
// routines) are set anew for each test. A test may therefore change those freely; anything else it
// touches, such as the text table or the dialog runner, it has to put back itself.
class PrintJobs : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite()
    {
        // The backend goes before the forms, so no print backend is installed while they are
        // destroyed.
        reports::forms::setPrintBackend(nullptr);
        forms.reset();
    }

    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        ConfigRecord = {};
        reports::resetPageLayout();
        // A test can end with a strip sheet still open. A count left at 1 would make the next
        // test's first strip join a sheet that its new backend never began.
        StripBatchCount = 0;
        auto owned = std::make_unique<FakePrintBackend>();
        // The raw pointer is taken before ownership moves to setPrintBackend. It may be used only
        // while this fake stays installed: tests that install another backend don't touch it
        // afterwards.
        fake = owned.get();
        reports::forms::setPrintBackend(std::move(owned));
        boxes.clear();
        // The hook answers every box with mrOk at once, so a failing job can't block the run on a
        // modal dialog. Texts are kept as "caption: text", which is the form the tests compare,
        // for example "Mensagem de Erro: no page".
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back(caption + QStringLiteral(": ") + text);
            return int(platform::ui::mrOk);
        });
        // The forms outlive the test, so the real routines are saved here and copied back in
        // TearDown.
        saved.assign(std::begin(frmReport->PageRoutines), std::end(frmReport->PageRoutines));
        // Every page routine draws one text that names its job and the layout it saw.
        for (int k = 0; k < 7; ++k)
            frmReport->PageRoutines[k] = [k](reports::render::PageCanvas &canvas, QString *) {
                // The text's position carries the layout: a test that finds it at x = 1190 knows
                // that LeftMargin was 1190 while the page was drawn.
                canvas.textOut(PageLayout[reports::LeftMargin], PageLayout[reports::HeaderHeight],
                               QStringLiteral("job %1").arg(k));
                return true;
            };
    }
    void TearDown() override
    {
        // Several tests install lambdas that capture their locals by reference. Putting the saved
        // routines back keeps such a lambda from being called after its test has returned.
        std::copy(saved.begin(), saved.end(), frmReport->PageRoutines);
        ScreenClass = 0;
        platform::ui::setMessageBoxHook({});
        reports::forms::setPrintBackend(nullptr);
        StripBatchCount = 0;
    }

    std::unique_ptr<testsupport::TempRoot> root;
    FakePrintBackend *fake = nullptr;
    std::vector<QString> boxes;
    // Holds the page routines in the order of PageRoutines, whose index is the PrintJobKind.
    std::vector<TfrmReport::PageRoutine> saved;
};

// Each job with the layout its page sees and the layout after it, passing and failing.
TEST_F(PrintJobs, LayoutChangesLastForTheJobOnly)
{
    struct Case
    {
        const char *name;
        std::function<bool()> run;
        Kind kind;
        // Expected LeftMargin and HeaderHeight as the page routine sees them. At rest they are
        // 1200 and 2000, so a case with other values is a job that changes the layout: the 3x4
        // page moves the margin by 10, the recording window moves margin and header by 300 and
        // 600.
        int leftDuring, headerDuring;
    };
    const std::vector<Case> cases = {
        {"report", [] { return frmReport->PrintReportPage(); }, Kind::ReportPage, 1200, 2000},
        {"phrases", [] { return frmReport->PrintPhraseList(); }, Kind::PhraseList, 1200, 2000},
        {"3x4", [] { return frmReport->PrintTwelveLead3x4(10000); }, Kind::TwelveLead3x4, 1210,
         2000},
        {"12x1", [] { return frmReport->PrintTwelveLead12x1(4200); }, Kind::TwelveLead12x1, 1200,
         2000},
        {"recording",
         [] {
             return frmReport->PrintRecordingWindow(3, nullptr, nullptr, 0, QStringLiteral("N"));
         },
         Kind::RecordingWindow, 1500, 2600},
        {"card", [] { return frmReport->PrintPatientCard(0); }, Kind::PatientCard, 1200, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool pageFails : {false, true}) {
            // Cleared for each pass, so that the document count, the log and the boxes below
            // belong to this run alone.
            fake->documents.clear();
            fake->log.clear();
            boxes.clear();
            // Zero is no valid expectation in the table, so a job that never calls its page
            // routine fails the checks below.
            int leftSeen = 0, headerSeen = 0;
            // The routine writes an error text in both passes. In the passing one it must be
            // ignored, since the return value alone decides: no box may appear.
            frmReport->PageRoutines[int(c.kind)] = [&](reports::render::PageCanvas &, QString *e) {
                leftSeen = PageLayout[reports::LeftMargin];
                headerSeen = PageLayout[reports::HeaderHeight];
                // The notice has to be up while the page is drawn and gone when the job returns,
                // whether it passed or failed.
                EXPECT_TRUE(frmAviso->isVisible());
                *e = QStringLiteral("page failed");
                return !pageFails;
            };
            EXPECT_EQ(c.run(), !pageFails);
            EXPECT_EQ(leftSeen, c.leftDuring);
            EXPECT_EQ(headerSeen, c.headerDuring);
            // The changed layout must be undone on the failing path too; otherwise the next job
            // would start from a shifted margin, such as 1210 instead of 1200.
            EXPECT_EQ(PageLayout[reports::LeftMargin], 1200);
            EXPECT_EQ(PageLayout[reports::HeaderHeight], 2000);
            EXPECT_FALSE(frmAviso->isVisible());
            // The fake lists a document once it has ended. An aborted one never gets there, so a
            // failing page gives 0 documents and the log shows "abort" in place of "end".
            EXPECT_EQ(fake->documents.size(), pageFails ? 0U : 1U);
            EXPECT_FALSE(fake->documentOpen());
            if (pageFails) {
                ASSERT_EQ(boxes.size(), 1U);
                EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("page failed")));
                EXPECT_EQ(fake->log, QStringList({"begin ZUV", "abort"}));
            } else {
                EXPECT_TRUE(boxes.empty());
                EXPECT_EQ(fake->log, QStringList({"begin ZUV", "end"}));
            }
        }
    }
    EXPECT_EQ(frmReport->FirstSample, 0); // the recording window's job sets it to 0
}

TEST_F(PrintJobs, RecordingWindowPutsBackTheLayoutItFound)
{
    // Values other than the usual 2000 and 1200, so a job that wrote those constants back instead
    // of the values it found would fail here.
    PageLayout[reports::HeaderHeight] = 2100;
    PageLayout[reports::LeftMargin] = 1300;
    EXPECT_TRUE(frmReport->PrintRecordingWindow(0, nullptr, nullptr, 0, QStringLiteral("N")));
    EXPECT_EQ(PageLayout[reports::HeaderHeight], 2100);
    EXPECT_EQ(PageLayout[reports::LeftMargin], 1300);
}

TEST_F(PrintJobs, FiveStripsMakeOneSheetAndTheSixthBeginsAnother)
{
    for (int n = 0; n < 6; ++n) {
        EXPECT_TRUE(frmReport->PlaceLeadStrip(100 * n, n));
        EXPECT_EQ(PageLayout[reports::LeftMargin], 1200);
        // The count wraps when the sheet is full: after n = 4 it is 5 % 5 = 0 and the sheet has
        // been printed, and n = 5 opens the next sheet and leaves it at 1.
        EXPECT_EQ(StripBatchCount, (n + 1) % 5);
    }
    // Six strips were placed but one document is listed, because the sheet holding the sixth is
    // still open.
    ASSERT_EQ(fake->documents.size(), 1U);
    ASSERT_EQ(fake->documents[0].size(), 1U); // one page holds the five strips
    const auto texts = fake->documents[0][0]->callsOf(reports::render::CanvasCall::Kind::Text);
    ASSERT_EQ(texts.size(), 5U);
    // The text is drawn at LeftMargin, so 1190 means the strip job lowers 1200 by 10 while it
    // draws; the loop above shows 1200 again after each call.
    EXPECT_EQ(texts[0]->rect.left(), 1190); // LeftMargin while a strip is drawn
    EXPECT_TRUE(fake->documentOpen());
    EXPECT_EQ(fake->log, QStringList({"begin ZUV", "end", "begin ZUV"}));
    // The arguments of the last call stay in the form's fields: 100 * 5 = 500 and lead 5.
    EXPECT_EQ(frmReport->FirstSample, 500);
    EXPECT_EQ(frmReport->StripLead, 5);
}

TEST_F(PrintJobs, OtherJobsPrintAnOpenSheetFirst)
{
    for (const Kind kind : {Kind::ReportPage, Kind::PatientCard}) {
        fake->documents.clear();
        fake->log.clear();
        ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 0));
        ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 1));
        EXPECT_EQ(StripBatchCount, 2);
        EXPECT_TRUE(kind == Kind::ReportPage ? frmReport->PrintReportPage()
                                             : frmReport->PrintPatientCard(0));
        EXPECT_EQ(StripBatchCount, 0);
        // Two documents, in this order: the unfinished sheet with its two strips, then the job
        // that was asked for. Both strips share one "begin", as the sheet stays open between
        // calls.
        ASSERT_EQ(fake->documents.size(), 2U);
        EXPECT_EQ(fake->documents[0][0]->callsOf(reports::render::CanvasCall::Kind::Text).size(),
                  2U);
        EXPECT_NE(fake->documents[1][0]->findText(QStringLiteral("job %1").arg(int(kind))),
                  nullptr);
        EXPECT_EQ(fake->log, QStringList({"begin ZUV", "end", "begin ZUV", "end"}));
    }
}

TEST_F(PrintJobs, RefusedDocumentsAreShownAndLeaveNothingOpen)
{
    fake->refuseBegin = true;
    EXPECT_FALSE(frmReport->PrintTwelveLead3x4(0));
    // The job fails before its page is drawn, yet the margin must be back at 1200 and the notice
    // hidden.
    EXPECT_EQ(PageLayout[reports::LeftMargin], 1200);
    EXPECT_FALSE(frmAviso->isVisible());
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0], QStringLiteral("Mensagem de Erro: printer refused"));
    EXPECT_FALSE(frmReport->PlaceLeadStrip(0, 0));
    // A strip whose sheet could not begin isn't counted, so the next call tries to begin a sheet
    // again rather than adding to one that doesn't exist.
    EXPECT_EQ(StripBatchCount, 0);
    EXPECT_EQ(boxes.size(), 2U);

    // A strip whose page fails loses the sheet: the count starts again.
    fake->refuseBegin = false;
    // The first strip succeeds and leaves a sheet open, so the failure that follows has something
    // to lose.
    ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 0));
    frmReport->PageRoutines[int(Kind::LeadStrip)] = [](reports::render::PageCanvas &, QString *e) {
        *e = QStringLiteral("strip failed");
        return false;
    };
    EXPECT_FALSE(frmReport->PlaceLeadStrip(0, 1));
    EXPECT_EQ(StripBatchCount, 0);
    EXPECT_FALSE(fake->documentOpen());
    EXPECT_EQ(PageLayout[reports::LeftMargin], 1200);
    EXPECT_TRUE(boxes.back().endsWith(QStringLiteral("strip failed")));
}

TEST_F(PrintJobs, DocumentJobsDrawTheirOwnPages)
{
    // The job's first page is already open when the body runs, so it draws at once and calls
    // NewPage just for the second. The body must pass on a false from NewPage, which makes the
    // whole job fail.
    EXPECT_TRUE(frmReport->RunDocumentJob([](QString *error) {
        frmReport->PageCanvas->textOut(0, 0, QStringLiteral("one"));
        if (!frmReport->NewPage(error))
            return false;
        frmReport->PageCanvas->textOut(0, 0, QStringLiteral("two"));
        return true;
    }));
    ASSERT_EQ(fake->documents.size(), 1U);
    ASSERT_EQ(fake->documents[0].size(), 2U);
    EXPECT_NE(fake->documents[0][1]->findText(QStringLiteral("two")), nullptr);

    // One page is granted and the next refused, so NewPage fails inside the job. The list still
    // holds the one document from the job above.
    fake->refusePageAfter = 1;
    EXPECT_FALSE(
        frmReport->RunDocumentJob([](QString *error) { return frmReport->NewPage(error); }));
    EXPECT_EQ(fake->documents.size(), 1U);
    EXPECT_FALSE(fake->documentOpen());
}

// On a station without printers: a print is refused in the chosen language, and the print
// dialog's "print to file" writes the file all the same.
TEST_F(PrintJobs, WithoutPrintersAPrintIsRefusedInTheChosenLanguageAndPrintToFileWrites)
{
    // The refusal can be tested only on a machine with no printer at all; elsewhere that block is
    // skipped and the file part still runs.
    const bool noPrinters = QPrinterInfo::availablePrinterNames().isEmpty()
        && QPrinterInfo::defaultPrinterName().isEmpty();
    const QString pdf = root->file("informe.pdf");
    // Captured by reference by the dialog runner, so setting it later changes what the next
    // accepted dialog does.
    bool nameFile = false;
    reports::forms::setPrintDialogRunner([&](QPrinter &printer, QWidget *) {
        if (nameFile)
            printer.setOutputFileName(pdf);
        return true;
    });
    reports::forms::setPrintBackend(reports::forms::makePrinterBackend());
    ConfigRecord.Language = 1;
    SelectTextTable(1);
    if (noPrinters) {
        int copies = 0;
        ASSERT_TRUE(reports::forms::RunPrintDialog(nullptr, &copies));
        EXPECT_FALSE(frmReport->PrintTwelveLead3x4(0));
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0],
                  QStringLiteral("Mensaje de Error: No hay ninguna impresora instalada."));
    }
    // The dialog has to run again: the output file name is set on the printer during the dialog,
    // and the print that follows then needs no installed printer.
    nameFile = true;
    int copies = 0;
    ASSERT_TRUE(reports::forms::RunPrintDialog(nullptr, &copies));
    EXPECT_TRUE(frmReport->PrintTwelveLead3x4(0))
        << (boxes.empty() ? "" : boxes.back().toStdString());
    EXPECT_TRUE(testsupport::readFile(pdf).startsWith("%PDF")) << "the file is the document";
    // The runner refers to this test's locals and must not outlive them. SetUp resets ConfigRecord
    // but not the text table, so that is put back here for the tests that expect Portuguese texts.
    reports::forms::setPrintDialogRunner({});
    SelectTextTable(0);
}

TEST_F(PrintJobs, PrintDialogGivesCopies)
{
    // Starts at -1 so that a written value can be told from an untouched one. A dialog that is not
    // accepted has to write 0, not leave the 3 from the earlier answer.
    int copies = -1;
    fake->dialogCopies = 3;
    EXPECT_TRUE(reports::forms::RunPrintDialog(nullptr, &copies));
    EXPECT_EQ(copies, 3);
    fake->dialogCopies = std::nullopt;
    EXPECT_FALSE(reports::forms::RunPrintDialog(nullptr, &copies));
    EXPECT_EQ(copies, 0);
}

TEST_F(PrintJobs, APageThatCannotBeDrawnIsShownAndLeavesNoDocument)
{
    frmReport->PageRoutines[int(Kind::PatientCard)]
        = [](reports::render::PageCanvas &, QString *error) {
              *error = QStringLiteral("Imprimir: the card cannot be drawn");
              return false;
          };
    EXPECT_FALSE(frmReport->PrintPatientCard(0));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Mensagem de Erro: Imprimir")));
    EXPECT_FALSE(fake->documentOpen());
}

TEST_F(PrintJobs, PdfFolderNumbersItsDocuments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty file is enough to take number 7. Numbering goes on from the files found in the
    // folder, so the two jobs below get 0008 and 0009 and neither overwrites the other.
    QFile old(dir.filePath(QStringLiteral("print-0007.pdf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    EXPECT_TRUE(frmReport->PrintReportPage());
    EXPECT_TRUE(frmReport->PrintReportPage());
    const QByteArray pdf = testsupport::readFile(dir.filePath(QStringLiteral("print-0008.pdf")));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("print-0009.pdf"))));

    // A failed job leaves no file behind.
    frmReport->PageRoutines[int(Kind::ReportPage)]
        = [](reports::render::PageCanvas &, QString *) { return false; };
    EXPECT_FALSE(frmReport->PrintReportPage());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("print-0010.pdf"))));

    reports::forms::setPrintBackend(
        reports::forms::makePdfFolderBackend(dir.filePath(QStringLiteral("missing"))));
    // The failing page routine is still installed, so the return value alone doesn't show that the
    // folder was refused; the box naming the folder does.
    EXPECT_FALSE(frmReport->PrintReportPage());
    EXPECT_TRUE(boxes.back().contains(QStringLiteral("missing")));
}

// The preview's page routine: the page outline, then a black lower-right quarter of the page.
bool quarterPage(reports::render::PageCanvas &canvas, QString *)
{
    // Comes first because it puts the canvas into page units, in which the rectangle below is
    // given, and draws the page outline.
    frmReport->SetUpPageUnits(canvas);
    canvas.setPen(0, 1);
    canvas.setBrush(0);
    canvas.rectangle(reports::PageWidth / 2, reports::PageHeight / 2, reports::PageWidth,
                     reports::PageHeight);
    // Puts a white brush back, so later filled shapes on this canvas don't come out black.
    canvas.setBrush(0xFFFFFF);
    return true;
}

bool isBlack(const QImage &image, int x, int y)
{
    // Accepts dark grey as well as pure black, since a scaled line or edge need not hit a pixel
    // fully.
    return qGray(image.pixel(x, y)) < 80;
}

// The page fits the drawn image with its proportions, drawn at the screen class's size, shown
// reduced; the zoom shows it at the drawn size. Nothing is printed and no picture file is left.
TEST_F(PrintJobs, PreviewDrawsThePageAtItsScreenClassSize)
{
    struct Case
    {
        int screenClass;
        // drawn is the exact size of PreviewImage; shown is the box that the reduced picture must
        // fit into.
        QSize drawn, shown;
    };
    // Classes 1 and 2 share a size, as do 3 and 4, and the unknown class -1 falls back to the size
    // of class 0.
    const Case cases[] = {
        {0, {525, 742}, {393, 556}},  {1, {672, 950}, {504, 712}},  {2, {672, 950}, {504, 712}},
        {3, {840, 1267}, {647, 976}}, {4, {840, 1267}, {647, 976}}, {5, {1050, 1485}, {784, 1109}},
        {-1, {525, 742}, {393, 556}},
    };
    frmReport->PageRoutines[int(Kind::ReportPage)] = quarterPage;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screenClass);
        ScreenClass = c.screenClass;
        frmReport->PreviewKind = Kind::ReportPage;
        frmReport->PreviewTitle.clear();
        frmReport->FormActivate();
        EXPECT_EQ(frmReport->windowTitle(), QStringLiteral("Laudo - Visualizar Impressão"));
        EXPECT_EQ(frmReport->btOK->text(), QStringLiteral("Imprimir"));
        EXPECT_EQ(frmReport->btCancel->text(), QStringLiteral("Cancelar"));
        EXPECT_TRUE(frmReport->btOK->isEnabled());
        const QImage &page = frmReport->PreviewImage;
        ASSERT_EQ(page.size(), c.drawn);
        const QSize shown = frmReport->imDraw->pixmap().size();
        // Reducing keeps the proportions, so one side meets its limit and the other may fall
        // short: 525 x 742 brought to a width of 393 is about 555 high, under the limit of 556.
        EXPECT_TRUE(shown.width() == c.shown.width() || shown.height() == c.shown.height())
            << shown.width() << " x " << shown.height();
        EXPECT_LE(shown.width(), c.shown.width());
        EXPECT_LE(shown.height(), c.shown.height());

        // One scale both ways: the page is as wide as the image or as high.
        const double scale
            = std::min((c.drawn.width() - 1) / 21000.0, (c.drawn.height() - 1) / 29700.0);
        // The last pixel is at size - 1, hence the - 1 in the scale. For class 3 the scale is the
        // smaller of 839 / 21000 and 1266 / 29700, which gives a page of 839 x 1186 and leaves the
        // rows below it empty.
        const int pageW = int(21000 * scale), pageH = int(29700 * scale);
        EXPECT_TRUE(pageW == c.drawn.width() - 1 || pageH == c.drawn.height() - 1);
        // Sampled at the middle of the black quarter and just inside its corner, then in two white
        // quarters. A page drawn at the wrong scale or place misses at least one of these.
        EXPECT_TRUE(isBlack(page, pageW * 3 / 4, pageH * 3 / 4));
        EXPECT_TRUE(isBlack(page, pageW - 2, pageH - 2));
        EXPECT_FALSE(isBlack(page, pageW / 4, pageH / 4));
        EXPECT_FALSE(isBlack(page, pageW * 3 / 4, pageH / 4));
        EXPECT_TRUE(isBlack(page, 0, pageH / 4)); // the page outline, all four sides
        EXPECT_TRUE(isBlack(page, pageW / 4, 0));
        EXPECT_TRUE(isBlack(page, pageW, pageH / 4));
        // The bottom edge is sampled slightly above 29700: for class 0, 29689 gives row 740 where
        // pageH is 741.
        EXPECT_TRUE(isBlack(page, pageW / 4, int(29689 * scale)));

        // Zoom changes what the label shows, from the reduced picture to the full drawn size; the
        // page image keeps its size.
        frmReport->btZoomClick();
        EXPECT_EQ(frmReport->PreviewImage.size(), c.drawn);
        EXPECT_EQ(frmReport->imDraw->pixmap().size(), c.drawn);
        EXPECT_EQ(frmReport->PreviewImage, page);
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(fake->log.isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("temp.bmp")));
    // The canvas pointer is set while a page is being drawn and must not be left pointing at the
    // preview's finished canvas.
    EXPECT_EQ(frmReport->PageCanvas, nullptr);
}

// Another page kind previews with its job's layout change and its own title; a page that cannot
// be drawn says why and cannot be printed from the preview.
TEST_F(PrintJobs, PreviewOfOtherPagesAndFailingPages)
{
    int leftSeen = 0;
    frmReport->PageRoutines[int(Kind::TwelveLead3x4)]
        = [&](reports::render::PageCanvas &canvas, QString *) {
              frmReport->SetUpPageUnits(canvas);
              leftSeen = PageLayout[reports::LeftMargin];
              return true;
          };
    frmReport->PreviewKind = Kind::TwelveLead3x4;
    frmReport->PreviewTitle = QStringLiteral("Eletrocardiograma");
    frmReport->FormActivate();
    // The same 1210 that the printed 3x4 page sees, so the preview matches the paper; the margin
    // is back at 1200 afterwards.
    EXPECT_EQ(leftSeen, 1210);
    EXPECT_EQ(PageLayout[reports::LeftMargin], 1200);
    EXPECT_EQ(frmReport->windowTitle(), QStringLiteral("Eletrocardiograma - Visualizar Impressão"));

    frmReport->PageRoutines[int(Kind::TwelveLead3x4)]
        = [](reports::render::PageCanvas &canvas, QString *error) {
              frmReport->SetUpPageUnits(canvas);
              *error = QStringLiteral("no page");
              return false;
          };
    // Activating again redraws the preview with the routine now installed; kind and title are
    // unchanged.
    frmReport->FormActivate();
    EXPECT_FALSE(frmReport->btOK->isEnabled());
    EXPECT_FALSE(frmReport->btZoom->isEnabled());
    EXPECT_EQ(frmReport->PreviewError, QStringLiteral("no page"));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0], QStringLiteral("Mensagem de Erro: no page"));
    // The routine failed after drawing the outline, and the image keeps what was drawn up to then.
    EXPECT_TRUE(isBlack(frmReport->PreviewImage, 0, 100)); // the outline is there
    EXPECT_TRUE(fake->log.isEmpty());
}

// Shown modally: at the screen's top-left corner, 40 pixels short of its height; "Imprimir"
// answers mrOk and "Cancelar" mrCancel, and the caller prints.
TEST_F(PrintJobs, PreviewAnswersWhetherToPrint)
{
    frmReport->PageRoutines[int(Kind::ReportPage)] = quarterPage;
    for (const bool print : {true, false}) {
        SCOPED_TRACE(print);
        QRect placed;
        // Queued before ShowPreview, which blocks in its modal loop until answered. The timer
        // fires inside that loop, reads the geometry while the form is up and clicks the button
        // that ends it.
        QTimer::singleShot(0, frmReport, [&] {
            placed = frmReport->geometry();
            (print ? frmReport->btOK : frmReport->btCancel)->click();
        });
        EXPECT_EQ(frmReport->ShowPreview(), print ? platform::ui::mrOk : platform::ui::mrCancel);
        const QRect screen = frmReport->screen()->geometry();
        // geometry() leaves out the window frame, so the frame's height is added before comparing
        // with the screen height less 40.
        EXPECT_EQ(placed.height() + (frmReport->frameGeometry().height() - frmReport->height()),
                  screen.height() - 40);
        EXPECT_EQ(frmReport->frameGeometry().topLeft(), screen.topLeft());
    }
    // Even the mrOk answer prints nothing by itself; starting the job is left to whoever called
    // ShowPreview.
    EXPECT_TRUE(fake->log.isEmpty());
}

} // namespace
