#pragma once

#include "store/writer_hooks.h"

#include <QString>

// Storing the capture on screen: the stretch file in the exam's folder of the exam store, its
// patient, exam and stretch rows, the outbox copy under automatic telemedicine; in network
// operation the fallback into "TEMPREDE" when the store cannot be written; when the rows cannot
// be written, the stretch travels to the inbox as a package for the inbox import. Works on the
// program-wide ExamHeader, SampleRing, WriteIndex, CursorPositions, StretchPath, CurrentPatientId
// and capture flags, and on ConfigRecord. User-interface thread; blocks it until done.
namespace store {

/// Results of SaveStretch.
enum StretchSaveResult : int {
    /// The file is at StretchPath, and the rows were written or the inbox road ran.
    StretchStored = 0,
    /// Local operation: the file could not be written (no message).
    StretchNotWritten = 1,
    /// Network operation: the file went to "TEMPREDE" or could be written nowhere; either
    /// operation: a table file is missing (the file is stored). A message was shown.
    StretchNotRegistered = 2,
};

/// Log files of the data root.
inline constexpr const char *NetworkFailureLog = "FALHAREDE.LOG";
inline constexpr const char *LocalFailureLog = "FALHALOCAL.LOG";

/// StretchPath as a host path, and set from one (Windows-1252 bytes, cut at 767).
QString stretchPathText();
void setStretchPath(const QString &path);

/// True when the capture on screen is to be named and registered as a new stretch: StretchPath
/// is empty, or CaptureSaved is 0 and the capture is a recording's (RecordingState not 0) or a
/// new exam's (ExamSource 0). Otherwise a save rewrites the file at StretchPath and its rows.
bool isNewCapture();

/// Stores the capture on screen (one try). Returns a StretchSaveResult.
int SaveStretch(const StoreTables &tables, const WriterHooks &hooks);

/// The one entry point of the capture page and the measurement window: SaveStretch up to three
/// times in local operation (a stored file must open again for reading), once in network
/// operation. After three failed tries: one "FALHALOCAL.LOG" line naming StretchPath, the
/// "Houve um erro neste exame." message in the language of the settings with the last try's
/// cause worded from its kind on a further line, CaptureSaved 1. Returns the last result.
int SaveStretchWithRetry(const StoreTables &tables, const WriterHooks &hooks);

} // namespace store
