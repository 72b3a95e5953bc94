// What the start tells of exams that ended without leaving. A station killed inside a new
// exam's recording (a process of its own, as a power cut would stop it), then started: the
// recording is named and kept, discarded or left for the next start as the user answers. And
// the outbox folders ended exams left unpacked are named for "Exportar Exame".
#include "exchange/forms/ended_exams.h"

#include "platform/archive/archive.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::ui::mrCancel;
using platform::ui::mrNo;
using platform::ui::mrYes;

class EndedExams : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite() { forms.reset(); }
    static inline std::unique_ptr<testsupport::Forms> forms;

    void SetUp() override
    {
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes << text;
            if (answers.empty())
                return int(platform::ui::mrOk);
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }

    void TearDown() override
    {
        platform::ui::setMessageBoxHook({});
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos})
            c->close();
    }

    static QString place(const char *folder) { return platform::fs::dataPath(folder); }

    // One step of the station worker on the data root; for "record", killed once its samples
    // are on disk.
    static testing::AssertionResult step(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(STATION_WORKER), args);
        if (args.first() == QStringLiteral("record")) {
            const QString signal = platform::fs::dataPath(QStringLiteral("RECORDING"));
            QElapsedTimer t;
            t.start();
            while (!QFileInfo::exists(signal) && p.state() != QProcess::NotRunning
                   && t.elapsed() < 60000)
                p.waitForFinished(20);
            if (!QFileInfo::exists(signal)) {
                p.kill();
                p.waitForFinished();
                return testing::AssertionFailure() << "the recording never wrote its samples:\n"
                                                   << p.readAllStandardError().toStdString();
            }
            p.kill(); // SIGKILL: nothing of the recording's end runs
            p.waitForFinished();
            QFile::remove(signal);
            return testing::AssertionSuccess();
        }
        if (!p.waitForFinished(120000))
            return testing::AssertionFailure() << args.join(' ').toStdString() << " hangs";
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return testing::AssertionFailure() << args.join(' ').toStdString() << ":\n"
                                               << p.readAllStandardError().toStdString();
        return testing::AssertionSuccess();
    }

    // The station started again in this process: its settings and its tables.
    static void start()
    {
        ConfigRecord = {};
        LoadConfigRecord(platform::fs::dataRoot());
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->setDatabaseFolder(place("DADOS")));
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        }
    }

    static std::vector<std::map<QString, QString>> rows(void (*setUp)(platform::dbase::Cursor &))
    {
        platform::dbase::Cursor c;
        setUp(c);
        c.setDatabaseFolder(place("DADOS"));
        std::vector<std::map<QString, QString>> out;
        if (!c.open())
            return out;
        for (c.first(); !c.isEmpty() && !c.eof(); c.next()) {
            std::map<QString, QString> row;
            for (const char *column : {"IdPaciente", "Nome", "IdExame", "DIRGRAVA", "ESTADO"})
                if (c.fieldIndex(QString::fromLatin1(column)) >= 0)
                    row[QString::fromLatin1(column)] = c.fieldText(QString::fromLatin1(column));
            out.push_back(row);
        }
        return out;
    }

    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QStringList boxes;
    std::vector<int> answers;
};

} // namespace

TEST_F(EndedExams, ARecordingCutByAKilledStationIsKeptDiscardedOrLeftAsAnswered)
{
    enum class Outcome { Kept, Discarded, Left };
    const struct
    {
        const char *name;
        uint8_t language;
        std::vector<int> answers;
        bool patientGone;
        Outcome outcome;
    } cases[] = {
        // Kept; the e-mail sender's emergency question answered no.
        {"kept", 0, {mrYes, mrNo}, false, Outcome::Kept},
        {"kept in Spanish, her row gone", 1, {mrYes, mrNo}, true, Outcome::Kept},
        {"discarded", 2, {mrNo, mrYes}, false, Outcome::Discarded},
        {"discard not confirmed", 0, {mrNo, mrNo}, false, Outcome::Left},
        {"left for the next start", 0, {mrCancel}, false, Outcome::Left},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempRoot root;
        ASSERT_TRUE(step({"setup", "0", "ESTA"}));
        ASSERT_TRUE(step({"record"}));

        // What the killed station left: the local recording, the empty claim in the store.
        const QStringList recordings = entries(place("GRAVACOES"));
        ASSERT_EQ(recordings.size(), 1);
        const QString folder = recordings.first();
        const QString local = QDir(place("GRAVACOES")).filePath(folder);
        const QString stored = QDir(place("EXAMES")).filePath(folder);
        EXPECT_EQ(entries(stored), QStringList());
        EXPECT_TRUE(rows(store::setUpExames).empty());
        const QByteArray headerBytes = testsupport::readFile(QDir(local).filePath("CAD01GC.ASC"));
        ASSERT_EQ(headerBytes.size(), qsizetype(ExamHeaderSize));
        TExamHeader header;
        std::memcpy(&header, headerBytes.constData(), ExamHeaderSize);

        ASSERT_NO_FATAL_FAILURE(start());
        ConfigRecord.Language = c.language;
        if (c.patientGone) {
            ASSERT_TRUE(MainForm->tbPacientes->first());
            ASSERT_TRUE(MainForm->tbPacientes->remove());
        }
        boxes.clear();
        answers = c.answers;
        TellExamsLeftBehind(nullptr);

        // Named in the chosen language.
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.first(),
                  ownTextIn(OwnTextId::LeftRecordingQuestion, c.language)
                      .arg(local, platform::bytes::fieldToQString(header.PatientName),
                           QStringLiteral("02/01/24"), QStringLiteral("10:15")));
        const auto exams = rows(store::setUpExames);
        switch (c.outcome) {
        case Outcome::Kept: {
            ASSERT_EQ(exams.size(), 1u);
            EXPECT_EQ(exams[0].at("DIRGRAVA"), folder);
            EXPECT_EQ(exams[0].at("ESTADO"), "1"); // sent, as the e-mail sender wants it
            const auto patients = rows(store::setUpPacientes);
            ASSERT_EQ(patients.size(), 1u);
            EXPECT_EQ(patients[0].at("Nome"), platform::bytes::fieldToQString(header.PatientName));
            EXPECT_EQ(exams[0].at("IdPaciente"), patients[0].at("IdPaciente"));
            // Listed under her on the exams of the main window.
            ASSERT_TRUE(MainForm->tbPacientes->locate(
                QStringLiteral("IdPaciente"), patients[0].at("IdPaciente").toLongLong(), false));
            ASSERT_TRUE(MainForm->tbExames->first());
            EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("IdExame")),
                      exams[0].at("IdExame"));
            // In the store whole: its samples in whole pages, one block of them, so that its
            // review reads it; and packed for the centre.
            EXPECT_EQ(entries(stored).size(), 17);
            constexpr qint64 PageBytes = 198400;
            const qint64 samples = QFileInfo(QDir(stored).filePath("ECG00GC.AMS")).size();
            EXPECT_EQ(samples % PageBytes, 0);
            EXPECT_GT(samples, 0);
            const QByteArray blocks = testsupport::readFile(QDir(stored).filePath("BLOCOGC.INT"));
            ASSERT_EQ(blocks.size(), 800);
            EXPECT_EQ(uint8_t(blocks[0]) | (uint8_t(blocks[1]) << 8), samples / PageBytes);
            EXPECT_EQ(blocks.mid(6, 8), QByteArray("10:15:00"));
            EXPECT_EQ(blocks.mid(16), QByteArray(784, '\0')); // no second block
            EXPECT_EQ(entries(place("SAIDA")), QStringList {folder + ".ZIP"});
            platform::archive::Archiver zip;
            zip.setFileName(QDir(place("SAIDA")).filePath(folder + ".ZIP"));
            QString error;
            ASSERT_TRUE(zip.openForReading(&error)) << error.toStdString();
            const auto packed = zip.entries(&error);
            (void)zip.close(nullptr);
            ASSERT_TRUE(packed);
            EXPECT_EQ(packed->size(), 18u); // the recording's 17 files and "OK.TXT"
            break;
        }
        case Outcome::Discarded:
            EXPECT_FALSE(QFileInfo::exists(local));
            EXPECT_FALSE(QFileInfo::exists(stored));
            EXPECT_TRUE(exams.empty());
            EXPECT_EQ(entries(place("SAIDA")), QStringList());
            break;
        case Outcome::Left: {
            EXPECT_TRUE(exams.empty());
            EXPECT_EQ(entries(local).size(), 14); // the header and the 13 sample files
            EXPECT_TRUE(QFileInfo(stored).isDir());
            // Asked again at the next start.
            boxes.clear();
            answers = {mrCancel};
            TellExamsLeftBehind(nullptr);
            EXPECT_EQ(boxes.size(), 1);
            break;
        }
        }
    }
}

// The folders ended exams of this station left in the outbox unpacked (as the build before
// this one left an exam with a recording) are named at the start; a package, another station's
// folder, a folder of another kind and a reporting centre's wait are not.
TEST_F(EndedExams, TheStartNamesTheOutboxFoldersEndedExamsLeftUnpacked)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(step({"setup", "0", "ESTA"}));
    ASSERT_NO_FATAL_FAILURE(start());
    const QString outbox = place("SAIDA");
    for (const char *name : {"240102101530ESTA----", "240102111530esta----", "240102121530OUTRA---",
                             "ESTA", "240102131530ESTAB---"})
        ASSERT_TRUE(QDir(outbox).mkpath(QString::fromLatin1(name)));
    ASSERT_TRUE(testsupport::writeFile(QDir(outbox).filePath("240102141530ESTA----.ZIP"), "zip"));

    const struct
    {
        const char *name;
        uint8_t language;
        uint8_t centre;
        QStringList named;
    } cases[] = {
        {"a capture station", 1, 0, {"240102101530ESTA----", "240102111530esta----"}},
        {"a reporting centre", 0, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord.Language = c.language;
        ConfigRecord.ReportingCentre = c.centre;
        boxes.clear();
        TellExamsLeftBehind(nullptr);
        QStringList paths;
        for (const QString &name : c.named)
            paths << QDir(outbox).filePath(name);
        EXPECT_EQ(
            boxes,
            c.named.isEmpty()
                ? QStringList()
                : QStringList {
                    ownTextIn(OwnTextId::ExamsLeftInOutbox, c.language).arg(paths.join(u'\n'))});
    }
}
