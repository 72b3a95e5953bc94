// The capture page of the monitoring window on the simulated device: cursors with the mouse and
// Esc, the keys, scroll and speed, the title rules and the rename, the close query's questions
// and the end of the exam with its outbox package, the local recording "Encerrar Exame" removes.
#include "acquisition/capture_rules.h"
#include "acquisition/open_exam.h"
#include "acquisition/render/capture_views.h"
#include "exchange/exchange_package.h"
#include "platform/ui/trace_view.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_tira.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "shell/ui_text.h"
#include "store/forms/store_writers.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace station;
using platform::ui::mrCancel;
using platform::ui::mrNo;
using platform::ui::mrOk;
using platform::ui::mrYes;

namespace {

class CapturePage : public ExamStation
{
protected:
    void SetUp() override
    {
        ExamStation::SetUp();
        StartWindowType = 1; // the rows view, where cursors are placed
    }

    // Live until the ring holds some seconds of signal, then a capture.
    [[nodiscard]] static testing::AssertionResult liveThenCapture()
    {
        if (testing::AssertionResult signal = waitForSignal(2400, 15000); !signal)
            return signal;
        Monitor12->btCaptura->click();
        if (Monitor12->CurrentPage() != int(TMonitor12::PageCaptura))
            return testing::AssertionFailure()
                << "the capture left the window on page " << Monitor12->CurrentPage();
        return testing::AssertionSuccess();
    }

    // Clicks frmTira's button as soon as it is shown.
    static void answerTira(QPushButton *button)
    {
        auto *timer = new QTimer(Monitor12);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
            if (frmTira->isVisible()) {
                button->click();
                timer->deleteLater();
            }
        });
        timer->start(10);
    }

    static void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(Monitor12->btCapNova, &press);
    }

    static void click(int x)
    {
        Monitor12->imDrawMouseDown(x, 100, Qt::LeftButton);
        Monitor12->imDrawMouseUp(x, 100, Qt::LeftButton);
    }

    // Clicks frmAltTexto's button as soon as it is shown.
    static void answerAltTexto(QPushButton *button)
    {
        auto *timer = new QTimer(Monitor12);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
            if (frmAltTexto->isVisible()) {
                button->click();
                timer->deleteLater();
            }
        });
        timer->start(10);
    }

    QStringList stretchTitles()
    {
        QStringList t;
        for (const auto &row : rows("Trechos.dbf"))
            t << row.at("TITULO");
        t.sort(Qt::CaseInsensitive);
        return t;
    }
};

} // namespace

TEST_F(CapturePage, CursorsWithTheMouseTheGuideLineAndEsc)
{
    auto owned = std::make_unique<reports::forms::FakePrintBackend>();
    reports::forms::FakePrintBackend *fake = owned.get();
    reports::forms::setPrintBackend(std::move(owned));
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        ASSERT_EQ(ConfigRecord.WindowType, 1);
        // Every page of a new exam on the simulated device says so in its title.
        EXPECT_TRUE(Monitor12->windowTitle().contains(QStringLiteral("SIMULADOR: ECG sint")))
            << Monitor12->windowTitle().toStdString();
        const int spp = SamplesPerPixel;
        const int x1 = CaptureTraceLeft + 100;
        const int x2 = x1 + 1200 / spp; // 1200 samples later: 1000 ms

        // The guide line follows the held mouse and leaves nothing behind.
        const QImage before = Monitor12->imDraw->image().copy();
        Monitor12->imDrawMouseDown(x1 - 50, 100, Qt::LeftButton);
        Monitor12->imDrawMouseMove(x1 - 40, 100, Qt::LeftButton);
        EXPECT_NE(Monitor12->imDraw->image(), before);
        Monitor12->imDrawMouseMove(x1 - 30, 100, Qt::LeftButton);
        Monitor12->imDrawMouseMove(5, 100, Qt::LeftButton); // outside: the line goes
        EXPECT_EQ(Monitor12->imDraw->image(), before);
        Monitor12->imDrawMouseMove(x1, 100, Qt::LeftButton);
        Monitor12->imDrawMouseUp(x1, 100, Qt::LeftButton);
        EXPECT_EQ(CursorCount, 1);
        EXPECT_EQ(CursorPositions[0], CaptureOffsetRows + 100 * spp);
        EXPECT_EQ(CursorLineX, -1);
        EXPECT_EQ(CursorDragging, 0);
        const QImage one = Monitor12->imDraw->image().copy();

        click(x2);
        ASSERT_EQ(CursorCount, 2);
        EXPECT_TRUE(Monitor12->pnMedms1->isVisible());
        EXPECT_EQ(Monitor12->pnMedms1->text(), QStringLiteral("t= 1000"));

        key(Qt::Key_Escape); // the last cursor goes, with its pair's interval
        EXPECT_EQ(CursorCount, 1);
        EXPECT_FALSE(Monitor12->pnMedms1->isVisible());
        EXPECT_EQ(Monitor12->imDraw->image(), one);
        EXPECT_TRUE(Monitor12->isVisible()); // Esc never closes the window

        for (int k = 1; k < 6; ++k)
            click(x1 + 20 * k);
        EXPECT_EQ(CursorCount, 6);
        EXPECT_EQ(CursorsEnabled, 0);
        const QImage six = Monitor12->imDraw->image().copy();
        click(x1 + 300); // the seventh click places nothing
        EXPECT_EQ(CursorCount, 6);
        EXPECT_EQ(Monitor12->imDraw->image(), six);

        // F1 and F2 on the capture page place the strips of leads I and II on a sheet; the
        // strip dialog keeps it open for the next.
        boxes.clear();
        answerTira(frmTira->btOK);
        key(Qt::Key_F1);
        EXPECT_EQ(frmReport->StripLead, 0);
        answerTira(frmTira->btOK);
        key(Qt::Key_F2);
        EXPECT_EQ(frmReport->StripLead, 1);
        EXPECT_EQ(StripBatchCount, 2);
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
        EXPECT_TRUE(fake->documents.empty());

        CaptureSaved = 1; // leave without the save question
        Monitor12->btCapVolta->click();
    });
    // Closing the window printed the open sheet with its two strips.
    EXPECT_EQ(StripBatchCount, 0);
    ASSERT_EQ(fake->documents.size(), 1u);
    int strips = 0;
    for (const auto *c :
         fake->documents[0][0]->callsOf(reports::render::CanvasCall::Kind::Rectangle))
        strips += c->rect.width() == 18780 && c->rect.height() == 4000;
    EXPECT_EQ(strips, 2);
    reports::forms::setPrintBackend(nullptr);
}

TEST_F(CapturePage, ScrollSpeedAndSensitivity)
{
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        EXPECT_EQ(CaptureOffsetRows, 4200);
        EXPECT_EQ(Monitor12->sbCaptura->maximum(), 4800);
        Monitor12->sbCaptura->setValue(0); // position 0 draws from offset 1
        EXPECT_EQ(CaptureOffsetRows, 1);
        Monitor12->sbCaptura->setValue(2000);
        EXPECT_EQ(CaptureOffsetRows, 2000);

        Monitor12->cbCapVel->setCurrentIndex(1);
        Monitor12->cbCapVelChange();
        EXPECT_EQ(CaptureSpeed50, 1);
        EXPECT_EQ(CaptureOffsetRows, 6320);
        EXPECT_EQ(Monitor12->sbCaptura->maximum(), 9120);
        EXPECT_EQ(Monitor12->sbCaptura->value(), 6320);
        Monitor12->cbCapVelChange(); // the speed already in force: nothing
        EXPECT_EQ(CaptureOffsetRows, 6320);
        Monitor12->cbCapVel->setCurrentIndex(0);
        Monitor12->cbCapVelChange();
        EXPECT_EQ(CaptureOffsetRows, 2000);

        Monitor12->cbSensCap->setCurrentIndex(2);
        Monitor12->cbSensCapChange();
        EXPECT_EQ(Sensitivity, 2);
        EXPECT_STREQ(ExamHeader.GainText, "2N ");

        CaptureSaved = 1;
        Monitor12->btCapVolta->click();
    });
}

TEST_F(CapturePage, ImprimirEndsAnOpenStripSheetAndPrintsOneJobACopy)
{
    auto owned = std::make_unique<reports::forms::FakePrintBackend>();
    reports::forms::FakePrintBackend *fake = owned.get();
    reports::forms::setPrintBackend(std::move(owned));
    const TfrmReport::PageRoutine stripPage
        = frmReport->PageRoutines[int(TfrmReport::PrintJobKind::LeadStrip)];
    frmReport->PageRoutines[int(TfrmReport::PrintJobKind::LeadStrip)]
        = [](reports::render::PageCanvas &canvas, QString *) {
              canvas.textOut(0, 0, QStringLiteral("strip"));
              return true;
          };
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        // A strip sheet with one strip is open: "Imprimir" prints it before its dialog, also
        // when the dialog is then cancelled.
        ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 0));
        fake->dialogCopies = std::nullopt;
        Monitor12->btCapImprimir->click();
        EXPECT_EQ(fake->log, (QStringList {"begin ZUV", "end", "dialog"}));
        EXPECT_EQ(StripBatchCount, 0);
        ASSERT_EQ(fake->documents.size(), 1u);

        // Three copies: three jobs of the rows view's page from its first sample, the capture
        // stored first.
        fake->log.clear();
        fake->dialogCopies = 3;
        Monitor12->btCapImprimir->click();
        EXPECT_EQ(
            fake->log,
            (QStringList {"dialog", "begin ZUV", "end", "begin ZUV", "end", "begin ZUV", "end"}));
        ASSERT_EQ(fake->documents.size(), 4u);
        const auto rows12x1
            = fake->documents[1][0]->callsOf(reports::render::CanvasCall::Kind::Rectangle);
        ASSERT_FALSE(rows12x1.empty());
        EXPECT_EQ(rows12x1[0]->rect, QRect(1200, 2800 + 23500 + 70, 18000, 600));
        EXPECT_EQ(frmReport->FirstSample, (WriteIndex.load() + CaptureOffsetRows) % RingLength);
        EXPECT_EQ(CaptureSaved, 1);
        EXPECT_TRUE(boxes.empty()) << boxTexts().join("|").toStdString();

        // The separate view prints the 3 x 4 page.
        ConfigRecord.WindowType = 0;
        fake->dialogCopies = 1;
        Monitor12->btCapImprimir->click();
        ASSERT_EQ(fake->documents.size(), 5u);
        const auto boxes3x4
            = fake->documents[4][0]->callsOf(reports::render::CanvasCall::Kind::Rectangle);
        ASSERT_FALSE(boxes3x4.empty());
        EXPECT_EQ(boxes3x4[0]->rect, QRect(1210, 3900, 6300, 4000));
        Monitor12->btCapVolta->click();
    });
    frmReport->PageRoutines[int(TfrmReport::PrintJobKind::LeadStrip)] = stripPage;
    reports::forms::setPrintBackend(nullptr);
}

TEST_F(CapturePage, TitlesTheRenameAndItsRefusals)
{
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        EXPECT_EQ(Monitor12->edCapTitulo->currentText(), uiText(596));
        SaveStretchWithRetry();
        Monitor12->btCapNova->click();
        ASSERT_TRUE(liveThenCapture());
        EXPECT_EQ(Monitor12->edCapTitulo->currentText(), QStringLiteral("ECG 2"));
        SaveStretchWithRetry();
        EXPECT_EQ(stretchTitles(), (QStringList {"ECG 2", "Eletrocardiograma"}));

        // A title with a colon is refused and the old title comes back.
        Monitor12->edCapTitulo->setEditText(QStringLiteral("a:b"));
        Monitor12->edCapTituloExit();
        EXPECT_EQ(boxTexts(), QStringList {uiText(387)});
        EXPECT_EQ(Monitor12->edCapTitulo->currentText(), QStringLiteral("ECG 2"));
        EXPECT_STREQ(ExamHeader.StretchTitle, "ECG 2");

        // The title of the other stretch: "Salvar este trecho com outro nome" gives it back.
        boxes.clear();
        answerAltTexto(frmAltTexto->btOutroNome);
        Monitor12->edCapTitulo->setEditText(QStringLiteral("ELETROCARDIOGRAMA"));
        Monitor12->edCapTituloExit();
        EXPECT_STREQ(ExamHeader.StretchTitle, "ECG 2");
        EXPECT_EQ(stretchTitles(), (QStringList {"ECG 2", "Eletrocardiograma"}));

        // "Substituir o trecho existente": the other stretch's file and row go, this stretch's
        // row takes the title and is stored again.
        answerAltTexto(frmAltTexto->btSubstituir);
        Monitor12->edCapTitulo->setEditText(QStringLiteral("ELETROCARDIOGRAMA"));
        Monitor12->edCapTituloExit();
        EXPECT_TRUE(frmAltTexto->Label1->text().contains(QStringLiteral("ELETROCARDIOGRAMA")));
        EXPECT_EQ(stretchTitles(), QStringList {"ELETROCARDIOGRAMA"});
        EXPECT_EQ(QDir(examFolder()).entryList({"*.TEP"}, QDir::Files).size(), 1);
        EXPECT_TRUE(boxes.empty()) << boxTexts().join("|").toStdString();

        // A free title renames the stored row in place.
        Monitor12->edCapTitulo->setEditText(QStringLiteral("Repouso"));
        Monitor12->edCapTituloExit();
        EXPECT_EQ(stretchTitles(), QStringList {"Repouso"});
        Monitor12->btCapVolta->click();
    });
    // The stored file carries the last title.
    const QStringList files = QDir(examFolder()).entryList({"*.TEP"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    store::StretchError why {};
    QString message;
    ASSERT_TRUE(store::readStretchFile(QDir(examFolder()).filePath(files[0]), &why, &message));
    EXPECT_STREQ(ExamHeader.StretchTitle, "Repouso");
}

TEST_F(CapturePage, CloseQueryQuestionsAndReturns)
{
    int afterTitleBar = -1;
    const int result = runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        // Closed from the title bar with an unsaved capture: the save question; No gives the
        // number back, and a new exam returns to the live sweep.
        answers = {mrNo};
        Monitor12->close();
        EXPECT_EQ(boxTexts(), QStringList {uiText(284)});
        EXPECT_EQ(CaptureCounter, 0);
        afterTitleBar = Monitor12->CurrentPage();
        EXPECT_TRUE(Monitor12->isVisible());

        // Cancel keeps the capture page.
        ASSERT_TRUE(liveThenCapture());
        boxes.clear();
        answers = {mrCancel};
        Monitor12->close();
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageCaptura));
        // Yes stores it, and the window goes back to the sweep.
        boxes.clear();
        answers = {mrYes};
        Monitor12->close();
        EXPECT_EQ(ExamHasCapture, 1);
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageMonitora));

        // On the live page with a stored stretch: "Deseja encerrar este exame?"; No stays.
        boxes.clear();
        answers = {mrNo};
        Monitor12->close();
        EXPECT_EQ(boxTexts(), QStringList {uiText(427)});
        EXPECT_TRUE(Monitor12->isVisible());
        // The exam's report, saved with its responsible physician.
        ReportRecord = {};
        platform::bytes::setField(ReportRecord.IdExame,
                                  platform::bytes::fieldView(ExamHeader.IdExame));
        platform::bytes::setField(ReportRecord.Responsible, "DR. JOSE");
        ReportFilePath = QDir(examFolder()).filePath(QStringLiteral("r.REP"));
        ASSERT_TRUE(testsupport::writeFile(
            ReportFilePath,
            QByteArray(reinterpret_cast<const char *>(&ReportRecord), sizeof ReportRecord)));
        answers = {mrYes};
        Monitor12->close();
    });
    EXPECT_EQ(afterTitleBar, int(TMonitor12::PageMonitora));
    EXPECT_EQ(result, mrCancel); // closed from the title bar
    // A report with its responsible physician concludes the exam.
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("ESTADO"), "0");
    EXPECT_EQ(testsupport::readFile(QDir(place("CONFIG")).filePath("SANEXAME.TXT")).left(2), "77");
}

TEST_F(CapturePage, AnEmergencyExamLeavesAnEmgPackage)
{
    ConfigRecord.TelemedMode = exchange::TelemedAutomatic;
    ConfigRecord.MailSenderEnabled = 1;
    const int result = runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        answers = {mrYes}; // "Exame de emergência?"
        Monitor12->btCapVolta->click();
    });
    EXPECT_EQ(result, mrOk);
    const QString name = platform::bytes::fromCp1252(ExamFolderName());
    EXPECT_TRUE(QFileInfo::exists(QDir(place("SAIDA")).filePath(name + ".EMG")))
        << QDir(place("SAIDA")).entryList().join(" ").toStdString();
    EXPECT_FALSE(QDir(QDir(place("SAIDA")).filePath(name)).exists());
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("ESTADO"), QString::number(0x8001));
}

TEST_F(CapturePage, AskedExportCopiesAndPacksTheExam)
{
    ConfigRecord.TelemedMode = exchange::TelemedAskOutManualIn;
    const int result = runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        answers = {mrYes}; // "Deseja exportar este exame? (Saída)"
        Monitor12->btCapVolta->click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(boxTexts(), QStringList {uiText(459)});
    const QString name = platform::bytes::fromCp1252(ExamFolderName());
    EXPECT_TRUE(QFileInfo::exists(QDir(place("SAIDA")).filePath(name + ".ZIP")));
    EXPECT_EQ(rows("Exames.dbf").at(0).at("ESTADO"), "2"); // no e-mail sender: the row stays
}

TEST_F(CapturePage, EncerrarExameDeletesOnlyTheExamsOwnLocalRecording)
{
    const QString own = platform::bytes::fromCp1252(ExamFolderName());
    const QString other = QStringLiteral("231201090000LOCAL001");
    for (const QString &folder : {own, other}) {
        ASSERT_TRUE(QDir(place("GRAVACOES")).mkpath(folder));
        ASSERT_TRUE(testsupport::writeFile(
            QDir(place("GRAVACOES")).filePath(folder + "/CAD01GC.ASC"), QByteArray(1812, 0)));
    }
    // A stale name of another exam's recording in the buffer changes nothing.
    std::memcpy(RecordingFolderName, other.toLatin1().constData(), 20);
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        SaveStretchWithRetry();
        // No recording recorded for the exam: nothing is deleted.
        Monitor12->btCapVolta->click();
    });
    EXPECT_TRUE(QDir(QDir(place("GRAVACOES")).filePath(own)).exists());

    // The exam's row records its recording: only that folder goes.
    platform::dbase::Cursor exams;
    store::setUpExames(exams);
    ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")));
    ASSERT_TRUE(exams.open());
    ASSERT_TRUE(exams.edit());
    ASSERT_TRUE(exams.setFieldText("DIRGRAVA", own));
    ASSERT_TRUE(exams.post());
    exams.close();
    ExamHasCapture = 0;
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        Monitor12->btCapVolta->click();
    });
    EXPECT_FALSE(QDir(QDir(place("GRAVACOES")).filePath(own)).exists());
    EXPECT_TRUE(QDir(QDir(place("GRAVACOES")).filePath(other)).exists());
}

TEST_F(CapturePage, CaptureTitlesComeFromTheTitleList)
{
    ASSERT_TRUE(testsupport::writeFile(QDir(place("CONFIG")).filePath("TITULOS.TXT"),
                                       "Esforco\r\n\nABCDEFGHIJKLMNOPQRSTUVWXYZ1234\r\n"));
    Monitor12->FormCreate();
    QStringList items;
    for (int i = 0; i < Monitor12->edCapTitulo->count(); ++i)
        items << Monitor12->edCapTitulo->itemText(i);
    EXPECT_EQ(items, (QStringList {uiText(596), "Esforco", "ABCDEFGHIJKLMNOPQRSTUVWXY"}));
    QFile::remove(QDir(place("CONFIG")).filePath("TITULOS.TXT"));
    Monitor12->FormCreate();
    EXPECT_EQ(Monitor12->edCapTitulo->count(), 1);
}

TEST_F(CapturePage, AStretchOpenedFromTheStoreShowsOnTheCapturePage)
{
    // A stretch of the store in the ring, as the open-exam road leaves it.
    for (int ch = 0; ch < LeadCount; ++ch)
        for (int i = 0; i < RingLength; ++i)
            SampleRing[ch][i] = int16_t(200 * std::sin(i * 0.02 + ch));
    platform::bytes::setField(ExamHeader.StretchTitle, "Repouso", true);
    platform::bytes::setField(ExamHeader.GainText, "2N ", true);
    ExamHeader.EventPosition = EventPositionNone;
    StretchMagic = StretchMagicCurrent;
    store::setStretchPath(QDir(examFolder()).filePath("x.TEP"));
    TMonitor12::Running = 0;
    ExamSource = 1;
    CaptureSaved = 1;
    ReportLocked = 1;
    StartWindowType = 0;
    int page = -1;
    QTimer::singleShot(0, Monitor12, [&] {
        page = Monitor12->CurrentPage();
        EXPECT_EQ(ConfigRecord.WindowType, 0); // the separate view of the start type
        EXPECT_EQ(Sensitivity, 2);
        EXPECT_EQ(Monitor12->edCapTitulo->currentText(), QStringLiteral("Repouso"));
        EXPECT_FALSE(Monitor12->btCapNova->isVisible()); // an opened stretch: no new capture
        EXPECT_FALSE(Monitor12->edCapTitulo->isEnabled()); // its report is locked
        EXPECT_EQ(CaptureOffsetSeparate, 10000);
        EXPECT_EQ(Monitor12->sbCaptura->maximum(), 10240);
        Monitor12->close(); // from the title bar: an opened exam leaves with 1
    });
    EXPECT_EQ(Monitor12->ShowModal(), mrOk);
    EXPECT_EQ(page, int(TMonitor12::PageCaptura));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StretchPath[0], '\0');
    ExamSource = 0;
    ReportLocked = 0;
}

TEST_F(CapturePage, AViewedFileKeepsItsAccentsInTheTitleAndTheRecord)
{
    // A stretch in a folder whose name the file system holds in UTF-8.
    const QString folder
        = QDir(root->path()).filePath(QStringLiteral("Jos\u00e9 Concei\u00e7\u00e3o"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("Cora\u00e7\u00e3o.TEP"));
    platform::bytes::setField(ExamHeader.StretchTitle, "Repouso", true);
    QString error;
    ASSERT_TRUE(store::writeStretchFile(path, &error)) << error.toStdString();

    QString title;
    QByteArray stored;
    QTimer::singleShot(0, Monitor12, [&] {
        title = Monitor12->windowTitle();
        stored = QByteArray(StretchPath);
        Monitor12->close();
    });
    ASSERT_TRUE(acquisition::KeepStretchPath(path));
    MainForm->ReadStretchFile();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(title.startsWith(QStringLiteral("TALMO - ") + path)) << title.toStdString();
    // The record holds the path in Windows-1252: one byte for each accented letter.
    EXPECT_EQ(stored, platform::bytes::toCp1252(path));
    EXPECT_TRUE(stored.contains("Concei\xe7\xe3o"));
    ExamSource = 0;
    ReportLocked = 0;

    // A name Windows-1252 cannot hold is not kept.
    EXPECT_FALSE(acquisition::KeepStretchPath(QDir(folder).filePath(QStringLiteral("\u5fc3.TEP"))));
}

TEST_F(CapturePage, LeavingTheTitleBoxRenamesBeforeTheNextCommand)
{
    runLive([&] {
        ASSERT_TRUE(liveThenCapture());
        Monitor12->activateWindow();
        Monitor12->edCapTitulo->lineEdit()->setFocus();
        ASSERT_TRUE(pumpUntil([] { return Monitor12->edCapTitulo->hasFocus(); }, 2000));
        Monitor12->edCapTitulo->setEditText(QStringLiteral("Repouso"));
        // The focus goes to "Nova Captura": the title is taken before its store runs.
        Monitor12->btCapNova->setFocus(Qt::MouseFocusReason);
        EXPECT_STREQ(ExamHeader.StretchTitle, "Repouso");
        Monitor12->btCapNova->click();
        answers = {mrYes};
        Monitor12->btClose->click();
    });
    const auto stretches = rows("Trechos.dbf");
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].at("TITULO"), "Repouso");
}
