// The inbox import on a fixture station: folders of stretches, reports and recordings
// registered row by row (read back by an independent dBASE reader), the state step, receipts,
// and hostile inboxes that must change nothing outside the inbox and the store.
#include "exchange/inbox_import.h"

#include "exchange/exchange_package.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/dbase/staged_tables.h"
#include "platform/dbase/table.h"
#include "platform/fs/file_claim.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_seam.h"
#include "platform/fs/write_seam.h"
#include "platform/rtf/rtf.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/list_file.h"
#include "shell/own_text.h"
#include "shell/own_texts.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_leftovers.h"
#include "store/exam_removal.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_entry.h"
#include "store/patient_rewrite.h"
#include "store/stretch_file.h"
#include "store/table_rebuild.h"
#include "tests/store/writers/writer_fixture.h"
#include "tests/support/zip_builder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::bytes::setField;

namespace {

constexpr const char *N = "240102101530LOCAL001"; // the fixture exam's folder name

class InboxImport : public WriterFixture
{
public:
    using WriterFixture::fillRing;
    using WriterFixture::logLines;
    using WriterFixture::place;
    using WriterFixture::tables;
    using WriterFixture::tbExames;
    using WriterFixture::tbPacientes;
    using WriterFixture::tbTrechos;

protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        importHooks.writer = hooks;
        base = ExamHeader;
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.ReportingCentre = 0;
    }

public:
    QString inbox(const QString &name = {}) const
    {
        return name.isEmpty() ? place("ENTRADA") : QDir(place("ENTRADA")).filePath(name);
    }
    QString stored(const QString &name) const { return QDir(place("EXAMES")).filePath(name); }

    // A stretch file of header h in inbox folder n; returns its bytes.
    QByteArray putStretch(const QString &n, const QString &file, const TExamHeader &h, int seed = 1)
    {
        fillRing(seed, 0);
        const QByteArray bytes = store::buildStretchImage(h, SampleRing, 0);
        QDir().mkpath(inbox(n));
        EXPECT_TRUE(testsupport::writeFile(QDir(inbox(n)).filePath(file), bytes));
        return bytes;
    }
    void putReport(const QString &n, const QString &file, const TReportRecord &r)
    {
        QDir().mkpath(inbox(n));
        EXPECT_TRUE(
            testsupport::writeFile(QDir(inbox(n)).filePath(file),
                                   QByteArray(reinterpret_cast<const char *>(&r), sizeof r)));
    }
    void complete(const QString &n)
    {
        EXPECT_TRUE(testsupport::writeFile(QDir(inbox(n)).filePath("OK.TXT"), n.toLatin1()));
    }
    // A recording folder of header h: its 17 files, the header file first.
    void putRecording(const QString &dir, const TExamHeader &h)
    {
        QDir().mkpath(dir);
        for (const QString &name : store::recordingCopyOrder()) {
            const QByteArray bytes = name == store::RecordingHeaderFile
                ? QByteArray(reinterpret_cast<const char *>(&h), sizeof h)
                : (name + " data").toLatin1();
            EXPECT_TRUE(testsupport::writeFile(QDir(dir).filePath(name), bytes));
        }
    }
    TReportRecord signedReport(const char *idExame = N) const
    {
        TReportRecord r {};
        setField(r.PatientName, "MARIA SILVA");
        setField(r.BirthDate, "05/03/1950");
        setField(r.IdExame, idExame);
        setField(r.ExamNumber, "12/34");
        setField(r.Referrer, "DR. ANA");
        setField(r.Responsible, "DR. CARLOS");
        setField(r.Conclusions, "Ritmo sinusal.");
        setField(r.ImplantDate, "010120");
        return r;
    }

    exchange::InboxImportResult import()
    {
        auto result = exchange::ImportInbox(tables, importHooks);
        EXPECT_FALSE(result.failed) << result.error.toStdString();
        return result;
    }

    // The live rows as python3-dbfread reads them: {file: [rows]}.
    QJsonObject dumped()
    {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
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

public:
    static QStringList column(const QJsonValue &records, const char *name)
    {
        QStringList out;
        for (const QJsonValue &row : records.toArray()) {
            // The reader names columns as they stand on disk: upper case, at most 10 letters.
            const QJsonValue v = row.toObject()[QString::fromLatin1(name).toUpper().left(10)];
            out << (v.isDouble()     ? QString::number(qint64(v.toDouble()))
                        : v.isNull() ? QStringLiteral("null")
                                     : v.toString());
        }
        return out;
    }
    QStringList col(const char *file, const char *name)
    {
        return column(dumped()[QString::fromLatin1(file)], name);
    }

    exchange::InboxImportHooks importHooks;
    TExamHeader base {};
};

const QString Tep = QStringLiteral("0000012034_MARIA SILVA_ECG 2_2.TEP");

// ---- Registration, a table of stations and folders ---------------------------------------------

struct Case
{
    const char *name;
    std::function<void(InboxImport &)> before; // the station and its inbox
    std::function<void(InboxImport &)> check; // rows and files afterwards
};

} // namespace

TEST_F(InboxImport, NewPatientExamAndStretch)
{
    const QByteArray bytes = putStretch(N, Tep, base);
    complete(N);
    EXPECT_EQ(import().foldersTaken, 1);

    const QJsonObject rows = dumped();
    EXPECT_EQ(InboxImport::column(rows["Pacientes.dbf"], "Nome"), QStringList {"MARIA SILVA"});
    EXPECT_EQ(InboxImport::column(rows["Pacientes.dbf"], "DataNascimento"),
              QStringList {"1950-03-05"});
    EXPECT_EQ(InboxImport::column(rows["Pacientes.dbf"], "IdPaciente"), QStringList {"1"});
    const QJsonValue exams = rows["Exames.dbf"];
    EXPECT_EQ(InboxImport::column(exams, "IdExame"), QStringList {N});
    EXPECT_EQ(InboxImport::column(exams, "DATA"), QStringList {"2024-01-02"});
    EXPECT_EQ(InboxImport::column(exams, "HORA"), QStringList {"10:15"});
    EXPECT_EQ(InboxImport::column(exams, "IdPaciente"), QStringList {"1"});
    EXPECT_EQ(InboxImport::column(exams, "OrdenaDesc"),
              QStringList {QString::number(1000000000 - 240102101)});
    EXPECT_EQ(InboxImport::column(exams, "ESTADO"), QStringList {"0"}); // a capture station
    EXPECT_EQ(InboxImport::column(exams, "ORIGEM"), QStringList {"LOCAL001"});
    EXPECT_EQ(InboxImport::column(exams, "EXAME_N"), QStringList {"12/34"});
    EXPECT_EQ(InboxImport::column(exams, "DIRGRAVA"), QStringList {""});
    const QJsonValue stretches = rows["Trechos.dbf"];
    EXPECT_EQ(column(stretches, "TITULO"), QStringList {"ECG 2"});
    EXPECT_EQ(column(stretches, "FC_MEDIA"), QStringList {" 72"});
    EXPECT_EQ(column(stretches, "Arquivo"), QStringList {QString(N) + "\\" + Tep});
    EXPECT_EQ(column(stretches, "IdExame"), QStringList {N});

    // The stretch moved byte for byte; the emptied folder went.
    EXPECT_EQ(testsupport::hexDiff(bytes, testsupport::readFile(QDir(stored(N)).filePath(Tep))),
              "");
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
}

TEST_F(InboxImport, AFreeReportAtItsBoundIsTaken)
{
    putStretch(N, Tep, base);
    const QString path = QDir(inbox(N)).filePath("LAUDO.RTF");
    ASSERT_TRUE(testsupport::writeFile(path, "{\\rtf1 grande}"));
    {
        QFile f(path);
        ASSERT_TRUE(f.resize(qint64(platform::rtf::MaxInputSize)));
    }
    complete(N);
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 1);
    EXPECT_EQ(result.refusals.join(u'\n').toStdString(), "");
    EXPECT_EQ(QFileInfo(QDir(stored(N)).filePath("LAUDO.RTF")).size(),
              qint64(platform::rtf::MaxInputSize));
}

std::vector<Case> registrationCases()
{
    return {
        {"a signed exam on a centre keeps its own stretches",
         [](InboxImport &t) {
             t.putStretch(N, Tep, t.base);
             t.complete(N);
             t.import();
             ConfigRecord.ReportingCentre = 1;
             TExamHeader h = t.base;
             setField(h.StretchTitle, "ECG 3");
             t.putStretch(N, "other.TEP", h);
             t.complete(N);
             // The row is signed meanwhile.
             platform::dbase::Cursor exams;
             store::setUpExames(exams);
             ASSERT_TRUE(exams.setDatabaseFolder(t.place("DADOS")) && exams.open());
             ASSERT_TRUE(exams.first() && exams.edit()
                         && exams.setFieldText("RESPONSAV", "DR. CARLOS") && exams.post());
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), QStringList {"ECG 2"});
             EXPECT_FALSE(QFileInfo::exists(t.stored(QString(N) + "/other.TEP")));
             EXPECT_FALSE(QFileInfo::exists(t.inbox(N)));
             EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {"0"});
         }},
        {"the same title and file update the stretch row",
         [](InboxImport &t) {
             t.putStretch(N, Tep, t.base);
             t.complete(N);
             t.import();
             TExamHeader h = t.base;
             setField(h.HeartRate, " 80");
             setField(h.Referrer, "DR. NOVO");
             t.putStretch(N, Tep, h, 2);
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Trechos.dbf", "FC_MEDIA"), QStringList {" 80"});
             EXPECT_EQ(t.col("Exames.dbf", "INDICACAO"), QStringList {"DR. NOVO"});
             EXPECT_EQ(t.col("Exames.dbf", "IdExame").size(), 1);
         }},
        {"another birth date is another patient with the next key",
         [](InboxImport &t) {
             ASSERT_TRUE(t.tbPacientes.appendRecord({1, "MARIA SILVA", QVariant(), QVariant(),
                                                     QVariant(), QVariant(), QVariant(), QVariant(),
                                                     QVariant(), QDate(1960, 1, 1)}))
                 << t.tbPacientes.lastError().toStdString();
             t.putStretch(N, Tep, t.base);
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Pacientes.dbf", "IdPaciente"), (QStringList {"1", "2"}));
             EXPECT_EQ(t.col("Exames.dbf", "IdPaciente"), QStringList {"2"});
         }},
        {"a report alone fills its exam's row and is stored as made elsewhere",
         [](InboxImport &t) {
             t.putStretch(N, Tep, t.base);
             t.complete(N);
             t.import();
             t.putReport(N, "laudo.REP", t.signedReport());
             t.complete(N);
         },
         [](InboxImport &t) {
             const QJsonValue exams = t.dumped()["Exames.dbf"];
             EXPECT_EQ(InboxImport::column(exams, "RESPONSAV"), QStringList {"DR. CARLOS"});
             EXPECT_EQ(InboxImport::column(exams, "CONCLUSOES"), QStringList {"Ritmo sinusal."});
             EXPECT_EQ(InboxImport::column(exams, "INDICACAO"), QStringList {"DR. ANA"});
             EXPECT_EQ(InboxImport::column(exams, "DATA_IMPL"), QStringList {"2020-01-01"});
             EXPECT_EQ(InboxImport::column(exams, "ESTADO"), QStringList {"0"});
             const QByteArray file = testsupport::readFile(QDir(t.stored(N)).filePath("laudo.REP"));
             ASSERT_EQ(file.size(), qsizetype(ReportRecordSize));
             EXPECT_EQ(file.at(1098), 1);
             EXPECT_FALSE(QFileInfo::exists(t.inbox(N)));
         }},
        {"a new recording is moved and named by DIRGRAVA",
         [](InboxImport &t) {
             t.putRecording(t.inbox(N), t.base);
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Exames.dbf", "DIRGRAVA"), QStringList {N});
             EXPECT_EQ(QDir(t.stored(N)).entryList(QDir::Files).size(), 17);
             EXPECT_FALSE(QFileInfo::exists(t.inbox(N)));
         }},
        {"a recording the store holds already is dropped",
         [](InboxImport &t) {
             t.putRecording(t.stored(N), t.base);
             TExamHeader h = t.base;
             setField(h.Referrer, "OUTRO");
             t.putRecording(t.inbox(N), h);
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_FALSE(QFileInfo::exists(t.inbox(N)));
             const QByteArray kept
                 = testsupport::readFile(QDir(t.stored(N)).filePath("CAD01GC.ASC"));
             EXPECT_EQ(kept, QByteArray(reinterpret_cast<const char *>(&t.base), sizeof t.base));
             EXPECT_TRUE(t.col("Exames.dbf", "IdExame").isEmpty());
         }},
        {"an emergency on a centre awaits its report",
         [](InboxImport &t) {
             ConfigRecord.ReportingCentre = 1;
             t.putStretch(N, Tep, t.base);
             ASSERT_TRUE(testsupport::writeFile(QDir(t.inbox(N)).filePath("EMERGENC.TXT"), N));
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {QString::number(0x8002)});
         }},
        {"an emergency on a centre with its report is concluded",
         [](InboxImport &t) {
             ConfigRecord.ReportingCentre = 1;
             t.putStretch(N, Tep, t.base);
             t.putReport(N, "laudo.REP", t.signedReport());
             ASSERT_TRUE(testsupport::writeFile(QDir(t.inbox(N)).filePath("EMERGENC.TXT"), N));
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {QString::number(0x8000)});
             EXPECT_FALSE(QFileInfo::exists(t.inbox(N)));
         }},
        {"an external exam keeps 5555",
         [](InboxImport &t) {
             ConfigRecord.TelemedMode = 0;
             t.putStretch(N, Tep, t.base);
             t.complete(N);
             t.import();
             EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {"5555"});
             ConfigRecord.TelemedMode = 1;
             TExamHeader h = t.base;
             setField(h.StretchTitle, "ECG 3");
             t.putStretch(N, "second.TEP", h);
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Exames.dbf", "ESTADO"), QStringList {"5555"});
             // The origin filter of a centre finds it.
             EXPECT_EQ(t.col("Exames.dbf", "ORIGEM"), QStringList {"LOCAL001"});
             EXPECT_EQ(t.col("Trechos.dbf", "TITULO"), (QStringList {"ECG 2", "ECG 3"}));
         }},
        {"a header without IdExame takes the folder's exam",
         [](InboxImport &t) {
             TExamHeader h = t.base;
             std::memset(h.IdExame, 0, sizeof h.IdExame);
             t.putStretch(N, Tep, h);
             t.complete(N);
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {N});
             EXPECT_EQ(t.col("Trechos.dbf", "IdExame"), QStringList {N});
             EXPECT_TRUE(QFileInfo::exists(QDir(t.stored(N)).filePath(Tep)));
         }},
        {"a header without IdExame in the folder of its date gets ten digits and dashes",
         [](InboxImport &t) {
             TExamHeader h = t.base;
             std::memset(h.IdExame, 0, sizeof h.IdExame);
             t.putStretch("2401021015----------", Tep, h);
             t.complete("2401021015----------");
         },
         [](InboxImport &t) {
             EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {"2401021015-----"});
             EXPECT_EQ(t.col("Exames.dbf", "OrdenaDesc"),
                       QStringList {QString::number(1000000000 - 240102101)});
             EXPECT_EQ(t.col("Trechos.dbf", "IdExame"), QStringList {"2401021015-----"});
         }},
        {"dates the columns refuse stay null",
         [](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.ExamDate, "310299");
             setField(h.ImplantDate, "99x999");
             setField(h.BirthDate, "31/02/1950");
             setField(h.RegistrationDate, "xx/yy/zzzz");
             t.putStretch(N, Tep, h);
             t.complete(N);
         },
         [](InboxImport &t) {
             const QJsonObject rows = t.dumped();
             EXPECT_EQ(InboxImport::column(rows["Exames.dbf"], "DATA"), QStringList {"null"});
             EXPECT_EQ(InboxImport::column(rows["Exames.dbf"], "DATA_IMPL"), QStringList {"null"});
             EXPECT_EQ(InboxImport::column(rows["Pacientes.dbf"], "DataNascimento"),
                       QStringList {"null"});
             EXPECT_EQ(InboxImport::column(rows["Pacientes.dbf"], "Nome"),
                       QStringList {"MARIA SILVA"});
             EXPECT_EQ(InboxImport::column(rows["Trechos.dbf"], "TITULO"), QStringList {"ECG 2"});
         }},
    };
}

class Registration : public InboxImport, public testing::WithParamInterface<Case>
{ };

TEST_P(Registration, RowsAndFiles)
{
    SCOPED_TRACE(GetParam().name);
    ASSERT_NO_FATAL_FAILURE(GetParam().before(*this));
    import();
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Folders, Registration, testing::ValuesIn(registrationCases()),
                         [](const testing::TestParamInfo<Case> &param) {
                             return "case" + std::to_string(param.index);
                         });

// ---- Hostile inboxes ---------------------------------------------------------------------------

namespace {

// Every file under dir with its bytes, for "nothing changed" checks.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(dir).relativeFilePath(path)]
            = QFileInfo(path).isFile() ? testsupport::readFile(path) : QByteArray("<dir>");
    }
    return out;
}

} // namespace

TEST_F(InboxImport, HostileEntriesAreLeftAndLoggedOnceAndTheGoodPackageIsTaken)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // A complete exam folder outside the inbox, reached through a link.
    putStretch(N, Tep, base);
    complete(N);
    ASSERT_TRUE(QDir().rename(inbox(N), QDir(outside.path()).filePath(N)));
    ASSERT_TRUE(QFile::link(QDir(outside.path()).filePath(N), inbox("250101120000LINK----")));

    // Truncated records in a folder of their own.
    const QString shortFolder = "250101120000SHORT---";
    TExamHeader h = base;
    setField(h.IdExame, "250101120000SHORT");
    QByteArray bytes = putStretch(shortFolder, "short.TEP", h);
    ASSERT_TRUE(
        testsupport::writeFile(QDir(inbox(shortFolder)).filePath("short.TEP"), bytes.left(1815)));
    const TReportRecord report = signedReport("250101120000SHORT");
    putReport(shortFolder, "short.REP", report);
    ASSERT_TRUE(testsupport::writeFile(QDir(inbox(shortFolder)).filePath("short.REP"),
                                       QByteArray(reinterpret_cast<const char *>(&report), 3516)));
    complete(shortFolder);

    // Names that are no exam folder: a backslash, a control character, 19 characters, ".ZIP".
    for (const QString &name : {QString("250101120000AB\\CD---"),
                                QString("250101120000AB\x01"
                                        "CD---"),
                                QString("250101120000ABCD---"), QString("x.ZIP")}) {
        TExamHeader g = base;
        setField(g.IdExame, "250101120000BADNAME");
        putStretch(name, Tep, g);
        complete(name);
    }
    // A header whose key would leave the store.
    TExamHeader slash = base;
    setField(slash.IdExame, "../../../../tmp/x");
    // Another program may own that path; then only its being left alone can be checked.
    const QFileInfo escaped(QStringLiteral("/tmp/x"));
    const bool escapedExisted = escaped.exists();
    const QDateTime escapedTime = escapedExisted ? escaped.lastModified() : QDateTime();
    putStretch("250101120000SLASH---", Tep, slash);
    complete("250101120000SLASH---");

    // A package the unpack refuses, and a good one after it.
    ASSERT_TRUE(testsupport::writeFile(inbox("250101120000BROKEN--.ZIP"), "not a zip at all"));
    const QString good = "250101120000GOOD----";
    TExamHeader g = base;
    setField(g.IdExame, "250101120000GOOD");
    setField(g.PatientName, "JOAO GOOD");
    const QString staging = place("SAIDA");
    QDir().mkpath(QDir(staging).filePath(good));
    fillRing(3, 0);
    ASSERT_TRUE(testsupport::writeFile(QDir(QDir(staging).filePath(good)).filePath("g.TEP"),
                                       store::buildStretchImage(g, SampleRing, 0)));
    QString error;
    const auto tmp = exchange::PackExamFolder(staging, good, &error);
    ASSERT_TRUE(tmp) << error.toStdString();
    ASSERT_TRUE(QFile::rename(*tmp, inbox(good + ".ZIP")));

    const auto before = snapshot(outside.path());
    const auto first = import();
    // The good package; the two folders whose refused files stay behind brought nothing.
    EXPECT_EQ(first.foldersTaken, 1);
    const QStringList logged = logLines("FALHAREDE.LOG");
    const auto second = import();
    EXPECT_EQ(second.foldersTaken, 0);
    EXPECT_EQ(logLines("FALHAREDE.LOG"), logged) << "a refusal was logged again";
    EXPECT_TRUE(second.refusals.isEmpty()) << second.refusals.join("\n").toStdString();

    EXPECT_EQ(snapshot(outside.path()), before);
    EXPECT_TRUE(QFileInfo(inbox("250101120000LINK----.BAD")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(inbox("250101120000BROKEN--.ZIP.BAD")));
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(shortFolder)).filePath("short.TEP")));
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(shortFolder)).filePath("short.REP")));
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox("x.ZIP")).filePath(Tep)));
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox("250101120000SLASH---")).filePath(Tep)));
    // Nothing of them in the store or the tables: only the good exam.
    EXPECT_EQ(QDir(place("EXAMES")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList {good});
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {"250101120000GOOD"});
    EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {"JOAO GOOD"});
    if (escapedExisted)
        EXPECT_EQ(QFileInfo(QStringLiteral("/tmp/x")).lastModified(), escapedTime);
    else
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/x")));
    // One line per refusal: the link, the two short records, four names, the key, the package.
    EXPECT_EQ(logged.size(), 9) << logged.join("\n").toStdString();
}

TEST_F(InboxImport, ItsOwnErrorsFollowTheLanguageAndItsLogLinesStayPortuguese)
{
    // The reason shown under "Erro na inclusão de exame!" in the language of the settings.
    const struct
    {
        quint8 language;
        const char *error;
    } cases[] = {{0, "não é nome de pasta de exame"},
                 {1, "no es un nombre de carpeta de examen"},
                 {2, "is not an exam folder name"}};
    for (const auto &c : cases) {
        ConfigRecord.Language = c.language;
        QString error;
        EXPECT_FALSE(exchange::RegisterInboxFolder("../fora", tables, hooks, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    }
    // A refused file is logged in Portuguese whatever the language.
    putReport(N, "outro.REP", signedReport("240102111530LOCAL001"));
    complete(N);
    EXPECT_EQ(import().foldersTaken, 0);
    ConfigRecord.Language = 0;
    const QStringList lines = logLines("FALHAREDE.LOG");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("não o exame de sua pasta, não incluído")))
        << lines[0].toStdString();
}

// A folder that a full table or a failed file write keeps in the inbox: a Spanish or English
// station is told why in its language, from the failure's kind (never the system's English),
// while the log keeps its line in Portuguese with the failure's own text.
TEST_F(InboxImport, AFailedWriteIsToldInTheLanguageAndLoggedInPortuguese)
{
    putStretch(N, Tep, base);
    complete(N);
    const struct
    {
        const char *what;
        bool filesFit;
        QString file; // the file the failure names
        const char *spanish, *english;
    } faults[] = {
        {"no row fits", true, QStringLiteral("Pacientes.dbf"), "No hay espacio libre",
         "There is not enough free"},
        {"a file write fails", false, Tep, "No se pudo leer o escribir", "could not be read or"},
    };
    int round = 0;
    for (const auto &fault : faults) {
        for (const quint8 language : {quint8(1), quint8(2)}) {
            SCOPED_TRACE(std::string(fault.what) + " " + std::to_string(language));
            const QString words = QString::fromUtf8(language == 1 ? fault.spanish : fault.english);
            ConfigRecord.Language = language;
            platform::fs::setWriteFaultHook([&](platform::fs::WriteStep step) {
                return fault.filesFit || step != platform::fs::WriteStep::Write;
            });
            platform::dbase::setTableSpaceLeft(fault.filesFit ? 0 : -1);
            const auto result = exchange::ImportInbox(tables, importHooks);
            platform::fs::setWriteFaultHook({});
            platform::dbase::setTableSpaceLeft(-1);
            ASSERT_TRUE(result.failed);
            EXPECT_TRUE(result.error.contains(words)) << result.error.toStdString();
            EXPECT_TRUE(result.error.contains(fault.file)) << result.error.toStdString();
            for (const char *system : {"No space left", "write failed"})
                EXPECT_FALSE(result.error.contains(QString::fromLatin1(system)))
                    << result.error.toStdString();
            // The reason shown changes with the language: the folder is logged again each round.
            const QStringList logged = logLines("FALHAREDE.LOG").filter(N);
            ASSERT_EQ(logged.size(), ++round) << logged.join("\n").toStdString();
            const QString &line = logged.last();
            EXPECT_TRUE(line.contains(QStringLiteral("n\u00e3o inclu\u00eddo: ")))
                << line.toStdString();
            EXPECT_TRUE(line.contains(fault.file)) << line.toStdString();
            EXPECT_FALSE(line.contains(words)) << line.toStdString();
        }
    }
    ConfigRecord.Language = 0;
    EXPECT_EQ(import().foldersTaken, 1) << "taken once the writes go through";
}

TEST_F(InboxImport, StationNamesWithWindowsCharactersRegister)
{
    const QString n = "250101120000CL.&#---";
    TExamHeader h = base;
    setField(h.IdExame, "250101120000CL.&#");
    putStretch(n, Tep, h);
    complete(n);
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {"250101120000CL.&#"});
    EXPECT_EQ(col("Exames.dbf", "ORIGEM"), QStringList {"CL.&#"});
    EXPECT_TRUE(QFileInfo::exists(QDir(stored(n)).filePath(Tep)));
}

TEST_F(InboxImport, ReceiptsApplyToEveryRowOfTheirKeyOnEitherPage)
{
    struct Receipt
    {
        bool centre;
        const char *responsible;
        const char *state;
    };
    const Receipt receipts[] = {{false, "", "2"}, {false, "DR. X", "0"}, {true, "", "0"}};
    for (int patient : {1, 2})
        ASSERT_TRUE(tbPacientes.appendRecord({patient, QString("P%1").arg(patient)}));
    for (const Receipt &r : receipts) {
        SCOPED_TRACE(testing::Message() << "centre " << r.centre << " " << r.responsible);
        ConfigRecord.ReportingCentre = r.centre;
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        // Patient 2's exam, while the patients page presents patient 1.
        ASSERT_TRUE(exams.appendRecord({N}));
        ASSERT_TRUE(
            exams.last() && exams.edit() && exams.setFieldInt("IdPaciente", 2)
            && exams.setFieldInt("ESTADO", 1)
            && (std::strlen(r.responsible) == 0 || exams.setFieldText("RESPONSAV", r.responsible))
            && exams.post());
        ASSERT_TRUE(tbPacientes.locate("IdPaciente", 1, false));
        ASSERT_TRUE(testsupport::writeFile(inbox(QString(N) + ".CFM"), {}));
        const auto result = import();
        EXPECT_TRUE(result.tablesPrepared);
        EXPECT_FALSE(QFileInfo::exists(inbox(QString(N) + ".CFM")));
        EXPECT_EQ(col("Exames.dbf", "ESTADO").last(), r.state);
        ASSERT_TRUE(exams.last() && exams.remove());
    }
}

// ---- Interrupted and failed registrations ------------------------------------------------------

namespace {

// Every file under dir with its bytes (sizes only for large ones).
QMap<QString, QByteArray> filesOf(const QString &dir)
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo &f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden))
        out[f.fileName()] = f.size() > (64 << 20) ? QByteArray::number(f.size())
                                                  : testsupport::readFile(f.filePath());
    return out;
}

const QString ExamB = QStringLiteral("240102111530LOCAL001"); // MARIA's second exam
const QString ExamC = QStringLiteral("240103090000LOCAL001"); // JOAO's exam

class Interrupted : public InboxImport
{
public:
    // A fresh station: empty tables, store and inbox, no logs.
    void resetStation()
    {
        for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
            c->close();
        QString error;
        for (const auto *schema : store::allSchemas())
            ASSERT_TRUE(platform::dbase::createTable(place("DADOS"), *schema, &error))
                << error.toStdString();
        for (const char *folder : {"EXAMES", "ENTRADA"}) {
            ASSERT_TRUE(QDir(place(folder)).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(place(folder)));
        }
        QFile::remove(place("FALHAREDE.LOG"));
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        ASSERT_TRUE(tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente")));
        ASSERT_TRUE(tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame")));
    }

    // Three received exams: A (MARIA) a stretch, a free report, her signed report and the
    // emergency marker; B (MARIA) a recording and a stretch; C (JOAO) a stretch.
    void putThreeExams()
    {
        stretchA = putStretch(N, Tep, base, 1);
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
        putReport(N, "laudo.REP", signedReport());
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("EMERGENC.TXT"), N));
        complete(N);

        TExamHeader b = base;
        setField(b.IdExame, ExamB.toLatin1().constData(), true);
        setField(b.ExamTime, "11:15");
        setField(b.StretchTitle, "ECG 1");
        putRecording(inbox(ExamB), b);
        putStretch(ExamB, "b.TEP", b, 2);
        complete(ExamB);

        TExamHeader c = base;
        setField(c.IdExame, ExamC.toLatin1().constData(), true);
        setField(c.PatientName, "JOAO SOUZA", true);
        setField(c.BirthDate, "01/01/1960");
        setField(c.ExamDate, "030124");
        setField(c.ExamTime, "09:00");
        putStretch(ExamC, "c.TEP", c, 3);
        complete(ExamC);
    }

    // The store and the inbox once all three are registered.
    void expectThreeExamFiles(const std::string &trace)
    {
        SCOPED_TRACE(trace);
        EXPECT_EQ(QDir(stored(N)).entryList(QDir::Files),
                  (QStringList {Tep, "laudo.REP", "livre.RTF"}));
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(Tep)), stretchA);
        QStringList b = store::recordingCopyOrder();
        b << "b.TEP";
        b.sort();
        QStringList got = QDir(stored(ExamB)).entryList(QDir::Files);
        got.sort();
        EXPECT_EQ(got, b);
        EXPECT_EQ(QDir(stored(ExamC)).entryList(QDir::Files), QStringList {"c.TEP"});
        EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList {});
    }

    // Nothing of a stopped registration anywhere: no temporary file, no note, an empty inbox.
    void expectNoDebris(const std::string &trace)
    {
        SCOPED_TRACE(trace);
        for (const QString &dir : {place("EXAMES"), place("ENTRADA")}) {
            QDirIterator it(dir, {QStringLiteral("*.tmp~"), QStringLiteral("INCLUSAO.TXT")},
                            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                ADD_FAILURE() << "left: " << it.next().toStdString();
        }
        EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList {});
    }

    // Copies of the three tables, for one read-back at the end.
    void keepTables(const QString &dir)
    {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            EXPECT_TRUE(c->flush());
        QDir().mkpath(dir);
        for (const QFileInfo &f : QDir(place("DADOS")).entryInfoList(QDir::Files))
            EXPECT_TRUE(QFile::copy(f.filePath(), QDir(dir).filePath(f.fileName())));
    }

    // The rows of tables kept under dirs, as python3-dbfread reads them: {dir: {file: rows}}.
    static QJsonObject readBack(const QStringList &dirs)
    {
        QStringList args {QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
                              .filePath(QStringLiteral("tests/store/interop_read.py"))};
        for (const QString &dir : dirs) {
            for (const char *file : {"Pacientes.dbf", "Exames.dbf", "Trechos.dbf"})
                args << QDir(dir).filePath(QString::fromLatin1(file));
        }
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), args);
        EXPECT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QJsonObject all = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QJsonObject out;
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QFileInfo path(it.key());
            QJsonObject tables = out[path.path()].toObject();
            tables[path.fileName()] = it.value().toObject()[QStringLiteral("records")];
            out[path.path()] = tables;
        }
        return out;
    }

    // Every exam with its rows, each once.
    static void expectThreeExamRows(const QJsonObject &rows, const std::string &trace)
    {
        SCOPED_TRACE(trace);
        auto sorted = [](QStringList l) {
            l.sort();
            return l;
        };
        const QJsonValue patients = rows["Pacientes.dbf"];
        const QJsonValue exams = rows["Exames.dbf"];
        const QJsonValue stretches = rows["Trechos.dbf"];
        EXPECT_EQ(sorted(column(patients, "Nome")), (QStringList {"JOAO SOUZA", "MARIA SILVA"}));
        const QStringList ids = column(exams, "IdExame");
        ASSERT_EQ(sorted(ids), (QStringList {N, ExamB, ExamC}));
        const QStringList names = column(patients, "Nome");
        const QStringList keys = column(patients, "IdPaciente");
        const QString maria = keys.value(names.indexOf("MARIA SILVA"));
        const QString joao = keys.value(names.indexOf("JOAO SOUZA"));
        auto of = [&](const char *name, const QString &id) {
            return column(exams, name).value(ids.indexOf(id)).toStdString();
        };
        EXPECT_EQ(of("IdPaciente", N), maria.toStdString());
        EXPECT_EQ(of("IdPaciente", ExamB), maria.toStdString());
        EXPECT_EQ(of("IdPaciente", ExamC), joao.toStdString());
        EXPECT_EQ(of("RESPONSAV", N), "DR. CARLOS");
        EXPECT_EQ(of("ESTADO", N), "32768"); // the emergency marker was seen
        EXPECT_EQ(of("ESTADO", ExamB), "0");
        EXPECT_EQ(of("DIRGRAVA", ExamB), ExamB.toStdString());
        EXPECT_EQ(of("ESTADO", ExamC), "0");
        EXPECT_EQ(column(exams, "ORIGEM"), (QStringList {"LOCAL001", "LOCAL001", "LOCAL001"}));
        EXPECT_EQ(sorted(column(stretches, "Arquivo")),
                  (QStringList {QString(N) + "\\" + Tep, ExamB + "\\b.TEP", ExamC + "\\c.TEP"}));
    }

    QByteArray stretchA;
};

} // namespace

TEST_F(Interrupted, AStopAtEveryWriteIsFinishedByTheNextRun)
{
    // From write number failFrom on, every file and table write fails, as when the process is
    // killed or the power goes there; the next run, with writes working, finishes the work.
    int writes = 0;
    int failFrom = 0;
    // A killed process leaves the temporary file of the write it was in: kept as the strike
    // finds it and put back after the stopped run.
    QMap<QString, QByteArray> leftBehind;
    auto keepTemporaries = [&] {
        if (!leftBehind.isEmpty())
            return;
        for (const QString &dir : {place("EXAMES"), place("ENTRADA")}) {
            QDirIterator it(dir, {QStringLiteral("*.tmp~")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                leftBehind[path] = testsupport::readFile(path);
            }
        }
    };
    // Each file copy counts at its start and at its rename into place (the steps between fail
    // with them once struck), each table write on its own.
    platform::fs::setWriteFaultHook([&](platform::fs::WriteStep step) {
        if (failFrom == 0)
            return true;
        const bool allowed
            = step == platform::fs::WriteStep::Open || step == platform::fs::WriteStep::Rename
            ? ++writes < failFrom
            : writes < failFrom;
        if (!allowed)
            keepTemporaries();
        return allowed;
    });
    platform::dbase::setTableWriteFaultHook([&] { return failFrom == 0 || ++writes < failFrom; });
    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    QStringList dirs;
    int stops = 0;
    qsizetype temporariesLeft = 0;
    for (int k = 1;; ++k) {
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(putThreeExams());
        writes = 0;
        failFrom = k;
        leftBehind.clear();
        const auto stopped = exchange::ImportInbox(tables, importHooks);
        failFrom = 0;
        for (auto it = leftBehind.cbegin(); it != leftBehind.cend(); ++it)
            ASSERT_TRUE(testsupport::writeFile(it.key(), it.value()));
        temporariesLeft += leftBehind.size();
        const bool struck = writes >= k;
        if (struck) {
            ++stops;
            EXPECT_TRUE(stopped.failed) << "write " << k;
            EXPECT_LT(stopped.foldersTaken, 3) << "write " << k;
        }
        const auto again = exchange::ImportInbox(tables, importHooks);
        EXPECT_FALSE(again.failed) << "write " << k << ": " << again.error.toStdString();
        EXPECT_EQ(stopped.foldersTaken + again.foldersTaken, 3) << "write " << k;
        expectThreeExamFiles("write " + std::to_string(k));
        expectNoDebris("write " + std::to_string(k));
        dirs << QDir(kept.path()).filePath(QString::number(k));
        keepTables(dirs.last());
        if (!struck)
            break; // past the last write of a whole import
        ASSERT_LT(k, 5000);
    }
    platform::dbase::setTableWriteFaultHook({});
    EXPECT_GT(stops, 50) << "too few writes: the seam is not in the way";
    EXPECT_GT(temporariesLeft, 20) << "too few strikes in a write: no temporary file to clean";
    const QJsonObject all = readBack(dirs);
    ASSERT_EQ(all.size(), dirs.size());
    for (const QString &dir : dirs)
        expectThreeExamRows(all[dir].toObject(),
                            "write " + QFileInfo(dir).fileName().toStdString());
}

TEST_F(Interrupted, AFullDiskKeepsEveryFolderCompleteUntilSpaceIsBack)
{
    struct Level
    {
        const char *what;
        bool filesFit; // store files may still be written
        qint64 tableBytes; // what the tables may still grow by (-1: no limit)
    };
    const Level levels[] = {
        {"nothing fits", false, 0},  {"no file fits", false, -1},   {"no row fits", true, 0},
        {"one row fits", true, 600}, {"some rows fit", true, 3000},
    };
    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    QStringList dirs;
    for (const Level &level : levels) {
        SCOPED_TRACE(level.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(putThreeExams());
        platform::fs::setWriteFaultHook([&](platform::fs::WriteStep step) {
            return level.filesFit || step != platform::fs::WriteStep::Write;
        });
        platform::dbase::setTableSpaceLeft(level.tableBytes);
        const auto full = exchange::ImportInbox(tables, importHooks);
        platform::fs::setWriteFaultHook({});
        platform::dbase::setTableSpaceLeft(-1);
        EXPECT_TRUE(full.failed);
        // Each folder not registered is logged and keeps its marker.
        const QStringList logged = logLines("FALHAREDE.LOG");
        EXPECT_EQ(logged.filter(QStringLiteral("n\u00e3o inclu\u00eddo")).size(),
                  full.foldersFailed)
            << logged.join("\n").toStdString();
        EXPECT_EQ(full.foldersTaken + full.foldersFailed, 3);
        int marked = 0;
        for (const QString &n : {QString(N), ExamB, ExamC})
            marked += QFileInfo::exists(QDir(inbox(n)).filePath("OK.TXT"));
        EXPECT_EQ(marked, full.foldersFailed);

        // Space is given back.
        const auto after = exchange::ImportInbox(tables, importHooks);
        EXPECT_FALSE(after.failed) << after.error.toStdString();
        EXPECT_EQ(after.foldersTaken, full.foldersFailed);
        expectThreeExamFiles(level.what);
        dirs << QDir(kept.path()).filePath(QString::number(dirs.size()));
        keepTables(dirs.last());
    }
    const QJsonObject all = readBack(dirs);
    for (qsizetype i = 0; i < dirs.size(); ++i)
        expectThreeExamRows(all[dirs[i]].toObject(), levels[i].what);
}

TEST_F(Interrupted, AFailedFolderHoldsBackNeitherTheOthersNorTheReceipts)
{
    ASSERT_NO_FATAL_FAILURE(putThreeExams());
    // B's store folder cannot be made: a file stands in its place.
    ASSERT_TRUE(testsupport::writeFile(stored(ExamB), "in the way"));
    ASSERT_TRUE(tbPacientes.appendRecord({9, "ANA"}));
    {
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        ASSERT_TRUE(exams.appendRecord({"250101120000LOCAL001"}));
        ASSERT_TRUE(exams.last() && exams.edit() && exams.setFieldInt("IdPaciente", 9)
                    && exams.setFieldInt("ESTADO", 1) && exams.post());
    }
    ASSERT_TRUE(testsupport::writeFile(inbox("250101120000LOCAL001.CFM"), {}));
    // Every run tries the folder again and tells its failure (a run from the menu shows it),
    // but the log has one line for it until its files change.
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run == 4)
            complete(ExamB); // delivered again
        const auto result = exchange::ImportInbox(tables, importHooks);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.failedFolder, ExamB);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(result.foldersTaken, run == 1 ? 2 : 0);
        EXPECT_EQ(logLines("FALHAREDE.LOG").filter(ExamB).size(), run < 4 ? 1 : 2)
            << logLines("FALHAREDE.LOG").join("\n").toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(inbox(ExamB)).filePath("OK.TXT")));
    }
    EXPECT_FALSE(QFileInfo::exists(inbox("250101120000LOCAL001.CFM")));
    const QJsonValue exams = dumped()["Exames.dbf"];
    EXPECT_EQ(column(exams, "IdExame"), (QStringList {"250101120000LOCAL001", N, ExamC}));
    EXPECT_EQ(column(exams, "ESTADO").first(), "2");
    // Once the way is clear, the folder is taken.
    ASSERT_TRUE(QFile::remove(stored(ExamB)));
    const auto result = exchange::ImportInbox(tables, importHooks);
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    EXPECT_EQ(result.foldersTaken, 1);
    expectThreeExamFiles("after");
}

TEST_F(Interrupted, LeftoversOfAnInterruptedUnpackingGo)
{
    QDir().mkpath(inbox(N));
    const QString dead = QDir(inbox(N)).filePath(".talmo-extract-999999999-0-0.tmp");
    const QString ours
        = QDir(inbox(N)).filePath(QStringLiteral(".talmo-extract-%1-0-0.tmp").arg(::getpid()));
    ASSERT_TRUE(testsupport::writeFile(dead, "half an entry"));
    ASSERT_TRUE(testsupport::writeFile(ours, "half an entry"));
    ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("A.TEP"), "kept"));
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 0);
    EXPECT_EQ(QDir(inbox(N)).entryList(QDir::Files | QDir::Hidden), QStringList {"A.TEP"});
}

TEST_F(Interrupted, APackageWithoutRoomStaysAsItIsUntilThereIsRoom)
{
    // A package of exam A, as another station delivers it.
    putStretch(N, Tep, base, 1);
    QString error;
    const auto tmp = exchange::PackExamFolder(inbox(), N, &error);
    ASSERT_TRUE(tmp) << error.toStdString();
    ASSERT_TRUE(QFile::rename(*tmp, inbox(QString(N) + ".ZIP")));
    ASSERT_FALSE(QFileInfo::exists(inbox(N)));
    const QByteArray package = testsupport::readFile(inbox(QString(N) + ".ZIP"));

    // The disk keeps less room than the unpacking must leave: every run keeps the package as it
    // is, says so in the language of the settings, and logs it once.
    platform::fs::setAvailableSpaceHook(
        [](const QString &) { return std::optional<qint64>(1 << 20); });
    const struct
    {
        uint8_t language;
        const char *said;
    } runs[] = {
        {1, "No hay espacio en disco para recibir 1 paquete(s)"},
        {2, "No room to receive 1 package(s)"},
        {0, "Sem espa\u00e7o em disco para receber 1 pacote(s)"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.said);
        ConfigRecord.Language = run.language;
        const auto full = import();
        EXPECT_EQ(full.foldersTaken, 0);
        EXPECT_EQ(full.packagesKept, 1);
        EXPECT_EQ(full.packagesWithoutRoom, 1);
        EXPECT_TRUE(exchange::KeptPackagesSummary(full).startsWith(QString::fromUtf8(run.said)))
            << exchange::KeptPackagesSummary(full).toStdString();
        EXPECT_EQ(testsupport::readFile(inbox(QString(N) + ".ZIP")), package);
        EXPECT_FALSE(QFileInfo::exists(inbox(QString(N) + ".ZIP.BAD")));
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
        EXPECT_EQ(logLines("FALHAREDE.LOG").size(), 1)
            << logLines("FALHAREDE.LOG").join("\n").toStdString();
    }
    ConfigRecord.Language = 0;

    // Room is back: the package is taken.
    platform::fs::setAvailableSpaceHook({});
    const auto after = import();
    EXPECT_EQ(after.foldersTaken, 1);
    EXPECT_EQ(after.packagesKept, 0);
    EXPECT_TRUE(exchange::KeptPackagesSummary(after).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inbox(QString(N) + ".ZIP")));
    EXPECT_TRUE(QFileInfo::exists(QDir(stored(N)).filePath(Tep)));
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\" + Tep});
}

// A patients table the station may not write (this process as an account without write rights;
// for the superuser permissions alone would not do): "Excluir Paciente" and the import tell it by
// its kind in the language of the settings, never in the engine's words; nothing changes.
TEST_F(Interrupted, AReadOnlyPatientsTableIsToldByItsKindInTheRemovalAndTheImport)
{
    ASSERT_TRUE(tbPacientes.appendRecord({1, "ANA"}));
    TExamHeader c = base;
    setField(c.IdExame, ExamC.toLatin1().constData(), true);
    setField(c.PatientName, "JOAO SOUZA", true);
    putStretch(ExamC, "c.TEP", c, 3);
    complete(ExamC);
    for (auto *cursor : {&tbTrechos, &tbExames, &tbPacientes})
        cursor->close();
    const QByteArray before = testsupport::readFile(QDir(place("DADOS")).filePath("Pacientes.dbf"));
    // The group's bits too: the process keeps its group when it changes its account.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther
        | QFile::WriteGroup;
    QStringList tableFiles;
    for (const QFileInfo &f : QDir(place("DADOS")).entryInfoList(QDir::Files))
        tableFiles << f.filePath();
    const auto readOnly = open & ~(QFile::WriteOther | QFile::WriteGroup);
    ASSERT_TRUE(QFile::setPermissions(root.path(), readOnly));
    ASSERT_TRUE(QFile::setPermissions(place("DADOS"), readOnly));
    for (const QString &f : tableFiles)
        ASSERT_TRUE(
            QFile::setPermissions(f, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (const char *folder : {"EXAMES", "ENTRADA"})
        ASSERT_TRUE(QFile::setPermissions(place(folder), open));
    ASSERT_TRUE(QFile::setPermissions(inbox(ExamC), open));
    // This process as another account until the end of the test, whatever fails on the way.
    testsupport::OtherAccount account;
    ASSERT_TRUE(account.switched() || ::geteuid() != 0);
    const struct
    {
        uint8_t language;
        OwnTextId id;
    } languages[] = {{1, OwnTextId::FailureTableReadOnly}, {2, OwnTextId::FailureTableReadOnly}};
    QStringList told;
    for (auto *cursor : {&tbPacientes, &tbExames, &tbTrechos})
        EXPECT_TRUE(cursor->open()) << cursor->lastError().toStdString();
    for (const auto &l : languages) {
        SCOPED_TRACE(int(l.language));
        ConfigRecord.Language = l.language;
        const QString expected = ownTextIn(l.id, l.language).arg(QStringLiteral("Pacientes.dbf"));
        QStringList shown;
        ASSERT_TRUE(tbPacientes.first());
        EXPECT_FALSE(store::RemovePatientWithExams(
            tables, [&](const QString &text, const QString &) { shown << text; }));
        EXPECT_EQ(shown, QStringList {expected});
        const auto result = exchange::ImportInbox(tables, importHooks);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.error, expected);
    }
    ConfigRecord.Language = 0;
    EXPECT_TRUE(account.back());
    for (const QString &f : tableFiles)
        ASSERT_TRUE(QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(testsupport::readFile(QDir(place("DADOS")).filePath("Pacientes.dbf")), before);
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(ExamC)).filePath("OK.TXT")));
    for (auto *cursor : {&tbTrechos, &tbExames, &tbPacientes})
        cursor->close();
    for (auto *cursor : {&tbPacientes, &tbExames, &tbTrechos})
        EXPECT_TRUE(cursor->open()) << cursor->lastError().toStdString();
}

// The holds of the registration and of "Excluir Exame" that a share refuses (its lock calls
// fail once the stretch is copied in) are told by the table's kind of failure in the language
// of the settings, never in the engine's words; the log gives the Portuguese wording first.
TEST_F(Interrupted, AHoldThatCannotBeTakenIsToldByItsKind)
{
    const struct
    {
        const char *what;
        const char *table; // whose lock calls fail once the stretch is in the store
        bool examThere; // N registered before: the found-exam branch of the stretch
    } cases[] = {
        {"the exams hold of a found exam's stretch", "Exames.dbf", true},
        {"the patients hold of a new exam's rows", "Pacientes.dbf", false},
        {"the exams hold of a new exam's rows", "Exames.dbf", false},
    };
    bool armed = false;
    QString failing;
    platform::fs::setLockFaultHook(
        [&](const QString &path) { return armed && path.endsWith(failing) ? ENOLCK : 0; });
    struct Lifted
    {
        ~Lifted()
        {
            platform::fs::setLockFaultHook({});
            platform::fs::setWritePathFaultHook({});
            ConfigRecord.Language = 0;
        }
    } lifted;
    for (const auto &c : cases) {
        for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(language));
            ASSERT_NO_FATAL_FAILURE(resetStation());
            ConfigRecord.Language = 0;
            // The patient is known (an exam of hers came in), so the new exam's rows are the
            // first writes after the copy.
            TExamHeader b = base;
            setField(b.IdExame, ExamB.toLatin1().constData(), true);
            setField(b.ExamTime, "11:15");
            ASSERT_NO_FATAL_FAILURE(putStretch(ExamB, "b.TEP", b));
            complete(ExamB);
            if (c.examThere) {
                ASSERT_NO_FATAL_FAILURE(putStretch(N, "s.TEP", base));
                complete(N);
            }
            ASSERT_EQ(import().foldersTaken, c.examThere ? 2 : 1);
            TExamHeader next = base;
            setField(next.StretchTitle, "ECG 9", true);
            ASSERT_NO_FATAL_FAILURE(putStretch(N, "s9.TEP", next, 9));
            complete(N);
            ConfigRecord.Language = language;
            failing = QString::fromLatin1(c.table);
            armed = false;
            platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep, const QString &path) {
                if (path.endsWith(QStringLiteral("s9.TEP")) && path.startsWith(stored(N)))
                    armed = true;
                return true;
            });
            const auto result = exchange::ImportInbox(tables, importHooks);
            platform::fs::setWritePathFaultHook({});
            armed = false;
            const QString expected
                = ownTextIn(OwnTextId::FailureTableNoLocks, language).arg(failing);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.error, expected);
            const QStringList logged = logLines("FALHAREDE.LOG");
            ASSERT_FALSE(logged.isEmpty());
            const QString portuguese = ownTextIn(OwnTextId::FailureTableNoLocks, 0).arg(failing);
            EXPECT_TRUE(logged.back().contains(portuguese + QStringLiteral(" (") + failing
                                               + QStringLiteral(": lock failed")))
                << logged.back().toStdString();
        }
    }

    // "Excluir Exame" whose exams hold the share refuses.
    for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(language));
        ConfigRecord.Language = language;
        ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), ExamB, false));
        QStringList shown;
        failing = QStringLiteral("Exames.dbf");
        armed = true;
        EXPECT_FALSE(store::RemoveExamWithFiles(
            tbExames, tbTrechos, [&](const QString &text, const QString &) { shown << text; }));
        armed = false;
        EXPECT_EQ(shown,
                  QStringList {ownTextIn(OwnTextId::FailureTableNoLocks, language)
                                   .arg(QStringLiteral("Exames.dbf"))});
        EXPECT_TRUE(QFileInfo::exists(stored(N)));
    }
}

// A stretch file received again for an exam already registered, whose row the store's one
// rule does not find (its header changed, or its stored file went), keeps its one row: the row
// of the file is looked for too and rewritten, never doubled.
TEST_F(Interrupted, AStretchReceivedAgainKeepsOneRowOfItsFile)
{
    const struct
    {
        const char *what;
        std::function<void(Interrupted &, TExamHeader &)> change;
    } cases[] = {
        {"its title changed",
         [](Interrupted &, TExamHeader &h) { setField(h.StretchTitle, "ECG 7", true); }},
        {"its stored file gone",
         [](Interrupted &t, TExamHeader &) {
             EXPECT_TRUE(QFile::remove(QDir(t.stored(N)).filePath("s.TEP")));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(putStretch(N, "s.TEP", base));
        complete(N);
        ASSERT_EQ(import().foldersTaken, 1);
        TExamHeader again = base;
        c.change(*this, again);
        ASSERT_NO_FATAL_FAILURE(putStretch(N, "s.TEP", again, 2));
        complete(N);
        const auto result = import();
        EXPECT_EQ(result.foldersTaken, 1);
        EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\s.TEP"});
        EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
        EXPECT_TRUE(QFileInfo::exists(QDir(stored(N)).filePath("s.TEP")));
    }
}

// A database folder the station may not write (the folder 0555, its tables 0444, as a share
// mounted for reading): the import refuses each received folder before it makes the store
// folder, its note or a copy, and "Excluir Exame" and "Excluir Paciente" refuse before they
// remove a file; each says so by its kind in the language of the settings.
TEST_F(Interrupted, AReadOnlyDatabaseFolderIsRefusedBeforeAnythingIsCopiedOrRemoved)
{
    ASSERT_NO_FATAL_FAILURE(putStretch(N, "s.TEP", base));
    complete(N);
    ASSERT_EQ(import().foldersTaken, 1);
    const QMap<QString, QByteArray> storedBefore = filesOf(stored(N));
    TExamHeader c = base;
    setField(c.IdExame, ExamC.toLatin1().constData(), true);
    setField(c.PatientName, "JOAO SOUZA", true);
    putStretch(ExamC, "c.TEP", c, 3);
    complete(ExamC);
    for (auto *cursor : {&tbTrechos, &tbExames, &tbPacientes})
        cursor->close();
    QStringList tableFiles;
    for (const QFileInfo &f : QDir(place("DADOS")).entryInfoList(QDir::Files))
        tableFiles << f.filePath();
    std::map<QString, QByteArray> tablesBefore;
    for (const QString &f : std::as_const(tableFiles))
        tablesBefore[f] = testsupport::readFile(f);
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther
        | QFile::WriteGroup;
    const auto readOnly = open & ~(QFile::WriteOther | QFile::WriteGroup);
    ASSERT_TRUE(QFile::setPermissions(root.path(), readOnly));
    ASSERT_TRUE(QFile::setPermissions(place("DADOS"), readOnly));
    for (const QString &f : std::as_const(tableFiles))
        ASSERT_TRUE(
            QFile::setPermissions(f, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Everything else open to the station, so only the tables can refuse.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(place("DADOS")))
            continue;
        ASSERT_TRUE(QFile::setPermissions(
            path,
            it.fileInfo().isDir() ? open
                                  : open & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)))
            << path.toStdString();
    }
    testsupport::OtherAccount account;
    ASSERT_TRUE(account.switched() || ::geteuid() != 0);
    for (auto *cursor : {&tbPacientes, &tbExames, &tbTrechos})
        ASSERT_TRUE(cursor->open()) << cursor->lastError().toStdString();
    for (const uint8_t language : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(language));
        ConfigRecord.Language = language;
        const QString patients = ownTextIn(OwnTextId::FailureTableReadOnly, language)
                                     .arg(QStringLiteral("Pacientes.dbf"));
        const QString exams = ownTextIn(OwnTextId::FailureTableReadOnly, language)
                                  .arg(QStringLiteral("Exames.dbf"));
        const auto result = exchange::ImportInbox(tables, importHooks);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.error, patients);
        EXPECT_FALSE(QFileInfo::exists(stored(ExamC))) << "no store folder, note or copy";

        QStringList shown;
        const auto collect = [&](const QString &text, const QString &) { shown << text; };
        ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
        EXPECT_FALSE(store::RemoveExamWithFiles(tbExames, tbTrechos, collect));
        EXPECT_EQ(shown, QStringList {exams});
        shown.clear();
        ASSERT_TRUE(tbPacientes.first());
        EXPECT_FALSE(store::RemovePatientWithExams(tables, collect));
        EXPECT_EQ(shown, QStringList {patients});
        EXPECT_EQ(filesOf(stored(N)), storedBefore);
    }
    ConfigRecord.Language = 0;
    EXPECT_TRUE(account.back());
    for (const QString &f : std::as_const(tableFiles)) {
        ASSERT_TRUE(QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_EQ(testsupport::readFile(f), tablesBefore[f]) << f.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(ExamC)).filePath("OK.TXT")));
}

// ---- What a stopped registration leaves, and folders that bring nothing -----------------------

namespace {

struct Leftover
{
    const char *name;
    std::function<void(Interrupted &)> before; // the station and its inbox
    std::function<void(Interrupted &, const exchange::InboxImportResult &)> check;
};

// B's recording registered, as the station holds it; returns its files.
QMap<QString, QByteArray> registerRecordingB(Interrupted &t)
{
    TExamHeader b = t.base;
    setField(b.IdExame, ExamB.toLatin1().constData(), true);
    setField(b.ExamTime, "11:15");
    t.putRecording(t.inbox(ExamB), b);
    t.complete(ExamB);
    EXPECT_EQ(exchange::ImportInbox(t.tables, t.importHooks).foldersTaken, 1);
    EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB)));
    return filesOf(t.stored(ExamB));
}

// B's recording received again in the inbox, complete: the stored header with other samples.
void resendRecordingB(Interrupted &t, const QMap<QString, QByteArray> &held)
{
    TExamHeader b {};
    std::memcpy(&b, held.value("CAD01GC.ASC").constData(), sizeof b);
    t.putRecording(t.inbox(ExamB), b);
    for (int n = 0; n < 13; ++n)
        ASSERT_TRUE(testsupport::writeFile(
            QDir(t.inbox(ExamB)).filePath(store::recordingSampleFileName(n)), "other samples"));
    t.complete(ExamB);
}

void writeNote(const QString &folder, const QString &host, qint64 pid, qint64 ageSeconds)
{
    QDir().mkpath(folder);
    bool taken = false;
    QString error;
    ASSERT_TRUE(
        store::writeRegistrationNote(folder, {host, pid, false, true, {}}, false, &taken, &error))
        << error.toStdString();
    QFile f(QDir(folder).filePath(store::RegistrationNoteFile));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                              QFileDevice::FileModificationTime));
}

std::vector<Leftover> leftovers()
{
    static QMap<QString, QByteArray> held; // B's store files before the run
    const QStringList marksTextsBlocks {"MARCAGC.INT", "TEXTOGC.ASC", "BLOCOGC.INT"};
    return {
        {"the marks, texts and blocks a stopped removal left, equal to the store's",
         [=](Interrupted &t) {
             held = registerRecordingB(t);
             QDir().mkpath(t.inbox(ExamB));
             for (const QString &name : marksTextsBlocks)
                 ASSERT_TRUE(QFile::copy(QDir(t.stored(ExamB)).filePath(name),
                                         QDir(t.inbox(ExamB)).filePath(name)));
             t.complete(ExamB);
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_EQ(r.foldersTaken, 0);
             EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB))) << "removed with the folder";
             EXPECT_EQ(filesOf(t.stored(ExamB)), held);
             EXPECT_TRUE(r.refusals.isEmpty()) << r.refusals.join("\n").toStdString();
         }},
        {"recording files without their header that differ from the store's",
         [=](Interrupted &t) {
             held = registerRecordingB(t);
             QDir().mkpath(t.inbox(ExamB));
             ASSERT_TRUE(
                 testsupport::writeFile(QDir(t.inbox(ExamB)).filePath("MARCAGC.INT"), "other"));
             t.complete(ExamB);
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_EQ(r.foldersTaken, 0);
             EXPECT_EQ(QDir(t.inbox(ExamB)).entryList(QDir::Files), QStringList {"MARCAGC.INT"});
             EXPECT_EQ(filesOf(t.stored(ExamB)), held);
             ASSERT_EQ(r.refusals.size(), 1);
             EXPECT_TRUE(r.refusals[0].contains("sem o seu cabe\u00e7alho"))
                 << r.refusals[0].toStdString();
         }},
        {"a recording received again for an exam that has one, the same header",
         [=](Interrupted &t) {
             held = registerRecordingB(t);
             ASSERT_NO_FATAL_FAILURE(resendRecordingB(t, held));
         },
         [](Interrupted &t, const exchange::InboxImportResult &) {
             EXPECT_EQ(filesOf(t.stored(ExamB)), held) << "the stored recording byte for byte";
             EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB))) << "the incoming one dropped";
             EXPECT_EQ(t.col("Exames.dbf", "DIRGRAVA"), QStringList {ExamB});
         }},
        {"a folder whose only file is refused",
         [](Interrupted &t) {
             TReportRecord r = t.signedReport(N); // names exam A
             t.putReport(ExamB, "outro.REP", r);
             t.complete(ExamB);
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_EQ(r.foldersTaken, 0) << "nothing was received";
             EXPECT_FALSE(QFileInfo::exists(t.stored(ExamB))) << "no store folder for it";
             EXPECT_EQ(QDir(t.inbox(ExamB)).entryList(QDir::Files), QStringList {"outro.REP"});
             EXPECT_EQ(r.refusals.size(), 1);
         }},
        {"the note and temporary files of a registration killed midway",
         [](Interrupted &t) {
             TExamHeader b = t.base;
             setField(b.IdExame, ExamB.toLatin1().constData(), true);
             t.putRecording(t.inbox(ExamB), b);
             t.complete(ExamB);
             // It had copied the header and was writing the first lead when it was killed.
             ASSERT_NO_FATAL_FAILURE(
                 writeNote(t.stored(ExamB), QSysInfo::machineHostName(), 999999999, 0));
             ASSERT_TRUE(QFile::copy(QDir(t.inbox(ExamB)).filePath("CAD01GC.ASC"),
                                     QDir(t.stored(ExamB)).filePath("CAD01GC.ASC")));
             ASSERT_TRUE(testsupport::writeFile(
                 QDir(t.stored(ExamB)).filePath("ECG00GC.AMS.0a1b2c3d.tmp~"), "half"));
             held = filesOf(t.inbox(ExamB));
             held.remove("OK.TXT");
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_EQ(r.foldersTaken, 1);
             EXPECT_EQ(filesOf(t.stored(ExamB)), held) << "the recording, nothing else";
             EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB)));
             EXPECT_EQ(t.col("Exames.dbf", "DIRGRAVA"), QStringList {ExamB});
         }},
        {"a note cut short, which does not parse, over a folder that holds the recording",
         [=](Interrupted &t) {
             held = registerRecordingB(t);
             ASSERT_NO_FATAL_FAILURE(resendRecordingB(t, held));
             // Killed while it wrote its note: nothing was copied under it, so the folder as
             // it is tells what it held.
             ASSERT_TRUE(testsupport::writeFile(
                 QDir(t.stored(ExamB)).filePath(store::RegistrationNoteFile), "OUTRA\r\n12"));
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_FALSE(r.failed);
             EXPECT_EQ(filesOf(t.stored(ExamB)), held) << "the stored recording byte for byte";
             EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB))) << "the incoming one dropped";
         }},
        {"the note of this station naming a live process, which no process claims",
         [](Interrupted &t) {
             TExamHeader b = t.base;
             setField(b.IdExame, ExamB.toLatin1().constData(), true);
             t.putStretch(ExamB, "b.TEP", b);
             t.complete(ExamB);
             // Process 1 runs as long as the system does, but holds no claim: the note's
             // registration is dead, and its temporary file with it.
             ASSERT_NO_FATAL_FAILURE(writeNote(t.stored(ExamB), QSysInfo::machineHostName(), 1, 0));
             ASSERT_TRUE(testsupport::writeFile(
                 QDir(t.stored(ExamB)).filePath("b.TEP.0a1b2c3d.tmp~"), "its copy"));
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_FALSE(r.failed);
             EXPECT_EQ(r.foldersTaken, 1);
             EXPECT_EQ(filesOf(t.stored(ExamB)).keys(), QStringList {"b.TEP"});
             EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB)));
             EXPECT_EQ(t.col("Exames.dbf", "IdExame"), QStringList {ExamB});
         }},
        {"the note of another station, unchanged for an hour",
         [](Interrupted &t) {
             TExamHeader b = t.base;
             setField(b.IdExame, ExamB.toLatin1().constData(), true);
             t.putStretch(ExamB, "b.TEP", b);
             t.complete(ExamB);
             ASSERT_NO_FATAL_FAILURE(writeNote(t.stored(ExamB), "OUTRA-ESTACAO", 1, 3600));
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             EXPECT_EQ(r.foldersTaken, 1);
             EXPECT_EQ(filesOf(t.stored(ExamB)).keys(), QStringList {"b.TEP"});
             EXPECT_FALSE(QFileInfo::exists(t.inbox(ExamB)));
         }},
        {"a report whose patient has no row of the key, another patient has the only one",
         [](Interrupted &t) {
             // MARIA's exam A; JOAO's exam C; a report for C in MARIA's name and birth date.
             t.putStretch(N, Tep, t.base);
             t.complete(N);
             TExamHeader c = t.base;
             setField(c.IdExame, ExamC.toLatin1().constData(), true);
             setField(c.PatientName, "JOAO SOUZA", true);
             setField(c.BirthDate, "01/01/1960");
             t.putStretch(ExamC, "c.TEP", c, 3);
             t.complete(ExamC);
             EXPECT_EQ(exchange::ImportInbox(t.tables, t.importHooks).foldersTaken, 2);
             t.putReport(ExamC, "laudo.REP", t.signedReport(ExamC.toLatin1().constData()));
             t.complete(ExamC);
         },
         [](Interrupted &t, const exchange::InboxImportResult &r) {
             // The same rule as the rebuild's: JOAO's row never takes MARIA's report.
             EXPECT_EQ(store::chooseExamRowForFile({2}, 1), -1);
             EXPECT_EQ(r.foldersTaken, 0);
             EXPECT_EQ(t.col("Exames.dbf", "RESPONSAV"), (QStringList {"", ""}));
             EXPECT_EQ(filesOf(t.stored(ExamC)).keys(), QStringList {"c.TEP"});
             // A signed report is never deleted for its person: the folder waits, refused.
             EXPECT_EQ(r.refused.size(), 1);
             EXPECT_TRUE(QFileInfo::exists(QDir(t.inbox(ExamC)).filePath("laudo.REP")));
         }},
    };
}

class Leftovers : public Interrupted, public testing::WithParamInterface<Leftover>
{ };

} // namespace

TEST_P(Leftovers, AreCleanedAndNothingStoredChanges)
{
    SCOPED_TRACE(GetParam().name);
    ASSERT_NO_FATAL_FAILURE(GetParam().before(*this));
    const auto result = exchange::ImportInbox(tables, importHooks);
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    GetParam().check(*this, result);
    for (const QString &dir : {place("EXAMES"), place("ENTRADA")}) {
        QDirIterator it(dir, {QStringLiteral("INCLUSAO.TXT"), QStringLiteral("*.tmp~")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            ADD_FAILURE() << "left: " << it.next().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Registrations, Leftovers, testing::ValuesIn(leftovers()),
                         [](const testing::TestParamInfo<Leftover> &param) {
                             return "case" + std::to_string(param.index);
                         });

// ---- Files that name another exam or cannot be of their kind ----------------------------------

namespace {

struct WrongFile
{
    const char *name;
    std::function<void(InboxImport &)> put; // into folder B, beside B's good stretch
    const char *left; // the file left in B's inbox folder
    const char *reason; // part of its log line
};

std::vector<WrongFile> wrongFiles()
{
    auto sparse = [](const QString &path, qint64 size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(size)) << path.toStdString();
    };
    auto report = [](InboxImport &t, const char *idExame) {
        TReportRecord r = t.signedReport(idExame);
        setField(r.Responsible, "DR OUTRO", true);
        setField(r.Conclusions, "INFARTO AGUDO", true);
        return r;
    };
    const QString b = ExamB;
    return {
        {"a report naming exam A",
         [=](InboxImport &t) { t.putReport(b, "outro.REP", report(t, N)); }, "outro.REP",
         "n\u00e3o o exame de sua pasta"},
        {"a stretch naming exam A",
         [=](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.StretchTitle, "ECG 9", true);
             t.putStretch(b, "outro.TEP", h, 7);
         },
         "outro.TEP", "n\u00e3o o exame de sua pasta"},
        {"a recording naming exam A", [=](InboxImport &t) { t.putRecording(t.inbox(b), t.base); },
         "CAD01GC.ASC", "n\u00e3o o exame de sua pasta"},
        {"a short report",
         [=](InboxImport &t) {
             const TReportRecord r = report(t, ExamB.toLatin1().constData());
             ASSERT_TRUE(testsupport::writeFile(
                 QDir(t.inbox(b)).filePath("curto.REP"),
                 QByteArray(reinterpret_cast<const char *>(&r), sizeof r - 1)));
         },
         "curto.REP", "menor do que um laudo"},
        {"a long report",
         [=](InboxImport &t) {
             const TReportRecord r = report(t, ExamB.toLatin1().constData());
             ASSERT_TRUE(testsupport::writeFile(
                 QDir(t.inbox(b)).filePath("longo.REP"),
                 QByteArray(reinterpret_cast<const char *>(&r), sizeof r) + "x"));
         },
         "longo.REP", "maior do que um laudo"},
        {"a sparse 3 GB report",
         [=](InboxImport &t) {
             t.putReport(b, "enorme.REP", report(t, ExamB.toLatin1().constData()));
             sparse(QDir(t.inbox(b)).filePath("enorme.REP"), qint64(3) << 30);
         },
         "enorme.REP", "maior do que um laudo"},
        {"a short stretch",
         [=](InboxImport &t) {
             ASSERT_TRUE(testsupport::writeFile(QDir(t.inbox(b)).filePath("curto.TEP"),
                                                QByteArray(1815, '\x0a')));
         },
         "curto.TEP", "curto.TEP"},
        {"a long stretch",
         [=](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.IdExame, ExamB.toLatin1().constData(), true);
             setField(h.StretchTitle, "ECG 9", true);
             const QByteArray bytes = t.putStretch(b, "longo.TEP", h, 7);
             ASSERT_TRUE(
                 testsupport::writeFile(QDir(t.inbox(b)).filePath("longo.TEP"), bytes + "x"));
         },
         "longo.TEP", "maior do que um arquivo de trecho pode ser"},
        {"a sparse 3 GB stretch",
         [=](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.IdExame, ExamB.toLatin1().constData(), true);
             setField(h.StretchTitle, "ECG 9", true);
             t.putStretch(b, "enorme.TEP", h, 7);
             sparse(QDir(t.inbox(b)).filePath("enorme.TEP"), qint64(3) << 30);
         },
         "enorme.TEP", "maior do que um arquivo de trecho pode ser"},
        {"a sparse 3 GB free report",
         [=](InboxImport &t) {
             const QString path = QDir(t.inbox(b)).filePath("LAUDO.RTF");
             ASSERT_TRUE(testsupport::writeFile(path, "{\\rtf1 grande}"));
             sparse(path, qint64(3) << 30);
         },
         "LAUDO.RTF", "maior do que um arquivo do seu tipo"},
        {"a free report one byte over its bound",
         [=](InboxImport &t) {
             const QString path = QDir(t.inbox(b)).filePath("LAUDO.RTF");
             ASSERT_TRUE(testsupport::writeFile(path, "{\\rtf1 grande}"));
             sparse(path, qint64(platform::rtf::MaxInputSize) + 1);
         },
         "LAUDO.RTF", "maior do que um arquivo do seu tipo"},
        {"a sparse 3 GB lead file",
         [=](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.IdExame, ExamB.toLatin1().constData(), true);
             t.putRecording(t.inbox(b), h);
             sparse(QDir(t.inbox(b)).filePath("ECG03GC.AMS"), qint64(3) << 30);
         },
         "ECG03GC.AMS", "maior do que um arquivo do seu tipo"},
        {"a lead file beyond its blocks",
         [=](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.IdExame, ExamB.toLatin1().constData(), true);
             t.putRecording(t.inbox(b), h);
             QByteArray blocks(800, '\0');
             blocks[0] = 1; // one block of one page
             ASSERT_TRUE(testsupport::writeFile(QDir(t.inbox(b)).filePath("BLOCOGC.INT"), blocks));
             sparse(QDir(t.inbox(b)).filePath("ECG12GC.AMS"), 198400 + 2);
         },
         "ECG12GC.AMS", "maior do que um arquivo do seu tipo"},
        {"a recording header longer than its record",
         [=](InboxImport &t) {
             TExamHeader h = t.base;
             setField(h.IdExame, ExamB.toLatin1().constData(), true);
             t.putRecording(t.inbox(b), h);
             ASSERT_TRUE(testsupport::writeFile(
                 QDir(t.inbox(b)).filePath("CAD01GC.ASC"),
                 QByteArray(reinterpret_cast<const char *>(&h), sizeof h) + "x"));
         },
         "CAD01GC.ASC", "maior do que um cabe\u00e7alho"},
    };
}

class WrongFiles : public InboxImport, public testing::WithParamInterface<WrongFile>
{ };

} // namespace

TEST_P(WrongFiles, AreRefusedAndChangeNoOtherExam)
{
    const WrongFile &c = GetParam();
    SCOPED_TRACE(c.name);
    // Exam A, signed on this station.
    putStretch(N, Tep, base);
    TReportRecord signedA = signedReport();
    setField(signedA.Responsible, "DR A", true);
    setField(signedA.Conclusions, "RITMO SINUSAL NORMAL", true);
    putReport(N, "laudo.REP", signedA);
    complete(N);
    ASSERT_EQ(import().foldersTaken, 1);
    const QJsonObject before = dumped();
    const auto filesA = filesOf(stored(N));
    ASSERT_EQ(filesA.size(), 2);

    // Folder B: its own good stretch and the wrong file.
    TExamHeader good = base;
    setField(good.IdExame, ExamB.toLatin1().constData(), true);
    setField(good.ExamTime, "11:15");
    setField(good.StretchTitle, "ECG 1", true);
    const QByteArray goodBytes = putStretch(ExamB, "b.TEP", good, 2);
    ASSERT_NO_FATAL_FAILURE(c.put(*this));
    const QString leftPath = QDir(inbox(ExamB)).filePath(QString::fromLatin1(c.left));
    const qint64 leftSize = QFileInfo(leftPath).size();
    complete(ExamB);
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 1);

    // One line for the refused file, which stays where it was.
    const QStringList lines = result.refusals;
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.left))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.reason))) << lines[0].toStdString();
    EXPECT_EQ(logLines("FALHAREDE.LOG").size(), 1);
    EXPECT_EQ(QFileInfo(leftPath).size(), leftSize);
    EXPECT_FALSE(QFileInfo::exists(QDir(stored(ExamB)).filePath(QString::fromLatin1(c.left))));

    // Exam A's rows and files as they were, byte for byte.
    const QJsonObject after = dumped();
    auto rowsOf = [](const QJsonObject &rows, const char *file, const QString &id) {
        QJsonArray out;
        for (const QJsonValue &row : rows[QString::fromLatin1(file)].toArray()) {
            if (row.toObject()["IDEXAME"].toString() == id)
                out.append(row);
        }
        return out;
    };
    EXPECT_EQ(rowsOf(after, "Exames.dbf", N), rowsOf(before, "Exames.dbf", N));
    EXPECT_EQ(rowsOf(after, "Trechos.dbf", N), rowsOf(before, "Trechos.dbf", N));
    EXPECT_EQ(filesOf(stored(N)), filesA);

    // B's good stretch is registered.
    const QJsonArray rowsB = rowsOf(after, "Trechos.dbf", ExamB);
    ASSERT_EQ(rowsB.size(), 1);
    EXPECT_EQ(rowsB[0].toObject()["TITULO"].toString(), "ECG 1");
    EXPECT_EQ(rowsOf(after, "Exames.dbf", ExamB).size(), 1);
    EXPECT_EQ(testsupport::readFile(QDir(stored(ExamB)).filePath("b.TEP")), goodBytes);
    EXPECT_EQ(filesOf(stored(ExamB)).keys(), QStringList {"b.TEP"});
}

INSTANTIATE_TEST_SUITE_P(Received, WrongFiles, testing::ValuesIn(wrongFiles()),
                         [](const testing::TestParamInfo<WrongFile> &param) {
                             return "case" + std::to_string(param.index);
                         });

// ---- Stations on one share: the claims of registrations and unpackings ------------------------

namespace {

// A second station's process on this data root (inbox_worker), its output read as it comes.
class Worker
{
public:
    // asUser: a user id the worker runs as (dropped to in the forked child before it starts,
    // with umask 022), as a station logged in as another user; 0 keeps this process's.
    explicit Worker(const QStringList &args, uid_t asUser = 0)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (asUser != 0) {
            m_process.setChildProcessModifier([asUser] {
                ::umask(022);
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(asUser)) != 0
                    || ::setuid(asUser) != 0)
                    ::_exit(127);
            });
        }
        m_process.start(QStringLiteral(INBOX_WORKER), args);
    }
    ~Worker()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(60000);
        }
    }
    // Waits for a line of its output (or its end); true when the line came.
    bool awaitLine(const QByteArray &line)
    {
        while (!m_out.contains(line + '\n')) {
            if (!m_process.waitForReadyRead(60000))
                return false;
            m_out += m_process.readAllStandardOutput();
        }
        return true;
    }
    // SIGKILL, as a power cut or kill -9 ends a station's program.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(60000);
    }
    // Its whole output once it has ended by itself with status 0; empty otherwise.
    QByteArray finished()
    {
        if (!m_process.waitForFinished(300000) || m_process.exitStatus() != QProcess::NormalExit
            || m_process.exitCode() != 0) {
            ADD_FAILURE() << "worker: " << m_process.readAllStandardError().toStdString();
            return {};
        }
        return m_out + m_process.readAllStandardOutput();
    }
    QByteArray errors() { return m_process.readAllStandardError(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Whether it ended by a signal (its own SIGKILL at a named step).
    bool killed()
    {
        return m_process.waitForFinished(300000) && m_process.exitStatus() == QProcess::CrashExit;
    }
    pid_t pid() const { return pid_t(m_process.processId()); }

private:
    QProcess m_process;
    QByteArray m_out;
};

class Stations : public Interrupted
{
public:
    using WriterFixture::root;
    using WriterFixture::tbTrechos;

protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Interrupted::SetUp());
        ASSERT_TRUE(SaveConfigRecord(nullptr)) << "the workers read the station's settings";
    }

public:
    // Exam id's stretch in the inbox folder id, complete.
    void deliverStretch(const QString &id, const char *file = "s.TEP", int seed = 1)
    {
        TExamHeader h = base;
        setField(h.IdExame, id.toLatin1().constData(), true);
        putStretch(id, QString::fromLatin1(file), h, seed);
        complete(id);
    }

    // Exam N (stretch "s1.TEP", and "s2.TEP" when twoStretches) and exam B of the patient
    // registered; then N's next stretch "s3.TEP" (title nextTitle) complete in the inbox, the
    // tables flushed and the workers not started.
    void examsWithANextStretchOnItsWay(bool twoStretches, const char *nextTitle)
    {
        if (twoStretches) {
            TExamHeader second = base;
            setField(second.StretchTitle, "ECG 3", true);
            putStretch(N, QStringLiteral("s2.TEP"), second, 3);
        }
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s1.TEP"));
        ASSERT_NO_FATAL_FAILURE(deliverStretch(ExamB, "b.TEP", 5));
        ASSERT_EQ(import().foldersTaken, 2);
        TExamHeader next = base;
        setField(next.StretchTitle, nextTitle, true);
        putStretch(N, QStringLiteral("s3.TEP"), next, 4);
        complete(N);
        flushTables();
        QFile::remove(go());
    }

    // Exam id's stretch packed as an ".ZIP" package in the inbox.
    void deliverPackage(const QString &id, int seed = 1)
    {
        const QString outbox = place("SAIDA");
        TExamHeader h = base;
        setField(h.IdExame, id.toLatin1().constData(), true);
        fillRing(seed, 0);
        ASSERT_TRUE(QDir().mkpath(QDir(outbox).filePath(id)));
        ASSERT_TRUE(testsupport::writeFile(QDir(QDir(outbox).filePath(id)).filePath("s.TEP"),
                                           store::buildStretchImage(h, SampleRing, 0)));
        QString error;
        const auto tmp = exchange::PackExamFolder(outbox, id, &error);
        ASSERT_TRUE(tmp) << error.toStdString();
        ASSERT_TRUE(QFile::rename(*tmp, inbox(id + ".ZIP")));
        ASSERT_TRUE(QDir(QDir(outbox).filePath(id)).removeRecursively());
    }
    // Every folder and file of the data root open to every user, as a share that gives each
    // station write access to what the others made; the files of except keep their modes.
    void openToEveryone(const QStringList &except = {})
    {
        flushTables();
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0777), 0);
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (except.contains(path))
                continue;
            ASSERT_EQ(
                ::chmod(QFile::encodeName(path).constData(), it.fileInfo().isDir() ? 0777 : 0666),
                0)
                << path.toStdString();
        }
    }

    // "Excluir Paciente" of the first patient, or "Excluir Exame" of exam N, as this station's
    // user runs it; shown gets what it told. False when the row is not found or nothing was
    // removed.
    bool removeHere(bool patient, QStringList *shown)
    {
        const auto message = [shown](const QString &text, const QString &) { *shown << text; };
        if (patient)
            return tbPacientes.first() && store::RemovePatientWithExams(tables, message);
        return tbExames.refresh()
            && tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false)
            && store::RemoveExamWithFiles(tbExames, tbTrechos, message);
    }

    QString go() const { return QDir(root.path()).filePath(QStringLiteral("go")); }
    void start() { EXPECT_TRUE(testsupport::writeFile(go(), "go")); }
    void flushTables()
    {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos})
            EXPECT_TRUE(c->flush());
    }
};

} // namespace

// Whatever the note of a held registration says, no other station takes its folder; once its
// process is killed, the next run completes the folder at once.
TEST_F(Stations, AHeldRegistrationIsNeverTakenAndAKilledOneIsCompletedAtOnce)
{
    ConfigRecord.Language = 2; // the summary in English, the log in Portuguese
    struct Portuguese
    {
        ~Portuguese() { ConfigRecord.Language = 0; }
    } afterwards;
    const struct
    {
        const char *what;
        QString host;
        qint64 pid;
        qint64 ageSeconds; // negative: stamped in the future
    } cases[] = {
        {"this host's name and this very process's number", QSysInfo::machineHostName(),
         qint64(::getpid()), 0},
        {"a process number no process has", QSysInfo::machineHostName(), 999999999, 0},
        {"another station, untouched for a day", QStringLiteral("OUTRA-ESTACAO"), 1, 86400},
        {"another station's clock a day ahead", QStringLiteral("OUTRA-ESTACAO"), 1, -86400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverStretch(ExamB));
        ASSERT_TRUE(QDir().mkpath(stored(ExamB)));
        Worker holder({QStringLiteral("hold"), stored(ExamB), c.host, QString::number(c.pid)});
        ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
        {
            QFile note(QDir(stored(ExamB)).filePath(store::RegistrationNoteFile));
            ASSERT_TRUE(note.open(QIODevice::ReadWrite));
            ASSERT_TRUE(note.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds),
                                         QFileDevice::FileModificationTime));
        }
        const auto inboxBefore = filesOf(inbox(ExamB));
        const auto storeBefore = filesOf(stored(ExamB));
        // Held longer than any registration takes: named (with the station its note names) in
        // every run's summary and once in the log, never taken over.
        const bool heldLong = c.ageSeconds > 15 * 60;
        for (int run = 0; run < 2; ++run) {
            const auto held = import();
            EXPECT_EQ(held.foldersTaken, 0);
            EXPECT_EQ(held.foldersFailed, 0);
            EXPECT_TRUE(held.refusals.isEmpty()) << held.refusals.join("\n").toStdString();
            EXPECT_EQ(held.heldFolders.size(), heldLong ? 1 : 0);
            if (heldLong) {
                EXPECT_TRUE(held.heldFolders.value(0).startsWith(
                    ExamB + QStringLiteral(": being received at station ") + c.host + " since "))
                    << held.heldFolders.value(0).toStdString();
            }
        }
        EXPECT_EQ(filesOf(inbox(ExamB)), inboxBefore);
        EXPECT_EQ(filesOf(stored(ExamB)), storeBefore);
        const QStringList logged = logLines("FALHAREDE.LOG");
        if (heldLong) {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].contains(ExamB + QStringLiteral(": sendo recebido na esta"))
                        && logged[0].contains(c.host))
                << logged[0].toStdString();
        } else {
            EXPECT_TRUE(logged.isEmpty()) << "left alone without a word";
        }
        EXPECT_TRUE(col("Exames.dbf", "IdExame").isEmpty());

        holder.kill();
        const auto after = import();
        EXPECT_EQ(after.foldersTaken, 1);
        EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {ExamB});
        EXPECT_EQ(filesOf(stored(ExamB)).keys(), QStringList {"s.TEP"});
        EXPECT_FALSE(QFileInfo::exists(inbox(ExamB)));
    }
}

// Two stations importing one inbox of 50 packages: each exam registered once, nothing refused.
TEST_F(Stations, TwoImportsOfOneInboxRegisterEachPackageOnce)
{
    // MARIA is known already, so the two never add a patient: only the exams are in play.
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N));
    ASSERT_EQ(import().foldersTaken, 1);
    const QString outbox = place("SAIDA");
    QStringList ids;
    for (int i = 0; i < 50; ++i) {
        const QString id = QStringLiteral("2401%1LOCAL001").arg(i + 1, 8, 10, QChar(u'0'));
        ids << id;
        TExamHeader h = base;
        setField(h.IdExame, id.toLatin1().constData(), true);
        fillRing(i + 2, 0);
        ASSERT_TRUE(QDir().mkpath(QDir(outbox).filePath(id)));
        ASSERT_TRUE(testsupport::writeFile(QDir(QDir(outbox).filePath(id)).filePath("s.TEP"),
                                           store::buildStretchImage(h, SampleRing, 0)));
        QString error;
        const auto tmp = exchange::PackExamFolder(outbox, id, &error);
        ASSERT_TRUE(tmp) << error.toStdString();
        ASSERT_TRUE(QFile::rename(*tmp, inbox(id + ".ZIP")));
    }
    flushTables();
    Worker a({QStringLiteral("import"), go()});
    Worker b({QStringLiteral("import"), go()});
    start();
    int taken = 0;
    for (Worker *w : {&a, &b}) {
        int t = -1, failed = -1, refusals = -1;
        const QByteArray out = w->finished();
        ASSERT_EQ(
            std::sscanf(out.constData(), "taken %d failed %d refusals %d", &t, &failed, &refusals),
            3)
            << out.toStdString();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(refusals, 0);
        taken += t;
    }
    EXPECT_EQ(taken, 50);
    EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {})
        << "no package set aside, no folder left";
    EXPECT_TRUE(logLines("FALHAREDE.LOG").isEmpty())
        << logLines("FALHAREDE.LOG").join("\n").toStdString();
    ids << N;
    ids.sort();
    QStringList exams = col("Exames.dbf", "IdExame");
    exams.sort();
    EXPECT_EQ(exams, ids);
    EXPECT_EQ(col("Trechos.dbf", "IdExame").size(), 51);
    EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"});
}

// A package is claimed by a lock file of its own beside it, never by a write lock on the package:
// one of mode 0444 is unpacked and deleted, and nothing of the claim stays.
TEST_F(Stations, AReadOnlyPackageIsImportedAndItsClaimGoesWithIt)
{
    ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
    ASSERT_EQ(::chmod(QFile::encodeName(inbox(QString(N) + ".ZIP")).constData(), 0444), 0);
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 1);
    EXPECT_TRUE(result.refusals.isEmpty()) << result.refusals.join("\n").toStdString();
    EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {});
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
}

// A claim file a killed station left goes on a later run once no process holds it; one whose
// package is still there is taken over and the package imported.
TEST_F(Stations, ClaimFilesOfKilledStationsGoOnceTheirLockIsFree)
{
    ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
    const QString orphan = inbox("250101120000GONE----.ZIP.talmo-claim");
    const QString ofPackage = inbox(QString(N) + ".ZIP.talmo-claim");
    {
        platform::fs::FileClaim held;
        ASSERT_EQ(held.create(orphan, nullptr), platform::fs::ClaimResult::Taken);
        platform::fs::FileClaim alsoHeld;
        ASSERT_EQ(alsoHeld.create(ofPackage, nullptr), platform::fs::ClaimResult::Taken);
        const auto whileHeld = import();
        EXPECT_EQ(whileHeld.foldersTaken, 0) << "a claimed package is left to its holder";
        EXPECT_TRUE(QFileInfo::exists(orphan));
        EXPECT_TRUE(QFileInfo::exists(inbox(QString(N) + ".ZIP")));
        held.release(); // as its process ends
        alsoHeld.release();
    }
    const auto after = import();
    EXPECT_EQ(after.foldersTaken, 1);
    EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {});
    EXPECT_TRUE(logLines("FALHAREDE.LOG").isEmpty())
        << logLines("FALHAREDE.LOG").join("\n").toStdString();
}

// Something planted at a package's claim name (a pipe, a link, a folder, a second name of a file
// nobody claims) is no claim: it is set aside with one line, as any hostile entry, and the
// package is imported by that same run.
TEST_F(Stations, APlantedEntryAtAClaimNameIsSetAsideAndThePackageTaken)
{
    struct Case
    {
        const char *what;
        std::function<bool(const QString &at)> plant;
    };
    const Case cases[] = {
        {"a pipe",
         [](const QString &at) { return ::mkfifo(QFile::encodeName(at).constData(), 0666) == 0; }},
        {"a link", [&](const QString &at) { return QFile::link(place("CONFIG"), at); }},
        {"a folder", [](const QString &at) { return QDir().mkdir(at); }},
        {"a second name",
         [&](const QString &at) {
             const QString elsewhere
                 = QDir(root.path()).filePath(QStringLiteral("claim-elsewhere"));
             return testsupport::writeFile(elsewhere, "")
                 && ::link(QFile::encodeName(elsewhere).constData(),
                           QFile::encodeName(at).constData())
                 == 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
        const QString claim = inbox(QString(N) + ".ZIP.talmo-claim");
        ASSERT_TRUE(c.plant(claim));
        const auto result = import();
        EXPECT_EQ(result.foldersTaken, 1) << result.error.toStdString();
        EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
        EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                          | QDir::NoDotAndDotDot),
                  QStringList {QString(N) + ".ZIP.talmo-claim.BAD"});
        const QStringList logged = logLines("FALHAREDE.LOG");
        EXPECT_EQ(logged.size(), 1) << logged.join("\n").toStdString();
        EXPECT_TRUE(logged.value(0).contains(claim)) << logged.join("\n").toStdString();
        QFile::remove(QDir(root.path()).filePath(QStringLiteral("claim-elsewhere")));
    }
}

// Stations run by other users: a package another user delivered (mode 0644 or 0444) is imported
// and deleted, and another user's registration stopped under umask 022 is completed once its
// process is dead. Needs root, to run the workers as two other users.
TEST_F(Stations, PackagesAndRegistrationsOfAnotherUserAreTakenAsAnyOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs its workers as other users, which needs root";
    constexpr uid_t Importer = 65534;
    constexpr uid_t Holder = 65533;
    for (const mode_t mode : {mode_t(0644), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
        ASSERT_NO_FATAL_FAILURE(openToEveryone({inbox(QString(N) + ".ZIP")}));
        ASSERT_EQ(::chmod(QFile::encodeName(inbox(QString(N) + ".ZIP")).constData(), mode), 0);
        QFile::remove(go());
        Worker station({QStringLiteral("import"), go()}, Importer);
        start();
        const QByteArray out = station.finished();
        EXPECT_TRUE(out.startsWith("taken 1 failed 0 refusals 0")) << out.toStdString();
        EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList {});
        EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
    }

    ASSERT_NO_FATAL_FAILURE(resetStation());
    ASSERT_NO_FATAL_FAILURE(deliverStretch(ExamB));
    ASSERT_TRUE(QDir().mkpath(stored(ExamB)));
    ASSERT_NO_FATAL_FAILURE(openToEveryone());
    Worker holder(
        {QStringLiteral("hold"), stored(ExamB), QStringLiteral("OUTRA"), QStringLiteral("1")},
        Holder);
    ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(QDir(stored(ExamB)).filePath(store::RegistrationNoteFile))
                         .constData(),
                     &st),
              0);
    EXPECT_EQ(st.st_uid, Holder);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0666)) << "made under umask 022";
    holder.kill();
    QFile::remove(go());
    Worker station({QStringLiteral("import"), go()}, Importer);
    start();
    const QByteArray out = station.finished();
    EXPECT_TRUE(out.startsWith("taken 1 failed 0 refusals 0"))
        << out.toStdString() << station.errors().toStdString();
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {ExamB});
    EXPECT_EQ(filesOf(stored(ExamB)).keys(), QStringList {"s.TEP"});
}

// How long a registration has held its folder is told by the store's clock (the time a file
// this station writes there gets), as its note's time is: on a share whose clock runs 20 minutes
// ahead of this station's a note untouched for 16 minutes is named, on one 20 minutes behind a
// note made now is not.
TEST_F(Stations, AHoldIsAgedByTheStoresClock)
{
    for (const int offsetMinutes : {20, -20}) {
        SCOPED_TRACE(offsetMinutes);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverStretch(ExamB));
        ASSERT_TRUE(QDir().mkpath(stored(ExamB)));
        Worker holder({QStringLiteral("hold"), stored(ExamB), QStringLiteral("OUTRA-ESTACAO"),
                       QStringLiteral("1")});
        ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
        const QDateTime storeNow = QDateTime::currentDateTime().addSecs(offsetMinutes * 60);
        const bool heldLong = offsetMinutes > 0;
        {
            QFile note(QDir(stored(ExamB)).filePath(store::RegistrationNoteFile));
            ASSERT_TRUE(note.open(QIODevice::ReadWrite));
            ASSERT_TRUE(note.setFileTime(heldLong ? storeNow.addSecs(-16 * 60) : storeNow,
                                         QFileDevice::FileModificationTime));
        }
        platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
            if (step == platform::fs::WriteStep::Sync
                && QFileInfo(path).fileName().startsWith(QStringLiteral(".talmo-now-"))) {
                QFile probe(path);
                EXPECT_TRUE(probe.open(QIODevice::ReadWrite)
                            && probe.setFileTime(storeNow, QFileDevice::FileModificationTime));
            }
            return true;
        });
        const auto held = import();
        platform::fs::setWritePathFaultHook({});
        EXPECT_EQ(held.foldersTaken, 0);
        EXPECT_EQ(held.heldFolders.size(), heldLong ? 1 : 0)
            << held.heldFolders.join(u'\n').toStdString();
        holder.kill();
    }
}

// What this station (another user) cannot empty from the inbox is never registered: a folder
// of another user that only its owner may write, a writable one in a sticky inbox, a package of
// another user in a sticky inbox. Each is left as it is, told in the chosen language with what
// to do by the first run and logged once, counted as nothing taken (no alert), and the exam
// removed here meanwhile stays removed.
TEST_F(Stations, WhatThisStationCannotEmptyFromTheInboxIsRefusedAndARemovalStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acts as another user, which needs root";
    ConfigRecord.Language = 2;
    struct Portuguese
    {
        ~Portuguese() { ConfigRecord.Language = 0; }
    } afterwards;
    struct Case
    {
        const char *what;
        mode_t inboxMode;
        mode_t folderMode; // 0: a package
        const char *told;
    };
    const Case cases[] = {
        {"a folder of another user, 0755, in a 0777 inbox", 0777, 0755, "Give this station"},
        {"a folder of another user, 0755, in a 2775 inbox", 02775, 0755, "Give this station"},
        {"a writable folder of another user in a sticky inbox", 01777, 0777, "chmod -t"},
        {"a package of another user in a sticky inbox", 01777, 0, "without the \"sticky\" bit"},
        {"a sticky folder of another user's files in a 0777 inbox", 0777, 01777,
         "Take that bit off the folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N));
        ASSERT_EQ(import().foldersTaken, 1);
        ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
        ASSERT_TRUE(store::RemoveExamWithFiles(tbExames, tbTrechos, {}));
        // Received again, as the other user delivered it.
        QStringList delivered;
        if (c.folderMode != 0) {
            ASSERT_NO_FATAL_FAILURE(deliverStretch(N));
            delivered << inbox(N) << QDir(inbox(N)).filePath("s.TEP")
                      << QDir(inbox(N)).filePath("OK.TXT");
        } else {
            ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
            delivered << inbox(QString(N) + ".ZIP");
        }
        ASSERT_NO_FATAL_FAILURE(openToEveryone(delivered));
        for (const QString &path : delivered)
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(),
                              QFileInfo(path).isDir() ? c.folderMode : 0644),
                      0);
        ASSERT_EQ(::chmod(QFile::encodeName(inbox()).constData(), c.inboxMode), 0);
        const auto before = filesOf(c.folderMode != 0 ? inbox(N) : inbox());
        std::vector<exchange::InboxImportResult> runs;
        {
            testsupport::OtherAccount other;
            ASSERT_TRUE(other.switched());
            for (int run = 0; run < 2; ++run)
                runs.push_back(exchange::ImportInbox(tables, importHooks));
            ASSERT_TRUE(other.back());
        }
        for (const auto &result : runs) {
            EXPECT_EQ(result.foldersTaken, 0) << "nothing counted, no alert";
            EXPECT_FALSE(result.failed) << result.error.toStdString();
        }
        if (c.folderMode != 0) {
            ASSERT_EQ(runs[0].refused.size(), 1);
            EXPECT_TRUE(runs[0].refused[0].contains(QString::fromUtf8(c.told)))
                << runs[0].refused[0].toStdString();
            EXPECT_EQ(runs[0].refusedNew, runs[0].refused) << "told by the first run";
            EXPECT_EQ(runs[1].refused, runs[0].refused);
            EXPECT_EQ(runs[1].refusedNew, QStringList {}) << "and not again";
        } else {
            EXPECT_EQ(runs[0].packagesKept, 1);
            EXPECT_TRUE(exchange::KeptPackagesSummary(runs[0]).contains(QString::fromUtf8(c.told)))
                << exchange::KeptPackagesSummary(runs[0]).toStdString();
            EXPECT_FALSE(QFileInfo::exists(inbox(N))) << "nothing unpacked";
        }
        EXPECT_EQ(filesOf(c.folderMode != 0 ? inbox(N) : inbox()), before) << "left as it is";
        EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {}) << "the removal stays";
        EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {});
        EXPECT_FALSE(QFileInfo::exists(stored(N)));
        const QStringList logged = logLines("FALHAREDE.LOG").filter(QString::fromLatin1(N));
        EXPECT_EQ(logged.size(), 1) << logged.join("\n").toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(inbox()).constData(), 0777), 0);
    }
}

// An empty exam folder without markers (what a stopped delivery, unpacking or registration's
// end left) goes once it has not changed for a quarter of an hour; a younger one, or one that
// holds anything, stays.
TEST_F(Stations, AnEmptyExamFolderUnchangedForAQuarterOfAnHourIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(resetStation());
    const auto age = [](const QString &path, qint64 seconds) {
        const qint64 when = QDateTime::currentSecsSinceEpoch() - seconds;
        struct timespec times[2] = {{when, 0}, {when, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    ASSERT_TRUE(QDir().mkpath(inbox(N)));
    ASSERT_TRUE(QDir().mkpath(inbox(ExamB)));
    ASSERT_TRUE(QDir().mkpath(inbox(ExamC)));
    ASSERT_TRUE(testsupport::writeFile(QDir(inbox(ExamC)).filePath("s.TEP"), "half"));
    ASSERT_TRUE(age(inbox(N), 16 * 60));
    ASSERT_TRUE(age(inbox(ExamB), 14 * 60));
    ASSERT_TRUE(age(inbox(ExamC), 16 * 60));
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 0);
    EXPECT_EQ(result.refusals, QStringList {});
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    EXPECT_TRUE(QFileInfo(inbox(ExamB)).isDir()) << "a delivery may have just begun";
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(ExamC)).filePath("s.TEP")));
}

// The age of an empty exam folder in the inbox is told by the inbox's clock, never this
// station's: with this station's clock 20 minutes behind the share's, a folder left 16 minutes
// ago by the share's clock goes; 20 minutes ahead, a folder a delivery made a minute ago by the
// share's clock stays. While the share's time cannot be read, no folder is old.
TEST_F(Stations, AnEmptyInboxFolderIsAgedByTheInboxsClock)
{
    struct Case
    {
        const char *what;
        int shareAheadMinutes; // the share's clock against this station's
        int ageMinutes; // the folder's age by the share's clock
        bool shareTimeRead;
        bool goes;
    };
    const Case cases[] = {
        {"this station 20 minutes behind, a folder left 16 minutes ago", 20, 16, true, true},
        {"this station 20 minutes ahead, a delivery begun a minute ago", -20, 1, true, false},
        {"the share's time cannot be read", 0, 16, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        const QDateTime shareNow = QDateTime::currentDateTime().addSecs(c.shareAheadMinutes * 60);
        const auto stamp = [](const QString &path, const QDateTime &time) {
            const qint64 when = time.toSecsSinceEpoch();
            struct timespec times[2] = {{when, 0}, {when, 0}};
            return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
        };
        ASSERT_TRUE(QDir().mkpath(inbox(N)));
        ASSERT_TRUE(stamp(inbox(N), shareNow.addSecs(-c.ageMinutes * 60)));
        platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
            if (step == platform::fs::WriteStep::Sync
                && QFileInfo(path).fileName().startsWith(QStringLiteral(".talmo-now-"))) {
                if (!c.shareTimeRead)
                    return false;
                EXPECT_TRUE(stamp(path, shareNow));
            }
            return true;
        });
        const auto result = import();
        platform::fs::setWritePathFaultHook({});
        EXPECT_EQ(result.foldersTaken, 0);
        EXPECT_EQ(result.refusals, QStringList {});
        EXPECT_EQ(QFileInfo(inbox(N)).isDir(), !c.goes);
        EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  c.goes ? QStringList {} : QStringList {N})
            << "nothing else is left in the inbox";
    }
}

// A registration note a stopped registration left (not held) in exam N's store folder names,
// beside a file of the folder, files outside it: another patient's stretch and free report, the
// patients table, a file of the data root. The registration of N that takes it over deletes
// none of them, and registers N.
TEST_F(Stations, ANoteTakenOverNeverLeadsTheRegistrationOutsideItsFolder)
{
    ASSERT_NO_FATAL_FAILURE(resetStation());
    TExamHeader joao = base;
    setField(joao.IdExame, ExamC.toLatin1().constData(), true);
    setField(joao.PatientName, "JOAO SOUZA", true);
    setField(joao.BirthDate, "01/01/1960");
    putStretch(ExamC, "c.TEP", joao, 3);
    complete(ExamC);
    ASSERT_EQ(import().foldersTaken, 1);
    ASSERT_TRUE(testsupport::writeFile(QDir(stored(ExamC)).filePath("LAUDO.RTF"), "{\\rtf1 C}"));
    ASSERT_TRUE(testsupport::writeFile(root.file("OUTSIDE.TXT"), "outside"));
    const QStringList outside {
        QDir(stored(ExamC)).filePath("c.TEP"), QDir(stored(ExamC)).filePath("LAUDO.RTF"),
        QDir(place("DADOS")).filePath("Pacientes.dbf"), root.file("OUTSIDE.TXT")};
    const QString c = ExamC;
    ASSERT_TRUE(QDir().mkpath(stored(N)));
    ASSERT_TRUE(testsupport::writeFile(
        QDir(stored(N)).filePath("INCLUSAO.TXT"),
        ("OUTRA\r\n4242\r\n0\r\n1\r\ns.TEP\r\n../" + c + "/c.TEP\r\n../" + c
         + "/LAUDO.RTF\r\n../../DADOS/Pacientes.dbf\r\n../../OUTSIDE.TXT\r\n")
            .toLatin1()));
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s.TEP"));
    EXPECT_EQ(import().foldersTaken, 1);
    for (const QString &path : outside)
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {"s.TEP"});
    EXPECT_EQ(filesOf(stored(ExamC)).keys(), (QStringList {"LAUDO.RTF", "c.TEP"}));
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"),
              (QStringList {ExamC + "\\c.TEP", QString(N) + "\\s.TEP"}));
}

// A package carries files of no exam kind beside its exam: only the exam's files are unpacked,
// the exam is registered, nothing else is left in the inbox and one line names what was passed
// over. Their bytes count against the package's bound: a package of more than 4 GB in all is
// set aside whole, nothing unpacked.
TEST_F(Stations, APackageIsUnpackedOnlyIntoTheNamesOfAnExamFolder)
{
    ASSERT_NO_FATAL_FAILURE(resetStation());
    const QString outbox = place("SAIDA");
    TExamHeader h = base;
    setField(h.IdExame, N, true);
    fillRing(1, 0);
    const QByteArray stretch = store::buildStretchImage(h, SampleRing, 0);
    const QString folder = QDir(outbox).filePath(N);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("s.TEP"), stretch));
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("J00.BIN"), QByteArray(1 << 20, 'j')));
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("LEIA.TXT"), "outra coisa"));
    QString error;
    const auto tmp = exchange::PackExamFolder(outbox, N, &error);
    ASSERT_TRUE(tmp) << error.toStdString();
    ASSERT_TRUE(QFile::rename(*tmp, inbox(QString(N) + ".ZIP")));
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 1);
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\s.TEP"});
    EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {})
        << filesOf(inbox(N)).keys().join(" ").toStdString();
    EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {"s.TEP"});
    const QStringList logged = logLines("FALHAREDE.LOG");
    ASSERT_EQ(logged.size(), 1) << logged.join("\n").toStdString();
    EXPECT_TRUE(logged[0].contains("J00.BIN") && logged[0].contains("LEIA.TXT"))
        << logged[0].toStdString();

    // Two entries of other names declaring 3 GB each beside the exam's files.
    ASSERT_NO_FATAL_FAILURE(resetStation());
    const QByteArray zip
        = testsupport::buildZip({testsupport::ZipEntry("s.TEP", stretch),
                                 testsupport::ZipEntry("J01.BIN", "j").declaring(3u << 30),
                                 testsupport::ZipEntry("J02.BIN", "j").declaring(3u << 30),
                                 testsupport::ZipEntry("OK.TXT", QByteArray(N))});
    ASSERT_TRUE(testsupport::writeFile(inbox(QString(N) + ".ZIP"), zip));
    const auto large = import();
    EXPECT_EQ(large.foldersTaken, 0);
    EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QString(N) + ".ZIP.BAD"});
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {});
}

// A share whose lock calls fail (its lock manager down, no locks at all): every package and
// folder stays where it is, nothing of the attempts is left, the failure is told as a share
// without locks (never as in use at another station) and logged once over several runs.
TEST_F(Stations, AShareWithoutLocksSetsNothingAsideAndSaysSoOnce)
{
    ConfigRecord.Language = 2;
    struct Portuguese
    {
        ~Portuguese() { ConfigRecord.Language = 0; }
    } afterwards;
    for (const int code : {ENOLCK, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
        ASSERT_NO_FATAL_FAILURE(deliverStretch(ExamB));
        const auto inboxBefore = filesOf(inbox());
        const auto folderBefore = filesOf(inbox(ExamB));
        platform::fs::setLockFaultHook([code](const QString &path) {
            return path.endsWith(QStringLiteral(".talmo-claim"))
                    || path.endsWith(QString::fromLatin1(store::RegistrationNoteFile))
                ? code
                : 0;
        });
        for (int run = 0; run < 3; ++run) {
            const auto result = exchange::ImportInbox(tables, importHooks);
            EXPECT_EQ(result.foldersTaken, 0);
            EXPECT_TRUE(result.failed);
            EXPECT_TRUE(result.error.contains(QStringLiteral("gives no locks")))
                << result.error.toStdString();
            EXPECT_FALSE(result.error.contains(QStringLiteral("another station")));
        }
        platform::fs::setLockFaultHook({});
        EXPECT_EQ(filesOf(inbox()), inboxBefore) << "nothing set aside, nothing left";
        EXPECT_EQ(filesOf(inbox(ExamB)), folderBefore);
        EXPECT_FALSE(QFileInfo::exists(stored(ExamB)));
        const QStringList logged = logLines("FALHAREDE.LOG");
        EXPECT_EQ(logged.size(), 2) << logged.join("\n").toStdString();
        for (const QString &line : logged) {
            EXPECT_FALSE(line.contains(QStringLiteral("outra esta"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral(".BAD")));
        }
        const auto after = import();
        EXPECT_EQ(after.foldersTaken, 2);
        EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList {});
    }
}

// The emptied folder of a registration at another station, met between its rename and its
// removal (here: made while this run unpacks a package), is that station's: no line in the log,
// its marker left to it; the next run's start removes it should that station stop.
TEST_F(Stations, AnotherStationsEmptiedFolderIsPassedWithoutAWord)
{
    ASSERT_NO_FATAL_FAILURE(deliverPackage(ExamB));
    const QString emptied = inbox(QStringLiteral(".talmo-emptied-") + QString::fromLatin1(N));
    // Asked when the package is about to be unpacked, after the run removed the leftovers.
    platform::fs::setAvailableSpaceHook([&](const QString &) -> std::optional<qint64> {
        if (!QFileInfo::exists(emptied)) {
            EXPECT_TRUE(QDir().mkpath(emptied));
            EXPECT_TRUE(testsupport::writeFile(QDir(emptied).filePath("OK.TXT"), "ok"));
        }
        return std::nullopt;
    });
    const auto result = import();
    platform::fs::setAvailableSpaceHook({});
    EXPECT_EQ(result.foldersTaken, 1);
    ASSERT_TRUE(QFileInfo::exists(emptied)) << "the package was unpacked through the hook";
    EXPECT_TRUE(QFileInfo::exists(QDir(emptied).filePath("OK.TXT")));
    EXPECT_EQ(logLines("FALHAREDE.LOG"), QStringList {});
    EXPECT_TRUE(result.refusals.isEmpty()) << result.refusals.join(u'\n').toStdString();
    import();
    EXPECT_FALSE(QFileInfo::exists(emptied));
    EXPECT_EQ(logLines("FALHAREDE.LOG"), QStringList {});
}

// A package that has a second name (a receiver that links it in, a backup of the share made
// with hard links) is taken as any package: its exam comes in, only its name in the inbox goes,
// and the other name keeps its bytes; nothing is set aside.
TEST_F(Stations, APackageWithASecondNameIsTakenAndItsOtherNameKeepsItsBytes)
{
    ASSERT_NO_FATAL_FAILURE(deliverPackage(N));
    const QString backup = QDir(root.path()).filePath(QStringLiteral("COPIA"));
    ASSERT_TRUE(QDir().mkpath(backup));
    const QString other = QDir(backup).filePath(QStringLiteral("pacote.ZIP"));
    ASSERT_EQ(::link(QFile::encodeName(inbox(QString::fromLatin1(N) + ".ZIP")).constData(),
                     QFile::encodeName(other).constData()),
              0);
    const QByteArray bytes = testsupport::readFile(other);
    ASSERT_FALSE(bytes.isEmpty());
    const auto result = import();
    EXPECT_FALSE(result.failed) << result.error.toStdString();
    EXPECT_EQ(result.foldersTaken, 1);
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
    EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {"s.TEP"});
    EXPECT_EQ(QDir(inbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {})
        << "nothing set aside";
    EXPECT_EQ(testsupport::readFile(other), bytes);
    struct stat st
    { };
    ASSERT_EQ(::lstat(QFile::encodeName(other).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, nlink_t(1));
    for (const QString &line : logLines("FALHAREDE.LOG"))
        EXPECT_FALSE(line.contains(QStringLiteral(".BAD"))) << line.toStdString();
}

// A station stopped while it holds the patients table (a debugger, a frozen machine): the quiet
// import here gives up within its deadline, naming the table as open at another station in the
// language of the settings, leaves the folder complete, and registers it once the holder is
// gone.
TEST_F(Stations, AStoppedHolderOfATableHoldsTheQuietImportOnlyToItsDeadline)
{
    ConfigRecord.Language = 2;
    struct Portuguese
    {
        ~Portuguese() { ConfigRecord.Language = 0; }
    } afterwards;
    ASSERT_NO_FATAL_FAILURE(deliverStretch(ExamB));
    flushTables();
    Worker holder({QStringLiteral("holdtable")});
    ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
    ASSERT_EQ(::kill(holder.pid(), SIGSTOP), 0);
    {
        const platform::dbase::LockPatience quiet(platform::dbase::BackgroundLockPatienceMs);
        for (int run = 0; run < 2; ++run) {
            const auto result = exchange::ImportInbox(tables, importHooks);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.foldersTaken, 0);
            EXPECT_TRUE(result.error.contains(
                QStringLiteral("The table Pacientes.dbf is open at another station")))
                << result.error.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(ExamB)).filePath("OK.TXT")));
    holder.kill();
    const auto after = import();
    EXPECT_EQ(after.foldersTaken, 1);
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {ExamB});
    EXPECT_FALSE(QFileInfo::exists(inbox(ExamB)));
}

// Ten folders in the inbox and a station stopped while it holds the patients table: a run of
// the quiet import waits its patience once, for the first folder, and leaves the other nine for
// the next run, which says it once in the log; all ten come in once the holder is gone.
TEST_F(Stations, AStoppedHolderCostsARunOfTheQuietImportItsPatienceOnce)
{
    QStringList exams;
    for (int n = 0; n < 10; ++n) {
        exams << QStringLiteral("2401021") + QString::number(n) + QStringLiteral("1530LOCAL001");
        ASSERT_NO_FATAL_FAILURE(deliverStretch(exams.back()));
    }
    flushTables();
    Worker holder({QStringLiteral("holdtable")});
    ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
    ASSERT_EQ(::kill(holder.pid(), SIGSTOP), 0);
    int waits = 0;
    platform::dbase::setLockWaitHook([&waits](bool waiting) { waits += waiting ? 1 : 0; });
    struct NoHook
    {
        ~NoHook() { platform::dbase::setLockWaitHook({}); }
    } noHook;
    {
        const platform::dbase::LockPatience quiet(platform::dbase::BackgroundLockPatienceMs);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            const uint64_t timeoutsBefore = platform::dbase::lockTimeouts();
            waits = 0;
            QElapsedTimer clock;
            clock.start();
            const auto result = exchange::ImportInbox(tables, importHooks);
            const qint64 took = clock.elapsed();
            EXPECT_TRUE(result.failed) << result.refusals.join(u'\n').toStdString()
                                       << result.refused.join(u'\n').toStdString();
            EXPECT_EQ(result.foldersTaken, 0);
            EXPECT_EQ(result.foldersFailed, 1) << "the run ends at its first held lock";
            EXPECT_EQ(platform::dbase::lockTimeouts() - timeoutsBefore, 1u);
            EXPECT_EQ(waits, 1);
            // Ten folders at a second each took ten seconds; one patience is about one.
            EXPECT_LT(took, 5 * platform::dbase::BackgroundLockPatienceMs) << took;
        }
    }
    const QStringList logged = logLines("FALHAREDE.LOG");
    EXPECT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    for (const QString &line : logged) {
        EXPECT_TRUE(line.contains(QStringLiteral("est\u00e1 aberta em outra esta\u00e7\u00e3o")))
            << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("Pacientes.dbf: in use")))
            << line.toStdString();
    }
    for (const QString &id : std::as_const(exams))
        EXPECT_TRUE(QFileInfo::exists(QDir(inbox(id)).filePath("OK.TXT"))) << id.toStdString();
    holder.kill();
    const auto after = import();
    EXPECT_EQ(after.foldersTaken, 10) << after.error.toStdString();
    QStringList registered = col("Exames.dbf", "IdExame");
    registered.sort();
    EXPECT_EQ(registered, exams);
    for (const QString &id : std::as_const(exams))
        EXPECT_FALSE(QFileInfo::exists(inbox(id))) << id.toStdString();
}

// An import of an exam racing its removal at another station ends with the exam whole or
// removed whole, once the next run has gone; never with files that no row names. Every other
// round the redelivery brings a recording too, and the removal strikes once the registration
// has found the exam's row (its free report is in the store), while it copies the recording.
TEST_F(Stations, AnImportRacingTheRemovalOfItsExamLeavesItWholeOrRemovedWhole)
{
    int whole = 0;
    int removed = 0;
    int duringRegistration = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool during = round % 2 == 1;
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s.TEP"));
        ASSERT_EQ(import().foldersTaken, 1);
        // Delivered again, with a free report (and a recording of some size).
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s.TEP"));
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
        QStringList wholeFiles {"livre.RTF", "s.TEP"};
        if (during) {
            TExamHeader h = base;
            setField(h.IdExame, N, true);
            putRecording(inbox(N), h);
            for (int n = 0; n < 13; ++n)
                ASSERT_TRUE(testsupport::writeFile(
                    QDir(inbox(N)).filePath(store::recordingSampleFileName(n)),
                    QByteArray(2 << 20, char('a' + n))));
            wholeFiles << store::recordingCopyOrder();
            wholeFiles.sort();
        }
        flushTables();
        QFile::remove(go());
        Worker importing({QStringLiteral("import"), go()});
        QStringList removeArgs {QStringLiteral("remove"), go(), QString::fromLatin1(N)};
        if (during)
            removeArgs << QDir(stored(N)).filePath("livre.RTF"); // the exam's row found
        Worker removing(removeArgs);
        start();
        EXPECT_FALSE(importing.finished().isEmpty());
        const QByteArray said = removing.finished();
        EXPECT_TRUE(said.endsWith("removed\n")) << said.toStdString();
        duringRegistration += said.contains("inclus\xc3\xa3o");
        const auto rerun = exchange::ImportInbox(tables, importHooks);
        EXPECT_FALSE(rerun.failed) << rerun.error.toStdString();

        const QStringList exams = col("Exames.dbf", "IdExame");
        const QStringList stretches = col("Trechos.dbf", "Arquivo");
        if (exams.isEmpty()) {
            ++removed;
            EXPECT_TRUE(stretches.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(stored(N)))
                << filesOf(stored(N)).keys().join(" ").toStdString();
        } else {
            ++whole;
            EXPECT_EQ(exams, QStringList {N});
            EXPECT_EQ(stretches, QStringList {QString(N) + "\\s.TEP"});
            EXPECT_EQ(filesOf(stored(N)).keys(), wholeFiles);
            EXPECT_EQ(col("Exames.dbf", "DIRGRAVA"),
                      QStringList {during ? QString::fromLatin1(N) : QString()});
        }
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    }
    std::printf("whole %d, removed whole %d, removals that met the registration %d\n", whole,
                removed, duringRegistration);
}

// "Excluir Paciente" while another station registers an exam of that patient received again
// (the same key) or a new one of the patient: the other station's registration runs whole just
// before the removal takes each of its patient-table locks in turn (through the lock seam), and
// no exam row is ever left without its patient row.
TEST_F(Stations, NoExamRowOutlivesItsPatientWhenTheExamComesAgainDuringTheRemoval)
{
    for (const bool sameKey : {true, false}) {
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(sameKey ? "the same key" : "a new key") + ", before lock "
                         + std::to_string(at));
            ASSERT_NO_FATAL_FAILURE(resetStation());
            ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s1.TEP"));
            ASSERT_EQ(import().foldersTaken, 1);
            ASSERT_NO_FATAL_FAILURE(
                deliverStretch(sameKey ? QString::fromLatin1(N) : ExamB, "s2.TEP", 2));
            flushTables();
            QFile::remove(go());
            Worker importing({QStringLiteral("import"), go()});
            int locks = 0;
            QByteArray imported;
            platform::fs::setLockFaultHook([&](const QString &path) {
                if (path.endsWith(QStringLiteral("Pacientes.dbf"), Qt::CaseInsensitive)
                    && ++locks == at && imported.isEmpty()) {
                    start();
                    imported = importing.finished();
                }
                return 0;
            });
            ASSERT_TRUE(tbPacientes.first());
            const bool removed = store::RemovePatientWithExams(tables, {});
            platform::fs::setLockFaultHook({});
            if (imported.isEmpty()) {
                start();
                (void)importing.finished();
                EXPECT_GT(at, 1);
                std::printf("%s: %d lock points\n", sameKey ? "the same key" : "a new key", at - 1);
                break;
            }
            EXPECT_TRUE(removed);
            const auto rerun = import();
            QStringList patients = col("Pacientes.dbf", "IdPaciente");
            for (const QString &patient : col("Exames.dbf", "IdPaciente"))
                EXPECT_TRUE(patients.contains(patient))
                    << "an exam row of patient " << patient.toStdString() << " without its row";
        }
    }
}

// A received recording the store will not take (it holds one already) is dropped from the inbox;
// a kill at any of the drop's deletions is finished by the next run: the inbox folder goes, the
// stored recording stays as it was.
TEST_F(Stations, AKillWhileARecordingIsDroppedIsFinishedByTheRerun)
{
    int points = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at deletion " + std::to_string(killAt));
        ASSERT_NO_FATAL_FAILURE(resetStation());
        const QMap<QString, QByteArray> held = registerRecordingB(*this);
        ASSERT_NO_FATAL_FAILURE(resendRecordingB(*this, held));
        flushTables();
        QFile::remove(go());
        Worker importing({QStringLiteral("import"), go(), QString::number(killAt)});
        start();
        if (!importing.killed())
            break;
        ++points;
        const auto rerun = import();
        EXPECT_TRUE(rerun.refusals.isEmpty()) << rerun.refusals.join("\n").toStdString();
        EXPECT_FALSE(QFileInfo::exists(inbox(ExamB)))
            << filesOf(inbox(ExamB)).keys().join(" ").toStdString();
        EXPECT_EQ(filesOf(stored(ExamB)), held);
    }
    std::printf("%d kill points\n", points);
    EXPECT_GT(points, 10);
}

// "Excluir Paciente" of MARIA (exam A: a stretch, a free report and a report; exam B: a
// recording and a stretch) and "Excluir Exame" of each of them, killed the instant before each
// of its file and folder deletions, then run again: the rerun ends "removed" without a word, no
// file of a removed exam is left in the store, and "Reconstruir Listas" lists JOAO's exam and
// what stays, never a removed patient or exam.
TEST_F(Stations, AKilledRemovalIsFinishedByItsRerunAndTheRebuildBringsNothingBack)
{
    struct Case
    {
        const char *what;
        const char *mode; // the worker's
        QString removed; // the exam, or empty for MARIA's patient removal
    };
    const Case cases[] = {
        {"Excluir Paciente", "removepatient", {}},
        {"Excluir Exame of the exam with a report", "removekill", QString::fromLatin1(N)},
        {"Excluir Exame of the exam with a recording", "removekill", ExamB},
    };
    const auto reopen = [&] {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        }
        ASSERT_TRUE(tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente")));
        ASSERT_TRUE(tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame")));
    };
    for (const Case &c : cases) {
        int points = 0;
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(c.what) + ", killed at deletion " + std::to_string(killAt));
            ASSERT_NO_FATAL_FAILURE(resetStation());
            ASSERT_NO_FATAL_FAILURE(putThreeExams());
            ASSERT_EQ(import().foldersTaken, 3);
            ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
            const qint64 maria = tbExames.fieldInt(QStringLiteral("IdPaciente")).value_or(0);
            const QStringList gone
                = c.removed.isEmpty() ? QStringList {N, ExamB} : QStringList {c.removed};
            flushTables();
            QFile::remove(go());
            Worker removing({QString::fromLatin1(c.mode), go(),
                             c.removed.isEmpty() ? QString::number(maria) : c.removed,
                             QString::number(killAt)});
            start();
            if (!removing.killed()) {
                EXPECT_GT(killAt, 1);
                break; // every deletion of the removal was a kill point
            }
            ++points;
            ASSERT_NO_FATAL_FAILURE(reopen());
            QStringList shown;
            const auto message = [&](const QString &text, const QString &) { shown << text; };
            if (c.removed.isEmpty()) {
                ASSERT_TRUE(tbPacientes.locate(QStringLiteral("IdPaciente"), maria, false));
                EXPECT_TRUE(store::RemovePatientWithExams(tables, message));
            } else if (tbExames.locate(QStringLiteral("IdExame"), c.removed, false)) {
                EXPECT_TRUE(store::RemoveExamWithFiles(tbExames, tbTrechos, message));
            }
            EXPECT_EQ(shown, QStringList {});
            for (const QString &exam : gone)
                EXPECT_FALSE(QFileInfo::exists(stored(exam)))
                    << exam.toStdString() << ": "
                    << filesOf(stored(exam)).keys().join(" ").toStdString();

            // The lists made again from the store.
            for (auto *t : {&tbPacientes, &tbExames, &tbTrechos})
                t->close();
            {
                QString error;
                bool held = false;
                store::NewTables fresh;
                ASSERT_TRUE(fresh.begin(place("DADOS"), &error, &held)) << error.toStdString();
                ASSERT_TRUE(store::RegisterExamStore(place("EXAMES"), fresh.tables(), {}, &error))
                    << error.toStdString();
                ASSERT_TRUE(fresh.commit(&error)) << error.toStdString();
            }
            ASSERT_NO_FATAL_FAILURE(reopen());
            QStringList exams = col("Exames.dbf", "IdExame");
            exams.sort();
            QStringList expected {ExamC};
            if (!c.removed.isEmpty())
                expected << (c.removed == ExamB ? QString::fromLatin1(N) : ExamB);
            expected.sort();
            EXPECT_EQ(exams, expected);
            QStringList patients = col("Pacientes.dbf", "Nome");
            patients.sort();
            EXPECT_EQ(patients.size(), c.removed.isEmpty() ? 1 : 2)
                << patients.join(", ").toStdString();
        }
        std::printf("%s: %d kill points\n", c.what, points);
        EXPECT_GT(points, 2);
    }
}

// A failed write of the note fails the registration before its first copy and leaves no note;
// the next import keeps the stored recording byte for byte.
TEST_F(Stations, AFailedNoteWriteKeepsTheStoredRecording)
{
    const QMap<QString, QByteArray> held = registerRecordingB(*this);
    ASSERT_NO_FATAL_FAILURE(resendRecordingB(*this, held));
    int noteWrites = 0;
    platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
        if (step != platform::fs::WriteStep::Write
            || QFileInfo(path).fileName() != QLatin1String(store::RegistrationNoteFile))
            return true;
        ++noteWrites;
        return false;
    });
    const auto full = exchange::ImportInbox(tables, importHooks);
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(noteWrites, 1);
    EXPECT_TRUE(full.failed);
    // Said from the failure's kind, never the system's words.
    EXPECT_TRUE(
        full.error.contains(QString::fromUtf16(ownTextRow(OwnTextId::FailureFileNoRoom).portuguese)
                                .section(u'%', 0, 0)))
        << full.error.toStdString();
    EXPECT_TRUE(full.error.contains(QLatin1String(store::RegistrationNoteFile)))
        << full.error.toStdString();
    EXPECT_FALSE(full.error.contains(QLatin1String("No space left"))) << full.error.toStdString();
    EXPECT_EQ(full.foldersTaken, 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(ExamB)).filePath("OK.TXT")));
    EXPECT_EQ(filesOf(stored(ExamB)), held) << "no note left, nothing copied";

    const auto after = import();
    EXPECT_EQ(filesOf(stored(ExamB)), held) << "the stored recording byte for byte";
    EXPECT_FALSE(QFileInfo::exists(inbox(ExamB))) << "the incoming one dropped";
}

// The note's host line, made in one pass and safe: every host name gives a note that parses back
// to what was written, through the claim too; a note that does not read back fails the write.
TEST_F(Stations, ARegistrationNoteOfAnyHostNameReadsBackAsWritten)
{
    const struct
    {
        const char *what;
        QString host;
        QString read;
    } hosts[] = {
        {"a placeholder", "EST%1", "EST%1"},
        {"placeholders out of order", "A%4B%2%3", "A%4B%2%3"},
        {"a CR", "A\rB", "A?B"},
        {"an LF", "A\nB", "A?B"},
        {"line ends", "A\r\nB\r\n", "A??B??"},
        {"characters outside Windows-1252", QString::fromUtf8("EST\u0141\u4e2d\U0001F600"),
         "EST????"},
        {"Windows-1252 letters", QString::fromUtf8("ESTA\u00c7\u00c3O\u20ac"),
         QString::fromUtf8("ESTA\u00c7\u00c3O\u20ac")},
    };
    for (const auto &h : hosts) {
        SCOPED_TRACE(h.what);
        const auto parsed = store::parseRegistrationNote(
            store::registrationNoteBytes({h.host, 4242, true, false, {}}));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->host, h.read);
        EXPECT_EQ(parsed->pid, 4242);
        EXPECT_TRUE(parsed->heldRecording);
        EXPECT_FALSE(parsed->madeFolder);

        const QString folder = stored(N);
        QDir().mkpath(folder);
        store::RegistrationClaim claim;
        QString error;
        ASSERT_EQ(claim.take(folder, &error), store::RegistrationClaim::Outcome::Taken);
        const QStringList brought {"s.TEP", "livre.RTF", "CAD01GC.ASC"};
        EXPECT_TRUE(claim.write({h.host, 77, false, true, brought}, &error)) << error.toStdString();
        const auto note = store::readRegistrationNote(folder);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->host, h.read);
        EXPECT_EQ(note->pid, 77);
        EXPECT_FALSE(note->heldRecording);
        EXPECT_TRUE(note->madeFolder);
        EXPECT_EQ(note->files, brought);
        EXPECT_TRUE(claim.finish());
    }
    // A note longer than any note may be is written whole but cannot be read back.
    store::RegistrationClaim claim;
    QString error;
    ASSERT_EQ(claim.take(stored(N), &error), store::RegistrationClaim::Outcome::Taken);
    EXPECT_FALSE(claim.write({QString(300000, u'H'), 77, false, true, {}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(claim.finish());
    EXPECT_FALSE(QFileInfo::exists(QDir(stored(N)).filePath(store::RegistrationNoteFile)));
}

// A kill at each deletion of a registration's end (each named step of the write seam): every
// rerun completes the registration, and nothing of it stays in the inbox or the store.
TEST_F(Stations, AKillAtEveryDeletionOfTheEndIsCompletedByTheRerun)
{
    const auto deliver = [&] {
        putStretch(N, Tep, base, 1);
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
        putReport(N, "laudo.REP", signedReport());
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("EMERGENC.TXT"), N));
        TExamHeader h = base;
        setField(h.IdExame, N, true);
        putRecording(inbox(N), h);
        complete(N);
    };
    // The deletions of a whole run, in order.
    ASSERT_NO_FATAL_FAILURE(resetStation());
    ASSERT_NO_FATAL_FAILURE(deliver());
    QStringList removals;
    platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
        if (step == platform::fs::WriteStep::Remove)
            removals << QDir(root.path()).relativeFilePath(path);
        return true;
    });
    ASSERT_EQ(import().foldersTaken, 1);
    platform::fs::setWriteFaultHook({});
    const auto whole = filesOf(stored(N));
    ASSERT_EQ(whole.size(), 20) << whole.keys().join(" ").toStdString();
    // The 20 files, the note, the inbox folder on its way out, its two markers, the folder.
    ASSERT_GE(removals.size(), 25) << removals.join("\n").toStdString();
    const auto rowsOf = [&] {
        return QStringList {
            col("Pacientes.dbf", "Nome").join(u','),  col("Exames.dbf", "IdExame").join(u','),
            col("Exames.dbf", "ESTADO").join(u','),   col("Exames.dbf", "RESPONSAV").join(u','),
            col("Exames.dbf", "DIRGRAVA").join(u','), col("Trechos.dbf", "Arquivo").join(u',')};
    };
    const QStringList rows = rowsOf();

    for (qsizetype k = 1; k <= removals.size(); ++k) {
        const std::string step = "killed before deleting " + removals[k - 1].toStdString();
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliver());
        QFile::remove(go());
        Worker importing({QStringLiteral("import"), go(), QString::number(k)});
        start();
        ASSERT_TRUE(importing.killed()) << importing.errors().toStdString();
        const auto rerun = exchange::ImportInbox(tables, importHooks);
        EXPECT_FALSE(rerun.failed) << rerun.error.toStdString();
        EXPECT_TRUE(rerun.refusals.isEmpty()) << rerun.refusals.join("\n").toStdString();
        EXPECT_EQ(filesOf(stored(N)), whole);
        expectNoDebris(step);
        EXPECT_EQ(rowsOf(), rows);
    }
}

// "Excluir Exame" at the very end of a registration, its rows written and its inbox files
// going: the removal leaves the files to the registration, which removes them with one log line.
// No exam's file stays without its rows.
TEST_F(Stations, AnExamRemovedAtTheEndOfItsRegistrationLeavesNoFilesWithoutRows)
{
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "with a recording" : "stretches only");
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s.TEP"));
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
        putReport(N, "laudo.REP", signedReport());
        if (recording) {
            TExamHeader h = base;
            setField(h.IdExame, N, true);
            putRecording(inbox(N), h);
        }
        QStringList shown;
        int removals = 0;
        platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &) {
            if (step != platform::fs::WriteStep::Remove || ++removals != 1)
                return true;
            // The first deletion of the end: the user removes the exam at this moment.
            platform::dbase::Cursor exams;
            platform::dbase::Cursor stretches;
            store::setUpExames(exams);
            store::setUpTrechos(stretches);
            EXPECT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
            EXPECT_TRUE(stretches.setDatabaseFolder(place("DADOS")) && stretches.open());
            EXPECT_TRUE(stretches.setMaster(&exams, QStringLiteral("IdExame")));
            EXPECT_TRUE(exams.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
            EXPECT_TRUE(store::RemoveExamWithFiles(
                exams, stretches, [&](const QString &text, const QString &) { shown << text; }));
            return true;
        });
        const auto result = import();
        platform::fs::setWriteFaultHook({});
        EXPECT_GT(removals, 1);
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains("ficam para a inclus\u00e3o")) << shown[0].toStdString();
        EXPECT_EQ(result.foldersTaken, 0) << "the exam was removed";
        EXPECT_TRUE(col("Exames.dbf", "IdExame").isEmpty());
        EXPECT_TRUE(col("Trechos.dbf", "Arquivo").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(stored(N)))
            << filesOf(stored(N)).keys().join(" ").toStdString();
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
        const QStringList logged = logLines("FALHAREDE.LOG");
        EXPECT_EQ(logged.size(), 1) << logged.join("\n").toStdString();
        EXPECT_TRUE(logged.value(0).contains("exclu\u00eddo durante a inclus\u00e3o"))
            << logged.join("\n").toStdString();
    }
}

// The state step finds the exam's row gone (removed at another station after the rows were
// written): the folder fails, stays complete, and the next run registers the exam whole.
TEST_F(Stations, AnExamRowGoneBeforeTheStateStepFailsTheFolderForTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s.TEP"));
    ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
    bool removed = false;
    platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep step, const QString &path) {
        // The free report put in place: the stretch's rows are written, the state is not.
        if (step == platform::fs::WriteStep::Rename && !removed
            && QFileInfo(path).fileName() == QLatin1String("livre.RTF")) {
            removed = true;
            platform::dbase::Cursor exams;
            store::setUpExames(exams);
            EXPECT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
            EXPECT_TRUE(exams.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
            EXPECT_TRUE(exams.remove());
        }
        return true;
    });
    const auto stopped = exchange::ImportInbox(tables, importHooks);
    platform::fs::setWriteFaultHook({});
    ASSERT_TRUE(removed);
    EXPECT_TRUE(stopped.failed);
    EXPECT_TRUE(stopped.error.contains(
        QString::fromUtf16(ownTextRow(OwnTextId::ExamRemovedDuringImport).portuguese).mid(3)))
        << stopped.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(N)).filePath("OK.TXT")));
    const auto rerun = import();
    EXPECT_EQ(rerun.foldersTaken, 1);
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
    EXPECT_EQ(col("Exames.dbf", "ESTADO"), QStringList {"0"});
    EXPECT_EQ(filesOf(stored(N)).keys(), (QStringList {"livre.RTF", "s.TEP"}));
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
}

// Temporary files of an unpacking stay while a process claims the folder's package (that
// unpacking is at work: it holds the lock file beside the package) and go once no process does.
TEST_F(Stations, UnpackingLeftoversStayWhileTheirPackageIsClaimed)
{
    QDir().mkpath(inbox(N));
    const QString leftover = QDir(inbox(N)).filePath(".talmo-extract-999999999-0-0.tmp");
    ASSERT_TRUE(testsupport::writeFile(leftover, "half an entry"));
    ASSERT_TRUE(testsupport::writeFile(inbox(QString(N) + ".ZIP"), "being delivered"));
    {
        platform::fs::FileClaim claim;
        QString error;
        ASSERT_EQ(claim.createOrTake(inbox(QString(N) + ".ZIP.talmo-claim"), &error),
                  platform::fs::ClaimResult::Taken)
            << error.toStdString();
        (void)import();
        EXPECT_TRUE(QFileInfo::exists(leftover)) << "the claimed unpacking's own file";
    }
    ASSERT_TRUE(QFile::remove(inbox(QString(N) + ".ZIP")));
    (void)import();
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

// "Excluir Exame" and "Excluir Paciente" of an exam whose folder a registration holds: the rows
// go, the files its note names as brought stay for the registration, and the user is told in
// the chosen language.
TEST_F(Stations, ARemovalLeavesTheFilesOfAHeldFolderToItsRegistration)
{
    const char *said[]
        = {"seus arquivos ficam para a inclus\u00e3o", "sus archivos quedan para la inclusi\u00f3n",
           "its files stay for the registration"};
    for (const bool patient : {false, true}) {
        for (uint8_t language = 0; language < 3; ++language) {
            SCOPED_TRACE(std::string(patient ? "Excluir Paciente" : "Excluir Exame") + " "
                         + std::to_string(language));
            ConfigRecord.Language = language;
            ASSERT_NO_FATAL_FAILURE(resetStation());
            ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s.TEP"));
            ASSERT_EQ(import().foldersTaken, 1);
            Worker holder(
                {QStringLiteral("hold"), stored(N), QStringLiteral("OUTRA"), "1", "s.TEP"});
            ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
            const auto files = filesOf(stored(N));
            QStringList shown;
            const auto message = [&](const QString &text, const QString &) { shown << text; };
            if (patient) {
                ASSERT_TRUE(tbPacientes.first());
                EXPECT_TRUE(store::RemovePatientWithExams(tables, message));
                EXPECT_TRUE(col("Pacientes.dbf", "Nome").isEmpty());
            } else {
                ASSERT_TRUE(
                    tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
                EXPECT_TRUE(store::RemoveExamWithFiles(tbExames, tbTrechos, message));
            }
            ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
            EXPECT_TRUE(shown[0].startsWith(QString::fromLatin1(N))) << shown[0].toStdString();
            EXPECT_TRUE(shown[0].contains(QString::fromUtf8(said[language])))
                << shown[0].toStdString();
            EXPECT_TRUE(col("Exames.dbf", "IdExame").isEmpty());
            EXPECT_TRUE(col("Trechos.dbf", "IdExame").isEmpty());
            // The removal's mark beside the note tells the registration the user removed it.
            auto left = filesOf(stored(N));
            EXPECT_EQ(left.remove(QStringLiteral("EXCLUSAO.TXT")), 1);
            EXPECT_EQ(left, files);
        }
    }
    ConfigRecord.Language = 0;
}

// A registration at work brings only what its note names: the removal's other files go at once,
// whatever the registration does, and nothing is said; the folder stays with the note.
TEST_F(Stations, ARemovalRemovesAtOnceTheFilesAHeldRegistrationDoesNotBring)
{
    for (const bool patient : {false, true}) {
        SCOPED_TRACE(patient ? "Excluir Paciente" : "Excluir Exame");
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s1.TEP"));
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
        ASSERT_EQ(import().foldersTaken, 1);
        ASSERT_EQ(filesOf(stored(N)).keys(), (QStringList {"livre.RTF", "s1.TEP"}));
        // Exam N received again: another stretch and a free report of the same name.
        Worker holder({QStringLiteral("hold"), stored(N), QStringLiteral("OUTRA"), "1", "s2.TEP",
                       "LIVRE.RTF"});
        ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
        QStringList shown;
        const auto message = [&](const QString &text, const QString &) { shown << text; };
        if (patient) {
            ASSERT_TRUE(tbPacientes.first());
            EXPECT_TRUE(store::RemovePatientWithExams(tables, message));
        } else {
            ASSERT_TRUE(tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
            EXPECT_TRUE(store::RemoveExamWithFiles(tbExames, tbTrechos, message));
        }
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains(u"ficam para a inclus\u00e3o")) << shown[0].toStdString();
        EXPECT_TRUE(col("Exames.dbf", "IdExame").isEmpty());
        EXPECT_TRUE(col("Trechos.dbf", "IdExame").isEmpty());
        EXPECT_EQ(filesOf(stored(N)).keys(),
                  (QStringList {"EXCLUSAO.TXT", "INCLUSAO.TXT", "livre.RTF"}))
            << "s1.TEP had no owner; the removal's mark stands beside the note";
    }
}

// Exam N is in the store with "s1.TEP"; the inbox brings it again with "s2.TEP" and a free
// report, and its registration at another station stops before its first copy (its note names
// what it brings) while the exam is removed here ("Excluir Exame" or "Excluir Paciente"):
// - the registration is killed then, and its rerun registers what was received anew: "s1.TEP",
//   whose row the removal deleted, went with it at once;
// - the registration goes on at the removal's first deletion and ends before the removal's
//   rows go (with the rows standing, it removed nothing): the removal finds its note gone under
//   the exams table's hold and removes the files itself.
// Either way no store file is left without rows, and "Reconstruir Listas" lists the same.
TEST_F(Stations, ARemovalMeetingTheRegistrationOfItsExamReceivedAgainLeavesNoFileWithoutRows)
{
    for (const bool patient : {false, true}) {
        for (const bool endsFirst : {false, true}) {
            SCOPED_TRACE(
                std::string(patient ? "Excluir Paciente" : "Excluir Exame")
                + (endsFirst ? ", the registration ends first" : ", the registration killed"));
            ASSERT_NO_FATAL_FAILURE(resetStation());
            ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s1.TEP"));
            ASSERT_EQ(import().foldersTaken, 1);
            ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s2.TEP", 2));
            ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 B}"));
            flushTables();
            QFile::remove(go());
            const QString resume = QDir(root.path()).filePath(QStringLiteral("resume"));
            QFile::remove(resume);
            Worker importing({QStringLiteral("import"), go(), QStringLiteral("s2.TEP"), resume});
            start();
            ASSERT_TRUE(importing.awaitLine("paused")) << importing.errors().toStdString();
            QByteArray imported;
            if (endsFirst) {
                platform::fs::setWritePathFaultHook(
                    [&](platform::fs::WriteStep step, const QString &) {
                        if (step == platform::fs::WriteStep::Remove && imported.isEmpty()) {
                            EXPECT_TRUE(testsupport::writeFile(resume, "go"));
                            imported = importing.finished();
                        }
                        return true;
                    });
            }
            QStringList shown;
            const auto message = [&](const QString &text, const QString &) { shown << text; };
            if (patient) {
                ASSERT_TRUE(tbPacientes.first());
                EXPECT_TRUE(store::RemovePatientWithExams(tables, message));
            } else {
                ASSERT_TRUE(
                    tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
                EXPECT_TRUE(store::RemoveExamWithFiles(tbExames, tbTrechos, message));
            }
            platform::fs::setWriteFaultHook({});
            // Nothing of the exam stayed for the registration: nothing to tell.
            EXPECT_EQ(shown, QStringList {});
            if (endsFirst)
                EXPECT_EQ(imported.toStdString(), "paused\ntaken 1 failed 0 refusals 0\n");
            else
                importing.kill();
            const auto rerun = import();
            QStringList expected;
            if (!endsFirst) {
                EXPECT_EQ(rerun.foldersTaken, 1) << "received again after the removal";
                expected << QString(N) + "\\s2.TEP";
                EXPECT_EQ(filesOf(stored(N)).keys(), (QStringList {"livre.RTF", "s2.TEP"}));
            } else {
                EXPECT_FALSE(QFileInfo::exists(stored(N)))
                    << filesOf(stored(N)).keys().join(" ").toStdString();
            }
            EXPECT_EQ(col("Trechos.dbf", "Arquivo"), expected);
            EXPECT_FALSE(QFileInfo::exists(inbox(N)));
            // The lists made again from the store, beside the station's.
            QString error;
            const auto listed = rebuiltStretchFiles(place("REFEITO"), &error);
            ASSERT_TRUE(listed) << error.toStdString();
            EXPECT_EQ(*listed, expected);
        }
    }
}

// Exam N is in the store with "s1.TEP" and a recording; the inbox brings it again with a signed
// "s2.TEP" and a recording of its own, and the exam ("Excluir Exame") or its patient ("Excluir
// Paciente") is removed here after the registration's note is written and before its stretch
// step: the removal takes "s1.TEP" at once and leaves the recording, which the note names, to
// the registration.
// - The exam removed: the registration registers the exam anew, and the recording no row names
//   any longer gives way to the one received.
// - The patient removed: the registration fails at its exam row, ends by the same look as one
//   that succeeds (no file stays without rows) and leaves the inbox folder complete; the rerun
//   registers the exam whole.
// Either way the exam lists its recording, "Excluir Exame" then leaves nothing, and "Reconstruir
// Listas" lists only what the registration brought.
TEST_F(Stations, AFolderARemovalLeftToItsRegistrationEndsWithEveryFileInRows)
{
    for (const bool patient : {false, true}) {
        SCOPED_TRACE(patient ? "Excluir Paciente" : "Excluir Exame");
        ASSERT_NO_FATAL_FAILURE(resetStation());
        TExamHeader first = base;
        setField(first.IdExame, N, true);
        putRecording(inbox(N), first);
        ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s1.TEP"));
        ASSERT_EQ(import().foldersTaken, 1);
        ASSERT_EQ(col("Exames.dbf", "DIRGRAVA"), QStringList {N});
        TExamHeader second = base;
        setField(second.IdExame, N, true);
        setField(second.StretchTitle, "RECEBIDO DE NOVO", true);
        putRecording(inbox(N), second);
        setField(second.Responsible, "DR. CARLOS", true);
        putStretch(N, QStringLiteral("s2.TEP"), second, 2);
        complete(N);
        const QByteArray receivedHeader
            = testsupport::readFile(QDir(inbox(N)).filePath(store::RecordingHeaderFile));

        QStringList shown;
        bool removed = false;
        const QString signedStretch = QDir(inbox(N)).filePath("s2.TEP");
        platform::fs::setWritePathFaultHook([&](platform::fs::WriteStep, const QString &path) {
            // The received stretch signed again in the inbox: the note is written, the stretch
            // step has not looked for the exam's row yet.
            if (removed || !path.startsWith(signedStretch))
                return true;
            removed = true;
            EXPECT_TRUE(removeHere(patient, &shown));
            return true;
        });
        const auto result = exchange::ImportInbox(tables, importHooks);
        platform::fs::setWriteFaultHook({});
        ASSERT_TRUE(removed);
        EXPECT_EQ(result.failed, patient) << result.error.toStdString();
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains(u"ficam para a inclus\u00e3o")) << shown[0].toStdString();
        if (patient) {
            EXPECT_EQ(result.foldersFailed, 1);
            EXPECT_TRUE(col("Exames.dbf", "IdExame").isEmpty());
            EXPECT_FALSE(QFileInfo::exists(stored(N)))
                << "files without rows: " << filesOf(stored(N)).keys().join(" ").toStdString();
            EXPECT_TRUE(QFileInfo::exists(QDir(inbox(N)).filePath("OK.TXT")));
            EXPECT_EQ(import().foldersTaken, 1);
        } else {
            EXPECT_EQ(result.foldersTaken, 1);
        }
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
        EXPECT_EQ(col("Exames.dbf", "DIRGRAVA"), QStringList {N});
        EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\s2.TEP"});
        EXPECT_FALSE(QFileInfo::exists(QDir(stored(N)).filePath("s1.TEP")));
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(store::RecordingHeaderFile)),
                  receivedHeader);
        QString error;
        const auto listed = rebuiltStretchFiles(place("REFEITO"), &error);
        ASSERT_TRUE(listed) << error.toStdString();
        EXPECT_EQ(*listed, QStringList {QString(N) + "\\s2.TEP"});

        shown.clear();
        EXPECT_TRUE(removeHere(false, &shown));
        EXPECT_EQ(shown, QStringList {});
        EXPECT_FALSE(QFileInfo::exists(stored(N)))
            << filesOf(stored(N)).keys().join(" ").toStdString();
    }
}

// Exam N is in the store with its recording; a registration of N received again holds the
// folder when "Excluir Exame" removes the exam (the recording its note names stays for it) and
// is killed then. The folder keeps the recording and the note, which says the store held one,
// and no removal's mark (an older version's removal). The rerun of N registers the exam again,
// keeps the stored recording (the received one is dropped) and names it in the exam's row:
// "Excluir Exame" then removes everything, silently.
TEST_F(Stations, AStoredRecordingNoRowNamesIsListedByTheExamRegisteredInItsFolder)
{
    TExamHeader first = base;
    setField(first.IdExame, N, true);
    putRecording(inbox(N), first);
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s1.TEP"));
    ASSERT_EQ(import().foldersTaken, 1);
    QStringList brought = store::recordingCopyOrder();
    brought << "s2.TEP";
    {
        Worker holder(QStringList {QStringLiteral("hold"), stored(N), QStringLiteral("OUTRA"), "1"}
                      + brought);
        ASSERT_TRUE(holder.awaitLine("held")) << holder.errors().toStdString();
        QStringList shown;
        EXPECT_TRUE(removeHere(false, &shown));
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].contains(u"ficam para a inclus\u00e3o")) << shown[0].toStdString();
        holder.kill();
    }
    ASSERT_TRUE(col("Exames.dbf", "IdExame").isEmpty());
    // The folder as an older version's removal leaves it, without the mark that tells this
    // version's rerun to drop the exam whole.
    ASSERT_TRUE(QFile::remove(QDir(stored(N)).filePath(QStringLiteral("EXCLUSAO.TXT"))));
    // The note as the killed registration left it: the store held a recording when it began.
    bool taken = false;
    QString error;
    ASSERT_TRUE(store::writeRegistrationNote(
        stored(N), {QStringLiteral("OUTRA"), 1, true, false, brought}, true, &taken, &error))
        << error.toStdString();

    TExamHeader second = base;
    setField(second.IdExame, N, true);
    setField(second.StretchTitle, "RECEBIDO DE NOVO", true);
    putRecording(inbox(N), second);
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s2.TEP", 2));
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    EXPECT_EQ(col("Exames.dbf", "DIRGRAVA"), QStringList {N});
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\s2.TEP"});
    EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(store::RecordingHeaderFile)),
              QByteArray(reinterpret_cast<const char *>(&first), sizeof first))
        << "the stored recording stays";

    QStringList shown;
    EXPECT_TRUE(removeHere(false, &shown));
    EXPECT_EQ(shown, QStringList {});
    EXPECT_FALSE(QFileInfo::exists(stored(N))) << filesOf(stored(N)).keys().join(" ").toStdString();
}

// Exam N is registered with "s0.TEP"; a run that failed after copying "s3.TEP", a stretch of
// the same title, left that copy in the store; the rerun takes "s3.TEP" again. The row of
// "s0.TEP" is not the row of "s3.TEP": each file keeps a row of its own, and "Excluir Exame"
// then removes the folder whole.
TEST_F(Stations, AStretchOfATitleAnotherFileOfTheExamHasGetsARowOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s0.TEP"));
    ASSERT_EQ(import().foldersTaken, 1);
    ASSERT_NO_FATAL_FAILURE(deliverStretch(N, "s3.TEP", 2));
    ASSERT_TRUE(QFile::copy(QDir(inbox(N)).filePath("s3.TEP"), QDir(stored(N)).filePath("s3.TEP")));
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"),
              (QStringList {QString(N) + "\\s0.TEP", QString(N) + "\\s3.TEP"}));
    QStringList shown;
    EXPECT_TRUE(removeHere(false, &shown));
    EXPECT_EQ(shown, QStringList {});
    EXPECT_FALSE(QFileInfo::exists(stored(N))) << filesOf(stored(N)).keys().join(" ").toStdString();
}

// ---- Whatever stands at the names of small shared files ---------------------------------------

namespace {

// Ends the test program, naming the case, when a step hangs (a pipe waited on).
class HangGuard
{
public:
    explicit HangGuard(const char *what)
        : m_thread([this, what] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_over; })) {
                std::fprintf(stderr, "hangs: %s\n", what);
                std::abort();
            }
        })
    { }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

bool plantFifo(const QString &at)
{
    return QDir().mkpath(QFileInfo(at).path())
        && ::mkfifo(QFile::encodeName(at).constData(), 0666) == 0;
}

bool plantLink(const QString &target, const QString &at)
{
    return QDir().mkpath(QFileInfo(at).path())
        && ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// A pipe, a link, a folder or a sparse giant where a small file of a shared or station folder
// should be: each step returns at once, and nothing outside changes.
TEST_F(Stations, PlantedEntriesAtSmallFilesHangNothingAndChangeNothingOutside)
{
    const auto registered = [this] {
        deliverStretch(N);
        return import().foldersTaken == 1;
    };
    const auto noteOf = [this] { return QDir(stored(N)).filePath(store::RegistrationNoteFile); };
    // A folder that brings nothing but a refusal, so the import logs one line.
    const auto refusedFolder = [this] {
        return QDir().mkpath(inbox("nao-e-exame"))
            && testsupport::writeFile(QDir(inbox("nao-e-exame")).filePath("OK.TXT"), "x");
    };
    const struct
    {
        const char *what;
        std::function<bool(Stations &, const QString &outside)> plant;
        std::function<void(Stations &)> act; // checks what it should
    } cases[] = {
        {"a pipe at the registration note",
         [&](Stations &t, const QString &) {
             t.deliverStretch(N);
             return plantFifo(noteOf());
         },
         [](Stations &t) {
             const auto r = exchange::ImportInbox(t.tables, t.importHooks);
             EXPECT_EQ(r.foldersFailed, 1);
             EXPECT_EQ(t.logLines("FALHAREDE.LOG").filter(N).size(), 1);
             EXPECT_TRUE(QFileInfo::exists(QDir(t.inbox(N)).filePath("OK.TXT")));
         }},
        {"a link at the registration note",
         [&](Stations &t, const QString &outside) {
             t.deliverStretch(N);
             return plantLink(outside, noteOf());
         },
         [](Stations &t) {
             const auto r = exchange::ImportInbox(t.tables, t.importHooks);
             EXPECT_EQ(r.foldersFailed, 1);
             EXPECT_EQ(t.logLines("FALHAREDE.LOG").filter(N).size(), 1);
         }},
        {"a folder at the registration note",
         [&](Stations &t, const QString &) {
             t.deliverStretch(N);
             return QDir().mkpath(noteOf());
         },
         [](Stations &t) {
             const auto r = exchange::ImportInbox(t.tables, t.importHooks);
             EXPECT_EQ(r.foldersFailed, 1);
             EXPECT_EQ(t.logLines("FALHAREDE.LOG").filter(N).size(), 1);
         }},
        {"a sparse note of 2 GB",
         [&](Stations &t, const QString &) {
             t.deliverStretch(N);
             QFile f(noteOf());
             return QDir().mkpath(t.stored(N)) && f.open(QIODevice::WriteOnly)
                 && f.resize(qint64(2) << 30);
         },
         [&](Stations &t) {
             // Nothing was copied under a note that tells nothing: the folder is registered.
             EXPECT_EQ(t.import().foldersTaken, 1);
             EXPECT_FALSE(QFileInfo::exists(noteOf()));
         }},
        {"a pipe named as a report in the store folder",
         [&](Stations &t, const QString &) {
             return registered() && plantFifo(QDir(t.stored(N)).filePath("a.REP"));
         },
         [](Stations &) {
             setField(ExamHeader.IdExame, N, true);
             QString error;
             EXPECT_NE(reports::applyReportFileRule(&error, false), reports::ReportFileRule::Read);
         }},
        {"a pipe at the network log",
         [&](Stations &t, const QString &) {
             return refusedFolder() && plantFifo(t.place("FALHAREDE.LOG"));
         },
         [](Stations &t) {
             EXPECT_EQ(exchange::ImportInbox(t.tables, t.importHooks).refusals.size(), 1);
         }},
        {"a link at the network log",
         [&](Stations &t, const QString &outside) {
             return refusedFolder() && plantLink(outside, t.place("FALHAREDE.LOG"));
         },
         [](Stations &t) {
             EXPECT_EQ(exchange::ImportInbox(t.tables, t.importHooks).refusals.size(), 1);
         }},
        {"a pipe and a link at list files",
         [](Stations &, const QString &outside) {
             return plantFifo(ConfigFilePath(QString::fromLatin1(ListRespons.fileName)))
                 && plantLink(outside, ConfigFilePath(QString::fromLatin1(ListIndica.fileName)))
                 && plantFifo(ConfigFilePath(QString::fromLatin1(ListTitulos.fileName)));
         },
         [](Stations &) {
             EXPECT_FALSE(ReadListFile(ListRespons));
             EXPECT_FALSE(ReadListFile(ListIndica)) << "never read through a link";
             EXPECT_FALSE(LoadListText(ListTitulos.fileName));
         }},
        {"a pipe at the last exam number",
         [](Stations &, const QString &) {
             return plantFifo(ConfigFilePath(QString::fromLatin1(LastExamNumberFileName)));
         },
         [](Stations &t) {
             LoadConfigRecord(t.root.path());
             EXPECT_STREQ(LastExamNumber, "");
         }},
        {"a link at the last exam number",
         [](Stations &, const QString &outside) {
             return plantLink(outside, ConfigFilePath(QString::fromLatin1(LastExamNumberFileName)));
         },
         [](Stations &t) {
             LoadConfigRecord(t.root.path());
             EXPECT_STREQ(LastExamNumber, "") << "never read through a link";
         }},
        {"a hard link at the replacement lock",
         [](Stations &t, const QString &outside) {
             return ::link(QFile::encodeName(outside).constData(),
                           QFile::encodeName(
                               QDir(t.place("DADOS")).filePath(platform::dbase::TableSetLockFile))
                               .constData())
                 == 0;
         },
         [](Stations &t) {
             platform::dbase::TableSetLock lock;
             QString error;
             EXPECT_TRUE(lock.acquire(t.place("DADOS"), &error)) << error.toStdString();
         }},
        {"a folder at the exam lock",
         [&](Stations &t, const QString &) {
             return registered() && QDir().mkpath(QDir(t.stored(N)).filePath("OCUPADO.TXT"));
         },
         [](Stations &t) {
             ASSERT_TRUE(
                 t.tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
             QString error;
             EXPECT_EQ(store::ReleaseExam(t.tbExames, t.tbTrechos, false, &error),
                       store::ReleaseResult::Released);
             EXPECT_FALSE(QFileInfo::exists(QDir(t.stored(N)).filePath("OCUPADO.TXT")));
         }},
        {"a folder tree at the exam lock",
         [&](Stations &t, const QString &) {
             return registered() && QDir().mkpath(QDir(t.stored(N)).filePath("OCUPADO.TXT/x"));
         },
         [](Stations &t) {
             ASSERT_TRUE(
                 t.tbExames.locate(QStringLiteral("IdExame"), QString::fromLatin1(N), false));
             QString error;
             // Never a tree removed; the exam stays in use, and that is said.
             EXPECT_EQ(store::ReleaseExam(t.tbExames, t.tbTrechos, false, &error),
                       store::ReleaseResult::LockStays);
             EXPECT_TRUE(error.contains(QStringLiteral("OCUPADO.TXT"))) << error.toStdString();
             EXPECT_TRUE(QFileInfo(QDir(t.stored(N)).filePath("OCUPADO.TXT/x")).isDir());
         }},
    };
    const QString outsideDir = QDir(root.path()).filePath(QStringLiteral("FORA"));
    const QString outside = QDir(outsideDir).filePath(QStringLiteral("segredo.txt"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        for (const char *name : {ListRespons.fileName, ListIndica.fileName, ListTitulos.fileName,
                                 LastExamNumberFileName})
            QFile::remove(ConfigFilePath(QString::fromLatin1(name)));
        QFile::remove(QDir(place("DADOS")).filePath(platform::dbase::TableSetLockFile));
        ASSERT_TRUE(QDir().mkpath(outsideDir));
        ASSERT_TRUE(testsupport::writeFile(outside, "12345678901234567890\r\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0600), 0);
        ASSERT_TRUE(c.plant(*this, outside));
        {
            HangGuard guard(c.what);
            ASSERT_NO_FATAL_FAILURE(c.act(*this));
        }
        EXPECT_EQ(testsupport::readFile(outside), QByteArray("12345678901234567890\r\n"));
        EXPECT_EQ(modeOf(outside), mode_t(0600));
        EXPECT_EQ(
            QDir(outsideDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList {"segredo.txt"});
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.ReportingCentre = 0;
    }
}

// ---- An exam key another patient's exam holds ----------------------------------------------

// Two stations of one acronym starting exams in the same second (or a hand-edited package) give
// a received exam the key of another patient's exam: nothing of it is registered, the other
// exam's folder and report stay as they were, and the folder waits in the inbox for the remedy.
TEST_F(InboxImport, AnExamWhoseKeyIsAnotherPatientsStaysInTheInbox)
{
    struct KeyCase
    {
        const char *name;
        bool recording; // the received exam is a recording, else a stretch and a report
    };
    const KeyCase cases[] = {{"stretch and report", false}, {"recording", true}};
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord.Language = 0;
        QFile::remove(place("FALHAREDE.LOG"));
        ASSERT_TRUE(QDir(place("EXAMES")).removeRecursively() && QDir().mkpath(place("EXAMES")));
        for (auto *t : {&tbTrechos, &tbExames, &tbPacientes}) {
            ASSERT_TRUE(t->first());
            while (!t->isEmpty())
                ASSERT_TRUE(t->remove());
        }
        ASSERT_TRUE(
            tbPacientes.appendRecord({7, "ANA SOUZA", {}, {}, {}, {}, {}, {}, {}, "01/02/1960"}));
        {
            platform::dbase::Cursor exams;
            store::setUpExames(exams);
            ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
            ASSERT_TRUE(exams.appendRecord({N, "99"}));
            ASSERT_TRUE(exams.last() && exams.edit() && exams.setFieldInt("IdPaciente", 7)
                        && exams.setFieldInt("ESTADO", 0) && exams.post());
        }
        // Ana's exam folder: her stretch and her signed report.
        ASSERT_TRUE(QDir().mkpath(stored(N)));
        TReportRecord ana = signedReport();
        setField(ana.PatientName, "ANA SOUZA", true);
        setField(ana.BirthDate, "01/02/1960", true);
        ASSERT_TRUE(testsupport::writeFile(
            QDir(stored(N)).filePath("0000000099_ANA SOUZA_" + QString(N) + ".REP"),
            QByteArray(reinterpret_cast<const char *>(&ana), sizeof ana)));
        ASSERT_TRUE(testsupport::writeFile(QDir(stored(N)).filePath("ana.TEP"), "Ana's stretch"));
        const auto storeBefore = filesOf(stored(N));

        // Maria's exam of the same key.
        if (c.recording) {
            putRecording(inbox(N), base);
        } else {
            putStretch(N, Tep, base);
            putReport(N, "laudo.REP", signedReport());
        }
        complete(N);
        const auto inboxBefore = filesOf(inbox(N));
        const QStringList rowsBefore = col("Exames.dbf", "IdPaciente");

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const auto result = exchange::ImportInbox(tables, importHooks);
            // A refusal, no failure of the run.
            EXPECT_FALSE(result.failed);
            EXPECT_EQ(result.foldersFailed, 0);
            ASSERT_EQ(result.refused.size(), 1);
            EXPECT_EQ(result.refusedNew.size(), run == 1 ? 1 : 0);
            EXPECT_TRUE(result.refused[0].startsWith(QString(N)));
            EXPECT_EQ(result.foldersTaken, 0);
            // Said with both patients and what to do.
            for (const char *part :
                 {"ANA SOUZA", "01/02/1960", "MARIA SILVA", "05/03/1950", "mesma sigla", "corrija"})
                EXPECT_TRUE(result.refused[0].contains(QString::fromUtf8(part)))
                    << part << " in " << result.refused[0].toStdString();
            EXPECT_EQ(filesOf(stored(N)), storeBefore) << "Ana's folder and report unchanged";
            EXPECT_EQ(filesOf(inbox(N)), inboxBefore) << "the folder waits in the inbox";
            EXPECT_EQ(col("Exames.dbf", "IdPaciente"), rowsBefore);
            EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {"ANA SOUZA"})
                << "no patient is added for it";
            const QStringList logged = logLines("FALHAREDE.LOG").filter(N);
            EXPECT_EQ(logged.size(), 1) << "logged once: " << logged.join("\n").toStdString();
        }

        // In the chosen language.
        const std::pair<int, const char *> languages[] = {{1, "misma sigla"}, {2, "same acronym"}};
        for (const auto &[language, words] : languages) {
            ConfigRecord.Language = language;
            const auto result = exchange::ImportInbox(tables, importHooks);
            ASSERT_EQ(result.refused.size(), 1);
            EXPECT_TRUE(result.refused[0].contains(QString::fromLatin1(words)))
                << result.refused[0].toStdString();
        }
        ConfigRecord.Language = 0;

        // The same person with a corrected name and birth date: corrected here, the next import
        // takes the exam for her.
        ASSERT_TRUE(tbPacientes.locate("IdPaciente", 7, false) && tbPacientes.edit()
                    && tbPacientes.setFieldText("Nome", "MARIA SILVA")
                    && tbPacientes.setFieldText("DataNascimento", "05/03/1950")
                    && tbPacientes.post());
        EXPECT_EQ(import().foldersTaken, 1);
        EXPECT_EQ(col("Exames.dbf", "IdPaciente"), QStringList {"7"});
        EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"});
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    }
}

// ---- The right person: another person's report, one folder of one person ---------------------

namespace {

// The station emptied: no rows, no stored exam, an empty inbox and no log.
void clearStation(InboxImport &t)
{
    ASSERT_TRUE(QDir(t.place("EXAMES")).removeRecursively() && QDir().mkpath(t.place("EXAMES")));
    ASSERT_TRUE(QDir(t.inbox()).removeRecursively() && QDir().mkpath(t.inbox()));
    QFile::remove(t.place("FALHAREDE.LOG"));
    for (auto *c : {&t.tbTrechos, &t.tbExames, &t.tbPacientes}) {
        ASSERT_TRUE(c->first());
        while (!c->isEmpty())
            ASSERT_TRUE(c->remove());
    }
}

// The station with only BIA ROCHA's exam N (patient 7, awaiting its report) and her unsigned
// report in the exam's folder; ANA SOUZA is patient 8 when anaHere.
void storeBiasExam(InboxImport &t, bool anaHere)
{
    ASSERT_NO_FATAL_FAILURE(clearStation(t));
    ASSERT_TRUE(
        t.tbPacientes.appendRecord({7, "BIA ROCHA", {}, {}, {}, {}, {}, {}, {}, "03/04/1970"}));
    if (anaHere) {
        ASSERT_TRUE(
            t.tbPacientes.appendRecord({8, "ANA SOUZA", {}, {}, {}, {}, {}, {}, {}, "01/02/1960"}));
    }
    platform::dbase::Cursor exams;
    store::setUpExames(exams);
    ASSERT_TRUE(exams.setDatabaseFolder(t.place("DADOS")) && exams.open());
    ASSERT_TRUE(exams.appendRecord({N, "78"}));
    ASSERT_TRUE(exams.last() && exams.edit() && exams.setFieldInt("IdPaciente", 7)
                && exams.setFieldInt("ESTADO", 2) && exams.post());
    TReportRecord bia = t.signedReport();
    setField(bia.PatientName, "BIA ROCHA", true);
    setField(bia.BirthDate, "03/04/1970", true);
    setField(bia.ExamNumber, "78", true);
    setField(bia.Responsible, "", true);
    setField(bia.Conclusions, "", true);
    ASSERT_TRUE(QDir().mkpath(t.stored(N)));
    ASSERT_TRUE(testsupport::writeFile(
        QDir(t.stored(N)).filePath("0000000078_BIA ROCHA_" + QString(N) + ".REP"),
        QByteArray(reinterpret_cast<const char *>(&bia), sizeof bia)));
    ASSERT_TRUE(testsupport::writeFile(QDir(t.stored(N)).filePath("bia.TEP"), "Bia's stretch"));
}

TReportRecord anasSignedReport(const InboxImport &t)
{
    TReportRecord ana = t.signedReport();
    setField(ana.PatientName, "ANA SOUZA", true);
    setField(ana.BirthDate, "01/02/1960", true);
    setField(ana.ExamNumber, "77", true);
    setField(ana.Conclusions, "ANA: ritmo sinusal normal.", true);
    return ana;
}

} // namespace

// Two stations at one acronym made Ana's and Bia's exams in one second: the centre's report of
// Ana's, delivered here, is no report of Bia's exam, whether or not Ana is a patient here. The
// signed report is never deleted: its folder waits in the inbox, said once and logged once.
TEST_F(InboxImport, AnotherPersonsReportForAStoredKeyChangesNothing)
{
    for (const bool anaHere : {false, true}) {
        SCOPED_TRACE(anaHere ? "Ana is a patient here too" : "Ana is unknown here");
        ASSERT_NO_FATAL_FAILURE(storeBiasExam(*this, anaHere));
        putReport(N, "0000000077_ANA SOUZA_" + QString(N) + ".REP", anasSignedReport(*this));
        complete(N);
        const QJsonObject rowsBefore = dumped();
        const auto storeBefore = filesOf(stored(N));
        const auto inboxBefore = filesOf(inbox(N));

        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const auto result = import();
            EXPECT_EQ(result.foldersTaken, 0);
            EXPECT_FALSE(result.failed);
            ASSERT_EQ(result.refused.size(), 1);
            EXPECT_EQ(result.refusedNew.size(), run == 1 ? 1 : 0) << "told once";
            EXPECT_EQ(dumped(), rowsBefore) << "Bia's row, its state and conclusions unchanged";
            EXPECT_EQ(filesOf(stored(N)), storeBefore) << "no report copied into Bia's folder";
            EXPECT_EQ(filesOf(inbox(N)), inboxBefore) << "the folder waits whole, OK.TXT too";
            for (const char *part : {"ANA SOUZA (01/02/1960)", "BIA ROCHA (03/04/1970)", N})
                EXPECT_TRUE(result.refused[0].contains(QString::fromLatin1(part)))
                    << part << " in " << result.refused[0].toStdString();
            const QStringList logged = logLines("FALHAREDE.LOG");
            ASSERT_EQ(logged.size(), 1) << "logged once: " << logged.join("\n").toStdString();
            for (const char *part : {"ANA SOUZA (01/02/1960)", "BIA ROCHA (03/04/1970)", N})
                EXPECT_TRUE(logged[0].contains(QString::fromLatin1(part)))
                    << part << " in " << logged[0].toStdString();
        }
    }
}

namespace {

struct Correction
{
    const char *what;
    const char *name; // the patient's row afterwards
    const char *birthDate;
    bool inEarlierExams; // the stored stretch headers rewritten too
};

struct CorrectionStep
{
    const char *name;
    const char *birthDate;
    bool inEarlierExams;
};

// A correction in "Dados do Paciente" of the first patient's row; with "Incluir alterações em
// exames anteriores", the stored stretch of exam N rewritten as the patient window does it.
void correctPatient(InboxImport &t, const CorrectionStep &step)
{
    ASSERT_TRUE(t.tbPacientes.first() && t.tbPacientes.edit()
                && t.tbPacientes.setFieldText("Nome", step.name)
                && t.tbPacientes.setFieldText("DataNascimento", step.birthDate)
                && t.tbPacientes.post());
    if (!step.inEarlierExams)
        return;
    store::PatientEntry entry;
    entry.name = QString::fromLatin1(step.name);
    entry.birthDate = QString::fromLatin1(step.birthDate);
    entry.sex = QStringLiteral("Feminino");
    QString why;
    ASSERT_EQ(store::rewritePatientInFile(QDir(t.stored(N)).filePath(Tep),
                                          store::StretchFileHeaderOffset, entry, nullptr, &why,
                                          qint32(t.tbPacientes.fieldInt("IdPaciente").value_or(0))),
              store::RewriteResult::Rewritten)
        << why.toStdString();
}

// The person the stretch file at path names.
QString stretchPersonText(const QString &path)
{
    const auto person = store::stretchPerson(path);
    return person ? QString::fromLatin1(person->name + " (" + person->birthDate + ")")
                  : QStringLiteral("(unreadable)");
}

} // namespace

// MARIA SILVA's exam was made here and sent; her name or birth date was corrected here since,
// with or without "in earlier exams". The centre's signed report comes back alone in its folder,
// written from the headers it received: it signs her exam, never is it dropped as another
// person's.
TEST_F(InboxImport, TheCentresReportOfAPatientCorrectedHereSignsHerExam)
{
    const Correction cases[] = {
        {"her name corrected", "MARIA DA SILVA", "05/03/1950", false},
        {"her birth date corrected", "MARIA SILVA", "06/03/1950", false},
        {"her name corrected in earlier exams too", "MARIA DA SILVA", "05/03/1950", true},
        {"her birth date corrected in earlier exams too", "MARIA SILVA", "06/03/1950", true},
    };
    const QString reportName = "0000012034_MARIA SILVA_" + QString(N) + ".REP";
    for (const Correction &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(clearStation(*this));
        putStretch(N, Tep, base);
        complete(N);
        ASSERT_EQ(import().foldersTaken, 1);
        ASSERT_NO_FATAL_FAILURE(correctPatient(*this, {c.name, c.birthDate, c.inEarlierExams}));
        putReport(N, reportName, signedReport());
        complete(N);

        const auto result = import();
        EXPECT_EQ(result.foldersTaken, 1);
        EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join("\n").toStdString();
        EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
        EXPECT_EQ(col("Exames.dbf", "CONCLUSOES"), QStringList {"Ritmo sinusal."});
        EXPECT_EQ(col("Exames.dbf", "ESTADO"), QStringList {QString::number(store::ExamConcluded)});
        EXPECT_TRUE(QFileInfo::exists(QDir(stored(N)).filePath(reportName)))
            << "the report in her exam's folder";
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
        EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {c.name}) << "the correction stays";
        EXPECT_TRUE(logLines("FALHAREDE.LOG").filter(N).isEmpty())
            << logLines("FALHAREDE.LOG").join("\n").toStdString();
    }
}

// MARIA SILVA's exam made here and sent; her name, her birth date or both corrected here, once
// or twice, each with or without "in earlier exams". The centre sends back its signed report
// alone, or the whole exam as it received it (its stretch and the report): either signs her
// exam, the correction stays, and the stored stretch keeps the person the correction wrote.
TEST_F(InboxImport, TheCentresReportOrWholeExamAfterCorrectionsHereSignsHerExam)
{
    struct Case
    {
        const char *what;
        std::vector<CorrectionStep> steps;
    };
    const Case cases[] = {
        {"both fields", {{"MARIA DA SILVA", "06/03/1950", false}}},
        {"both fields in earlier exams", {{"MARIA DA SILVA", "06/03/1950", true}}},
        {"her name", {{"MARIA DA SILVA", "05/03/1950", false}}},
        {"her name in earlier exams", {{"MARIA DA SILVA", "05/03/1950", true}}},
        {"her birth date", {{"MARIA SILVA", "06/03/1950", false}}},
        {"her birth date in earlier exams", {{"MARIA SILVA", "06/03/1950", true}}},
        {"twice in earlier exams",
         {{"MARIA DA SILVA", "05/03/1950", true}, {"MARIA DA SILVA", "06/03/1950", true}}},
        {"twice, the second in earlier exams",
         {{"MARIA DA SILVA", "05/03/1950", false}, {"MARIA DA SILVA", "06/03/1950", true}}},
        {"twice, the first in earlier exams",
         {{"MARIA DA SILVA", "05/03/1950", true}, {"MARIA DA SILVA", "06/03/1950", false}}},
    };
    const QString reportName = "0000012034_MARIA SILVA_" + QString(N) + ".REP";
    for (const bool wholeExam : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (wholeExam ? ", the whole exam" : ", the report"));
            ASSERT_NO_FATAL_FAILURE(clearStation(*this));
            putStretch(N, Tep, base);
            complete(N);
            ASSERT_EQ(import().foldersTaken, 1);
            for (const CorrectionStep &step : c.steps)
                ASSERT_NO_FATAL_FAILURE(correctPatient(*this, step));
            const QString storedPerson = stretchPersonText(QDir(stored(N)).filePath(Tep));
            if (wholeExam)
                putStretch(N, Tep, base); // as the centre received it
            putReport(N, reportName, signedReport());
            complete(N);

            const auto result = import();
            EXPECT_EQ(result.foldersTaken, 1);
            EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join("\n").toStdString();
            EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
            EXPECT_EQ(col("Exames.dbf", "CONCLUSOES"), QStringList {"Ritmo sinusal."});
            EXPECT_EQ(col("Exames.dbf", "ESTADO"),
                      QStringList {QString::number(store::ExamConcluded)});
            EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\" + Tep});
            EXPECT_TRUE(QFileInfo::exists(QDir(stored(N)).filePath(reportName)));
            EXPECT_FALSE(QFileInfo::exists(inbox(N)));
            EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {c.steps.back().name});
            EXPECT_EQ(col("Pacientes.dbf", "DataNascimento").size(), 1) << "no patient added";
            EXPECT_EQ(stretchPersonText(QDir(stored(N)).filePath(Tep)), storedPerson)
                << "the stretch keeps the person the correction wrote";
            EXPECT_TRUE(logLines("FALHAREDE.LOG").filter(N).isEmpty())
                << logLines("FALHAREDE.LOG").join("\n").toStdString();
        }
    }
}

// Headers rewritten "in earlier exams" by a program that kept no persons the exam was sent as: the
// centre's report of her former name, alone or with the whole exam, is refused and kept, and its
// words give a way in that keeps the correction (the other side makes the same correction and
// sends again).
TEST_F(InboxImport, AReportForHeadersRewrittenWithoutTheirPersonsKeptSaysHowItComesIn)
{
    for (const bool wholeExam : {false, true}) {
        SCOPED_TRACE(wholeExam ? "the whole exam" : "the report");
        ASSERT_NO_FATAL_FAILURE(clearStation(*this));
        putStretch(N, Tep, base);
        complete(N);
        ASSERT_EQ(import().foldersTaken, 1);
        ASSERT_TRUE(tbPacientes.first() && tbPacientes.edit()
                    && tbPacientes.setFieldText("Nome", "MARIA DA SILVA") && tbPacientes.post());
        TExamHeader corrected = base;
        setField(corrected.PatientName, "MARIA DA SILVA", true);
        QString why;
        ASSERT_TRUE(store::rewriteStretchHeader(QDir(stored(N)).filePath(Tep), corrected, &why))
            << why.toStdString();
        const QByteArray storedStretch = testsupport::readFile(QDir(stored(N)).filePath(Tep));
        if (wholeExam)
            putStretch(N, Tep, base);
        putReport(N, "laudo.REP", signedReport());
        complete(N);
        const auto result = import();
        EXPECT_EQ(result.foldersTaken, 0);
        ASSERT_EQ(result.refused.size(), 1);
        for (const char *part : {"MARIA SILVA (05/03/1950)", "MARIA DA SILVA (05/03/1950)",
                                 "que faça a mesma correção no cadastro dela"})
            EXPECT_TRUE(result.refused[0].contains(QString::fromUtf8(part)))
                << part << " in " << result.refused[0].toStdString();
        EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {""});
        EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {"MARIA DA SILVA"});
        EXPECT_TRUE(QFileInfo::exists(QDir(inbox(N)).filePath("laudo.REP")));
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(Tep)), storedStretch);
    }
}

// Another person's signed report for Bia's exam key, when the two share a name or a birth date,
// or neither has a birth date: no one-field tolerance. The record signs no exam, nothing reaches
// Bia's folder, and the report-only folder waits in the inbox, told once. The same for a new
// exam's folder whose stretch names Maria and whose signed report another person sharing her
// birth date: refused whole.
TEST_F(InboxImport, AReportOfSomeoneSharingANameOrABirthDateSignsNoExam)
{
    struct Case
    {
        const char *what;
        const char *name; // the record's
        const char *birthDate;
        const char *biasBirthDate; // Bia's row
    };
    const Case cases[] = {
        {"Ana with Bia's birth date", "ANA SOUZA", "03/04/1970", "03/04/1970"},
        {"a namesake of Bia", "BIA ROCHA", "01/02/1960", "03/04/1970"},
        {"both without a birth date", "ANA SOUZA", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(storeBiasExam(*this, false));
        ASSERT_TRUE(tbPacientes.first() && tbPacientes.edit()
                    && tbPacientes.setFieldText("DataNascimento", c.biasBirthDate)
                    && tbPacientes.post());
        TReportRecord record = anasSignedReport(*this);
        setField(record.PatientName, c.name, true);
        setField(record.BirthDate, c.birthDate, true);
        putReport(N, "0000000077_OUTRA_" + QString(N) + ".REP", record);
        complete(N);
        const QJsonObject rowsBefore = dumped();
        const auto storeBefore = filesOf(stored(N));
        const auto inboxBefore = filesOf(inbox(N));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const auto result = import();
            EXPECT_EQ(result.foldersTaken, 0);
            ASSERT_EQ(result.refused.size(), 1);
            EXPECT_EQ(result.refusedNew.size(), run == 1 ? 1 : 0) << "told once";
            EXPECT_EQ(dumped(), rowsBefore) << "Bia's row, its state and conclusions unchanged";
            EXPECT_EQ(filesOf(stored(N)), storeBefore) << "no report copied into Bia's folder";
            EXPECT_EQ(filesOf(inbox(N)), inboxBefore) << "the folder waits whole";
        }
    }

    SCOPED_TRACE("a new exam's folder with the report of someone sharing its birth date");
    ASSERT_NO_FATAL_FAILURE(clearStation(*this));
    putStretch(N, Tep, base);
    TReportRecord ana = anasSignedReport(*this);
    setField(ana.BirthDate, "05/03/1950", true);
    putReport(N, "0000000077_ANA SOUZA_" + QString(N) + ".REP", ana);
    complete(N);
    const auto inboxBefore = filesOf(inbox(N));
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 0);
    ASSERT_EQ(result.refused.size(), 1);
    EXPECT_TRUE(result.refused[0].contains("ANA SOUZA (05/03/1950)"))
        << result.refused[0].toStdString();
    EXPECT_EQ(rowCount("Exames.dbf"), 0);
    EXPECT_EQ(filesOf(inbox(N)), inboxBefore);
}

// Two rows of one person (MARIA SILVA twice), her exam on the second: the centre's whole exam
// comes back to that row, never refused as the first row's, and no third row is made.
TEST_F(InboxImport, TheWholeExamOfAPersonWithTwoRowsComesBackToItsOwnRow)
{
    ASSERT_NO_FATAL_FAILURE(clearStation(*this));
    for (const qint64 id : {7, 8})
        ASSERT_TRUE(tbPacientes.appendRecord(
            {id, "MARIA SILVA", {}, {}, {}, {}, {}, {}, {}, "05/03/1950"}));
    putStretch(N, Tep, base);
    complete(N);
    ASSERT_EQ(import().foldersTaken, 1);
    ASSERT_EQ(col("Exames.dbf", "IdPaciente"), QStringList {"7"});
    // The exam is the second row's (made there, the first a duplicate made since).
    platform::dbase::Cursor exams;
    store::setUpExames(exams);
    ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
    ASSERT_TRUE(exams.first() && exams.edit() && exams.setFieldInt("IdPaciente", 8) && exams.post())
        << exams.lastError().toStdString();
    putStretch(N, Tep, base);
    putReport(N, "laudo.REP", signedReport());
    complete(N);
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 1);
    EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join("\n").toStdString();
    EXPECT_EQ(col("Exames.dbf", "IdPaciente"), QStringList {"8"});
    EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
    EXPECT_EQ(rowCount("Pacientes.dbf"), 2);
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
}

namespace {

// A package of exam N in the inbox as another station delivers it, of files by name.
void putPackage(InboxImport &t, const std::map<QString, QByteArray> &files)
{
    const QString outbox = t.place("OUTRA_SAIDA");
    const QString dir = QDir(outbox).filePath(N);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto &[name, bytes] : files)
        ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(name), bytes));
    QString error;
    const auto tmp = exchange::PackExamFolder(outbox, N, &error);
    ASSERT_TRUE(tmp) << error.toStdString();
    ASSERT_TRUE(QFile::rename(*tmp, t.inbox(QString(N) + ".ZIP")));
}

QByteArray recordBytes(const TReportRecord &r)
{
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

} // namespace

// No delivery is unpacked over another. JOSE's package of MARIA's key (two stations at one
// acronym exporting to one centre) meets MARIA's folder in the inbox, complete or still being
// delivered: the package waits, as it is, until her folder is registered; then it comes in and
// is refused as another person's exam, her stretch kept in the store.
TEST_F(InboxImport, APackageNeverUnpacksOverAFolderOfItsKey)
{
    TExamHeader jose = base;
    setField(jose.PatientName, "JOSE SANTOS", true);
    setField(jose.BirthDate, "07/07/1977", true);
    fillRing(9, 0);
    const QByteArray joses = store::buildStretchImage(jose, SampleRing, 0);
    for (const bool completeFirst : {true, false}) {
        SCOPED_TRACE(completeFirst ? "her folder complete" : "her folder still being delivered");
        ASSERT_NO_FATAL_FAILURE(clearStation(*this));
        const QByteArray marias = putStretch(N, Tep, base);
        if (completeFirst)
            complete(N);
        ASSERT_NO_FATAL_FAILURE(putPackage(*this, {{Tep, joses}}));
        const QByteArray package = testsupport::readFile(inbox(QString(N) + ".ZIP"));

        auto result = import();
        EXPECT_EQ(result.packagesKept, 1);
        EXPECT_EQ(testsupport::readFile(inbox(QString(N) + ".ZIP")), package) << "kept as it is";
        if (!completeFirst) {
            EXPECT_EQ(testsupport::readFile(QDir(inbox(N)).filePath(Tep)), marias);
            EXPECT_FALSE(QFileInfo::exists(QDir(inbox(N)).filePath("OK.TXT")));
            complete(N);
            result = import();
            EXPECT_EQ(result.packagesKept, 1);
        }
        EXPECT_EQ(result.foldersTaken, 1);
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(Tep)), marias);
        const QStringList waits = logLines("FALHAREDE.LOG").filter(".ZIP");
        EXPECT_EQ(waits.size(), 1) << "logged once: " << waits.join("\n").toStdString();

        // Her folder registered: the package comes in, and is refused as JOSE's.
        result = import();
        EXPECT_EQ(result.packagesKept, 0);
        EXPECT_FALSE(QFileInfo::exists(inbox(QString(N) + ".ZIP")));
        ASSERT_EQ(result.refused.size(), 1);
        EXPECT_TRUE(result.refused[0].contains("JOSE SANTOS")) << result.refused[0].toStdString();
        EXPECT_EQ(testsupport::readFile(QDir(inbox(N)).filePath(Tep)), joses);
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath(Tep)), marias);
        EXPECT_EQ(col("Pacientes.dbf", "Nome"), QStringList {"MARIA SILVA"});
    }
}

// One person: the centre's signed report waits in the inbox when another station's package of
// the same key with an unsigned record of the same name arrives. The signed one signs the exam;
// the package comes in after it, and its unsigned record never replaces the signed one.
TEST_F(InboxImport, AnUnsignedReportOfAPackageNeverReplacesTheSignedOneWaiting)
{
    ASSERT_NO_FATAL_FAILURE(clearStation(*this));
    putStretch(N, Tep, base);
    complete(N);
    ASSERT_EQ(import().foldersTaken, 1);
    const TReportRecord signedOne = signedReport();
    putReport(N, "LAUDO.REP", signedOne);
    complete(N);
    TReportRecord unsignedOne = signedReport();
    setField(unsignedOne.Responsible, "", true);
    setField(unsignedOne.Conclusions, "", true);
    ASSERT_NO_FATAL_FAILURE(putPackage(*this, {{"LAUDO.REP", recordBytes(unsignedOne)}}));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto result = import();
        EXPECT_EQ(result.packagesKept, run == 1 ? 1 : 0);
        EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
        EXPECT_EQ(col("Exames.dbf", "CONCLUSOES"), QStringList {"Ritmo sinusal."});
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath("LAUDO.REP")).mid(0, 41),
                  recordBytes(signedOne).mid(0, 41));
        EXPECT_EQ(testsupport::readFile(QDir(stored(N)).filePath("LAUDO.REP"))
                      .mid(qsizetype(offsetof(TReportRecord, Responsible)), 10),
                  QByteArray("DR. CARLOS"));
    }
    EXPECT_FALSE(QFileInfo::exists(inbox(QString(N) + ".ZIP")));
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
}

// A report-only folder refused for another person's signed report is no dead end: the exam's
// own signed report, delivered later under another file name (into the folder, or by a package
// of the key), signs the exam; the other person's report alone stays in the inbox, named once in
// the log with the folder and what to do, and the folder is not taken again.
TEST_F(InboxImport, TheRightReportAfterARefusedOneSignsTheExam)
{
    TReportRecord bia = anasSignedReport(*this);
    setField(bia.PatientName, "BIA ROCHA", true);
    setField(bia.BirthDate, "03/04/1970", true);
    setField(bia.Conclusions, "BIA: ritmo sinusal.", true);
    const QString anas = "0000000077_ANA SOUZA_" + QString(N) + ".REP";
    const QString bias = "0000000078_BIA ROCHA_" + QString(N) + ".REP";
    for (const bool byPackage : {false, true}) {
        SCOPED_TRACE(byPackage ? "by a package" : "into the folder");
        ASSERT_NO_FATAL_FAILURE(storeBiasExam(*this, false));
        putReport(N, anas, anasSignedReport(*this));
        complete(N);
        const QByteArray anasBytes = testsupport::readFile(QDir(inbox(N)).filePath(anas));
        ASSERT_EQ(import().refused.size(), 1);

        if (byPackage) {
            ASSERT_NO_FATAL_FAILURE(putPackage(*this, {{bias, recordBytes(bia)}}));
        } else {
            putReport(N, bias, bia);
            complete(N);
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const auto result = import();
            EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join("\n").toStdString();
            EXPECT_EQ(result.packagesKept, 0);
            EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
            EXPECT_EQ(col("Exames.dbf", "CONCLUSOES"), QStringList {"BIA: ritmo sinusal."});
            EXPECT_TRUE(QFileInfo::exists(QDir(stored(N)).filePath(bias)));
            EXPECT_FALSE(QFileInfo::exists(QDir(stored(N)).filePath(anas)));
            EXPECT_EQ(filesOf(inbox(N)), (QMap<QString, QByteArray> {{anas, anasBytes}}))
                << "Ana's report alone stays, without the folder's marker";
            const QStringList named = logLines("FALHAREDE.LOG").filter(anas);
            ASSERT_EQ(named.size(), 2)
                << "the refusal, then the report left, once: " << named.join("\n").toStdString();
            for (const char *part :
                 {"ANA SOUZA (01/02/1960)", "BIA ROCHA (03/04/1970)", N, "tire-o da pasta"})
                EXPECT_TRUE(named[1].contains(QString::fromUtf8(part)))
                    << part << " in " << named[1].toStdString();
        }
    }
}

// A folder that brings its exam's stretch with signed reports of other persons only is refused
// whole before anything is written: its exam new here or stored already, it stays complete in
// the inbox with its "OK.TXT", nothing is written into the store (no registration note either),
// and it is told once and logged once over several runs.
TEST_F(InboxImport, AFolderWithAnotherPersonsSignedReportIsRefusedWhole)
{
    TReportRecord bia = anasSignedReport(*this);
    setField(bia.PatientName, "BIA ROCHA", true);
    setField(bia.BirthDate, "03/04/1970", true);
    for (const bool storedBefore : {false, true}) {
        for (const bool twoReports : {false, true}) {
            SCOPED_TRACE(std::string(storedBefore ? "stored already" : "new here")
                         + (twoReports ? ", reports of two other persons" : ", one report"));
            ConfigRecord.Language = 0;
            ASSERT_NO_FATAL_FAILURE(clearStation(*this));
            if (storedBefore) {
                putStretch(N, Tep, base);
                complete(N);
                ASSERT_EQ(import().foldersTaken, 1);
            }
            TExamHeader second = base;
            setField(second.StretchTitle, "ECG 3", true);
            putStretch(N, "0000012034_MARIA SILVA_ECG 3_3.TEP", second, 3);
            putReport(N, "0000000077_ANA SOUZA_" + QString(N) + ".REP", anasSignedReport(*this));
            if (twoReports)
                putReport(N, "0000000078_BIA ROCHA_" + QString(N) + ".REP", bia);
            complete(N);
            const QJsonObject rowsBefore = dumped();
            const auto storeBefore = filesOf(stored(N));
            const auto inboxBefore = filesOf(inbox(N));

            for (int run = 1; run <= 3; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                const auto result = import();
                EXPECT_EQ(result.foldersTaken, 0);
                EXPECT_EQ(result.foldersFailed, 0);
                ASSERT_EQ(result.refused.size(), 1);
                EXPECT_EQ(result.refusedNew.size(), run == 1 ? 1 : 0) << "told once";
                for (const char *part : {"ANA SOUZA (01/02/1960)", "MARIA SILVA (05/03/1950)",
                                         "corrija aqui o cadastro"})
                    EXPECT_TRUE(result.refused[0].contains(QString::fromUtf8(part)))
                        << part << " in " << result.refused[0].toStdString();
                EXPECT_EQ(dumped(), rowsBefore);
                EXPECT_EQ(filesOf(stored(N)), storeBefore) << "nothing in the store, no note";
                EXPECT_FALSE(QFileInfo::exists(
                    QDir(stored(N)).filePath(QString::fromLatin1(store::RegistrationNoteFile))));
                EXPECT_EQ(filesOf(inbox(N)), inboxBefore) << "the folder waits whole";
                const QStringList logged = logLines("FALHAREDE.LOG").filter(N);
                ASSERT_EQ(logged.size(), 1) << "logged once: " << logged.join("\n").toStdString();
                EXPECT_FALSE(logged[0].contains(QString::fromUtf8("durante a inclusão")))
                    << logged[0].toStdString();
            }
            // In the chosen language.
            const std::pair<int, const char *> languages[]
                = {{1, "corrija aquí el registro"}, {2, "correct the patient's record here"}};
            for (const auto &[language, words] : languages) {
                ConfigRecord.Language = language;
                const auto result = exchange::ImportInbox(tables, importHooks);
                ASSERT_EQ(result.refused.size(), 1);
                EXPECT_TRUE(result.refused[0].contains(QString::fromUtf8(words)))
                    << result.refused[0].toStdString();
            }
            ConfigRecord.Language = 0;
        }
    }
}

// An unsigned record of another person beside the exam's stretch is no report of the exam: the
// exam is registered, the record is dropped with one line in the log, nothing of it reaches the
// store.
TEST_F(InboxImport, AnUnsignedRecordOfAnotherPersonIsDroppedAndTheExamTaken)
{
    ASSERT_NO_FATAL_FAILURE(clearStation(*this));
    TReportRecord ana = anasSignedReport(*this);
    setField(ana.Responsible, "", true);
    putStretch(N, Tep, base);
    putReport(N, "0000000077_ANA SOUZA_" + QString(N) + ".REP", ana);
    complete(N);
    const auto result = import();
    EXPECT_EQ(result.foldersTaken, 1);
    EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join("\n").toStdString();
    EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {""});
    EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {Tep});
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    const QStringList logged = logLines("FALHAREDE.LOG").filter("descartado");
    ASSERT_EQ(logged.size(), 1) << logLines("FALHAREDE.LOG").join("\n").toStdString();
    for (const char *part : {"ANA SOUZA (01/02/1960)", "MARIA SILVA (05/03/1950)"})
        EXPECT_TRUE(logged[0].contains(QString::fromLatin1(part))) << logged[0].toStdString();
}

namespace {

struct PersonsCase
{
    const char *name;
    const char *secondName; // of the later file
    const char *secondBirth;
    bool recording; // the later file is the recording, else a second stretch
    bool refused;
};

} // namespace

// One folder, one person: a folder whose stretches and recording name two persons is refused
// whole, nothing written, said and logged once; one person's headers that differ only in
// trailing blanks or letter case are taken as one.
TEST_F(InboxImport, AFolderOfTwoPersonsIsRefusedWhole)
{
    const PersonsCase cases[] = {
        {"two stretches of two persons", "BIA ROCHA", "03/04/1970", false, true},
        {"a stretch and a recording of two persons", "BIA ROCHA", "03/04/1970", true, true},
        {"the same name of another birth date", "MARIA SILVA", "06/03/1950", false, true},
        {"one person, another case and trailing blanks", "Maria Silva  ", "05/03/1950", false,
         false},
        {"one person's recording in another case", "maria silva", "05/03/1950", true, false},
    };
    for (const PersonsCase &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord.Language = 0;
        ASSERT_NO_FATAL_FAILURE(clearStation(*this));
        const QJsonObject rowsBefore = dumped();

        TExamHeader second = base;
        setField(second.PatientName, c.secondName, true);
        setField(second.BirthDate, c.secondBirth, true);
        setField(second.StretchTitle, "ECG 3", true);
        putStretch(N, Tep, base);
        if (c.recording)
            putRecording(inbox(N), second);
        else
            putStretch(N, "0000012034_BIA ROCHA_ECG 3_3.TEP", second, 2);
        complete(N);
        const auto inboxBefore = filesOf(inbox(N));

        if (!c.refused) {
            const auto result = import();
            EXPECT_EQ(result.foldersTaken, 1);
            EXPECT_TRUE(result.refused.isEmpty());
            EXPECT_EQ(col("Pacientes.dbf", "Nome").size(), 1) << "one patient";
            EXPECT_EQ(col("Exames.dbf", "IdPaciente").size(), 1) << "one exam";
            EXPECT_EQ(col("Trechos.dbf", "IdExame").size(), c.recording ? 1 : 2);
            EXPECT_FALSE(QFileInfo::exists(inbox(N)));
            continue;
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const auto result = import();
            EXPECT_EQ(result.foldersTaken, 0);
            ASSERT_EQ(result.refused.size(), 1);
            EXPECT_EQ(result.refusedNew.size(), run == 1 ? 1 : 0) << "told once";
            for (const QString &part :
                 {QString(N), QStringLiteral("MARIA SILVA (05/03/1950)"),
                  QString::fromLatin1(c.secondName).trimmed(), QStringLiteral("fica na entrada")})
                EXPECT_TRUE(result.refused[0].contains(part))
                    << part.toStdString() << " in " << result.refused[0].toStdString();
            EXPECT_EQ(dumped(), rowsBefore) << "no row written";
            EXPECT_FALSE(QFileInfo::exists(stored(N))) << "nothing copied";
            EXPECT_EQ(filesOf(inbox(N)), inboxBefore) << "the folder waits complete";
            const QStringList logged = logLines("FALHAREDE.LOG");
            ASSERT_EQ(logged.size(), 1) << "logged once: " << logged.join("\n").toStdString();
            EXPECT_TRUE(logged[0].contains("MARIA SILVA (05/03/1950)")) << logged[0].toStdString();
        }
        // In the chosen language.
        const std::pair<int, const char *> languages[]
            = {{1, "queda en la entrada"}, {2, "stays in the inbox"}};
        for (const auto &[language, words] : languages) {
            ConfigRecord.Language = uint8_t(language);
            const auto result = import();
            ASSERT_EQ(result.refused.size(), 1);
            EXPECT_TRUE(result.refused[0].contains(QString::fromLatin1(words)))
                << result.refused[0].toStdString();
        }
        ConfigRecord.Language = 0;
    }
}

// What an import of an exam that "Excluir Exame" removes meanwhile leaves: the exam whole (the
// import came after the removal) or gone whole, no stretch row without its exam row, no file of
// the exam without rows, and the exam's other patient's exam untouched.
void expectNoStretchRowAlone(const QStringList &exams, const QStringList &stretchExams)
{
    QStringList alone;
    for (const QString &id : stretchExams) {
        if (!exams.contains(id))
            alone << id;
    }
    EXPECT_EQ(alone, QStringList {}) << "a stretch row outlived its exam row";
}

// "Excluir Exame" holds the exams table over its row deletions: an import of the exam that
// comes between them (the removal stops, through the table write seam, with its stretch rows
// deleted and its exam row still standing) waits for the removal's end, then registers the
// exam anew, and no stretch row is left without its exam row.
TEST_F(Stations, AnImportBetweenTheRemovalsRowDeletionsWaitsAndLeavesNoStretchRowAlone)
{
    ASSERT_NO_FATAL_FAILURE(resetStation());
    // The exam of two stretches, and another exam of the patient; the exam's third stretch
    // arrives while the exam is removed.
    ASSERT_NO_FATAL_FAILURE(examsWithANextStretchOnItsWay(true, "ECG 4"));
    ASSERT_EQ(col("Trechos.dbf", "Arquivo").size(), 3);
    const QString resume = QDir(root.path()).filePath(QStringLiteral("resume"));
    Worker removing(
        {QStringLiteral("remove"), go(), QString::fromLatin1(N), QStringLiteral("2"), resume});
    start();
    ASSERT_TRUE(removing.awaitLine("paused")) << removing.errors().toStdString();
    // The import runs until it waits for the removal's hold.
    qputenv("INBOX_WORKER_TELL_LOCK_WAIT", "1");
    Worker importing({QStringLiteral("import"), go()});
    qunsetenv("INBOX_WORKER_TELL_LOCK_WAIT");
    ASSERT_TRUE(importing.awaitLine("waiting")) << importing.errors().toStdString();
    ASSERT_TRUE(testsupport::writeFile(resume, "go"));
    EXPECT_TRUE(importing.finished().endsWith("taken 1 failed 0 refusals 0\n"));
    const QByteArray said = removing.finished();
    EXPECT_TRUE(said.endsWith("removed\n")) << said.toStdString();

    expectNoStretchRowAlone(col("Exames.dbf", "IdExame"), col("Trechos.dbf", "IdExame"));
    QStringList exams = col("Exames.dbf", "IdExame");
    exams.sort();
    EXPECT_EQ(exams, (QStringList {N, ExamB}));
    QStringList files = col("Trechos.dbf", "Arquivo");
    files.sort();
    EXPECT_EQ(files, (QStringList {QString(N) + "\\s3.TEP", ExamB + "\\b.TEP"}))
        << files.join(" ").toStdString();
    EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {"s3.TEP"});
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    EXPECT_EQ(import().foldersTaken, 0);
    EXPECT_EQ(col("Trechos.dbf", "Arquivo").size(), 2);
}

// The removal's hold of the exams table itself, not a table write of its own, keeps an import
// away: the removal stops, through the file write seam, before it removes the exam's folder
// (its stretch rows deleted, its exam row standing, no write of its own under way); an import
// of a stretch of the exam that comes then waits for the removal's end, then registers the exam
// anew, and no stretch row is left without its exam row: "Excluir Trecho" of an exam's last
// stretch ("Excluir Exame" removes the folder once its rows are gone, outside the hold).
TEST_F(Stations, AnImportBetweenARemovalsStretchAndExamRowsWaitsForItsExamsHold)
{
    struct Case
    {
        const char *what;
        const char *mode; // the worker's
        bool twoStretches; // the exam has two stretches before the removal
        const char *said; // the removal's last line
    };
    const Case cases[] = {
        {"Excluir Trecho of the exam's last stretch", "removestretch", false, "exam removed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(resetStation());
        // The exam's next stretch arrives while the exam is removed.
        ASSERT_NO_FATAL_FAILURE(examsWithANextStretchOnItsWay(c.twoStretches, "ECG 4"));
        const QString resume = QDir(root.path()).filePath(QStringLiteral("resume"));
        QFile::remove(resume);
        Worker removing({QString::fromLatin1(c.mode), go(), QString::fromLatin1(N),
                         QStringLiteral("folder"), resume});
        start();
        ASSERT_TRUE(removing.awaitLine("paused")) << removing.errors().toStdString();
        qputenv("INBOX_WORKER_TELL_LOCK_WAIT", "1");
        Worker importing({QStringLiteral("import"), go()});
        qunsetenv("INBOX_WORKER_TELL_LOCK_WAIT");
        EXPECT_TRUE(importing.awaitLine("waiting")) << "the import went on under the removal";
        ASSERT_TRUE(testsupport::writeFile(resume, "go"));
        const QByteArray taken = importing.finished();
        EXPECT_TRUE(taken.endsWith("taken 1 failed 0 refusals 0\n")) << taken.toStdString();
        const QByteArray said = removing.finished();
        EXPECT_TRUE(said.endsWith(c.said)) << said.toStdString();

        expectNoStretchRowAlone(col("Exames.dbf", "IdExame"), col("Trechos.dbf", "IdExame"));
        QStringList exams = col("Exames.dbf", "IdExame");
        exams.sort();
        EXPECT_EQ(exams, (QStringList {N, ExamB}));
        QStringList files = col("Trechos.dbf", "Arquivo");
        files.sort();
        EXPECT_EQ(files, (QStringList {QString(N) + "\\s3.TEP", ExamB + "\\b.TEP"}))
            << files.join(" ").toStdString();
        EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {"s3.TEP"});
        EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    }
}

// "Excluir Trecho" takes the exams table's hold before the stretches': an import that found its
// exam's row under that hold and is about to write its stretch row (stopped, through the table
// write seam, before its first table write) keeps the removal waiting whole, so the removal then
// meets the new row, keeps the exam and removes only its stretch; neither waits for the other
// past its deadline. The removal's station has its tables open before the import takes its
// hold, as a station that shows them has.
TEST_F(Stations, ExcluirTrechoWaitsForAnImportHoldingTheExamsTable)
{
    ASSERT_NO_FATAL_FAILURE(resetStation());
    ASSERT_NO_FATAL_FAILURE(examsWithANextStretchOnItsWay(false, "ECG 4"));
    const QString resume = QDir(root.path()).filePath(QStringLiteral("resume"));
    const QString removeNow = QDir(root.path()).filePath(QStringLiteral("remove"));
    QFile::remove(resume);
    QFile::remove(removeNow);
    qputenv("INBOX_WORKER_TELL_LOCK_WAIT", "1");
    Worker removing({QStringLiteral("removestretch"), removeNow, QString::fromLatin1(N)});
    qunsetenv("INBOX_WORKER_TELL_LOCK_WAIT");
    Worker importing({QStringLiteral("import"), go(), QStringLiteral("tablewrite"), resume});
    start();
    ASSERT_TRUE(importing.awaitLine("paused")) << importing.errors().toStdString();
    ASSERT_TRUE(testsupport::writeFile(removeNow, "go"));
    ASSERT_TRUE(removing.awaitLine("waiting")) << removing.errors().toStdString();
    ASSERT_TRUE(testsupport::writeFile(resume, "go"));
    const QByteArray taken = importing.finished();
    EXPECT_TRUE(taken.endsWith("taken 1 failed 0 refusals 0\n")) << taken.toStdString();
    const QByteArray said = removing.finished();
    // Nothing said but its waits and its result: no table in use past a deadline.
    QByteArrayList lines = said.trimmed().split('\n');
    EXPECT_EQ(lines.takeLast(), QByteArray("stretch removed")) << said.toStdString();
    lines.removeAll(QByteArray("waiting"));
    EXPECT_TRUE(lines.isEmpty()) << said.toStdString();

    expectNoStretchRowAlone(col("Exames.dbf", "IdExame"), col("Trechos.dbf", "IdExame"));
    QStringList exams = col("Exames.dbf", "IdExame");
    exams.sort();
    EXPECT_EQ(exams, (QStringList {N, ExamB}));
    QStringList files = col("Trechos.dbf", "Arquivo");
    files.sort();
    EXPECT_EQ(files, (QStringList {QString(N) + "\\s3.TEP", ExamB + "\\b.TEP"}))
        << files.join(" ").toStdString();
    EXPECT_EQ(filesOf(stored(N)).keys(), QStringList {"s3.TEP"});
}

// An import that found its exam's row, then copies a stretch while "Excluir Exame" removes the
// exam whole (the import stops, through the file write seam, before that copy): the stretch row
// is not written, since the exam row is looked for again under the exams table's hold; the
// removal had the last word: the exam's files and what the inbox brought for it go.
TEST_F(Stations, AnImportWhoseExamIsRemovedWhileItCopiesWritesNoStretchRow)
{
    ASSERT_NO_FATAL_FAILURE(resetStation());
    ASSERT_NO_FATAL_FAILURE(examsWithANextStretchOnItsWay(false, "ECG 3"));
    const QString resume = QDir(root.path()).filePath(QStringLiteral("resume"));
    Worker importing({QStringLiteral("import"), go(), QStringLiteral("s3.TEP"), resume});
    start();
    ASSERT_TRUE(importing.awaitLine("paused")) << importing.errors().toStdString();
    Worker removing({QStringLiteral("remove"), go(), QString::fromLatin1(N)});
    const QByteArray said = removing.finished();
    EXPECT_TRUE(said.endsWith("removed\n")) << said.toStdString();
    ASSERT_TRUE(testsupport::writeFile(resume, "go"));
    EXPECT_EQ(importing.finished().toStdString(), "paused\ntaken 0 failed 0 refusals 1\n")
        << "one line for the exam removed during the registration";

    expectNoStretchRowAlone(col("Exames.dbf", "IdExame"), col("Trechos.dbf", "IdExame"));
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {ExamB});
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {ExamB + "\\b.TEP"});
    EXPECT_FALSE(QFileInfo::exists(stored(N))) << filesOf(stored(N)).keys().join(" ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    EXPECT_EQ(filesOf(stored(ExamB)).keys(), QStringList {"b.TEP"});
    EXPECT_EQ(import().foldersTaken, 0);
}

// Exam N received whole (a stretch, a free report, the centre's signed "laudo.REP", a
// recording), and what a registration at another station makes of it: killed ("importkill") or
// stopped ("importstop") before each deletion or rename of its run, the exam's removal here
// ("Excluir Exame" or "Excluir Paciente") meanwhile, then one run of the import here. Whichever
// wins, wins whole: the exam comes back with every file and row, signed, or is gone with no file
// left in the store or the inbox; no temporary, note or mark stays; a signed report dropped from
// the inbox folder is named in the log; the removal never says a file stayed; and the lists made
// again from the store list what the tables do.
class RegistrationMeetsRemoval : public Stations
{
public:
    void deliverWholeExam()
    {
        putStretch(N, Tep, base, 1);
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(N)).filePath("livre.RTF"), "{\\rtf1 A}"));
        putReport(N, "laudo.REP", signedReport());
        TExamHeader h = base;
        setField(h.IdExame, N, true);
        putRecording(inbox(N), h);
        complete(N);
    }
    QStringList examRows()
    {
        return {col("Exames.dbf", "IdExame").join(u','), col("Exames.dbf", "ESTADO").join(u','),
                col("Exames.dbf", "RESPONSAV").join(u','), col("Exames.dbf", "DIRGRAVA").join(u','),
                col("Trechos.dbf", "Arquivo").join(u',')};
    }
    // The exam whole as one run registers it: its files and rows.
    void registerWholeOnce()
    {
        ASSERT_NO_FATAL_FAILURE(resetStation());
        ASSERT_NO_FATAL_FAILURE(deliverWholeExam());
        ASSERT_EQ(import().foldersTaken, 1);
        whole = filesOf(stored(N));
        ASSERT_EQ(whole.size(), 20) << whole.keys().join(" ").toStdString();
        rows = examRows();
    }
    void reopen()
    {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        }
        ASSERT_TRUE(tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente")));
        ASSERT_TRUE(tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame")));
    }
    bool reopened(QStringList *shown)
    {
        for (auto *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            c->close();
            if (!c->open()) {
                *shown << c->lastError();
                return false;
            }
        }
        return tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente"))
            && tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame"));
    }
    // After the rerun: whole or gone; true when gone.
    bool expectWholeOrGone(bool signedInInbox)
    {
        const bool gone = col("Exames.dbf", "IdExame").isEmpty();
        if (gone) {
            EXPECT_TRUE(col("Trechos.dbf", "Arquivo").isEmpty());
            EXPECT_FALSE(QFileInfo::exists(stored(N)))
                << "files without rows: " << filesOf(stored(N)).keys().join(" ").toStdString();
            if (signedInInbox) {
                const QStringList logged = logLines("FALHAREDE.LOG");
                EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                        [](const QString &line) {
                                            return line.contains(u"laudo assinado")
                                                && line.contains(u"laudo.REP");
                                        }))
                    << "the signed report dropped unsaid: " << logged.join("\n").toStdString();
            }
        } else {
            EXPECT_EQ(examRows(), rows) << "the exam came back in part";
            EXPECT_EQ(filesOf(stored(N)), whole);
        }
        EXPECT_FALSE(QFileInfo::exists(inbox(N)))
            << "left in the inbox: " << filesOf(inbox(N)).keys().join(" ").toStdString();
        for (const QString &dir : {place("EXAMES"), place("ENTRADA")}) {
            QDirIterator it(dir,
                            {QStringLiteral("*.tmp~"), QStringLiteral("INCLUSAO.TXT"),
                             QStringLiteral("EXCLUSAO.TXT")},
                            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                ADD_FAILURE() << "left: " << it.next().toStdString();
        }
        QString error;
        const auto listed = rebuiltStretchFiles(place("REFEITO"), &error);
        EXPECT_TRUE(listed) << error.toStdString();
        if (listed) {
            EXPECT_EQ(*listed, gone ? QStringList {} : QStringList {QString(N) + u'\\' + Tep});
        }
        return gone;
    }
    // One sweep: the registration killed or stopped at each step in turn, the removal, the
    // rerun. Returns how many points ended with the exam gone; points gets how many there were.
    int sweep(bool stopped, bool patient, int *points)
    {
        const std::string removal = patient ? "Excluir Paciente" : "Excluir Exame";
        int goneCount = 0;
        *points = 0;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(removal + (stopped ? ", stopped" : ", killed") + " before step "
                         + std::to_string(k));
            EXPECT_NO_FATAL_FAILURE(resetStation());
            EXPECT_NO_FATAL_FAILURE(deliverWholeExam());
            flushTables();
            QFile::remove(go());
            Worker importing({QString::fromLatin1(stopped ? "importstop" : "importkill"), go(),
                              QString::number(k)});
            start();
            if (stopped ? !importing.awaitLine("paused") : !importing.killed())
                return goneCount; // the run ended before its k-th step
            ++*points;
            QStringList shown;
            bool removedHere = false;
            {
                // A stopped registration may hold a table: the removal then says so and keeps
                // the rows, sooner than the user's patience.
                const platform::dbase::LockPatience patience(stopped ? 300 : 30000);
                // The tables as the other station wrote them (a table it holds cannot be opened:
                // the user is told it is in use, and nothing is removed).
                if (reopened(&shown))
                    removedHere = removeHere(patient, &shown);
            }
            for (const QString &text : std::as_const(shown))
                EXPECT_FALSE(text.contains(u"n\u00e3o removido")) << text.toStdString();
            if (removedHere && !stopped) {
                // The stopped run's note stays with the mark for its rerun; nothing else, not
                // even the temporary of a copy the kill cut short.
                const QStringList left = QDir(stored(N)).entryList(QDir::AllEntries | QDir::Hidden
                                                                   | QDir::NoDotAndDotDot);
                EXPECT_TRUE(left.isEmpty() || left == QStringList({"EXCLUSAO.TXT", "INCLUSAO.TXT"}))
                    << "left by the removal: " << left.join(" ").toStdString();
            }
            if (stopped) {
                importing.kill();
                EXPECT_NO_FATAL_FAILURE(reopen());
            }
            const bool signedInInbox = QFileInfo::exists(QDir(inbox(N)).filePath("laudo.REP"));
            const auto rerun = exchange::ImportInbox(tables, importHooks);
            EXPECT_FALSE(rerun.failed) << rerun.error.toStdString();
            const bool gone = expectWholeOrGone(signedInInbox);
            // Nobody removed it (no row was written yet, or a table was held): the rerun
            // registers it whole.
            EXPECT_TRUE(removedHere || !gone) << "an exam nobody removed did not come back";
            if (gone)
                ++goneCount;
            if (::testing::Test::HasFailure())
                return goneCount;
        }
    }

    QMap<QString, QByteArray> whole;
    QStringList rows;
};

// A removal's mark with no registration's note beside it (its registration ended) tells no run
// anything: exam N received later is registered whole, and the mark goes.
TEST_F(RegistrationMeetsRemoval, AMarkWithoutANoteKeepsNoLaterDeliveryOut)
{
    ASSERT_NO_FATAL_FAILURE(registerWholeOnce());
    ASSERT_NO_FATAL_FAILURE(resetStation());
    ASSERT_TRUE(QDir().mkpath(stored(N)));
    QString error;
    ASSERT_TRUE(store::writeRemovalMark(stored(N), {}, &error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(deliverWholeExam());
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_EQ(examRows(), rows);
    EXPECT_EQ(filesOf(stored(N)), whole);
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
}

TEST_F(RegistrationMeetsRemoval,
       AKilledRegistrationAndARemovalBeforeItsRerunLeaveTheExamWholeOrGone)
{
    ASSERT_NO_FATAL_FAILURE(registerWholeOnce());
    for (const bool patient : {false, true}) {
        int points = 0;
        const int gone = sweep(false, patient, &points);
        std::printf("%s: %d kill points, the exam gone at %d\n",
                    patient ? "Excluir Paciente" : "Excluir Exame", points, gone);
        EXPECT_GT(points, 30);
        EXPECT_GT(gone, 0);
    }
}

TEST_F(RegistrationMeetsRemoval, AStoppedRegistrationKilledAfterARemovalLeavesTheExamWholeOrGone)
{
    ASSERT_NO_FATAL_FAILURE(registerWholeOnce());
    for (const bool patient : {false, true}) {
        int points = 0;
        const int gone = sweep(true, patient, &points);
        std::printf("%s: %d stop points, the exam gone at %d\n",
                    patient ? "Excluir Paciente" : "Excluir Exame", points, gone);
        EXPECT_GT(points, 30);
        EXPECT_GT(gone, 0);
    }
}

// Temporaries a killed write left of the files a registration writes, with no note beside them
// (an older version's removal took it): made a moment ago, they still go before the files are
// written, in the store folder and in the inbox folder, and the exam is registered whole.
TEST_F(InboxImport, TheTemporariesOfTheFilesARunWritesGoBeforeItWrites)
{
    putStretch(N, Tep, base);
    putReport(N, "laudo.REP", signedReport());
    complete(N);
    ASSERT_TRUE(QDir().mkpath(stored(N)));
    const QString inStore = QDir(stored(N)).filePath(Tep + ".0a1b2c3d.tmp~");
    const QString inInbox = QDir(inbox(N)).filePath("laudo.REP.0a1b2c3d.tmp~");
    ASSERT_TRUE(testsupport::writeFile(inStore, "half a stretch"));
    ASSERT_TRUE(testsupport::writeFile(inInbox, "half a report"));
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_EQ(QDir(stored(N)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList {Tep, "laudo.REP"}));
    EXPECT_FALSE(QFileInfo::exists(inbox(N)));
    EXPECT_EQ(col("Exames.dbf", "RESPONSAV"), QStringList {"DR. CARLOS"});
}

// A stretch row of a file that outlived its exam row (an older program's removal raced an
// import): the rerun registers the exam and takes that row again, never a second one.
TEST_F(InboxImport, ARerunAddsNoSecondRowForAFileAlreadyRegistered)
{
    putStretch(N, Tep, base);
    complete(N);
    ASSERT_EQ(import().foldersTaken, 1);
    // The exam row gone, its stretch row left; the exam received again.
    ASSERT_TRUE(tbExames.first() && tbExames.remove());
    ASSERT_EQ(rowCount("Trechos.dbf"), 1);
    putStretch(N, Tep, base);
    complete(N);
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_EQ(col("Exames.dbf", "IdExame"), QStringList {N});
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\" + Tep});
    // And once more, the exam standing: still one row.
    putStretch(N, Tep, base);
    complete(N);
    EXPECT_EQ(import().foldersTaken, 1);
    EXPECT_EQ(col("Trechos.dbf", "Arquivo"), QStringList {QString(N) + "\\" + Tep});
}
