#pragma once

#include "store/exam_header.h"
#include "store/recording_registration.h"
#include "store/writer_hooks.h"

#include <QString>

#include <optional>
#include <vector>

// The recordings a station keeps in its local "GRAVACOES" that no exam row names: one cut
// short when the station stopped inside it (its end never wrote the block tables nor
// registered it), or the local copy of an exam removed at another station. At the start the
// user keeps each (registered as the end of a recording registers it) or discards it.
// User-interface thread.
namespace acquisition {

struct LeftRecording
{
    QString folderName; ///< GRAVACOES\folderName, the exam's ExamFolderName
    TExamHeader header; ///< its "CAD01GC.ASC", text fields ended within their widths
    bool cutShort = false; ///< "BLOCOGC.INT" is missing: the recording's end never ran
};

/// The folders of GRAVACOES that hold a whole recording header of their own exam (the header's
/// ExamFolderName is the folder's name, case ignored) and that no row of Exames names in
/// DIRGRAVA (trimmed, case ignored), in name order; a folder that waits in "TEMPREDE" for the
/// synchronisation is not among them. nullopt with error when Exames cannot be read: nothing
/// is offered then.
[[nodiscard]] std::optional<std::vector<LeftRecording>>
FindLeftRecordings(const store::StoreTables &tables, QString *error);

/// Gives a recording cut short the files only its end writes, so that it can be reviewed and
/// copied: every sample file grown with zeros to the whole pages of the longest, one block of
/// those pages, no marks, the mark texts of the settings. Nothing is shortened or removed, and
/// a recording whose end wrote its tables is left as it is. False with error.
[[nodiscard]] bool CompleteLeftRecording(const QString &folderName, QString *error);

struct KeptRecording
{
    store::RegistrationResult registration = store::RegistrationResult::NotCopied;
    qint32 idPaciente = 0; ///< the patient the exam's row went to (0: none written)
    QString error; ///< why the recording could not be completed (nothing registered then)
};

/// Keeps the left recording: completed, then registered as a recording's end registers it
/// (store::RegisterRecording) with its own header as the exam's, under the patient of the
/// header's name and birth date (appended when her row is gone). ExamHeader and
/// CurrentPatientId are given back as they were.
KeptRecording KeepLeftRecording(const LeftRecording &recording, const store::StoreTables &tables,
                                const store::WriterHooks &hooks);

/// Discards the left recording: its files and its folder in GRAVACOES, then the folder of the
/// same name in the exam store when it is empty (the key the exam claimed). True when the
/// local folder is gone.
bool DiscardLeftRecording(const QString &folderName);

} // namespace acquisition
