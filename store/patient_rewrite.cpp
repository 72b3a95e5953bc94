/*
 * Carries a changed patient entry into the headers of files already in the exam store. A walk over
 * the exam rows turns folder and file names from the tables into checked paths, and each resolved
 * path goes to a single-file rewrite that reads the whole file, patches the header in memory and
 * writes the file back. A file that is skipped or fails is tallied and the walk goes on; a
 * question answered No ends it. Both cursors are moved by the walk and are not put back.
 */
#include "store/patient_rewrite.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "store/date_checks.h"
#include "store/exam_report.h"
#include "store/stretch_file.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

using platform::dbase::Cursor;

namespace store {

namespace {

// One name from data inside dir: checked, then the existing entry of any letter case.
std::optional<QString> joinInside(const QString &dir, const QString &name)
{
    // When nothing on disk matches, the joined path is still returned, so a missing file shows up
    // later as an unsuccessful read and not as a bad name.
    const auto joined = platform::fs::checkedJoin(dir, name);
    if (!joined)
        return std::nullopt;
    if (const auto existing = platform::fs::findExisting(dir, QFileInfo(*joined).fileName()))
        return existing;
    return joined;
}

// Steps over the rows a cursor presents, from the first, calling visit on those that pass;
// visit returns false to stop.
template<typename Pass, typename Visit>
void forEachRow(Cursor &cursor, Pass pass, Visit visit)
{
    // The walk depends on the cursor's position, so visit must not move this cursor. Nested walks
    // are possible because the inner one steps over a different table.
    if (!cursor.first() || cursor.isEmpty())
        return;
    while (true) {
        if (pass() && !visit())
            return;
        if (!cursor.next() || cursor.eof())
            return;
    }
}

} // namespace

bool hasHeaderFileSize(qint64 size, qsizetype offset)
{
    if (offset == RecordingHeaderOffset)
        return size == qint64(ExamHeaderSize);
    return size == StretchFileSize || size == OldStretchFileSize;
}

std::optional<QString> recordingHeaderPath(const QString &examDir, const QString &dirGrava)
{
    // The folder is resolved first, so the file name is looked up in the folder as it is really
    // spelled on disk.
    const auto folder = joinInside(examDir, dirGrava);
    if (!folder)
        return std::nullopt;
    return joinInside(*folder, QString::fromLatin1(RecordingHeaderFileName));
}

std::optional<QString> storeFilePath(const QString &examDir, const QString &arquivo)
{
    // Empty parts are kept by the split: "A\\\\B" with two separators in a row gives "A", "" and
    // "B", and the empty part is then put to the checked join like the others.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = arquivo.split(separators);
    if (arquivo.isEmpty() || parts.isEmpty())
        return std::nullopt;
    // Each part is joined to the path found so far, so a difference in letter case is settled
    // level by level.
    QString path = examDir;
    for (const QString &part : parts) {
        const auto next = joinInside(path, part);
        if (!next)
            return std::nullopt;
        path = *next;
    }
    return path;
}

RewriteResult rewritePatientInFile(const QString &path, qsizetype offset, const PatientEntry &entry,
                                   TExamHeader *written, QString *error, qint32 patient)
{
    // Only a file of its kind's size is read and written again whole: anything else (a huge or
    // sparse file put in its place) is no header file of ours.
    const QFileInfo info(path);
    // A path that is no existing file passes this test and is turned away by the read below,
    // without a log line.
    if (info.isFile() && !hasHeaderFileSize(info.size(), offset)) {
        qWarning("%s: %lld bytes, not the size of a recording header or stretch file; its "
                 "patient data is not rewritten",
                 qUtf8Printable(path), static_cast<long long>(info.size()));
        return RewriteResult::Skipped;
    }
    QString why;
    auto data = platform::fs::readWholeFile(path, &why);
    // The size is tested again on the bytes actually read, since the file can change after the
    // first look. With offset 4 and a header of 1812 bytes, at least 1816 bytes are needed for the
    // copy to stay in bounds.
    if (!data || offset < 0 || data->size() < offset + qsizetype(ExamHeaderSize))
        return RewriteResult::Skipped;
    TExamHeader header;
    std::memcpy(&header, data->constData() + offset, ExamHeaderSize);
    // Taken before the entry is stored, because the entry overwrites the name and birth date
    // compared below.
    ExamPerson before = examPersonOf(header);
    (void)storePatientEntry(entry, header); // the entry passed the form's checks already
    // Must follow the entry, whose birth date may differ from the one the old age was worked out
    // from.
    ComputeAgeAtExam(header);
    // The person the exam was sent as is kept beside it before the header forgets it: a centre
    // still signs its report for that person.
    if (patient != 0 && !samePerson(before, examPersonOf(header))) {
        const QString folder = QFileInfo(path).absolutePath();
        // A header without an exam identifier gets the key derived from the name of the folder
        // that holds the file.
        if (before.idExame.isEmpty())
            before.idExame = platform::bytes::toCp1252(ExamFolderKey(QFileInfo(folder).fileName()));
        QString notKept;
        // Keeping comes before the write: once the header is replaced, the file no longer tells
        // who the earlier person was. If the write then fails, the kept person stays recorded.
        if (!keepSentAsPerson(folder, patient, before, &notKept)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(path, notKept);
            return RewriteResult::Failed;
        }
    }
    std::memcpy(data->data() + offset, &header, ExamHeaderSize);
    if (!platform::fs::atomicWriteFile(path, *data, error))
        return RewriteResult::Failed;
    if (written)
        *written = header;
    return RewriteResult::Rewritten;
}

EarlierExamsResult rewriteEarlierExams(Cursor &tbExames, Cursor &tbTrechos, qint32 idPaciente,
                                       const QString &examDir, const PatientEntry &entry,
                                       const RewriteQuestions &questions)
{
    EarlierExamsResult result;
    const QString idField = QStringLiteral("IdPaciente");
    // A null patient number reads as -1, so such a row does not match a real patient.
    auto ownExam = [&] { return tbExames.fieldInt(idField).value_or(-1) == idPaciente; };

    // Counting takes a pass of its own so that the question comes before any file is touched. 10
    // exams go ahead unasked, 11 ask; without a callback the answer counts as yes.
    int examCount = 0;
    forEachRow(tbExames, ownExam, [&] {
        ++examCount;
        return true;
    });
    if (examCount > 10 && questions.manyExams && !questions.manyExams(examCount)) {
        result.aborted = true;
        return result;
    }

    auto rewrite = [&](const std::optional<QString> &path, qsizetype offset) {
        if (!path) {
            ++result.skipped;
            return;
        }
        QString error;
        TExamHeader header;
        switch (rewritePatientInFile(*path, offset, entry, &header, &error, idPaciente)) {
        case RewriteResult::Rewritten:
            ++result.rewritten;
            result.last = header;
            result.haveLast = true;
            break;
        case RewriteResult::Skipped:
            ++result.skipped;
            break;
        case RewriteResult::Failed:
            result.failures.append(error);
            break;
        }
    };

    forEachRow(tbExames, ownExam, [&] {
        // An exam with no recording folder is not counted as skipped; its stretches are still
        // handled.
        if (!tbExames.isNull(QStringLiteral("DIRGRAVA")))
            rewrite(recordingHeaderPath(examDir, tbExames.fieldText(QStringLiteral("DIRGRAVA"))),
                    RecordingHeaderOffset);
        const QString idExame = tbExames.fieldText(QStringLiteral("IdExame"));
        auto ownStretch = [&] { return tbTrechos.fieldText(QStringLiteral("IdExame")) == idExame; };
        int stretchCount = 0;
        forEachRow(tbTrechos, ownStretch, [&] {
            ++stretchCount;
            return true;
        });
        // By now this exam's recording header may already be rewritten. Returning false stops the
        // outer walk too, so later exams are left as they are.
        if (stretchCount > 10 && questions.manyStretches
            && !questions.manyStretches(stretchCount)) {
            result.aborted = true;
            return false;
        }
        forEachRow(tbTrechos, ownStretch, [&] {
            rewrite(storeFilePath(examDir, tbTrechos.fieldText(QStringLiteral("Arquivo"))),
                    StretchFileHeaderOffset);
            return true;
        });
        return true;
    });
    return result;
}

} // namespace store
