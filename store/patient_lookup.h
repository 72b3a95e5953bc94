#pragma once

#include "store/exam_header.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string_view>

namespace platform::dbase {
class Cursor;
}

// How the store's writers find the patient of an exam header in Pacientes.dbf, or append it.
// An existing patient row is never changed. User-interface thread.
namespace store {

enum class PatientLookup {
    /// The exam being acquired (stretch save, recording registration): CurrentPatientId when
    /// it is set; otherwise the name-and-birth-date search. CurrentPatientId takes the result.
    CurrentExam,
    /// Exams that come back from files (fallback synchronisation, inbox import, rebuild): the
    /// name-and-birth-date search. CurrentPatientId and ExamHeader.IdPaciente are the caller's.
    NameAndBirthDate,
    /// The version-5 conversion: the first namesake, whatever its birth date.
    NameOnly,
};

struct FoundPatient
{
    qint32 idPaciente = 0;
    bool found = false; ///< an existing row (or CurrentPatientId) was taken; false = appended
    /// CurrentExam only: no row held CurrentPatientId any more (another station removed the
    /// patient during the exam), so the header's person was looked up or appended again.
    bool registeredAgain = false;
};

/// The name-and-birth-date search looks through every row of Pacientes.dbf whose Nome equals
/// header.PatientName (case ignored), whatever the patients page's filter, in IdPaciente
/// order, and takes the first whose IdPaciente is set and whose DataNascimento equals
/// header.BirthDate by DatesDiffer (both empty count as equal). Without one, a row is
/// appended from the header's patient block with the next IdPaciente, taken and posted under
/// the table's station lock (store::appendPatientRow; a birth or registration date the column
/// refuses stays null); that switches tbPacientes's filter off,
/// and filterSwitchedOff is called when it was on. The search is made again under the
/// patients table's station lock (the one every station's append takes) before the append, so
/// two stations adding one person make one row. tbPacientes is left on the patient's row
/// when it presents it; with CurrentExam and CurrentPatientId set it is moved there only when
/// movePatientTable is set, and nothing is searched while a row holds CurrentPatientId (looked
/// up under the table's station lock; the caller holds it on until the exam's row is written,
/// so no removal comes between): when none does, the search and append run as for
/// NameAndBirthDate, and registeredAgain tells so. nullopt with error on an engine failure
/// (a pending append is cancelled).
[[nodiscard]] std::optional<FoundPatient>
FindOrAddPatient(platform::dbase::Cursor &tbPacientes, const TExamHeader &header,
                 PatientLookup form, QString *error,
                 const std::function<void()> &filterSwitchedOff = {}, bool movePatientTable = true);

/// The find-only form of the search, for the writers that must know the patient before they
/// copy anything (the inbox import, the fallback synchronisation, the rebuild): the IdPaciente
/// FindOrAddPatient would take for a patient named name (Windows-1252) born on birthDate
/// (dd/mm/yyyy, empty for none), 0 when it would append one. NameOnly ignores the birth date;
/// CurrentExam gives CurrentPatientId when it is set. Nothing is appended and no cursor of the
/// caller moves. nullopt with error on an engine failure.
[[nodiscard]] std::optional<qint32> FindPatient(const platform::dbase::Cursor &tbPacientes,
                                                std::string_view name, std::string_view birthDate,
                                                PatientLookup form, QString *error);

/// Cursor::locate as the patient lookups that guard an append take it: true on the row found,
/// false when no row matches, nullopt with error (the table's message, by its kind) when the
/// table could not be read, as when another station holds it past the command's patience; a
/// lookup that failed never counts as "no such patient".
[[nodiscard]] std::optional<bool> locatePatientRow(platform::dbase::Cursor &cursor,
                                                   const QString &fields,
                                                   const QVariantList &values, bool caseInsensitive,
                                                   QString *error);

/// Whether a live row of Pacientes.dbf holds idPaciente, whatever the patients page's filter,
/// read in afresh. nullopt with error on an engine failure. Under a Cursor::WriteHold of the
/// patients table the answer holds until the hold ends.
[[nodiscard]] std::optional<bool> PatientRowStands(const platform::dbase::Cursor &tbPacientes,
                                                   qint32 idPaciente, QString *error);

/// Whether two name-and-birth-date pairs (Windows-1252 names, "dd/mm/yyyy" dates, empty for
/// none) are one person as the name-and-birth-date search compares them: the names cut to the
/// Nome column's width, trailing blanks and letter case ignored, the dates equal by DatesDiffer
/// (both empty count as equal).
[[nodiscard]] bool SamePerson(std::string_view nameA, std::string_view birthDateA,
                              std::string_view nameB, std::string_view birthDateB);

/// SamePerson of the patient blocks of two headers.
[[nodiscard]] bool SamePerson(const TExamHeader &a, const TExamHeader &b);

/// FindPatient with the header's PatientName and BirthDate.
[[nodiscard]] std::optional<qint32> FindPatient(const platform::dbase::Cursor &tbPacientes,
                                                const TExamHeader &header, PatientLookup form,
                                                QString *error);

} // namespace store
