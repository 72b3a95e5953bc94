#pragma once

#include "store/exam_header.h"
#include "store/patient_entry.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform::dbase {
class Cursor;
}

// Bringing the patient block of a patient's stored exam headers into line with the patient
// form: the recording header "CAD01GC.ASC" of each exam's recording folder (header at offset 0)
// and each stretch file of the exam (header at offset 4). Paths come from table rows, so every
// part goes through the checked join inside the exam store; a row that would leave it is
// skipped. Each file is rewritten whole and atomically: a failed write leaves the old file.
namespace store {

inline constexpr const char *RecordingHeaderFileName = "CAD01GC.ASC";
inline constexpr qsizetype RecordingHeaderOffset = 0;
inline constexpr qsizetype StretchFileHeaderOffset = 4;

/// The recording header of the folder DIRGRAVA inside the exam store (the names found ignoring
/// case); nullopt when the name is not a plain folder name.
std::optional<QString> recordingHeaderPath(const QString &examDir, const QString &dirGrava);

/// The stretch file named by Arquivo ("folder\file", relative to the exam store): each part,
/// split at "\" or "/", joined through the checked join and found ignoring case; nullopt when a
/// part is empty, "." or "..", or the path would leave the store.
std::optional<QString> storeFilePath(const QString &examDir, const QString &arquivo);

/// True when size is that of a file with its header at offset: 1812 bytes for a recording
/// header (offset 0), either stretch kind's size for a stretch file (offset 4).
bool hasHeaderFileSize(qint64 size, qsizetype offset);

enum class RewriteResult {
    Rewritten,
    Skipped, // missing or unreadable (passed over silently), or not of its kind's size (logged)
    Failed, // read, but the new image could not be written; the file is as it was
};

/// Replaces the patient block of the header at offset in the file with the entry (the same
/// copies as the patient form, identifiers without a label keep the file's values) and
/// recomputes AgeYears at that exam's date; every other byte stays. written receives the new
/// header when the file was rewritten. With patient set (the row whose exam the file is), a
/// person the rewrite replaces (another name or birth date) is kept first in the folder's
/// SentAsPersonsFile (keepSentAsPerson); when that fails the file is not rewritten (Failed).
RewriteResult rewritePatientInFile(const QString &path, qsizetype offset, const PatientEntry &entry,
                                   TExamHeader *written = nullptr, QString *error = nullptr,
                                   qint32 patient = 0);

/// Questions of the rewrite: true to go on.
struct RewriteQuestions
{
    std::function<bool(int examCount)> manyExams; // asked when the patient has more than 10
    std::function<bool(int stretchCount)> manyStretches; // for an exam with more than 10
};

struct EarlierExamsResult
{
    bool aborted = false; // a question was answered No; what was rewritten stays
    int rewritten = 0;
    int skipped = 0; // files missing or short, and rows naming paths outside the store
    QStringList failures; // "file: reason" of each file that could not be written
    bool haveLast = false;
    TExamHeader last {}; // the header of the last file rewritten
};

/// Walks the exam rows that tbExames presents (only those of patient idPaciente) and, for
/// each, its recording header (DIRGRAVA) and the stretch rows that tbTrechos presents for it
/// (Arquivo), rewriting each file's patient block and keeping the persons it replaces for
/// idPaciente (rewritePatientInFile). tbTrechos is expected to be the detail of
/// tbExames; rows of another exam are passed over.
EarlierExamsResult rewriteEarlierExams(platform::dbase::Cursor &tbExames,
                                       platform::dbase::Cursor &tbTrechos, qint32 idPaciente,
                                       const QString &examDir, const PatientEntry &entry,
                                       const RewriteQuestions &questions);

} // namespace store
