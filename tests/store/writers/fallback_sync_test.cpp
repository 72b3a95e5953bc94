// The synchronisation of the fallback store on a fixture station: "TEMPREDE" trees of
// stretches, reports and recordings moved into the exam store and registered (the tables read
// back by python3-dbfread), what stays for the next run after each failure, and the tables'
// state at either argument.
#include "store/fallback_sync.h"

#include "platform/bytes/fixed_text.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/forms/store_writers.h"
#include "store/stretch_file.h"
#include "tests/store/writers/mixed_folder.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>

using platform::bytes::setField;

namespace {

// The assertions read this key in parts: 240102 at its start is the exam date 2024-01-02, the
// first nine digits, 240102101, go into the sort column, and the tail LOCAL001 is the origin. The
// same text names the folder in both stores and fills IdExame.
constexpr const char *N = "240102101530LOCAL001"; // the fixture exam's folder name
// TepA sorts before TepB, and the cases lean on that order: when a run ends at the first stretch,
// TepA is the one already in the exam store.
const QString TepA = QStringLiteral("0000012034_MARIA SILVA_ECG 1_1.TEP");
const QString TepB = QStringLiteral("0000012034_MARIA SILVA_ECG 2_2.TEP");
const QString Rep = QStringLiteral("0000012034_MARIA SILVA_240102101530LOCAL001.REP");

// Builds fallback trees, runs the synchronisation on them and reads the results back. The cases
// are lambdas outside the class, so the inherited members they touch have to be made public here.
class FallbackSync : public WriterFixture
{
public:
    using WriterFixture::messages;
    using WriterFixture::place;
    using WriterFixture::progress;
    using WriterFixture::setFolder;
    using WriterFixture::tbExames;
    using WriterFixture::tbPacientes;
    using WriterFixture::tbTrechos;

    void SetUp() override
    {
        // A failed ASSERT inside the base SetUp returns from that function alone; the wrapper
        // stops this one as well, so that no test goes on with a half-built station.
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        ConfigRecord.NetworkMode = 1;
        // Kept as a copy because a run overwrites the global ExamHeader with what it reads;
        // headers built for a second run must still start from the fixture's exam.
        base = ExamHeader;
        hooks.patientFilterSwitchedOff = [this] { ++filterOffCalls; };
    }

    // An empty name gives the root of the fallback store itself, which is how putFile({}, ...)
    // lays a plain file beside the exam folders.
    QString fallback(const QString &name = {}) const
    {
        return name.isEmpty() ? place("TEMPREDE") : QDir(place("TEMPREDE")).filePath(name);
    }
    QString stored(const QString &name) const { return QDir(place("EXAMES")).filePath(name); }

    // Starts from base, so the stretches of a case share patient, birth date and exam key and
    // differ in title and rate. The rate keeps its leading blank: the cases expect " 60" back from
    // the table, not "60".
    TExamHeader header(const char *title, const char *heartRate = " 72") const
    {
        TExamHeader h = base;
        setField(h.StretchTitle, title, true);
        setField(h.HeartRate, heartRate, true);
        return h;
    }
    // A stretch file of h in fallback folder n; returns its bytes.
    QByteArray putStretch(const QString &file, const TExamHeader &h, int seed = 1,
                          const QString &n = QString::fromLatin1(N))
    {
        // buildStretchImage reads the global SampleRing, so the ring has to be filled first. Cases
        // that compare bytes pass different seeds, so that one stretch cannot be taken for the
        // other.
        fillRing(seed, 0);
        const QByteArray bytes = store::buildStretchImage(h, SampleRing, 0);
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value and does not compile in a
        // function that returns the bytes.
        EXPECT_TRUE(QDir().mkpath(fallback(n)));
        EXPECT_TRUE(testsupport::writeFile(QDir(fallback(n)).filePath(file), bytes));
        return bytes;
    }
    void putFile(const QString &n, const QString &file, const QByteArray &bytes)
    {
        EXPECT_TRUE(QDir().mkpath(fallback(n)));
        EXPECT_TRUE(testsupport::writeFile(QDir(fallback(n)).filePath(file), bytes));
    }
    static TReportRecord report(const char *patient = "MARIA SILVA")
    {
        // Zeroed first, because the whole struct is written to disk as it lies in memory and the
        // fields not set below would otherwise hold whatever was on the stack.
        TReportRecord r {};
        setField(r.PatientName, patient);
        setField(r.BirthDate, "05/03/1950");
        setField(r.IdExame, N);
        setField(r.ExamNumber, "55/66");
        setField(r.Referrer, "DR. ANA");
        setField(r.Responsible, "DR. CARLOS");
        setField(r.Conclusions, "Ritmo sinusal.");
        // Day, month and two-digit year without separators: the report case reads this one back as
        // 2020-01-01.
        setField(r.ImplantDate, "010120");
        return r;
    }
    void putReport(const TReportRecord &r, const QString &file = Rep)
    {
        putFile(QString::fromLatin1(N), file,
                QByteArray(reinterpret_cast<const char *>(&r), sizeof r));
    }
    // A recording of h in fallback folder N: its 17 files, the header file holding h.
    void putRecording(const TExamHeader &h)
    {
        // The header file needs a real header, since the patient and the exam row of a new
        // recording come from it. The other files hold their own name as text, so contents put
        // under the wrong name would show in a byte comparison.
        for (const QString &name : store::recordingCopyOrder())
            putFile(QString::fromLatin1(N), name,
                    name == store::RecordingHeaderFile
                        ? QByteArray(reinterpret_cast<const char *>(&h), sizeof h)
                        : (name + " data").toLatin1());
    }

    // A patient row and an exam row written as another session left them.
    void addPatient(qint32 id, const char *name, const char *birthDate)
    {
        // The row goes in through the window's own cursor, the same one the synchronisation is
        // given, so this moves its position. A case that needs a certain patient chosen has to
        // move the cursor again afterwards.
        ASSERT_TRUE(tbPacientes.append());
        ASSERT_TRUE(tbPacientes.setFieldInt("IdPaciente", id));
        ASSERT_TRUE(tbPacientes.setFieldText("Nome", name));
        ASSERT_TRUE(tbPacientes.setFieldText("DataNascimento", birthDate));
        ASSERT_TRUE(tbPacientes.post()) << tbPacientes.lastError().toStdString();
    }
    void addExam(qint32 patient, int estado, const char *examNumber = "12/34")
    {
        // A cursor of its own, so that neither the position nor the link and order of tbExames,
        // which stands for the exams page, is disturbed by laying out the row.
        platform::dbase::Cursor e;
        store::setUpExames(e);
        ASSERT_TRUE(e.setDatabaseFolder(place("DADOS")) && e.open());
        ASSERT_TRUE(e.append());
        ASSERT_TRUE(e.setFieldText("IdExame", N) && e.setFieldInt("IdPaciente", patient)
                    && e.setFieldInt("ESTADO", estado) && e.setFieldText("EXAME_N", examNumber));
        ASSERT_TRUE(e.post()) << e.lastError().toStdString();
    }

    // True does not mean that everything moved. A failed copy, a short file or another person's
    // report leaves files waiting and still gives true; the failing table writes are what give
    // false. The cases therefore check the result and the folders separately.
    [[nodiscard]] bool sync(int argument = 1)
    {
        // Emptied before each run, so a text found afterwards belongs to this run and not to an
        // earlier failure.
        syncError.clear();
        return store::SyncFallbackExams(argument, tables, hooks, ProgramFallbackReportReader(),
                                        &syncError);
    }

    // The live rows as python3-dbfread reads them: {file: [rows]}.
    QJsonObject dumped()
    {
        // The rows are read by another process, so what an open cursor still holds back must be on
        // disk first. A cursor the run left closed is passed over.
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            if (c->isOpen()) {
                EXPECT_TRUE(c->flush());
            }
        }
        // The script is looked up under TALMO_SOURCE_DIR, so the tests need that variable in their
        // environment.
        QStringList args {QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
                              .filePath(QStringLiteral("tests/store/interop_read.py"))};
        for (const char *file : {"Pacientes.dbf", "Exames.dbf", "Trechos.dbf"})
            args << QDir(place("DADOS")).filePath(QString::fromLatin1(file));
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), args);
        // A reader that hangs fails the test after 60000 ms, one minute, instead of blocking the
        // whole suite.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QJsonObject all = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        // The script's answer is keyed by the path it was given. It is keyed again by the bare
        // file name, so that a case can ask for "Exames.dbf" wherever the station lies.
        QJsonObject out;
        for (auto it = all.begin(); it != all.end(); ++it)
            out[QFileInfo(it.key()).fileName()] = it.value().toObject()[QStringLiteral("records")];
        return out;
    }
    // One column of a table as dbfread reads it, row by row.
    QStringList col(const char *file, const char *name)
    {
        // Each call flushes the tables and starts the reader again, so the column shows the disk
        // at that moment. A file name that is not in the answer gives an empty list, just as a
        // table without rows does.
        QStringList out;
        for (const QJsonValue &row : dumped()[QString::fromLatin1(file)].toArray()) {
            // The reader names columns as they stand on disk: upper case, at most 10 letters.
            const QJsonValue v = row.toObject()[QString::fromLatin1(name).toUpper().left(10)];
            // Numbers become whole-number text, so a patient id reads "1". A null stays apart from
            // an empty text: a memo or date never filled reads "null", an empty character column
            // "". By the cut to ten letters, DataNascimento is looked up as DATANASCIM.
            out << (v.isDouble()     ? QString::number(qint64(v.toDouble()))
                        : v.isNull() ? QStringLiteral("null")
                                     : v.toString());
        }
        return out;
    }
    // Hidden and system entries count too, so a leftover temporary or an unexpected subfolder
    // shows up. A folder that does not exist lists as empty; where that difference matters the
    // tests ask QFileInfo::exists.
    static QStringList listed(const QString &dir)
    {
        return QDir(dir).entryList(
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    TExamHeader base {};
    QString syncError;
    int filterOffCalls = 0;
};

struct Case
{
    // Becomes the last part of the gtest name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    std::function<void(FallbackSync &)> run; // the station, its fallback store, the runs, checks
};

// The TEST_F tests below use FallbackSync without a parameter, so the parameter interface is added
// in a class of its own.
class Cases : public FallbackSync, public ::testing::WithParamInterface<Case>
{ };

const QStringList Ten {"FC_MEDIA", "PS",        "PD",       "RITMO",      "SEGMENTO_P",
                       "SEGTO_PR", "SEGTO_QRS", "SEGTO_QT", "ANGULO_SAP", "ANG_SAQRS"};

// gtest builds a fresh fixture for each entry, so no case sees the rows or files of another. An
// ASSERT that fails in a lambda returns from the lambda, which is the whole test body, and so ends
// the case.
const Case cases[] = {
    {"TwoStretchesOfANewPatient",
     [](FallbackSync &t) {
         const QByteArray a = t.putStretch(TepA, t.header("ECG 1"), 1);
         const QByteArray b = t.putStretch(TepB, t.header("ECG 2"), 2);
         ASSERT_TRUE(t.sync(0)) << t.syncError.toStdString();
         EXPECT_EQ(t.col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"});
         EXPECT_EQ(t.col("Pacientes.dbf", "DataNascimento"), QStringList {"1950-03-05"});
         EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {N});
         EXPECT_EQ(t.col("Exames.dbf", "IdPaciente"), QStringList {"1"});
         EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {"2"});
         // 1000000000 - 240102101 = 759897899. A later exam has a larger key and so a smaller
         // number here, which makes an ascending index on this column list the newest exam first.
         EXPECT_EQ(t.col("Exames.dbf", "OrdenaDesc"),
                   QStringList {QString::number(1000000000 - 240102101)});
         EXPECT_EQ(t.col("Exames.dbf", "ORIGEM"), QStringList {"LOCAL001"});
         EXPECT_EQ(t.col("Exames.dbf", "DATA"), QStringList {"2024-01-02"});
         // Stretches alone leave this empty; the recording cases further down show it filled with
         // the folder name.
         EXPECT_EQ(t.col("Exames.dbf", "DIRGRAVA"), QStringList {""});
         EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), (QStringList {"ECG 1", "ECG 2"}));
         // The row holds the path below the exam store, the exam folder and the file name joined
         // by a backslash, not the full path of the station.
         EXPECT_EQ(t.col("Trechos.dbf", "Arquivo"),
                   (QStringList {QString(N) + "\\" + TepA, QString(N) + "\\" + TepB}));
         EXPECT_EQ(t.col("Trechos.dbf", "IdExame"), (QStringList {N, N}));
         EXPECT_EQ(testsupport::hexDiff(a, testsupport::readFile(QDir(t.stored(N)).filePath(TepA))),
                   "");
         EXPECT_EQ(testsupport::hexDiff(b, testsupport::readFile(QDir(t.stored(N)).filePath(TepB))),
                   "");
         EXPECT_EQ(t.listed(t.fallback()), QStringList {}) << "the emptied folder is removed";
         // The first stretch appended the patient, the second found it.
         EXPECT_EQ(CurrentPatientId, 1);
         // The number given to the patient lands in the global header, which is left holding the
         // last stretch handled. The stored files do not get it: above they are compared byte for
         // byte with what was laid out.
         EXPECT_EQ(int32_t(ExamHeader.IdPaciente), 1);
         EXPECT_EQ(platform::bytes::fieldView(ExamHeader.StretchTitle), "ECG 2");
         EXPECT_EQ(t.tbPacientes.databaseFolder(), t.place("DADOS"));
     }},
    {"AStretchStoredBeforeIsReplacedAndItsRowUpdated",
     [](FallbackSync &t) {
         // TepB is written first, yet the rows are expected as ECG 1, ECG 2: the run goes by file
         // name, not by the order in which the files came.
         t.putStretch(TepB, t.header("ECG 2", " 72"), 1);
         t.putStretch(TepA, t.header("ECG 1", " 60"), 3);
         ASSERT_TRUE(t.sync());
         // Saved again after a measurement: same file, same title, new rate.
         const QByteArray again = t.putStretch(TepB, t.header("ECG 2", " 80"), 2);
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), (QStringList {"ECG 1", "ECG 2"}));
         EXPECT_EQ(t.col("Trechos.dbf", "FC_MEDIA"), (QStringList {" 60", " 80"}));
         EXPECT_EQ(
             testsupport::hexDiff(again, testsupport::readFile(QDir(t.stored(N)).filePath(TepB))),
             "");
         // Its title changed too: a row of the new title, the others as they were.
         t.putStretch(TepB, t.header("ECG 9", " 90"), 4);
         ASSERT_TRUE(t.sync());
         // A row is found by file and title together. TepB now has two rows, ECG 2 with the rate
         // of its earlier save and ECG 9 with the new one, while the folder still holds two files.
         EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), (QStringList {"ECG 1", "ECG 2", "ECG 9"}));
         EXPECT_EQ(t.col("Trechos.dbf", "FC_MEDIA"), (QStringList {" 60", " 80", " 90"}));
         EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {N});
         EXPECT_EQ(t.listed(t.stored(N)), (QStringList {TepA, TepB}));
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
     }},
    {"AStretchOfATitleAnotherStretchHasGetsARowOfItsOwn",
     [](FallbackSync &t) {
         t.putStretch(TepA, t.header("ECG 1", " 60"), 1);
         ASSERT_TRUE(t.sync());
         // A second stretch of the same title, copied by a run whose table write failed.
         t.putStretch(TepB, t.header("ECG 1", " 70"), 2);
         // A hook that gives false fails the table write. The copy comes before the registration,
         // so TepB is already in the exam store while no row names it. The next run must add a row
         // for it and leave the one TepA has under the same title. The hook is global and has to
         // be taken off before that run.
         platform::dbase::setTableWriteFaultHook([] { return false; });
         EXPECT_FALSE(t.sync());
         platform::dbase::setTableWriteFaultHook({});
         EXPECT_EQ(t.listed(t.stored(N)), (QStringList {TepA, TepB}));
         ASSERT_TRUE(t.sync()) << t.syncError.toStdString();
         EXPECT_EQ(t.col("Trechos.dbf", "Arquivo"),
                   (QStringList {QString(N) + "\\" + TepA, QString(N) + "\\" + TepB}));
         EXPECT_EQ(t.col("Trechos.dbf", "FC_MEDIA"), (QStringList {" 60", " 70"}));
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
     }},
    {"TheNameFoundWithAnotherBirthDateIsASecondPatient",
     [](FallbackSync &t) {
         // One day apart, 6 March against the 5 March of the header: the name alone must not be
         // enough to take this row.
         t.addPatient(1, "MARIA SILVA", "06/03/1950");
         t.putStretch(TepB, t.header("ECG 2"));
         // An id that no patient here has, so any write to it by the run would show.
         CurrentPatientId = 7;
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Pacientes.dbf", "IdPaciente"), (QStringList {"1", "2"}));
         EXPECT_EQ(t.col("Pacientes.dbf", "DataNascimento"),
                   (QStringList {"1950-03-06", "1950-03-05"}));
         EXPECT_EQ(t.col("Exames.dbf", "IdPaciente"), QStringList {"2"});
         EXPECT_EQ(CurrentPatientId, 7) << "a patient appended leaves it";
         EXPECT_EQ(t.tbPacientes.fieldInt("IdPaciente"), 1) << "the window's patient stays chosen";
     }},
    {"TwoFreeReportsMoveOneARun",
     [](FallbackSync &t) {
         // The names fix the order: a.RTF goes in the first run and b.RTF waits for the second. A
         // free report registers nothing, so the exams table stays empty at the end.
         t.putFile(N, "a.RTF", "{\\rtf1 a}");
         t.putFile(N, "b.RTF", "{\\rtf1 b}");
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.listed(t.fallback(N)), QStringList {"b.RTF"});
         EXPECT_EQ(t.listed(t.stored(N)), QStringList {"a.RTF"});
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
         EXPECT_EQ(t.listed(t.stored(N)), (QStringList {"a.RTF", "b.RTF"}));
         EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {});
     }},
    {"AReportAloneUpdatesItsOwnPatientsRowOnly",
     [](FallbackSync &t) {
         t.addPatient(1, "JOAO LIMA", "01/01/1960");
         t.addPatient(2, "MARIA SILVA", "05/03/1950");
         t.addExam(1, 4); // the same key under another patient stays as it is
         t.addExam(2, 3);
         // The chosen row is deliberately the wrong patient. The run has to find Maria from the
         // report itself; taking the cursor's patient would write her conclusions into the other
         // exam.
         ASSERT_TRUE(t.tbPacientes.first()); // the patients page is on JOAO LIMA
         t.putReport(FallbackSync::report());
         ASSERT_TRUE(t.sync()) << t.syncError.toStdString();
         EXPECT_EQ(t.col("Exames.dbf", "IdPaciente"), (QStringList {"1", "2"}));
         EXPECT_EQ(t.col("Exames.dbf", "EXAME_N"), (QStringList {"12/34", "55/66"}));
         EXPECT_EQ(t.col("Exames.dbf", "RESPONSAV"), (QStringList {"", "DR. CARLOS"}));
         // The untouched row's memo is still null, which tells "not written" apart from "written
         // empty".
         EXPECT_EQ(t.col("Exames.dbf", "CONCLUSOES"), (QStringList {"null", "Ritmo sinusal."}));
         EXPECT_EQ(t.col("Exames.dbf", "INDICACAO"), (QStringList {"", "DR. ANA"}));
         EXPECT_EQ(t.col("Exames.dbf", "DATA_IMPL"), (QStringList {"null", "2020-01-01"}));
         // Both states are as they were laid out: a report fills in its columns but does not move
         // the exam to another state.
         EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), (QStringList {"4", "3"}));
         EXPECT_EQ(t.listed(t.stored(N)), QStringList {Rep});
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
         EXPECT_EQ(platform::bytes::fieldView(ReportRecord.Responsible), "DR. CARLOS");
         EXPECT_EQ(t.col("Pacientes.dbf", "IdPaciente"), (QStringList {"1", "2"}));
     }},
    {"AReportOfAnotherPersonStaysInTheFallbackStoreLoggedOnce",
     [](FallbackSync &t) {
         t.addPatient(1, "MARIA SILVA", "05/03/1950");
         t.addExam(1, 3);
         // Another person by name and birth date (a difference in one alone would be a
         // correction of the key's only patient).
         TReportRecord ana = FallbackSync::report("ANA SOUZA");
         setField(ana.BirthDate, "01/02/1960", true);
         t.putReport(ana);
         // The report is met again in every run because it stays where it is, so several runs are
         // needed to show that the log does not grow with them.
         for (int run = 1; run <= 3; ++run) {
             SCOPED_TRACE("run " + std::to_string(run));
             ASSERT_TRUE(t.sync());
             EXPECT_EQ(t.col("Exames.dbf", "RESPONSAV"), QStringList {""});
             EXPECT_EQ(t.col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"}) << "none added";
             EXPECT_FALSE(QFileInfo::exists(t.stored(N))) << "nothing copied into the store";
             EXPECT_EQ(t.listed(t.fallback(N)), QStringList {Rep});
             QFile log(t.place("FALHAREDE.LOG"));
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             // Trimmed before the split, since the line end after the last entry would otherwise
             // count as one more, empty line.
             const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
             ASSERT_EQ(lines.size(), 1) << "logged once";
             for (const char *part : {"ANA SOUZA (01/02/1960)", "MARIA SILVA (05/03/1950)"})
                 EXPECT_TRUE(lines[0].contains(part)) << part << " in " << lines[0].toStdString();
         }
     }},
    {"AFailingReportCopyLeavesTheReportAndTheRow",
     [](FallbackSync &t) {
         t.addPatient(1, "MARIA SILVA", "05/03/1950");
         t.addExam(1, 3);
         t.putReport(FallbackSync::report());
         // Every step of writing a file fails, so the report cannot reach the exam store. The row
         // must then keep its old values: had it been updated before the copy, it would describe a
         // report the store does not have.
         platform::fs::setWriteFaultHook([](platform::fs::WriteStep) { return false; });
         ASSERT_TRUE(t.sync());
         platform::fs::setWriteFaultHook({});
         EXPECT_EQ(t.col("Exames.dbf", "RESPONSAV"), QStringList {""});
         EXPECT_EQ(t.col("Exames.dbf", "EXAME_N"), QStringList {"12/34"});
         EXPECT_EQ(t.listed(t.fallback(N)), QStringList {Rep});
         EXPECT_EQ(t.listed(t.stored(N)), QStringList {});
         // The next run takes it.
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
     }},
    {"AShortReportStays",
     [](FallbackSync &t) {
         t.addPatient(1, "MARIA SILVA", "05/03/1950");
         t.addExam(1, 3);
         const TReportRecord r = FallbackSync::report();
         // The record is cut to its first 3000 bytes, less than its full size. Patient and exam
         // rows that fit it are in place, so the length is the one reason left for not taking it.
         t.putFile(N, Rep, QByteArray(reinterpret_cast<const char *>(&r), 3000));
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Exames.dbf", "RESPONSAV"), QStringList {""});
         EXPECT_EQ(t.listed(t.fallback(N)), QStringList {Rep});
         EXPECT_EQ(t.listed(t.stored(N)), QStringList {});
     }},
    {"OnTheExamsPageAStretchGetsARowOfItsOwnPatient",
     [](FallbackSync &t) {
         t.addPatient(1, "JOAO LIMA", "01/01/1960");
         t.addPatient(2, "MARIA SILVA", "05/03/1950");
         t.addExam(1, 4);
         // The exams page: every exam, newest first, no master link.
         ASSERT_TRUE(t.tbExames.setMaster(nullptr, QString()));
         // The window's cursor now shows the other patient's exam under the very same key. A
         // search by key alone would stop at that row; the run has to look for key and patient
         // together and add a second row.
         ASSERT_TRUE(t.tbExames.setIndexFieldNames("OrdenaDesc"));
         t.putStretch(TepB, t.header("ECG 2"));
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Exames.dbf", "IdPaciente"), (QStringList {"1", "2"}));
         EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), (QStringList {"4", "2"}));
         EXPECT_EQ(t.col("Trechos.dbf", "IdExame"), QStringList {N});
         EXPECT_EQ(CurrentPatientId, 2);
     }},
    {"ARecordingWhoseRowExistsGetsOnlyDirgrava",
     [](FallbackSync &t) {
         t.addPatient(1, "MARIA SILVA", "05/03/1950");
         // State 3 and number 99/99 are marks: a row written anew would get state 2, as the next
         // case shows, and the number from the header.
         t.addExam(1, 3, "99/99");
         t.putRecording(t.base);
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Exames.dbf", "DIRGRAVA"), QStringList {N});
         EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {"3"});
         EXPECT_EQ(t.col("Exames.dbf", "EXAME_N"), QStringList {"99/99"});
         EXPECT_EQ(t.listed(t.stored(N)).size(), store::RecordingFileCount);
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
         // The last progress value reported has to be the full 100, so that the display does not
         // stop short of the end.
         EXPECT_EQ(t.progress.back(), 100);
         EXPECT_EQ(CurrentPatientId, 1);
     }},
    {"ANewRecordingGetsAnExamRowWithDirgrava",
     [](FallbackSync &t) {
         t.putRecording(t.base);
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"});
         EXPECT_EQ(t.col("Exames.dbf", "DIRGRAVA"), QStringList {N});
         EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {"2"});
         EXPECT_EQ(t.col("Exames.dbf", "IdPaciente"), QStringList {"1"});
         EXPECT_EQ(int32_t(ExamHeader.IdPaciente), 1);
         // The id starts at 0 and is set when a patient is found, not when one is added. In the
         // case of two stretches it becomes 1 because the second stretch finds the patient the
         // first one added.
         EXPECT_EQ(CurrentPatientId, 0) << "a patient appended leaves it";
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
     }},
    {"AMissingExamStoreMovesNothing",
     [](FallbackSync &t) {
         // The exam store on a network folder that is not there: only its last level is ever
         // made, so the first copy fails and the run ends.
         t.setFolder(ConfigRecord.ExamDir, t.place("REDE/EXAMES"));
         t.putStretch(TepA, t.header("ECG 1"), 1);
         t.putStretch(TepB, t.header("ECG 2"), 2);
         t.putReport(FallbackSync::report());
         t.putRecording(t.base);
         // A second exam folder, to show that the failed copy ends the whole run and not just the
         // work on the first folder.
         t.putStretch(TepA, t.header("ECG 1"), 1, "240102111111LOCAL001");
         ASSERT_TRUE(t.sync());
         EXPECT_FALSE(QFileInfo::exists(t.place("REDE")));
         // The 17 files of the recording with two stretches and one report, 20 in all, are still
         // there.
         EXPECT_EQ(t.listed(t.fallback(N)).size(), store::RecordingFileCount + 3);
         EXPECT_EQ(t.listed(t.fallback("240102111111LOCAL001")), QStringList {TepA});
         EXPECT_EQ(t.col("Pacientes.dbf", "Nome"), QStringList {});
         EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {});
         EXPECT_EQ(t.col("Trechos.dbf", "IdExame"), QStringList {});
     }},
    {"AShortStretchStaysAndTheOthersMove",
     [](FallbackSync &t) {
         // The name sorts before TepB, so the short file is met first and the run has to get past
         // it to move the good one.
         t.putFile(N, "0000012034_MARIA SILVA_ECG 0_0.TEP", QByteArray(1000, 'x'));
         t.putStretch(TepB, t.header("ECG 2"));
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.listed(t.fallback(N)), QStringList {"0000012034_MARIA SILVA_ECG 0_0.TEP"});
         EXPECT_EQ(t.listed(t.stored(N)), QStringList {TepB});
         EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), QStringList {"ECG 2"});
     }},
    {"APlainFileInTheFallbackStoreStays",
     [](FallbackSync &t) {
         // Lies in the root of the store, where only folders are taken as exams. It must neither
         // be moved nor keep the exam folder beside it from being emptied and removed.
         t.putFile({}, "NOTES.TXT", "left by someone");
         t.putStretch(TepB, t.header("ECG 2"));
         ASSERT_TRUE(t.sync());
         EXPECT_EQ(t.listed(t.fallback()), QStringList {"NOTES.TXT"});
         EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), QStringList {"ECG 2"});
     }},
    {"ThePatientsOfTheWindowKeepTheirRowOrderAndFilter",
     [](FallbackSync &t) {
         t.addPatient(1, "JOAO LIMA", "01/01/1960");
         t.addPatient(2, "JOAO ALVES", "01/01/1961");
         // The filter hides Maria from the window's cursor. The run must still search and add
         // patients among all rows, without switching the filter off or moving the position the
         // user sees.
         ASSERT_TRUE(t.tbPacientes.setFilter("Nome = 'JOAO*'"));
         ASSERT_TRUE(t.tbPacientes.setFiltered(true));
         ASSERT_TRUE(t.tbPacientes.setIndexFieldNames("Nome"));
         ASSERT_TRUE(t.tbPacientes.locate("IdPaciente", 1, false));
         t.putStretch(TepB, t.header("ECG 2"));
         ASSERT_TRUE(t.sync());
         EXPECT_TRUE(t.tbPacientes.isFiltered());
         EXPECT_EQ(t.tbPacientes.indexFieldNames(), "Nome");
         EXPECT_EQ(t.tbPacientes.fieldInt("IdPaciente"), 1);
         // Positions count from 0 in the order of Nome: JOAO ALVES is 0 and JOAO LIMA, patient 1,
         // is 1. A lost index or a shifted row would change this number.
         EXPECT_EQ(t.tbPacientes.rowIndex(), 1);
         EXPECT_EQ(t.filterOffCalls, 0);
         EXPECT_EQ(t.col("Pacientes.dbf", "IdPaciente"), (QStringList {"1", "2", "3"}));
     }},
    {"AnEngineFailureEndsTheRunAndTheNextRunFinishesIt",
     [](FallbackSync &t) {
         t.putStretch(TepA, t.header("ECG 1"), 1);
         t.putStretch(TepB, t.header("ECG 2"), 2);
         // Every table write fails: the first stretch is copied but not registered.
         platform::dbase::setTableWriteFaultHook([] { return false; });
         EXPECT_FALSE(t.sync());
         platform::dbase::setTableWriteFaultHook({});
         EXPECT_FALSE(t.syncError.isEmpty());
         // A file leaves the fallback store after its row is written, not after its copy. TepA is
         // therefore in both places now, and the next run can register it without a second row or
         // a second patient.
         EXPECT_EQ(t.listed(t.fallback(N)), (QStringList {TepA, TepB})) << "nothing deleted";
         EXPECT_EQ(t.listed(t.stored(N)), QStringList {TepA});
         // The next run registers each stretch once.
         ASSERT_TRUE(t.sync()) << t.syncError.toStdString();
         EXPECT_EQ(t.col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"});
         EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {N});
         EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), (QStringList {"ECG 1", "ECG 2"}));
         EXPECT_EQ(t.listed(t.fallback()), QStringList {});
     }},
};

TEST_P(Cases, RowsAndFiles)
{
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Trees, Cases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &p) {
                             return std::string(p.param.name);
                         });

} // namespace

// The tables at either argument, with and without a fallback store.
// A report parked for an exam whose folder of an older store holds two persons' exams of one
// key: only the exam row of the report's own person takes it, a record naming neither person
// changes no row, and the other person's report in the store stays byte for byte. In a folder
// of one person the record that names the person as before a correction is the exam's when the
// rewrite of the headers kept that person as one the exam was sent as; a person who shares only
// a name or only a birth date with Maria is someone else.
TEST_F(FallbackSync, AReportOfAMixedFolderGoesOnlyToItsOwnPersonsExam)
{
    using namespace mixedfolder;
    // Shares Bia's birth date under a name that no row has, so neither the name with the date nor
    // the persons of the folder lead to an exam.
    const Person renamed {"BIA R.", Bia.birthDate, "3_BIA R_240102101530LOCAL001", Bia.stretch};
    const Person sameBirth {"ANA SOUZA", Maria.birthDate, "3_ANA SOUZA_240102101530LOCAL001",
                            Bia.stretch};
    const Person namesake {Maria.name, "01/02/1960", "3_MARIA SILVA_240102101530LOCAL001",
                           Bia.stretch};
    // Hides the outer Case inside this test. It keeps plain pointers to the persons, which are the
    // locals above or the constants of the mixed folder and outlive the loop.
    struct Case
    {
        const char *what;
        std::vector<const Person *> persons; // the key's exams
        const char *patientName; // the first patient's row (Maria's, corrected or not)
        const Person *parked; // whose record the fallback store holds
        const char *mariaConclusions; // afterwards, in the rows
        // An empty text says that Bia's row must stay without conclusions; nullptr says that she
        // has no exam in this case, which selects the check that the record still waits.
        const char *biaConclusions;
        // Counts only where patientName differs from Maria's own name; without a correction
        // nothing was rewritten.
        bool sentAsKept = true; // the correction's rewrite kept the person it replaced
    };
    const Case cases[] = {
        {"Bia's report", {&Maria, &Bia}, Maria.name, &Bia, "", "BIA: NOVO"},
        {"Maria's report", {&Maria, &Bia}, Maria.name, &Maria, "MARIA: NOVO", ""},
        {"a record naming neither", {&Maria, &Bia}, Maria.name, &renamed, "", ""},
        {"Maria's report, her name corrected since, her exam alone",
         {&Maria},
         "MARIA DA SILVA",
         &Maria,
         "MARIA: NOVO",
         nullptr},
        {"Maria's report, her name corrected by a rewrite that kept no persons",
         {&Maria},
         "MARIA DA SILVA",
         &Maria,
         "",
         nullptr,
         false},
        {"another person with Maria's birth date, her exam alone",
         {&Maria},
         Maria.name,
         &sameBirth,
         "",
         nullptr},
        {"a namesake of Maria, her exam alone", {&Maria}, Maria.name, &namesake, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows are removed from the details up, stretches, then exams, then patients. All cases
        // share one station, so each has to start from empty tables.
        for (platform::dbase::Cursor *t : {&tbTrechos, &tbExames, &tbPacientes}) {
            platform::dbase::Cursor own;
            QString error;
            // The window's cursors may be filtered or linked to the chosen patient and would then
            // show part of the rows. A separate cursor on the same table reaches all of them.
            ASSERT_TRUE(store::openOwnCursor(own, *t,
                                             t == &tbPacientes    ? store::setUpPacientes
                                                 : t == &tbExames ? store::setUpExames
                                                                  : store::setUpTrechos,
                                             &error))
                << error.toStdString();
            // Goes back to the first row after each removal, so no position has to survive a
            // deletion.
            while (own.first() && !own.isEmpty())
                ASSERT_TRUE(own.remove());
        }
        QDir(place("EXAMES")).removeRecursively();
        QDir(fallback()).removeRecursively();
        // The bytes written for each file are kept, to prove later that a report in the store was
        // not touched.
        const std::map<QString, QByteArray> files = write(stored(N), base, c.persons);
        // patientName is a char pointer; wrapping it compares the texts and not the addresses.
        if (QByteArray(c.patientName) != Maria.name) {
            // The correction rewrote the stretch headers, never the report files.
            TExamHeader corrected = base;
            setField(corrected.PatientName, c.patientName, true);
            ASSERT_TRUE(testsupport::writeFile(QDir(stored(N)).filePath(Maria.stretch),
                                               store::buildStretchImage(corrected, SampleRing, 0)));
            QString why;
            if (c.sentAsKept) {
                // Records the old Maria as a person this exam was sent as. That is the one link
                // between her parked report, which has the old name, and the corrected row. Where
                // sentAsKept is false it is left out, and the same report then finds no exam.
                ASSERT_TRUE(store::keepSentAsPerson(stored(N), 1, examPerson(Maria, N), &why))
                    << why.toStdString();
            }
        }
        int id = 0;
        // Ids follow the position in persons. Maria comes first in each case, so id 1 is her row,
        // under patientName, and id 2 is Bia's where she has an exam.
        for (const Person *p : c.persons) {
            ++id;
            ASSERT_NO_FATAL_FAILURE(
                addPatient(id, id == 1 ? c.patientName : p->name, p->birthDate));
            ASSERT_NO_FATAL_FAILURE(addExam(id, 2));
        }
        // Anyone but Maria is given the BIA note, the strangers included, so a record that landed
        // in the wrong row is recognised by its text.
        const std::string note = std::string(c.parked == &Maria ? "MARIA" : "BIA") + ": NOVO";
        putFile(QString::fromLatin1(N), reportName(*c.parked),
                reportOf(*c.parked, N, note.c_str()));

        ASSERT_TRUE(sync()) << syncError.toStdString();
        std::map<int, QString> conclusions;
        for (const auto &row : rows("Exames.dbf"))
            conclusions[row.at("IdPaciente").toInt()] = row.at("CONCLUSOES");
        EXPECT_EQ(conclusions[1], QString::fromLatin1(c.mariaConclusions));
        if (c.biaConclusions) {
            EXPECT_EQ(conclusions[2], QString::fromLatin1(c.biaConclusions));
        } else if (!*c.mariaConclusions) {
            // No exam's: the record stays in the fallback store, none of it in the store.
            EXPECT_TRUE(QFileInfo::exists(QDir(fallback(N)).filePath(reportName(*c.parked))));
            // A stranger's report must be missing from the store altogether. Maria's cannot be
            // tested that way, because the store already has an older report under that name; its
            // bytes must be the old ones.
            if (c.parked != &Maria)
                EXPECT_FALSE(QFileInfo::exists(QDir(stored(N)).filePath(reportName(*c.parked))));
            else
                EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(reportName(Maria))),
                          files.at(reportName(Maria)));
        }
        // The other person's report in the store is untouched.
        for (const Person *p : c.persons) {
            // The parked person's own file is left out, since the moved report may rightly have
            // replaced it.
            if (p != c.parked) {
                EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(reportName(*p))),
                          files.at(reportName(*p)))
                    << p->name;
            }
        }
    }
}

TEST_F(FallbackSync, TheTablesFollowTheArgumentOnlyWhenTheFallbackStoreExists)
{
    const QString elsewhere = place("ELSEWHERE");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Leaves the tables closed and set to a folder that holds none, so that a run which reopens
    // them can be told from one which leaves them alone. The ASSERT inside returns from the lambda
    // only, hence the wrapper at the calls.
    const auto pointElsewhere = [&] {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->setDatabaseFolder(elsewhere));
        }
    };

    // An empty fallback store with argument 0: reopened on the database folder.
    ASSERT_NO_FATAL_FAILURE(pointElsewhere());
    ASSERT_TRUE(sync(0));
    // Both halves count: the folder is set back and the tables are open again, although the run
    // found no exam to move.
    for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
        EXPECT_EQ(c->databaseFolder(), place("DADOS"));
        EXPECT_TRUE(c->isOpen());
    }

    // Argument 1 keeps the tables where they are: without Pacientes.dbf there, nothing moves.
    putStretch(TepB, header("ECG 2"));
    ASSERT_NO_FATAL_FAILURE(pointElsewhere());
    ASSERT_TRUE(sync(1));
    EXPECT_FALSE(tbPacientes.isOpen());
    EXPECT_EQ(listed(fallback(N)), QStringList {TepB});

    // No fallback store: the tables are not touched.
    ASSERT_TRUE(QDir(fallback()).removeRecursively());
    // Argument 0 reopened the tables a moment ago; with the fallback folder gone the same call has
    // to leave them closed and elsewhere, and still succeed without a message.
    ASSERT_TRUE(sync(0));
    EXPECT_EQ(tbPacientes.databaseFolder(), elsewhere);
    EXPECT_FALSE(tbPacientes.isOpen());
    EXPECT_TRUE(messages.empty());
}

// A table that cannot take the report's columns (a full disk, met at the conclusions' memo file)
// ends the run with a reason in the language of the settings, from the failure's kind: the file
// and why, never the engine's English. The report waits in the fallback store for the next run.
// A copy into the exam store that fails ends the run with the exams waiting in the fallback
// store: the caller is told the place, the file and the cause in the chosen language.
TEST_F(FallbackSync, AFailedCopyIsToldWithItsFileAndCause)
{
    putStretch(TepA, header("ECG 1"), 1);
    const struct
    {
        quint8 language;
        const char *said;
        const char *cause;
    } languages[] = {
        {1, "Hay ex\u00e1menes esperando en", "(error de disco o de red)"},
        {2, "Exams are waiting in", "(a disk or network error)"},
    };
    for (const auto &l : languages) {
        SCOPED_TRACE(int(l.language));
        ConfigRecord.Language = l.language;
        // Only the step that writes the data fails; the steps around it go through. The cause is
        // therefore the general disk or network error and not a missing folder.
        platform::fs::setWriteFaultHook(
            [](platform::fs::WriteStep s) { return s != platform::fs::WriteStep::Write; });
        QString error;
        QString notMoved;
        // A failed copy is not a failed run: the result stays true and the reason comes in
        // notMoved, while the error text belongs to runs that return false.
        EXPECT_TRUE(store::SyncFallbackExams(1, tables, hooks, ProgramFallbackReportReader(),
                                             &error, &notMoved));
        platform::fs::setWriteFaultHook({});
        // The expected texts are UTF-8 literals. Read as Latin-1, the accented letter would become
        // two characters and the start would not match.
        EXPECT_TRUE(notMoved.startsWith(QString::fromUtf8(l.said))) << notMoved.toStdString();
        EXPECT_TRUE(notMoved.contains(QDir(fallback(N)).filePath(TepA))) << notMoved.toStdString();
        EXPECT_TRUE(notMoved.contains(QString::fromUtf8(l.cause))) << notMoved.toStdString();
        EXPECT_EQ(listed(fallback(N)), QStringList {TepA}) << "the stretch waits";
    }
    ConfigRecord.Language = 0;
    QString error;
    // Filled beforehand, so the check below proves that a run which moves everything empties the
    // text and does not merely leave it alone.
    QString notMoved = QStringLiteral("stale");
    ASSERT_TRUE(store::SyncFallbackExams(1, tables, hooks, ProgramFallbackReportReader(), &error,
                                         &notMoved));
    EXPECT_TRUE(notMoved.isEmpty()) << notMoved.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fallback(N)));
}

TEST_F(FallbackSync, AFailedTableWriteIsToldInTheChosenLanguage)
{
    ASSERT_NO_FATAL_FAILURE(addPatient(1, "MARIA SILVA", "05/03/1950"));
    ASSERT_NO_FATAL_FAILURE(addExam(1, 2));
    putReport(report());
    const std::pair<quint8, const char *> languages[] = {
        {1, "No hay espacio libre en el disco para guardar la tabla Exames.dbt."},
        {2, "There is not enough free disk space to write the table Exames.dbt."},
    };
    // Each failed run leaves the report waiting, so the next language meets the same failure
    // without laying anything out again.
    for (const auto &[language, expected] : languages) {
        SCOPED_TRACE(int(language));
        ConfigRecord.Language = language;
        // 0 leaves no room for the tables to grow and -1 takes the limit off again. It holds for
        // the whole process, so it is lifted right after the run, before the checks and the final
        // run that must succeed.
        platform::dbase::setTableSpaceLeft(0);
        EXPECT_FALSE(sync());
        platform::dbase::setTableSpaceLeft(-1);
        EXPECT_EQ(syncError.toStdString(), std::string(expected));
        EXPECT_EQ(listed(fallback(N)), QStringList {Rep}) << "the report waits";
    }
    ConfigRecord.Language = 0;
    ASSERT_TRUE(sync()) << syncError.toStdString();
    EXPECT_EQ(col("Exames.dbf", "EXAME_N"), QStringList {"55/66"});
}

// A synchronisation killed at each of its renames (each copy into the exam store puts its file
// in place by one, leaving its temporary behind when killed first), then run again here: every
// file reaches the store byte for byte and no temporary stays beside them.
TEST_F(FallbackSync, AKilledSynchronisationLeavesNoTemporaryInTheStore)
{
    ASSERT_TRUE(SaveConfigRecord(nullptr)) << "the worker reads the station's settings";
    // Every kill point starts from the same tables and files, so the k-th rename is the same step
    // each time. The cursors are closed before the tables are created anew and the folders
    // emptied, and opened again afterwards.
    const auto reset = [&] {
        for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
            c->close();
        QString error;
        for (const auto *schema : store::allSchemas())
            ASSERT_TRUE(platform::dbase::createTable(place("DADOS"), *schema, &error))
                << error.toStdString();
        for (const char *folder : {"EXAMES", "TEMPREDE"}) {
            ASSERT_TRUE(QDir(place(folder)).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(place(folder)));
        }
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        putStretch(TepA, header("ECG 1"), 1);
        putStretch(TepB, header("ECG 2"), 2);
        // One free report and no more: a run moves one, so a second would still be waiting after
        // the single repeat run below.
        putFile(QString::fromLatin1(N), QStringLiteral("livre.RTF"), "{\\rtf1 A}");
        putReport(report());
        putRecording(base);
    };
    // Hidden files are included, so a temporary that is still there makes the maps differ even
    // when it does not show in a plain listing.
    const auto filesOf = [](const QString &dir) {
        QMap<QString, QByteArray> out;
        for (const QFileInfo &f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden))
            out[f.fileName()] = testsupport::readFile(f.filePath());
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(reset());
    // Taken before any run: two stretches, the free report, the report and the 17 recording files,
    // 21 in all. This is what the store must hold after each kill and repeat.
    const QMap<QString, QByteArray> delivered = filesOf(fallback(N));
    int points = 0;
    // The number of renames is not known here, so the loop has no limit of its own and ends when
    // the worker gets through without being killed.
    for (int k = 1;; ++k) {
        SCOPED_TRACE("killed at rename " + std::to_string(k));
        ASSERT_NO_FATAL_FAILURE(reset());
        QProcess worker;
        // The run to be killed happens in a process of its own, so that its death leaves this one
        // alive to inspect the disk and finish the work.
        worker.start(QStringLiteral(STORE_WORKER),
                     {QStringLiteral("sync"), QStringLiteral("rename:%1").arg(k)});
        ASSERT_TRUE(worker.waitForFinished(300000));
        // A killed worker counts as a crash exit. A normal exit means k is past the last rename,
        // and then code 3 is required, so that a worker which merely failed to start its work is
        // not taken for the end.
        if (worker.exitStatus() == QProcess::NormalExit) {
            ASSERT_EQ(worker.exitCode(), 3) << worker.readAllStandardError().toStdString();
            break; // the run ended before its k-th rename
        }
        ++points;
        // The worker changed the tables behind these cursors; closing and opening them makes the
        // repeat run start from what is on disk.
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        }
        ASSERT_TRUE(sync()) << syncError.toStdString();
        EXPECT_EQ(filesOf(stored(N)), delivered);
        // The map holds files only, so this listing also catches a folder left behind. The keys of
        // a QMap come sorted, which matches the order by name.
        EXPECT_EQ(listed(stored(N)), QStringList(delivered.keys()))
            << "left beside the exam's files";
        EXPECT_FALSE(QFileInfo::exists(fallback(N))) << listed(fallback(N)).join(" ").toStdString();
        // Stops at the first kill point that fails, because the later ones would mostly repeat the
        // same messages.
        if (HasFailure())
            break;
    }
    std::printf("%d kill points\n", points);
    // Guards against a loop that ends at once and has checked nothing: 21 files put in place by a
    // rename each must give well over ten points.
    EXPECT_GT(points, 10);
}
