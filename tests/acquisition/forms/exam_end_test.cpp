// The end of a new exam under automatic telemedicine, as the user ends it in the windows: an
// exam with a recording, a capture from its review and a saved report leaves for the centre
// whichever "Encerrar Exame" ends it, one with a recording only leaves from the live page after
// the question, and one that stored nothing closes without a question and leaves nothing.
#include "acquisition/recording_folder.h"
#include "platform/archive/archive.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_rel_livre.h"
#include "reports/forms/rich_edit.h"
#include "shell/own_text.h"
#include "shell/ui_text.h"
#include "store/sample_ring.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace station;
using platform::ui::mrNo;
using platform::ui::mrOk;
using platform::ui::mrYes;

namespace {

// Runs action once window shows; for a modal window the action runs inside its loop.
void whenShown(QWidget *window, std::function<void()> action)
{
    auto *timer = new QTimer(Monitor12);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, window, action] {
        if (!window->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(10);
}

class ExamEnd : public ExamStation
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ExamStation::SetUp());
        ConfigRecord.TelemedMode = 1; // automatic: the exam's files go to the outbox
        // Room for a recording whatever the machine's disk holds: these recordings are seconds.
        SetFreeSpaceQuery(
            [](const QString &) { return std::optional<uint32_t>(2 * MinimumFreeUnits); });
        platform::bytes::setField(LastExamNumber, "5", true);
        QFile::remove(sanExame());
    }

    void TearDown() override
    {
        SetFreeSpaceQuery(nullptr);
        ExamStation::TearDown();
    }

    QString sanExame() const { return QDir(place("CONFIG")).filePath("SANEXAME.TXT"); }
    QString folderName() const { return platform::bytes::fromCp1252(ExamFolderName()); }

    // The outbox's entries.
    QStringList outbox() const
    {
        return QDir(place("SAIDA")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The entries of the exam's package in the outbox, by kind: recording files, stretches,
    // reports, free reports and the marker.
    std::map<QString, int> packageKinds() const
    {
        platform::archive::Archiver zip;
        zip.setFileName(QDir(place("SAIDA")).filePath(folderName() + ".ZIP"));
        QString error;
        std::map<QString, int> kinds;
        if (!zip.openForReading(&error))
            return {{error, -1}};
        const auto entries = zip.entries(&error);
        (void)zip.close(nullptr);
        if (!entries)
            return {{error, -1}};
        for (const auto &e : *entries) {
            const QString name = e.name.toUpper();
            QString kind = name.section(u'.', -1);
            if (name.endsWith("GC.AMS") || name.endsWith("GC.ASC") || name.endsWith("GC.INT"))
                kind = QStringLiteral("recording");
            ++kinds[kind];
        }
        return kinds;
    }

    // On the live page with signal: a recording of a few seconds, ended, on its review.
    static void recordAndReview()
    {
        ASSERT_TRUE(waitForSignal(3000, 15000));
        Monitor12->btGrava->click();
        ASSERT_EQ(RecordingState, 1);
        ASSERT_TRUE(pumpUntil([] { return RecordingExamSeconds() >= 2; }, 15000));
        Monitor12->btFimGrav->click();
        ASSERT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageAnalisaGrav));
    }

    // In the report window: conclusions, the free report written and saved.
    static void writeReports()
    {
        frmLaudo->mmConCom->setPlainText(QStringLiteral("Ritmo sinusal."));
        whenShown(frmRelLivre, [] {
            frmRelLivre->reLivre->setFocus();
            for (const QChar c : QStringLiteral("Sem alteracoes.")) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(frmRelLivre->reLivre, &press);
            }
            EXPECT_TRUE(frmRelLivre->btOKClick());
            frmRelLivre->SetModalResult(mrOk);
        });
        frmLaudo->sbtRelatLivre->click();
    }
};

} // namespace

TEST_F(ExamEnd, ARecordingWithACaptureAndAReportLeavesWhicheverEncerrarExameEndsIt)
{
    enum class Road { ReportWindow, CapturePage };
    const struct
    {
        const char *name;
        Road road;
        int minute;
    } cases[] = {
        {"the report window's Encerrar Exame", Road::ReportWindow, 15},
        {"the capture page's Encerrar Exame", Road::CapturePage, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newExamHeader();
        const QByteArray id = NewIdExame(QDateTime(QDate(2024, 1, 2), QTime(10, c.minute, 30)));
        platform::bytes::setField(ExamHeader.IdExame,
                                  std::string_view(id.constData(), std::size_t(id.size())));
        ExamStored = 0;
        boxes.clear();
        const int result = runLive([&] {
            ASSERT_NO_FATAL_FAILURE(recordAndReview());
            Monitor12->btCapturaGravClick();
            ASSERT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageCaptura));
            whenShown(frmLaudo, [&] {
                writeReports();
                if (c.road == Road::ReportWindow)
                    frmLaudo->btOK->click(); // saves the report and ends the exam
                else
                    frmLaudo->btAbrirRecente->click(); // saves the report, back to the capture
            });
            Monitor12->btCapLaudo->click(); // stores the capture first
            if (c.road == Road::CapturePage && Monitor12->isVisible()) {
                EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageCaptura));
                Monitor12->btCapVolta->click();
            }
        });
        EXPECT_EQ(result, mrOk);
        EXPECT_FALSE(boxTexts().contains(uiText(427))) << boxTexts().join("|").toStdString();
        // The whole exam in one package; no folder is left half-sent.
        EXPECT_EQ(outbox(), QStringList {folderName() + ".ZIP"});
        const std::map<QString, int> kinds = packageKinds();
        EXPECT_EQ(kinds,
                  (std::map<QString, int> {
                      {"recording", 17}, {"TEP", 1}, {"REP", 1}, {"RTF", 1}, {"TXT", 1}}));
        // The number written as the recording's store wrote it.
        EXPECT_STREQ(LastExamNumber, "77");
        EXPECT_TRUE(testsupport::readFile(sanExame()).startsWith("77"));
        for (const QString &entry : outbox())
            QFile::remove(QDir(place("SAIDA")).filePath(entry));
    }
}

TEST_F(ExamEnd, ARecordingAloneLeavesFromTheLivePageAfterTheQuestion)
{
    bool refusedKeptOpen = false;
    const int result = runLive([&] {
        ASSERT_NO_FATAL_FAILURE(recordAndReview());
        Monitor12->btFimAnaGrav->click(); // back to the live sweep
        ASSERT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageMonitora));
        ASSERT_TRUE(pumpUntil([] { return TMonitor12::Paused == 0; }, 1000));
        boxes.clear();
        answers = {mrNo};
        Monitor12->btClose->click();
        refusedKeptOpen = Monitor12->isVisible();
        answers = {mrYes};
        Monitor12->btClose->click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(refusedKeptOpen);
    // "Deseja encerrar este exame?" each time, and nothing else.
    EXPECT_EQ(boxTexts(), QStringList({uiText(427), uiText(427)}));
    EXPECT_EQ(outbox(), QStringList {folderName() + ".ZIP"});
    EXPECT_EQ(packageKinds(), (std::map<QString, int> {{"recording", 17}, {"TXT", 1}}));
    EXPECT_STREQ(LastExamNumber, "77");
    EXPECT_TRUE(testsupport::readFile(sanExame()).startsWith("77"));
}

TEST_F(ExamEnd, AnExamThatStoredNothingClosesWithoutAQuestionAndLeavesNothing)
{
    const int result = runLive([&] {
        ASSERT_TRUE(waitForSignal(1200, 15000));
        boxes.clear();
        Monitor12->btClose->click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(boxTexts(), QStringList());
    EXPECT_EQ(outbox(), QStringList());
    EXPECT_STREQ(LastExamNumber, "5");
    EXPECT_FALSE(QFileInfo::exists(sanExame()));
}

// An exam whose folder stayed in the outbox unpacked when it ended is named at its close, in
// the language of the settings.
TEST_F(ExamEnd, AFolderLeftUnpackedAtTheCloseIsNamed)
{
    ConfigRecord.Language = 1;
    // A file put into the exam's outbox folder while nothing was stored (as an image saved
    // there), and a packing that cannot run: the outbox refuses the package.
    const QString left = QDir(place("SAIDA")).filePath(folderName());
    ASSERT_TRUE(QDir().mkpath(left));
    ASSERT_TRUE(testsupport::writeFile(QDir(left).filePath("IMAGEM.JPG"), "jpeg"));
    const int result = runLive([&] {
        ASSERT_TRUE(waitForSignal(1200, 15000));
        boxes.clear();
        Monitor12->btClose->click();
    });
    ConfigRecord.Language = 0;
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(boxTexts(), QStringList {ownTextIn(OwnTextId::ExamsLeftInOutbox, 1).arg(left)});
    EXPECT_TRUE(QFileInfo::exists(QDir(left).filePath("IMAGEM.JPG")));
}
