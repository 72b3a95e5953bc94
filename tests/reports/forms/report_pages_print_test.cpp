// The pages of the report windows printed through the fake backend: the copies of a window's
// "Imprimir", the report window's print and its page, the phrase list's pages and footers and
// what the phrase window keeps while its list prints.
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_cartao.h"
#include "reports/forms/frm_frases.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "reports/phrases.h"
#include "reports/render/card_strips.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

using reports::forms::FakePrintBackend;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

// Each test gets its own data root, cleared global records and a fake print backend that keeps
// every printed document as recorded canvases, one per page. Tests press the windows' print
// buttons and then read those canvases.
class ReportPagesPrint : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite()
    {
        reports::forms::setPrintBackend(nullptr);
        forms.reset();
    }

    void SetUp() override
    {
        // Made before anything is saved or read, so that phrases and lists land in a folder of
        // this test alone.
        root = std::make_unique<testsupport::TempRoot>();
        ASSERT_TRUE(QDir(root->path()).mkpath(QStringLiteral("CONFIG")));
        // These records are globals and would carry one test's settings into the next.
        ConfigRecord = {};
        ReportRecord = {};
        reports::resetPageLayout();
        StripBatchCount = 0;
        auto owned = std::make_unique<FakePrintBackend>();
        // The raw pointer is taken before the move, since owned is null afterwards. The backend
        // belongs to the print module from then on.
        fake = owned.get();
        reports::forms::setPrintBackend(std::move(owned));
        // Answers OK without a user and keeps the caption and text as one string. Cleared in
        // TearDown because it holds this.
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back(caption + QStringLiteral(": ") + text);
            return int(platform::ui::mrOk);
        });
    }
    void TearDown() override
    {
        platform::ui::setMessageBoxHook({});
        // After this the fake is no longer the backend, and the pointer to it must not be used.
        reports::forms::setPrintBackend(nullptr);
        StripBatchCount = 0;
    }

    // n phrases "F01".."Fnn" of three short lines each, listed in the phrase window.
    void phrases(int n)
    {
        // Activated before the saves and again after them, the second time so that the list box
        // shows the new phrases.
        frmFrases->FormActivate();
        for (int i = 1; i <= n; ++i) {
            bool existed = false;
            // A failed ASSERT leaves just this helper, not the test, which is why callers wrap it
            // in ASSERT_NO_FATAL_FAILURE. The number is padded to two digits: 7 gives "F07", so
            // name order matches number order up to 99.
            ASSERT_TRUE(reports::savePhrase(
                QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("linha um %1\nlinha dois\nlinha tr\u00EAs").arg(i), &existed));
        }
        frmFrases->FormActivate();
        // An exact count, so phrases left by an earlier case fail here rather than as a puzzling
        // page count.
        ASSERT_EQ(frmFrases->lbFrases->count(), n);
    }

    // Per page of the one document printed: the identifiers and whether it has a footer.
    struct Page
    {
        int identifiers = 0;
        bool footer = false;
    };
    // Summarises the recorded text calls page by page. Anything but exactly one document gives an
    // empty vector, which fails the callers' size check.
    std::vector<Page> pages() const
    {
        std::vector<Page> out;
        if (fake->documents.size() != 1)
            return out;
        for (const auto &page : fake->documents[0]) {
            Page p;
            for (const CanvasCall *c : page->callsOf(CanvasCall::Kind::Text)) {
                // An identifier stands at the left margin, 1200, and ends in a colon. Phrase lines
                // are indented by 1500, so they are not counted.
                if (c->rect.left() == 1200 && c->text.endsWith(u':'))
                    ++p.identifiers;
                if (c->text.startsWith(QStringLiteral("TALMO")))
                    p.footer = true;
            }
            out.push_back(p);
        }
        return out;
    }

    // Held by pointer so that a test can replace the data root halfway through.
    std::unique_ptr<testsupport::TempRoot> root;
    // Not owned; valid from SetUp until TearDown takes the backend away.
    FakePrintBackend *fake = nullptr;
    // Never cleared by hand: the test framework builds a new fixture object for each test.
    std::vector<QString> boxes;
};

TEST_F(ReportPagesPrint, CopiesAreSeparateDocuments)
{
    struct Case
    {
        // What the print dialog answers: a number of copies, or nothing when it is cancelled.
        std::optional<int> dialog;
        std::size_t documents;
    };
    // Zero copies still prints one, and a cancelled dialog prints none.
    const Case cases[] = {{3, 3}, {1, 1}, {0, 1}, {std::nullopt, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog.value_or(-1));
        fake->documents.clear();
        fake->dialogCopies = c.dialog;
        int jobs = 0;
        // The job runs once per copy and each run opens a document of its own, so jobs and
        // documents must agree: 3 copies give 3 and 3.
        frmReport->PrintCopies(nullptr, [&] {
            ++jobs;
            return frmReport->PrintReportPage();
        });
        EXPECT_EQ(fake->documents.size(), c.documents);
        EXPECT_EQ(std::size_t(jobs), c.documents);
    }
    // A failing copy ends the series: its error is shown once.
    fake->documents.clear();
    fake->dialogCopies = 3;
    fake->refuseBegin = true;
    int jobs = 0;
    EXPECT_FALSE(frmReport->PrintCopies(nullptr, [&] {
        ++jobs;
        return frmReport->PrintReportPage();
    }));
    // Three copies were asked for, but the first refusal stops the loop. The single box also shows
    // that the cases above raised none.
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(boxes.size(), 1U);
}

TEST_F(ReportPagesPrint, ReportWindowPrintsTheReportPage)
{
    ReportFilePath = root->file(QStringLiteral("EXAME.REP"));
    frmLaudo->FormActivate();
    // The text is put into the editor alone, so finding it on the page shows that printing takes
    // what is on screen.
    frmLaudo->mmConCom->setPlainText(QStringLiteral("Ritmo sinusal.\nECG normal."));
    fake->dialogCopies = 2;
    frmLaudo->btImprimeClick();
    ASSERT_EQ(fake->documents.size(), 2U);
    // The second of the two copies is examined, to show that a later copy is complete too.
    const RecordingCanvas &page = *fake->documents[1].at(0);
    EXPECT_TRUE(page.findText(QStringLiteral("ECG normal.")));
    EXPECT_TRUE(page.findText(QStringLiteral("Dados Pessoais")));
    // The printer's canvas gets no preview outline.
    for (const CanvasCall *r : page.callsOf(CanvasCall::Kind::Rectangle))
        EXPECT_NE(r->rect.topLeft(), QPoint(1, 1));
    // The streamed part is evaluated only on failure, so front() is not reached while the list is
    // empty.
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
}

TEST_F(ReportPagesPrint, PhraseListPagesEndAfterFiftySevenLines)
{
    struct Case
    {
        int phrases;
        // Identifiers expected on each page; the length of the vector is the number of pages.
        std::vector<int> perPage;
    };
    // 5 lines a phrase: the twelfth brings the count past 57. 24 phrases fill two pages exactly:
    // no third page follows.
    const Case cases[] = {{20, {12, 8}}, {24, {12, 12}}, {12, {12}}, {3, {3}}};
    // Eleven phrases make 55 lines and leave room for another, and the twelfth makes 60 and ends
    // the page. So 20 phrases split into 12 and 8.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phrases);
        ASSERT_NO_FATAL_FAILURE(phrases(c.phrases));
        fake->documents.clear();
        frmFrases->btImprimirClick();
        const std::vector<Page> got = pages();
        // Must stop the test on a mismatch, because the loop below indexes both vectors with the
        // same p.
        ASSERT_EQ(got.size(), c.perPage.size());
        for (std::size_t p = 0; p < got.size(); ++p) {
            EXPECT_EQ(got[p].identifiers, c.perPage[p]) << "page " << p;
            EXPECT_TRUE(got[p].footer) << "page " << p;
        }
        // Clean up for the next case.
        for (int i = 1; i <= c.phrases; ++i)
            ASSERT_TRUE(
                reports::deletePhrase(QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0'))));
    }
}

TEST_F(ReportPagesPrint, PhraseListShowsThreeLinesAndLeavesTheWindowAlone)
{
    ASSERT_NO_FATAL_FAILURE(phrases(2));
    bool existed = false;
    ASSERT_TRUE(reports::savePhrase(QStringLiteral("LONGA"),
                                    QStringLiteral("um\ndois\ntr\u00EAs\nquatro"), &existed));
    // The list is reloaded so that LONGA, saved after the helper's own refresh, is in it.
    frmFrases->FormActivate();
    // The user is editing a phrase of their own when the list prints.
    frmFrases->edIdentFrase->setText(QStringLiteral("NOVA"));
    frmFrases->mmFrase->setPlainText(QStringLiteral("texto em edi\u00E7\u00E3o"));
    frmFrases->btImprimirClick();
    ASSERT_EQ(fake->documents.size(), 1U);
    const RecordingCanvas &page = *fake->documents[0].at(0);
    const CanvasCall *id = page.findText(QStringLiteral("LONGA:"));
    ASSERT_NE(id, nullptr);
    const CanvasCall *third = nullptr;
    // Compared for the whole text, because the F phrases end in a longer line that contains the
    // same word.
    for (const CanvasCall *c : page.callsOf(CanvasCall::Kind::Text))
        if (c->text == QStringLiteral("tr\u00EAs"))
            third = c;
    ASSERT_NE(third, nullptr);
    // The third line sits 1500 right of the identifier and three steps of 400 below it, so the
    // first line is one step under the identifier, not beside it.
    EXPECT_EQ(third->rect.topLeft(), QPoint(1200 + 1500, id->rect.top() + 3 * 400));
    EXPECT_FALSE(page.findText(QStringLiteral("quatro")));
    EXPECT_EQ(id->state.fontHeight, 360);
    // Printing walks through other phrases, yet the half-typed name and text must survive it.
    EXPECT_EQ(frmFrases->edIdentFrase->text(), QStringLiteral("NOVA"));
    EXPECT_EQ(frmFrases->mmFrase->toPlainText(), QStringLiteral("texto em edi\u00E7\u00E3o"));
}

// The card's referrer list: a new data root has none, which is said nowhere; a list that is
// there and cannot be read is logged; a readable one fills the box.
TEST_F(ReportPagesPrint, CardReferrerListIsLoggedOnlyWhenItCannotBeRead)
{
    // Static because a Qt message handler is a plain function pointer, so the lambda cannot
    // capture a local.
    static QStringList logged;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
              // Messages that do not name the list file are dropped, so unrelated logging cannot
              // sway the result.
              if (message.contains(QStringLiteral("INDICA.TXT")))
                  logged.append(message);
          });
    struct Case
    {
        const char *name;
        std::function<bool(const QDir &)> prepare;
        int entries;
        bool said;
    };
    const Case cases[] = {
        {"missing", [](const QDir &) { return true; }, 0, false},
        {"unreadable",
         [](const QDir &config) { return config.mkdir(QStringLiteral("INDICA.TXT")); }, 0, true},
        {"readable",
         [](const QDir &config) {
             // Two lines with CRLF ends give two entries: the final line end must not add an empty
             // third.
             return testsupport::writeFile(config.filePath(QStringLiteral("INDICA.TXT")),
                                           "Dr. Um\r\nDr. Dois\r\n");
         },
         2, false},
    };
    // Kept and put back after the loop, so that later tests still reach the suite's card window
    // and not a local one already destroyed.
    TfrmCartao *const program = frmCartao;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A plain assignment would build the new root before destroying the old one, whose cleanup
        // would then run last.
        root.reset(); // the root before it comes back first
        root = std::make_unique<testsupport::TempRoot>();
        QDir config(root->path());
        ASSERT_TRUE(config.mkpath(QStringLiteral("CONFIG")));
        ASSERT_TRUE(config.cd(QStringLiteral("CONFIG")));
        ASSERT_TRUE(c.prepare(config));
        logged.clear();
        {
            // The list is filled by the constructor, so a new window is needed for each case; the
            // suite's own was built before these files existed.
            TfrmCartao card;
            EXPECT_EQ(card.cbIndicacao->count(), c.entries);
        }
        EXPECT_EQ(!logged.isEmpty(), c.said) << logged.join(u'|').toStdString();
    }
    frmCartao = program;
    qInstallMessageHandler(previous);
}

TEST_F(ReportPagesPrint, CardWindowTakesTheExamAndPrintsItsCopies)
{
    ExamHeader = {};
    platform::bytes::setField(ExamHeader.PatientName, "ANA LIMA");
    platform::bytes::setField(ExamHeader.Address, "Rua A, 1");
    platform::bytes::setField(ExamHeader.City, "Santos");
    platform::bytes::setField(ExamHeader.State, "SP");
    platform::bytes::setField(ExamHeader.ExamDate, "160726");
    platform::bytes::setField(ExamHeader.Referrer, ".Paulo");
    frmCartao->edTelMed->setText(QStringLiteral("1234-5678"));
    // Set to a wrong value first, so the check below proves that activation writes the start.
    CardUpperStart = 0;
    frmCartao->FormActivate();
    EXPECT_EQ(CardUpperStart, 9120);
    EXPECT_EQ(CardLowerStart, 5696);
    // Both maxima lie 3520 above their starting positions: 9120 + 3520 = 12640 and 5696 + 3520 =
    // 9216.
    EXPECT_EQ(frmCartao->sbSup->maximum(), 12640);
    EXPECT_EQ(frmCartao->sbInf->maximum(), 9216);
    EXPECT_EQ(frmCartao->edPaciente->text(), QStringLiteral("ANA LIMA"));
    EXPECT_EQ(frmCartao->edEndereco->text(), QStringLiteral("Rua A, 1      Santos  SP"));
    EXPECT_EQ(frmCartao->edTelMed->text(), QStringLiteral("1234-5678")); // kept for the run
    // Moving the scroll bar must reach the global start. 10000 is below the maximum, so it is not
    // clamped.
    frmCartao->sbSup->setValue(10000);
    EXPECT_EQ(CardUpperStart, 10000);

    struct Case
    {
        std::optional<int> dialog;
        std::size_t documents;
    };
    const Case cases[] = {{3, 3}, {1, 1}, {0, 1}, {std::nullopt, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog.value_or(-1));
        fake->documents.clear();
        fake->dialogCopies = c.dialog;
        frmCartao->btImprimirClick();
        ASSERT_EQ(fake->documents.size(), c.documents);
        for (const auto &document : fake->documents) {
            // Every copy is a document of one page holding the full card, including the phone
            // number typed in the window.
            ASSERT_EQ(document.size(), 1U);
            EXPECT_TRUE(document[0]->findText(QStringLiteral("ANA LIMA")));
            EXPECT_TRUE(document[0]->findText(QStringLiteral("1234-5678")));
            // The stored ".Paulo" is printed with "Dr" before its dot, and the stored date 160726
            // below gets slashes.
            EXPECT_TRUE(document[0]->findText(QStringLiteral("Dr.Paulo")));
            EXPECT_TRUE(document[0]->findText(QStringLiteral("16/07/26")));
        }
    }
    EXPECT_TRUE(boxes.empty());
}

} // namespace
