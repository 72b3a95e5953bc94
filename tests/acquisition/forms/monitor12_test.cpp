#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/d2xx/sim/sim_device.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/config_record.h"
#include "shell/screen_colours.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "tests/support/forms/forms_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using platform::ui::mrCancel;
using platform::ui::mrOk;

namespace {

bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// True once the live sweep has moved on from where it stands now.
bool sweepMovesOn(int ms)
{
    const int16_t from = DisplayIndex;
    return pumpUntil([from] { return DisplayIndex != from; }, ms);
}

int tracePixels(const QImage &image, int lead)
{
    const QRgb rgb = acquisition::rgbFromColour(LeadColourTable[lead]);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == rgb;
    return n;
}

class MonitorTest : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void TearDownTestSuite() { forms.reset(); }
    static void SetUpTestSuite()
    {
        forms = testsupport::createForms();
        LoadConfigRecord(QString(), CopyLeadLabelsToHeader); // defaults: no file in the root
    }

    void SetUp() override
    {
        messages.clear();
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            messages << text;
            return answer;
        });
    }
    void TearDown() override { platform::ui::setMessageBoxHook({}); }

    // The new-exam set-up of the device, then the live window until check() has run.
    int runLive(const std::function<void()> &check)
    {
        EXPECT_TRUE(OpenDevice());
        SetHeartRateLead(1);
        EnableMainsFilter();
        EnableMuscleFilter();
        SetMainsFrequency(uint8_t(MainsHzFromSetting(ConfigRecord.MainsFrequency)));
        DisableHighPassFilter();
        QTimer::singleShot(0, Monitor12, [check] {
            check();
            Monitor12->btClose->click();
        });
        const int result = Monitor12->ShowLive();
        StopAcquisition();
        CloseDevice();
        return result;
    }

    QStringList messages;
    int answer = mrOk;
};

} // namespace

TEST(MonitorWindowSize, ByScreen)
{
    const struct
    {
        int w, h, screenClass, width, height, margin, side;
    } cases[] = {
        {1920, 1200, 5, 1918, 1200, 159, 499}, {1600, 1200, 5, 1598, 1200, 0, 340},
        {1280, 1024, 3, 1278, 1000, 0, 268},   {1920, 1080, 3, 1918, 1000, 319, 587},
        {1280, 1000, 4, 1278, 900, 0, 268}, // 1000 high: class 4, form 900
        {1280, 1001, 3, 1278, 1000, 0, 268},   {1440, 900, 4, 1438, 900, 79, 347},
        {1024, 768, 2, 1024, 768, 0, 193},     {1366, 768, 2, 1366, 768, 170, 363},
        {1280, 800, 2, 1280, 768, 127, 320},   {1280, 720, 1, 1280, 720, 128, 321},
        {960, 720, 1, 960, 720, 0, 193}, // narrower than 1024: no margin
        {800, 600, 0, 800, 600, 0, 161}, // 800 x 600: 800 wide, no margin
        {1024, 600, 0, 1022, 600, 106, 267},   {640, 480, 0, 640, 480, 0, 161},
    };
    for (const auto &c : cases) {
        const MonitorWindowSize s = MonitorWindowSizeFor(c.w, c.h);
        EXPECT_EQ(s.screenClass, c.screenClass) << c.w << "x" << c.h;
        EXPECT_EQ(s.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.height) << c.w << "x" << c.h;
        EXPECT_EQ(s.margin, c.margin) << c.w << "x" << c.h;
        EXPECT_EQ(s.sidePanelWidth, c.side) << c.w << "x" << c.h;
    }
}

// The title says in every language that a simulated signal is not the patient's.
TEST(MonitorTitle, SimulatorMarkInEveryLanguage)
{
    struct Case
    {
        uint8_t language;
        bool replayed;
        const char *mark;
    };
    const Case cases[] = {
        {0, false, " - SIMULADOR: ECG sint\u00e9tico, n\u00e3o \u00e9 do paciente"},
        {0, true, " - SIMULADOR: registro gravado, n\u00e3o \u00e9 do paciente"},
        {1, false, " - SIMULADOR: ECG sint\u00e9tico, no es del paciente"},
        {1, true, " - SIMULADOR: ECG grabado, no es del paciente"},
        {2, false, " - SIMULATOR: synthetic ECG, not the patient's"},
        {2, true, " - SIMULATOR: recorded ECG, not the patient's"},
    };
    for (const Case &c : cases) {
        SelectLanguage(c.language);
        EXPECT_EQ(SimulatorTitleMark(c.replayed).toStdString(),
                  QString::fromUtf8(c.mark).toStdString())
            << int(c.language);
    }
    SelectLanguage(0);
}

TEST(MonitorWindowSize, LayoutWithFrame)
{
    // The rule's width is an outer width, the height that of the free area; panBack is as wide
    // as the drawing and one pixel.
    const QMargins none, frame(4, 24, 4, 4);
    const struct
    {
        QSize area;
        QMargins frame;
        int screenClass;
        QSize outer, client;
        int left, drawing, right, side;
    } cases[] = {
        // 1920 x 1080 without a frame: the rule's margins of 319 would leave 12 pixels of
        // panBack empty right of the 1000-pixel drawing; they go to the margins.
        {{1920, 1080}, none, 3, {1918, 1080}, {1918, 1080}, 324, 1001, 325, 593},
        // with a frame: 1910 inside.
        {{1920, 1080}, frame, 3, {1918, 1080}, {1910, 1052}, 320, 1001, 321, 589},
        // a task bar takes 40 pixels: still class 3, the window fills the rest.
        {{1920, 1040}, frame, 3, {1918, 1040}, {1910, 1012}, 320, 1001, 321, 589},
        // 1366 x 768 with a frame: class 2; the margins give way to the drawing.
        {{1366, 768}, frame, 2, {1366, 768}, {1358, 740}, 167, 831, 167, 360},
        // 1366 x 768 less a 30-pixel task bar: class 1, the window as high as the area.
        {{1366, 738}, frame, 1, {1366, 738}, {1358, 710}, 167, 831, 167, 360},
        // narrower than the drawing needs: no margins, the drawing cut.
        {{1024, 768}, frame, 2, {1024, 768}, {1016, 740}, 0, 823, 0, 193},
    };
    for (const auto &c : cases) {
        const MonitorLayout l = MonitorLayoutFor(c.area, c.frame);
        SCOPED_TRACE(testing::Message() << c.area.width() << "x" << c.area.height());
        EXPECT_EQ(l.screenClass, c.screenClass);
        EXPECT_EQ(l.outer, c.outer);
        EXPECT_EQ(l.client, c.client);
        EXPECT_EQ(l.leftMargin, c.left);
        EXPECT_EQ(l.drawingWidth, c.drawing);
        EXPECT_EQ(l.rightMargin, c.right);
        EXPECT_EQ(l.sidePanelWidth, c.side);
        EXPECT_EQ(l.leftMargin + l.drawingWidth + l.sidePanelWidth, l.client.width());
    }
}

TEST_F(MonitorTest, CreationGeometry)
{
    // The offscreen screen is 800 x 800: class 2, a form 800 wide and as high as the screen.
    EXPECT_EQ(ScreenClass, 2);
    EXPECT_EQ(Monitor12->width(), 800);
    EXPECT_EQ(Monitor12->height(), 800);
    EXPECT_EQ(Monitor12->pnMonit->width(), 193);
    EXPECT_EQ(Monitor12->Notebook->count(), 4);
    EXPECT_EQ(Monitor12->Notebook->widget(TMonitor12::PageMonitora), Monitor12->pageMonitora);
    EXPECT_EQ(Monitor12->Notebook->widget(TMonitor12::PageCaptura), Monitor12->pageCaptura);
    // Title panels under their cells, dividers between the columns, the status bar below.
    EXPECT_EQ(Monitor12->LeadTitlePanels[4]->geometry(), QRect(283, 351, 266, 10));
    EXPECT_EQ(Monitor12->LeadTitlePanels[0]->geometry(), QRect(1, 171, 266, 10));
    EXPECT_EQ(Monitor12->panDiv1->geometry(), QRect(267, 0, 16, 721));
    EXPECT_EQ(Monitor12->panDiv2->geometry(), QRect(549, 0, 16, 721));
    EXPECT_EQ(Monitor12->sbMonit->geometry().top(), 721);
    EXPECT_EQ(CellOriginX[4], 282);
    EXPECT_EQ(CellOriginY[4], 180);
    // The picture sits one pixel inside panBack: the panels cover exactly the gaps.
    EXPECT_EQ(Monitor12->imDraw->pos(), QPoint(1, 1));
    EXPECT_EQ(Monitor12->panDiv1->x() - 1, CellOriginX[0] + CellWidth);
    EXPECT_EQ(Monitor12->LeadTitlePanels[4]->y() - 1, CellOriginY[4] + CellHeight);
    // Every control of the live page lies inside the page.
    const QRect page = Monitor12->pageMonitora->rect();
    for (QWidget *w :
         {static_cast<QWidget *>(Monitor12->btClose), static_cast<QWidget *>(Monitor12->panFC)}) {
        QRect r = w->geometry();
        if (w->parentWidget() != Monitor12->pageMonitora)
            r.translate(w->parentWidget()->pos());
        EXPECT_TRUE(page.contains(r)) << w->objectName().toStdString();
    }
}

// The live page against the simulated device for a few seconds.
TEST_F(MonitorTest, LiveAgainstTheSimulator)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    sim->setHeartRate(72);
    sim->setElectrodesOff(0);
    StartWindowType = 0;
    for (int k = 0; k < 12; ++k)
        ExamHeader.LeadHidden[k] = 0;
    std::strcpy(ExamHeader.PatientName, "JOAO DA SILVA");
    int tracesAfter = 0;
    bool ringKept = false;
    int threadsAfterReactivation = 0;
    QString title;
    const int result = runLive([&] {
        EXPECT_TRUE(Monitor12->AcquisitionThreadRunning());
        EXPECT_EQ(ConfigRecord.WindowType, 0);
        EXPECT_FALSE(Monitor12->LeadTitlePanels[0]->isHidden());
        EXPECT_EQ(Monitor12->LeadTitlePanels[1]->text(),
                  QString::fromLatin1(ConfigRecord.LeadLabels[1]));
        title = Monitor12->windowTitle();
        // Generous limits: the machine running the tests may be loaded; it takes about 2 s.
        ASSERT_TRUE(pumpUntil([] { return HeartRate == 72; }, 20000))
            << "rate " << HeartRate << " last interval " << IntervalHistory[0] << " column "
            << SweepColumn << " write " << WriteIndex.load();
        EXPECT_EQ(Monitor12->panFC->text(), QStringLiteral("72"));
        tracesAfter = tracePixels(Monitor12->imDraw->image(), 1);

        // Returning from another application changes nothing: no live start, no clearing.
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(Monitor12, &activation);
        int nonZero = 0;
        for (int i = 0; i < RingLength; ++i)
            nonZero += SampleRing[1][i] != 0;
        ringKept = nonZero > 1000;
        // Re-activated after a notice: the live start runs again, the thread goes on.
        Monitor12->FormActivate();
        threadsAfterReactivation = Monitor12->AcquisitionThreadsStarted();
        EXPECT_TRUE(sweepMovesOn(10000));

        // Electrodes off by mask: the warning names them; back on: hidden.
        sim->setElectrodesOff(0x0007);
        ASSERT_TRUE(pumpUntil([] { return !Monitor12->panEletrodo->isHidden(); }, 10000));
        EXPECT_EQ(Monitor12->stEletrodo->text(), uiText(174) + QStringLiteral(" - RA LA C1 ..."));
        sim->setElectrodesOff(0x0100 | 0x0002);
        ASSERT_TRUE(pumpUntil(
            [] { return Monitor12->stEletrodo->text().endsWith(QStringLiteral(" - RL ")); },
            10000));
        sim->setElectrodesOff(0);
        ASSERT_TRUE(pumpUntil([] { return Monitor12->panEletrodo->isHidden(); }, 10000));
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_GT(tracesAfter, 200); // lead II swept across its cell
    EXPECT_TRUE(ringKept);
    EXPECT_EQ(threadsAfterReactivation, 1);
    EXPECT_TRUE(title.startsWith(QStringLiteral("TALMO - ") + uiText(133)
                                 + QStringLiteral(" - JOAO DA SILVA")));
    EXPECT_TRUE(title.contains(QStringLiteral("SIMULADOR"))) << title.toStdString();
    // Closed: the worker has gone and the device got the stop command after its last poll.
    EXPECT_FALSE(Monitor12->AcquisitionThreadRunning());
    EXPECT_EQ(TMonitor12::Running.load(), 0);
    EXPECT_EQ(Monitor12->CurrentPage(), TMonitor12::PageMonitora);
    EXPECT_EQ(ExamHeader.ExamTime[0], '\0');
    sim->setElectrodesOff(0);
}

TEST_F(MonitorTest, CloseStopsTheWorkerBeforeTheStopCommand)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    ASSERT_TRUE(OpenDevice());
    QTimer::singleShot(0, Monitor12, [] {
        EXPECT_TRUE(sweepMovesOn(10000));
        Monitor12->close(); // the close box
    });
    EXPECT_EQ(Monitor12->ShowLive(), mrCancel);
    EXPECT_FALSE(Monitor12->AcquisitionThreadRunning());
    EXPECT_FALSE(sim->streaming()); // stopped before the caller does anything
    ASSERT_FALSE(sim->commandLog().empty());
    EXPECT_EQ(sim->commandLog().back(), CmdStop);
    CloseDevice();
}

TEST_F(MonitorTest, LateOrForeignStepsDrawNothing)
{
    ASSERT_TRUE(OpenDevice());
    QTimer::singleShot(0, Monitor12, [] {
        EXPECT_TRUE(sweepMovesOn(10000));
        // A step from no thread of this window, and steps while paused, draw nothing.
        WriteIndex = int16_t((DisplayIndex + 400) % RingLength);
        const int16_t display = DisplayIndex;
        const QImage before = Monitor12->imDraw->image().copy();
        Monitor12->SyncStep(nullptr);
        EXPECT_EQ(DisplayIndex, display);
        EXPECT_EQ(Monitor12->imDraw->image(), before);
        TMonitor12::Paused = 1;
        // Paused, the worker sleeps until the resume: no step moves the sweep meanwhile.
        ASSERT_TRUE(pumpUntil([] { return Monitor12->AcquisitionThreadIdle(); }, 5000));
        const int16_t pausedAt = DisplayIndex;
        QCoreApplication::processEvents(); // a step posted before the pause does nothing
        EXPECT_EQ(DisplayIndex, pausedAt);
        EXPECT_TRUE(Monitor12->AcquisitionThreadIdle());
        TMonitor12::Paused = 0;
        Monitor12->btClose->click();
    });
    EXPECT_EQ(Monitor12->ShowLive(), mrOk);
    // After the close the window's steps return at once.
    const int16_t display = DisplayIndex;
    Monitor12->SyncStep(nullptr);
    EXPECT_EQ(DisplayIndex, display);
    CloseDevice();
}

TEST_F(MonitorTest, LivePageHandlers)
{
    auto sim = platform::d2xx::sim::simulatedDevice();
    runLive([&] {
        // High-pass filter: Cancel leaves it off and the box unchecked; OK switches it on.
        answer = mrCancel;
        Monitor12->ckPassaAltas->click();
        EXPECT_EQ(messages, QStringList {uiText(200)});
        EXPECT_FALSE(Monitor12->ckPassaAltas->isChecked());
        EXPECT_EQ(HighPassOn, 0);
        answer = mrOk;
        Monitor12->ckPassaAltas->click();
        EXPECT_TRUE(Monitor12->ckPassaAltas->isChecked());
        EXPECT_EQ(HighPassOn, 1);
        EXPECT_TRUE(sim->highPassOn());
        Monitor12->ckPassaAltas->click();
        EXPECT_EQ(HighPassOn, 0);
        Monitor12->ckMusc->click();
        EXPECT_EQ(MuscleFilterOn, 0);
        EXPECT_FALSE(sim->muscleFilterOn());
        Monitor12->ckMusc->click();
        EXPECT_EQ(MuscleFilterOn, 1);

        // Sensitivity, speed, heart-rate lead.
        Monitor12->cbSensibilidade->setCurrentIndex(2);
        Monitor12->cbSensibChange();
        EXPECT_EQ(Sensitivity, 2);
        Monitor12->cbSensibilidade->setCurrentIndex(1);
        Monitor12->cbSensibChange();
        Monitor12->cbVelocidade->setCurrentIndex(1);
        Monitor12->cbVelocidadeChange();
        EXPECT_EQ(SweepSpeed, 1);
        Monitor12->cbVelocidade->setCurrentIndex(0);
        Monitor12->cbVelocidadeChange();
        Monitor12->cbCanalFreq->setCurrentIndex(6);
        Monitor12->cbCanalFreqChange();
        EXPECT_EQ(HeartRateLead, 6);
        EXPECT_EQ(sim->heartRateLead(), 6);

        // Zoom: the same value keeps the drawing, another clears it and restarts the sweep.
        // Wait (bounded) until the restarted sweep has drawn something, however loaded the
        // machine is.
        pumpUntil([] { return tracePixels(Monitor12->imDraw->image(), 1) > 0; }, 10000);
        Monitor12->cbZoom->setCurrentIndex(0);
        Monitor12->cbZoomChange();
        EXPECT_GT(tracePixels(Monitor12->imDraw->image(), 1), 0);
        Monitor12->cbZoom->setCurrentIndex(1);
        Monitor12->cbZoomChange();
        EXPECT_EQ(Zoom, 2);
        EXPECT_EQ(SweepColumn, 0);
        Monitor12->cbZoom->setCurrentIndex(0);
        Monitor12->cbZoomChange();
    });
    EXPECT_EQ(Zoom, 1);
}
