#pragma once

// A station for the monitoring window's roads: a fresh data root with its folders, the settings
// of a new installation and the four tables; the main window (not shown) with its tables on
// them and one patient; the program's windows the monitoring window opens; an exam header as the
// new-exam road leaves it; the simulated device; message boxes recorded and answered.
#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/frm_alt_texto.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "acquisition/render/pixel_canvas.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/screen_colours.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/frm_dados_exame.h"
#include "store/patient_entry.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace station {

inline void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

/// Pixels of the image in the lead's trace colour.
inline int leadPixels(const QImage &image, int lead)
{
    const QRgb rgb = acquisition::rgbFromColour(LeadColourTable[lead]);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == rgb;
    return n;
}

struct Box
{
    QString text;
    QString caption;
};

class ExamStation : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite() { forms.reset(); }
    static inline std::unique_ptr<testsupport::Forms> forms;

    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        ConfigRecord = {};
        LoadConfigRecord(root->path(), CopyLeadLabelsToHeader);
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        for (const auto *schema : store::allSchemas())
            ASSERT_TRUE(platform::dbase::createTable(place("DADOS"), *schema, &error))
                << error.toStdString();
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->setDatabaseFolder(place("DADOS")));
        }
        ASSERT_TRUE(MainForm->tbPacientes->open());
        ASSERT_TRUE(MainForm->tbPacientes->appendRecord(
            {1, QStringLiteral("MARIA"), QStringLiteral("SILVA")}))
            << MainForm->tbPacientes->lastError().toStdString();
        ASSERT_TRUE(MainForm->tbExames->open());
        ASSERT_TRUE(MainForm->tbTrechos->open());
        ASSERT_TRUE(MainForm->tbPacientes->first());

        boxes.clear();
        answers.clear();
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back({text, caption});
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return defaultAnswer;
        });
        newExamHeader();
    }

    void TearDown() override
    {
        platform::ui::setMessageBoxHook({});
        StopAcquisition();
        CloseDevice();
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos})
            c->close();
        root.reset();
    }

    // The header and program state the new-exam road leaves for the live window.
    void newExamHeader()
    {
        using platform::bytes::setField;
        ExamHeader = {};
        CopyPatientToHeader(*MainForm->tbPacientes);
        CurrentPatientId = 1;
        ExamHeader.IdPaciente = 1;
        const QByteArray id = NewIdExame(QDateTime(QDate(2024, 1, 2), QTime(10, 15, 30)));
        setField(ExamHeader.IdExame, std::string_view(id.constData(), std::size_t(id.size())));
        setField(ExamHeader.ExamNumber, "77");
        setField(ExamHeader.ExamDate, "020124");
        setField(ExamHeader.ExamTime, "10:15");
        ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
        CopyLeadLabelsToHeader();
        LoadLeadVisibility(ExamHeader.LeadHidden);
        ReportRecord = {};
        ExamSource = 0;
        StretchFromFile = 0;
        StretchPath[0] = '\0';
        CaptureSaved = 1;
        ExamHasCapture = 0;
        ExamStored = 0;
        RecordingState = 0;
        ViewerMode = 0;
        ReportLocked = 0;
    }

    // The device set-up of a new exam, then the live window running script from its first
    // event; returns the window's modal result. A script that stops at a fatal failure leaves
    // the window open: it is closed here without its questions, so the failure ends only the
    // one test.
    int runLive(const std::function<void()> &script)
    {
        // The thread of an earlier showing ends before this one starts (it stops the stream
        // as its last act).
        EXPECT_TRUE(pumpUntil([] { return !Monitor12->AcquisitionThreadRunning(); }, 15000));
        EXPECT_TRUE(OpenDevice());
        SetHeartRateLead(1);
        EnableMainsFilter();
        EnableMuscleFilter();
        DisableHighPassFilter();
        QTimer::singleShot(0, Monitor12, [script] {
            script();
            if (Monitor12->isVisible()) {
                ADD_FAILURE() << "the script left the monitoring window open";
                Monitor12->SetModalResult(platform::ui::mrAbort);
            }
        });
        const int result = Monitor12->ShowLive();
        StopAcquisition();
        CloseDevice();
        return result;
    }

    // Runs the live page until the ring holds signal: true once more than samples non-zero
    // values of lead II are in it; the failure text says how long it waited and what came.
    static testing::AssertionResult waitForSignal(int samples, int ms)
    {
        const auto count = [] {
            return std::count_if(std::begin(SampleRing[1]), std::end(SampleRing[1]),
                                 [](int16_t v) { return v != 0; });
        };
        QElapsedTimer t;
        t.start();
        if (pumpUntil([&] { return count() > samples; }, ms))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
            << "no signal after " << t.elapsed() << " ms: " << count()
            << " non-zero samples of lead II, write index " << WriteIndex.load()
            << ", acquisition thread " << (Monitor12->AcquisitionThreadRunning() ? "on" : "off")
            << ", running " << int(TMonitor12::Running) << ", paused " << int(TMonitor12::Paused);
    }

    QString place(const char *folder) const
    {
        return QDir(root->path()).filePath(QString::fromLatin1(folder));
    }

    QString examFolder() const
    {
        return QDir(place("EXAMES")).filePath(platform::bytes::fromCp1252(ExamFolderName()));
    }

    // All live rows of a table, column -> text.
    std::vector<std::map<QString, QString>> rows(const char *fileName)
    {
        platform::dbase::Cursor c;
        for (const auto *schema : store::allSchemas())
            if (schema->fileName.compare(QString::fromLatin1(fileName), Qt::CaseInsensitive) == 0)
                c.setSchema(*schema);
        c.setDatabaseFolder(place("DADOS"));
        std::vector<std::map<QString, QString>> out;
        if (!c.open())
            return out;
        for (c.first(); !c.isEmpty() && !c.eof(); c.next()) {
            std::map<QString, QString> row;
            for (int i = 0; i < c.fieldCount(); ++i)
                row[c.fieldInfo(i).name] = c.fieldText(c.fieldInfo(i).name);
            out.push_back(row);
        }
        return out;
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const Box &b : boxes)
            t << b.text;
        return t;
    }

    std::unique_ptr<testsupport::TempRoot> root;
    std::vector<Box> boxes;
    std::vector<int> answers; // answered in order, then defaultAnswer
    int defaultAnswer = platform::ui::mrOk;
};

} // namespace station
