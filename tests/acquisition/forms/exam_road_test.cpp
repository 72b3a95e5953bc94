// The main road of a new exam through the monitoring window on the simulated device: live,
// capture, store, a second capture with its own title, close the exam; a package that cannot
// be published is shown when the exam closes.
#include "acquisition/capture_rules.h"
#include "platform/d2xx/d2xx_backend.h"
#include "platform/d2xx/sim/sim_device.h"
#include "platform/dbase/table.h"
#include "platform/ui/trace_view.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/forms/store_writers.h"
#include "store/stretch_file.h"
#include "tests/acquisition/forms/exam_station.h"
#include "tests/support/forms/holding_station.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>

#include <algorithm>

using namespace station;
using platform::ui::mrOk;

namespace {

class ExamRoad : public ExamStation
{ };

} // namespace

TEST_F(ExamRoad, LiveCaptureStoreSecondCaptureAndClose)
{
    QString firstTitle;
    QString secondTitle;
    int capturePage = -1;
    int drawn = 0;
    const int result = runLive([&] {
        // A few seconds of live sweep.
        ASSERT_TRUE(waitForSignal(4000, 15000));
        Monitor12->btCaptura->click();
        capturePage = Monitor12->CurrentPage();
        firstTitle = Monitor12->edCapTitulo->currentText();
        drawn = leadPixels(Monitor12->imDraw->image(), 1);
        EXPECT_EQ(CaptureSaved, 0);
        EXPECT_EQ(SaveStretchWithRetry(), 0);
        EXPECT_EQ(CaptureSaved, 1);
        EXPECT_EQ(ExamHasCapture, 1);

        // "Nova Captura" goes back to the sweep; the second capture gets a title of its own.
        Monitor12->btCapNova->click();
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageMonitora));
        ASSERT_TRUE(waitForSignal(4000, 15000));
        Monitor12->btCaptura->click();
        secondTitle = Monitor12->edCapTitulo->currentText();
        Monitor12->edCapTitulo->setEditText(QStringLiteral("Esfor\u00e7o"));
        Monitor12->edCapTituloExit();
        // "Encerrar Exame" stores it first, then closes through the close query.
        Monitor12->btCapVolta->click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(capturePage, int(TMonitor12::PageCaptura));
    EXPECT_GT(drawn, 200); // the capture view shows lead II
    EXPECT_EQ(firstTitle, QStringLiteral("Eletrocardiograma"));
    EXPECT_EQ(secondTitle, QStringLiteral("ECG 2"));
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageMonitora));

    // Two stretch files holding the simulated signal: lead III is II - I exactly.
    const QStringList files = QDir(examFolder()).entryList({QStringLiteral("*.TEP")}, QDir::Files);
    ASSERT_EQ(files.size(), 2) << examFolder().toStdString();
    QStringList titles;
    for (const QString &file : files) {
        store::StretchError why = store::StretchError::None;
        QString message;
        ASSERT_TRUE(store::readStretchFile(QDir(examFolder()).filePath(file), &why, &message))
            << message.toStdString();
        titles << platform::bytes::fromCp1252(platform::bytes::fieldView(ExamHeader.StretchTitle));
        int signal = 0;
        for (int i = 0; i < RingLength; ++i) {
            ASSERT_EQ(SampleRing[2][i], int16_t(SampleRing[1][i] - SampleRing[0][i])) << i;
            signal += SampleRing[1][i] != 0;
        }
        EXPECT_GT(signal, 3000) << file.toStdString();
    }
    titles.sort();
    EXPECT_EQ(titles,
              (QStringList {QStringLiteral("Eletrocardiograma"), QStringLiteral("Esfor\u00e7o")}));

    // One exam row, awaiting its report, with its two stretch rows.
    const auto exams = rows("Exames.dbf");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0].at("ESTADO"), "2");
    EXPECT_EQ(exams[0].at("EXAME_N"), "77");
    const auto stretches = rows("Trechos.dbf");
    ASSERT_EQ(stretches.size(), 2u);
    QStringList rowTitles {stretches[0].at("TITULO"), stretches[1].at("TITULO")};
    rowTitles.sort();
    EXPECT_EQ(rowTitles, titles);

    // The exam number the next exam counts from.
    EXPECT_EQ(testsupport::readFile(QDir(place("CONFIG")).filePath("SANEXAME.TXT")).left(2), "77");
}

TEST_F(ExamRoad, ClosingShowsAPackageThatCouldNotBePublished)
{
    // Telemedicine that asks before sending; a folder holds the package's name in the outbox.
    ConfigRecord.TelemedMode = 0;
    const QString outbox = platform::bytes::fromCp1252(ConfigRecord.OutboxDir);
    const QString folderName = platform::bytes::fromCp1252(ExamFolderName());
    ASSERT_TRUE(QDir(outbox).mkpath(folderName + QStringLiteral(".ZIP/x")));
    answers = {platform::ui::mrYes, platform::ui::mrYes}; // send it; replace the older one
    const int result = runLive([&] {
        ASSERT_TRUE(waitForSignal(4000, 15000));
        Monitor12->btCaptura->click();
        Monitor12->btCapVolta->click(); // stores the capture, then closes
    });
    EXPECT_EQ(result, mrOk);
    ASSERT_EQ(boxes.size(), 3u) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(boxes[0].text, uiText(459));
    EXPECT_EQ(boxes[1].text, uiText(TextCopyInOutbox));
    EXPECT_EQ(boxes[2].caption, uiText(TextErrorCaption));
    EXPECT_TRUE(boxes[2].text.contains(folderName + QStringLiteral(".TMP")))
        << boxes[2].text.toStdString();
    const QByteArray log = testsupport::readFile(QDir(root->path()).filePath("FALHAREDE.LOG"));
    EXPECT_TRUE(log.contains((folderName + QStringLiteral(".TMP")).toLatin1()))
        << log.toStdString();
}

// "Encerrar Exame" of a capture while another station, stopped, holds the patients and exams
// tables on a network station: the capture's save, its inbox road and the exam's end wait for
// the tables once; the user is told the exam is saved but not listed; the log line gives the
// kind's wording first, then the engine's words.
TEST_F(ExamRoad, AStoppedStationCostsEncerrarExameItsPatienceOnce)
{
    ConfigRecord.NetworkMode = 1;
    ConfigRecord.TelemedMode = 0;
    const platform::dbase::LockPatience patience(500); // a command's patience, shortened
    int waits = -1;
    const int result = runLive([&] {
        ASSERT_TRUE(waitForSignal(4000, 15000));
        Monitor12->btCaptura->click();
        testsupport::HoldingStation station(
            QStringLiteral(STATION_WORKER), place("DADOS"),
            {QStringLiteral("Pacientes"), QStringLiteral("Exames")});
        ASSERT_TRUE(station.holds()) << station.worker.readAllStandardError().toStdString();
        ASSERT_TRUE(station.stop());
        Monitor12->btCapVolta->click(); // stores the capture, then closes
        waits = station.waits;
    });
    ConfigRecord.NetworkMode = 0;
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(waits, 1) << "one wait for the command";
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text.split(u'\n').front(), ownText(OwnTextId::CaptureNotListed))
        << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(QDir(examFolder()).entryList({QStringLiteral("*.TEP")}, QDir::Files).size(), 1);
    const QString folderName = platform::bytes::fromCp1252(ExamFolderName());
    EXPECT_EQ(QDir(QDir(place("ENTRADA")).filePath(folderName))
                  .entryList({QStringLiteral("*.TEP")}, QDir::Files)
                  .size(),
              1)
        << "the capture travels through the inbox";
    const QStringList log
        = platform::bytes::fromCp1252(
              testsupport::readFile(QDir(root->path()).filePath(QStringLiteral("FALHAREDE.LOG"))))
              .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
              .filter(QStringLiteral("Falha ao atualizar BD : "));
    ASSERT_EQ(log.size(), 1) << log.join('|').toStdString();
    const QString reason = log[0].section(QStringLiteral("Falha ao atualizar BD : "), 1);
    // The table that failed last (the other's wait used the shared deadline up), as the user's
    // words tell it in Portuguese, then the engine's words naming the wait that ran.
    bool worded = false;
    for (const char *table : {"Pacientes.dbf", "Exames.dbf"}) {
        const QString file = QString::fromLatin1(table);
        const QString kind = failureMessageIn({platform::FailureKind::OpenElsewhere, file,
                                               QString(), platform::FailureSubject::Table},
                                              0);
        worded = worded || reason.startsWith(kind + QStringLiteral(" (") + file + u':');
    }
    EXPECT_TRUE(worded) << reason.toStdString();
    const QRegularExpression waited(QStringLiteral("in use at another station \\(its lock was held "
                                                   "for (\\d+) ms\\)\\)$"));
    const QRegularExpressionMatch ran = waited.match(reason);
    ASSERT_TRUE(ran.hasMatch()) << reason.toStdString();
    EXPECT_LE(ran.captured(1).toInt(), 500) << "never more than the patience that ran";
}

// The device unplugged on the live page: the sweep stands still and the capture stays
// possible, but the page says that no signal comes, and a capture of the samples from before
// the unplug is warned of.
TEST_F(ExamRoad, AnUnpluggedDeviceIsToldAndAStaleCaptureWarned)
{
    platform::d2xx::sim::SimSettings settings;
    settings.unplugAfterSeconds = 2;
    settings.unplugForSeconds = 600;
    platform::d2xx::setBackend(platform::d2xx::sim::makeSimBackend(
        std::make_shared<platform::d2xx::sim::SimDevice>(settings)));
    bool told = false;
    QString word;
    const int result = runLive([&] {
        ASSERT_TRUE(waitForSignal(1000, 15000));
        EXPECT_TRUE(Monitor12->panEletrodo->isHidden()) << "samples come: nothing said";
        told = pumpUntil(
            [] {
                return !Monitor12->panEletrodo->isHidden()
                    && Monitor12->stEletrodo->text() == ownText(OwnTextId::DeviceSignalLost);
            },
            20000);
        word = Monitor12->stEletrodo->text();
        Monitor12->btCaptura->click();
        EXPECT_EQ(Monitor12->CurrentPage(), int(TMonitor12::PageCaptura)) << "still captured";
        answers = {platform::ui::mrNo}; // not stored
        Monitor12->btCapVolta->click();
        if (Monitor12->isVisible())
            Monitor12->SetModalResult(mrOk);
    });
    platform::d2xx::setBackend(platform::d2xx::makeBackendFromEnvironment());
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(told) << "the page says that no signal comes";
    EXPECT_EQ(word, ownText(OwnTextId::DeviceSignalLost));
    ASSERT_FALSE(boxes.empty());
    const QString stale = ownText(OwnTextId::CaptureSamplesNotFresh);
    EXPECT_TRUE(boxes[0].text.startsWith(stale.section(QStringLiteral("%1"), 0, 0)))
        << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(boxes[0].caption, uiText(TextWarningCaption));
}
