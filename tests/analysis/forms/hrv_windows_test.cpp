// The windows of the heart-rate-variability road: the stretch dialog's entries, the interval
// review's drawing, clicks, navigation and scrolling, the suspects dialog's answers, and the
// road from a recording block to its messages.
#include "acquisition/acquisition_state.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/recording_folder.h"
#include "analysis/forms/analise_rr.h"
#include "analysis/forms/confirma_edit.h"
#include "analysis/forms/frm_trecho_rr.h"
#include "analysis/forms/plota_trecho.h"
#include "analysis/hrv_measures.h"
#include "analysis/hrv_result.h"
#include "analysis/hrv_workspace.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using platform::ui::mrNone;
using platform::ui::mrOk;

namespace {

// Colours with full alpha, as QImage::pixel returns them, so they can be compared directly. In the
// review yellow marks a suspect interval, pink an excluded one, red the selection and blue the
// trace.
constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb Pink = 0xFFFD8CA3;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;

// What a message box would have shown. The hook records it and answers at once, so no box has to
// be clicked away.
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
    // Takes one handler per object name and begins polling at once, so it has to exist before the
    // call that opens the first window. Destroying it stops the timer, and with it the answering.
    explicit ModalScript(std::map<QString, std::function<void(QWidget *)>> handlers)
        : m_handlers(std::move(handlers))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // Windows are told apart by pointer, not by name. Two different windows with one name
            // are therefore both answered, while one that was answered before is left alone.
            if (!w || !w->isVisible() || std::find(m_done.begin(), m_done.end(), w) != m_done.end())
                return;
            // Noted before the handler runs, because the timer goes on firing while the handler
            // waits inside a nested modal window.
            m_done.push_back(w);
            seen.push_back(w->objectName());
            // Run outside this timer's slot: a handler may open the next modal window.
            const auto it = m_handlers.find(w->objectName());
            // A window without a handler fails the test and is closed. Leaving it open would keep
            // its modal loop, and so the test, waiting.
            std::function<void(QWidget *)> handler
                = it != m_handlers.end() ? it->second : [](QWidget *x) {
                      ADD_FAILURE() << "unexpected window " << x->objectName().toStdString();
                      x->close();
                  };
            // The handler is copied into the call and tied to the window, so it is dropped if the
            // window is gone before it runs.
            QTimer::singleShot(0, w, [handler, w] { handler(w); });
        });
        m_timer.start();
    }
    // Names of the windows in the order they came up; the tests compare it to check the path
    // taken.
    std::vector<QString> seen;

private:
    std::map<QString, std::function<void(QWidget *)>> m_handlers;
    QTimer m_timer;
    std::vector<QWidget *> m_done;
};

// Fixture for the variability windows. One data folder and one set of windows serve all its tests,
// so the workspace, the selected block and saved analyses carry over from one test to the next.
// Each test has to set or remove what it depends on.
class HrvWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = std::make_unique<testsupport::TempRoot>();
        QString error;
        // The folders are made before the windows, which can then count on them.
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        forms = testsupport::createForms();
    }
    static void TearDownTestSuite()
    {
        // Taken down in reverse order, so the windows are gone before the folder under them.
        forms.reset();
        root.reset();
    }
    static inline std::unique_ptr<testsupport::TempRoot> root;
    static inline std::unique_ptr<testsupport::Forms> forms;

    void SetUp() override
    {
        boxes.clear();
        // Every box is recorded and answered with Ok at once. It never becomes a modal window, so
        // ModalScript does not see it.
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back({text, caption});
            return mrOk;
        });
    }
    // The hook holds a pointer to this fixture object, which ends with the test, so it has to be
    // removed here.
    void TearDown() override { platform::ui::setMessageBoxHook({}); }

    // A review window over the workspace: peaks every spacing samples, flags as given.
    static TPlotaTrecho *reviewOf(int samples, int spacing, const std::map<int, uint8_t> &flags)
    {
        // Writes the shared workspace directly and skips the beat detection, so peaks and flags
        // are known exactly. With 100000 samples and a spacing of 1000 there are 100 peaks, at 0
        // to 99000, and 99 intervals.
        HrvWorkspace &ws = hrvWorkspace();
        ws.HrvSampleCount = samples;
        for (int i = 0; i < samples; ++i)
            ws.HrvSamples[i] = (i % spacing) < 6 ? 600.0 : 0.0;
        ws.RPeakCount = samples / spacing;
        // Interval i runs from peak i to peak i + 1. Without any peak this becomes -1, and the
        // loops over the intervals then do nothing.
        ws.IntervalCount = ws.RPeakCount - 1;
        for (int i = 0; i < ws.RPeakCount; ++i)
            ws.RPeaks[i] = i * spacing;
        for (int i = 0; i < ws.IntervalCount; ++i)
            ws.IntervalFlags[i] = 0;
        for (const auto &[i, f] : flags)
            ws.IntervalFlags[i] = f;
        // The global is pointed at the new window before the old one is deleted, so it does not
        // refer to a deleted window in between.
        TPlotaTrecho *previous = PlotaTrecho;
        PlotaTrecho = new TPlotaTrecho;
        delete previous;
        // The window works on the workspace's own arrays, not on copies. A flag changed in the
        // review is changed in the analysis too.
        PlotaTrecho->Peaks = ws.RPeaks.get();
        PlotaTrecho->Flags = ws.IntervalFlags.get();
        PlotaTrecho->PeakCount = ws.RPeakCount;
        PlotaTrecho->SampleCount = samples;
        // One step of the bar is one second, that is 1200 samples: 100000 samples give a maximum
        // of 83.
        PlotaTrecho->ScrollBar1->setMaximum(samples / 1200);
        PlotaTrecho->Redraw();
        return PlotaTrecho;
    }

    std::vector<Box> boxes;
};

} // namespace

// Entries are minutes and seconds. The end may equal the block's length but not pass it, the start
// must lie before the end, seconds stay below 60 and the colon is required. A refused entry leaves
// the dialog open and both values as they were.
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
        // These two go in as the block's limits and come out as the choice, so they are set again
        // before each case.
        frmTrechoRR->StartSecond = 0;
        frmTrechoRR->EndSecond = 125;
        // The one dialog serves all cases. A refused case after an accepted one therefore also
        // shows that the earlier mrOk does not remain.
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
    // 123 * 60 = 7380 seconds: the minutes may have three digits.
    EXPECT_EQ(frmTrechoRR->EndSecond, 7380);
    EXPECT_EQ(frmTrechoRR->EditInicio->maxLength(), 11);
}

TEST_F(HrvWindows, ReviewDrawsFlagsSelectionAndTrace)
{
    // Beats every 1000 samples; interval 2 suspect, 5 excluded, 1 selected.
    TPlotaTrecho *w = reviewOf(100000, 1000, {{2, 2}, {5, 1}});
    // The selection is a global, so the picture has to be drawn again to show the change.
    SelectedInterval = 1;
    w->Redraw();
    const QImage &image = w->Image1->image();
    // The picture shows 18000 samples, or 15 seconds, over its whole width. This gives the column
    // of a sample while the view starts at 0.
    auto xOf = [&](int sample) { return sample * image.width() / 18000; };
    // Sample 2500 is the middle of interval 2, away from the spikes and from the selection's
    // edges, so only the background is seen there.
    EXPECT_EQ(image.pixel(xOf(2500), 100), Yellow);
    EXPECT_EQ(image.pixel(xOf(5500), 100), Pink);
    EXPECT_EQ(image.pixel(xOf(3500), 100), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(xOf(1500), 2), Red); // the selection's top edge
    EXPECT_EQ(image.pixel(xOf(1000), 100), Red); // its left edge
    // The selection is only an outline: inside it the background of an interval that is not
    // flagged stays white.
    EXPECT_EQ(image.pixel(xOf(1500), 50), 0xFFFFFFFFu);
    // The spikes of 600 counts reach 60 pixels above the middle.
    EXPECT_EQ(image.pixel(xOf(4000), 68 - 59), Blue);
    EXPECT_EQ(image.pixel(xOf(4500), 68), Blue); // the baseline
    EXPECT_EQ(image.pixel(0, 0), 0xFF000000u); // the frame
    // The review starts out as cancelled and only a confirmation clears this. Any other way of
    // closing it thus counts as leaving without a result.
    EXPECT_EQ(w->Cancelled, 1);
    EXPECT_TRUE(w->BtProxSusp->isEnabled());
    EXPECT_TRUE(w->BtProxExcl->isEnabled());

    // Clicks: before the first R wave and from the last one on nothing changes.
    w->Image1MouseDown(xOf(3500));
    // Sample 3500 lies between the peaks at 3000 and 4000, which makes it interval 3.
    EXPECT_EQ(SelectedInterval, 3);
    w->Image1MouseDown(0);
    EXPECT_EQ(SelectedInterval, 3);
    // The last position of the view: samples 82000 to 100000.
    IntervalViewStart = 100000 - 18000;
    w->Image1MouseDown(image.width() - 1); // after the last R wave at 99000
    EXPECT_EQ(SelectedInterval, 3);
    // The click is given relative to the view's start. Sample 98500 lies between the last two
    // peaks, so it selects 98, the highest interval number.
    w->Image1MouseDown(xOf(98500 - int(IntervalViewStart)));
    EXPECT_EQ(SelectedInterval, 98);
}

// Walks through suspect (2) and excluded (1) intervals in both directions. The view stays while
// the target begins inside it, and otherwise centres on it without leaving the samples. Including
// or excluding an interval also goes on to the next suspect.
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
    // Centred means the start of the interval less half a view of 18000 samples.
    EXPECT_EQ(IntervalViewStart, 40000 - 9000);
    // The bar is set in proportion to the last possible start, 100000 - 18000 = 82000: 83 * 31000
    // / 82000 gives 31.
    EXPECT_EQ(w->ScrollBar1->value(), maximum * 31000 / 82000);
    w->BtSuspAntClick();
    EXPECT_EQ(SelectedInterval, 3);
    // Centring on 3000 would give 3000 - 9000, below 0, so the view stops at the first sample.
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
    // Interval 10 begins at 10000 and lies before the view at 31000, so the view goes to 10000 -
    // 9000 = 1000.
    EXPECT_EQ(IntervalViewStart, 1000);
    w->BtExclAntClick();
    EXPECT_EQ(SelectedInterval, 3);
    // Out of view, the search starts at the view's edge.
    IntervalViewStart = 60000;
    w->BtProxSuspClick();
    // The view covers 60000 to 78000 and the selected interval 3 lies before it. Searching on from
    // 3 would find 40; searching from the view finds 80.
    EXPECT_EQ(SelectedInterval, 80);
    IntervalViewStart = 60000;
    w->BtSuspAntClick();
    // The selected interval 80 begins after the view's end, and going back from the view the
    // nearest suspect is 40.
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
    // With no suspect left both suspect buttons go off, while the excluded intervals keep theirs
    // on.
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

// Ok with a suspect left opens a question. Going back keeps the review open with the suspect
// unchanged; the other two answers turn each remaining suspect into included (0) or excluded (1)
// and close with mrOk. The interval that was already excluded keeps its flag in all three cases.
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
        // Clicking Ok waits inside the first handler until the question is answered, so the second
        // handler runs nested within it.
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

// Covers both ends of the range. A full block of 2160000 samples must scroll to its last sample,
// while a block of one view or less must not scroll at all. A block without beats must take clicks
// and buttons without changing the selection.
TEST_F(HrvWindows, ThirtyMinutesScrollToTheirEnd)
{
    TPlotaTrecho *w = reviewOf(HrvSampleCapacity, 960, {});
    // The capacity is 1800 seconds * 1200 samples = 2160000.
    ASSERT_EQ(w->ScrollBar1->maximum(), 1800);
    EXPECT_TRUE(w->ScrollBar1->isEnabled());
    // Positions set from code do not move the view; the user's do.
    w->ScrollBar1->setValue(900);
    EXPECT_EQ(IntervalViewStart, 0);
    // triggerAction moves the bar as a user would. setValue does not count as that, so the review
    // can set the bar itself without starting another move of the view.
    w->ScrollBar1->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(IntervalViewStart, HrvSampleCapacity - 18000);
    // The last beat of the block (2159040) is drawn near the right edge.
    const QImage &image = w->Image1->image();
    const int x = int((int64_t(2159040) - IntervalViewStart) * image.width() / 18000);
    EXPECT_EQ(image.pixel(x, 68 - 59), Blue);
    w->ScrollBar1->triggerAction(QAbstractSlider::SliderPageStepSub);
    // A page is 10 seconds, so the bar goes to 1790 and the view to 1790 * 2142000 / 1800 =
    // 2130100. The product is above what 32 bits hold, which is why the first factor is widened.
    EXPECT_EQ(IntervalViewStart, int64_t(1790) * (HrvSampleCapacity - 18000) / 1800);
    // The last suspect of a long stretch: centred, the view stays inside the samples.
    hrvWorkspace().IntervalFlags[hrvWorkspace().IntervalCount - 1] = 2;
    IntervalViewStart = 0;
    w->BtProxSuspClick();
    EXPECT_EQ(SelectedInterval, hrvWorkspace().IntervalCount - 1);
    // Interval 2248 begins at 2158080, and centring would give 2149080. The last possible start is
    // 2160000 - 18000 = 2142000, so the view stops there.
    EXPECT_EQ(IntervalViewStart, HrvSampleCapacity - 18000);
    EXPECT_EQ(w->ScrollBar1->value(), 1800);

    // 15 s or less: no scrolling.
    TPlotaTrecho *shortOne = reviewOf(18000, 960, {});
    EXPECT_FALSE(shortOne->ScrollBar1->isEnabled());
    shortOne->ScrollBar1->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(IntervalViewStart, 0);
    // 5000 / 6000 rounds down to 0 peaks.
    TPlotaTrecho *none = reviewOf(5000, 6000, {}); // no beat at all
    EXPECT_EQ(none->PeakCount, 0);
    none->Image1MouseDown(100);
    none->BtProxSuspClick();
    none->BtExcluiRRClick();
    EXPECT_EQ(SelectedInterval, 0);
}

namespace {

// A sample takes two bytes, so a page holds half as many samples as bytes.
constexpr int PageSamples = RecordingPageBytes / 2;
const QByteArray FolderName = QByteArrayLiteral("2401021015----------");

// Lead 1 of a one-block recording: a spike of 1500 counts at each beat.
bool writeRecording(const std::vector<int> &beats, int samples)
{
    // Builds the recording on disk as the analysis reads it: a folder with the block table and the
    // sample file of lead 1. It also makes this folder the current one. The result is false if the
    // folder or one of the files cannot be written.
    const QString folder = QDir(platform::fs::dataPath(QStringLiteral("GRAVACOES")))
                               .filePath(QString::fromLatin1(FolderName));
    if (!QDir().mkpath(folder))
        return false;
    std::vector<int16_t> words(std::size_t(samples), 0);
    for (int b : beats)
        for (int i = b; i < b + 6 && i < samples; ++i)
            words[std::size_t(i)] = 1500;
    // Two marker words end the block directly after its last sample. They come before the padding,
    // so the true length can be told from the zeros that follow.
    words.push_back(BlockEndMarkerFirst);
    words.push_back(BlockEndMarkerSecond);
    // Rounds up to whole pages, since the block table gives the length in pages only. The added
    // words are 0.
    words.resize((words.size() + PageSamples - 1) / PageSamples * PageSamples, 0);
    // Only the first entry is filled in; the others stay zero, so the recording has a single
    // block.
    QByteArray table(RecordingBlocksBytes, '\0');
    reinterpret_cast<TRecordingBlock *>(table.data())->Pages = int16_t(words.size() / PageSamples);
    platform::bytes::setField(
        RecordingFolderName,
        std::string_view(FolderName.constData(), std::size_t(FolderName.size())), true);
    // The second file is written only if the first one succeeded.
    return testsupport::writeFile(
               QDir(folder).filePath(QString::fromLatin1(RecordingBlocksFileName)), table)
        && testsupport::writeFile(QDir(folder).filePath(store::recordingSampleFileName(1)),
                                  QByteArray(reinterpret_cast<const char *>(words.data()),
                                             qsizetype(words.size() * 2)));
}

// The exam's folder in the exam store, made when missing.
QString examFolder()
{
    // The exam folder is worked out from the current recording's name, so that name has to be set
    // before asking for it.
    platform::bytes::setField(
        RecordingFolderName,
        std::string_view(FolderName.constData(), std::size_t(FolderName.size())), true);
    const QString folder = HrvExamFolder().value_or(QString());
    QDir().mkpath(folder);
    return folder;
}

// Data folders last for the whole suite, so a saved analysis from an earlier test would otherwise
// be offered again. As a side effect the exam folder exists afterwards, because examFolder creates
// it.
void removeSavedAnalysis()
{
    QDir folder(examFolder());
    folder.remove(SavedAnalysisFileName);
    folder.remove(CommentFileName);
}

// The end is not included: from 500 to below 72600 in steps of 960 gives 76 beats, the last at
// 72500.
std::vector<int> regularBeats(int from, int to, int spacing)
{
    std::vector<int> beats;
    for (int b = from; b < to; b += spacing)
        beats.push_back(b);
    return beats;
}

} // namespace

// Takes recordings through the whole chain: stretch, review, suspects, result. The later runs each
// stop early for a different reason: too few intervals, a review left by its close box, or a lead
// whose file cannot be read.
TEST_F(HrvWindows, TheRoadFromTheBlockToItsMessages)
{
    // The recording written here has lead 1 and block 0 only, so these two choose its data.
    DisplayedLead = 1;
    CurrentBlock = 0;
    removeSavedAnalysis();

    // 60.5 s of beats every 960 samples with one early beat: two suspects to settle.
    std::vector<int> beats = regularBeats(500, 72600, 960);
    // Beat 30 comes 400 samples early, so the interval before it shrinks to 560 samples and the
    // one after it grows to 1360. Both are marked as suspects.
    beats[30] -= 400;
    ASSERT_TRUE(writeRecording(beats, 72600));
    {
        ModalScript script({{QStringLiteral("frmTrechoRR"),
                             [](QWidget *w) {
                                 // Only whole seconds are offered: 72600 / 1200 = 60.5 becomes
                                 // 1:00.
                                 EXPECT_EQ(frmTrechoRR->EditFim->text(), QStringLiteral("1:00"));
                                 w->close(); // the close box: the whole block
                             }},
                            {QStringLiteral("PlotaTrecho"),
                             [](QWidget *) {
                                 EXPECT_EQ(PlotaTrecho->ScrollBar1->maximum(), 60);
                                 PlotaTrecho->BtOk->click();
                             }},
                            {QStringLiteral("ConfirmaEdit"),
                             [](QWidget *) { ConfirmaEdit->BtIncluiRest->click(); }},
                            {QStringLiteral("AnaliseRR"), [](QWidget *w) { w->close(); }}});
        // Returns only after the last window has closed, so the workspace and the boxes can be
        // checked right after it.
        RunRRAnalysis(nullptr, 0);
        EXPECT_EQ(
            script.seen,
            (std::vector<QString> {QStringLiteral("frmTrechoRR"), QStringLiteral("PlotaTrecho"),
                                   QStringLiteral("ConfirmaEdit"), QStringLiteral("AnaliseRR")}));
    }
    const HrvWorkspace &ws = hrvWorkspace();
    EXPECT_EQ(ws.HrvSampleCount, 72000);
    // The stretch takes 72000 of the 72600 samples. Of the 76 beats the last one, at 72500, lies
    // beyond it, which leaves 75.
    EXPECT_EQ(ws.RPeakCount, 75);
    // The two suspects were answered with "include", so no interval is left out.
    EXPECT_EQ(IncludedIntervalCount(ws), ws.IntervalCount);
    EXPECT_TRUE(boxes.empty());

    // A stretch of 10 s has too few intervals.
    boxes.clear();
    {
        // There is no handler for AnaliseRR: if the result window came up in spite of the few
        // intervals, the script would report a failure.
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
    // From 0:20 to 0:30 is 10 * 1200 samples. The beats from 24500 to 35060 are 12, so there are
    // 11 intervals even before the two suspects are excluded.
    EXPECT_EQ(ws.HrvSampleCount, 12000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Foram detectados menos de 15 intervalos. N\u00e3o "
                             "\u00e9 poss\u00edvel fazer a an\u00e1lise"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Aviso"));

    // More than 30 minutes: the notice, then a review left by its close box ends the road.
    boxes.clear();
    // 2166664 samples are a little over 1805 seconds, just past the limit of 1800, so the block is
    // cut and the dialog offers 30:00.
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
    // Only the file of lead 1 was written, so opening lead 4 fails before any window is shown.
    DisplayedLead = 4;
    RunRRAnalysis(nullptr, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, uiText(204));
    // The lead is global and is put back for the tests after this one.
    DisplayedLead = 1;
    // Windows closed by the runs are deleted later through the event queue. Handling those events
    // here keeps them from lasting into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

const QString TooFewText = QStringLiteral("Foram detectados menos de 15 intervalos. N\u00e3o "
                                          "\u00e9 poss\u00edvel fazer a an\u00e1lise");
const QString FoundText
    = QStringLiteral("Foi encontrada uma an\u00e1lise salva e ela ser\u00e1 aberta.");

// n intervals of about 960 samples that vary with a slow and a fast wave; flags as given.
void analysisOf(int n, const std::map<int, uint8_t> &flags = {})
{
    // Fills the workspace as a finished detection would, without a recording. The result window
    // can then be tested by itself, and calling this again replaces the earlier analysis.
    HrvWorkspace &ws = hrvWorkspace();
    ws.RPeakCount = n + 1;
    ws.IntervalCount = n;
    int32_t at = 600;
    for (int i = 0; i <= n; ++i) {
        ws.RPeaks[i] = at;
        // At 1200 samples a second 960 samples are 800 ms. The two waves change each interval by
        // up to 85 samples, so the measures are not zero and depend on which intervals are
        // included.
        at += 960 + int32_t(60 * std::sin(i * 0.21) + 25 * std::sin(i * 1.9));
    }
    for (int i = 0; i < n; ++i) {
        ws.IntervalSamples[i] = ws.RPeaks[i + 1] - ws.RPeaks[i];
        ws.IntervalFlags[i] = 0;
    }
    for (const auto &[i, f] : flags)
        ws.IntervalFlags[i] = f;
    // The measures work on milliseconds, so these have to be renewed whenever the intervals in
    // samples change.
    ConvertIntervalsToMs(ws.IntervalSamples.get(), ws.IntervalMs.get(), n);
    ws.HrvSampleCount = at;
}

} // namespace

// Compares the result window with the measures worked out again from the same workspace, then
// tests the zoom of the spectrum, the limits of the comment and the outer size of the window.
TEST_F(HrvWindows, ResultWindowShowsTheAnalysis)
{
    removeSavedAnalysis();
    // The byte C9 is É in the header's 8-bit code page. The label must show it as that letter, so
    // the conversion is checked as well.
    platform::bytes::setField(ExamHeader.PatientName, "JOS\xc9 DA SILVA", true);
    platform::bytes::setField(ExamHeader.ExamDate, "020124", true);
    platform::bytes::setField(ExamHeader.LegacyExamNumber, "12345", true);
    // Blocks are counted from 0 inside the program and from 1 on the screen, so this one is shown
    // as 3.
    CurrentBlock = 2;
    analysisOf(300, {{7, 1}, {50, 2}});
    HrvWorkspace &ws = hrvWorkspace();
    // One sample short of 61 seconds. The shown time drops the fraction and stays at 1m 0s.
    ws.HrvSampleCount = 72000 + 1199;

    const QLocale before;
    // The numbers are formatted during activation, so the locale with the decimal comma must be
    // set before it. It can go back directly afterwards because the texts are made by then.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    TAnaliseRR *w = AnaliseRR;
    w->SavedMode = 0;
    w->FormActivate();
    QLocale::setDefault(before);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(w->BtEditaRR->text(), QStringLiteral("Voltar"));
    EXPECT_EQ(w->lbNome->text(), QStringLiteral("Nome: JOS\u00c9 DA SILVA"));
    EXPECT_EQ(w->lbData->text(), QStringLiteral("Data: 02/01/24"));
    EXPECT_EQ(w->lbExame->text(), QStringLiteral("Exame: 12345"));
    EXPECT_EQ(w->lbBloco->text(), QStringLiteral("Bloco: 3"));
    EXPECT_EQ(w->lbTempoGrav->text(), QStringLiteral("Tempo de An\u00e1lise: 1m 0s"));

    // The values of the included intervals, with the decimal comma.
    const TimeDomainResult t = TimeDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                             ws.IntervalFlags.get(), ws.IntervalCount);
    const FrequencyDomainResult f = FrequencyDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                                       ws.IntervalFlags.get(), ws.IntervalCount);
    // asprintf writes a point whatever the locale is, so the comma is put in here.
    auto comma = [](double v) { return QString::asprintf("%.3f", v).replace(u'.', u','); };
    // The numbers of the labels do not follow the order of the measures: RMSSD is in the seventh,
    // after the three frequency bands.
    EXPECT_EQ(w->StaticText1->text(), comma(t.sdnn));
    EXPECT_EQ(w->StaticText2->text(), comma(t.sdann));
    EXPECT_EQ(w->StaticText3->text(), comma(t.pnn50));
    EXPECT_EQ(w->StaticText7->text(), comma(t.rmssd));
    EXPECT_EQ(w->StaticText4->text(), comma(f.vlf));
    EXPECT_EQ(w->StaticText5->text(), comma(f.lf));
    EXPECT_EQ(w->StaticText6->text(), comma(f.hf));
    EXPECT_EQ(w->StaticText8->text(), comma(f.lf / f.hf));
    // Shows that the comma comes from the window itself and that the comparisons above were not
    // made on texts without one.
    EXPECT_TRUE(w->StaticText1->text().contains(u','));
    EXPECT_EQ(CurrentHrvResult.BlockNumber, 3);
    EXPECT_EQ(CurrentHrvResult.SampleCount, 73199);
    EXPECT_DOUBLE_EQ(CurrentHrvResult.LFHFRatio, f.lf / f.hf);

    // The histogram holds the included intervals; the chart is drawn.
    int total = 0;
    for (int32_t c : HistogramCounts)
        total += c;
    // 300 intervals less the two flagged ones. The suspect (2) is left out just like the excluded
    // (1): only flag 0 counts as included.
    EXPECT_EQ(total, 298);
    EXPECT_EQ(CurrentHrvResult.HistogramCounts, HistogramCounts);
    EXPECT_EQ(w->Image1->geometry(), QRect(543, 44, 425, 233));
    EXPECT_EQ(w->Image2->geometry(), QRect(543, 352, 425, 233));
    EXPECT_EQ(w->Image1->image().pixel(0, 0), 0xFF000000u); // the frame

    // The power spectrum's top and its zoom.
    EXPECT_EQ(PsdCount, int32_t(f.psd.size()));
    // The first scale is chosen from the spectrum itself; the two buttons then change it step by
    // step.
    EXPECT_EQ(PsdTop, AutoPsdTop(f.psd));
    const int32_t top = PsdTop;
    w->btDepMais->click();
    EXPECT_EQ(PsdTop, ZoomPsdIn(top));
    w->btDepMin->click();
    w->btDepMin->click();
    EXPECT_EQ(PsdTop, ZoomPsdOut(ZoomPsdOut(ZoomPsdIn(top))));
    // Zooming redraws the chart only and must not touch the numbers.
    EXPECT_EQ(w->StaticText1->text(), comma(t.sdnn)); // the values stay
    w->DrawPsdChart(PsdValues.data(), PsdCount, 0, 10);
    w->btDepMais->click();
    // 10 is the smallest top, so zooming in further leaves it there.
    EXPECT_EQ(PsdTop, 10);
    w->DrawPsdChart(PsdValues.data(), PsdCount, 0, 1000);
    w->btDepMais->click();
    // From 1000 one step in takes off 100.
    EXPECT_EQ(PsdTop, 900);

    // The comment keeps seven lines: a line break at the end of the seventh goes at once.
    w->Comentario->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    // The cursor has to be at the end, so that the inserted break would start an eighth line.
    w->Comentario->moveCursor(QTextCursor::End);
    w->Comentario->textCursor().insertText(QStringLiteral("\n"));
    EXPECT_EQ(w->Comentario->toPlainText(), QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    w->Comentario->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    EXPECT_EQ(w->Comentario->toPlainText(), QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    w->Comentario->setPlainText(QString(600, u'x'));
    // The characters are limited apart from the lines; one long line reaches this limit alone.
    EXPECT_EQ(w->Comentario->toPlainText().size(), CommentMaxChars);
    // A long line stays one line (no wrapping).
    EXPECT_EQ(w->Comentario->lineWrapMode(), QPlainTextEdit::NoWrap);

    // Shown: the outer size 1013 x 676 at the screen's corner.
    {
        ModalScript script({{QStringLiteral("AnaliseRR"), [](QWidget *x) {
                                 EXPECT_EQ(x->frameGeometry(), QRect(0, 0, 1013, 676));
                                 x->close();
                             }}});
        w->ShowModal();
        EXPECT_EQ(script.seen.size(), 1u);
    }
}

// Goes from the result back to the review three times. New flags are taken over only if the review
// is confirmed with at least 15 intervals; otherwise the flags and the shown values must be as
// they were before.
TEST_F(HrvWindows, VoltarGoesBackToTheReview)
{
    removeSavedAnalysis();
    TPlotaTrecho *review = reviewOf(100000, 960, {});
    ASSERT_EQ(review->PeakCount, 104);
    // 103 intervals have 104 peaks, the same as the review made above, so both agree on the
    // numbering.
    analysisOf(103); // varied intervals under the same review
    AnaliseRR->SavedMode = 0;
    AnaliseRR->FormActivate();
    const QString sdnn = AnaliseRR->StaticText1->text();
    const int32_t included = IncludedIntervalCount(hrvWorkspace());

    struct Case
    {
        const char *what;
        int keep; // intervals left included
        bool confirm;
        // Only whether this is empty matters; the text of the box is compared with TooFewText.
        const char *box;
        bool recomputed;
    };
    const Case cases[] = {
        {"fewer than 15 confirmed", 14, true, "too few", false},
        {"left without confirming", 20, false, "", false},
        {"fifty confirmed", 50, true, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // The review writes into these flags directly, so a copy is needed to tell whether they
        // were put back.
        const std::vector<uint8_t> before(hrvWorkspace().IntervalFlags.get(),
                                          hrvWorkspace().IntervalFlags.get() + 103);
        ModalScript script({{QStringLiteral("PlotaTrecho"), [&](QWidget *x) {
                                 // Excludes everything from interval keep on. The intervals before
                                 // it are still included, because the earlier cases were undone.
                                 for (int i = c.keep; i < 103; ++i)
                                     PlotaTrecho->Flags[i] = 1;
                                 if (c.confirm)
                                     PlotaTrecho->BtOkClick();
                                 else
                                     x->close();
                             }}});
        AnaliseRR->BtEditaRRClick();
        EXPECT_EQ(script.seen.size(), 1u);
        EXPECT_EQ(boxes.size(), *c.box ? 1u : 0u);
        if (*c.box) {
            EXPECT_EQ(boxes[0].text, TooFewText);
        }
        if (c.recomputed) {
            EXPECT_EQ(IncludedIntervalCount(hrvWorkspace()), c.keep);
            // With 50 of 103 varied intervals the deviation is a different number, so an unchanged
            // text would mean that nothing was computed again.
            EXPECT_NE(AnaliseRR->StaticText1->text(), sdnn);
        } else {
            // The values and the selection they came from stay.
            EXPECT_EQ(AnaliseRR->StaticText1->text(), sdnn);
            // The count and every single flag are checked, since a different choice of intervals
            // could have the same count.
            EXPECT_EQ(IncludedIntervalCount(hrvWorkspace()), included);
            EXPECT_TRUE(
                std::equal(before.begin(), before.end(), hrvWorkspace().IntervalFlags.get()));
        }
    }
}

// Saves a new analysis with a comment, opens it again through the next call and starts over from
// there. The saved one is shown in the window that already exists, while the new analysis gets a
// window of its own and the old one is deleted.
TEST_F(HrvWindows, SaveThenReopenThenReanalyse)
{
    DisplayedLead = 1;
    CurrentBlock = 0;
    removeSavedAnalysis();
    std::vector<int> beats = regularBeats(500, 72600, 960);
    // Moves the beats by up to 40 samples, so the saved values are not those of a perfectly
    // regular rhythm.
    for (std::size_t i = 0; i < beats.size(); ++i)
        beats[i] += int(40 * std::sin(double(i) * 0.7));
    beats[30] -= 400; // two suspects to settle
    ASSERT_TRUE(writeRecording(beats, 72600));
    const QString folder = examFolder();
    const QStringList comment = {QStringLiteral("primeira linha"), QStringLiteral("segunda")};

    // A new analysis, saved with its comment.
    QString values;
    // A QPointer turns null when its window is deleted, which is how the end of the first window
    // is seen later.
    QPointer<TAnaliseRR> first;
    {
        ModalScript script(
            {{QStringLiteral("frmTrechoRR"), [](QWidget *x) { x->close(); }},
             {QStringLiteral("PlotaTrecho"), [](QWidget *) { PlotaTrecho->BtOk->click(); }},
             {QStringLiteral("ConfirmaEdit"),
              [](QWidget *) { ConfirmaEdit->BtIncluiRest->click(); }},
             {QStringLiteral("AnaliseRR"), [&](QWidget *x) {
                  first = AnaliseRR;
                  EXPECT_EQ(AnaliseRR->SavedMode, 0);
                  AnaliseRR->Comentario->setPlainText(comment.join(u'\n'));
                  // Two values joined into one text, one from each kind of measure, to compare
                  // with the reopened window.
                  values = AnaliseRR->StaticText1->text() + AnaliseRR->StaticText5->text();
                  AnaliseRR->BtSalvar->click();
                  x->close();
              }}});
        RunRRAnalysis(nullptr, 0);
        ASSERT_EQ(script.seen.size(), 4u);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("A an\u00e1lise foi salva."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Aviso"));
    const int intervals = hrvWorkspace().IntervalCount;
    // Each line of the comment ends in CR CR LF in the file. Reading it back must give plain
    // single line breaks, as is checked when the analysis is reopened.
    EXPECT_EQ(testsupport::readFile(QDir(folder).filePath(CommentFileName)),
              QByteArray("primeira linha\r\r\nsegunda\r\r\n"));
    // The first line of the saved file is the number of intervals.
    EXPECT_TRUE(testsupport::readFile(QDir(folder).filePath(SavedAnalysisFileName))
                    .startsWith(QByteArray::number(intervals) + "\r\n"));

    // The next analysis of the exam offers it in the same window; "Reanalisar" runs the road
    // again, in a new window, and the saved one goes.
    boxes.clear();
    QPointer<TAnaliseRR> reanalysed;
    {
        ModalScript script(
            {{QStringLiteral("frmTrechoRR"), [](QWidget *x) { x->close(); }},
             {QStringLiteral("PlotaTrecho"), [](QWidget *) { PlotaTrecho->BtOk->click(); }},
             {QStringLiteral("ConfirmaEdit"),
              [](QWidget *) { ConfirmaEdit->BtIncluiRest->click(); }},
             {QStringLiteral("AnaliseRR"), [&](QWidget *x) {
                  // Both result windows have the same object name, so SavedMode tells the reopened
                  // one from the new one.
                  if (AnaliseRR->SavedMode == 1) {
                      EXPECT_EQ(AnaliseRR, first.data());
                      EXPECT_EQ(AnaliseRR->BtEditaRR->text(), QStringLiteral("Reanalisar"));
                      EXPECT_EQ(AnaliseRR->Comentario->toPlainText(), comment.join(u'\n'));
                      EXPECT_EQ(AnaliseRR->StaticText1->text() + AnaliseRR->StaticText5->text(),
                                values);
                      // The saved file gives no block number, so a dash is shown in its place.
                      EXPECT_EQ(AnaliseRR->lbBloco->text(), QStringLiteral("Bloco: -"));
                      // The length is not saved either. It is taken from the last R peak, which
                      // comes a little before the end of the stretch.
                      const int seconds
                          = hrvWorkspace().RPeaks[hrvWorkspace().RPeakCount - 1] / 1200;
                      EXPECT_EQ(AnaliseRR->lbTempoGrav->text(),
                                QStringLiteral("Tempo de An\u00e1lise: %1m %2s")
                                    .arg(seconds / 60)
                                    .arg(seconds % 60));
                      // Starts the whole chain again from inside the reopened window, so the
                      // windows that follow are answered by this same script.
                      AnaliseRR->BtEditaRR->click();
                  } else {
                      reanalysed = AnaliseRR;
                      x->close();
                  }
              }}});
        RunRRAnalysis(nullptr, 0);
        EXPECT_EQ(
            script.seen,
            (std::vector<QString> {QStringLiteral("AnaliseRR"), QStringLiteral("frmTrechoRR"),
                                   QStringLiteral("PlotaTrecho"), QStringLiteral("ConfirmaEdit"),
                                   QStringLiteral("AnaliseRR")}));
    }
    // One box only: the second pass through the chain does not offer the saved analysis again.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, FoundText);
    EXPECT_TRUE(reanalysed);
    EXPECT_EQ(AnaliseRR, reanalysed.data());
    // The old window is only marked for deletion so far; handling the deferred deletes makes the
    // pointer null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    removeSavedAnalysis();
}

// Opens saved files that hold too few included intervals or make no sense. The first kind still
// opens, without values; the second is reported and a new analysis follows. At the end, saving
// into a folder that has been removed must give a message and must not create the folder.
TEST_F(HrvWindows, SavedFilesThatAreShortOrHostile)
{
    DisplayedLead = 1;
    CurrentBlock = 0;
    ASSERT_TRUE(writeRecording(regularBeats(500, 72600, 960), 72600));
    const QString folder = examFolder();
    const QString savedPath = QDir(folder).filePath(SavedAnalysisFileName);

    // 20 intervals, 6 excluded: 14 included. It opens without values; "Reanalisar" still runs.
    QByteArray fourteen = "20\r\n";
    for (int i = 0; i < 20; ++i)
        fourteen += QByteArray::number(500 + i * 960) + (i < 6 ? "\r\n1\r\n" : "\r\n0\r\n");
    fourteen += QByteArray::number(500 + 20 * 960) + "\r\n";
    ASSERT_TRUE(testsupport::writeFile(savedPath, fourteen));
    {
        bool reanalysed = false;
        ModalScript script({{QStringLiteral("AnaliseRR"),
                             [&](QWidget *) {
                                 EXPECT_EQ(AnaliseRR->SavedMode, 1);
                                 EXPECT_EQ(AnaliseRR->StaticText1->text(), QString());
                                 EXPECT_EQ(AnaliseRR->StaticText8->text(), QString());
                                 // The empty texts go with a result marked as having no measures,
                                 // so nothing can take old numbers for this analysis.
                                 EXPECT_FALSE(CurrentHrvResult.HasMeasures);
                                 EXPECT_EQ(PsdCount, 0);
                                 AnaliseRR->BtEditaRR->click();
                             }},
                            {QStringLiteral("frmTrechoRR"),
                             [&](QWidget *x) {
                                 reanalysed = true;
                                 x->close();
                             }},
                            {QStringLiteral("PlotaTrecho"), [](QWidget *x) { x->close(); }}});
        RunRRAnalysis(nullptr, 0);
        EXPECT_TRUE(reanalysed);
    }
    // First the notice that a saved analysis was found, then the one about too few intervals. The
    // new analysis adds none, because its review is left by the close box.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, FoundText);
    EXPECT_EQ(boxes[1].text, TooFewText);

    // A file no station writes: said, then a new analysis.
    for (const QByteArray &hostile :
         {QByteArray("30000\r\n1\r\n"), QByteArray("2\r\n100\r\n0\r\n50\r\n0\r\n900\r\n"),
          QByteArray("1\r\n100\r\n7\r\n900\r\n"), QByteArray(4 << 20, '7')}) {
        boxes.clear();
        ASSERT_TRUE(testsupport::writeFile(savedPath, hostile));
        ModalScript script({{QStringLiteral("frmTrechoRR"), [](QWidget *x) { x->close(); }},
                            {QStringLiteral("PlotaTrecho"), [](QWidget *x) { x->close(); }}});
        RunRRAnalysis(nullptr, 0);
        // No result window comes up for the saved file; the chain begins at the stretch dialog as
        // for an exam with nothing saved.
        EXPECT_EQ(
            script.seen,
            (std::vector<QString> {QStringLiteral("frmTrechoRR"), QStringLiteral("PlotaTrecho")}));
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, FoundText);
        EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("A an\u00e1lise salva n\u00e3o")))
            << boxes[1].text.toStdString();
        // The message names the file, so the user can tell which one could not be read.
        EXPECT_TRUE(boxes[1].text.contains(SavedAnalysisFileName));
    }

    // "Reanalisar"'s road never offers the saved analysis; a missing exam folder is said.
    boxes.clear();
    {
        ModalScript script({{QStringLiteral("frmTrechoRR"), [](QWidget *x) { x->close(); }},
                            {QStringLiteral("PlotaTrecho"), [](QWidget *x) { x->close(); }}});
        // The second argument 1 skips the offer. The last unreadable file is still in the folder,
        // so the empty list of boxes shows that it was not even opened.
        RunRRAnalysis(nullptr, 1);
        EXPECT_EQ(script.seen.size(), 2u);
    }
    EXPECT_TRUE(boxes.empty());
    removeSavedAnalysis();
    // Has to come after removeSavedAnalysis, which would create the folder again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    analysisOf(30);
    AnaliseRR->SavedMode = 0;
    AnaliseRR->FormActivate();
    AnaliseRR->BtSalvarClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("A an\u00e1lise n\u00e3o foi salva")))
        << boxes[0].text.toStdString();
    // A failed save must leave the disk as it was and not make the exam folder by itself.
    EXPECT_FALSE(QDir(folder).exists());
    // Deletes the windows left over from the runs above before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
