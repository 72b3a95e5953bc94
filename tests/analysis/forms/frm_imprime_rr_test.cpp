// The analysis printout on the page renderer: the page's calls in page units over the fake
// backend (title, headings, charts clipped and red, values with their exponents placed after the
// text before them, seven comment lines), empty data, an open strip sheet printed first, and
// "Imprimir" of the result window to a PDF compared with a low-resolution picture of the page.
#include "analysis/forms/frm_imprime_rr.h"

#include "analysis/forms/analise_rr.h"
#include "analysis/hrv_printout.h"
#include "analysis/hrv_result.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using reports::forms::FakePrintBackend;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

constexpr ColourValue Red = 0x0000FF;

// A result with a peak in the histogram (20 at bin 80) and a spectrum whose first peak (about
// 3020) rises above the top of 2500.
HrvResult sampleResult()
{
    HrvResult r;
    for (int b = 60; b <= 100; ++b)
        r.HistogramCounts[std::size_t(b)] = 20 - std::abs(b - 80);
    for (int i = 0; i < 64; ++i)
        r.PsdValues.push_back(3000 * std::exp(-std::pow((i - 10) / 4.0, 2))
                              + 800 * std::exp(-std::pow((i - 30) / 5.0, 2)) + 20);
    r.PsdTop = 2500;
    r.SDNN = 41.5;
    r.SDANN = 12.25;
    r.pNN50 = 3.1;
    r.RMSSD = 22;
    r.VLF = 1234.5678;
    r.LF = 300;
    r.HF = 150;
    r.LFHFRatio = 2;
    r.BlockNumber = 2;
    r.SampleCount = 1200 * 125 + 600;
    r.HasMeasures = true;
    return r;
}

std::vector<const CanvasCall *> textsEqual(const RecordingCanvas &page, const QString &text)
{
    std::vector<const CanvasCall *> found;
    for (const CanvasCall *call : page.callsOf(CanvasCall::Kind::Text))
        if (call->text == text)
            found.push_back(call);
    return found;
}

// The frame of box: a black polyline around it from its top-left corner.
bool hasFrame(const RecordingCanvas &page, const hrvprint::Box &b)
{
    const std::vector<QPoint> corners {
        {b.right(), b.top}, {b.right(), b.bottom()}, {b.left, b.bottom()}, {b.left, b.top}};
    for (const CanvasCall *call : page.callsOf(CanvasCall::Kind::PolylineTo))
        if (call->points == corners && call->state.position == QPoint(b.left, b.top)
            && call->state.penColour == 0 && call->state.penWidth == 20)
            return true;
    return false;
}

class AnalysisPrintout : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = std::make_unique<testsupport::TempRoot>();
        forms = testsupport::createForms();
    }
    static void TearDownTestSuite()
    {
        reports::forms::setPrintBackend(nullptr);
        forms.reset();
        root.reset();
    }
    static inline std::unique_ptr<testsupport::TempRoot> root;
    static inline std::unique_ptr<testsupport::Forms> forms;

    void SetUp() override
    {
        ConfigRecord = {};
        platform::bytes::setField(ConfigRecord.VersionText, ConfigVersionText, true);
        platform::bytes::setField(ConfigRecord.TradeName, "CLINICA DO CORACAO", true);
        platform::bytes::setField(ConfigRecord.CompanyName, "Cardiologia Ltda", true);
        platform::bytes::setField(ConfigRecord.Address, "Rua das Flores, 100", true);
        ExamHeader = {};
        platform::bytes::setField(ExamHeader.ExamNumber, "42", true);
        platform::bytes::setField(ExamHeader.PatientName, "MARIA DE SOUZA", true);
        platform::bytes::setField(ExamHeader.ExamDate, "150326", true);
        reports::resetPageLayout();
        StripBatchCount = 0;
        auto owned = std::make_unique<FakePrintBackend>();
        fake = owned.get();
        reports::forms::setPrintBackend(std::move(owned));
        boxes.clear();
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back(caption + QStringLiteral(": ") + text);
            return int(platform::ui::mrOk);
        });
        AnaliseRR->Comentario->setPlainText(QStringLiteral("Ritmo sinusal.\nSem pausas."));
        previousLocale = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale);
        platform::ui::setMessageBoxHook({});
        reports::forms::setPrintBackend(nullptr);
        StripBatchCount = 0;
    }

    // The one page of the one document printed.
    const RecordingCanvas *printedPage() const
    {
        if (fake->documents.size() != 1 || fake->documents[0].size() != 1)
            return nullptr;
        return fake->documents[0][0].get();
    }

    FakePrintBackend *fake = nullptr;
    std::vector<QString> boxes;
    QLocale previousLocale;
};

} // namespace

TEST_F(AnalysisPrintout, ThePageInPageUnits)
{
    // Eight lines in the memo (pasted past the change handler): seven are printed.
    AnaliseRR->Comentario->blockSignals(true);
    AnaliseRR->Comentario->setPlainText(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"));
    AnaliseRR->Comentario->blockSignals(false);
    const HrvResult r = sampleResult();
    ASSERT_TRUE(frmImprimeRR->PrintAnalysis(r));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fake->log, (QStringList {QStringLiteral("begin ZUV"), QStringLiteral("end")}));
    const RecordingCanvas *page = printedPage();
    ASSERT_NE(page, nullptr);

    // The letterhead first, then the title centred on x 10500 at y 3500, bold from there on.
    ASSERT_NE(page->findText(QStringLiteral("CLINICA DO CORACAO")), nullptr);
    const CanvasCall *title = page->findText(QStringLiteral("Relat\u00f3rio de Variabilidade RR"));
    ASSERT_NE(title, nullptr);
    EXPECT_GT(title, page->findText(QStringLiteral("CLINICA DO CORACAO")));
    EXPECT_EQ(title->rect.top(), 3500);
    EXPECT_NEAR(title->rect.left() + title->rect.width() / 2.0, 10500, 1);
    EXPECT_EQ(title->state.fontHeight, 560);
    for (const CanvasCall &call : page->calls) {
        if (&call < title || call.kind != CanvasCall::Kind::Text)
            continue;
        EXPECT_TRUE(call.state.bold) << call.text.toStdString();
        EXPECT_EQ(call.state.fontColour, 0u) << call.text.toStdString();
    }

    // The headings centred on their y at x 1200, each with its rule 200 after it to 19200.
    for (const hrvprint::Heading &h : hrvprint::Headings()) {
        SCOPED_TRACE(h.text.toStdString());
        const CanvasCall *text = page->findText(h.text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->rect.topLeft(), QPoint(1200, h.y - 280));
        const CanvasCall *rule = text + 2; // the move, then the line
        ASSERT_EQ(rule->kind, CanvasCall::Kind::LineTo);
        EXPECT_EQ(rule->state.position, QPoint(1200 + text->rect.width() + 200, h.y));
        EXPECT_EQ(rule->points[0], QPoint(19200, h.y));
        EXPECT_EQ(rule->state.penWidth, 20);
    }

    // The data red with the pen of 20; the histogram's largest count touches the top, the
    // spectrum is cut at its box's top; both boxes framed in black.
    const std::vector<const CanvasCall *> polylines = page->callsOf(CanvasCall::Kind::PolylineTo);
    const auto histogram = std::find_if(polylines.begin(), polylines.end(),
                                        [](auto *c) { return c->state.penColour == Red; });
    ASSERT_NE(histogram, polylines.end());
    EXPECT_EQ((*histogram)->state.penWidth, 20);
    EXPECT_EQ((*histogram)->state.position, QPoint(9200, 13800));
    ASSERT_EQ((*histogram)->points.size(), std::size_t(HistogramBins - 1));
    EXPECT_EQ((*histogram)->points[79], QPoint(9200 + 3921, 6800)); // bin 80: the largest
    EXPECT_EQ((*histogram)->points.back(), QPoint(19200, 13800));
    std::vector<QLine> spectrum;
    for (const CanvasCall *call : page->callsOf(CanvasCall::Kind::Lines))
        if (call->state.penColour == Red) {
            EXPECT_EQ(call->state.penWidth, 20);
            spectrum.insert(spectrum.end(), call->lines.begin(), call->lines.end());
        }
    EXPECT_EQ(spectrum, hrvprint::SpectrumLines(r.PsdValues, r.PsdTop));
    EXPECT_LT(spectrum.size(), 63u); // the segments above the top are left out
    int atTop = 0;
    for (const QLine &l : spectrum) {
        EXPECT_GE(std::min(l.y1(), l.y2()), 15300);
        atTop += (l.y1() == 15300) + (l.y2() == 15300);
    }
    EXPECT_EQ(atTop, 2); // where the peak leaves and comes back
    EXPECT_TRUE(hasFrame(*page, hrvprint::HistogramBox));
    EXPECT_TRUE(hasFrame(*page, hrvprint::SpectrumBox));

    // Axis labels: "0" right-aligned 100 left of the box and centred on its bottom, the top
    // the same on the top edge, x labels 100 below the box, the units beside them.
    struct Place
    {
        const char *text;
        int index; // of the texts equal to it
        int right; // -1: not checked
        int top;
        int left; // -1: not checked
    };
    const Place places[] = {
        {"0", 0, 9100, 13800 - 150, -1}, {"20", 0, 9100, 6800 - 150, -1},
        {"0", 1, 9100, 22300 - 150, -1}, {"2500", 0, 9100, 15300 - 150, -1},
        {"ms", 0, -1, 13900, 19500},     {"Hz", 0, -1, 22400, 19500},
        {"ms", 1, -1, 15600, 8200},
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.text);
        const auto found = textsEqual(*page, QString::fromLatin1(p.text));
        ASSERT_GT(found.size(), std::size_t(p.index));
        const CanvasCall *t = found[std::size_t(p.index)];
        EXPECT_EQ(t->rect.top(), p.top);
        EXPECT_EQ(t->state.fontHeight, 300);
        if (p.right >= 0) {
            EXPECT_EQ(t->rect.left() + t->rect.width(), p.right);
        }
        if (p.left >= 0) {
            EXPECT_EQ(t->rect.left(), p.left);
        }
    }
    const CanvasCall *label1900 = page->findText(QStringLiteral("1900"));
    ASSERT_NE(label1900, nullptr);
    EXPECT_NEAR(label1900->rect.left() + label1900->rect.width() / 2.0, 9200 + 9411, 1);
    EXPECT_EQ(label1900->rect.top(), 13900);

    // "ms", the exponent at its end raised by a sixth of 300 at two thirds of it, "/Hz" at the
    // exponent's end on the line of "ms".
    const CanvasCall *ms = textsEqual(*page, QStringLiteral("ms"))[1];
    const CanvasCall *exponent = ms + 1;
    const CanvasCall *perHz = ms + 2;
    ASSERT_EQ(exponent->text, QStringLiteral("2"));
    EXPECT_EQ(exponent->rect.topLeft(), QPoint(ms->rect.right() + 1, 15600 - 50));
    EXPECT_EQ(exponent->state.fontHeight, 200);
    ASSERT_EQ(perHz->text, QStringLiteral("/Hz"));
    EXPECT_EQ(perHz->rect.topLeft(), QPoint(exponent->rect.right() + 1, 15600));
    EXPECT_EQ(perHz->state.fontHeight, 300);

    // The values: labels at 2700, values at 4700 and 3850, ms^2 with its exponent after the
    // value (raised by 400 / 6 = 66, height 266), the ratio without one.
    struct Value
    {
        const char *label;
        int y;
        const char *value;
        int valueX;
        bool squared;
    };
    const Value values[] = {
        {"Tempo de exame: 2min 5seg", 4500, nullptr, 0, false},
        {"Bloco: 2", 4900, nullptr, 0, false},
        {"SDNN:", 9000, "41.500 ms", 4700, false},
        {"RMSSD:", 10200, "22.000 ms", 4700, false},
        {"pNN50:", 9800, "3.100 %", 4700, false},
        {"VLF:", 17500, "1234.568 ms", 3850, true},
        {"HF:", 18300, "150.000 ms", 3850, true},
        {"LF/HF:", 18700, "2.000", 3850, false},
    };
    for (const Value &v : values) {
        SCOPED_TRACE(v.label);
        const auto label = textsEqual(*page, QString::fromLatin1(v.label));
        ASSERT_EQ(label.size(), 1u);
        EXPECT_EQ(label[0]->rect.topLeft(), QPoint(2700, v.y));
        EXPECT_EQ(label[0]->state.fontHeight, 400);
        if (!v.value)
            continue;
        const CanvasCall *value = label[0] + 1;
        EXPECT_EQ(value->text, QString::fromLatin1(v.value));
        EXPECT_EQ(value->rect.topLeft(), QPoint(v.valueX, v.y));
        const CanvasCall *next = value + 1;
        if (v.squared) {
            EXPECT_EQ(next->text, QStringLiteral("2"));
            EXPECT_EQ(next->rect.topLeft(), QPoint(value->rect.right() + 1, v.y - 66));
            EXPECT_EQ(next->state.fontHeight, 266);
        } else {
            EXPECT_NE(next->text, QStringLiteral("2"));
        }
    }

    // Seven comment lines, 400 apart from y 24000; the eighth is not printed.
    const char *lines[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 7; ++i) {
        const auto found = textsEqual(*page, QString::fromLatin1(lines[i]));
        ASSERT_EQ(found.size(), 1u) << lines[i];
        EXPECT_EQ(found[0]->rect.topLeft(), QPoint(2700, 24000 + 400 * i));
    }
    EXPECT_TRUE(textsEqual(*page, QStringLiteral("h")).empty());
}

// No histogram counts, a spectrum of one bin, no measures (a saved analysis with too few
// intervals): the boxes keep their frames and axes, no data line, no values, block "-".
TEST_F(AnalysisPrintout, WithoutDataOnlyTheFrames)
{
    HrvResult r;
    r.PsdValues = {5.0};
    ASSERT_TRUE(frmImprimeRR->PrintAnalysis(r));
    const RecordingCanvas *page = printedPage();
    ASSERT_NE(page, nullptr);
    for (const CanvasCall &call : page->calls)
        EXPECT_NE(call.state.penColour, Red);
    EXPECT_TRUE(hasFrame(*page, hrvprint::HistogramBox));
    EXPECT_TRUE(hasFrame(*page, hrvprint::SpectrumBox));
    EXPECT_EQ(textsEqual(*page, QStringLiteral("0")).size(), 2u); // no top label for the counts
    EXPECT_NE(page->findText(QStringLiteral("Bloco: -")), nullptr);
    EXPECT_EQ(page->findText(QStringLiteral(" ms")), nullptr);
    const CanvasCall *sdnn = textsEqual(*page, QStringLiteral("SDNN:"))[0];
    EXPECT_NE((sdnn + 1)->rect.left(), 4700);
}

// An open strip sheet is printed before the analysis begins its own document.
TEST_F(AnalysisPrintout, AnOpenStripSheetIsPrintedFirst)
{
    auto &routine = frmReport->PageRoutines[int(TfrmReport::PrintJobKind::LeadStrip)];
    const TfrmReport::PageRoutine saved = routine;
    routine = [](reports::render::PageCanvas &canvas, QString *) {
        canvas.textOut(0, 0, QStringLiteral("strip"));
        return true;
    };
    ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 0));
    ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 1));
    ASSERT_EQ(StripBatchCount, 2);
    const bool printed = frmImprimeRR->PrintAnalysis(sampleResult());
    routine = saved;
    ASSERT_TRUE(printed);
    EXPECT_EQ(StripBatchCount, 0);
    EXPECT_EQ(fake->log,
              (QStringList {QStringLiteral("begin ZUV"), QStringLiteral("end"),
                            QStringLiteral("begin ZUV"), QStringLiteral("end")}));
    ASSERT_EQ(fake->documents.size(), 2u);
    EXPECT_NE(fake->documents[0][0]->findText(QStringLiteral("strip")), nullptr);
    EXPECT_NE(fake->documents[1][0]->findText(QStringLiteral("Relat\u00f3rio")), nullptr);
}

// A printer that refuses: the renderer's error is shown, no document stays open.
TEST_F(AnalysisPrintout, ARefusedDocumentIsShown)
{
    fake->refuseBegin = true;
    EXPECT_FALSE(frmImprimeRR->PrintAnalysis(sampleResult()));
    EXPECT_FALSE(fake->documentOpen());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("printer refused"))) << boxes[0].toStdString();
}

namespace {

// Runs program with args; empty when it finished with 0, else what went wrong.
QString run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return program + QStringLiteral(" did not finish");
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(p.readAllStandardError());
    return {};
}

// Empty when the pictures agree but for small differences in the glyphs: at most 0.2 % of the
// pixels differ by more than a third of the grey scale. Rendered without antialiasing, every
// line of the page is a full pixel: a chart left out or the page shifted by a pixel is
// well above that.
QString comparePictures(const QImage &actual, const QImage &expected)
{
    if (expected.isNull())
        return QStringLiteral("no golden picture");
    if (actual.size() != expected.size())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_Grayscale8);
    const QImage e = expected.convertToFormat(QImage::Format_Grayscale8);
    int off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            off += std::abs(int(a.constScanLine(y)[x]) - int(e.constScanLine(y)[x])) > 85;
    const int allowed = a.width() * a.height() / 500;
    return off <= allowed ? QString()
                          : QStringLiteral("%1 pixels differ (%2 allowed)").arg(off).arg(allowed);
}

} // namespace

// "Imprimir" of the result window prints the page it shows into the PDF folder: one A4
// portrait page, which pdftoppm renders like the stored picture (20 dots per inch, no
// antialiasing).
TEST_F(AnalysisPrintout, ImprimirWritesThePdfPage)
{
    QTemporaryDir pdfs;
    ASSERT_TRUE(pdfs.isValid());
    qputenv("TALMO_PRINT_PDF_DIR", pdfs.path().toLocal8Bit());
    reports::forms::setPrintBackend(nullptr); // the environment's: the PDF folder
    const HrvResult r = sampleResult();
    CurrentHrvResult = r;
    CurrentHrvResult.PsdValues.clear();
    CurrentHrvResult.PsdTop = 10;
    PsdValues = r.PsdValues; // what the window shows: the button hands it over
    PsdCount = int32_t(r.PsdValues.size());
    PsdTop = r.PsdTop;
    AnaliseRR->btImprimeRR->click();
    reports::forms::setPrintBackend(nullptr);
    qunsetenv("TALMO_PRINT_PDF_DIR");
    EXPECT_TRUE(boxes.empty());
    const QString pdf = pdfs.filePath(QStringLiteral("print-0001.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));

    QByteArray info;
    ASSERT_EQ(run(QStringLiteral("/usr/bin/pdfinfo"), {pdf}, &info), QString());
    const QString text = QString::fromLatin1(info);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Pages: +1\n")).match(text).hasMatch())
        << info.toStdString();
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("Page size: +([0-9.]+) x ([0-9.]+) pts \\(A4\\)"))
              .match(text);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_LT(size.captured(1).toDouble(), size.captured(2).toDouble()); // portrait

    const QString png = pdfs.filePath(QStringLiteral("page"));
    ASSERT_EQ(run(QStringLiteral("/usr/bin/pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-gray"),
                   QStringLiteral("-aa"), QStringLiteral("no"), QStringLiteral("-aaVector"),
                   QStringLiteral("no"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                   png}),
              QString());
    const QImage actual(png + QStringLiteral(".png"));
    ASSERT_FALSE(actual.isNull());
    // TALMO_GOLDEN_OUT=folder keeps the rendered picture there (to look at it or renew it).
    if (const QString keep = qEnvironmentVariable("TALMO_GOLDEN_OUT"); !keep.isEmpty()) {
        actual.save(QDir(keep).filePath(QStringLiteral("hrv_printout_r20.png")));
        QFile::copy(pdf, QDir(keep).filePath(QStringLiteral("hrv_printout.pdf")));
    }
    const QImage golden(QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
                            .filePath(QStringLiteral("tests/data/hrv_printout_r20.png")));
    EXPECT_EQ(comparePictures(actual, golden).toStdString(), "");
}
