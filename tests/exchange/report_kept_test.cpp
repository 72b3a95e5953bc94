// A report window open at this station while the minute's import of another station brings the
// centre's signed report of the same exam: the window's save keeps the signed file and the row
// the import wrote, and says so.
#include "platform/bytes/fixed_text.h"
#include "reports/report_record.h"
#include "reports/report_save.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "store/exam_header.h"
#include "store/stretch_save.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using platform::bytes::setField;

namespace {

QByteArray recordBytes(const TReportRecord &r)
{
    return QByteArray(reinterpret_cast<const char *>(&r), qsizetype(sizeof r));
}

class ReportKept : public WriterFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        ConfigRecord.TelemedMode = 0;
        ConfigRecord.ReportingCentre = 0;
        ASSERT_TRUE(SaveConfigRecord(nullptr)) << "the other station reads these settings";
        // The exam, stored at this station: its stretch, patient, exam and stretch rows.
        ASSERT_EQ(store::SaveStretch(tables, hooks), store::StretchStored);
        ReportRecord = {};
        ASSERT_TRUE(FillReportFromHeader());
        setField(ReportRecord.Conclusions, "TEXTO LOCAL", true);
    }

    // The other station's minute import of the inbox, in a process of its own; true when it ran.
    bool importElsewhere(const TReportRecord &signedReport, const QString &fileName)
    {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            EXPECT_TRUE(c->flush());
        const QString folder = QDir(place("ENTRADA")).filePath(QString::fromLatin1(IdExame));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(
            testsupport::writeFile(QDir(folder).filePath(fileName), recordBytes(signedReport)));
        EXPECT_TRUE(testsupport::writeFile(QDir(folder).filePath("OK.TXT"), IdExame));
        const QString go = QDir(root.path()).filePath(QStringLiteral("go"));
        EXPECT_TRUE(testsupport::writeFile(go, "go"));
        QProcess worker;
        worker.start(QStringLiteral(INBOX_WORKER), {QStringLiteral("import"), go});
        const bool ran = worker.waitForFinished(300000) && worker.exitCode() == 0;
        EXPECT_TRUE(ran) << worker.readAllStandardError().toStdString();
        const QByteArray out = worker.readAllStandardOutput();
        EXPECT_TRUE(out.contains("taken 1 ")) << out.toStdString();
        QFile::remove(go);
        return ran;
    }

    QString examColumn(const char *column)
    {
        const auto all = rows("Exames.dbf");
        return all.size() == 1 ? all.front().at(QString::fromLatin1(column)) : QStringLiteral("?");
    }
};

} // namespace

// The window read the exam's report (or named it, when there was none yet), the other station
// imported the centre's signed report, then the window saved: the signed file, the signer and
// the centre's conclusions stay, and the user is told. Where nothing tells what the window
// read, a signed file is still never replaced by an unsigned record.
TEST_F(ReportKept, ASignedReportImportedElsewhereWhileTheWindowIsOpenIsNeverOverwritten)
{
    const struct
    {
        const char *what;
        bool reportSavedBefore;
        bool readKnown;
    } cases[] = {
        {"an unsigned report read", true, true},
        {"no report yet", false, true},
        {"what the window read not known", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Named)
            << error.toStdString();
        const QString path = ReportFilePath;
        if (c.reportSavedBefore) {
            ASSERT_EQ(reports::SaveReport(tables, hooks).write, reports::ReportWrite::Saved);
            // The window opens on the exam and reads its report.
            ASSERT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Read);
        }
        ASSERT_EQ(ReportFilePath, path);
        const TReportRecord opened = ReportRecord;

        TReportRecord centre = opened;
        setField(centre.Responsible, "DR. CARLOS", true);
        setField(centre.Conclusions, "LAUDO DA CENTRAL", true);
        ASSERT_TRUE(importElsewhere(centre, QFileInfo(path).fileName()));
        const QByteArray received = testsupport::readFile(path);
        ASSERT_EQ(received.size(), qsizetype(sizeof centre)) << "the import stored the report";
        ASSERT_EQ(examColumn("RESPONSAV"), QStringLiteral("DR. CARLOS"));
        if (!c.readKnown)
            reports::noteSeenReportFile(QStringLiteral("/elsewhere.REP"), std::nullopt);

        // "Encerrar Exame" of the window, with the record it read at opening.
        ReportRecord = opened;
        messages.clear();
        const reports::ReportSaveOutcome out = reports::SaveReport(tables, hooks);
        EXPECT_EQ(out.write, reports::ReportWrite::KeptChanged);
        EXPECT_EQ(out.table, reports::ReportTableUpdate::NotRun);
        EXPECT_EQ(testsupport::hexDiff(testsupport::readFile(path), received), "");
        EXPECT_EQ(examColumn("RESPONSAV"), QStringLiteral("DR. CARLOS"));
        EXPECT_EQ(examColumn("CONCLUSOES"), QStringLiteral("LAUDO DA CENTRAL"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, ownText(OwnTextId::ReportChangedElsewhere).arg(path));

        // The next case starts from an exam without a report file.
        ASSERT_TRUE(QFile::remove(path));
        ReportRecord = opened;
        setField(ReportRecord.Responsible, "", true);
    }
}

// The window's own saves go on as before: each save notes what it wrote, so a second save of
// the same window replaces its own file.
TEST_F(ReportKept, TheWindowsOwnSavesFollowEachOther)
{
    QString error;
    ASSERT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Named);
    for (const char *text : {"PRIMEIRO", "SEGUNDO", "TERCEIRO"}) {
        setField(ReportRecord.Conclusions, text, true);
        EXPECT_EQ(reports::SaveReport(tables, hooks).write, reports::ReportWrite::Saved) << text;
        EXPECT_EQ(examColumn("CONCLUSOES"), QString::fromLatin1(text));
    }
    EXPECT_TRUE(messages.empty());
}

// The import stored the centre's signed report under the name it came with, beside the file
// this window names (read unsigned, or not there yet): the window's unsigned save writes no
// report that could be taken for the exam's, the signed file and the row the import wrote stay,
// and the user is told.
TEST_F(ReportKept, ASignedReportImportedUnderAnotherNameIsNotOverriddenByTheWindowsSave)
{
    const struct
    {
        const char *what;
        const char *receivedName; // before or after the window's own name in name order
        bool reportSavedBefore;
    } cases[] = {
        {"received first in name order, an unsigned report read", "00000000.REP", true},
        {"received last in name order, an unsigned report read", "ZZZZZZZZ.REP", true},
        {"received first in name order, no report yet", "00000000.REP", false},
        {"received last in name order, no report yet", "ZZZZZZZZ.REP", false},
    };
    const TReportRecord start = ReportRecord;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReportRecord = start;
        QString error;
        ASSERT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Named)
            << error.toStdString();
        const QString own = ReportFilePath;
        if (c.reportSavedBefore) {
            ASSERT_EQ(reports::SaveReport(tables, hooks).write, reports::ReportWrite::Saved);
            ASSERT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Read);
        }
        const QByteArray ownBefore = testsupport::readFile(own);
        const TReportRecord opened = ReportRecord;

        TReportRecord centre = opened;
        setField(centre.Responsible, "DR. CARLOS", true);
        setField(centre.Conclusions, "LAUDO DA CENTRAL", true);
        ASSERT_TRUE(importElsewhere(centre, QString::fromLatin1(c.receivedName)));
        const QString received = QDir(QFileInfo(own).path()).filePath(c.receivedName);
        const QByteArray receivedBytes = testsupport::readFile(received);
        ASSERT_EQ(receivedBytes.size(), qsizetype(sizeof centre))
            << "the import stored the report under its name";
        ASSERT_EQ(examColumn("RESPONSAV"), QStringLiteral("DR. CARLOS"));

        ReportRecord = opened;
        messages.clear();
        const reports::ReportSaveOutcome out = reports::SaveReport(tables, hooks);
        EXPECT_EQ(out.write, reports::ReportWrite::KeptChanged);
        EXPECT_EQ(out.table, reports::ReportTableUpdate::NotRun);
        EXPECT_EQ(testsupport::hexDiff(testsupport::readFile(received), receivedBytes), "");
        EXPECT_EQ(testsupport::hexDiff(testsupport::readFile(own), ownBefore), "")
            << "the window's own file is as it was";
        EXPECT_EQ(examColumn("RESPONSAV"), QStringLiteral("DR. CARLOS"));
        EXPECT_EQ(examColumn("CONCLUSOES"), QStringLiteral("LAUDO DA CENTRAL"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, ownText(OwnTextId::ReportChangedElsewhere).arg(ReportFilePath));

        // The next case starts from an exam without a report file.
        for (const QString &file : {own, received})
            QFile::remove(file);
    }
}
