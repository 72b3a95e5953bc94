// The printed twelve-lead pages on the fake backend's recording canvas: the 3 x 4 boxes, labels
// and rhythm strip with its window, the 12 x 1 rows with hidden leads and their electrode mask,
// the calipers and their labels, the electrode warning of each page's window, and the texts under
// the grid of a live capture and of one taken from a recording.
#include "platform/bytes/cp1252.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "tests/reports/twelve_lead_fixture.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <memory>

using reports::forms::FakePrintBackend;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;
using Call = CanvasCall::Kind;

namespace {

constexpr int GridTop = 2800; // TopMargin 800 + HeaderHeight 2000
constexpr int GridBottom = GridTop + 23500;

class TwelveLeadPrint : public TwelveLeadStretch
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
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

    void SetUp() override
    {
        TwelveLeadStretch::SetUp();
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
    }
    void TearDown() override
    {
        platform::ui::setMessageBoxHook({});
        reports::forms::setPrintBackend(nullptr);
        TwelveLeadStretch::TearDown();
    }

    // The one page of the last job, or null when the job did not print one.
    const RecordingCanvas *print3x4(int first = 10000)
    {
        return lastPage(frmReport->PrintTwelveLead3x4(first));
    }
    const RecordingCanvas *print12x1(int first = 4200)
    {
        return lastPage(frmReport->PrintTwelveLead12x1(first));
    }

    const RecordingCanvas *lastPage(bool printed)
    {
        if (!printed || fake->documents.empty() || fake->documents.back().size() != 1)
            return nullptr;
        return fake->documents.back().front().get();
    }

    // The traces drawn: the moves that begin a polyline with the trace pen (width 10).
    static std::vector<QPoint> traceStarts(const RecordingCanvas &page)
    {
        std::vector<QPoint> starts;
        for (size_t i = 0; i + 1 < page.calls.size(); ++i)
            if (page.calls[i].kind == Call::MoveTo && page.calls[i + 1].kind == Call::PolylineTo
                && page.calls[i + 1].state.penWidth == 10)
                starts.push_back(page.calls[i].points.front());
        return starts;
    }

    // The vertical lines over the whole grid area (the calipers): x of each.
    static std::vector<int> caliperLines(const RecordingCanvas &page)
    {
        std::vector<int> xs;
        for (size_t i = 0; i + 1 < page.calls.size(); ++i) {
            const CanvasCall &move = page.calls[i], &line = page.calls[i + 1];
            if (move.kind == Call::MoveTo && line.kind == Call::LineTo
                && move.points[0] == QPoint(line.points[0].x(), GridTop)
                && line.points[0].y() == GridBottom)
                xs.push_back(line.points[0].x());
        }
        return xs;
    }

    static std::vector<QRect> rectangles(const RecordingCanvas &page)
    {
        std::vector<QRect> r;
        for (const CanvasCall *c : page.callsOf(Call::Rectangle))
            r.push_back(c->rect);
        return r;
    }

    FakePrintBackend *fake = nullptr;
    std::vector<QString> boxes;
};

QString T(int n)
{
    return QString::fromLatin1(GetText(n)); // the texts used here are ASCII
}

} // namespace

TEST_F(TwelveLeadPrint, ThreeByFourBoxesLabelsAndTheRhythmStrip)
{
    const RecordingCanvas *page = print3x4();
    ASSERT_NE(page, nullptr) << (boxes.empty() ? "" : boxes.back().toStdString());
    EXPECT_EQ(PageLayout[reports::LeftMargin], 1200); // 1210 only during the job

    // Twelve boxes 63 x 40 mm from LeftMargin 1210, rows 5100 apart from gridTop + 1100, and
    // the rhythm box of three boxes and their gaps, half as high.
    std::vector<QRect> expected;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            expected.emplace_back(1210 + j * 6400, GridTop + 1100 + i * 5100, 6300, 4000);
    expected.emplace_back(1210, GridTop + 1100 + 4 * 5100, 3 * 6300 + 200, 2000);
    std::vector<QRect> drawn = rectangles(*page);
    ASSERT_GE(drawn.size(), expected.size());
    EXPECT_EQ(std::vector<QRect>(drawn.begin(), drawn.begin() + 13), expected);

    // Thirteen traces: the boxes' flat leads on their centres, the rhythm strip on its own.
    const std::vector<QPoint> starts = traceStarts(*page);
    ASSERT_EQ(starts.size(), 13u);
    for (int lead = 0; lead < 12; ++lead)
        EXPECT_EQ(starts[size_t(lead)], expected[size_t(lead)].topLeft() + QPoint(0, 2000)) << lead;
    EXPECT_EQ(starts[12], QPoint(1210, GridTop + 1100 + 4 * 5100 + 1000));

    // The labels in bold just above each box, inside its left edge; the rhythm label at half gain.
    const CanvasCall *first = page->findText(QStringLiteral("I    N "));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rect.left(), 1210 + 200);
    EXPECT_EQ(first->rect.top() + reports::render::pageTextExtent("I    N ", 300, true).height(),
              GridTop + 1100 - 100);
    EXPECT_TRUE(first->state.bold);
    EXPECT_NE(page->findText(QStringLiteral("V6   N ")), nullptr);
    const CanvasCall *rhythm = page->findText(QStringLiteral("II  N/2"));
    ASSERT_NE(rhythm, nullptr);
    EXPECT_EQ(rhythm->rect.left(), 1210 + 200);

    // The speed and filter line, regular, ending at the rhythm box's right edge.
    const QString speed = QStringLiteral("  25 mm/s   Filtros: Rede  MUSC   ");
    const CanvasCall *line = page->findText(speed);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->state.bold);
    EXPECT_EQ(line->state.fontHeight, 320);
    EXPECT_EQ(line->rect.left() + reports::render::pageTextExtent(speed, 320, false).width(),
              1210 + 3 * 6300 + 200);
    EXPECT_EQ(line->rect.top(), GridBottom + 100);
}

TEST_F(TwelveLeadPrint, TheRhythmStripsWindowAndGain)
{
    // Lead II holds one sample of 1 mV; the strip whose window begins there starts 2.5 mm above
    // its centre line (half gain, centred by half its 5 mm span), any other on it.
    const int rhythmTop = GridTop + 1100 + 4 * 5100;
    const int centre = rhythmTop + 1000;
    const struct
    {
        int writeIndex;
        bool oldKind;
        int eventPosition;
        int speed50;
        int first; // the rhythm strip's first slot
    } cases[] = {
        {1000, false, EventPositionNone, 0, 5200}, // 4200 after the oldest sample
        {1000, true, EventPositionNone, 0, 1240}, // an old-kind stretch: 240 after it
        {13000, false, EventPositionNone, 0, (13000 + 4200) % RingLength}, // wraps
        {0, false, 50, 0, 4250}, // a stored position moves it ...
        {0, false, 9000, 0, 4271}, // ... never so late that it runs past the newest sample
        {0, false, 9000, 1, 8855},
    };
    for (const auto &c : cases) {
        ClearSampleRing();
        SampleRing[1][c.first] = 256;
        WriteIndex = c.writeIndex;
        StretchMagic = c.oldKind ? StretchMagicOld : StretchMagicCurrent;
        ExamHeader.EventPosition = int16_t(c.eventPosition);
        CaptureSpeed50 = uint8_t(c.speed50);
        const RecordingCanvas *page = print3x4((c.writeIndex + 10000) % RingLength);
        ASSERT_NE(page, nullptr);
        const std::vector<QPoint> starts = traceStarts(*page);
        ASSERT_EQ(starts.size(), 13u);
        EXPECT_EQ(starts[12].y(), centre - 250) << c.first;
        EXPECT_EQ(frmReport->FirstSample, c.first);
    }

    // The rhythm strip's gain is half the exam's.
    const struct
    {
        const char *gain, *label;
    } gains[] = {{"N/2", "II  N/4"}, {" N ", "II  N/2"}, {"2N ", "II   N "}};
    for (const auto &g : gains) {
        platform::bytes::setField(ExamHeader.GainText, g.gain);
        const RecordingCanvas *page = print3x4();
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->findText(QString::fromLatin1(g.label)), nullptr) << g.gain;
    }
}

TEST_F(TwelveLeadPrint, TwelveByOneRowsAndTheirLabels)
{
    const RecordingCanvas *page = print12x1();
    ASSERT_NE(page, nullptr);
    // All twelve leads: rows 23500 / 13 apart, 1807, 3615 ... 21692 below gridTop.
    std::vector<QPoint> starts = traceStarts(*page);
    ASSERT_EQ(starts.size(), 12u);
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(starts[size_t(n)], QPoint(1200, GridTop + (n + 1) * 23500 / 13)) << n;
    EXPECT_EQ(starts[0].y() - GridTop, 1807);
    EXPECT_EQ(starts[1].y() - GridTop, 3615);
    EXPECT_EQ(starts[11].y() - GridTop, 21692);
    // Each label in its lead's colour right of the grid, centred on its row.
    const CanvasCall *v1 = page->findText(QStringLiteral("V1"));
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->rect.left(), 1200 + 18000 + 200);
    EXPECT_EQ(v1->state.fontColour, TfrmReport::LeadColor(6));
    EXPECT_EQ(v1->rect.top()
                  + reports::render::pageTextExtent("V1", 300, v1->state.bold).height() / 2,
              starts[6].y());
    // The box of the line under the grid and the line itself ending at the grid's right edge.
    const std::vector<QRect> r = rectangles(*page);
    EXPECT_NE(std::find(r.begin(), r.end(), QRect(1200, GridBottom + 70, 18000, 600)), r.end());
    const QString gainLine = QStringLiteral(" N     25 mm/s    Filtros: Rede  MUSC   ");
    const CanvasCall *line = page->findText(gainLine);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->rect.left() + reports::render::pageTextExtent(gainLine, 320, false).width(),
              1200 + 18000);

    // V4 to V6 hidden: nine rows 2350 apart.
    for (int lead : {9, 10, 11})
        hideLead(lead);
    page = print12x1();
    ASSERT_NE(page, nullptr);
    starts = traceStarts(*page);
    ASSERT_EQ(starts.size(), 9u);
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(starts[size_t(n)].y(), GridTop + (n + 1) * 2350) << n;
    EXPECT_EQ(page->findText(QStringLiteral("V4")), nullptr);
}

TEST_F(TwelveLeadPrint, CalipersAndTheirIntervals)
{
    // 50 mm/s: a cursor 600 samples after the view's first sample stands 25 mm right of
    // LeftMargin; its pair's second cursor unplaced draws no "t=". The second pair is labelled
    // left of its second line, the third pair's second line lies past the grid.
    CaptureSpeed50 = 1;
    CursorPositions[0] = int16_t(CaptureOffsetRows + 600);
    CursorPositions[2] = int16_t(CaptureOffsetRows + 1200);
    CursorPositions[3] = int16_t(CaptureOffsetRows + 2400);
    CursorPositions[4] = int16_t(CaptureOffsetRows + 10);
    CursorPositions[5] = int16_t(CaptureOffsetRows + 4400);
    const RecordingCanvas *page = print12x1();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(caliperLines(*page),
              (std::vector<int> {1200 + 2500, 1200 + 5000, 1200 + 10000, 1200 + 41}));
    const auto texts = page->callsOf(Call::Text);
    int labels = 0;
    for (const CanvasCall *t : texts)
        labels += t->text.startsWith(QStringLiteral("t=")) ? 1 : 0;
    EXPECT_EQ(labels, 1);
    const CanvasCall *t = page->findText(QStringLiteral("t=1000"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rect.top(), GridTop + 500);
    EXPECT_EQ(t->state.fontColour, TfrmReport::CaliperColor(1));
    EXPECT_EQ(t->rect.left() + reports::render::pageTextExtent("t=1000", 270, true).width(),
              1200 + 10000 - 100);
    EXPECT_NEAR(CursorIntervalMs[1], 1000.0, 1e-6);

    // Colour pens are 0.2 mm wide, black ones (monochrome) 0.1 mm.
    for (const CanvasCall *c : page->callsOf(Call::LineTo))
        if (c->points[0].x() == 1200 + 5000) {
            EXPECT_EQ(c->state.penWidth, 20);
        }
    ConfigRecord.ReportColour = 1;
    page = print12x1();
    ASSERT_NE(page, nullptr);
    for (const CanvasCall *c : page->callsOf(Call::LineTo))
        if (c->points[0].x() == 1200 + 5000) {
            EXPECT_EQ(c->state.penWidth, 10);
        }
}

TEST_F(TwelveLeadPrint, TheElectrodeWarningOfEachPagesWindow)
{
    // 12 x 1 from 4200: 8641 samples at 25 mm/s. 3 x 4: the rhythm strip's 9169 from 4200.
    const struct
    {
        int slot;
        int bit;
        bool hideV4toV6;
        bool rows, boxes; // text 425 on the 12 x 1 page, on the 3 x 4 page
    } cases[] = {
        {5000, 8, false, true, true}, // RL alone, inside both windows
        {5000, 8, true, true, true}, // whatever leads are hidden
        {12900, 8, false, false, true}, // past the 12 x 1 window, inside the rhythm strip's
        {3000, 8, false, false, false}, // before both
        {5000, 6, true, false, true}, // C5 with V5 hidden: not a warning of the rows page
        {5000, 4, true, true, true}, // C3 stays in the mask
    };
    for (const auto &c : cases) {
        ClearSampleRing();
        ExamHeader.LeadHidden[9] = ExamHeader.LeadHidden[10] = ExamHeader.LeadHidden[11]
            = c.hideV4toV6 ? LeadHiddenValue : 0;
        SampleRing[StatusChannel][c.slot] = int16_t(1 << c.bit);
        const RecordingCanvas *rows = print12x1();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->findText(T(425)) != nullptr, c.rows) << c.slot << " bit " << c.bit;
        const RecordingCanvas *boxesPage = print3x4();
        ASSERT_NE(boxesPage, nullptr);
        EXPECT_EQ(boxesPage->findText(T(425)) != nullptr, c.boxes) << c.slot << " bit " << c.bit;
    }
}

TEST_F(TwelveLeadPrint, TheFooterOfALiveCaptureAndOfOneFromARecording)
{
    // Live, an average heart rate: text 597, no "Tbl.:".
    const RecordingCanvas *page = print12x1();
    ASSERT_NE(page, nullptr);
    const CanvasCall *footer = page->findText(QStringLiteral("FC:  72 bpm"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->rect.topLeft(), QPoint(1200 + 40, GridBottom + 100));
    EXPECT_TRUE(footer->text.contains(platform::bytes::fromCp1252(GetText(597))));
    EXPECT_FALSE(footer->text.contains(QStringLiteral("Tbl.:")));
    page = print3x4();
    ASSERT_NE(page, nullptr);
    footer = page->findText(QStringLiteral("FC:  72 bpm"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->rect.left(), 1210 + 40);
    EXPECT_TRUE(footer->text.startsWith(QStringLiteral("  FC:")));

    // A rate typed by hand: no text 597. From a recording: the elapsed times.
    ExamHeader.HeartRateIsAverage = 0;
    platform::bytes::setField(ExamHeader.BlockElapsedText, "Bl.00:01:23");
    platform::bytes::setField(ExamHeader.ExamElapsedText, "Ex.01:02:03");
    for (const bool rows : {true, false}) {
        page = rows ? print12x1() : print3x4();
        ASSERT_NE(page, nullptr);
        footer = page->findText(QStringLiteral("FC:  72 bpm"));
        ASSERT_NE(footer, nullptr);
        EXPECT_FALSE(footer->text.contains(platform::bytes::fromCp1252(GetText(597)))) << rows;
        EXPECT_TRUE(footer->text.endsWith(QStringLiteral("Tbl.:00:01:23    Tex.:01:02:03    ")))
            << rows << footer->text.toStdString();
    }
}
