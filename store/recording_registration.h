#pragma once

#include "store/writer_hooks.h"

#include <QString>

// Bringing a finished recording into the exam store and the exam's row. User-interface thread.
namespace store {

enum class RegistrationResult {
    Registered, ///< in the exam store, DIRGRAVA of the exam's row names it
    NotCopied, ///< a copy into the store failed (message shown); no row
    KeptInFallback, ///< network operation: parked in "TEMPREDE" for the synchronisation
    NoTables, ///< Pacientes.dbf missing: the copies are made, no row
    TableFailed, ///< the table layer refused (message shown); the copies are made
};

/// Registers the recording folder GRAVACOES\folderName (the exam's ExamFolderName) of the exam
/// that ExamHeader describes. Network operation: copied into "TEMPREDE", then into the exam
/// store (the network notice's bar moves through hooks.networkProgress), and the "TEMPREDE"
/// copy deleted; a failed store copy leaves it there (text 433). Local operation: copied into
/// the exam store. Under automatic telemedicine also copied into the outbox; a failure there
/// is shown and the row is still written. Then, with the tables present (opened when closed):
/// IdExame built when empty (tail "-----"); the exam's row among CurrentPatientId's rows (any
/// patient's while that is 0) gets DIRGRAVA = folderName and nothing else; without one a new
/// exam row (ESTADO 2) is appended for the patient of FindOrAddPatient (current-exam form,
/// tbPacientes not moved). The local copy stays in GRAVACOES. ExamStored is set once a copy
/// (the store's, or the fallback store's) holds the recording.
RegistrationResult RegisterRecording(const QString &folderName, const StoreTables &tables,
                                     const WriterHooks &hooks);

} // namespace store
