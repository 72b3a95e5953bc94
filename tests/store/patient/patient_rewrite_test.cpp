// The rewrite of the patient block in the stored headers of a patient's exams, on a small
// fixture store: recording headers and stretch files, a row of another patient, rows whose
// paths leave the store, short files and a failing write.
#include "store/patient_rewrite.h"

#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/exam_report.h"
#include "store/stretch_file.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::bytes::fieldView;
using platform::bytes::setField;
using platform::dbase::Cursor;

namespace {

// Exam keys that the tests also use as folder names in the store. ExamOther belongs to a second
// patient in the test that uses it.
const char *const ExamA = "130814080509LOCAL001";
const char *const ExamB = "130901100000LOCAL001";
const char *const ExamOther = "130902100000LOCAL001";

// A header image with every byte set from a pattern, and a real exam date.
TExamHeader patternHeader(int seed)
{
    TExamHeader h;
    auto *raw = reinterpret_cast<uint8_t *>(&h);
    // The values run from 1 to 251, so no zero byte occurs and the text fields have no terminator.
    // With seed 1 the first byte is 13 + 1 = 14, and byte 34 gives 251 % 251 + 1 = 1. The seed
    // shifts the pattern, so two files do not share a header by chance.
    for (std::size_t i = 0; i < ExamHeaderSize; ++i)
        raw[i] = uint8_t((i * 7 + std::size_t(seed) * 13) % 251 + 1);
    // Set after the pattern, which would otherwise overwrite it; the age can only be computed from
    // a readable exam date.
    setField(h.ExamDate, "140813");
    return h;
}

// The samples after the header of a stretch file of each kind.
constexpr qsizetype StretchTail = store::StretchFileSize - store::StretchSamplesOffset;
// The old kind has the same start and header and differs in the length of its samples.
constexpr qsizetype OldStretchTail = store::OldStretchFileSize - store::StretchSamplesOffset;

// Builds a whole file: offset filler bytes, the header, then tail sample bytes counting from 0 to
// 96 over and over. The tests pass offset 4 for a stretch file and 0 for a recording header. A
// tail of 0 leaves the file ending with the header.
QByteArray fileImage(const TExamHeader &h, qsizetype offset, qsizetype tail)
{
    QByteArray bytes(offset, '\xEC');
    bytes.append(reinterpret_cast<const char *>(&h), qsizetype(ExamHeaderSize));
    for (qsizetype i = 0; i < tail; ++i)
        bytes.append(char(i % 97));
    return bytes;
}

// The patient data to be written into the stored headers. Only the first identifier is marked as
// shown, so the other two must keep what each file has.
store::PatientEntry newPatientBlock()
{
    store::PatientEntry e;
    e.name = QStringLiteral("MARIA APARECIDA SOUZA");
    e.surname = QStringLiteral("SOUZA");
    e.sex = QStringLiteral("Feminino");
    // One day after the exam's day of the year: on 14/08/2013 the patient is still 42, while a
    // plain subtraction of years would give 43.
    e.birthDate = QStringLiteral("15/08/1970");
    e.registrationDate = QStringLiteral("01/02/13");
    e.city = QStringLiteral("Santos");
    e.ident[0] = QStringLiteral("P-77");
    e.identShown[0] = true;
    return e;
}

// Fields the rewrite may change: the patient block and the age.
std::set<std::string> patientFields()
{
    // AgeYears is not part of the patient block but follows from the birth date. AgeMonths is
    // absent, so a change to it fails the test.
    return {"PatientName",
            "Sex",
            "Ident1",
            "Ident2",
            "Ident3",
            "RG",
            "CPF",
            "Surname",
            "BirthDate",
            "MaritalStatus",
            "Profession",
            "Address",
            "AddressComplement",
            "District",
            "City",
            "State",
            "PostalCode",
            "HomePhone",
            "WorkPhone",
            "Email",
            "RegistrationDate",
            "AgeYears"};
}

// The names of the header fields in which two images differ.
std::set<std::string> changedFields(const QByteArray &before, const QByteArray &after,
                                    qsizetype offset)
{
    std::set<std::string> names;
    // Compares raw bytes field by field, so leftovers behind a terminator count as a change too.
    // The offset is where the header starts in the file, and f.offset counts from there.
    for (const store::HeaderField &f : store::examHeaderFields()) {
        if (std::memcmp(before.constData() + offset + qsizetype(f.offset),
                        after.constData() + offset + qsizetype(f.offset), f.size)
            != 0)
            names.insert(f.name);
    }
    return names;
}

// A store on disk with its two tables: the exam files go under EXAMES and the tables under DADOS.
// The folder is the first member, so it is destroyed last, after the cursors.
struct Store
{
    QTemporaryDir root;
    QString examDir, dbDir;
    Cursor tbExames, tbTrechos;

    Store()
    {
        examDir = root.filePath(QStringLiteral("EXAMES"));
        dbDir = root.filePath(QStringLiteral("DADOS"));
        QDir().mkpath(examDir);
        QDir().mkpath(dbDir);
        // The definitions come first, as createTable builds the files from them.
        store::setUpExames(tbExames);
        store::setUpTrechos(tbTrechos);
        for (Cursor *c : {&tbExames, &tbTrechos}) {
            c->setDatabaseFolder(dbDir);
            EXPECT_TRUE(c->createTable()) << c->lastError().toStdString();
            EXPECT_TRUE(c->open()) << c->lastError().toStdString();
        }
    }

    // Adds an exam row. A null dirGrava leaves the column unset, which is how the tests describe
    // an exam without a recording folder.
    void exam(const char *id, qint64 patient, const char *dirGrava)
    {
        ASSERT_TRUE(tbExames.append());
        tbExames.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(id));
        tbExames.setFieldInt(QStringLiteral("IdPaciente"), patient);
        if (dirGrava)
            tbExames.setFieldText(QStringLiteral("DIRGRAVA"), QString::fromLatin1(dirGrava));
        ASSERT_TRUE(tbExames.post()) << tbExames.lastError().toStdString();
    }

    // Arquivo is a path relative to the exam folder; the tests write it with backslashes, as the
    // rows under test have it.
    void stretch(const char *id, const QString &arquivo)
    {
        ASSERT_TRUE(tbTrechos.append());
        tbTrechos.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(id));
        tbTrechos.setFieldText(QStringLiteral("Arquivo"), arquivo);
        ASSERT_TRUE(tbTrechos.post()) << tbTrechos.lastError().toStdString();
    }

    // Writes a file below the exam folder and returns its full path. The subfolders are created
    // first, because writing the file needs them.
    QString put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = QDir(examDir).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }

    // Makes the stretches follow the current exam through IdExame, which the rewrite relies on to
    // find the stretches of each exam. The tests call it after their last row has been added.
    void link() { ASSERT_TRUE(tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame"))); }
};

} // namespace

TEST(PatientRewrite, PathsFromRowsStayInsideTheStore)
{
    QTemporaryDir dir;
    // The variable does not get in the way of the namespace of the same name: what stands before
    // :: is looked up among namespaces and types only.
    const QString store = dir.filePath(QStringLiteral("EXAMES"));
    QDir().mkpath(store + QStringLiteral("/FOLDER"));
    ASSERT_TRUE(testsupport::writeFile(store + QStringLiteral("/FOLDER/FILE.TEP"), "x"));
    // The row's spelling serves only for the search; the path returned carries the names as they
    // are on disk, which matters on a case-sensitive file system.
    EXPECT_EQ(store::storeFilePath(store, QStringLiteral("folder\\file.tep")),
              store + QStringLiteral("/FOLDER/FILE.TEP"))
        << "found ignoring case";
    EXPECT_EQ(store::storeFilePath(store, QStringLiteral("FOLDER/FILE.TEP")),
              store + QStringLiteral("/FOLDER/FILE.TEP"));
    // Refused are parent steps, absolute paths of either style, a drive letter, an empty part
    // between two separators, a lone dot as a part, and the empty path. The answer is then no path
    // at all, not a shortened one.
    for (const char *bad : {"..\\x.TEP", "FOLDER\\..\\..\\x.TEP", "\\etc\\passwd", "/etc/passwd",
                            "C:\\x.TEP", "FOLDER\\\\x.TEP", "", "FOLDER\\.", "."})
        EXPECT_EQ(store::storeFilePath(store, QString::fromLatin1(bad)), std::nullopt) << bad;
    // Only the folder has to be there: CAD01GC.ASC was not created, and its path is returned all
    // the same.
    EXPECT_EQ(store::recordingHeaderPath(store, QStringLiteral("folder")),
              store + QStringLiteral("/FOLDER/CAD01GC.ASC"));
    EXPECT_EQ(store::recordingHeaderPath(store, QStringLiteral("..")), std::nullopt);
    // A recording folder is a single name, so even a path that stays below the store is refused
    // here.
    EXPECT_EQ(store::recordingHeaderPath(store, QStringLiteral("a/b")), std::nullopt);
}

// Runs one rewrite over a mixed store, then compares the files three ways: which header fields
// changed, whether the bytes around the header are intact, and whether the result equals an image
// computed here.
TEST(PatientRewrite, OnlyThePatientBlockAndTheAgeChange)
{
    Store s;
    const store::PatientEntry entry = newPatientBlock();
    // Exam A: a recording and three stretches (one under another letter case, one outside the
    // store, one too short); exam B: one old-kind stretch, no recording; another patient's exam.
    const QByteArray recording = fileImage(patternHeader(1), 0, 0);
    const QByteArray stretch1 = fileImage(patternHeader(2), 4, StretchTail);
    QByteArray oldKind = fileImage(patternHeader(3), 4, OldStretchTail);
    // Gives the old kind a tag of its own, so the check on the leading bytes would notice one
    // kind's tag being written over the other's.
    oldKind[0] = '\xFE';
    // Cut to 1000 bytes, which fits no kind of stretch file, so it must be skipped.
    const QByteArray shortFile = fileImage(patternHeader(4), 4, 0).left(1000);
    const QByteArray other = fileImage(patternHeader(5), 0, 0);
    const QString pRecording = s.put(QStringLiteral("%1/CAD01GC.ASC").arg(ExamA), recording);
    const QString pStretch1
        = s.put(QStringLiteral("%1/0000000130_MARIA_T_1.TEP").arg(ExamA), stretch1);
    const QString pShort = s.put(QStringLiteral("%1/SHORT.TEP").arg(ExamA), shortFile);
    const QString pOld = s.put(QStringLiteral("%1/OLD.TEP").arg(ExamB), oldKind);
    const QString pOther = s.put(QStringLiteral("%1/CAD01GC.ASC").arg(ExamOther), other);
    const QString outside = s.root.filePath(QStringLiteral("OUTSIDE.TEP"));
    ASSERT_TRUE(testsupport::writeFile(outside, stretch1));
    s.exam(ExamA, 1, ExamA);
    s.exam(ExamB, 1, nullptr);
    s.exam(ExamOther, 2, ExamOther);
    s.exam("130903100000LOCAL001", 1, "130903100000LOCAL001"); // a recording folder that is gone
    // In lower case, while the file on disk has capitals.
    s.stretch(ExamA, QStringLiteral("%1\\0000000130_maria_t_1.tep").arg(ExamA));
    s.stretch(ExamA, QStringLiteral("..\\OUTSIDE.TEP"));
    s.stretch(ExamA, QStringLiteral("%1\\SHORT.TEP").arg(ExamA));
    s.stretch(ExamB, QStringLiteral("%1\\OLD.TEP").arg(ExamB));
    // Belongs to patient 2, whose exams are passed over altogether, so this row does not even add
    // to the skipped count.
    s.stretch(ExamOther, QStringLiteral("%1\\..\\%2\\CAD01GC.ASC").arg(ExamOther, ExamA));
    s.link();

    int asked = 0;
    store::RewriteQuestions questions;
    // The comma counts the call and then answers yes, so a question asked by mistake would not
    // stop the rewrite but would show up in the count.
    questions.manyExams = [&asked](int) { return ++asked, true; };
    questions.manyStretches = [&asked](int) { return ++asked, true; };
    const store::EarlierExamsResult result
        = store::rewriteEarlierExams(s.tbExames, s.tbTrechos, 1, s.examDir, entry, questions);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(asked, 0) << "three exams and three stretches ask nothing";
    // The recording and first stretch of exam A, and the old-kind stretch of exam B.
    EXPECT_EQ(result.rewritten, 3);
    EXPECT_EQ(result.skipped, 3); // the row leaving the store, the short file, the missing folder
    EXPECT_TRUE(result.failures.isEmpty());

    const struct
    {
        QString path;
        QByteArray before;
        // Where the header starts: behind the four leading bytes in a stretch file, at once in a
        // recording.
        qsizetype offset;
    } rewritten[] = {{pRecording, recording, 0}, {pStretch1, stretch1, 4}, {pOld, oldKind, 4}};
    for (const auto &f : rewritten) {
        SCOPED_TRACE(f.path.toStdString());
        const QByteArray after = testsupport::readFile(f.path);
        ASSERT_EQ(after.size(), f.before.size());
        // The allowed list is an upper bound. Whether the right values arrived is tested below, by
        // the single fields and by the full image.
        for (const std::string &name : changedFields(f.before, after, f.offset))
            EXPECT_TRUE(patientFields().count(name)) << name << " changed";
        EXPECT_EQ(after.left(f.offset), f.before.left(f.offset)) << "the kind tag";
        EXPECT_EQ(after.mid(f.offset + qsizetype(ExamHeaderSize)),
                  f.before.mid(f.offset + qsizetype(ExamHeaderSize)))
            << "the samples";
        TExamHeader h;
        // Copied out rather than read in place, so the header needs no particular alignment within
        // the file.
        std::memcpy(&h, after.constData() + f.offset, ExamHeaderSize);
        EXPECT_EQ(fieldView(h.PatientName), "MARIA APARECIDA SOUZA");
        EXPECT_EQ(fieldView(h.BirthDate), "15/08/1970");
        EXPECT_EQ(fieldView(h.RegistrationDate), "01/02/13");
        EXPECT_EQ(fieldView(h.Ident1), "P-77");
        EXPECT_EQ(fieldView(h.City), "Santos");
        EXPECT_EQ(fieldView(h.Email), "");
        EXPECT_EQ(fieldView(h.AgeYears), "42") << "age at the exam's date 14/08/2013";
        // The expected image: the original with exactly the entry's copies and the age.
        TExamHeader expected;
        std::memcpy(&expected, f.before.constData() + f.offset, ExamHeaderSize);
        (void)store::storePatientEntry(entry, expected);
        // Has to come after the entry is stored, because it uses the new birth date together with
        // the file's own exam date.
        ComputeAgeAtExam(expected);
        QByteArray expectedFile = f.before;
        std::memcpy(expectedFile.data() + f.offset, &expected, ExamHeaderSize);
        // An empty difference means the files are equal byte for byte; otherwise the text shows
        // where they part.
        EXPECT_EQ(testsupport::hexDiff(expectedFile, after), "");
    }
    EXPECT_EQ(testsupport::readFile(pShort), shortFile);
    EXPECT_EQ(testsupport::readFile(pOther), other) << "another patient's exam";
    EXPECT_EQ(testsupport::readFile(outside), stretch1) << "a path that leaves the store";
    // Tells that last was filled at all; without it the header behind it says nothing.
    ASSERT_TRUE(result.haveLast);
    EXPECT_EQ(fieldView(result.last.PatientName), "MARIA APARECIDA SOUZA");
}

TEST(PatientRewrite, QuestionsForManyExamsOrStretches)
{
    {
        Store s;
        // Two digits from 00 to 10 make eleven different keys. Three exams raised no question in
        // the test above.
        for (int i = 0; i < 11; ++i)
            s.exam(
                QStringLiteral("1308140805%1LOCAL001").arg(i, 2, 10, QLatin1Char('0')).toLatin1(),
                1, nullptr);
        s.exam("139999999999LOCAL001", 2, nullptr); // not counted: another patient
        s.link();
        int count = 0;
        store::RewriteQuestions q;
        // Notes the number it was given and answers no.
        q.manyExams = [&count](int n) { return count = n, false; };
        const auto r = store::rewriteEarlierExams(s.tbExames, s.tbTrechos, 1, s.examDir,
                                                  newPatientBlock(), q);
        EXPECT_EQ(count, 11);
        // The no stops the whole rewrite, and the caller learns it from this flag.
        EXPECT_TRUE(r.aborted);
    }
    {
        // An exam with 11 stretches: the second question; No keeps what was rewritten before.
        Store s;
        const QByteArray recording = fileImage(patternHeader(1), 0, 0);
        const QString path = s.put(QStringLiteral("%1/CAD01GC.ASC").arg(ExamA), recording);
        s.exam(ExamA, 1, ExamA);
        // The files S0 to S10 are not created. That does not matter, because the question comes
        // before the stretches are opened.
        for (int i = 0; i < 11; ++i)
            s.stretch(ExamA, QStringLiteral("%1\\S%2.TEP").arg(ExamA).arg(i));
        s.link();
        int count = 0;
        store::RewriteQuestions q;
        q.manyStretches = [&count](int n) { return count = n, false; };
        const auto r = store::rewriteEarlierExams(s.tbExames, s.tbTrechos, 1, s.examDir,
                                                  newPatientBlock(), q);
        EXPECT_EQ(count, 11);
        EXPECT_TRUE(r.aborted);
        // Within an exam the recording is rewritten before the stretches are asked about, and the
        // no does not undo it.
        EXPECT_EQ(r.rewritten, 1);
        EXPECT_NE(testsupport::readFile(path), recording);
    }
}

// Each rewrite that changes the person of an exam keeps the person it replaced beside the exam,
// for the reports a centre still signs for the exam as it was sent: A, then B, each once, with
// the patient of the row; a rewrite that keeps the person keeps nothing more.
TEST(PatientRewrite, EachRewriteKeepsThePersonItReplaced)
{
    Store s;
    // Zeroed instead of patterned, since the name and birth date have to be readable to be kept as
    // the replaced person.
    TExamHeader h {};
    setField(h.IdExame, ExamA);
    setField(h.PatientName, "MARIA SILVA");
    setField(h.BirthDate, "05/03/1950");
    setField(h.ExamDate, "140813");
    s.put(QStringLiteral("%1/CAD01GC.ASC").arg(ExamA),
          QByteArray(reinterpret_cast<const char *>(&h), sizeof h));
    // The same person as in the recording: two files are rewritten in each step, yet the person
    // must be kept once.
    s.put(QStringLiteral("%1/T.TEP").arg(ExamA), fileImage(h, 4, StretchTail));
    s.exam(ExamA, 7, ExamA);
    s.stretch(ExamA, QStringLiteral("%1\\T.TEP").arg(ExamA));
    s.link();
    const QString folder = QDir(s.examDir).filePath(QString::fromLatin1(ExamA));
    // Reads the kept persons from disk at each call and joins patient, name and birth date into
    // one line, such as "7 MARIA SILVA (05/03/1950)", so that a step can compare a plain list.
    const auto kept = [&] {
        QStringList persons;
        for (const store::SentAsPerson &p : store::sentAsPersons(folder, ExamA))
            persons << QStringLiteral("%1 %2 (%3)")
                           .arg(p.patient)
                           .arg(QString::fromLatin1(p.person.name),
                                QString::fromLatin1(p.person.birthDate));
        return persons;
    };
    store::PatientEntry b = newPatientBlock();
    b.name = QStringLiteral("MARIA DA SILVA");
    b.birthDate = QStringLiteral("05/03/1950");
    store::PatientEntry c = newPatientBlock();
    c.name = QStringLiteral("MARIA DA SILVA");
    // Only the birth date differs from B, which is enough to make it another person.
    c.birthDate = QStringLiteral("06/03/1950");
    store::PatientEntry cAgain = c;
    cAgain.city = QStringLiteral("Recife"); // the same person, another address
    // The steps build on one another: each starts from the files the previous one left, so their
    // order matters and the list of kept persons grows from one to two.
    const struct
    {
        const char *what;
        const store::PatientEntry *entry;
        QStringList kept;
    } steps[] = {
        {"A to B", &b, {"7 MARIA SILVA (05/03/1950)"}},
        {"B to C", &c, {"7 MARIA SILVA (05/03/1950)", "7 MARIA DA SILVA (05/03/1950)"}},
        {"C to C with another city",
         &cAgain,
         {"7 MARIA SILVA (05/03/1950)", "7 MARIA DA SILVA (05/03/1950)"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // No question handlers are passed; one exam with one stretch does not call for any.
        const auto r
            = store::rewriteEarlierExams(s.tbExames, s.tbTrechos, 7, s.examDir, *step.entry, {});
        // The files are rewritten in the last step too, where only the city differs; what stays
        // the same is the list of kept persons.
        EXPECT_EQ(r.rewritten, 2);
        EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join("\n").toStdString();
        EXPECT_EQ(kept(), step.kept);
    }
    // The file is no exam file: the recording, the stretch and it.
    EXPECT_EQ(
        QDir(folder).entryList(QDir::Files),
        (QStringList {QStringLiteral("CAD01GC.ASC"), QString::fromLatin1(store::SentAsPersonsFile),
                      QStringLiteral("T.TEP")}));
}

TEST(PatientRewrite, AFailedWriteIsReportedAndLeavesTheFile)
{
    Store s;
    const QByteArray stretch = fileImage(patternHeader(2), 4, StretchTail);
    const QString path = s.put(QStringLiteral("%1/T.TEP").arg(ExamA), stretch);
    s.exam(ExamA, 1, nullptr);
    s.stretch(ExamA, QStringLiteral("%1\\T.TEP").arg(ExamA));
    s.link();
    // Fails the rewrite once while writing and once at the rename, the step that would put the new
    // file in the old one's place.
    for (auto step : {platform::fs::WriteStep::Write, platform::fs::WriteStep::Rename}) {
        // The hook answers false for the step that is to fail and true for the others.
        platform::fs::setWriteFaultHook([step](platform::fs::WriteStep at) { return at != step; });
        const auto r = store::rewriteEarlierExams(s.tbExames, s.tbTrechos, 1, s.examDir,
                                                  newPatientBlock(), {});
        // Taken out before the checks: the hook belongs to the process, and an ASSERT that fails
        // with it in place would make later tests fail to write as well.
        platform::fs::setWriteFaultHook({});
        EXPECT_EQ(r.rewritten, 0);
        ASSERT_EQ(r.failures.size(), 1);
        EXPECT_TRUE(r.failures.first().contains(QStringLiteral("T.TEP")))
            << r.failures.first().toStdString();
        // A failed rewrite leaves the old file complete, because the new content does not touch it
        // before the rename.
        EXPECT_EQ(testsupport::readFile(path), stretch);
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
                  QStringList {QStringLiteral("T.TEP")})
            << "no temporary file left";
    }
}

namespace {

// Outside the test because Qt takes a plain function as message handler, which cannot capture a
// local list.
QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Other message types are dropped while this handler is installed.
    if (type == QtWarningMsg)
        warnings.append(text);
}

} // namespace

// A file put in a header file's place that is not of its kind's size (a 2 GB sparse ".TEP"
// above all) is neither read nor written: skipped, logged, left exactly as it was.
TEST(PatientRewrite, FilesOfAnotherSizeAreSkippedAndLogged)
{
    Store s;
    // Sizes that fit no kind: 2 << 30 is 2147483648 bytes, LONGER has one byte too many, BETWEEN
    // lies four bytes above the old kind, and the recording is one byte longer than its header.
    const struct
    {
        const char *name;
        qsizetype offset;
        qint64 size; // the file is sparse beyond its header
    } cases[] = {
        {"SPARSE.TEP", 4, qint64(2) << 30},
        {"LONGER.TEP", 4, store::StretchFileSize + 1},
        {"BETWEEN.TEP", 4, store::OldStretchFileSize + 4},
        {"CAD01GC.ASC", 0, qint64(ExamHeaderSize) + 1},
    };
    struct Made
    {
        QString path;
        // The state before the rewrite, to be compared with the state after it. The word struct is
        // needed because stat is also the name of a function.
        struct stat before;
    };
    std::vector<Made> made;
    for (const auto &c : cases) {
        const QString path = s.put(QStringLiteral("%1/%2").arg(ExamA, QLatin1String(c.name)),
                                   fileImage(patternHeader(6), c.offset, 0));
        // Extends the file to its size without writing data, so the 2 GB take almost no room on
        // disk. The header in front is complete, which leaves the size as the only reason to skip
        // the file.
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(c.size)), 0);
        struct stat st
        { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        made.push_back({path, st});
        // Offset 4 marks the stretch files, which need a row to be found. The recording is found
        // through the folder name in the exam row below.
        if (c.offset == 4)
            s.stretch(ExamA, QStringLiteral("%1\\%2").arg(ExamA, QLatin1String(c.name)));
    }
    s.exam(ExamA, 1, ExamA);
    s.link();
    // The list outlives a test, so it is emptied before the messages are collected.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    const auto r
        = store::rewriteEarlierExams(s.tbExames, s.tbTrechos, 1, s.examDir, newPatientBlock(), {});
    // Restored before the checks, so their own messages go the usual way and are not collected as
    // warnings.
    qInstallMessageHandler(previous);
    EXPECT_EQ(r.rewritten, 0);
    // Each of the files counts as skipped, not as a failure.
    EXPECT_EQ(r.skipped, int(std::size(cases)));
    EXPECT_TRUE(r.failures.isEmpty());
    for (const Made &m : made) {
        SCOPED_TRACE(m.path.toStdString());
        struct stat after
        { };
        ASSERT_EQ(::stat(QFile::encodeName(m.path).constData(), &after), 0);
        // A rewrite through a temporary file and a rename would give the path a new inode, even
        // with the same content.
        EXPECT_EQ(after.st_ino, m.before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_size, m.before.st_size);
        EXPECT_EQ(after.st_blocks, m.before.st_blocks) << "still sparse";
        // The nanoseconds are compared because a quick write could fall within the same second.
        EXPECT_EQ(after.st_mtim.tv_nsec, m.before.st_mtim.tv_nsec);
        // One warning for each file that names it, so a skipped file can be traced in the log
        // without being reported twice.
        EXPECT_EQ(warnings.filter(QFileInfo(m.path).fileName()).size(), 1)
            << warnings.join(u'\n').toStdString();
    }
}
