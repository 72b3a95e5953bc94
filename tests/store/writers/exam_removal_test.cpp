// Removing exams and patients with their files, taking a received exam in and releasing an
// exam: what goes from the store and the tables, what stays, and the messages in each form.
#include "store/exam_removal.h"

#include "platform/dbase/table.h"
#include "platform/fs/write_seam.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_leftovers.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_entry.h"
#include "store/patient_rewrite.h"
#include "tests/store/writers/mixed_folder.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

using namespace store;

namespace {

class Removals : public WriterFixture
{
protected:
    using Cursor = platform::dbase::Cursor;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        recorder = [this](const QString &text, const QString &caption) {
            messages.push_back({text, caption});
        };
    }

    QString store() const { return place("EXAMES"); }

    // Whether some open file description (this process's own cursors included) holds the row
    // lock of the patients table.
    bool patientsHeld() const
    {
        const QByteArray path = QFile::encodeName(QDir(place("DADOS")).filePath("Pacientes.dbf"));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct flock fl
        { };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x7FFFFFF0;
        fl.l_len = 1;
        const bool asked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0;
        ::close(fd);
        return asked && fl.l_type != F_UNLCK;
    }

    // No rows in the three tables (each emptied through a cursor of its own) and no exam store.
    void emptyStation()
    {
        for (Cursor *t : {&tbTrechos, &tbExames, &tbPacientes}) {
            Cursor own;
            QString error;
            ASSERT_TRUE(openOwnCursor(own, *t,
                                      t == &tbPacientes    ? setUpPacientes
                                          : t == &tbExames ? setUpExames
                                                           : setUpTrechos,
                                      &error))
                << error.toStdString();
            while (own.first() && !own.isEmpty())
                ASSERT_TRUE(own.remove());
        }
        QDir(store()).removeRecursively();
    }

    void addPatient(int id, const char *name)
    {
        ASSERT_TRUE(tbPacientes.appendRecord({id, QString::fromLatin1(name)}))
            << tbPacientes.lastError().toStdString();
    }

    // An exam row of patient idPaciente (DIRGRAVA null when dirGrava is).
    void addExam(const char *idExame, int idPaciente, const char *dirGrava, int estado = 0,
                 const char *responsav = nullptr)
    {
        Cursor &e = tbExames;
        ASSERT_TRUE(e.append()) << e.lastError().toStdString();
        ASSERT_TRUE(e.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(idExame)));
        ASSERT_TRUE(e.setFieldInt(QStringLiteral("IdPaciente"), idPaciente));
        ASSERT_TRUE(e.setFieldInt(QStringLiteral("ESTADO"), estado));
        if (dirGrava) {
            ASSERT_TRUE(e.setFieldText(QStringLiteral("DIRGRAVA"), QString::fromLatin1(dirGrava)));
        }
        if (responsav) {
            ASSERT_TRUE(
                e.setFieldText(QStringLiteral("RESPONSAV"), QString::fromLatin1(responsav)));
        }
        ASSERT_TRUE(e.post()) << e.lastError().toStdString();
    }

    void addStretch(const char *idExame, const char *arquivo)
    {
        platform::dbase::Cursor t;
        setUpTrechos(t);
        ASSERT_TRUE(t.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(t.open());
        ASSERT_TRUE(t.append());
        ASSERT_TRUE(t.setFieldText(QStringLiteral("TITULO"), QStringLiteral("ECG")));
        ASSERT_TRUE(t.setFieldText(QStringLiteral("Arquivo"), QString::fromLatin1(arquivo)));
        ASSERT_TRUE(t.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(idExame)));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }

    // A file of the data root (relative path), its folders made.
    void makeFile(const QString &relative, const QByteArray &bytes = "data")
    {
        const QString path = root.file(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(testsupport::writeFile(path, bytes)) << relative.toStdString();
    }

    // The 17 recording files in the folder (relative to the data root), but file skip.
    void makeRecording(const QString &folder, const QString &skip = {})
    {
        for (const QString &name : recordingDeleteOrder())
            if (name != skip) {
                ASSERT_NO_FATAL_FAILURE(makeFile(folder + u'/' + name));
            }
    }

    // Everything under a folder, relative to it, folders with a trailing "/", links unfollowed.
    static QStringList listing(const QString &dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            out << QDir(dir).relativeFilePath(info.filePath())
                    + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
        }
        out.sort();
        return out;
    }

    QStringList shownTexts() const
    {
        QStringList out;
        for (const ShownMessage &m : messages) {
            EXPECT_EQ(m.caption, uiText(16)) << m.text.toStdString();
            out << m.text;
        }
        return out;
    }

    // The live rows of the tables as an independent reader sees them: {file: [rows]}.
    QJsonObject dumpedRows()
    {
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            EXPECT_TRUE(c->flush());
        QStringList args {QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
                              .filePath(QStringLiteral("tests/store/interop_read.py"))};
        for (const char *file : {"Pacientes.dbf", "Exames.dbf", "Trechos.dbf"})
            args << QDir(place("DADOS")).filePath(QString::fromLatin1(file));
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QJsonObject all = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QJsonObject out;
        for (auto it = all.begin(); it != all.end(); ++it)
            out[QFileInfo(it.key()).fileName()] = it.value().toObject()[QStringLiteral("records")];
        return out;
    }

    static QStringList column(const QJsonValue &records, const char *name)
    {
        QStringList out;
        for (const QJsonValue &row : records.toArray()) {
            const QJsonValue v = row.toObject()[QString::fromLatin1(name)];
            out << (v.isDouble() ? QString::number(v.toInt()) : v.toString());
        }
        return out;
    }

    RemovalMessage recorder;
};

QString T(int n)
{
    return uiText(n);
}

// ---- RemoveExamWithFiles --------------------------------------------------------------------

struct ExamCase
{
    const char *what;
    std::vector<const char *> stretches; // Arquivo of each stretch row
    const char *dirGrava; // nullptr: null
    std::vector<const char *> files; // relative to the data root
    const char *recording = nullptr; // a folder of the root given the 17 recording files
    const char *missingRecordingFile = nullptr;
    std::vector<std::pair<const char *, const char *>> links; // link -> target (root-relative)
    QStringList storeAfter; // what EXAMES holds afterwards
    std::vector<const char *> survivors; // root-relative files that must stay
    // Expected messages; "{31}", "{375}" stand for those texts, "{S}" for the exam store.
    QStringList messages;
};

const ExamCase examCases[] = {
    {"two stretches and a report, no recording",
     {"E1\\S1.TEP", "E1\\S2.TEP"},
     nullptr,
     {"EXAMES/E1/S1.TEP", "EXAMES/E1/S2.TEP", "EXAMES/E1/R.REP", "EXAMES/E1/R.rtf"},
     nullptr,
     nullptr,
     {},
     {},
     {},
     {}},
    {"a recording only: the 17 files and the folder go",
     {},
     "G1",
     {},
     "EXAMES/G1",
     nullptr,
     {},
     {},
     {},
     {}},
    {"a recording only: no report is searched, the folder stays with it",
     {},
     "G1",
     {"EXAMES/G1/R.REP"},
     "EXAMES/G1",
     nullptr,
     {},
     {"G1/", "G1/R.REP"},
     {},
     {"{31}:\nG1"}},
    {"a recording file already missing is passed over silently",
     {},
     "G1",
     {},
     "EXAMES/G1",
     "MARCAGC.INT",
     {},
     {},
     {},
     {}},
    {"a stretch file already gone (a stopped removal took it) counts as removed",
     {"E1\\S1.TEP", "E1\\S2.TEP"},
     nullptr,
     {"EXAMES/E1/S2.TEP"},
     nullptr,
     nullptr,
     {},
     {},
     {},
     {}},
    {"the exam folder already gone with its stretches and recording counts as removed",
     {"E1\\S1.TEP", "E1\\S2.TEP"},
     "E1",
     {},
     nullptr,
     nullptr,
     {},
     {},
     {},
     {}},
    {"stretches and a recording in one folder",
     {"E1\\S1.TEP"},
     "E1",
     {"EXAMES/E1/S1.TEP", "EXAMES/E1/L.REP"},
     "EXAMES/E1",
     nullptr,
     {},
     {},
     {},
     {}},
    {"analysis files keep the folder, named in a message",
     {"E1\\S1.TEP"},
     nullptr,
     {"EXAMES/E1/S1.TEP", "EXAMES/E1/SvAnaliseRR"},
     nullptr,
     nullptr,
     {},
     {"E1/", "E1/SvAnaliseRR"},
     {},
     {"{31}:\nE1"}},
    {"a second report keeps the folder",
     {"E1\\S1.TEP"},
     nullptr,
     {"EXAMES/E1/S1.TEP", "EXAMES/E1/A.REP", "EXAMES/E1/B.rep"},
     nullptr,
     nullptr,
     {},
     {"E1/", "E1/B.rep"},
     {},
     {"{31}:\nE1"}},
    {"a recording file that cannot be deleted is named, path first",
     {},
     "G1",
     {"EXAMES/G1/ECG03GC.AMS/inner"},
     "EXAMES/G1",
     "ECG03GC.AMS",
     {},
     {"G1/", "G1/ECG03GC.AMS/", "G1/ECG03GC.AMS/inner"},
     {},
     {"{S}/G1/ECG03GC.AMS:\n{31}", "{31}:\nG1"}},
    {"names differing in case are found",
     {"e1\\s1.tep"},
     "g1",
     {"EXAMES/E1/S1.TEP"},
     "EXAMES/G1",
     nullptr,
     {},
     {"E1/"},
     {},
     {}},
    {"a stretch outside the store survives",
     {"..\\outside\\x.TEP"},
     nullptr,
     {"outside/x.TEP"},
     nullptr,
     nullptr,
     {},
     {},
     {"outside/x.TEP"},
     {"{375}", "{31}:\n.."}},
    {"a recording folder outside the store survives",
     {},
     "../x",
     {},
     "x",
     nullptr,
     {},
     {},
     {"x/ECG00GC.AMS", "x/BLOCOGC.INT"},
     {"{31}:\n../x"}},
    {"a recording folder linked outside: the link goes, nothing behind it",
     {},
     "G1",
     {},
     "outside",
     nullptr,
     {{"EXAMES/G1", "outside"}},
     {},
     {"outside/ECG00GC.AMS", "outside/CAD01GC.ASC"},
     {}},
    {"an exam folder linked outside: the link goes, nothing behind it",
     {"E1\\S1.TEP"},
     nullptr,
     {"outside/S1.TEP", "outside/R.REP"},
     nullptr,
     nullptr,
     {{"EXAMES/E1", "outside"}},
     {},
     {"outside/S1.TEP", "outside/R.REP"},
     {"{375}"}},
    {"no stretch and no recording: the empty folder name is named",
     {},
     nullptr,
     {},
     nullptr,
     nullptr,
     {},
     {},
     {},
     {"{31}:\n"}},
};

class RemoveExam : public Removals, public ::testing::WithParamInterface<ExamCase>
{ };

TEST_P(RemoveExam, FilesRowsAndMessages)
{
    const ExamCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("E1", 1, c.dirGrava));
    for (const char *arquivo : c.stretches)
        ASSERT_NO_FATAL_FAILURE(addStretch("E1", arquivo));
    for (const char *file : c.files)
        ASSERT_NO_FATAL_FAILURE(makeFile(QString::fromLatin1(file)));
    if (c.recording) {
        ASSERT_NO_FATAL_FAILURE(makeRecording(QString::fromLatin1(c.recording),
                                              QString::fromLatin1(c.missingRecordingFile)));
    }
    for (const auto &[link, target] : c.links) {
        ASSERT_TRUE(QDir().mkpath(root.file(QString::fromLatin1(target))));
        ASSERT_TRUE(QFile::link(root.file(QString::fromLatin1(target)),
                                root.file(QString::fromLatin1(link))));
    }
    ASSERT_TRUE(tbPacientes.first());
    ASSERT_TRUE(tbExames.first());
    ASSERT_EQ(tbTrechos.rowCount(), int(c.stretches.size()));

    EXPECT_TRUE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));

    EXPECT_EQ(listing(store()), c.storeAfter);
    for (const char *file : c.survivors)
        EXPECT_TRUE(QFileInfo::exists(root.file(QString::fromLatin1(file)))) << file;
    QStringList expected;
    for (QString m : c.messages)
        expected << m.replace(QStringLiteral("{31}"), T(31))
                        .replace(QStringLiteral("{375}"), T(375))
                        .replace(QStringLiteral("{S}"), store());
    EXPECT_EQ(shownTexts(), expected);
    EXPECT_EQ(rowCount("Trechos.dbf"), 0);
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
    EXPECT_EQ(rowCount("Pacientes.dbf"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveExam, ::testing::ValuesIn(examCases),
                         [](const auto &param) { return "case" + std::to_string(param.index); });

TEST_F(Removals, NoSelectedExamRemovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/E1/S1.TEP")));
    EXPECT_FALSE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(listing(store()), QStringList({"E1/", "E1/S1.TEP"}));
}

TEST_F(Removals, OnlyTheStretchRowsOfTheExamGoWhenTheCursorIsNoDetail)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("E1", 1, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("E2", "E2\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/E2/S1.TEP")));
    ASSERT_TRUE(tbTrechos.setMaster(nullptr, QString()));
    ASSERT_TRUE(tbExames.first());
    EXPECT_TRUE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));
    EXPECT_EQ(rowCount("Trechos.dbf"), 1);
    EXPECT_EQ(listing(store()), QStringList({"E2/", "E2/S1.TEP"}));
}

// ---- RemovePatientWithExams -----------------------------------------------------------------

TEST_F(Removals, PatientGoesWithEveryExamFileAndRowTheOtherPatientStays)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addPatient(2, "JOAO"));
    // Maria: two stretches with a report and a free report; a recording only; an external
    // exam; an exam whose rows name no folder.
    ASSERT_NO_FATAL_FAILURE(addExam("A1", 1, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S2.TEP"));
    for (const char *f :
         {"EXAMES/A1/S1.TEP", "EXAMES/A1/S2.TEP", "EXAMES/A1/L.REP", "EXAMES/A1/L.RTF"})
        ASSERT_NO_FATAL_FAILURE(makeFile(QString::fromLatin1(f)));
    ASSERT_NO_FATAL_FAILURE(addExam("B1", 1, "B1"));
    ASSERT_NO_FATAL_FAILURE(makeRecording(QStringLiteral("EXAMES/B1")));
    ASSERT_NO_FATAL_FAILURE(addExam("C1", 1, nullptr, ExamExternal));
    ASSERT_NO_FATAL_FAILURE(addStretch("C1", "C1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/C1/S1.TEP")));
    ASSERT_NO_FATAL_FAILURE(addExam("D1", 1, nullptr));
    // Joao's exam and a folder no row names.
    ASSERT_NO_FATAL_FAILURE(addExam("J1", 2, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("J1", "J1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/J1/S1.TEP")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/J1/L.REP")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/OTHER/x.TEP")));
    // The patients page: the external exam filtered out of the exam list.
    ASSERT_TRUE(tbExames.setFilter(QStringLiteral("ESTADO <> 5555")));
    ASSERT_TRUE(tbExames.setFiltered(true));
    ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), 1, false));
    ASSERT_EQ(tbExames.rowCount(), 3);
    StretchPath[0] = 'x';

    EXPECT_TRUE(RemovePatientWithExams(tables, recorder));

    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(listing(store()),
              QStringList({"J1/", "J1/L.REP", "J1/S1.TEP", "OTHER/", "OTHER/x.TEP"}));
    const QJsonObject dumped = dumpedRows();
    EXPECT_EQ(column(dumped[QStringLiteral("Pacientes.dbf")], "IDPACIENTE"), QStringList {"2"});
    EXPECT_EQ(column(dumped[QStringLiteral("Exames.dbf")], "IDEXAME"), QStringList {"J1"});
    EXPECT_EQ(column(dumped[QStringLiteral("Trechos.dbf")], "ARQUIVO"), QStringList {"J1\\S1.TEP"});
    EXPECT_TRUE(tbExames.isFiltered()) << "the exam list's filter is on again";
    EXPECT_EQ(tbExames.filter(), QStringLiteral("ESTADO <> 5555"));
    EXPECT_EQ(StretchPath[0], '\0');
    EXPECT_EQ(tbPacientes.fieldText(QStringLiteral("Nome")), QStringLiteral("JOAO"));
}

TEST_F(Removals, PatientRemovalNamesTextFirstAndLeavesFoldersItCannotEmpty)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    // A stretch already missing (counts as removed, no word); a folder with analysis files (no
    // recording: it stays silently); a recording with a file that cannot be deleted (named, text
    // first); a recording with only a report (the report is searched in DIRGRAVA).
    ASSERT_NO_FATAL_FAILURE(addExam("A1", 1, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S2.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/A1/S2.TEP")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/A1/SvAnaliseRR")));
    ASSERT_NO_FATAL_FAILURE(addExam("B1", 1, "B1"));
    ASSERT_NO_FATAL_FAILURE(
        makeRecording(QStringLiteral("EXAMES/B1"), QStringLiteral("ECG03GC.AMS")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/B1/ECG03GC.AMS/inner")));
    ASSERT_NO_FATAL_FAILURE(addExam("C1", 1, "C1"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/C1/L.REP")));
    ASSERT_TRUE(tbPacientes.first());

    // No box is shown while the patients table is held: another station's "Novo Paciente" or
    // import would wait for as long as it stays open.
    int shownUnderHold = 0;
    const RemovalMessage watched = [&](const QString &text, const QString &caption) {
        if (patientsHeld())
            ++shownUnderHold;
        recorder(text, caption);
    };
    EXPECT_TRUE(RemovePatientWithExams(tables, watched));
    EXPECT_EQ(shownUnderHold, 0);

    EXPECT_EQ(shownTexts(),
              QStringList({QStringLiteral("%1:\n%2/B1/ECG03GC.AMS").arg(T(31), store()),
                           QStringLiteral("%1:\nB1").arg(T(31))}));
    EXPECT_EQ(
        listing(store()),
        QStringList({"A1/", "A1/SvAnaliseRR", "B1/", "B1/ECG03GC.AMS/", "B1/ECG03GC.AMS/inner"}));
    EXPECT_EQ(rowCount("Pacientes.dbf"), 0);
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
    EXPECT_EQ(rowCount("Trechos.dbf"), 0);
}

// Under the patients table's hold "Excluir Paciente" only deletes rows and its own claim on the
// emptied folder: no file of the exams is removed and no box is shown while it lasts, neither for
// the files of the exams (removed once the hold has ended) nor for a row whose deletion failed (its
// message waits for the hold's end).
TEST_F(Removals, PatientRemovalRemovesFilesAndSpeaksOnlyOutsideItsHolds)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("A1", 1, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S2.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/A1/S1.TEP")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/A1/S2.TEP")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/A1/L.REP")));
    int removedUnderHold = 0;
    int removed = 0;
    platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
        if (step == platform::fs::WriteStep::Remove && path.startsWith(store())) {
            ++removed;
            // The removal's own claim (its note) and the emptied folder go under the exams
            // hold, just before the rows, so that a stopped removal leaves no folder behind.
            const bool claimOrFolder
                = QFileInfo(path).fileName() == QLatin1String(store::RegistrationNoteFile)
                || QFileInfo(path).path() == store();
            if (patientsHeld() && !claimOrFolder)
                ++removedUnderHold;
        }
        return true;
    });
    struct Lifted
    {
        ~Lifted()
        {
            platform::fs::setWritePathFaultHook({});
            platform::dbase::setTableWriteFaultHook({});
        }
    } lifted;
    int shownUnderHold = 0;
    const RemovalMessage watched = [&](const QString &text, const QString &caption) {
        if (patientsHeld())
            ++shownUnderHold;
        recorder(text, caption);
    };
    ASSERT_TRUE(tbPacientes.first());
    EXPECT_TRUE(RemovePatientWithExams(tables, watched));
    EXPECT_EQ(removedUnderHold, 0);
    EXPECT_GE(removed, 3) << "the stretches, the report and the folder";
    EXPECT_EQ(listing(store()), QStringList {});
    EXPECT_EQ(shownUnderHold, 0);
    EXPECT_TRUE(messages.empty()) << shownTexts().join(u'\n').toStdString();

    // A stretch row whose deletion fails: the patient stays, the failure is told after the hold.
    ASSERT_NO_FATAL_FAILURE(addPatient(2, "JOAO"));
    ASSERT_NO_FATAL_FAILURE(addExam("B1", 2, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("B1", "B1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/B1/S1.TEP")));
    ASSERT_TRUE(tbPacientes.first());
    platform::dbase::setTableWriteFaultHook([] { return false; });
    EXPECT_FALSE(RemovePatientWithExams(tables, watched));
    platform::dbase::setTableWriteFaultHook({});
    EXPECT_EQ(shownUnderHold, 0);
    EXPECT_EQ(messages.size(), std::size_t(1)) << shownTexts().join(u'\n').toStdString();
    EXPECT_EQ(removedUnderHold, 0);
}

// A temporary file in an exam's folder is a stopped write's leftover by the store's clock (the
// time a file this station writes there gets), never by this station's: on a share whose clock
// runs 20 minutes ahead of this station's or behind it, "Excluir Exame" removes one left a
// quarter of an hour ago with the folder and keeps one another station is writing now.
TEST_F(Removals, ExamFolderTemporariesAreAgedByTheStoresClock)
{
    for (const int offsetMinutes : {20, -20}) {
        SCOPED_TRACE(offsetMinutes);
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
        ASSERT_NO_FATAL_FAILURE(addExam("A1", 1, nullptr));
        ASSERT_NO_FATAL_FAILURE(addStretch("A1", "A1\\S1.TEP"));
        ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/A1/S1.TEP")));
        const QDateTime storeNow = QDateTime::currentDateTime().addSecs(offsetMinutes * 60);
        const auto stamp = [](const QString &path, const QDateTime &time) {
            const struct timeval times[2]
                = {{time.toSecsSinceEpoch(), 0}, {time.toSecsSinceEpoch(), 0}};
            return ::utimes(QFile::encodeName(path).constData(), times) == 0;
        };
        // A stale one when the store runs ahead, a fresh one when it runs behind.
        const bool stale = offsetMinutes > 0;
        const QString temporary = QDir(store()).filePath(QStringLiteral("A1/S1.TEP.0a1b2c3d.tmp~"));
        ASSERT_TRUE(testsupport::writeFile(temporary, "half"));
        ASSERT_TRUE(stamp(temporary, stale ? storeNow.addSecs(-16 * 60) : storeNow));
        platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
            if (step == platform::fs::WriteStep::Sync
                && QFileInfo(path).fileName().startsWith(QStringLiteral(".talmo-now-"))) {
                EXPECT_TRUE(stamp(path, storeNow));
            }
            return true;
        });
        messages.clear();
        ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("A1"), false));
        EXPECT_TRUE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));
        platform::fs::setWritePathFaultHook({});
        EXPECT_EQ(rowCount("Exames.dbf"), 0);
        if (stale) {
            EXPECT_EQ(listing(store()), QStringList {}) << "the leftover went with the folder";
        } else {
            EXPECT_EQ(listing(store()), (QStringList {"A1/", "A1/S1.TEP.0a1b2c3d.tmp~"}))
                << "another station's write at work stays";
        }
    }
}

namespace {

QStringList noteWarnings;

void keepNoteWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        noteWarnings.append(text);
}

} // namespace

// A note's file line is a plain name of its folder; any other line (a path, "." or "..", a
// drive, an empty line) is left out, and the same note read again is not logged again.
TEST(RegistrationNote, AFileLineThatIsNoPlainNameIsIgnoredAndLoggedOnce)
{
    const QByteArray bytes
        = "OUTRA\r\n4242\r\n0\r\n1\r\nS9.TEP\r\n../A6/S1.TEP\r\n..\\A6\\S1.TEP\r\n"
          "/etc/passwd\r\nC:x.TEP\r\n.\r\n..\r\n\r\nSUB/X.TEP\r\n..hidden\r\n"
          "CAD01GC.ASC\r\n";
    noteWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepNoteWarning);
    const auto note = parseRegistrationNote(bytes, QStringLiteral("/store/A5/INCLUSAO.TXT"));
    const auto again = parseRegistrationNote(bytes, QStringLiteral("/store/A5/INCLUSAO.TXT"));
    qInstallMessageHandler(previous);
    ASSERT_TRUE(note && again);
    EXPECT_EQ(note->files, (QStringList {"S9.TEP", "..hidden", "CAD01GC.ASC"}));
    EXPECT_EQ(again->files, note->files);
    EXPECT_TRUE(note->madeFolder);
    EXPECT_EQ(note->pid, 4242);
    ASSERT_EQ(noteWarnings.size(), 1) << noteWarnings.join(u'\n').toStdString();
    EXPECT_TRUE(noteWarnings[0].contains("/store/A5/INCLUSAO.TXT")
                && noteWarnings[0].contains("../A6/S1.TEP"))
        << noteWarnings[0].toStdString();
    // What a registration writes names only plain names.
    const RegistrationNote written {QStringLiteral("AQUI"),
                                    1,
                                    false,
                                    false,
                                    {QStringLiteral("s.TEP"), QStringLiteral("../x.TEP")}};
    EXPECT_EQ(registrationNoteBytes(written), QByteArray("AQUI\r\n1\r\n0\r\n0\r\ns.TEP\r\n"));
}

// A registration note left (not held) in exam A5's folder whose file lines name, beside the
// folder's own stray stretch "S9.TEP", a file outside the folder: another patient's stretch or
// free report, the patients table, a file of the data root. "Excluir Exame"
// and "Excluir Paciente" of A5 remove A5's files (the stray stretch with them) and nothing the
// other line names; no message is shown.
TEST_F(Removals, ANoteLeftInTheFolderNeverLeadsARemovalOutsideIt)
{
    struct Case
    {
        const char *line;
        const char *outside; // what the line would name, relative to the data root
    };
    const Case cases[] = {
        {"../A6/S1.TEP", "EXAMES/A6/S1.TEP"},
        {"../A6/LAUDO.RTF", "EXAMES/A6/LAUDO.RTF"},
        {"../../DADOS/Pacientes.dbf", "DADOS/Pacientes.dbf"},
        {"../../OUTSIDE.TXT", "OUTSIDE.TXT"},
    };
    for (const bool patient : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(patient ? "Excluir Paciente, " : "Excluir Exame, ") + c.line);
            ASSERT_NO_FATAL_FAILURE(emptyStation());
            ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
            ASSERT_NO_FATAL_FAILURE(addPatient(2, "JOAO"));
            ASSERT_NO_FATAL_FAILURE(addExam("A5", 1, nullptr));
            ASSERT_NO_FATAL_FAILURE(addExam("A6", 2, nullptr));
            ASSERT_NO_FATAL_FAILURE(addStretch("A5", "A5\\S1.TEP"));
            ASSERT_NO_FATAL_FAILURE(addStretch("A6", "A6\\S1.TEP"));
            for (const char *file : {"EXAMES/A5/S1.TEP", "EXAMES/A5/S9.TEP", "EXAMES/A6/S1.TEP",
                                     "EXAMES/A6/LAUDO.RTF", "OUTSIDE.TXT"})
                ASSERT_NO_FATAL_FAILURE(makeFile(QString::fromLatin1(file)));
            ASSERT_TRUE(testsupport::writeFile(
                QDir(store()).filePath(QStringLiteral("A5/INCLUSAO.TXT")),
                QByteArray("OUTRA\r\n4242\r\n0\r\n0\r\nS9.TEP\r\n") + c.line + "\r\n"));
            messages.clear();
            ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), 1, false));
            if (!patient) {
                ASSERT_TRUE(
                    tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("A5"), false));
            }
            noteWarnings.clear();
            const QtMessageHandler previous = qInstallMessageHandler(keepNoteWarning);
            const bool removed = patient ? RemovePatientWithExams(tables, recorder)
                                         : RemoveExamWithFiles(tbExames, tbTrechos, recorder);
            qInstallMessageHandler(previous);
            EXPECT_TRUE(removed);
            EXPECT_EQ(noteWarnings.size(), 1) << noteWarnings.join(u'\n').toStdString();
            EXPECT_TRUE(QFileInfo::exists(root.file(QString::fromLatin1(c.outside)))) << c.outside;
            // A5's files go; the stopped registration's note stays with the removal's mark
            // beside it, for that registration's rerun.
            EXPECT_EQ(listing(store()),
                      (QStringList {"A5/", "A5/EXCLUSAO.TXT", "A5/INCLUSAO.TXT", "A6/",
                                    "A6/LAUDO.RTF", "A6/S1.TEP"}));
            const QJsonObject rows = dumpedRows();
            EXPECT_EQ(column(rows["Pacientes.dbf"], "IDPACIENTE"),
                      (patient ? QStringList {"2"} : QStringList {"1", "2"}));
            EXPECT_EQ(column(rows["Exames.dbf"], "IDEXAME"), QStringList {"A6"});
            EXPECT_EQ(column(rows["Trechos.dbf"], "ARQUIVO"), QStringList {"A6\\S1.TEP"});
            EXPECT_TRUE(messages.empty()) << shownTexts().join(u'\n').toStdString();
        }
    }
}

TEST_F(Removals, PatientWithNoExamsGoesAloneAndAnEmptyListRemovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addPatient(2, "JOAO"));
    ASSERT_TRUE(tbPacientes.first());
    EXPECT_TRUE(RemovePatientWithExams(tables, recorder));
    EXPECT_EQ(rowCount("Pacientes.dbf"), 1);
    EXPECT_TRUE(RemovePatientWithExams(tables, recorder));
    EXPECT_FALSE(RemovePatientWithExams(tables, recorder));
    EXPECT_EQ(rowCount("Pacientes.dbf"), 0);
    EXPECT_TRUE(messages.empty());
}

// ---- inclusion and release ------------------------------------------------------------------

TEST_F(Removals, IncludeWritesConcludedOnTheSelectedExamOnly)
{
    QString error;
    EXPECT_TRUE(IncludeExternalExam(tbExames, &error)) << "an empty list writes nothing";
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("X1", 1, nullptr, ExamExternal));
    ASSERT_NO_FATAL_FAILURE(addExam("X2", 1, nullptr, ExamExternal));
    ASSERT_TRUE(tbExames.setMaster(nullptr, QString()));
    ASSERT_TRUE(tbExames.setFilter(QStringLiteral("ESTADO = 5555")));
    ASSERT_TRUE(tbExames.setFiltered(true));
    ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("X2"), false));
    EXPECT_TRUE(IncludeExternalExam(tbExames, &error)) << error.toStdString();
    const auto all = rows("Exames.dbf");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].at(QStringLiteral("ESTADO")), QStringLiteral("5555"));
    EXPECT_EQ(all[1].at(QStringLiteral("ESTADO")), QStringLiteral("0"));
    EXPECT_EQ(tbExames.rowCount(), 1) << "the exam left the external list";
}

// "Incluir" of a received exam another station removed after it was chosen: the cursor, moved
// to a neighbour by the deletion, is never taken for it; the neighbour stays external.
TEST_F(Removals, IncludeOfAnExamRemovedElsewhereWritesNoOtherRow)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("X1", 1, nullptr, ExamExternal));
    ASSERT_NO_FATAL_FAILURE(addExam("X2", 1, nullptr, ExamExternal));
    ASSERT_TRUE(tbExames.setMaster(nullptr, QString()));
    ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("X2"), false));
    ASSERT_TRUE(tbExames.flush());
    QProcess other;
    other.start(QStringLiteral(STORE_WORKER),
                {QStringLiteral("delete"), place("DADOS"), QStringLiteral("Exames.dbf"),
                 QStringLiteral("IdExame"), QStringLiteral("X2")});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.readAllStandardOutput().trimmed(), QByteArray("deleted 1"));
    QString error;
    EXPECT_FALSE(IncludeExternalExam(tbExames, &error));
    EXPECT_EQ(error, ownText(OwnTextId::ExamNoLongerInTable).arg(tbExames.tableName(), "X2"));
    const auto all = rows("Exames.dbf");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at(QStringLiteral("IdExame")), QStringLiteral("X1"));
    EXPECT_EQ(all[0].at(QStringLiteral("ESTADO")), QStringLiteral("5555")) << "the neighbour kept";
}

TEST(ReleasedState, ByStateAndResponsible)
{
    struct Case
    {
        std::optional<qint64> estado;
        bool responsavNull;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {3, true, 2},
        {3, false, 0},
        {0x8003, true, 0x8002},
        {0x8003, false, 0x8000},
        {2, true, std::nullopt},
        {0, false, std::nullopt},
        {0x8002, true, std::nullopt},
        {5555, true, std::nullopt},
        {std::nullopt, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(releasedState(c.estado, c.responsavNull), c.expected)
            << c.estado.value_or(-1) << ' ' << c.responsavNull;
}

struct ReleaseCase
{
    const char *what;
    bool reportingCentre;
    int estado;
    const char *responsav;
    int expectedState;
};

const ReleaseCase releaseCases[] = {
    {"capture station keeps the state", false, 3, nullptr, 3},
    {"centre, in analysis, no responsible", true, 3, nullptr, 2},
    {"centre, in analysis, responsible", true, 3, "DR. PAULO", 0},
    {"centre, emergency in analysis, no responsible", true, 0x8003, nullptr, 0x8002},
    {"centre, emergency in analysis, responsible", true, 0x8003, "DR. PAULO", 0x8000},
    {"centre, awaiting report stays", true, 2, nullptr, 2},
};

class Release : public Removals, public ::testing::WithParamInterface<ReleaseCase>
{ };

TEST_P(Release, DeletesTheLockFileAndPutsTheStateBack)
{
    const ReleaseCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(addPatient(7, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("E1", 7, nullptr, c.estado, c.responsav));
    ASSERT_NO_FATAL_FAILURE(addStretch("E1", "E1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/E1/S1.TEP")));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/E1/ocupado.txt")));
    ASSERT_TRUE(tbPacientes.first());
    CurrentPatientId = 0;
    QString error;
    EXPECT_EQ(ReleaseExam(tbExames, tbTrechos, c.reportingCentre, &error), ReleaseResult::Released)
        << error.toStdString();
    EXPECT_EQ(listing(store()), QStringList({"E1/", "E1/S1.TEP"}));
    EXPECT_EQ(CurrentPatientId, 7);
    EXPECT_EQ(rows("Exames.dbf").at(0).at(QStringLiteral("ESTADO")),
              QString::number(c.expectedState));
}

INSTANTIATE_TEST_SUITE_P(Cases, Release, ::testing::ValuesIn(releaseCases),
                         [](const auto &param) { return "case" + std::to_string(param.index); });

// The rerun of an "Excluir Paciente" that was stopped midway meets the files and folders the
// stopped run removed: they count as removed, and nothing is said of them.
TEST_F(Removals, ARerunOfAStoppedPatientRemovalSaysNothingOfWhatIsGone)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    // E1: its stretch file gone, the folder still there; E2: stretch and folder gone; G1: its
    // recording folder gone; G2: some of its recording files gone.
    ASSERT_NO_FATAL_FAILURE(addExam("E1", 1, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("E1", "E1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(addStretch("E1", "E1\\S2.TEP"));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/E1/S2.TEP")));
    ASSERT_NO_FATAL_FAILURE(addExam("E2", 1, nullptr));
    ASSERT_NO_FATAL_FAILURE(addStretch("E2", "E2\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(addExam("G1", 1, "G1"));
    ASSERT_NO_FATAL_FAILURE(addStretch("G1", "G1\\S1.TEP"));
    ASSERT_NO_FATAL_FAILURE(addExam("G2", 1, "G2"));
    ASSERT_NO_FATAL_FAILURE(
        makeRecording(QStringLiteral("EXAMES/G2"), QStringLiteral("ECG00GC.AMS")));
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("EXAMES/G2/CAD01GC.ASC"))));
    ASSERT_TRUE(tbPacientes.first());
    EXPECT_TRUE(RemovePatientWithExams(tables, recorder));
    EXPECT_EQ(shownTexts(), QStringList {});
    EXPECT_EQ(listing(store()), QStringList {});
    EXPECT_EQ(rowCount("Trechos.dbf"), 0);
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
    EXPECT_EQ(rowCount("Pacientes.dbf"), 0);
}

// Whatever stays at "OCUPADO.TXT" (a folder holding a file) keeps the exam in use: said in the
// language of the settings, the state left as it is.
TEST_F(Removals, ALockThatCannotBeRemovedIsSaidAndTheStateStays)
{
    const struct
    {
        uint8_t language;
        const char *said;
    } languages[] = {{0, "o exame continua ocupado"},
                     {1, "el examen sigue ocupado"},
                     {2, "the exam stays in use"}};
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("G1", 1, "G1", 3));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/G1/OCUPADO.TXT/inner")));
    ASSERT_TRUE(tbPacientes.first());
    ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("G1"), false));
    for (const auto &l : languages) {
        SCOPED_TRACE(l.said);
        ConfigRecord.Language = l.language;
        QString error;
        EXPECT_EQ(ReleaseExam(tbExames, tbTrechos, true, &error), ReleaseResult::LockStays);
        EXPECT_TRUE(error.contains(QString::fromUtf8(l.said))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("OCUPADO.TXT"))) << error.toStdString();
        EXPECT_EQ(rows("Exames.dbf").at(0).at(QStringLiteral("ESTADO")), QStringLiteral("3"));
    }
    ConfigRecord.Language = 0;
    EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("EXAMES/G1/OCUPADO.TXT/inner"))));
    // Emptied, it goes and the exam is released.
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("EXAMES/G1/OCUPADO.TXT/inner"))));
    QString error;
    EXPECT_EQ(ReleaseExam(tbExames, tbTrechos, true, &error), ReleaseResult::Released);
    EXPECT_EQ(rows("Exames.dbf").at(0).at(QStringLiteral("ESTADO")), QStringLiteral("2"));
}

TEST_F(Removals, ReleaseFindsTheFolderByTheRecordingOrSaysThereIsNone)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA"));
    ASSERT_NO_FATAL_FAILURE(addExam("E1", 1, nullptr, 3));
    ASSERT_TRUE(tbPacientes.first());
    QString error;
    EXPECT_EQ(ReleaseExam(tbExames, tbTrechos, true, &error), ReleaseResult::NoFolder);
    EXPECT_EQ(rows("Exames.dbf").at(0).at(QStringLiteral("ESTADO")), QStringLiteral("3"));

    ASSERT_NO_FATAL_FAILURE(addExam("G1", 1, "G1", 3));
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/G1/OCUPADO.TXT")));
    ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("G1"), false));
    EXPECT_EQ(ReleaseExam(tbExames, tbTrechos, false, &error), ReleaseResult::Released);
    EXPECT_EQ(listing(store()), QStringList({"G1/"}));

    // A lock file behind a link outside the store is not touched.
    ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("outside/OCUPADO.TXT")));
    ASSERT_TRUE(
        QFile::link(root.file(QStringLiteral("outside")), root.file(QStringLiteral("EXAMES/L1"))));
    ASSERT_NO_FATAL_FAILURE(addExam("L1", 1, "L1", 3));
    ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("L1"), false));
    EXPECT_EQ(ReleaseExam(tbExames, tbTrechos, false, &error), ReleaseResult::Released);
    EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("outside/OCUPADO.TXT"))));
}

} // namespace

// A folder of an older store holding two persons' exams of one key: removing one person's exam,
// or the person, deletes that person's report only, never the other person's signed report
// (the free reports, which name nobody, stay). In a folder of one person the record that names
// the person as before a correction is the exam's, and goes with it.
TEST_F(Removals, AMixedFolderLosesOnlyTheRemovedPersonsReport)
{
    using namespace mixedfolder;
    TExamHeader corrected = ExamHeader;
    platform::bytes::setField(corrected.PatientName, "MARIA DA SILVA", true);
    struct Case
    {
        const char *what;
        bool patientRemoval; // "Excluir Paciente", else "Excluir Exame"
        int patient; // whose exam (or who) is removed
        std::vector<const Person *> inFolder;
        bool corrected; // Maria's name corrected since her report was signed
        QStringList left; // the folder's report files afterwards
    };
    const Case cases[] = {
        {"Excluir Exame of Maria's exam",
         false,
         1,
         {&Maria, &Bia},
         false,
         {reportName(Bia), freeReportName(Bia), freeReportName(Maria)}},
        {"Excluir Exame of Bia's exam",
         false,
         2,
         {&Maria, &Bia},
         false,
         {reportName(Maria), freeReportName(Bia), freeReportName(Maria)}},
        {"Excluir Paciente of Bia",
         true,
         2,
         {&Maria, &Bia},
         false,
         {reportName(Maria), freeReportName(Bia), freeReportName(Maria)}},
        {"Excluir Exame in Maria's folder, her name corrected since", false, 1, {&Maria}, true, {}},
    };
    const QString folder = QDir(store()).filePath(IdExame);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        const std::map<QString, QByteArray> files = write(folder, ExamHeader, c.inFolder);
        if (c.corrected) {
            ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(Maria.stretch),
                                               store::buildStretchImage(corrected, SampleRing, 0)));
        }
        int id = 0;
        for (const Person *p : c.inFolder) {
            ++id;
            ASSERT_TRUE(
                tbPacientes.append() && tbPacientes.setFieldInt("IdPaciente", id)
                && tbPacientes.setFieldText("Nome", c.corrected ? "MARIA DA SILVA" : p->name)
                && tbPacientes.setFieldText("DataNascimento", p->birthDate) && tbPacientes.post())
                << tbPacientes.lastError().toStdString();
            ASSERT_NO_FATAL_FAILURE(addExam(IdExame, id, nullptr));
            ASSERT_NO_FATAL_FAILURE(
                addStretch(IdExame, (QString(IdExame) + "\\" + p->stretch).toLatin1().constData()));
        }
        ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), c.patient, false));
        ASSERT_EQ(tbExames.fieldInt(QStringLiteral("IdPaciente")), c.patient);
        messages.clear();
        if (c.patientRemoval) {
            EXPECT_TRUE(RemovePatientWithExams(tables, recorder));
        } else {
            EXPECT_TRUE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));
        }
        const QStringList left
            = QDir(folder).entryList({"*.REP", "*.RTF"}, QDir::Files, QDir::Name);
        QStringList expectedLeft = c.left;
        expectedLeft.sort();
        EXPECT_EQ(left.join(", ").toStdString(), expectedLeft.join(", ").toStdString());
        for (const QString &name : left)
            EXPECT_EQ(testsupport::readFile(QDir(folder).filePath(name)), files.at(name))
                << name.toStdString() << " kept byte for byte";
        if (c.left.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(folder)) << listing(folder).join(" ").toStdString();
        }
        std::vector<int> examsLeft;
        for (const auto &row : rows("Exames.dbf"))
            examsLeft.push_back(row.at(QStringLiteral("IdPaciente")).toInt());
        std::vector<int> expected;
        for (int other = 1; other <= int(c.inFolder.size()); ++other) {
            if (other != c.patient)
                expected.push_back(other);
        }
        EXPECT_EQ(examsLeft, expected) << "the other person's exam row stays";
    }
}

// A patient corrected in "Dados do Paciente" alone (her exam's headers and report keep her name
// and birth date as the exam was made): "Excluir Exame" and "Excluir Paciente" take her exam's
// folder whole, the report, the free report and the recording too, and tell of no file.
TEST_F(Removals, AfterACorrectionOfTheTableAloneTheExamGoesWhole)
{
    using namespace mixedfolder;
    struct Case
    {
        const char *what;
        bool patientRemoval; // "Excluir Paciente", else "Excluir Exame"
        const char *name; // the patient's row
        const char *birthDate;
        bool recording; // the exam holds a recording too
    };
    const Case cases[] = {
        {"Excluir Exame, her name corrected", false, "MARIA DA SILVA", Maria.birthDate, false},
        {"Excluir Exame, her birth date corrected", false, Maria.name, "06/03/1950", false},
        {"Excluir Paciente, her name corrected", true, "MARIA DA SILVA", Maria.birthDate, false},
        {"Excluir Paciente, her birth date corrected", true, Maria.name, "06/03/1950", false},
        {"Excluir Exame of an exam with a recording, her name corrected", false, "MARIA DA SILVA",
         Maria.birthDate, true},
        {"Excluir Paciente of an exam with a recording, her birth date corrected", true, Maria.name,
         "06/03/1950", true},
    };
    const QString folder = QDir(store()).filePath(IdExame);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        write(folder, ExamHeader, {&Maria});
        if (c.recording) {
            ASSERT_NO_FATAL_FAILURE(makeRecording(QStringLiteral("EXAMES/") + IdExame));
            TExamHeader h = ExamHeader;
            platform::bytes::setField(h.PatientName, Maria.name, true);
            platform::bytes::setField(h.BirthDate, Maria.birthDate, true);
            ASSERT_TRUE(testsupport::writeFile(
                QDir(folder).filePath("CAD01GC.ASC"),
                QByteArray(reinterpret_cast<const char *>(&h), ExamHeaderSize)));
        }
        ASSERT_TRUE(tbPacientes.append() && tbPacientes.setFieldInt("IdPaciente", 1)
                    && tbPacientes.setFieldText("Nome", c.name)
                    && tbPacientes.setFieldText("DataNascimento", c.birthDate)
                    && tbPacientes.post())
            << tbPacientes.lastError().toStdString();
        ASSERT_NO_FATAL_FAILURE(addExam(IdExame, 1, c.recording ? IdExame : nullptr));
        ASSERT_NO_FATAL_FAILURE(
            addStretch(IdExame, (QString(IdExame) + "\\" + Maria.stretch).toLatin1().constData()));
        ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), 1, false));
        messages.clear();
        if (c.patientRemoval) {
            EXPECT_TRUE(RemovePatientWithExams(tables, recorder));
        } else {
            EXPECT_TRUE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));
        }
        EXPECT_FALSE(QFileInfo::exists(folder)) << listing(folder).join(" ").toStdString();
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_TRUE(rows("Exames.dbf").empty());
    }
}

// A patient corrected "in earlier exams" (her exam's headers rewritten, the person they named
// kept beside the exam as one it was sent as): "Excluir Exame" and "Excluir Paciente" take the
// exam's folder whole, that file too, and tell of no file.
TEST_F(Removals, AfterARewriteOfTheHeadersTheExamGoesWithThePersonsItWasSentAs)
{
    using namespace mixedfolder;
    const QString folder = QDir(store()).filePath(IdExame);
    for (const bool patientRemoval : {false, true}) {
        SCOPED_TRACE(patientRemoval ? "Excluir Paciente" : "Excluir Exame");
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        write(folder, ExamHeader, {&Maria});
        store::PatientEntry entry;
        entry.name = QStringLiteral("MARIA DA SILVA");
        entry.birthDate = QString::fromLatin1(Maria.birthDate);
        entry.sex = QStringLiteral("Feminino");
        QString why;
        ASSERT_EQ(store::rewritePatientInFile(QDir(folder).filePath(Maria.stretch),
                                              store::StretchFileHeaderOffset, entry, nullptr, &why,
                                              1),
                  store::RewriteResult::Rewritten)
            << why.toStdString();
        ASSERT_TRUE(QFileInfo::exists(QDir(folder).filePath(store::SentAsPersonsFile)));
        ASSERT_TRUE(tbPacientes.append() && tbPacientes.setFieldInt("IdPaciente", 1)
                    && tbPacientes.setFieldText("Nome", "MARIA DA SILVA")
                    && tbPacientes.setFieldText("DataNascimento", Maria.birthDate)
                    && tbPacientes.post())
            << tbPacientes.lastError().toStdString();
        ASSERT_NO_FATAL_FAILURE(addExam(IdExame, 1, nullptr));
        ASSERT_NO_FATAL_FAILURE(
            addStretch(IdExame, (QString(IdExame) + "\\" + Maria.stretch).toLatin1().constData()));
        ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), 1, false));
        messages.clear();
        if (patientRemoval) {
            EXPECT_TRUE(RemovePatientWithExams(tables, recorder));
        } else {
            EXPECT_TRUE(RemoveExamWithFiles(tbExames, tbTrechos, recorder));
        }
        EXPECT_FALSE(QFileInfo::exists(folder)) << listing(folder).join(" ").toStdString();
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    }
}

namespace {

QStringList removalWarnings;

void keepRemovalWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        removalWarnings.append(text);
}

} // namespace

// The stretches of a folder of two persons' exams of one key: removing one person's exam, or
// the person, takes the stretch rows and files whose header names that person and no other;
// the other person's rows, stretches and recording stay as they were. A stretch whose header
// cannot be read there may be the other person's: it stays with its row, and a line is
// logged. In a folder of one person every stretch of the exam goes, as ever.
TEST_F(Removals, AMixedFolderLosesOnlyTheRemovedPersonsStretches)
{
    using namespace mixedfolder;
    const QString mariaSecond = QStringLiteral("1_MARIA SILVA_ECG 2_1.TEP");
    struct Case
    {
        const char *what;
        bool patientRemoval; // "Excluir Paciente", else "Excluir Exame"
        int patient; // whose exam (or who) is removed: 1 Maria, 2 Bia
        std::vector<const Person *> inFolder;
        const Person *recording; // whose recording the removed exam's DIRGRAVA holds, or none
        bool unreadableSecond; // Maria's second stretch cut short of its header
        QStringList stretchesLeft; // the stretch files (and rows) afterwards
        bool recordingLeft;
        int warned; // lines logged
    };
    const Case cases[] = {
        {"Excluir Exame of Maria's exam",
         false,
         1,
         {&Maria, &Bia},
         nullptr,
         false,
         {Bia.stretch},
         false,
         0},
        {"Excluir Exame of Bia's exam",
         false,
         2,
         {&Maria, &Bia},
         nullptr,
         false,
         {Maria.stretch, mariaSecond},
         false,
         0},
        {"Excluir Paciente of Bia",
         true,
         2,
         {&Maria, &Bia},
         nullptr,
         false,
         {Maria.stretch, mariaSecond},
         false,
         0},
        {"Excluir Exame of Maria's exam holding Bia's recording",
         false,
         1,
         {&Maria, &Bia},
         &Bia,
         false,
         {Bia.stretch},
         true,
         0},
        {"Excluir Exame of Maria's exam with her own recording",
         false,
         1,
         {&Maria, &Bia},
         &Maria,
         false,
         {Bia.stretch},
         false,
         0},
        {"Excluir Paciente of Maria, a stretch of hers unreadable",
         true,
         1,
         {&Maria, &Bia},
         nullptr,
         true,
         {Bia.stretch, mariaSecond},
         false,
         1},
        {"Excluir Exame in a folder of Maria alone",
         false,
         1,
         {&Maria},
         &Maria,
         false,
         {},
         false,
         0},
        {"Excluir Exame in a folder of Maria alone, a stretch unreadable",
         false,
         1,
         {&Maria},
         nullptr,
         true,
         {},
         false,
         0},
    };
    const QString folder = QDir(store()).filePath(IdExame);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        std::map<QString, QByteArray> files = write(folder, ExamHeader, c.inFolder);
        // Maria's second stretch, after Bia's row: a row kept between two that go.
        files[mariaSecond]
            = c.unreadableSecond ? QByteArray("short") : stretchOf(ExamHeader, Maria);
        ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(mariaSecond), files[mariaSecond]));
        if (c.recording) {
            ASSERT_NO_FATAL_FAILURE(makeRecording(QStringLiteral("EXAMES/") + IdExame));
            TExamHeader h = ExamHeader;
            platform::bytes::setField(h.PatientName, c.recording->name, true);
            platform::bytes::setField(h.BirthDate, c.recording->birthDate, true);
            const QByteArray header(reinterpret_cast<const char *>(&h), ExamHeaderSize);
            ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("CAD01GC.ASC"), header));
            for (const QString &name : recordingDeleteOrder())
                files[name] = testsupport::readFile(QDir(folder).filePath(name));
        }
        int id = 0;
        for (const Person *p : c.inFolder) {
            ++id;
            ASSERT_TRUE(tbPacientes.append() && tbPacientes.setFieldInt("IdPaciente", id)
                        && tbPacientes.setFieldText("Nome", p->name)
                        && tbPacientes.setFieldText("DataNascimento", p->birthDate)
                        && tbPacientes.post())
                << tbPacientes.lastError().toStdString();
            ASSERT_NO_FATAL_FAILURE(
                addExam(IdExame, id, c.recording && id == c.patient ? IdExame : nullptr));
            ASSERT_NO_FATAL_FAILURE(
                addStretch(IdExame, (QString(IdExame) + "\\" + p->stretch).toLatin1().constData()));
        }
        ASSERT_NO_FATAL_FAILURE(
            addStretch(IdExame, (QString(IdExame) + "\\" + mariaSecond).toLatin1().constData()));
        std::map<QString, std::map<QString, QString>> rowsBefore;
        for (const auto &row : rows("Trechos.dbf"))
            rowsBefore[row.at(QStringLiteral("Arquivo"))] = row;
        ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), c.patient, false));
        ASSERT_EQ(tbExames.fieldInt(QStringLiteral("IdPaciente")), c.patient);
        messages.clear();
        removalWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepRemovalWarning);
        const bool removed = c.patientRemoval ? RemovePatientWithExams(tables, recorder)
                                              : RemoveExamWithFiles(tbExames, tbTrechos, recorder);
        qInstallMessageHandler(previous);
        EXPECT_TRUE(removed);
        EXPECT_EQ(shownTexts().join(" | ").toStdString(), "");
        EXPECT_EQ(removalWarnings.size(), c.warned) << removalWarnings.join('\n').toStdString();

        QStringList stretchesLeft;
        for (const QString &name : QDir(folder).entryList({"*.TEP"}, QDir::Files, QDir::Name)) {
            stretchesLeft << name;
            EXPECT_EQ(testsupport::readFile(QDir(folder).filePath(name)), files.at(name))
                << name.toStdString() << " kept byte for byte";
        }
        QStringList expectedLeft = c.stretchesLeft;
        expectedLeft.sort();
        EXPECT_EQ(stretchesLeft.join(", ").toStdString(), expectedLeft.join(", ").toStdString());
        QStringList rowsLeft;
        for (const auto &row : rows("Trechos.dbf")) {
            const QString arquivo = row.at(QStringLiteral("Arquivo"));
            rowsLeft << arquivo.section(u'\\', 1);
            EXPECT_EQ(row, rowsBefore.at(arquivo)) << arquivo.toStdString() << " row unchanged";
        }
        rowsLeft.sort();
        EXPECT_EQ(rowsLeft.join(", ").toStdString(), expectedLeft.join(", ").toStdString());
        if (c.recording) {
            for (const QString &name : recordingDeleteOrder()) {
                const QString path = QDir(folder).filePath(name);
                EXPECT_EQ(QFileInfo::exists(path), c.recordingLeft) << name.toStdString();
                if (c.recordingLeft) {
                    EXPECT_EQ(testsupport::readFile(path), files.at(name)) << name.toStdString();
                }
            }
        }
        if (c.inFolder.size() == 1) {
            EXPECT_FALSE(QFileInfo::exists(folder)) << listing(folder).join(" ").toStdString();
        }
    }
}

// Another station removes the patient or the exam this station's removal is about after it was
// chosen and before the removal's holds (its row deleted there moves this station's cursor to a
// neighbour): the removal ends with that row gone, without a word, and every other row stands.
// In "Excluir Paciente" of a patient one of whose exams was removed there, the other exams and
// the patient go. The folder this removal emptied goes in each case.
TEST_F(Removals, ARowAnotherStationRemovedMeanwhileLeavesItsNeighboursStanding)
{
    const struct
    {
        const char *what;
        bool patientRemoval;
        bool patientGoneThere;
        int examsGoneThere; // of the chosen patient's two, from the first
    } cases[] = {
        {"Excluir Paciente, the patient removed there", true, true, 2},
        {"Excluir Paciente, its first exam removed there", true, false, 1},
        {"Excluir Paciente, both its exams removed there", true, false, 2},
        {"Excluir Exame", false, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool patientRemoval = c.patientRemoval;
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        messages.clear();
        const std::pair<const char *, int> exams[] = {{"E1", 1}, {"E2A", 2}, {"E2B", 2}, {"E3", 3}};
        ASSERT_NO_FATAL_FAILURE(addPatient(1, "ANA"));
        ASSERT_NO_FATAL_FAILURE(addPatient(2, "BIA"));
        ASSERT_NO_FATAL_FAILURE(addPatient(3, "CLARA"));
        for (const auto &[exam, patient] : exams) {
            ASSERT_NO_FATAL_FAILURE(addExam(exam, patient, nullptr));
            ASSERT_NO_FATAL_FAILURE(
                addStretch(exam, (QString(exam) + "\\S.TEP").toLatin1().constData()));
            ASSERT_NO_FATAL_FAILURE(makeFile(QStringLiteral("EXAMES/%1/S.TEP").arg(exam)));
        }
        ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), 2, false));
        ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("E2A"), false));
        // The other station's removal: the chosen exam's rows, or the patient's rows whole.
        const QStringList goneElsewhere = QStringList {"E2A", "E2B"}.mid(0, c.examsGoneThere);
        bool removedElsewhere = false;
        platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &) {
            if (step != platform::fs::WriteStep::Remove || removedElsewhere)
                return true;
            removedElsewhere = true;
            Cursor stretches, examRows, patients;
            QString error;
            EXPECT_TRUE(openOwnCursor(stretches, tbTrechos, setUpTrechos, &error)
                        && openOwnCursor(examRows, tbExames, setUpExames, &error)
                        && openOwnCursor(patients, tbPacientes, setUpPacientes, &error))
                << error.toStdString();
            for (const QString &exam : goneElsewhere) {
                while (stretches.locate(QStringLiteral("IdExame"), exam, false))
                    EXPECT_TRUE(stretches.remove());
                EXPECT_TRUE(examRows.locate(QStringLiteral("IdExame"), exam, false)
                            && examRows.remove());
            }
            if (c.patientGoneThere) {
                EXPECT_TRUE(patients.locate(QStringLiteral("IdPaciente"), 2, false)
                            && patients.remove());
            }
            return true;
        });
        const bool removed = patientRemoval ? RemovePatientWithExams(tables, recorder)
                                            : RemoveExamWithFiles(tbExames, tbTrechos, recorder);
        platform::fs::setWritePathFaultHook({});
        EXPECT_TRUE(removedElsewhere);
        EXPECT_TRUE(removed) << "the row is gone";
        EXPECT_TRUE(messages.empty()) << shownTexts().join(u'\n').toStdString();
        QStringList patientsLeft, examsLeft, stretchesLeft;
        for (const auto &row : rows("Pacientes.dbf"))
            patientsLeft << row.at(QStringLiteral("Nome"));
        for (const auto &row : rows("Exames.dbf"))
            examsLeft << row.at(QStringLiteral("IdExame"));
        for (const auto &row : rows("Trechos.dbf"))
            stretchesLeft << row.at(QStringLiteral("Arquivo"));
        EXPECT_EQ(patientsLeft,
                  patientRemoval ? QStringList({"ANA", "CLARA"})
                                 : QStringList({"ANA", "BIA", "CLARA"}));
        const QStringList examsStanding
            = patientRemoval ? QStringList {"E1", "E3"} : QStringList {"E1", "E2B", "E3"};
        EXPECT_EQ(examsLeft, examsStanding);
        QStringList stretchesStanding;
        for (const QString &exam : examsStanding) {
            stretchesStanding << exam + "\\S.TEP";
            EXPECT_TRUE(QFileInfo::exists(QDir(store()).filePath(exam + "/S.TEP")))
                << exam.toStdString();
        }
        EXPECT_EQ(stretchesLeft, stretchesStanding);
        EXPECT_FALSE(QFileInfo::exists(QDir(store()).filePath("E2A")))
            << "the folder whose files this removal took goes with them: "
            << listing(QDir(store()).filePath("E2A")).join(" ").toStdString();
    }
}

// "Excluir Trecho" of a stretch another station removed after it was chosen, alone or with its
// whole exam (their rows deleted there move this station's cursors to a neighbour when the
// removal's holds read the tables again): the removal ends with that row gone, without a word,
// and the neighbours' rows stand.
TEST_F(Removals, AStretchAnotherStationRemovedMeanwhileLeavesItsNeighboursStanding)
{
    for (const bool wholeExam : {false, true}) {
        SCOPED_TRACE(wholeExam ? "its exam removed there" : "the stretch removed there");
        ASSERT_NO_FATAL_FAILURE(emptyStation());
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(addPatient(1, "ANA"));
        ASSERT_NO_FATAL_FAILURE(addExam("E1", 1, nullptr));
        ASSERT_NO_FATAL_FAILURE(addExam("E2", 1, nullptr));
        const QStringList all {"E1\\S1.TEP", "E1\\S2.TEP", "E1\\S3.TEP", "E2\\S1.TEP"};
        for (const QString &arquivo : all) {
            ASSERT_NO_FATAL_FAILURE(
                addStretch(arquivo.left(2).toLatin1().constData(), arquivo.toLatin1().constData()));
            ASSERT_NO_FATAL_FAILURE(
                makeFile(QStringLiteral("EXAMES/") + QString(arquivo).replace(u'\\', u'/')));
        }
        ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), 1, false));
        ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QStringLiteral("E1"), false));
        ASSERT_TRUE(
            tbTrechos.locate(QStringLiteral("Arquivo"), QStringLiteral("E1\\S2.TEP"), false));
        const auto deleteThere = [&](const char *table, const char *field, const QString &value) {
            QProcess worker;
            worker.start(QStringLiteral(STORE_WORKER),
                         {QStringLiteral("delete"), place("DADOS"), QString::fromLatin1(table),
                          QString::fromLatin1(field), value});
            return worker.waitForFinished(60000) && worker.exitCode() == 0;
        };
        if (wholeExam) {
            ASSERT_TRUE(deleteThere("Trechos.dbf", "IdExame", QStringLiteral("E1")));
            ASSERT_TRUE(deleteThere("Exames.dbf", "IdExame", QStringLiteral("E1")));
        } else {
            ASSERT_TRUE(deleteThere("Trechos.dbf", "Arquivo", QStringLiteral("E1\\S2.TEP")));
        }
        const StretchRemoval result = RemoveStretchWithFiles(tbExames, tbTrechos, recorder);
        EXPECT_EQ(result, wholeExam ? StretchRemoval::ExamRemoved : StretchRemoval::StretchRemoved);
        EXPECT_TRUE(messages.empty()) << shownTexts().join(u'\n').toStdString();
        QStringList examsLeft, stretchesLeft;
        for (const auto &row : rows("Exames.dbf"))
            examsLeft << row.at(QStringLiteral("IdExame"));
        for (const auto &row : rows("Trechos.dbf"))
            stretchesLeft << row.at(QStringLiteral("Arquivo"));
        EXPECT_EQ(examsLeft, wholeExam ? QStringList({"E2"}) : QStringList({"E1", "E2"}));
        const QStringList standing = wholeExam
            ? QStringList {"E2\\S1.TEP"}
            : QStringList {"E1\\S1.TEP", "E1\\S3.TEP", "E2\\S1.TEP"};
        EXPECT_EQ(stretchesLeft, standing);
        for (const QString &arquivo : standing)
            EXPECT_TRUE(
                QFileInfo::exists(QDir(store()).filePath(QString(arquivo).replace(u'\\', u'/'))))
                << arquivo.toStdString();
    }
}
