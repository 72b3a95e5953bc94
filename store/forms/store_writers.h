#pragma once

#include "store/fallback_sync.h"
#include "store/writer_hooks.h"

#include <QString>

// The store's writers as the program calls them: bound to its message boxes, the network notice
// frmAvisoRede, the wait cursor, the exchange's package steps and the patients page.

/// The hooks of the program: message boxes with an OK button and no owner, frmAvisoRede shown,
/// repainted and hidden and its bar pbGravaRede, the override wait cursor, a pause that keeps
/// the windows painted, the inbox packing ("OK.TXT", then a copy of the folder's files in
/// ExamFolderName.ZIP, published by PublishPackage), and the patients page's search edits
/// emptied when the patient filter goes off.
store::WriterHooks ProgramWriterHooks();

/// store::SaveStretch with the program's hooks.
int SaveStretch(const store::StoreTables &tables);
/// store::SaveStretchWithRetry with the program's hooks: what the capture page and the
/// measurement window call to store the capture on screen. In viewer mode it writes nothing
/// and returns StretchNotWritten.
int SaveStretchWithRetry(const store::StoreTables &tables);
/// The exam on screen stored something (a capture or a recording): a new exam's number
/// (ExamSource 0, not from a stretch file) becomes the last exam number and "SANEXAME.TXT" is
/// written at once, so no later road can propose it again. Viewer mode writes nothing.
void KeepStoredExamNumber();
/// store::RegisterRecording with the program's hooks; the caller shows frmAvisoRede around it
/// in network operation.
void RegisterRecording(const QString &folderName, const store::StoreTables &tables);

/// The report reader of the fallback synchronisation: the file read over ReportRecord; a file
/// shorter than a whole record leaves ReportRecord as it was and is refused.
store::FallbackReportReader ProgramFallbackReportReader();
/// store::SyncFallbackExams with the program's hooks and report reader.
[[nodiscard]] bool SyncFallbackExams(int argument, const store::StoreTables &tables, QString *error,
                                     QString *notMoved = nullptr);

/// The main window's tbPacientes, tbExames and tbTrechos (MainForm must exist).
store::StoreTables MainFormTables();
/// The same three entries on the main window's tables.
int SaveStretch();
int SaveStretchWithRetry();
void RegisterRecording(const QString &folderName);
