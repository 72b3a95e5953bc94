// The strip sheet's strip and the recording-window page drawn on a recording canvas: the five
// slots, the header of the first strip and the titles of the others, the electrodes each lead
// needs, both strip lines, the device line and the calipers; the recording page from a folder
// written by the recording writer, with its rows, the stop at the block end, flat rows past the
// file, the footer, the times and the minute marks at each zoom.
#include "reports/render/single_lead_pages.h"

#include "reports/page_layout.h"
#include "reports/render/page_canvas.h"
#include "reports/strip_pages.h"
#include "tests/acquisition/recording/recording_rig.h"
#include "tests/reports/twelve_lead_fixture.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

std::vector<const CanvasCall *> textsAt(const RecordingCanvas &canvas, int x)
{
    std::vector<const CanvasCall *> out;
    for (const CanvasCall *c : canvas.callsOf(CanvasCall::Kind::Text))
        if (c->rect.left() == x)
            out.push_back(c);
    return out;
}

const CanvasCall *rectangleAt(const RecordingCanvas &canvas, int left, int top, int width,
                              int height)
{
    for (const CanvasCall *c : canvas.callsOf(CanvasCall::Kind::Rectangle))
        if (c->rect == QRect(left, top, width, height))
            return c;
    return nullptr;
}

class LeadStrip : public TwelveLeadStretch
{
protected:
    void SetUp() override
    {
        TwelveLeadStretch::SetUp();
        reports::resetPageLayout();
        PageLayout[reports::LeftMargin] = 1190; // as while a strip is drawn
        ConfigRecord.WindowType = 1;
    }
    void TearDown() override
    {
        reports::resetPageLayout();
        TwelveLeadStretch::TearDown();
    }

    RecordingCanvas strip(int slot, int lead, int first = 4200)
    {
        RecordingCanvas canvas;
        reports::render::drawLeadStripPage(canvas, slot, lead, first);
        return canvas;
    }
};

TEST_F(LeadStrip, FiveSlotsTheFirstWithTheHeaderTheOthersWithTheirTitle)
{
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        const RecordingCanvas canvas = strip(slot, 1);
        const int top = 2800 + 5000 * slot;
        EXPECT_NE(rectangleAt(canvas, 1190, top, 18780, 4000), nullptr);
        const CanvasCall *trade = canvas.findText(QStringLiteral("CLINICA CENTRAL"));
        const CanvasCall *version = canvas.findText(QStringLiteral("TALMO V6.5"));
        const CanvasCall *title = canvas.findText(QStringLiteral("Eletrocardiograma"));
        ASSERT_NE(title, nullptr);
        if (slot == 0) {
            ASSERT_NE(trade, nullptr);
            ASSERT_NE(version, nullptr);
            // The product line ends on the header's right edge, 2 mm below the top margin.
            const int width = reports::render::pageTextExtent(version->text, 300, true).width();
            EXPECT_EQ(version->rect.left() + width, 1190 + 3 * 6300 + 200);
            EXPECT_EQ(version->rect.top(), 1000);
            EXPECT_EQ(title->rect.top(), 800 + 1400); // in the header
        } else {
            EXPECT_EQ(trade, nullptr);
            EXPECT_EQ(version, nullptr);
            EXPECT_EQ(title->rect.top(), top - 500);
            EXPECT_TRUE(title->state.bold);
            EXPECT_EQ(title->state.fontHeight, 400);
            const int width = reports::render::pageTextExtent(title->text, 400, true).width();
            EXPECT_EQ(title->rect.left(), 1190 + 18780 / 2 - width / 2);
        }
        // The strip's line 1 mm under the box, regular.
        const auto lines = textsAt(canvas, 1190);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const CanvasCall *c) {
            return c->rect.top() == top + 4100;
        });
        ASSERT_NE(line, lines.end());
        EXPECT_FALSE((*line)->state.bold);
        EXPECT_EQ((*line)->state.fontHeight, 300);
    }
}

TEST_F(LeadStrip, ElectrodeTextByTheLeadsOwnElectrodes)
{
    struct Case
    {
        int lead;
        uint16_t status;
        int at; // ring slot of the status word, from the strip's first sample
        bool off;
    } cases[] = {
        {8, 1u << 5, 100, false}, // V3 does not need C4
        {8, 1u << 4, 100, true}, // C3
        {8, 1u << 9, 100, true}, // LL
        {0, 1u << 4, 100, false}, // lead I needs no chest electrode
        {0, 1u << 1, 100, true}, // LA
        {11, 1u << 7, 100, true}, // V6: C6
        {8, 1u << 4, 9017, false}, // past the strip's 9017 samples
        {8, 1u << 4, 9016, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lead << " " << c.status << " at " << c.at);
        ClearSampleRing();
        SampleRing[StatusChannel][(4200 + c.at) % RingLength] = int16_t(c.status);
        const RecordingCanvas canvas = strip(1, c.lead);
        EXPECT_EQ(canvas.findText(QStringLiteral("Eletrodo Inoperante")) != nullptr, c.off);
    }
    EXPECT_EQ(reports::leadElectrodeMask(6), 0x307);
    EXPECT_EQ(reports::leadElectrodeMask(11), 0x383);
    EXPECT_EQ(reports::leadElectrodeMask(5), 0x303);
}

TEST_F(LeadStrip, StripLineOfALiveCaptureAndOfOneFromARecording)
{
    EXPECT_EQ(reports::stripLineText(8, {}),
              QByteArray("FC:  72 bpm (m\xe9"
                         "dia dos \xfaltimos 8s)  V3      N     25 mm/s   "
                         "Filtros: Rede  MUSC              "));
    platform::bytes::setField(ExamHeader.BlockElapsedText, "Bl.00:02:46");
    platform::bytes::setField(ExamHeader.ExamElapsedText, "Ex.00:12:46");
    CaptureSpeed50 = 1;
    EXPECT_EQ(reports::stripLineText(8, "Eletrodo Inoperante"),
              QByteArray("FC:  72 bpm (m\xe9"
                         "dia dos \xfaltimos 8s)   V3  -  N  - 50 mm/s - "
                         "Filtros: Rede  MUSC    - Tbl.:00:02:46 - Tex.:00:12:46   "
                         "Eletrodo Inoperante"));
}

TEST_F(LeadStrip, DeviceLineOnlyWithASerialRightAlignedToTheStrip)
{
    EXPECT_EQ(strip(2, 0).findText(QStringLiteral("TALMO:")), nullptr);
    platform::bytes::setField(ExamHeader.DeviceSerial, "SIMU1234");
    platform::bytes::setField(ExamHeader.IdExame, "2401021015");
    ExamHeader.CaptureNumber = 3;
    ExamHeader.FirmwareMajor = 2;
    ExamHeader.FirmwareMinor = 5;
    const RecordingCanvas canvas = strip(2, 0);
    const CanvasCall *line = canvas.findText(QStringLiteral("TALMO:"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, QStringLiteral("2401021015  -  3  -  TALMO:SIMU1234  -  V2.05"));
    EXPECT_EQ(line->state.fontHeight, 240);
    EXPECT_EQ(line->rect.top(), 12800 + 4100);
    EXPECT_EQ(line->rect.left() + reports::render::pageTextExtent(line->text, 240, false).width(),
              1190 + 18780);
}

TEST_F(LeadStrip, CalipersFromTheStripsFirstSample)
{
    // Rows view at 25 mm/s from 4200: the reference is 4200.
    CursorPositions[0] = 4320; // x 250
    CursorPositions[1] = 5520; // x 2750
    CursorPositions[2] = 4200; // x 0: not drawn
    CursorPositions[3] = 5000; // x 1666: drawn, so its pair is labelled
    for (const uint8_t colour : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(colour));
        ConfigRecord.ReportColour = colour;
        const RecordingCanvas canvas = strip(3, 1);
        const int top = 2800 + 3 * 5000, bottom = top + 4000;
        std::vector<int> lineXs;
        for (const CanvasCall *c : canvas.callsOf(CanvasCall::Kind::LineTo))
            if (c->state.position.y() == top && c->points[0].y() == bottom
                && c->state.position.x() == c->points[0].x()) {
                lineXs.push_back(c->points[0].x());
                EXPECT_EQ(c->state.penWidth, colour ? 10 : 20);
            }
        EXPECT_EQ(lineXs, (std::vector<int> {1190 + 250, 1190 + 2750, 1190 + 1666}));
        const CanvasCall *first = canvas.findText(QStringLiteral("t=1000"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->rect.top(), top + 200);
        const int width = reports::render::pageTextExtent(first->text, 270, false).width();
        EXPECT_EQ(first->rect.left(), 1190 + 2750 - width - 100);
        EXPECT_EQ(first->state.fontColour, colour ? 0u : 0xFF00FFu);
        const CanvasCall *second = canvas.findText(QStringLiteral("t=667"));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->rect.top(), top + 500);
        EXPECT_NEAR(CursorIntervalMs[0], 1000.0, 0.01);
        EXPECT_NEAR(CursorIntervalMs[1], 666.67, 0.01);
    }
}

// The recording-window page over a folder the recording writer made from known samples.
class RecordingWindowPage : public TwelveLeadStretch
{
protected:
    void SetUp() override
    {
        static int n = 0;
        id = "2501011300" + std::to_string(100 + n++) + "PAG";
        fresh("");
        reports::resetPageLayout();
        PageLayout[reports::LeftMargin] = 1500;
        PageLayout[reports::HeaderHeight] = 2600;
    }

    // A new exam of the recording state and the printed exam's header.
    void fresh(const std::string &suffix)
    {
        CloseRecordingFiles();
        ASSERT_NO_FATAL_FAILURE(rectest::resetState((id + suffix).c_str()));
        TwelveLeadStretch::SetUp();
        platform::bytes::setField(ExamHeader.IdExame, (id + suffix).c_str());
    }
    void TearDown() override
    {
        CloseRecordingFiles();
        SetFreeSpaceQuery(nullptr);
        RecordingAppend = {};
        reports::resetPageLayout();
        TwelveLeadStretch::TearDown();
    }

    // One block of samples; the files are open for reading after it.
    void record(int64_t samples)
    {
        rectest::Window window;
        rectest::Feeder feeder;
        feeder.feed(300);
        ASSERT_EQ(StartRecording(window.hooks()).outcome, RecordingStartOutcome::Started);
        feeder.feed(samples);
        ASSERT_EQ(EndRecording(window.hooks()).outcome, RecordingEndOutcome::Ended);
        ASSERT_TRUE(RecordingFiles[1].isOpen());
    }

    RecordingCanvas page(int zoom, int lead = 1)
    {
        reports::render::RecordingPageSource source;
        source.leadFile = &RecordingFiles[lead];
        source.statusFile = &RecordingFiles[StatusChannel];
        source.lead = lead;
        source.zoom = zoom;
        source.sensitivity = 0;
        source.gain = "N/2";
        RecordingCanvas canvas;
        reports::render::drawRecordingWindowPage(canvas, source, row);
        return canvas;
    }

    // The rows drawn: the trace pen's moves to the first point of a row.
    static std::vector<const CanvasCall *> rowsDrawn(const RecordingCanvas &canvas, int lead)
    {
        std::vector<const CanvasCall *> rows;
        for (const CanvasCall *c : canvas.callsOf(CanvasCall::Kind::MoveTo))
            if (c->points[0].x() == 1500 && c->state.penWidth == 10
                && c->state.penColour == reports::leadPrintColour(lead))
                rows.push_back(c);
        return rows;
    }

    std::string id;
    std::vector<int16_t> row;
};

TEST_F(RecordingWindowPage, RowsStopAtTheBlockEndAndFlatRowsPastTheFile)
{
    struct Case
    {
        int zoom;
        int64_t samples;
        int rows;
        int flatFrom; // rows from here on lie flat on their centre line
        const char *speed;
    } cases[] = {
        {1, 26000, 3, 99, "  25"}, // the marker in row 2
        {2, 26000, 2, 99, "12.5"}, // rows of 18032 samples: the marker in row 1
        {4, 99200, 44, 3, "6.25"}, // a whole page without a marker; rows 3 on past the file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        ASSERT_NO_FATAL_FAILURE(fresh(std::to_string(c.zoom)));
        ASSERT_NO_FATAL_FAILURE(record(c.samples));
        Zoom = int16_t(c.zoom);
        const RecordingCanvas canvas = page(c.zoom);
        const auto rows = rowsDrawn(canvas, 1);
        ASSERT_EQ(int(rows.size()), c.rows);
        EXPECT_EQ(row.size(), size_t(9920 * c.zoom));
        // The frame, and the box under it holding the footer.
        EXPECT_NE(rectangleAt(canvas, 1500, 3400, 18780, 23500), nullptr);
        EXPECT_NE(rectangleAt(canvas, 1500, 26900 + 70, 18780, 600), nullptr);
        const CanvasCall *footer = canvas.findText(QStringLiteral(" Deriva\u00e7\u00e3o:II "));
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->text,
                  QStringLiteral(" Deriva\u00e7\u00e3o:II      Sensibilidade:N/2     "
                                 "Velocidade:%1 mm/s     Filtros:  Rede  MUSC               "
                                 "Eletrodo Inoperante")
                      .arg(QString::fromLatin1(c.speed)));
        EXPECT_EQ(footer->rect.topLeft(), QPoint(1540, 27000));
        for (int r = c.flatFrom; r < c.rows; ++r) {
            const int y = reports::recordingRowY(r, c.zoom, 3400, 23500);
            EXPECT_EQ(rows[size_t(r)]->points[0].y(), y) << r;
        }
    }
}

TEST_F(RecordingWindowPage, RowPlacesTimesAndMinuteMarks)
{
    ASSERT_NO_FATAL_FAILURE(record(1000));
    struct Case
    {
        int zoom;
        std::vector<std::pair<int, const char *>> marks; // row, text
    } cases[] = {
        {1, {}},
        {2, {{4, "1"}, {8, "2"}, {12, "3"}, {16, "4"}, {20, "5"}}},
        {4, {{10, "5"}, {20, "10"}, {30, "15"}, {40, "20"}}},
    };
    // 11 rows 20.5 mm apart at zoom 1, the first 15 mm below the grid's top.
    EXPECT_EQ(reports::recordingRowY(0, 1, 3400, 23500), 4900);
    EXPECT_EQ(reports::recordingRowY(10, 1, 3400, 23500), 4900 + 10 * 2050);
    EXPECT_EQ(reports::recordingRowY(43, 4, 3400, 23500), 375 + 3400 + 43 * 22750 / 43);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        Zoom = int16_t(c.zoom);
        const RecordingCanvas canvas = page(c.zoom);
        const auto marks = textsAt(canvas, 1500 - 400);
        ASSERT_EQ(marks.size(), c.marks.size());
        for (size_t k = 0; k < marks.size(); ++k) {
            EXPECT_EQ(marks[k]->text, QString::fromLatin1(c.marks[k].second));
            EXPECT_EQ(marks[k]->rect.top(),
                      reports::recordingRowY(c.marks[k].first, c.zoom, 3400, 23500) - 100);
            EXPECT_EQ(marks[k]->state.fontHeight, 360);
        }
        // The times above the frame, also when there are none.
        const CanvasCall *times = canvas.findText(QStringLiteral("Tbl.:"));
        ASSERT_NE(times, nullptr);
        EXPECT_EQ(times->text, QStringLiteral("Tbl.:          Tex.:        "));
        EXPECT_EQ(times->rect.topLeft(), QPoint(1500, 3400 - 500));
    }
    platform::bytes::setField(ExamHeader.BlockElapsedText, "Bl.00:02:46");
    platform::bytes::setField(ExamHeader.ExamElapsedText, "Ex.00:12:46");
    EXPECT_NE(page(1).findText(QStringLiteral("Tbl.:00:02:46  Tex.:00:12:46")), nullptr);
}

TEST_F(RecordingWindowPage, StatusWordsOfTheLeadsElectrodesOnly)
{
    // The writer's status words set RA and RL, which every lead needs; without a status file
    // no electrode is off.
    ASSERT_NO_FATAL_FAILURE(record(5000));
    Zoom = 1;
    EXPECT_NE(page(1, 8).findText(QStringLiteral("Eletrodo Inoperante")), nullptr);
    reports::render::RecordingPageSource source;
    source.leadFile = &RecordingFiles[8];
    source.lead = 8;
    RecordingCanvas canvas;
    reports::render::drawRecordingWindowPage(canvas, source, row);
    EXPECT_EQ(canvas.findText(QStringLiteral("Eletrodo Inoperante")), nullptr);
    EXPECT_EQ(rowsDrawn(canvas, 8).size(), 1u); // the block of 5000 ends in row 0
}

// The streams of a PDF, uncompressed and joined (each runs to its "endstream": a page's length
// is an indirect object).
QByteArray pdfContent(const QByteArray &pdf)
{
    QByteArray content;
    for (qsizetype at = pdf.indexOf(">>\nstream\n"); at >= 0;
         at = pdf.indexOf(">>\nstream\n", at + 1)) {
        const qsizetype dictionary = pdf.lastIndexOf("<<", at);
        const qsizetype begin = at + 10;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (dictionary < 0 || end < 0)
            break;
        const QByteArray body = pdf.mid(begin, end - begin);
        if (!pdf.mid(dictionary, at - dictionary).contains("FlateDecode")) {
            content += body;
            continue;
        }
        // qUncompress wants the expected size in front.
        const quint32 guess = quint32(std::max<qsizetype>(1 << 20, body.size() * 64));
        QByteArray framed(4, '\0');
        framed[0] = char(guess >> 24);
        framed[1] = char(guess >> 16);
        framed[2] = char(guess >> 8);
        framed[3] = char(guess);
        content += qUncompress(framed + body);
        content += '\n';
    }
    return content;
}

// The paths of a PDF content stream: the absolute start of every subpath (the page's own
// matrix and every cm applied, q and Q kept) and the number of line segments.
struct PdfPaths
{
    std::vector<QPointF> moveTos;
    int lineTos = 0;
    int matrices = 0; // cm operators
    double largestLocalX = 0; // the largest |x| of a path point in its own frame
};

PdfPaths readPdfPaths(const QByteArray &content)
{
    PdfPaths out;
    std::vector<QTransform> stack;
    QTransform ctm;
    std::vector<double> operands;
    for (const QByteArray &word : content.simplified().split(' ')) {
        bool number = false;
        const double v = word.toDouble(&number);
        if (number) {
            operands.push_back(v);
            continue;
        }
        if (word == "q") {
            stack.push_back(ctm);
        } else if (word == "Q" && !stack.empty()) {
            ctm = stack.back();
            stack.pop_back();
        } else if (word == "cm" && operands.size() >= 6) {
            const double *m = operands.data() + operands.size() - 6;
            ctm = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) * ctm;
            ++out.matrices;
        } else if (word == "m" && operands.size() >= 2) {
            out.moveTos.push_back(ctm.map(QPointF(operands[operands.size() - 2], operands.back())));
            out.largestLocalX
                = std::max(out.largestLocalX, std::abs(operands[operands.size() - 2]));
        } else if (word == "l" && operands.size() >= 2) {
            ++out.lineTos;
            out.largestLocalX
                = std::max(out.largestLocalX, std::abs(operands[operands.size() - 2]));
        }
        operands.clear();
    }
    return out;
}

// The recording-window page printed as a PDF at the printer's 1200 dpi, as the print job does.
TEST_F(RecordingWindowPage, PrintedAtZoomFourThePdfStaysSmallAndTheTraceInPlace)
{
    ASSERT_NO_FATAL_FAILURE(record(99200));
    Zoom = 4;
    reports::render::RecordingPageSource source;
    source.leadFile = &RecordingFiles[1];
    source.statusFile = &RecordingFiles[StatusChannel];
    source.lead = 1;
    source.zoom = 4;
    source.gain = "N/8";
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        ASSERT_TRUE(painter.begin(&writer));
        reports::render::PainterCanvas canvas(painter, 1200 / 2540.0, 1200 / 2540.0);
        reports::render::drawRecordingWindowPage(canvas, source, row); // a whole page, no marker
        painter.end();
    }
    const QByteArray content = pdfContent(pdf);
    const PdfPaths paths = readPdfPaths(content);
    // Thinned, the 44 rows of 36064 samples (three of them from the file, the sawtooth the
    // writer recorded) take about 2000 segments and 23 kB; every point would be over 100000.
    EXPECT_LT(paths.lineTos, 4000);
    EXPECT_LT(pdf.size(), 40000);
    // Each run is drawn from its own origin: its points stay within about 1 cm of it, never
    // at the trace's 1.5 to 20 cm from the page's edge.
    EXPECT_GT(paths.matrices, 1000);
    EXPECT_LT(paths.largestLocalX, 1500);
    // The flat rows (3 on, past the file) begin at the left edge on their centre lines: in PDF
    // points from the page's top-left corner.
    const double ptPerUnit = 72.0 / 2540.0;
    const double pageHeight = QPageSize(QPageSize::A4).size(QPageSize::Point).height();
    for (int r = 3; r < 44; ++r) {
        const double x = 1500 * ptPerUnit;
        const double y = pageHeight - reports::recordingRowY(r, 4, 3400, 23500) * ptPerUnit;
        const bool found = std::any_of(paths.moveTos.begin(), paths.moveTos.end(), [&](QPointF p) {
            return std::abs(p.x() - x) < 0.05 && std::abs(p.y() - y) < 0.05;
        });
        EXPECT_TRUE(found) << "row " << r << " at " << x << ", " << y;
    }
}

} // namespace
