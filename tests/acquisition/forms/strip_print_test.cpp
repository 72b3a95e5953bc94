// The lead strips of the capture page (F1 to F12) over the fake print backend: the print
// dialog before a sheet's first strip only, five strips to a sheet with the notice after the
// fifth, the strip dialog with its count and its early eject, a sheet printed before another
// job, and the strip's title taken from the capture's title box.
#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/forms/capture_windows.h"
#include "acquisition/forms/monitor12.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_aviso2.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_tira.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using reports::forms::FakePrintBackend;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

// Drives the real print code through PrintLeadStrip and checks what reaches the fake backend: open
// pages while a sheet fills, finished documents once it is sent. The forms live for the whole
// suite, while each test gets a new fake, a message box hook and reset globals. strip() answers
// the modal strip dialog from a timer, and boxTops() turns a recorded page into strip positions to
// compare. StripBatchCount ties the steps together: it grows with each strip kept on the sheet and
// returns to 0 when the sheet goes out, so the order of the strip() calls matters.
bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more after the loop, so a condition met during the last round of events still
    // counts even when the time has run out.
    return done();
}

// Tops of the strip boxes drawn on a page.
std::vector<int> boxTops(const RecordingCanvas &page)
{
    // Only a rectangle with exactly this left edge, width and height counts as a strip box; other
    // rectangles on the page are passed over. The tops keep drawing order, so a comparison also
    // checks the sequence of the strips.
    std::vector<int> tops;
    for (const CanvasCall *c : page.callsOf(CanvasCall::Kind::Rectangle))
        if (c->rect.left() == 1190 && c->rect.width() == 18780 && c->rect.height() == 4000)
            tops.push_back(c->rect.top());
    return tops;
}

class StripPrint : public ::testing::Test
{
protected:
    // Shared by all the tests of the suite, so whatever a test changes on a form stays changed for
    // the next one unless SetUp, TearDown or the test itself puts it back.
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite()
    {
        reports::forms::setPrintBackend(nullptr);
        forms.reset();
    }

    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        ConfigRecord = {};
        platform::bytes::setField(ConfigRecord.VersionText, "V6.5");
        platform::bytes::setField(ConfigRecord.TradeName, "CLINICA CENTRAL");
        ConfigRecord.WindowType = 1;
        reports::resetPageLayout();
        // The batch count is global: left above 0 by an earlier test, it would make the first
        // strip here look like a later one of an open sheet.
        StripBatchCount = 0;
        ExamHeader = {};
        platform::bytes::setField(ExamHeader.GainText, " N ");
        ClearSampleRing();
        WriteIndex = 0;
        CaptureSpeed50 = 0;
        CaptureOffsetRows = 4200;
        CaptureSaved = 1; // stored already: the store-first rule has nothing to do
        ExamSource = 1;
        RecordingState = 0;
        for (auto &c : CursorPositions)
            c = CursorUnset;
        auto owned = std::make_unique<FakePrintBackend>();
        // Taken before the move, because the backend is owned elsewhere afterwards. The pointer is
        // good only while that backend stays installed.
        fake = owned.get();
        reports::forms::setPrintBackend(std::move(owned));
        boxes.clear();
        // Answers every message box with OK, so none waits for a user, and keeps its text so that
        // a test can require that none came up.
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back(text);
            return int(platform::ui::mrOk);
        });
        Monitor12->edCapTitulo->setEditText(QStringLiteral("Eletrocardiograma"));
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to go before the fixture does.
        platform::ui::setMessageBoxHook({});
        // The notice and its timer outlive the test with the shared forms; a timer left running
        // could fire in the middle of the next one.
        Monitor12->tmrAviso2->stop();
        frmAviso2->hide();
        reports::forms::setPrintBackend(nullptr);
        StripBatchCount = 0;
        root.reset();
    }

    // F(lead + 1), answering frmTira with button when it shows; returns whether it showed and
    // keeps the count it read.
    bool strip(int lead, QPushButton *button = nullptr)
    {
        bool shown = false;
        auto *timer = new QTimer;
        // PrintLeadStrip does not return while the dialog is up, so the click has to come from a
        // timer served by the dialog's own event loop. It looks every 5 ms and stops after one
        // answer.
        QObject::connect(timer, &QTimer::timeout, timer, [&, timer, button] {
            if (!frmTira->isVisible())
                return;
            shown = true;
            // Read before the click closes the dialog. When no dialog shows, the text of the
            // previous one remains.
            tiraText = frmTira->lblNTiras->text();
            (button ? button : frmTira->btOK)->click();
            timer->stop();
        });
        timer->start(5);
        PrintLeadStrip(Monitor12, lead);
        // Ends the polling before the locals captured by reference go out of scope, also when the
        // dialog never appeared.
        delete timer;
        return shown;
    }

    int dialogs() const { return int(fake->log.count(QStringLiteral("dialog"))); }

    std::unique_ptr<testsupport::TempRoot> root;
    FakePrintBackend *fake = nullptr;
    std::vector<QString> boxes;
    QString tiraText;
};

} // namespace

TEST_F(StripPrint, FiveStripsToASheetTheNoticeAfterTheFifthAndTheSixthAsksAgain)
{
    WriteIndex = 5000;
    CaptureSpeed50 = 1;
    CaptureOffsetRows = 9000;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(strip(n));
        EXPECT_EQ(StripBatchCount, n + 1);
        EXPECT_EQ(dialogs(), 1); // only before the sheet's first strip
        EXPECT_FALSE(frmAviso2->isVisible());
        if (n == 0) {
            EXPECT_EQ(tiraText,
                      QStringLiteral("1 de 5 tiras da folha j\u00e1 est\u00e3o "
                                     "preparadas para impress\u00e3o"));
        }
    }
    // The sum is 13932, past the end at 13440, so this start lies beyond the wrap: 13932 - 13440 =
    // 492.
    EXPECT_EQ(frmReport->FirstSample, 492); // (5000 + 8932) mod 13440
    EXPECT_TRUE(fake->documents.empty());

    EXPECT_FALSE(strip(4)); // the fifth sends the sheet: the notice instead of the dialog
    EXPECT_EQ(StripBatchCount, 0);
    ASSERT_EQ(fake->documents.size(), 1u);
    ASSERT_EQ(fake->documents[0].size(), 1u);
    // Each box starts 5000 below the one before: with a height of 4000, that leaves 1000 between
    // strips.
    EXPECT_EQ(boxTops(*fake->documents[0][0]),
              (std::vector<int> {2800, 7800, 12800, 17800, 22800}));
    EXPECT_TRUE(frmAviso2->isVisible());
    EXPECT_EQ(frmAviso2->windowTitle(), QStringLiteral("AVISO"));
    EXPECT_EQ(frmAviso2->Label1->text(), QStringLiteral("Folha preenchida."));
    EXPECT_TRUE(Monitor12->tmrAviso2->isActive());
    // Nobody closes the notice here: it must vanish by its timer within 6 seconds, and the timer
    // must then be off.
    EXPECT_TRUE(pumpUntil([] { return !frmAviso2->isVisible(); }, 6000));
    EXPECT_FALSE(Monitor12->tmrAviso2->isActive());

    EXPECT_TRUE(strip(5));
    EXPECT_EQ(dialogs(), 2);
    EXPECT_TRUE(fake->documentOpen());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StripPrint, EjectSendsTheSheetAndTheNextStripStartsANewOneWithTheHeader)
{
    EXPECT_TRUE(strip(0));
    EXPECT_TRUE(strip(1, frmTira->btEjetar));
    EXPECT_EQ(StripBatchCount, 0);
    ASSERT_EQ(fake->documents.size(), 1u);
    EXPECT_EQ(boxTops(*fake->documents[0][0]), (std::vector<int> {2800, 7800}));
    EXPECT_TRUE(frmAviso2->isVisible());
    EXPECT_TRUE(Monitor12->tmrAviso2->isActive());

    // Without a sheet the eject does nothing.
    frmAviso2->hide();
    // Called directly, since the dialog is not showing; the count is already 0 after the eject
    // above.
    frmTira->btEjetarClick();
    EXPECT_FALSE(frmAviso2->isVisible());
    EXPECT_EQ(fake->documents.size(), 1u);

    EXPECT_TRUE(strip(2));
    EXPECT_EQ(dialogs(), 2);
    ASSERT_TRUE(fake->documentOpen());
    const RecordingCanvas &page = *fake->openPages.back();
    // A single box at 2800 shows that the position started over; carried on from the ejected
    // sheet, it would be at 12800.
    EXPECT_EQ(boxTops(page), (std::vector<int> {2800}));
    EXPECT_NE(page.findText(QStringLiteral("CLINICA CENTRAL")), nullptr);
    EXPECT_NE(page.findText(QStringLiteral("TALMO V6.5")), nullptr);
}

TEST_F(StripPrint, AnOpenSheetIsPrintedBeforeTheNextJob)
{
    // A stub page with one known text makes the second job easy to tell from the strip sheet.
    frmReport->PageRoutines[int(TfrmReport::PrintJobKind::TwelveLead12x1)]
        = [](reports::render::PageCanvas &canvas, QString *) {
              canvas.textOut(0, 0, QStringLiteral("12 x 1"));
              return true;
          };
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(strip(n));
    EXPECT_TRUE(frmReport->PrintTwelveLead12x1(4200));
    EXPECT_EQ(StripBatchCount, 0);
    // Document 0 is the unfinished sheet with its three strips, document 1 the new job, which must
    // hold no strip box.
    ASSERT_EQ(fake->documents.size(), 2u);
    EXPECT_EQ(boxTops(*fake->documents[0][0]), (std::vector<int> {2800, 7800, 12800}));
    EXPECT_NE(fake->documents[1][0]->findText(QStringLiteral("12 x 1")), nullptr);
    EXPECT_TRUE(boxTops(*fake->documents[1][0]).empty());
    // The form is shared by the suite, so the real drawing routine goes back in place of the stub.
    frmReport->PageRoutines[int(TfrmReport::PrintJobKind::TwelveLead12x1)]
        = [](reports::render::PageCanvas &canvas, QString *e) {
              return frmReport->DrawTwelveLead12x1Page(canvas, e);
          };
}

TEST_F(StripPrint, LaterStripsBringTheTitleOfTheTitleBoxAndACancelPrintsNothing)
{
    // An empty copy count stands for a cancelled print dialog: no strip is counted and no document
    // is left open.
    fake->dialogCopies = std::nullopt;
    EXPECT_FALSE(strip(0));
    EXPECT_EQ(StripBatchCount, 0);
    EXPECT_FALSE(fake->documentOpen());

    fake->dialogCopies = 1;
    EXPECT_TRUE(strip(0));
    Monitor12->edCapTitulo->setEditText(QStringLiteral("Dor precordial"));
    EXPECT_TRUE(strip(1));
    EXPECT_EQ(platform::bytes::fieldToQString(ExamHeader.StretchTitle),
              QStringLiteral("Dor precordial"));
    const CanvasCall *title = fake->openPages.back()->findText(QStringLiteral("Dor precordial"));
    ASSERT_NE(title, nullptr);
    // The second strip's box starts at 7800 and its title 500 above it, at 7300, so the new title
    // belongs to that strip and not to the first.
    EXPECT_EQ(title->rect.top(), 7800 - 500);
}
