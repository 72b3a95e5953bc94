// The measurement window on a station with real tables: the rhythm list, the activation (ring
// rotation, view, grid), the calipers, the RR rate, the segment marks with Esc, the ST level, the
// key filters, storing with OK under the rights and locks, the pressure warnings, the average
// rate flag, and the offer to unlock a finalised report.
#include "analysis/forms/frm_medidas.h"

#include "analysis/measure_state.h"
#include "platform/ui/trace_view.h"
#include "platform/ui/ui_util.h"
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using platform::bytes::fieldView;
using platform::bytes::setField;

namespace {

// The lookup happens at each call, so the text returned follows the text table that is selected at
// that moment.
QString T(int n)
{
    return uiText(n);
}

// Empty entries are kept as empty strings, so a comparison with a literal list also checks blank
// items and their place.
QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Makes an owned copy of a header field, so the comparison does not depend on the record staying
// as it is.
std::string text(std::string_view v)
{
    return std::string(v);
}

// Fixture for the measurement window. SetUp puts the global state into a known form, runMeasure
// drives the modal window from inside its own event loop, and drag and columnOf turn sample
// positions into mouse input. The window works on globals such as TimeCalipers, SegmentStep and
// ExamHeader, which is why tests read those directly.
class MeasureWindow : public station::ExamStation
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the values below win over whatever it leaves in the
        // same globals.
        ExamStation::SetUp();
        ScreenClass = 0; // zoom 8
        Sensitivity = 1;
        ConfigRecord.MeasureGrid = 1;
        ConfigRecord.LoginRequired = 0;
        // An empty user has no rights, so a test that turns the login on must grant the ones it
        // needs.
        CurrentUser = {};
        // Lead II flat at 0 with a beat every 1000 samples; every channel numbered by slot.
        for (int c = 0; c < ChannelCount; ++c)
            for (int i = 0; i < RingLength; ++i)
                SampleRing[c][i]
                    = c == 1 ? int16_t(i % 1000 == 500 ? 400 : 0) : int16_t((c * 7919 + i) % 3000);
        // With the write position at 0 the ring is already in order. Activation then moves
        // nothing, and a sample index in a test is the index the window shows.
        WriteIndex = 0;
        CaptureSaved = 0;
    }

    // Shows the window modally and runs script once it is up; the script closes it.
    int runMeasure(const std::function<void()> &script)
    {
        // ShowModal blocks, so the script is queued first and runs once the modal event loop
        // turns. The lambda holds its own copy of the script. If the script leaves the window
        // open, the failure is recorded and Cancel is clicked, because otherwise ShowModal would
        // not return and the whole test run would hang.
        QTimer::singleShot(0, frmMedidas, [script] {
            script();
            if (frmMedidas->isVisible()) {
                ADD_FAILURE() << "the script left the measurement window open";
                frmMedidas->btCancel->click();
            }
        });
        return frmMedidas->ShowModal();
    }

    // Walks the recorded boxes in the order they came up and keeps those whose text is one of the
    // given numbers. The result has the order of the boxes, not of the arguments, so comparing it
    // with a list also checks the sequence. Other boxes are ignored.
    QStringList boxesWith(std::initializer_list<int> texts) const
    {
        QStringList out;
        for (const station::Box &b : boxes)
            for (int t : texts)
                if (b.text == T(t))
                    out << b.text;
        return out;
    }

    // The column depends on the current scroll position and zoom, so it has to be asked for again
    // after either changes.
    static int columnOf(int index) { return frmMedidas->View.xOfIndex(index); }
    // Calls the window's mouse handlers directly, without Qt events. The first move, with the
    // button held, takes hold of the bar at fromX, the second carries it to toX and the release
    // drops it there. At zoom 8 each column is 8 samples.
    static void drag(int fromX, int toX, int y = 10)
    {
        frmMedidas->imMedMouseMove(fromX, y, Qt::LeftButton);
        frmMedidas->imMedMouseMove(toX, y, Qt::LeftButton);
        frmMedidas->imMedMouseUp(toX, y, Qt::LeftButton);
    }
};

} // namespace

// The file holds a name, a blank line and a line of 30 characters. The blank line stays as an
// empty entry and the long one ends at T, its 20th character. All of them come after the three
// fixed texts.
TEST_F(MeasureWindow, RhythmListHoldsTheFixedTextsThenTheFileCutTo20)
{
    ASSERT_TRUE(testsupport::writeFile(QDir(root->path()).filePath("CONFIG/RITMOS.TXT"),
                                       "Ana\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZabcd\r\n"));
    // Built after the file is written, since the list is expected to be complete as soon as the
    // constructor returns.
    TfrmMedidas medidas;
    EXPECT_EQ(items(medidas.cbRitmo),
              QStringList({T(24), T(25), T(26), QStringLiteral("Ana"), QString(),
                           QStringLiteral("ABCDEFGHIJKLMNOPQRST")}));
}

TEST_F(MeasureWindow, ActivationRotatesTheRingOnceAndPlacesTheView)
{
    // The channels lie one after another in memory, so sample i of channel c is at c * RingLength
    // + i in this flat copy.
    std::vector<int16_t> before(&SampleRing[0][0], &SampleRing[0][0] + ChannelCount * RingLength);
    // With the write position at 5000 the oldest sample is at 5000. Rotation must bring it to
    // index 0, and the one at 13439 to 13439 - 5000 = 8439, alike in every channel tested, the
    // status channel included.
    WriteIndex = 5000;
    setField(ExamHeader.HeartRate, " 72");
    setField(ExamHeader.QTInterval, "400");
    EXPECT_EQ(runMeasure([&] {
                  EXPECT_EQ(WriteIndex.load(), 0);
                  for (int c : {0, 1, StatusChannel}) {
                      EXPECT_EQ(SampleRing[c][0], before[std::size_t(c * RingLength + 5000)]) << c;
                      EXPECT_EQ(SampleRing[c][8439], before[std::size_t(c * RingLength + 13439)]);
                  }
                  const analysis::MeasureView &v = frmMedidas->View;
                  EXPECT_EQ(v.HorizontalZoom, 8);
                  EXPECT_EQ(v.Gain, 2);
                  EXPECT_EQ(v.width, frmMedidas->imMed->width());
                  // The view ends at sample 9920. At 8 samples per column a picture 1000 columns
                  // wide starts at 9920 - 8000 = 1920, and one of 1240 columns or more starts at
                  // 0.
                  EXPECT_EQ(v.ViewStart, std::max(0, 9920 - v.width * 8));
                  EXPECT_EQ(frmMedidas->sbMed->value(), v.ViewStart);
                  EXPECT_EQ(MeasureLead, 1);
                  EXPECT_EQ(frmMedidas->stDeriv->text(),
                            platform::bytes::fromCp1252(fieldView(ExamHeader.LeadLabels[1])));
                  EXPECT_EQ(text(fieldView(ExamHeader.GainText)), " N ");
                  EXPECT_EQ(MsPerSample, MeasureMsPerSample);
                  EXPECT_EQ(frmMedidas->medFrequencia->text(), QStringLiteral(" 72"));
                  // QT corrected by the square root of the RR interval: 72 beats a minute give 60
                  // / 72 = 0.833 s, and 400 / sqrt(0.833) = 438.
                  EXPECT_EQ(frmMedidas->lblQTc->text(), QStringLiteral(" 438"));
                  // Filling the rate field from the header must not count as an edit, or OK would
                  // drop the average flag of a rate that nobody touched.
                  EXPECT_EQ(HeartRateEdited, 0);
                  EXPECT_TRUE(frmMedidas->windowTitle().startsWith(T(70) + " - "));
                  // The grid's first dot at 2:1, and none without the grid.
                  EXPECT_EQ(frmMedidas->imMed->image().pixel(6, 6), 0xFFFFFFFFu);
                  ConfigRecord.MeasureGrid = 0;
                  // The grid setting is read while drawing, so the picture has to be drawn again
                  // before the dot can be gone.
                  frmMedidas->RedrawTrace();
                  EXPECT_EQ(frmMedidas->imMed->image().pixel(6, 6), 0xFF000000u);
                  frmMedidas->btCancel->click();
              }),
              platform::ui::mrCancel);
    // Taken after the first run, when the write position is 0. A second activation must leave the
    // ring exactly like this; rotating by 5000 again would shift the trace under measurements
    // already made.
    const std::vector<int16_t> once(&SampleRing[0][0],
                                    &SampleRing[0][0] + ChannelCount * RingLength);
    EXPECT_EQ(runMeasure([] { frmMedidas->btCancel->click(); }), platform::ui::mrCancel);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), &SampleRing[0][0]));
}

TEST_F(MeasureWindow, TheLeadLabelFollowsTheLanguage)
{
    struct Case
    {
        quint8 language;
        const char *label;
    };
    for (const Case &c : {Case {0, "Deriva\u00e7\u00e3o:"}, Case {1, "Derivaci\u00f3n:"}}) {
        // The setting and the text table are changed together, so the window and the texts it
        // looks up agree on the language.
        ConfigRecord.Language = c.language;
        SelectTextTable(c.language);
        QString shown;
        EXPECT_EQ(runMeasure([&shown] {
                      shown = frmMedidas->Label3->text();
                      frmMedidas->btCancel->click();
                  }),
                  platform::ui::mrCancel);
        EXPECT_EQ(shown, QString::fromUtf8(c.label)) << int(c.language);
    }
    // Both are global, so the first language is put back for the tests that follow.
    ConfigRecord.Language = 0;
    SelectTextTable(0);
}

// Measures with both pairs of calipers and then switches them off. The picture must end up pixel
// for pixel as it was before, which shows that the calipers are drawn over the trace and leave
// nothing in it.
TEST_F(MeasureWindow, CalipersShowTheirReadoutsAndLeaveNoTrace)
{
    runMeasure([] {
        // A deep copy, so nothing drawn later can reach the picture that the last comparison uses.
        const QImage traceOnly = frmMedidas->imMed->image().copy();
        const int w = frmMedidas->View.width;
        frmMedidas->miTempos->trigger(); // as the menu does it (the entry is checkable)
        EXPECT_TRUE(frmMedidas->miTempos->isChecked());
        // The bars start 200 and 100 columns from the right edge. That is 100 columns * 8 = 800
        // samples, and at 1200 samples a second 800 / 1200 s is 667 ms.
        EXPECT_EQ(columnOf(TimeCalipers[0]), w - 200);
        EXPECT_EQ(columnOf(TimeCalipers[1]), w - 100);
        EXPECT_TRUE(frmMedidas->pnMedms->isVisible());
        EXPECT_EQ(frmMedidas->pnMedms->text(), QStringLiteral(" 667")); // 800 samples
        EXPECT_EQ(frmMedidas->panMedRodape->text(), T(531));
        // The bars are now 150 columns apart: 150 * 8 = 1200 samples, exactly one second.
        drag(w - 100, w - 50); // caliper 2 to 1200 samples from caliper 1
        EXPECT_EQ(TimeCalipers[1] - TimeCalipers[0], 1200);
        EXPECT_EQ(frmMedidas->pnMedms->text(), QStringLiteral("1000"));
        drag(w - 200, w - 200); // released on its own column: nothing
        EXPECT_EQ(columnOf(TimeCalipers[0]), w - 200);
        drag(w - 200, 0); // to the leftmost column: still drawn
        EXPECT_EQ(columnOf(TimeCalipers[0]), 0);
        // The mask drops the alpha byte, so only the white of the bar is compared. Column 0 is the
        // edge case: a bar there is still inside the picture.
        EXPECT_EQ(frmMedidas->imMed->image().pixel(0, 3) & 0xFFFFFF, 0xFFFFFFu);
        frmMedidas->miAmplitudes->trigger();
        EXPECT_EQ(frmMedidas->pnMedmV->text(), QStringLiteral(" 0.500"));
        frmMedidas->miTempos->trigger();
        EXPECT_FALSE(frmMedidas->miTempos->isChecked());
        frmMedidas->miAmplitudesClick();
        EXPECT_FALSE(frmMedidas->pnMedms->isVisible());
        EXPECT_EQ(frmMedidas->imMed->image(), traceOnly);
        EXPECT_TRUE(frmMedidas->panMedRodape->text().isEmpty());
        frmMedidas->btCancel->click();
    });
}

// Runs OK three times with the average flag set. An untouched rate keeps the flag, while a typed
// or a measured one clears it, since the stored number is then no longer the computed average.
TEST_F(MeasureWindow, TheAverageFlagGoesOnlyWhenTheRateWasTypedOrMeasured)
{
    enum class Rate { Untouched, Typed, Measured };
    for (Rate how : {Rate::Untouched, Rate::Typed, Rate::Measured}) {
        ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
        setField(ExamHeader.HeartRate, how == Rate::Untouched ? " 61" : " 72");
        // The path and the saved mark are cleared in each pass, so an earlier pass cannot affect
        // how the next one stores.
        StretchPath[0] = '\0';
        CaptureSaved = 0;
        EXPECT_EQ(runMeasure([how] {
                      if (how == Rate::Typed) {
                          // Key clicks are added to what the field holds, so the old rate has to
                          // go first.
                          frmMedidas->medFrequencia->clear();
                          QTest::keyClicks(frmMedidas->medFrequencia, "80");
                      } else if (how == Rate::Measured) {
                          frmMedidas->miMarca2RRClick();
                          EXPECT_EQ(frmMedidas->panMedRodape->text(), T(168));
                          const int c1 = columnOf(TimeCalipers[0]);
                          // The bars span two RR intervals. 180 columns * 8 = 1440 samples = 1.2 s
                          // for two beats, and 2 * 60 / 1.2 = 100 beats a minute.
                          drag(columnOf(TimeCalipers[1]), c1 + 180); // 1440 samples
                          EXPECT_EQ(frmMedidas->medFrequencia->text(), QStringLiteral("100"));
                      }
                      frmMedidas->btOK->click();
                  }),
                  platform::ui::mrOk);
        // The untouched text keeps its leading blank, while a typed one is stored just as it was
        // typed, without padding.
        const char *expected = how == Rate::Untouched ? " 61" : how == Rate::Typed ? "80" : "100";
        EXPECT_EQ(text(fieldView(ExamHeader.HeartRate)), expected);
        EXPECT_EQ(ExamHeader.HeartRateIsAverage,
                  how == Rate::Untouched ? HeartRateAverageFlag : uint8_t(0))
            << int(how);
    }
}

// Sends real Qt mouse events to the picture, unlike drag, so the press handling is covered too. A
// bar must be chosen by where the button went down, not by the first move reported afterwards.
TEST_F(MeasureWindow, BarsAreGrabbedAtThePressPointAndAClickStaysAClick)
{
    runMeasure([] {
        QWidget *picture = frmMedidas->imMed;
        // Qt reports the button that changed apart from the buttons held. A move therefore carries
        // no button but the left one held, and a release carries the left button with none held.
        const auto mouse
            = [picture](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
                  const QPointF at(x, 10);
                  QMouseEvent e(type, at, picture->mapToGlobal(at), button, held, Qt::NoModifier);
                  QApplication::sendEvent(picture, &e);
              };
        const auto press
            = [&](int x) { mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); };
        const auto moveHeld
            = [&](int x) { mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); };
        const auto release
            = [&](int x) { mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); };

        frmMedidas->miMarca2RRClick();
        const int c1 = columnOf(TimeCalipers[0]);
        // Pressed a pixel beside bar 2; the pointer's first report is already 8 pixels on.
        press(columnOf(TimeCalipers[1]) + 1);
        // This first move is 9 columns past the bar. Looking for a bar at the move's position
        // could miss it, while the press one column away has already chosen it.
        moveHeld(columnOf(TimeCalipers[1]) + 9);
        moveHeld(c1 + 100);
        moveHeld(c1 + 180);
        release(c1 + 180);
        // The bar ends 180 columns from bar 1, so the distance is 1440 samples and the rate 100,
        // as for a drag without the jump.
        EXPECT_EQ(TimeCalipers[1] - TimeCalipers[0], 1440);
        EXPECT_EQ(frmMedidas->medFrequencia->text(), QStringLiteral("100"));
        // Bar 1 in steps of one pixel.
        press(c1);
        for (int x = c1 - 1; x >= c1 - 5; --x)
            moveHeld(x);
        release(c1 - 5);
        // Five moves of one column each must add up to five columns; a threshold applied to each
        // single move would lose them.
        EXPECT_EQ(columnOf(TimeCalipers[0]), c1 - 5);
        // A press far from both bars and a move grabs nothing.
        const int16_t before[2] = {TimeCalipers[0], TimeCalipers[1]};
        // Bar 1 now stands at c1 - 5 and bar 2 at c1 + 180, so this press is 65 and 120 columns
        // away from them.
        press(c1 + 60);
        moveHeld(c1 + 70);
        release(c1 + 70);
        EXPECT_EQ(TimeCalipers[0], before[0]);
        EXPECT_EQ(TimeCalipers[1], before[1]);

        // Segment marking: a click without a move places a mark, where a bar stood too.
        frmMedidas->miMarcaSegClick();
        const int16_t step = SegmentStep;
        press(c1);
        release(c1);
        EXPECT_EQ(SegmentStep, step + 1);
        // SegmentStep counts from 1, so the mark placed during step n is stored at index n - 1.
        EXPECT_EQ(frmMedidas->View.xOfIndex(SegmentMarks[step - 1]), c1);
        // After the release no drag may remain open, or the next move would carry something along.
        EXPECT_FALSE(frmMedidas->Dragging);
        frmMedidas->btCancel->click();
    });
}

// The window is first sized as if it had no frame, then the hook reports one and a move event is
// sent. The second size must be the band less that frame, limited by the window's minimum size.
TEST_F(MeasureWindow, TheBandIsMadeAgainForAFrameReportedLate)
{
    // The resize timer fires before the window manager has told the frame; the frame it then
    // reports makes the band again, so the window with its frame fills the band exactly.
    platform::ui::setReportedFrameHook([](const QWidget *) { return QMargins(); });
    // These are filled while the window is up and compared after it has closed.
    QSize sized, resized, smallest;
    QSize band;
    const QMargins before = platform::ui::windowFrameMargins(nullptr);
    // Different from the known frame on every side, so the new size cannot match the old one by
    // chance. From an empty frame the window loses 1 + 1 columns and 23 + 3 rows.
    const QMargins frame = before + QMargins(1, 23, 1, 3);
    runMeasure([&] {
        // Called directly, so the first sizing happens before the frame is known, without waiting
        // for the timer.
        frmMedidas->tmrResizeTimer();
        sized = frmMedidas->size();
        band = analysis::measureWindowBand(platform::ui::availableScreenArea(frmMedidas),
                                           ScreenClass)
                   .size();
        platform::ui::setReportedFrameHook([frame](const QWidget *) { return frame; });
        // A move event stands for the moment the frame becomes known. Position and size are
        // otherwise unchanged, so the event alone has to start the new sizing.
        QMoveEvent move(frmMedidas->pos() + QPoint(frame.left(), frame.top()), frmMedidas->pos());
        QApplication::sendEvent(frmMedidas, &move);
        resized = frmMedidas->size();
        smallest = frmMedidas->minimumSize();
        if (!before.isNull()) { // the frame other windows are sized with goes back
            platform::ui::setReportedFrameHook([before](const QWidget *) { return before; });
            (void)platform::ui::windowFrameMargins(frmMedidas);
        }
        frmMedidas->btCancel->click();
    });
    platform::ui::setReportedFrameHook({});
    EXPECT_NE(sized, resized);
    // The minimum size wins when the band less the frame would be smaller, as can happen on a
    // small screen.
    EXPECT_EQ(resized, band.shrunkBy(frame).expandedTo(smallest));
}

// Five marks in a row fill four fields. Esc takes back the last mark together with its field and
// leaves the window open, and Cancel stores nothing.
TEST_F(MeasureWindow, SegmentMarksFillTheFieldsAndEscStepsBack)
{
    runMeasure([] {
        frmMedidas->sbMed->setValue(0); // index = 8 x column
        frmMedidas->miMarcaSegClick();
        EXPECT_EQ(frmMedidas->panMedRodape->text(), T(165));
        // The marks are P start, P end, QRS start, QRS end and T end. P is 1120 - 1000 = 120
        // samples = 100 ms, PR 1240 - 1000 = 240 = 200 ms, QRS 1360 - 1240 = 120 = 100 ms and QT
        // 1720 - 1240 = 480 = 400 ms.
        for (int x : {125, 140, 155, 170, 215}) // 1000, 1120, 1240, 1360, 1720
            frmMedidas->imMedMouseUp(x, 50, Qt::LeftButton);
        EXPECT_EQ(frmMedidas->medSegmentoP->text(), QStringLiteral(" 100"));
        EXPECT_EQ(frmMedidas->medSegmentoPR->text(), QStringLiteral(" 200"));
        EXPECT_EQ(frmMedidas->medSegmentoQRS->text(), QStringLiteral(" 100"));
        EXPECT_EQ(frmMedidas->medSegmentoQT->text(), QStringLiteral(" 400"));
        EXPECT_EQ(frmMedidas->panMedRodape->text(), T(161));
        // Step 6 means that all five marks are placed; further clicks leave them alone.
        EXPECT_EQ(SegmentStep, 6);
        frmMedidas->imMedMouseUp(300, 50, Qt::LeftButton); // all placed: nothing
        EXPECT_EQ(SegmentMarks[4], 1720);
        // The key goes to a field, so the window is made the active one first.
        frmMedidas->activateWindow();
        // The focus is in a field that has nothing to do with the marks. Esc must still undo a
        // mark there rather than close the window.
        QTest::keyClick(frmMedidas->medPS, Qt::Key_Escape); // previewed from any field
        EXPECT_TRUE(frmMedidas->isVisible());
        EXPECT_EQ(SegmentStep, 5);
        EXPECT_TRUE(frmMedidas->medSegmentoQT->text().isEmpty());
        EXPECT_EQ(frmMedidas->panMedRodape->text(), T(160));
        frmMedidas->imMedMouseUp(227, 50, Qt::LeftButton); // T end again at 1816
        // Column 227 is sample 1816, and 1816 - 1240 = 576 samples, which is 480 ms.
        EXPECT_EQ(frmMedidas->medSegmentoQT->text(), QStringLiteral(" 480"));
        // A mark dragged with its fields: the QRS onset (Ctrl is not held here, so the time
        // calipers would win; they are hidden while marking).
        EXPECT_EQ(TimeCalipers[0], TimeCaliperUnplaced);
        const int right = frmMedidas->View.width + 10; // a release right of the image
        frmMedidas->imMedMouseUp(right, 50, Qt::LeftButton);
        EXPECT_EQ(SegmentStep, 6);
        frmMedidas->btCancel->click();
    });
    EXPECT_EQ(text(fieldView(ExamHeader.PDuration)), ""); // cancel stores nothing
}

// A click on the R apex places the base and J bars and the Y point. A click too close to the end
// of the samples is refused with a message and the window keeps waiting for the apex.
TEST_F(MeasureWindow, StLevelFromTheRApex)
{
    runMeasure([this] {
        frmMedidas->miDesnivClick();
        EXPECT_EQ(StMode, 1);
        EXPECT_EQ(frmMedidas->panMedRodape->text(), T(172));
        frmMedidas->sbMed->setValue(frmMedidas->sbMed->maximum());
        // The column just past sample 13300, whatever the view's start: the division rounds down,
        // so one column is added.
        const int x = (13300 - frmMedidas->View.ViewStart) / 8 + 1;
        frmMedidas->imMedMouseUp(x, 50, Qt::LeftButton);
        EXPECT_EQ(boxesWith({163}), QStringList({T(163)}));
        EXPECT_EQ(StMode, 1);
        frmMedidas->sbMed->setValue(0);
        frmMedidas->imMedMouseUp(500, 50, Qt::LeftButton); // R at 4000
        EXPECT_EQ(StMode, 2);
        // The bars go 96 samples, or 80 ms, to each side of the apex at 500 * 8 = 4000, and the Y
        // point another 96 after J: 4096 + 96 = 4192.
        EXPECT_EQ(TimeCalipers[0], 3904);
        EXPECT_EQ(TimeCalipers[1], 4096);
        EXPECT_EQ(StYPoint, 4192);
        // Lead II is 0 at all three points, since its beats are single samples at 500, 1500 and so
        // on. The levels and the slope are therefore 0.
        EXPECT_EQ(QString::fromLatin1(StReadout), QStringLiteral("D=  0.0  I=  0.0  R= 0.0"));
        EXPECT_TRUE(frmMedidas->pnMedY->isVisible());
        EXPECT_FALSE(frmMedidas->pnMedms->isVisible());
        EXPECT_EQ(frmMedidas->panMedRodape->text(), T(164));
        drag(columnOf(TimeCalipers[0]), 480); // the base to 3840
        EXPECT_EQ(TimeCalipers[0], 3840);
        EXPECT_EQ(QString::fromLatin1(StReadout), QStringLiteral("D=  0.0  I=  0.0  R= 0.0"));
        drag(columnOf(TimeCalipers[1]), 563); // J at 4504, Y at 4600
        // Column 563 is sample 4504. The Y point keeps its 96 samples after J, so it moves along
        // to 4600.
        EXPECT_EQ(StYPoint, 4600);
        frmMedidas->btCancel->click();
    });
}

// Types real keys into the fields. Pressures take three digits and segments four, without a sign;
// the axes take a sign and up to three digits in these cases.
TEST_F(MeasureWindow, KeyFiltersAndTypedLengths)
{
    runMeasure([] {
        struct Case
        {
            QLineEdit *edit;
            const char *typed;
            const char *kept;
        };
        const Case cases[] = {
            {frmMedidas->medPS, "1a2", "12"},      {frmMedidas->medPD, "98765", "987"},
            {frmMedidas->edSAP, "-30", "-30"},     {frmMedidas->edSAQRS, "+120x", "+120"},
            {frmMedidas->medSegmentoP, "-5", "5"}, {frmMedidas->medSegmentoQT, "41234", "4123"},
        };
        for (const Case &c : cases) {
            // The typing limit counts what is already in the field, so each case starts from an
            // empty one.
            c.edit->clear();
            QTest::keyClicks(c.edit, c.typed);
            EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.kept)) << c.typed;
        }
        // Text set by the program is not cut to the typed length.
        frmMedidas->medFrequencia->setText(QStringLiteral("1440"));
        // QLineEdit's own maxLength would cut setText as well and leave 144. The limit therefore
        // has to act on the typed keys alone.
        EXPECT_EQ(frmMedidas->medFrequencia->text(), QStringLiteral("1440"));
        frmMedidas->btCancel->click();
    });
}

// Without a login, rights do not matter. With one, either the exam or the report right is enough
// and the view right is not. A locked report or a stretch read from a file blocks storing even
// without a login. OK closes the window with mrOk in every case.
TEST_F(MeasureWindow, OkStoresUnderTheRightsAndLocksAndRefreshesTheTables)
{
    struct Case
    {
        uint8_t login;
        int32_t rights;
        uint8_t locked, fromFile;
        bool stored;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true},           {1, RightView, 0, 0, false}, {1, RightExam, 0, 0, true},
        {1, RightReport, 0, 0, true}, {0, 0, 1, 0, false},         {0, 0, 0, 1, false},
    };
    // The table is not emptied between cases, so its rows add up: three of the six cases store,
    // and one that does not must leave the count as it was.
    int storedRows = 0;
    for (const Case &c : cases) {
        // A fresh header, so the fields checked below cannot still hold the values of the case
        // before.
        newExamHeader();
        ConfigRecord.LoginRequired = c.login;
        CurrentUser.Rights = c.rights;
        CaptureSaved = 0;
        const char *label = c.stored ? "stored" : "not stored";
        EXPECT_EQ(runMeasure([&] {
                      ReportLocked = c.locked; // after the activation's offer
                      StretchFromFile = c.fromFile;
                      frmMedidas->medSegmentoP->setText(QStringLiteral("100"));
                      frmMedidas->cbRitmo->setEditText(QStringLiteral("Flutter"));
                      frmMedidas->medPS->setText(QStringLiteral("120"));
                      // Closed in the cases that store nothing, so the check that it is open
                      // proves the refresh runs there too.
                      if (!c.stored)
                          MainForm->tbPacientes->close(); // the refresh opens it again
                      frmMedidas->btOK->click();
                  }),
                  platform::ui::mrOk)
            << label;
        // Both marks are global and would block the storing of the next case.
        ReportLocked = 0;
        StretchFromFile = 0;
        storedRows += c.stored ? 1 : 0;
        EXPECT_EQ(text(fieldView(ExamHeader.PDuration)), c.stored ? "100" : "") << label;
        EXPECT_EQ(text(fieldView(ExamHeader.Rhythm)), c.stored ? "Flutter" : "") << label;
        // Read from the table's file, apart from the row count of the open table further down, so
        // both the write and the refresh are checked.
        const auto trechos = rows("Trechos.dbf");
        ASSERT_EQ(int(trechos.size()), storedRows) << label;
        if (c.stored) {
            EXPECT_EQ(trechos.back().at(QStringLiteral("SEGMENTO_P")), QStringLiteral("100"));
            EXPECT_EQ(trechos.back().at(QStringLiteral("RITMO")), QStringLiteral("Flutter"));
            EXPECT_EQ(trechos.back().at(QStringLiteral("PS")), QStringLiteral("120"));
        }
        EXPECT_TRUE(MainForm->tbPacientes->isOpen()) << label;
        EXPECT_TRUE(MainForm->tbTrechos->isOpen()) << label;
        EXPECT_EQ(MainForm->tbTrechos->rowCount(), storedRows) << label;
    }
}

// Both pressures are beyond what is accepted without a remark, yet they are only warned about: the
// header keeps 310 and 320 as typed, and the systolic warning comes first.
TEST_F(MeasureWindow, PressureWarningsComeAfterStoringInOrder)
{
    runMeasure([] {
        frmMedidas->medPS->setText(QStringLiteral("310"));
        frmMedidas->medPD->setText(QStringLiteral("320"));
        frmMedidas->btOK->click();
    });
    EXPECT_EQ(boxesWith({129, 130}), QStringList({T(129), T(130)}));
    EXPECT_EQ(text(fieldView(ExamHeader.SystolicPressure)), "310");
    EXPECT_EQ(text(fieldView(ExamHeader.DiastolicPressure)), "320");
}

// Each case gives the user, the signing physician and the answers, then the boxes expected in
// order. A refusal ends the chain. With the login off a second question names the physician; with
// it on, the report right and the signature are checked instead.
TEST_F(MeasureWindow, TheUnlockOfferOfAFinalisedReport)
{
    using platform::ui::mrNo;
    using platform::ui::mrYes;
    struct Case
    {
        const char *name;
        uint8_t centre, login;
        int32_t rights;
        const char *responsible, *user;
        std::vector<int> answers;
        QStringList shown;
        bool unlocked;
    };
    // The physician's name is set between two texts, so this question can only match if the name
    // was read from the report record.
    const QString ask = T(331) + QStringLiteral("Dr A ") + T(380);
    const Case cases[] = {
        {"not a centre", 0, 0, 0, "Dr A", "", {}, {T(619)}, false},
        {"login off, yes", 1, 0, 0, "Dr A", "", {mrYes, mrYes}, {T(618), ask}, true},
        {"login off, the physician says no",
         1,
         0,
         0,
         "Dr A",
         "",
         {mrYes, mrNo},
         {T(618), ask},
         false},
        {"no", 1, 1, RightReport, "", "Dr B", {mrNo}, {T(618)}, false},
        {"no report right", 1, 1, RightExam, "", "Dr B", {mrYes}, {T(618), T(489)}, false},
        {"signed by another", 1, 1, RightReport, "Dr A", "Dr B", {mrYes}, {T(618), T(509)}, false},
        {"signed by the user", 1, 1, RightReport, "Dr A", "Dr A", {mrYes}, {T(618)}, true},
    };
    for (const Case &c : cases) {
        // A case that unlocks clears this, so it is set again for each one.
        ReportLocked = 1;
        ConfigRecord.ReportingCentre = c.centre;
        ConfigRecord.LoginRequired = c.login;
        // Cleared first, so no field of the previous user remains beside the rights and the name
        // set below.
        CurrentUser = {};
        CurrentUser.Rights = c.rights;
        setField(CurrentUser.Name, c.user);
        setField(ReportRecord.Responsible, c.responsible);
        boxes.clear();
        answers = c.answers;
        runMeasure([&] {
            // The offer is made while the window is being activated, so its boxes are already
            // recorded when the script runs.
            EXPECT_EQ(boxTexts(), c.shown) << c.name;
            EXPECT_EQ(ReportLocked == 0, c.unlocked) << c.name;
            EXPECT_EQ(frmMedidas->medPS->isReadOnly(), !c.unlocked) << c.name;
            EXPECT_EQ(frmMedidas->miMarcaSeg->isEnabled(), c.unlocked) << c.name;
            EXPECT_EQ(frmMedidas->cbRitmo->isEnabled(), c.unlocked) << c.name;
            // Read-only, the view and the calipers still work.
            frmMedidas->miZoom16xClick();
            // The zoom goes from 8 samples a column to 1, which shows that the lock covers the
            // entries but not the view.
            EXPECT_EQ(frmMedidas->View.HorizontalZoom, 1) << c.name;
            frmMedidas->btCancel->click();
        });
    }
    ReportLocked = 0;
}
