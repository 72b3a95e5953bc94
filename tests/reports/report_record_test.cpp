// The report record: its file layout, ".REP" files read back byte for byte, records from
// hostile files, the report file name and the rule that finds an exam's report file, the fill
// from the exam header, and the stretch rows from "Trechos".
#include "reports/report_record.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

using platform::bytes::fieldLength;
using platform::bytes::fieldView;
using platform::bytes::setField;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Copies the bytes into a QByteArray of its own, so an image taken earlier keeps its content when
// the record changes later. The before and after comparisons in the tests below rely on that.
QByteArray image(const TReportRecord &r)
{
    const auto b = reports::reportBytes(r);
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// The field width N comes from the array type, so the caller can't pass a wrong size. This works
// only for true char arrays, not for pointers to them.
template<std::size_t N>
void put(char (&field)[N], const char *text)
{
    setField(field, text);
}

// For text with accents: the fields hold one byte per character in code page 1252, so "JOSÉ" takes
// four bytes here, where UTF-8 would take five.
template<std::size_t N>
void putText(char (&field)[N], const QString &text)
{
    setField(field, platform::bytes::toCp1252(text).toStdString());
}

// Takes a plain pointer, so the width can't be deduced and the caller must pass the size of the
// whole field, terminator included.
void setConfigText(char *field, std::size_t n, const QString &text)
{
    setField(field, n, platform::bytes::toCp1252(text).toStdString());
}

// Every text field of the record as the file lays it out: offset and width.
struct TextField
{
    // Used only for the failure trace, never for finding the member.
    const char *name;
    int offset;
    // Counts the terminating NUL, so a field of width 41 holds at most 40 characters.
    int width;
};

// The table has gaps where the record holds no named text: bytes 102 to 169 and 181 to 422 are
// reserved, and 1098 to 1995 hold the flag, the conclusion bytes, the row count and the ten rows.
// The last entry ends at 3476 + 41 = 3517, the size of the whole record.
const TextField RecordTexts[] = {
    {"PatientName", 0, 41},
    {"Sex", 41, 10},
    {"Ident1", 51, 17},
    {"Ident2", 68, 17},
    {"Ident3", 85, 17},
    {"BirthDate", 170, 11},
    {"IdExame", 423, 21},
    {"ExamNumber", 444, 11},
    {"ExamDate", 455, 7},
    {"ExamTime", 462, 6},
    {"Referrer", 468, 41},
    {"AgeYears", 509, 4},
    {"AgeMonths", 513, 4},
    {"WeightKg", 517, 4},
    {"WeightGrams", 521, 4},
    {"Height", 525, 5},
    {"Pacemaker", 530, 4},
    {"PacemakerType", 534, 31},
    {"ImplantDate", 565, 7},
    {"ClinicalData", 572, 280},
    {"Medications", 852, 189},
    {"Responsible", 1041, 36},
    {"ResponsibleRegistration", 1077, 21},
    {"Conclusions", 1996, 1480},
    {"Title", 3476, 41},
};

// Offsets count from the start of a row. A row is 84 + 5 = 89 bytes long and row 0 starts at byte
// 1106 of the record, so ten rows end at 1996, where Conclusions begins.
const TextField RowTexts[] = {
    {"Title", 0, 26},      {"Rhythm", 26, 21},   {"HeartRate", 47, 4},  {"Systolic", 51, 4},
    {"Diastolic", 55, 4},  {"PDuration", 59, 5}, {"PRInterval", 64, 5}, {"QRSDuration", 69, 5},
    {"QTInterval", 74, 5}, {"AxisP", 79, 5},     {"AxisQRS", 84, 5},
};

// The code under test works on global records and a global path, so each test must start from
// cleared ones; otherwise a result would depend on the tests that ran before it.
class ReportRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // data root without its folders.
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        ConfigRecord = TConfigRecord {};
        // Must come after the reset above, which would wipe the folder again. The tests of the
        // file rule expect their exam folders under this same "EXAMES" path.
        setConfigText(ConfigRecord.ExamDir, sizeof ConfigRecord.ExamDir,
                      platform::fs::dataPath(QStringLiteral("EXAMES")));
        ExamHeader = TExamHeader {};
        ReportRecord = TReportRecord {};
        ReportFilePath.clear();
    }

    // A member and not a local of SetUp, so it exists before SetUp runs and lasts until the test
    // is over.
    testsupport::TempRoot m_root;
};

} // namespace

TEST_F(ReportRecordTest, NamedFieldsLieAtTheirFileOffsets)
{
    // Works on the global record, which SetUp has just zeroed; the check of the reserved ranges at
    // the end needs that.
    TReportRecord &r = ReportRecord;
    // Each named text gets a marker; the file image must show it at the offset of the layout.
    char *const named[] = {
        r.PatientName,
        r.Sex,
        r.Ident1,
        r.Ident2,
        r.Ident3,
        r.BirthDate,
        r.IdExame,
        r.ExamNumber,
        r.ExamDate,
        r.ExamTime,
        r.Referrer,
        r.AgeYears,
        r.AgeMonths,
        r.WeightKg,
        r.WeightGrams,
        r.Height,
        r.Pacemaker,
        r.PacemakerType,
        r.ImplantDate,
        r.ClinicalData,
        r.Medications,
        r.Responsible,
        r.ResponsibleRegistration,
        r.Conclusions,
        r.Title,
    };
    // Entries of the two lists are paired by index. The compiler checks only that the counts
    // agree, so a new field must go into both lists at the same position.
    static_assert(std::size(named) == std::size(RecordTexts));
    for (std::size_t i = 0; i < std::size(named); ++i) {
        // Each field is filled to its last usable byte with a letter of its own, 'A' for the first
        // and 'Y' for the 25th. A field that is shifted or one byte too wide or narrow then shows
        // a neighbour's letter or a misplaced NUL.
        setField(named[i], std::size_t(RecordTexts[i].width),
                 std::string(std::size_t(RecordTexts[i].width - 1), char('A' + i)));
    }
    r.RemoteReport = 0xA1;
    for (int i = 0; i < 6; ++i)
        r.ConcludedAt[i] = uint8_t(0xB0 + i);
    // 0xC1 is 193, far above the ten rows a record has. It must come out unchanged below, because
    // making the image doesn't limit the count; that happens on reading.
    r.StretchCount = 0xC1;
    // Marks the first text of the first row and the last text of the last row, which together pin
    // both the start of the row block and the row size.
    put(r.Stretches[0].Title, "a");
    put(r.Stretches[9].AxisQRS, "z");

    const QByteArray bytes = image(r);
    // Fatal on purpose: the checks below index into the image and would run past the end of a
    // shorter one.
    ASSERT_EQ(bytes.size(), 3517);
    for (std::size_t i = 0; i < std::size(RecordTexts); ++i) {
        const TextField &f = RecordTexts[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(bytes.mid(f.offset, f.width),
                  QByteArray(f.width - 1, char('A' + i)) + QByteArray(1, '\0'));
    }
    // The cast is needed because char may be signed; 0xA1 would then compare as -95.
    EXPECT_EQ(uint8_t(bytes[1098]), 0xA1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(uint8_t(bytes[1099 + i]), 0xB0 + i);
    EXPECT_EQ(uint8_t(bytes[1105]), 0xC1);
    EXPECT_EQ(bytes[1106], 'a');
    // Row 9 starts at 1106 + 9 * 89 = 1907, and its last field lies 84 bytes further, at 1991.
    EXPECT_EQ(bytes[1106 + 9 * 89 + 84], 'z');
    // The reserved ranges of a new record stay zero.
    EXPECT_EQ(bytes.mid(102, 68), QByteArray(68, '\0'));
    EXPECT_EQ(bytes.mid(181, 242), QByteArray(242, '\0'));
}

TEST_F(ReportRecordTest, FileReadBackIsIdenticalByteForByte)
{
    // Random bytes everywhere, reserved ranges and the bytes after each text's NUL included;
    // only what a sane record holds is forced (last byte of each text, at most ten rows).
    QRandomGenerator rng(20240912);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    auto *raw = reinterpret_cast<uint8_t *>(&ReportRecord);
    for (std::size_t i = 0; i < ReportRecordSize; ++i)
        raw[i] = uint8_t(rng.bounded(256));
    // Has to run before the image is taken. Reading applies the same limits, so a file with an
    // unterminated text or too many rows would rightly come back changed and the comparison would
    // fail.
    reports::sanitiseReportRecord(ReportRecord);
    // Set after the clean-up, so the count is a known value below the limit and not whatever the
    // random byte was reduced to.
    ReportRecord.StretchCount = 7;
    const QByteArray written = image(ReportRecord);

    const QString path = m_root.file(QStringLiteral("round.REP"));
    ASSERT_TRUE(writeFile(path, written));
    // Clears the record, so the comparison can't succeed on bytes left over from before the read.
    ReportRecord = TReportRecord {};
    QString error;
    qsizetype got = 0;
    ASSERT_TRUE(reports::readReportFile(path, &error, &got)) << error.toStdString();
    EXPECT_EQ(got, 3517);
    EXPECT_EQ(testsupport::hexDiff(written, image(ReportRecord)), "");
}

TEST_F(ReportRecordTest, HostileFileGetsTerminatedTextsAndTenRowsAtMost)
{
    // No NUL anywhere: without a forced terminator, a text would run on into the fields behind it.
    QByteArray hostile(3517, 'A');
    // 200 rows would reach far past the ten the record has room for.
    hostile[1105] = char(200); // StretchCount
    const QString path = m_root.file(QStringLiteral("hostile.REP"));
    ASSERT_TRUE(writeFile(path, hostile));
    QString error;
    ASSERT_TRUE(reports::readReportFile(path, &error)) << error.toStdString();

    const QByteArray bytes = image(ReportRecord);
    for (const TextField &f : RecordTexts) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(bytes[f.offset + f.width - 1], '\0');
        // Only the last byte of a text is overwritten; everything before it stays as read.
        // PatientName, 41 bytes wide, thus keeps 40 letters.
        EXPECT_EQ(bytes.mid(f.offset, f.width - 1), QByteArray(f.width - 1, 'A'));
    }
    // All ten rows are checked, not only those the count covers. The last terminator is at 1106 +
    // 9 * 89 + 88 = 1995, right before Conclusions.
    for (int row = 0; row < 10; ++row) {
        for (const TextField &f : RowTexts) {
            SCOPED_TRACE(testing::Message() << "row " << row << " " << f.name);
            EXPECT_EQ(bytes[1106 + row * 89 + f.offset + f.width - 1], '\0');
        }
    }
    EXPECT_EQ(ReportRecord.StretchCount, 10);
    EXPECT_EQ(fieldLength(ReportRecord.PatientName), 40u);
    // Bytes that are no text keep what the file holds.
    EXPECT_EQ(bytes.mid(102, 68), QByteArray(68, 'A'));
    EXPECT_EQ(bytes.mid(181, 242), QByteArray(242, 'A'));
    // These seven bytes are RemoteReport and the six of ConcludedAt, which end just before the row
    // count at 1105.
    EXPECT_EQ(bytes.mid(1098, 7), QByteArray(7, 'A'));
}

TEST_F(ReportRecordTest, AFileLargerThanARecordIsNeitherReadNorTakenAsSigned)
{
    // Title stays empty here, so the title "KEPT" set before each read disappears if the file is
    // taken and survives if it is refused.
    TReportRecord signedRecord {};
    put(signedRecord.Responsible, "DR. JOSE");
    put(signedRecord.IdExame, "240102101530LOCAL001");
    const QByteArray record(reinterpret_cast<const char *>(&signedRecord), sizeof signedRecord);
    const struct
    {
        const char *what;
        QByteArray bytes;
        // The 64-bit shift matters: 3 GB is 3,221,225,472 bytes, more than a signed 32-bit int can
        // hold, so a size narrowed to int on the way would show up here.
        qint64 sparseSize; // grown to this size afterwards (0: as written)
        bool taken;
    } cases[] = {
        {"one record", record, 0, true},
        {"one byte more", record + 'x', 0, false},
        {"a sparse 3 GB file", record, qint64(3) << 30, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = m_root.file(QStringLiteral("laudo.REP"));
        ASSERT_TRUE(writeFile(path, c.bytes));
        if (c.sparseSize) {
            // Growing the file by resize avoids building 3 GB in memory. The file object closes at
            // the end of this block, before the read.
            QFile f(path);
            ASSERT_TRUE(f.resize(c.sparseSize));
        }
        ReportRecord = TReportRecord {};
        put(ReportRecord.Title, "KEPT");
        QString error;
        EXPECT_EQ(reports::readReportFile(path, &error), c.taken) << error.toStdString();
        EXPECT_EQ(fieldView(ReportRecord.Responsible), c.taken ? "DR. JOSE" : "");
        EXPECT_EQ(fieldView(ReportRecord.Title), c.taken ? "" : "KEPT");
        // A refusal must name the file in its message.
        if (!c.taken) {
            EXPECT_TRUE(error.contains(QStringLiteral("laudo.REP"))) << error.toStdString();
        }
        // The same rule when the saved file decides whether the exam is concluded.
        ReportRecord = signedRecord;
        // The record in memory is signed in all three cases, so the differing answers can come
        // only from the file behind ReportFilePath. An oversized file counts as not signed, even
        // though its first 3517 bytes are a signed record.
        ReportFilePath = path;
        EXPECT_EQ(reports::savedReportIsSigned(), c.taken);
    }
}

TEST_F(ReportRecordTest, ShortFileReplacesOnlyTheBytesItHolds)
{
    put(ReportRecord.Title, "KEPT");
    const QString path = m_root.file(QStringLiteral("short.REP"));
    // The explicit length 5 keeps the NUL as part of the file, so the name is terminated by the
    // file's own byte.
    ASSERT_TRUE(writeFile(path, QByteArray("NAME\0", 5)));
    qsizetype got = 0;
    // The error pointer may be null. A short file is a success, and the caller learns the number
    // of bytes from the third argument.
    ASSERT_TRUE(reports::readReportFile(path, nullptr, &got));
    EXPECT_EQ(got, 5);
    EXPECT_EQ(fieldView(ReportRecord.PatientName), "NAME");
    EXPECT_EQ(fieldView(ReportRecord.Title), "KEPT");

    QString error;
    // A file that can't be opened must leave the record exactly as it was, including what the
    // short file put there.
    const TReportRecord before = ReportRecord;
    EXPECT_FALSE(reports::readReportFile(m_root.file(QStringLiteral("missing.REP")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.REP")));
    EXPECT_EQ(image(ReportRecord), image(before));
}

TEST_F(ReportRecordTest, ReportFileNameRule)
{
    // Each case runs twice, once through the header with its folder and once through the report's
    // own fields, since both roads must arrive at the same name.
    struct Case
    {
        const char *examNumber;
        QString patient;
        const char *idExame;
        QString name; // expected file name; empty = no path may be made
    };
    // The name is the exam number in ten characters, the patient and the exam key, joined by "_".
    // "12/3" is padded to ten with six blanks and becomes "0000001203"; a number of twelve letters
    // keeps its first ten. In the patient name each forbidden character turns into one "_", so the
    // five after the D, plus the joint, give six in a row.
    const Case cases[] = {
        // The six blanks of the right alignment and the slash become "0".
        {"12/3", QStringLiteral("JOSÉ DA SILVA"), "140912103000LOCAL01",
         QStringLiteral("0000001203_JOSÉ DA SILVA_140912103000LOCAL01.REP")},
        {"", QStringLiteral("ANA"), "1409121030", QStringLiteral("0000000000_ANA_1409121030.REP")},
        {"ABCDEFGHIJKL", QStringLiteral("ANA"), "X", QStringLiteral("ABCDEFGHIJ_ANA_X.REP")},
        // A patient name cannot climb out of the exam folder or name another place.
        {"123", QStringLiteral("../../etc/passwd"), "140912103000LOCAL01",
         QStringLiteral("0000000123_.._.._etc_passwd_140912103000LOCAL01.REP")},
        {"123", QStringLiteral("A\\B:C*D?\"<>|"), "140912103000LOCAL01",
         QStringLiteral("0000000123_A_B_C_D______140912103000LOCAL01.REP")},
        // An exam key with a separator names no folder at all.
        {"123", QStringLiteral("ANA"), "../../tmp", QString()},
    };
    const QString store = platform::fs::dataPath(QStringLiteral("EXAMES"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TExamHeader h {};
        put(h.ExamNumber, c.examNumber);
        putText(h.PatientName, c.patient);
        put(h.IdExame, c.idExame);
        const auto path = reports::namedReportFilePath(store, h);
        // An unusable key gives no path at all instead of a repaired one. The loop moves on here,
        // so reportFileName is not tried with such a key.
        if (c.name.isEmpty()) {
            EXPECT_FALSE(path.has_value());
            continue;
        }
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(QFileInfo(*path).fileName().toStdString(), c.name.toStdString());
        // The folder is compared separately from the name, so a separator that slipped into the
        // name would fail one of the two checks.
        const QByteArray folder = ExamFolderName(h);
        EXPECT_EQ(QFileInfo(*path).absolutePath(),
                  QDir(store).absoluteFilePath(QString::fromLatin1(folder)));

        // The report's own fields give the same name.
        TReportRecord r {};
        put(r.ExamNumber, c.examNumber);
        putText(r.PatientName, c.patient);
        put(r.IdExame, c.idExame);
        EXPECT_EQ(reports::reportFileName(r).toStdString(), c.name.toStdString());
    }
}

TEST_F(ReportRecordTest, FileRuleTakesTheFirstReportFileOfTheExamWhateverItsName)
{
    put(ExamHeader.ExamNumber, "77");
    put(ExamHeader.PatientName, "ANA");
    put(ExamHeader.BirthDate, "01/02/1960");
    put(ExamHeader.IdExame, "140912103000LOCAL01");
    const QString folder = platform::fs::dataPath(QStringLiteral("EXAMES/140912103000LOCAL01-"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Builds the image of a file whose title tells which one was read; the other three texts are
    // what the rule compares with the exam header.
    const auto report
        = [](const char *patient, const char *birth, const char *idExame, const char *title) {
              TReportRecord r {};
              put(r.PatientName, patient);
              put(r.BirthDate, birth);
              put(r.IdExame, idExame);
              put(r.Title, title);
              return image(r);
          };
    // In name order: another patient's report of the key, one without a key, one of another
    // exam, then Ana's under an old name, then another of hers.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/0 BIA.REP"),
                          report("BIA", "01/02/1960", "140912103000LOCAL01", "BIA'S")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/1 NO KEY.REP"),
                          report("ANA", "01/02/1960", "", "NO KEY")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/2 OTHER EXAM.REP"),
                          report("ANA", "01/02/1960", "140912103001LOCAL01", "OTHER EXAM")));
    // Same name and same key, but born a day later: the birth date alone must rule this file out.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/3 OTHER BIRTH.REP"),
                          report("ANA", "02/02/1960", "140912103000LOCAL01", "OTHER BIRTH")));
    // Matches although the name and key are in lower case and the birth date lacks its leading
    // zeros: "1/2/1960" counts as "01/02/1960".
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/A OLD NAME.REP"),
                          report("ana", "1/2/1960", "140912103000local01", "ANA'S")));
    // Also Ana's, but later in name order; its title would appear if the search went on after the
    // first match.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/B OTHER.rep"),
                          report("ANA", "01/02/1960", "140912103000LOCAL01", "LATER")));
    // Starts with the number of this exam but has another extension, so it must not be picked up.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/0000000077_ANA_x.TEP"), QByteArray(10, 'x')));

    QString error;
    EXPECT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Read)
        << error.toStdString();
    // The old name is kept. The rule doesn't switch to the name it would build for a new file.
    EXPECT_EQ(ReportFilePath, folder + QStringLiteral("/A OLD NAME.REP"));
    EXPECT_EQ(fieldView(ReportRecord.Title), "ANA'S");
}

// A store that already holds two patients' exams of one key in one folder: each exam's report
// road shows, and would write, only its own patient's report.
TEST_F(ReportRecordTest, FileRuleOfAMixedFolderGivesEachPatientOnlyTheirOwnReport)
{
    const QString folder = platform::fs::dataPath(QStringLiteral("EXAMES/140912103000LOCAL01-"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TReportRecord ana {};
    put(ana.PatientName, "ANA SOUZA");
    put(ana.BirthDate, "01/02/1960");
    put(ana.IdExame, "140912103000LOCAL01");
    put(ana.Conclusions, "Ana's findings");
    const QString anaPath
        = folder + QStringLiteral("/0000000077_ANA SOUZA_140912103000LOCAL01.REP");
    ASSERT_TRUE(writeFile(anaPath, image(ana)));
    // A link and a folder of the report mask are never a report.
    ASSERT_TRUE(QFile::link(anaPath, folder + QStringLiteral("/0 LINK.REP")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/0 FOLDER.REP")));

    struct Exam
    {
        const char *patient;
        const char *birth;
        const char *number;
        reports::ReportFileRule rule;
        const char *file;
        const char *conclusions;
    };
    // All three exams share one key and so one folder. Bia has no report there and gets a new name
    // with an empty record; Ana gets her own file.
    const Exam exams[] = {
        {"BIA ROCHA", "03/04/1970", "78", reports::ReportFileRule::Named,
         "0000000078_BIA ROCHA_140912103000LOCAL01.REP", ""},
        {"ANA SOUZA", "01/02/1960", "77", reports::ReportFileRule::Read,
         "0000000077_ANA SOUZA_140912103000LOCAL01.REP", "Ana's findings"},
        // Ana's namesake of another birth date would take the name of Ana's file: refused.
        {"ANA SOUZA", "09/09/1999", "77", reports::ReportFileRule::Unsafe, "", ""},
    };
    for (const Exam &e : exams) {
        SCOPED_TRACE(e.patient + std::string(" ") + e.birth);
        ExamHeader = {};
        ReportRecord = {};
        // A marker value, so the refused case can show that the path was left untouched.
        ReportFilePath = QStringLiteral("before");
        put(ExamHeader.PatientName, e.patient);
        put(ExamHeader.BirthDate, e.birth);
        put(ExamHeader.ExamNumber, e.number);
        put(ExamHeader.IdExame, "140912103000LOCAL01");
        QString error;
        EXPECT_EQ(reports::applyReportFileRule(&error), e.rule) << error.toStdString();
        if (e.rule == reports::ReportFileRule::Unsafe) {
            // The message is Portuguese for "another patient"; the user must be told why the
            // report is refused.
            EXPECT_TRUE(error.contains(QStringLiteral("outro paciente"))) << error.toStdString();
            EXPECT_EQ(ReportFilePath, QStringLiteral("before"));
            continue;
        }
        EXPECT_EQ(ReportFilePath, folder + u'/' + QString::fromLatin1(e.file));
        EXPECT_EQ(fieldView(ReportRecord.Conclusions), e.conclusions);
    }
    // None of the three runs may have changed Ana's file on disk.
    EXPECT_EQ(testsupport::readFile(anaPath), image(ana));
}

TEST_F(ReportRecordTest, FileRuleNamesANewFileAndMakesTheFolder)
{
    put(ExamHeader.ExamNumber, "12/3");
    put(ExamHeader.PatientName, "ANA");
    put(ExamHeader.IdExame, "140912103000LOCAL01");
    put(ReportRecord.Title, "IN MEMORY");
    // Naming a new file must not load or clear anything, so text typed before the first save
    // survives.
    const TReportRecord before = ReportRecord;

    QString error;
    EXPECT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Named);
    // The test doesn't create this folder itself; applying the rule has to do it.
    const QString folder = platform::fs::dataPath(QStringLiteral("EXAMES/140912103000LOCAL01-"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ReportFilePath, folder + QStringLiteral("/0000001203_ANA_140912103000LOCAL01.REP"));
    EXPECT_EQ(image(ReportRecord), image(before)) << "the record in memory stays unchanged";

    // A key that could leave the store changes nothing.
    ReportFilePath = QStringLiteral("kept");
    put(ExamHeader.IdExame, "../..");
    EXPECT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Unsafe);
    EXPECT_EQ(ReportFilePath, QStringLiteral("kept"));
}

TEST_F(ReportRecordTest, FillFromHeaderOnlyWhenNeverFilled)
{
    TExamHeader &h = ExamHeader;
    put(h.PatientName, "ANA");
    put(h.Sex, "Feminino");
    put(h.Ident1, "ID1");
    put(h.BirthDate, "01/02/1960");
    put(h.IdExame, "140912103000LOCAL01");
    put(h.ExamNumber, "123");
    put(h.ExamDate, "120924");
    put(h.ExamTime, "10:30");
    put(h.Referrer, "DR X");
    put(h.AgeYears, "64");
    put(h.Pacemaker, "Sim");
    put(h.PacemakerType, "DDD");
    put(h.ImplantDate, "010120");
    put(h.ClinicalData, "dor\r\ntontura");
    put(h.Medications, "AAS");
    put(h.Responsible, "DR Y");
    put(h.ResponsibleRegistration, "CRM 1");
    // Flag and extra bytes have other names in the report: they arrive in RemoteReport and
    // ConcludedAt.
    h.ReportConcluded = 1;
    for (int i = 0; i < 6; ++i)
        h.ReportExtra[i] = uint8_t(10 + i);
    // Conclusions of a header from a file: no terminator inside the field.
    std::memset(h.Conclusions, 'c', sizeof h.Conclusions);
    // A title alone doesn't make the report count as filled, and the fill must not overwrite it.
    put(ReportRecord.Title, "TITLE KEPT");

    EXPECT_TRUE(FillReportFromHeader());
    const TReportRecord &r = ReportRecord;
    EXPECT_EQ(fieldView(r.PatientName), "ANA");
    EXPECT_EQ(fieldView(r.Sex), "Feminino");
    EXPECT_EQ(fieldView(r.Ident1), "ID1");
    EXPECT_EQ(fieldView(r.BirthDate), "01/02/1960");
    EXPECT_EQ(fieldView(r.IdExame), "140912103000LOCAL01");
    EXPECT_EQ(fieldView(r.ExamNumber), "123");
    EXPECT_EQ(fieldView(r.ExamDate), "120924");
    EXPECT_EQ(fieldView(r.ExamTime), "10:30");
    EXPECT_EQ(fieldView(r.Referrer), "DR X");
    EXPECT_EQ(fieldView(r.AgeYears), "64");
    EXPECT_EQ(fieldView(r.PacemakerType), "DDD");
    EXPECT_EQ(fieldView(r.ImplantDate), "010120");
    EXPECT_EQ(fieldView(r.ClinicalData), "dor\r\ntontura");
    EXPECT_EQ(fieldView(r.Medications), "AAS");
    EXPECT_EQ(fieldView(r.Responsible), "DR Y");
    EXPECT_EQ(fieldView(r.ResponsibleRegistration), "CRM 1");
    EXPECT_EQ(r.RemoteReport, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.ConcludedAt[i], 10 + i);
    // The copy stops at 471 characters although the source has no NUL, so it must be bounded by
    // the header's field. The report's own field, 1480 bytes wide, would have let it run on into
    // the header's next members.
    EXPECT_EQ(fieldView(r.Conclusions), std::string(471, 'c'));
    EXPECT_EQ(reinterpret_cast<const char *>(&ExamHeader)[698], '\0');
    EXPECT_EQ(fieldView(r.Title), "TITLE KEPT");

    // A filled report is left alone.
    const QByteArray filled = image(ReportRecord);
    // The changed name makes a second fill visible, and the refresh at the end uses it too.
    put(h.PatientName, "OTHER");
    EXPECT_FALSE(FillReportFromHeader());
    EXPECT_EQ(image(ReportRecord), filled);

    // The patient block follows the header whatever the report holds.
    reports::refreshReportPatientBlock();
    EXPECT_EQ(fieldView(ReportRecord.PatientName), "OTHER");
}

// Only the length counts: a single blank and a single NUL character are both text, while a null
// string and one of length zero are both empty.
TEST(ReportText, IsTextEmpty)
{
    const struct
    {
        QString text;
        bool empty;
    } cases[] = {
        {QString(), true},          {QStringLiteral(""), true},       {QStringLiteral(" "), false},
        {QString(QChar(0)), false}, {QStringLiteral("Laudo"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTextEmpty(c.text), c.empty) << c.text.toStdString();
}

TEST(ReportStretches, RowsFromTrechosUpToTenAndUntilANullTitle)
{
    // Declared before the cursor and therefore destroyed after it, so the folder is removed only
    // once the table object is gone.
    QTemporaryDir dir;
    platform::dbase::Cursor tb;
    store::setUpTrechos(tb);
    tb.setDatabaseFolder(dir.path());
    ASSERT_TRUE(tb.createTable()) << tb.lastError().toStdString();
    ASSERT_TRUE(tb.open()) << tb.lastError().toStdString();
    // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on, and the
    // row count checked below then reveals the missing row.
    auto addRow = [&](const QString &title, const QString &ps) {
        ASSERT_TRUE(tb.append());
        tb.setFieldText(QStringLiteral("TITULO"), title);
        tb.setFieldText(QStringLiteral("FC_MEDIA"), QStringLiteral("72"));
        tb.setFieldText(QStringLiteral("PS"), ps);
        tb.setFieldText(QStringLiteral("PD"), QStringLiteral("80"));
        tb.setFieldText(QStringLiteral("RITMO"), QStringLiteral("Sinusal ÂÇ"));
        tb.setFieldText(QStringLiteral("SEGMENTO_P"), QStringLiteral("100"));
        tb.setFieldText(QStringLiteral("SEGTO_PR"), QStringLiteral("160"));
        tb.setFieldText(QStringLiteral("SEGTO_QRS"), QStringLiteral("90"));
        tb.setFieldText(QStringLiteral("SEGTO_QT"), QStringLiteral("400"));
        tb.setFieldText(QStringLiteral("ANGULO_SAP"), QStringLiteral("+60"));
        tb.setFieldText(QStringLiteral("ANG_SAQRS"), QStringLiteral("-30"));
        tb.setFieldText(QStringLiteral("IdExame"), QStringLiteral("E1"));
        ASSERT_TRUE(tb.post()) << tb.lastError().toStdString();
    };
    tb.setIndexFieldNames(QString()); // file order
    // Twelve rows exceed the limit of ten by two. Titles are cut to 25 characters because Title
    // has 26 bytes with its NUL; those of rows 0 to 9 are 24 long and stay whole. Row 3 gets a
    // null string for PS, to be stored as a null column.
    for (int i = 0; i < 12; ++i)
        addRow(QStringLiteral("ECG %1 TITULO LONGO DE 25").arg(i).left(25),
               i == 3 ? QString() : QStringLiteral("120"));

    // Fills the rows with non-zero bytes, so an empty systolic value in row 3 proves that loading
    // clears the field and doesn't just skip it.
    std::memset(ReportRecord.Stretches, 0x7F, sizeof ReportRecord.Stretches);
    reports::loadReportStretches(tb);
    ASSERT_EQ(ReportRecord.StretchCount, 10);
    const ReportStretchRow &row = ReportRecord.Stretches[3];
    EXPECT_EQ(fieldView(row.Title), "ECG 3 TITULO LONGO DE 25");
    EXPECT_EQ(fieldView(row.SystolicPressure), "") << "a null column leaves its field empty";
    // In code page 1252 the two accented capitals are the single bytes C2 and C7.
    EXPECT_EQ(fieldView(row.Rhythm), "Sinusal \xC2\xC7");
    EXPECT_EQ(fieldView(row.HeartRate), "72");
    EXPECT_EQ(fieldView(row.DiastolicPressure), "80");
    EXPECT_EQ(fieldView(row.PDuration), "100");
    EXPECT_EQ(fieldView(row.PRInterval), "160");
    EXPECT_EQ(fieldView(row.QRSDuration), "90");
    EXPECT_EQ(fieldView(row.QTInterval), "400");
    EXPECT_EQ(fieldView(row.AxisP), "+60");
    EXPECT_EQ(fieldView(row.AxisQRS), "-30");
    EXPECT_EQ(fieldView(ReportRecord.Stretches[9].Title), "ECG 9 TITULO LONGO DE 25");

    // A row without title ends the table.
    ASSERT_TRUE(tb.moveToRow(2));
    ASSERT_TRUE(tb.edit());
    tb.setNull(QStringLiteral("TITULO"));
    ASSERT_TRUE(tb.post());
    reports::loadReportStretches(tb);
    EXPECT_EQ(ReportRecord.StretchCount, 2);
}
