// The recording page and the review page of the monitoring window: a recording made on the
// simulated device with its marks, interruption and end; and the review of a fixture recording
// walked page by page, block by block and mark by mark, with the selection, a capture from a
// mark and the end of the review of an exam opened from the list.
#include "acquisition/capture_rules.h"
#include "acquisition/forms/frm_auxilio.h"
#include "acquisition/recording_folder.h"
#include "acquisition/recording_review.h"
#include "acquisition/render/capture_views.h"
#include "platform/ui/trace_view.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"
#include "store/forms/store_writers.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace station;
using platform::ui::mrOk;

namespace {

constexpr int PageSamples = RecordingPageBytes / 2;
const QString SyntheticMark
    = QStringLiteral(" - SIMULADOR: ECG sint\u00e9tico, n\u00e3o \u00e9 do paciente");

class RecordingPages : public ExamStation
{
protected:
    static void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(Monitor12->btFimGrav, &press);
    }

    // The y of the displayed lead's trace in column x between two rows (-1: none).
    static int traceY(int x, int top, int bottom)
    {
        const QImage &image = Monitor12->imDraw->image();
        const QRgb rgb = acquisition::rgbFromColour(LeadColourTable[DisplayedLead]);
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            if (image.pixel(x, y) == rgb)
                return y;
        return -1;
    }

    // Lead 1 of the fixture holds 30 x the page's number (1-based over the files) until the
    // block-end marker; lead 0 holds the negated values.
    static int16_t fixtureValue(int page) { return int16_t(30 * page); }

    // Two blocks: block 0 of 3 pages (its samples end 30000 samples into page 3), block 1 of 2
    // full pages. Marks F1 in page 2 of block 0 and F3 in page 2 of block 1.
    void writeFixtureRecording()
    {
        const QByteArray name = ExamFolderName();
        const QString folder = QDir(place("GRAVACOES")).filePath(platform::bytes::fromCp1252(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const int pages = 5;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            QByteArray bytes(qsizetype(pages) * RecordingPageBytes, '\0');
            auto *s = reinterpret_cast<int16_t *>(bytes.data());
            for (int page = 1; page <= pages; ++page) {
                for (int i = 0; i < PageSamples; ++i) {
                    const int at = (page - 1) * PageSamples + i;
                    if (page == 3 && i >= 30000) {
                        if (ch < LeadCount && i == 30000)
                            s[at] = -32000;
                        else if (ch < LeadCount && i == 30001)
                            s[at] = 32000;
                        continue; // padding stays zero
                    }
                    const int16_t v = ch == StatusChannel ? 0 : fixtureValue(page);
                    s[at] = ch == 0 ? int16_t(-v) : (ch == 1 ? v : int16_t(v / 2));
                }
            }
            ASSERT_TRUE(testsupport::writeFile(
                QDir(folder).filePath(store::recordingSampleFileName(ch)), bytes));
        }
        std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
        std::memset(RecordingMarks, 0, sizeof RecordingMarks);
        RecordingBlocks[0].Pages = 3;
        RecordingBlocks[0].Clock = 1000;
        RecordingBlocks[1].Pages = 2;
        RecordingBlocks[1].Clock = 1000 + 600000; // ten minutes later
        RecordingMarks[0] = {1, 0, {}, {}};
        RecordingMarks[0].Page = 2;
        RecordingMarks[0].Offset = RecordingPageBytes + 2 * 10000;
        RecordingMarks[1] = {3, 1, {}, {}};
        RecordingMarks[1].Page = 2;
        RecordingMarks[1].Offset = 4 * RecordingPageBytes + 2 * 20000;
        platform::bytes::setField(RecordingFolderName,
                                  std::string_view(name.constData(), std::size_t(name.size())),
                                  true);
        ASSERT_TRUE(OpenRecordingFilesForReading({}));
    }
};

} // namespace

TEST_F(RecordingPages, ReviewWalksPagesBlocksAndMarks)
{
    // The settings file as saved: the review takes the recording's mark texts over them and
    // gives them back when it ends.
    platform::bytes::setField(ConfigRecord.MarkTexts[0], "Saved F1", true);
    ASSERT_TRUE(SaveConfigRecord());
    platform::bytes::setField(ConfigRecord.MarkTexts[0], "Dor", true);
    platform::bytes::setField(ConfigRecord.MarkTexts[2], "Tontura", true);
    writeFixtureRecording();
    TMonitor12::Running = 0;
    RecordingState = 2;
    ExamSource = 1; // an exam opened from the list: its local copy goes with the review
    DisplayedLead = 1;
    Zoom = 1;
    Sensitivity = 1;

    const int spp = ScreenGeometryFor(ScreenClass).samplesPerPixel;
    const int gain = 2;
    int closedOn = -1;
    QTimer::singleShot(0, Monitor12, [&] {
        ASSERT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageAnalisaGrav));
        ASSERT_EQ(ConfigRecord.WindowType, 2);
        EXPECT_FALSE(Monitor12->windowTitle().contains(QStringLiteral("SIMULADOR")))
            << "an exam opened from the list may come from any station";
        const int h = ReviewRowHeight(1);
        const int mid = CellHeight / 20;
        auto expectPage = [&](int page, const char *where) {
            const int y = traceY(100, 0, h);
            EXPECT_NEAR(y, mid - fixtureValue(page) * gain / spp, 1) << where;
        };
        expectPage(1, "start");
        EXPECT_EQ(Monitor12->pnTSelec->text(), QStringLiteral("00:00:00"));
        EXPECT_TRUE(Monitor12->pnTSelec->isVisible());

        // Page by page: the time counts 83 s a page; page 3 stops at the block end.
        Monitor12->btAvancaPaginaClick();
        EXPECT_EQ(ReviewPage, 2);
        expectPage(2, "page 2");
        EXPECT_EQ(Monitor12->pnTSelec->text(), QStringLiteral("00:01:23"));
        Monitor12->btAvancaPaginaClick();
        EXPECT_EQ(ReviewPage, 3);
        expectPage(3, "page 3");
        const int endRow = 30000 / ReviewRowSamples; // row 3
        const int endColumn = (30000 - endRow * ReviewRowSamples) / spp;
        EXPECT_NE(traceY(endColumn - 2, endRow * h, (endRow + 1) * h), -1);
        EXPECT_EQ(traceY(endColumn + 2, endRow * h, (endRow + 1) * h), -1);
        EXPECT_EQ(traceY(100, (endRow + 1) * h, (endRow + 2) * h), -1);
        Monitor12->btAvancaPaginaClick(); // the next block
        EXPECT_EQ(CurrentBlock, 1);
        EXPECT_EQ(ReviewPage, 1);
        EXPECT_EQ(ReviewPageOffset, 3 * RecordingPageBytes);
        expectPage(4, "block 1");
        Monitor12->btAvancaPaginaClick();
        Monitor12->btAvancaPaginaClick(); // the last page: nothing more
        EXPECT_EQ(ReviewPage, 2);
        Monitor12->btRecuaPaginaClick();
        Monitor12->btRecuaPaginaClick(); // back into block 0's last page
        EXPECT_EQ(CurrentBlock, 0);
        EXPECT_EQ(ReviewPage, 3);

        // Block by block.
        Monitor12->btAvancaBlocoClick();
        EXPECT_EQ(CurrentBlock, 1);
        EXPECT_EQ(ReviewPage, 1);
        Monitor12->btAvancaBlocoClick(); // no third block
        EXPECT_EQ(CurrentBlock, 1);
        Monitor12->btRecuaBlocoClick();
        EXPECT_EQ(CurrentBlock, 0);
        EXPECT_EQ(SelectionOffset, 0);

        // Mark by mark, with the mark's text.
        Monitor12->btProximaMarcaClick();
        EXPECT_EQ(MarkCount, 0);
        EXPECT_EQ(ReviewPage, 2);
        EXPECT_EQ(SelectionOffset, RecordingPageBytes + 20000);
        EXPECT_EQ(Monitor12->lbTextoMarca->text(), QStringLiteral("Dor"));
        Monitor12->btProximaMarcaClick();
        EXPECT_EQ(CurrentBlock, 1);
        EXPECT_EQ(Monitor12->lbTextoMarca->text(), QStringLiteral("Tontura"));
        Monitor12->btProximaMarcaClick(); // after the last mark: nothing
        EXPECT_EQ(MarkCount, 1);
        Monitor12->btMarcaAntClick();
        EXPECT_EQ(MarkCount, 0);
        EXPECT_EQ(CurrentBlock, 0);

        // Zoom keeps the selection in view.
        Monitor12->cbZoomAnaGrav->setCurrentIndex(1);
        Monitor12->cbZoomAnaGravChange();
        EXPECT_EQ(Zoom, 2);
        EXPECT_EQ(ReviewPage, 1);
        EXPECT_EQ(SelectionOffset, RecordingPageBytes + 20000);
        Monitor12->cbZoomAnaGrav->setCurrentIndex(0);
        Monitor12->cbZoomAnaGravChange();
        EXPECT_EQ(Zoom, 1);
        EXPECT_EQ(ReviewPage, 2);

        // A click places the selection box centred on it.
        Monitor12->imDrawMouseDown(300, 2 * h + 5, Qt::LeftButton);
        EXPECT_EQ(SelectionOffset, ReviewPageOffset + 300 * spp * 2 + 2 * ReviewRowBytes - 8640);
        EXPECT_TRUE(Monitor12->lbTextoMarca->text().isEmpty());
        Monitor12->btMarcaAntClick(); // back to the mark for the capture

        // The capture at the mark: the mark's text, the elapsed times, each lead from its file.
        Monitor12->btCapturaGravClick();
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageCaptura));
        EXPECT_EQ(Monitor12->edCapTitulo->currentText(), QStringLiteral("Dor"));
        EXPECT_STREQ(ExamHeader.BlockElapsedText, "Bl.00:01:31"); // 20000 bytes: 8 s into page 2
        EXPECT_STREQ(ExamHeader.ExamElapsedText, "Ex.00:01:31");
        EXPECT_EQ(SampleRing[1][0], fixtureValue(2));
        EXPECT_EQ(SampleRing[1][CapturePreRoll], fixtureValue(2));
        EXPECT_EQ(SampleRing[0][CapturePreRoll], -fixtureValue(2));
        EXPECT_EQ(SampleRing[5][CapturePreRoll], fixtureValue(2) / 2);
        EXPECT_TRUE(Monitor12->btCapAdjacente->isVisible());
        const int32_t at = CaptureFileOffset;
        Monitor12->btCapAdjacenteClick();
        EXPECT_EQ(CaptureFileOffset, at + 17280);
        Monitor12->btCapVoltaAdjacenteClick();
        EXPECT_EQ(CaptureFileOffset, at);

        // Closing the capture of a recording asks to store it, then goes back to the review.
        boxes.clear();
        answers = {platform::ui::mrNo};
        const int counter = CaptureCounter;
        Monitor12->close();
        EXPECT_EQ(boxTexts(), QStringList {uiText(284)});
        EXPECT_EQ(CaptureCounter, counter - 1);
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageAnalisaGrav));
        EXPECT_EQ(ConfigRecord.WindowType, 2);
        EXPECT_TRUE(Monitor12->isVisible());

        // Closing inside a recording is refused; "Nova Captura" stores and goes back.
        Monitor12->btCapturaGravClick();
        Monitor12->btCapNova->click();
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageAnalisaGrav));
        EXPECT_EQ(CaptureSaved, 1);
        boxes.clear();
        Monitor12->close();
        EXPECT_EQ(boxTexts(), QStringList {uiText(215)});
        EXPECT_TRUE(Monitor12->isVisible());

        closedOn = Monitor12->CurrentPage();
        Monitor12->btFimAnaGrav->click(); // an opened exam: the window closes
    });
    Monitor12->ShowModal();
    EXPECT_FALSE(Monitor12->isVisible());
    EXPECT_EQ(closedOn, int(TMonitor12::PageAnalisaGrav));
    EXPECT_EQ(RecordingState, 0);
    EXPECT_EQ(RecordingFolderName[0], '\0');
    EXPECT_FALSE(
        QDir(QDir(place("GRAVACOES")).filePath(platform::bytes::fromCp1252(ExamFolderName())))
            .exists());
    EXPECT_STREQ(ConfigRecord.MarkTexts[0], "Saved F1");
    EXPECT_LE(ConfigRecord.WindowType, 1);
    EXPECT_EQ(rows("Trechos.dbf").size(), 1u);
    ExamSource = 0;
}

TEST_F(RecordingPages, RecordingWithMarksInterruptionAndEnd)
{
    QString folder;
    int reviewPage = -1;
    const int result = runLive([&] {
        ASSERT_TRUE(waitForSignal(3000, 15000));
        Monitor12->btGrava->click();
        ASSERT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageGravacao));
        EXPECT_TRUE(Monitor12->windowTitle().endsWith(SyntheticMark))
            << Monitor12->windowTitle().toStdString();
        ASSERT_EQ(RecordingState, 1);
        EXPECT_TRUE(Monitor12->pnGravando->isVisible());
        EXPECT_EQ(Monitor12->btInterInic->text(), uiText(194));
        folder = platform::bytes::fromCp1252(RecordingFolderNameText());
        ASSERT_TRUE(pumpUntil(
            [] { return Monitor12->pnTExame->text() != QStringLiteral("00:00:00"); }, 15000));
        key(Qt::Key_F1);
        EXPECT_EQ(MarkCount, 1);
        EXPECT_EQ(Monitor12->pnMarcas->text(), QStringLiteral(" 1"));
        EXPECT_NE(Monitor12->pnTExame->text(), QStringLiteral("00:00:00"));

        // Closing while recording is refused.
        boxes.clear();
        Monitor12->close();
        EXPECT_EQ(boxTexts(), QStringList {uiText(215)});

        Monitor12->btInterInic->click();
        EXPECT_EQ(RecordingRunning, 0);
        EXPECT_TRUE(Monitor12->mmGravInt->isVisible());
        EXPECT_EQ(Monitor12->btInterInic->text(), uiText(207));
        boxes.clear();
        key(Qt::Key_F2); // no marks while interrupted
        EXPECT_EQ(boxTexts(), QStringList {uiText(203)});
        Monitor12->btInterInic->click();
        EXPECT_EQ(CurrentBlock, 1);
        EXPECT_EQ(Monitor12->pnBlocos->text(), QStringLiteral(" 2"));
        ASSERT_TRUE(pumpUntil([] { return RecordingBlockSeconds() >= 1; }, 15000));
        key(Qt::Key_F3);

        Monitor12->btFimGrav->click();
        reviewPage = Monitor12->CurrentPage();
        EXPECT_TRUE(Monitor12->windowTitle().endsWith(SyntheticMark))
            << Monitor12->windowTitle().toStdString();
        EXPECT_EQ(RecordingState, 2);
        EXPECT_TRUE(Monitor12->pnTSelec->isVisible());
        // The first mark, set within 3.6 s of the start, shows the start: the next mark is the
        // first one after the selection there.
        Monitor12->btProximaMarcaClick();
        EXPECT_GE(MarkCount, 0);
        EXPECT_EQ(Monitor12->lbTextoMarca->text(), RecordingMarkText(MarkCount));
        // Leaving the review of a recording just made goes back to the live sweep.
        Monitor12->btFimAnaGrav->click();
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageMonitora));
        EXPECT_EQ(RecordingState, 0);
        EXPECT_TRUE(pumpUntil([] { return TMonitor12::Paused == 0; }, 1000));
        // The stored recording makes it an exam to end: asked, as after a live capture.
        boxes.clear();
        answers = {platform::ui::mrYes};
        Monitor12->btClose->click();
        EXPECT_EQ(boxTexts(), QStringList {uiText(427)});
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(reviewPage, int(TMonitor12::PageAnalisaGrav));
    const QDir local(QDir(place("GRAVACOES")).filePath(folder));
    for (const char *file : {"CAD01GC.ASC", "MARCAGC.INT", "BLOCOGC.INT", "TEXTOGC.ASC"})
        EXPECT_TRUE(local.exists(file)) << file;
    const QByteArray lead0 = testsupport::readFile(local.filePath("ECG00GC.AMS"));
    EXPECT_EQ(lead0.size() % RecordingPageBytes, 0);
    EXPECT_GE(lead0.size(), 2 * RecordingPageBytes); // two blocks
    // The recording went to the exam store and the exam row records it.
    EXPECT_TRUE(QDir(QDir(place("EXAMES")).filePath(folder)).exists("ECG12GC.AMS"));
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("DIRGRAVA"), folder);
}

namespace {

using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

// Everything a page's calls draw, in order, as one text: two equal texts are two equal pages.
QString pageDigest(const RecordingCanvas &page)
{
    QString d;
    for (const CanvasCall &c : page.calls) {
        d += QStringLiteral("%1 %2,%3,%4,%5 %6 %7 %8|")
                 .arg(int(c.kind))
                 .arg(c.rect.left())
                 .arg(c.rect.top())
                 .arg(c.rect.width())
                 .arg(c.rect.height())
                 .arg(c.text)
                 .arg(c.state.penColour)
                 .arg(c.state.penWidth);
        for (const QPoint &p : c.points)
            d += QStringLiteral("%1:%2 ").arg(p.x()).arg(p.y());
    }
    return d;
}

// Answers frmAuxilio when it shows: keeps the title it offered, then clicks button (null:
// closes it from its title bar).
void answerAuxilio(QPushButton *button, QString *offered)
{
    auto *timer = new QTimer(Monitor12);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, offered] {
        if (!frmAuxilio->isVisible())
            return;
        *offered = frmAuxilio->edGravTitulo->text();
        if (button)
            button->click();
        else
            frmAuxilio->close();
        timer->deleteLater();
    });
    timer->start(10);
}

} // namespace

TEST_F(RecordingPages, PrintWindowAsksForTheTitleAndPrintsEachCopyFromThePageShown)
{
    auto owned = std::make_unique<reports::forms::FakePrintBackend>();
    reports::forms::FakePrintBackend *fake = owned.get();
    reports::forms::setPrintBackend(std::move(owned));
    StripBatchCount = 0;
    platform::bytes::setField(ConfigRecord.MarkTexts[0], "Dor", true);
    writeFixtureRecording();
    RecordingState = 2;
    DisplayedLead = 1;
    Zoom = 1;
    Sensitivity = 1;

    // Page 3 of block 0 with the mark F1 selected, three copies.
    CurrentBlock = 0;
    ReviewPage = 3;
    ReviewPageOffset = ReviewOffsetFor(0, 3);
    MarkCount = 0;
    fake->dialogCopies = 3;
    QString offered;
    answerAuxilio(frmAuxilio->btGravTitYes, &offered);
    Monitor12->btImprimeGravClick();
    EXPECT_EQ(offered, QStringLiteral("Dor"));
    ASSERT_EQ(fake->documents.size(), 3u);
    const RecordingCanvas &page = *fake->documents[0][0];
    for (size_t n = 1; n < 3; ++n)
        EXPECT_EQ(pageDigest(*fake->documents[n][0]), pageDigest(page)) << n;
    EXPECT_NE(page.findText(QStringLiteral("Dor")), nullptr);
    EXPECT_NE(page.findText(QStringLiteral("Tbl.:00:02:46  Tex.:00:02:46")), nullptr);
    EXPECT_NE(page.findText(QStringLiteral("Sensibilidade: N      Velocidade:  25 mm/s")), nullptr);
    // The block ends 30000 samples into page 3: in its fourth row.
    int rows = 0;
    for (const CanvasCall *c : page.callsOf(CanvasCall::Kind::MoveTo))
        rows += c->points[0].x() == 1500 && c->state.penWidth == 10
            && c->state.penColour == reports::leadPrintColour(1);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(PageLayout[reports::LeftMargin], 1200);
    EXPECT_EQ(PageLayout[reports::HeaderHeight], 2000);

    // "Não": nothing printed; the header keeps the title and the times of the page.
    CurrentBlock = 1;
    ReviewPage = 2;
    ReviewPageOffset = ReviewOffsetFor(1, 2);
    MarkCount = -1;
    answerAuxilio(frmAuxilio->btGravTitNo, &offered);
    Monitor12->btImprimeGravClick();
    EXPECT_EQ(offered, QString());
    EXPECT_EQ(fake->documents.size(), 3u);
    EXPECT_EQ(platform::bytes::fieldToQString(ExamHeader.BlockElapsedText),
              QStringLiteral("Bl.00:01:23"));
    EXPECT_EQ(platform::bytes::fieldToQString(ExamHeader.ExamElapsedText),
              QStringLiteral("Ex.00:11:23")); // block 1 began ten minutes in

    // Closed from its title bar it prints, after an open strip sheet; Zoom 2 halves the gain.
    ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 0));
    Zoom = 2;
    fake->dialogCopies = 1;
    fake->log.clear();
    answerAuxilio(nullptr, &offered);
    Monitor12->btImprimeGravClick();
    EXPECT_EQ(StripBatchCount, 0);
    ASSERT_EQ(fake->documents.size(), 5u);
    EXPECT_EQ(fake->log, QStringList({"end", "dialog", "begin ZUV", "end"}));
    EXPECT_NE(fake->documents[4][0]->findText(QStringLiteral("Sensibilidade:N/2     "
                                                             "Velocidade:12.5 mm/s")),
              nullptr);
    Zoom = 1;
    CloseRecordingFiles();
    reports::forms::setPrintBackend(nullptr);
}
