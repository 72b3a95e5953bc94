// The windows of the heart-rate-variability road: the stretch dialog's entries, the interval
// review's drawing, clicks, navigation and scrolling, the suspects dialog's answers, and the
// road from a recording block to its messages.
#include "acquisition/acquisition_state.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/recording_folder.h"
#include "analysis/forms/confirma_edit.h"
#include "analysis/forms/frm_trecho_rr.h"
#include "analysis/forms/plota_trecho.h"
#include "analysis/hrv_workspace.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using platform::ui::mrNone;
using platform::ui::mrOk;

namespace {

constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb Pink = 0xFFFD8CA3;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;

struct Box
{
    QString text;
    QString caption;
};

// Answers the program's modal windows as they come up, by object name, each window once (a
// window active again after the one over it closed is not answered again).
class ModalScript
{
public:
    explicit ModalScript(std::map<QString, std::function<void(QWidget *)>> handlers)
        : m_handlers(std::move(handlers))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || std::find(m_done.begin(), m_done.end(), w) != m_done.end())
                return;
            m_done.push_back(w);
            seen.push_back(w->objectName());
            // Run outside this timer's slot: a handler may open the next modal window.
            const auto it = m_handlers.find(w->objectName());
            std::function<void(QWidget *)> handler
                = it != m_handlers.end() ? it->second : [](QWidget *x) {
                      ADD_FAILURE() << "unexpected window " << x->objectName().toStdString();
                      x->close();
                  };
            QTimer::singleShot(0, w, [handler, w] { handler(w); });
        });
        m_timer.start();
    }
    std::vector<QString> seen;

private:
    std::map<QString, std::function<void(QWidget *)>> m_handlers;
    QTimer m_timer;
    std::vector<QWidget *> m_done;
};

class HrvWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = std::make_unique<testsupport::TempRoot>();
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        forms = testsupport::createForms();
    }
    static void TearDownTestSuite()
    {
        forms.reset();
        root.reset();
    }
    static inline std::unique_ptr<testsupport::TempRoot> root;
    static inline std::unique_ptr<testsupport::Forms> forms;

    void SetUp() override
    {
        boxes.clear();
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back({text, caption});
            return mrOk;
        });
    }
    void TearDown() override { platform::ui::setMessageBoxHook({}); }

    // A review window over the workspace: peaks every spacing samples, flags as given.
    static TPlotaTrecho *reviewOf(int samples, int spacing, const std::map<int, uint8_t> &flags)
    {
        HrvWorkspace &ws = hrvWorkspace();
        ws.HrvSampleCount = samples;
        for (int i = 0; i < samples; ++i)
            ws.HrvSamples[i] = (i % spacing) < 6 ? 600.0 : 0.0;
        ws.RPeakCount = samples / spacing;
        ws.IntervalCount = ws.RPeakCount - 1;
        for (int i = 0; i < ws.RPeakCount; ++i)
            ws.RPeaks[i] = i * spacing;
        for (int i = 0; i < ws.IntervalCount; ++i)
            ws.IntervalFlags[i] = 0;
        for (const auto &[i, f] : flags)
            ws.IntervalFlags[i] = f;
        TPlotaTrecho *previous = PlotaTrecho;
        PlotaTrecho = new TPlotaTrecho;
        delete previous;
        PlotaTrecho->Peaks = ws.RPeaks.get();
        PlotaTrecho->Flags = ws.IntervalFlags.get();
        PlotaTrecho->PeakCount = ws.RPeakCount;
        PlotaTrecho->SampleCount = samples;
        PlotaTrecho->ScrollBar1->setMaximum(samples / 1200);
        PlotaTrecho->Redraw();
        return PlotaTrecho;
    }

    std::vector<Box> boxes;
};

} // namespace

TEST_F(HrvWindows, StretchDialogEntries)
{
    struct Case
    {
        const char *start;
        const char *end;
        bool accepted;
        int startSecond, endSecond;
    };
    // The block lasts 2:05 (125 s).
    const Case cases[] = {
        {"0:00", "2:05", true, 0, 125},  {"0:00", "2:5", true, 0, 125},
        {"1:00", "2:06", false, 0, 0},   {"1:00", "1:00", false, 0, 0},
        {"1:01", "1:00", false, 0, 0},   {"0:30", "2:60", false, 0, 0},
        {"0", "1:00", false, 0, 0},      {"-1:00", "1:00", false, 0, 0},
        {"0:10", "1:59", true, 10, 119}, {"1234:00", "1:00", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
        frmTrechoRR->StartSecond = 0;
        frmTrechoRR->EndSecond = 125;
        frmTrechoRR->FormActivate();
        EXPECT_EQ(frmTrechoRR->labelTotal->text(), QStringLiteral("Tempo total: 2:05"));
        EXPECT_EQ(frmTrechoRR->EditInicio->text(), QStringLiteral("0:00"));
        EXPECT_EQ(frmTrechoRR->EditFim->text(), QStringLiteral("2:05"));
        frmTrechoRR->EditInicio->setText(QString::fromLatin1(c.start));
        frmTrechoRR->EditFim->setText(QString::fromLatin1(c.end));
        frmTrechoRR->Ok->click();
        EXPECT_EQ(frmTrechoRR->ModalResult(), c.accepted ? mrOk : mrNone);
        EXPECT_EQ(frmTrechoRR->StartSecond, c.accepted ? c.startSecond : 0);
        EXPECT_EQ(frmTrechoRR->EndSecond, c.accepted ? c.endSecond : 125);
    }
    // A long block: 123 minutes are accepted.
    frmTrechoRR->EndSecond = 130 * 60;
    frmTrechoRR->FormActivate();
    EXPECT_EQ(frmTrechoRR->EditFim->text(), QStringLiteral("130:00"));
    frmTrechoRR->EditFim->setText(QStringLiteral("123:00"));
    frmTrechoRR->Ok->click();
    EXPECT_EQ(frmTrechoRR->EndSecond, 7380);
    EXPECT_EQ(frmTrechoRR->EditInicio->maxLength(), 11);
}

TEST_F(HrvWindows, ReviewDrawsFlagsSelectionAndTrace)
{
    // Beats every 1000 samples; interval 2 suspect, 5 excluded, 1 selected.
    TPlotaTrecho *w = reviewOf(100000, 1000, {{2, 2}, {5, 1}});
    SelectedInterval = 1;
    w->Redraw();
    const QImage &image = w->Image1->image();
    auto xOf = [&](int sample) { return sample * image.width() / 18000; };
    EXPECT_EQ(image.pixel(xOf(2500), 100), Yellow);
    EXPECT_EQ(image.pixel(xOf(5500), 100), Pink);
    EXPECT_EQ(image.pixel(xOf(3500), 100), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(xOf(1500), 2), Red); // the selection's top edge
    EXPECT_EQ(image.pixel(xOf(1000), 100), Red); // its left edge
    EXPECT_EQ(image.pixel(xOf(1500), 50), 0xFFFFFFFFu);
    // The spikes of 600 counts reach 60 pixels above the middle.
    EXPECT_EQ(image.pixel(xOf(4000), 68 - 59), Blue);
    EXPECT_EQ(image.pixel(xOf(4500), 68), Blue); // the baseline
    EXPECT_EQ(image.pixel(0, 0), 0xFF000000u); // the frame
    EXPECT_EQ(w->Cancelled, 1);
    EXPECT_TRUE(w->BtProxSusp->isEnabled());
    EXPECT_TRUE(w->BtProxExcl->isEnabled());

    // Clicks: before the first R wave and from the last one on nothing changes.
    w->Image1MouseDown(xOf(3500));
    EXPECT_EQ(SelectedInterval, 3);
    w->Image1MouseDown(0);
    EXPECT_EQ(SelectedInterval, 3);
    IntervalViewStart = 100000 - 18000;
    w->Image1MouseDown(image.width() - 1); // after the last R wave at 99000
    EXPECT_EQ(SelectedInterval, 3);
    w->Image1MouseDown(xOf(98500 - int(IntervalViewStart)));
    EXPECT_EQ(SelectedInterval, 98);
}

TEST_F(HrvWindows, NavigationOverFlags)
{
    TPlotaTrecho *w = reviewOf(100000, 1000, {{3, 2}, {40, 2}, {80, 2}, {10, 1}});
    EXPECT_EQ(IntervalViewStart, 0);
    EXPECT_EQ(SelectedInterval, 0);
    const int maximum = w->ScrollBar1->maximum();
    ASSERT_EQ(maximum, 83);

    w->BtProxSuspClick(); // 3 lies in the view: it stays
    EXPECT_EQ(SelectedInterval, 3);
    EXPECT_EQ(IntervalViewStart, 0);
    w->BtProxSuspClick(); // 40 begins outside: the view centres on it
    EXPECT_EQ(SelectedInterval, 40);
    EXPECT_EQ(IntervalViewStart, 40000 - 9000);
    EXPECT_EQ(w->ScrollBar1->value(), maximum * 31000 / 82000);
    w->BtSuspAntClick();
    EXPECT_EQ(SelectedInterval, 3);
    EXPECT_EQ(IntervalViewStart, 0);

    // Excluding selects the next suspect, moving the view to it.
    w->BtExcluiRRClick();
    EXPECT_EQ(PlotaTrecho->Flags[3], 1);
    EXPECT_EQ(SelectedInterval, 40);
    EXPECT_EQ(IntervalViewStart, 31000);
    // No excluded interval after 40: the selection stays, the view with it.
    w->BtProxExclClick();
    EXPECT_EQ(SelectedInterval, 40);
    w->BtExclAntClick();
    EXPECT_EQ(SelectedInterval, 10);
    EXPECT_EQ(IntervalViewStart, 1000);
    w->BtExclAntClick();
    EXPECT_EQ(SelectedInterval, 3);
    // Out of view, the search starts at the view's edge.
    IntervalViewStart = 60000;
    w->BtProxSuspClick();
    EXPECT_EQ(SelectedInterval, 80);
    IntervalViewStart = 60000;
    w->BtSuspAntClick();
    EXPECT_EQ(SelectedInterval, 40);
    // Including sets the flag and moves on.
    w->BtIncluirRRClick();
    EXPECT_EQ(PlotaTrecho->Flags[40], 0);
    EXPECT_EQ(SelectedInterval, 80);

    // "Incluir Tosdos os Suspeitos" leaves the excluded ones excluded.
    EXPECT_EQ(w->BtIncluiTodos->text(), QStringLiteral("Incluir Tosdos os Suspeitos"));
    w->BtIncluiTodosClick();
    EXPECT_EQ(PlotaTrecho->Flags[80], 0);
    EXPECT_EQ(PlotaTrecho->Flags[3], 1);
    EXPECT_EQ(PlotaTrecho->Flags[10], 1);
    EXPECT_FALSE(w->BtProxSusp->isEnabled());
    EXPECT_FALSE(w->BtSuspAnt->isEnabled());
    EXPECT_TRUE(w->BtProxExcl->isEnabled());
    w->BtExcluiTodosClick(); // no suspect left: nothing changes
    EXPECT_EQ(PlotaTrecho->Flags[80], 0);

    // No suspect: "Ok" closes at once and confirms.
    w->BtOkClick();
    EXPECT_EQ(w->Cancelled, 0);
    EXPECT_EQ(w->ModalResult(), mrOk);
}

TEST_F(HrvWindows, ConfirmingWithSuspectsAsks)
{
    struct Case
    {
        const char *answer;
        int cancelled;
        uint8_t suspectBecomes;
        bool closed;
    };
    for (const Case c : {Case {"BtVolta", 1, 2, false}, Case {"BtIncluiRest", 0, 0, true},
                         Case {"BtExcluiRest", 0, 1, true}}) {
        SCOPED_TRACE(c.answer);
        TPlotaTrecho *w = reviewOf(30000, 1000, {{4, 2}, {7, 1}});
        int asked = 0;
        ModalScript script({{QStringLiteral("PlotaTrecho"),
                             [&](QWidget *) {
                                 w->BtOk->click();
                                 if (w->isVisible()) // went back: leave by the close box
                                     w->close();
                             }},
                            {QStringLiteral("ConfirmaEdit"), [&](QWidget *) {
                                 ++asked;
                                 if (c.answer == std::string("BtVolta"))
                                     ConfirmaEdit->BtVolta->click();
                                 else if (c.answer == std::string("BtIncluiRest"))
                                     ConfirmaEdit->BtIncluiRest->click();
                                 else
                                     ConfirmaEdit->BtExcluiRest->click();
                             }}});
        const int result = w->ShowModal();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(w->Cancelled, c.cancelled);
        EXPECT_EQ(w->Flags[4], c.suspectBecomes);
        EXPECT_EQ(w->Flags[7], 1);
        EXPECT_EQ(result == mrOk, c.closed);
    }
}

TEST_F(HrvWindows, ThirtyMinutesScrollToTheirEnd)
{
    TPlotaTrecho *w = reviewOf(HrvSampleCapacity, 960, {});
    ASSERT_EQ(w->ScrollBar1->maximum(), 1800);
    EXPECT_TRUE(w->ScrollBar1->isEnabled());
    // Positions set from code do not move the view; the user's do.
    w->ScrollBar1->setValue(900);
    EXPECT_EQ(IntervalViewStart, 0);
    w->ScrollBar1->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(IntervalViewStart, HrvSampleCapacity - 18000);
    // The last beat of the block (2159040) is drawn near the right edge.
    const QImage &image = w->Image1->image();
    const int x = int((int64_t(2159040) - IntervalViewStart) * image.width() / 18000);
    EXPECT_EQ(image.pixel(x, 68 - 59), Blue);
    w->ScrollBar1->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(IntervalViewStart, int64_t(1790) * (HrvSampleCapacity - 18000) / 1800);
    // The last suspect of a long stretch: centred, the view stays inside the samples.
    hrvWorkspace().IntervalFlags[hrvWorkspace().IntervalCount - 1] = 2;
    IntervalViewStart = 0;
    w->BtProxSuspClick();
    EXPECT_EQ(SelectedInterval, hrvWorkspace().IntervalCount - 1);
    EXPECT_EQ(IntervalViewStart, HrvSampleCapacity - 18000);
    EXPECT_EQ(w->ScrollBar1->value(), 1800);

    // 15 s or less: no scrolling.
    TPlotaTrecho *shortOne = reviewOf(18000, 960, {});
    EXPECT_FALSE(shortOne->ScrollBar1->isEnabled());
    shortOne->ScrollBar1->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(IntervalViewStart, 0);
    TPlotaTrecho *none = reviewOf(5000, 6000, {}); // no beat at all
    EXPECT_EQ(none->PeakCount, 0);
    none->Image1MouseDown(100);
    none->BtProxSuspClick();
    none->BtExcluiRRClick();
    EXPECT_EQ(SelectedInterval, 0);
}

namespace {

constexpr int PageSamples = RecordingPageBytes / 2;
const QByteArray FolderName = QByteArrayLiteral("2401021015----------");

// Lead 1 of a one-block recording: a spike of 1500 counts at each beat.
bool writeRecording(const std::vector<int> &beats, int samples)
{
    const QString folder = QDir(platform::fs::dataPath(QStringLiteral("GRAVACOES")))
                               .filePath(QString::fromLatin1(FolderName));
    if (!QDir().mkpath(folder))
        return false;
    std::vector<int16_t> words(std::size_t(samples), 0);
    for (int b : beats)
        for (int i = b; i < b + 6 && i < samples; ++i)
            words[std::size_t(i)] = 1500;
    words.push_back(BlockEndMarkerFirst);
    words.push_back(BlockEndMarkerSecond);
    words.resize((words.size() + PageSamples - 1) / PageSamples * PageSamples, 0);
    QByteArray table(RecordingBlocksBytes, '\0');
    reinterpret_cast<TRecordingBlock *>(table.data())->Pages = int16_t(words.size() / PageSamples);
    platform::bytes::setField(
        RecordingFolderName,
        std::string_view(FolderName.constData(), std::size_t(FolderName.size())), true);
    return testsupport::writeFile(
               QDir(folder).filePath(QString::fromLatin1(RecordingBlocksFileName)), table)
        && testsupport::writeFile(QDir(folder).filePath(store::recordingSampleFileName(1)),
                                  QByteArray(reinterpret_cast<const char *>(words.data()),
                                             qsizetype(words.size() * 2)));
}

std::vector<int> regularBeats(int from, int to, int spacing)
{
    std::vector<int> beats;
    for (int b = from; b < to; b += spacing)
        beats.push_back(b);
    return beats;
}

} // namespace

TEST_F(HrvWindows, TheRoadFromTheBlockToItsMessages)
{
    DisplayedLead = 1;
    CurrentBlock = 0;
    const QString notAvailable = QStringLiteral("An\u00e1lise RR");

    // 60.5 s of beats every 960 samples with one early beat: two suspects to settle.
    std::vector<int> beats = regularBeats(500, 72600, 960);
    beats[30] -= 400;
    ASSERT_TRUE(writeRecording(beats, 72600));
    {
        ModalScript script({{QStringLiteral("frmTrechoRR"),
                             [](QWidget *w) {
                                 EXPECT_EQ(frmTrechoRR->EditFim->text(), QStringLiteral("1:00"));
                                 w->close(); // the close box: the whole block
                             }},
                            {QStringLiteral("PlotaTrecho"),
                             [](QWidget *) {
                                 EXPECT_EQ(PlotaTrecho->ScrollBar1->maximum(), 60);
                                 PlotaTrecho->BtOk->click();
                             }},
                            {QStringLiteral("ConfirmaEdit"),
                             [](QWidget *) { ConfirmaEdit->BtIncluiRest->click(); }}});
        RunRRAnalysis(nullptr, 0);
        EXPECT_EQ(
            script.seen,
            (std::vector<QString> {QStringLiteral("frmTrechoRR"), QStringLiteral("PlotaTrecho"),
                                   QStringLiteral("ConfirmaEdit")}));
    }
    const HrvWorkspace &ws = hrvWorkspace();
    EXPECT_EQ(ws.HrvSampleCount, 72000);
    EXPECT_EQ(ws.RPeakCount, 75);
    EXPECT_EQ(IncludedIntervalCount(ws), ws.IntervalCount);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(notAvailable)) << boxes[0].text.toStdString();

    // A stretch of 10 s has too few intervals.
    boxes.clear();
    {
        ModalScript script(
            {{QStringLiteral("frmTrechoRR"),
              [](QWidget *) {
                  frmTrechoRR->EditInicio->setText(QStringLiteral("0:20"));
                  frmTrechoRR->EditFim->setText(QStringLiteral("0:30"));
                  frmTrechoRR->Ok->click();
              }},
             {QStringLiteral("PlotaTrecho"), [](QWidget *) { PlotaTrecho->BtOk->click(); }},
             {QStringLiteral("ConfirmaEdit"),
              [](QWidget *) { ConfirmaEdit->BtExcluiRest->click(); }}});
        RunRRAnalysis(nullptr, 0);
    }
    EXPECT_EQ(ws.HrvSampleCount, 12000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Foram detectados menos de 15 intervalos. N\u00e3o "
                             "\u00e9 poss\u00edvel fazer a an\u00e1lise"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Aviso"));

    // More than 30 minutes: the notice, then a review left by its close box ends the road.
    boxes.clear();
    ASSERT_TRUE(writeRecording(regularBeats(500, 2166000, 1000), 2166664));
    {
        ModalScript script({{QStringLiteral("frmTrechoRR"),
                             [](QWidget *w) {
                                 EXPECT_EQ(frmTrechoRR->EditFim->text(), QStringLiteral("30:00"));
                                 w->close();
                             }},
                            {QStringLiteral("PlotaTrecho"), [](QWidget *w) { w->close(); }}});
        RunRRAnalysis(nullptr, 0);
    }
    EXPECT_EQ(ws.HrvSampleCount, HrvSampleCapacity);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("A grava\u00e7\u00e3o lida ultrapassou 30 minutos. Apenas os "
                             "primeiros 30 minutos ser\u00e3o considerados na an\u00e1lise"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Aviso"));

    // A lead without its file: "Erro de acesso ao disco!".
    boxes.clear();
    DisplayedLead = 4;
    RunRRAnalysis(nullptr, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, uiText(204));
    DisplayedLead = 1;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
