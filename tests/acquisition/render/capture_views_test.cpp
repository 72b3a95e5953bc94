/*
 * Checks the cursor arithmetic, texts, titles and offsets of captures, then draws the capture and
 * review views into an image in memory and reads its pixels back. The drawing code works through
 * global state: screen settings, the sample ring, the cursor positions and the cell geometry that
 * a layout call fills in. Each view test therefore runs SetUp, then layout, and only then draws.
 * Review pages get their samples through a reader callback, served here from a vector. Cursors,
 * guide line and selection box are drawn a second time and the image bytes compared with a
 * snapshot, since a repeated draw has to undo the first.
 */
#include "acquisition/render/capture_views.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/render/live_sweep.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "shell/config_record.h"
#include "shell/screen_colours.h"
#include "store/exam_header.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using acquisition::rgbFromColour;

namespace {

// A review file of one lead held in memory: reads past its end give zeros.
std::vector<int16_t> g_lead;

// Has the signature DrawRecordingPage expects of its reader, ignoring the channel. The offset
// counts bytes and a sample takes two, so byte 19840 is sample 9920.
std::vector<int16_t> readFixture(int, int64_t byteOffset, int count)
{
    std::vector<int16_t> out(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const int64_t s = byteOffset / 2 + i;
        // Slots outside the vector keep the zero they were created with, before its start as well
        // as past its end.
        if (s >= 0 && s < int64_t(g_lead.size()))
            out[std::size_t(i)] = g_lead[std::size_t(s)];
    }
    return out;
}

// Makes a deep copy, so a snapshot keeps its bytes while the tests go on drawing into the same
// surface.
QByteArray bytesOf(const QImage &image)
{
    return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

class CaptureViewTest : public ::testing::Test
{
protected:
    QImage surface;

    // The globals outlive a test, so whatever a test changes (speed, cursors, hidden leads, review
    // samples) has to be put back here or it leaks into the next one.
    void SetUp() override
    {
        ConfigRecord.ScreenGrid = 1;
        ConfigRecord.Background = 1; // black
        ApplyScreenColours();
        std::memset(ExamHeader.LeadHidden, 0, sizeof ExamHeader.LeadHidden);
        Sensitivity = 1;
        // Each channel gets a sine with its own phase plus a pulse of 900 counts in the first 40
        // of every 1200 samples, so traces differ between leads and have steep edges.
        for (int ch = 0; ch < ChannelCount; ++ch)
            for (int i = 0; i < RingLength; ++i)
                SampleRing[ch][i]
                    = int16_t(300 * std::sin(i * 0.01 + ch) + (i % 1200 < 40 ? 900 : 0));
        for (int16_t &c : CursorPositions)
            c = CursorUnset;
        CursorCount = 0;
        CursorsEnabled = 1;
        CaptureSpeed50 = 0;
        g_lead.clear();
    }

    // ScreenClass and WindowType must be set before LayoutSweepSurface, which derives the cell
    // globals from them. The colours have to be applied already, as SetUp does, because the
    // surface is filled with the background.
    void layout(int screenClass, int type)
    {
        ScreenClass = screenClass;
        ConfigRecord.WindowType = uint8_t(type);
        surface = acquisition::makeTraceSurface(MinimumSweepSurfaceSize(screenClass).width(),
                                                MinimumSweepSurfaceSize(screenClass).height(),
                                                ScreenBackgroundColour);
        LayoutSweepSurface(surface);
    }

    // Both helpers drop the alpha byte, so comparisons depend on red, green and blue alone.
    QRgb at(int x, int y) const { return surface.pixel(x, y) & 0xFFFFFF; }
    static QRgb colour(ColourValue c) { return rgbFromColour(c) & 0xFFFFFF; }
};

} // namespace

// The column is the distance from the view's offset divided by the samples per pixel, plus the
// left margin. At 50 mm/s a column covers half as many samples: in class 3, 4319 x 2 / 10 = 863,
// plus 60 gives 923.
TEST(CaptureRules, CursorXByClassOffsetAndSpeed)
{
    const struct
    {
        int screenClass, offset, position, speed50, x;
        bool onScreen;
    } cases[] = {
        {0, 1280, 2480, 0, 115, true}, // 1200 samples at 16 a column after x 40
        {0, 1280, 1280, 0, 40, true}, // the first column
        {0, 1280, 1279, 0, 40, false}, // before the view (the division truncates)
        {0, 1280, 9919, 0, 579, true}, // the last of the 8640 samples
        {0, 1280, 9920, 0, 580, false},      {2, 1, 8640, 0, 769, true},
        {3, 0, 4319, 1, 923, true}, // 50 mm/s shows 4320 samples
        {3, 0, 4320, 1, 924, false},         {5, 4200, 5000, 0, 180, true},
        {5, 4200, 5000, 1, 280, true},       {1, 100, CursorUnset, 0, 0, false},
        {1, 100, CursorUndone, 0, 0, false},
    };
    for (const auto &c : cases) {
        const int spp = ScreenGeometryFor(c.screenClass).samplesPerPixel;
        const int left = CaptureTraceLeftFor(c.screenClass);
        // Visibility needs its own check: positions 1279 and 1280 both yield column 40, yet only
        // the second is in the view.
        EXPECT_EQ(CursorOnScreen(c.position, c.offset, c.speed50), c.onScreen) << c.position;
        // The marker values for unset and undone cursors are no ring slots and have no column to
        // compare. Real positions outside the view are still checked.
        if (!c.onScreen && c.position >= RingLength)
            continue;
        EXPECT_EQ(CursorX(c.position, c.offset, c.speed50, spp, left), c.x)
            << "class " << c.screenClass << " position " << c.position;
        // A click on that column places a cursor within one column of the position.
        const int back = CursorPositionForX(c.x, c.offset, c.speed50, spp, left);
        // Going back from a column loses the remainder of the division, so the tolerance is the
        // samples in one column: 16 in class 0, 5 in class 3 at 50 mm/s.
        EXPECT_LE(std::abs(back - c.position), spp / (1 + c.speed50)) << c.position;
    }
}

// Intervals are in milliseconds at 1200 samples a second, whichever cursor comes first, padded to
// five places. One sample is 0.83 ms and shows as 1, so the value is rounded, not cut.
TEST(CaptureRules, IntervalTexts)
{
    EXPECT_EQ(CursorIntervalText(CursorIntervalFor(1000, 2200)).toStdString(), "t= 1000");
    EXPECT_EQ(CursorIntervalText(CursorIntervalFor(2200, 1000)).toStdString(), "t= 1000");
    EXPECT_EQ(CursorIntervalText(CursorIntervalFor(500, 500)).toStdString(), "t=    0");
    EXPECT_EQ(CursorIntervalText(CursorIntervalFor(0, 1)).toStdString(), "t=    1");
}

TEST(CaptureRules, TitlesStayInTheField)
{
    EXPECT_EQ(DefaultCaptureTitle(1, "Eletrocardiograma"), "Eletrocardiograma");
    EXPECT_EQ(DefaultCaptureTitle(3, "Eletrocardiograma"), "ECG 3");
    EXPECT_EQ(NumberedCaptureTitle("Dor", 4), "Dor 4");
    // The 23 letters are cut to 22 before the space and number are added.
    EXPECT_EQ(NumberedCaptureTitle("ABCDEFGHIJKLMNOPQRSTUVW", 4), "ABCDEFGHIJKLMNOPQRSTUV 4");
    // A number of three digits or more shortens the title, never overflows the 26-byte field.
    for (const int counter : {99, 100, 12345, 2147483647}) {
        for (const QByteArray &title : {QByteArray("ABCDEFGHIJKLMNOPQRSTUV"),
                                        QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY"), QByteArray("A")}) {
            const QByteArray t = NumberedCaptureTitle(title, counter);
            // 25 characters leave one byte of the field for the terminator. With 2147483647 the
            // space and ten digits take 11, so at most 14 letters of the title remain.
            EXPECT_LE(t.size(), 25) << t.constData();
            EXPECT_TRUE(t.endsWith(" " + QByteArray::number(counter))) << t.constData();
        }
    }
    EXPECT_EQ(ElapsedText("Bl.", 3661), "Bl.01:01:01");
    // A thousand hours would need 13 characters written out in full; the text has to stay within
    // 11, the length of the prefix and hh:mm:ss.
    EXPECT_LE(ElapsedText("Ex.", 3600LL * 1000).size(), 11);
    EXPECT_FALSE(IsValidCaptureTitle(QString()));
    EXPECT_FALSE(IsValidCaptureTitle(QStringLiteral("a:b")));
    EXPECT_FALSE(IsValidCaptureTitle(QStringLiteral("a\"b")));
    EXPECT_TRUE(IsValidCaptureTitle(QStringLiteral("Esfor\u00e7o 1")));
    // 13439 is the last slot of the ring. Values outside it become CursorUnset instead of being
    // clamped to the nearest slot.
    EXPECT_EQ(CheckedCursorPosition(13439), 13439);
    EXPECT_EQ(CheckedCursorPosition(13440), CursorUnset);
    EXPECT_EQ(CheckedCursorPosition(-5), CursorUnset);
}

TEST(CaptureRules, OffsetsAndScroll)
{
    EXPECT_EQ(DefaultCaptureOffsets(5000, StretchMagicCurrent, true).separate, 1800);
    EXPECT_EQ(DefaultCaptureOffsets(5000, StretchMagicCurrent, true).rows, 1);
    EXPECT_EQ(DefaultCaptureOffsets(100, StretchMagicCurrent, false).separate, 0);
    EXPECT_EQ(DefaultCaptureOffsets(13440, StretchMagicOld, false).rows, 1280);
    EXPECT_EQ(DefaultCaptureOffsets(13440, StretchMagicCurrent, false).rows, 4200);
    EXPECT_EQ(DefaultCaptureOffsets(13440, StretchMagicCurrent, false).separate, 10000);
    // Switching to 50 mm/s moves the start by 4320 samples, half of the 8640 shown at 25 mm/s:
    // 4200 + 4320 = 8520. The start is capped so the window stays in the ring: 9000 + 4320 would
    // pass 13440 - 4320 = 9120.
    CaptureOffsets o = CaptureOffsetsForSpeed({10000, 4200}, false, true);
    EXPECT_EQ(o.rows, 8520);
    o = CaptureOffsetsForSpeed({10000, 9000}, false, true);
    EXPECT_EQ(o.rows, 9120);
    o = CaptureOffsetsForSpeed({10000, 9120}, false, false);
    EXPECT_EQ(o.rows, 4800);
    // With the first flag set the rows offset comes out as 8640, not as 1 + 4320.
    o = CaptureOffsetsForSpeed({11500, 1}, true, true);
    EXPECT_EQ(o.separate, 11840);
    EXPECT_EQ(o.rows, 8640);
    EXPECT_EQ(CaptureScrollFor(false, false).max, 4800);
    EXPECT_EQ(CaptureScrollFor(true, true).smallChange, 400);
}

TEST_F(CaptureViewTest, CursorsDrawnTwiceRestoreTheImage)
{
    for (int screenClass : {0, 2, 5}) {
        layout(screenClass, 1);
        CaptureOffsetRows = 1280;
        // Three pairs, each position inside the view of 1280 to 9919: 1200 samples apart (1000
        // ms), equal, and in reverse order 4000 apart (3333 ms).
        const int positions[6] = {1500, 2700, 3000, 3000, 9000, 5000};
        std::copy(std::begin(positions), std::end(positions), CursorPositions);
        CursorCount = 6;
        const std::vector<CursorIntervalLabel> labels = DrawCaptureSimultaneous(surface, false, 0);
        ASSERT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels[0].text.toStdString(), "t= 1000");
        EXPECT_EQ(labels[1].text.toStdString(), "t=    0");
        EXPECT_EQ(labels[2].text.toStdString(), "t= 3333");
        EXPECT_EQ(labels[0].cursorX, CursorX(2700, 1280, 0, SamplesPerPixel, CaptureTraceLeft));
        const QByteArray before = bytesOf(surface);
        // One call flips the pixels of cursor k and the next flips them back, whether or not the
        // view had drawn it. This is what lets a cursor be erased without saving the pixels under
        // it.
        for (int k = 1; k <= 6; ++k) {
            DrawMeasureCursor(surface, k);
            if (k != 4) { // the equal pair draws no second line
                EXPECT_NE(bytesOf(surface), before) << "cursor " << k;
            }
            DrawMeasureCursor(surface, k);
            EXPECT_EQ(bytesOf(surface), before) << "cursor " << k << " class " << screenClass;
        }
        DrawGuideLine(surface, 300);
        DrawGuideLine(surface, 300);
        EXPECT_EQ(bytesOf(surface), before);
    }
}

TEST_F(CaptureViewTest, UndoErasesTheLastCursor)
{
    layout(0, 1);
    CaptureOffsetRows = 1280;
    CursorPositions[0] = 2000;
    CursorPositions[1] = 3200;
    CursorCount = 1;
    DrawCaptureSimultaneous(surface, false, 0);
    const QByteArray one = bytesOf(surface);
    const int x = CursorX(2000, 1280, 0, SamplesPerPixel, CaptureTraceLeft);
    EXPECT_EQ(at(x, 0), colour(CursorColours[0]));
    CursorCount = 2;
    // The second cursor completes a pair, so the call hands back an interval label.
    ASSERT_TRUE(DrawMeasureCursor(surface, 2).has_value());
    EXPECT_EQ(UndoLastCursor(surface), 0);
    EXPECT_EQ(bytesOf(surface), one);
    EXPECT_EQ(CursorCount, 1);
    EXPECT_EQ(CursorPositions[1], CursorUndone);

    // Undoing the sixth cursor allows a sixth again.
    CursorCount = 6;
    CursorsEnabled = 0;
    CursorPositions[5] = 20000; // off screen: nothing to erase
    // The result fits the zero-based pair of the cursor undone: cursor 2 gives 0, cursor 6 gives
    // 2, and -1 means there was none to undo.
    EXPECT_EQ(UndoLastCursor(surface), 2);
    EXPECT_EQ(CursorsEnabled, 1);
    CursorCount = 0;
    EXPECT_EQ(UndoLastCursor(surface), -1);
}

TEST_F(CaptureViewTest, CursorsOutsideTheViewAndLoneSecondCursor)
{
    layout(0, 1);
    CaptureOffsetRows = 4200;
    CursorPositions[0] = 100; // before the view
    CursorPositions[1] = 5000;
    // CursorCount is still 0 here, so the labels follow the stored positions, not the count.
    const auto labels = DrawCaptureSimultaneous(surface, false, 0);
    ASSERT_EQ(labels.size(), 1u); // the pair's interval counts the cursor off screen
    CursorPositions[0] = CursorUnset; // a file holding the second cursor alone
    EXPECT_TRUE(DrawCaptureSimultaneous(surface, false, 0).empty());
    CaptureSpeed50 = 1;
    CursorPositions[0] = 4200;
    // The view covers 4200 to 8519, so 8520 is the first sample outside. A pair gets no label when
    // its second cursor, the one the label stands at, is off screen.
    CursorPositions[1] = 4200 + 4320; // beyond 3.6 s at 50 mm/s
    EXPECT_TRUE(DrawCaptureSimultaneous(surface, true, 0).empty());
}

TEST_F(CaptureViewTest, SeparateViewDrawsEveryCell)
{
    layout(2, 0);
    ExamHeader.LeadHidden[3] = LeadHiddenMark; // hidden leads are drawn in cells too
    DrawCaptureSeparate(surface, false, 10000);
    for (int k = 0; k < LeadCount; ++k) {
        int n = 0;
        for (int y = 0; y < CellHeight; ++y)
            for (int x = 0; x < CellWidth; ++x)
                n += at(CellOriginX[k] + x, CellOriginY[k] + y) == colour(LeadColourTable[k]);
        // More than one pixel per column on average shows a joined trace, not just scattered dots.
        EXPECT_GT(n, CellWidth) << "lead " << k;
    }
}

TEST_F(CaptureViewTest, SelectionBoxAtEachZoom)
{
    layout(0, 2);
    for (const int zoom : {1, 2, 4}) {
        const int h = ReviewRowHeight(zoom);
        const int unit = ScreenGeometryFor(0).samplesPerPixel * zoom;
        // Page 1 at byte 198400 stands for a block that does not begin the file. The selection
        // lies 800 bytes, or 400 samples, into the second row, since a row holds zoom times
        // ReviewRowBytes.
        ReviewView view {zoom, 0, 1, 6, 198400, 198400 + zoom * ReviewRowBytes + 800, 1};
        surface.fill(rgbFromColour(ScreenBackgroundColour));
        const QByteArray blank = bytesOf(surface);
        const SelectionLabel label = DrawSelectionBox(surface, view);
        ASSERT_TRUE(label.visible);
        // Counted in steps of four samples: 800 bytes are 100 steps and the box is 2160 steps, or
        // 8640 samples, wide. At zoom 1 it runs from column 25 up to but not including 565.
        const int q = 800 / 8;
        const int x0 = 4 * q / unit;
        const int x1 = 4 * (q + 2160) / unit;
        const QRgb box = colour(SelectionBoxColour);
        EXPECT_EQ(at(x0, h + 1), box) << zoom;
        EXPECT_EQ(at(x1 - 1, h + 1), box) << zoom;
        EXPECT_EQ(at(x1 - 1, 2 * h - 2), box) << zoom;
        EXPECT_EQ(at(x0, 2 * h - 2), box) << zoom;
        EXPECT_NE(at(x1, h + 1), box) << zoom;
        EXPECT_NE(at(x0 + 1, h + 2), box) << zoom; // an outline, not a fill
        EXPECT_NE(at(x0, h), box) << zoom; // one pixel below the row's top
        EXPECT_EQ(label.topLeft, QPoint(x0 + 2, h + 3));
        // 2400 bytes make a second, and the time counts from the block's start: 20640 / 2400 gives
        // 8 at zoom 1.
        const int seconds = (zoom * ReviewRowBytes + 800) / 2400; // page 1: no page before it
        EXPECT_EQ(label.text, QStringLiteral("00:00:%1").arg(seconds, 2, 10, QLatin1Char('0')));
        DrawSelectionBox(surface, view);
        EXPECT_EQ(bytesOf(surface), blank) << zoom;
    }
}

TEST_F(CaptureViewTest, SelectionBoxSplitAcrossTwoRows)
{
    layout(0, 2);
    const int zoom = 1;
    const int h = ReviewRowHeight(zoom);
    // 9000 samples into row 3: only 920 samples left in it.
    ReviewView view {zoom, 0, 2, 6, 0, 3 * ReviewRowBytes + 18000, 1};
    surface.fill(rgbFromColour(ScreenBackgroundColour));
    const QByteArray blank = bytesOf(surface);
    DrawSelectionBox(surface, view);
    const QRgb box = colour(SelectionBoxColour);
    const int x0 = 9000 / 16;
    EXPECT_EQ(at(x0, 3 * h + 1), box);
    EXPECT_EQ(at(CellWidth - 1, 3 * h + 1), box);
    EXPECT_NE(at(x0 - 1, 3 * h + 1), box);
    // 7720 / 16 = 482, and here the right edge is drawn on that column itself, unlike the box that
    // fits in one row.
    const int x2 = 4 * (2250 - 2480 + 2160) / 16; // 7720 samples into the next row
    EXPECT_EQ(at(0, 4 * h + 1), box);
    EXPECT_EQ(at(x2, 4 * h + 1), box);
    EXPECT_EQ(at(x2, 5 * h - 2), box);
    EXPECT_NE(at(x2 + 1, 4 * h + 1), box);
    DrawSelectionBox(surface, view);
    EXPECT_EQ(bytesOf(surface), blank);

    // In the last row only the first part is drawn.
    view.selectionOffset = 9 * ReviewRowBytes + 18000;
    DrawSelectionBox(surface, view);
    EXPECT_EQ(at(x0, 9 * h + 1), box);
    int below = 0;
    // A second part would begin at column 0 of a row below the tenth, so that column is searched
    // down to the surface's end.
    for (int y = 10 * h; y < surface.height(); ++y)
        below += at(0, y) == box;
    EXPECT_EQ(below, 0);
}

TEST_F(CaptureViewTest, ReviewPageStopsAtTheBlockEnd)
{
    layout(0, 2);
    g_lead.assign(3 * ReviewRowSamples, 0);
    for (std::size_t i = 0; i < g_lead.size(); ++i)
        g_lead[i] = int16_t(200 * std::sin(double(i) * 0.02));
    const int end = ReviewRowSamples + 4000; // the marker 4000 samples into row 1
    // The pair -32000, 32000 marks the end of a block. The sine goes on behind it, so an empty row
    // 2 shows that drawing stopped there, not that the samples ran out.
    g_lead[std::size_t(end)] = -32000;
    g_lead[std::size_t(end + 1)] = 32000;
    ReviewView view {1, 0, 1, 1, 0, 0, 1};
    DrawRecordingPage(surface, view, readFixture);
    const QRgb lead = colour(LeadColourTable[1]);
    const int h = ReviewRowHeight(1);
    auto columnHasTrace = [&](int x, int row) {
        for (int y = row * h; y < (row + 1) * h; ++y)
            if (at(x, y) == lead)
                return true;
        return false;
    };
    EXPECT_TRUE(columnHasTrace(100, 0));
    // The marker falls on column 250; the columns on either side are tested and that one is left
    // open.
    EXPECT_TRUE(columnHasTrace(4000 / 16 - 1, 1));
    EXPECT_FALSE(columnHasTrace(4000 / 16 + 1, 1));
    EXPECT_FALSE(columnHasTrace(10, 2)); // nothing after the marker, not even the next row

    // A page beyond the end of the files shows zeros: flat lines in every row.
    view.pageOffset = 50 * 198400;
    view.selectionOffset = view.pageOffset;
    DrawRecordingPage(surface, view, readFixture);
    for (int row = 0; row < 10; ++row) {
        // The join keeps a flat line on the row's middle or one pixel under it.
        const int mid = row * h + CellHeight / 20;
        EXPECT_TRUE(at(300, mid) == lead || at(300, mid + 1) == lead) << row;
    }
}

TEST_F(CaptureViewTest, ReviewLabelsStayReadableOverTheTrace)
{
    // The rows are 620 columns long, the labels begin at column 615: a trace at the height of
    // "Blc." would run through it.
    layout(0, 2);
    g_lead.assign(ReviewRowSamples, 0);
    for (int i = ReviewRowSamples - 400; i < ReviewRowSamples; ++i)
        g_lead[std::size_t(i)] = 100; // y = 28 - 100 x 2 / 16 = 16
    DrawRecordingPage(surface, {1, 0, 1, 1, 0, 0, 1}, readFixture);
    const int columns = ReviewRowSamples / SamplesPerPixel;
    // Without columns past the label's start the scan below would be empty and its zero count
    // would prove nothing.
    ASSERT_GT(columns, CellWidth + 3);
    const QRgb lead = colour(LeadColourTable[1]);
    int traced = 0, written = 0;
    for (int y = 10; y < 22; ++y)
        traced += at(CellWidth - 5, y) == lead;
    EXPECT_GT(traced, 0); // the trace, left of the label, at the label's height
    traced = 0;
    for (int x = CellWidth + 3; x < columns; ++x)
        for (int y = 10; y < 22; ++y) {
            traced += at(x, y) == lead;
            written += at(x, y) == 0xFFFFFF;
        }
    EXPECT_EQ(traced, 0);
    EXPECT_GT(written, 0);
}

TEST_F(CaptureViewTest, PageLabelsAndClicks)
{
    layout(0, 2);
    // A screen holds zoom x zoom pages, cut at the block's last one: from page 5 at zoom 2 it
    // would reach 8, but the block has 6.
    EXPECT_EQ(ReviewPageLabel({2, 0, 5, 6, 0, 0, 0}).toStdString(), "5-6");
    EXPECT_EQ(ReviewPageLabel({4, 0, 1, 40, 0, 0, 0}).toStdString(), "1-16");
    EXPECT_EQ(ReviewPageLabel({1, 0, 7, 40, 0, 0, 0}).toStdString(), "  7");
    const ReviewView view {1, 0, 3, 6, 2 * 198400, 2 * 198400, 1};
    const int h = ReviewRowHeight(1);
    // A click in the first 4320 samples of the page puts the selection at the page start.
    EXPECT_EQ(SelectionOffsetForClick(view, 100, 5), 2 * 198400);
    // Row 2, column 400: 6400 samples into that row, the box starting 4320 samples earlier.
    EXPECT_EQ(SelectionOffsetForClick(view, 400, 2 * h + 3),
              2 * 198400 + 2 * 19840 + 400 * 32 - 8640);
    // Below the last row and right of the traces: the last row, the last column.
    EXPECT_EQ(SelectionOffsetForClick(view, 5000, 10 * h + 5),
              2 * 198400 + 9 * 19840 + (CellWidth - 1) * 32 - 8640);
}
