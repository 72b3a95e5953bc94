#pragma once

#include "store/exam_header.h"
#include "store/writer_hooks.h"

#include <QString>

#include <functional>
#include <optional>

// Taking over what version 5 of the program left: the stretch files of one flat folder, each
// moved into its exam folder of the exam store with its free report (which lay beside the
// database), the recordings of the start folder's "GRAVACOES" renamed to their exam folder names
// and copied into the store, and everything registered in the (new, empty) tables. The patient
// of a file is found by name alone. Failures of one file are shown and logged in "FALHABD.LOG"
// and the walk goes on. User-interface thread.
namespace store {

struct Version5Places
{
    QString stretchDir; ///< the version-5 stretch folder ("*.TEP" directly in it)
    QString databaseDir; ///< where the free reports lie (the new tables' folder)
    QString recordingsDir; ///< the version-5 recordings ("GRAVACOES" of the start folder)
    QString storeDir; ///< the exam store (ConfigRecord.ExamDir, which the copies read too)
    bool network = false; ///< recordings pass through "TEMPREDE"
    /// Completing a conversion that did not finish: every stretch of the store's exam folders
    /// that this run did not register (those an earlier run moved there) is registered too.
    bool completing = false;
};

class NewTables;

struct Version5Hooks
{
    /// A message box with an OK button and no owner window.
    std::function<void(const QString &text, const QString &caption)> message;
    /// The counter after each counted file or entry.
    std::function<void(int count)> counted;
    std::function<void()> patientFilterSwitchedOff;
    /// The free report's file stem of a header (exam number prefix, name, IdExame).
    std::function<QString(const TExamHeader &header)> freeReportStem;
};

/// The three steps into the tables (open, empty, on the new database): the stretch step (each
/// "*.TEP" of stretchDir by name: unreadable or shorter than tag and header counted and left; of
/// neither kind, or naming no valid exam folder, logged "Falha ao converter BD : Arquivo
/// inválido" with its name and left uncounted; otherwise copied into its exam folder, deleted,
/// registered, its free report moved after it, counted; a failed registration is shown and
/// logged; a failed copy is logged and not registered, a source that cannot be read passed
/// over, any other copy failure (a full or failing store) stops the walk as a failed table
/// write does; the copy failures are told once, with their count and the log's name), the recording
/// step (every entry of recordingsDir counted, "." and ".." too; one with a readable header and a
/// name shorter than 20 characters renamed to its exam folder name and copied into the store,
/// directly or through "TEMPREDE"), when completing the registration of the store's other stretches
/// (as the stretch step registers them, uncounted), and the registration of every recording of the
/// store. Returns the final count; nullopt with error when the walk cannot start (its own
/// cursors do not open) or when a table write or a copy failed (a full disk): it stops there, and
/// its tables must not be put in place (the files it moved are in the store for the completion).
/// Begins the new tables of a conversion in places.databaseDir (NewTables::begin, the
/// conversion as maker), its staging folder recording the conversion's places: the version-5
/// stretch folder, the recordings folder and the exam store (each empty when it was no folder
/// at the start). When an earlier conversion of that folder did not finish, it is completed:
/// completing set, and the three places become those it recorded (as they are, when it recorded
/// none). False with error when begin() refuses (heldElsewhere as there), or when a recorded
/// place is no folder at this station (named in error; the leftover is kept for a station that
/// has it).
[[nodiscard]] bool BeginVersion5Conversion(NewTables &fresh, Version5Places &places, QString *error,
                                           bool *heldElsewhere);

[[nodiscard]] std::optional<int> ConvertVersion5(const Version5Places &places,
                                                 const StoreTables &tables,
                                                 const Version5Hooks &hooks, QString *error);

} // namespace store
