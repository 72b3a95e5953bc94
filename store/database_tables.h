#pragma once

#include "platform/dbase/cursor.h"
#include "platform/dbase/dbase_types.h"

#include <QString>

#include <optional>

// The four tables of the program: their columns, index tags and table component settings,
// the key rules and the exam states.
namespace store {

inline constexpr const char *PacientesFile = "Pacientes.dbf";
inline constexpr const char *ExamesFile = "Exames.dbf";
inline constexpr const char *TrechosFile = "Trechos.dbf";
inline constexpr const char *UsersFile = "Users.dbf";

/// Columns and index tags of Pacientes.dbf, Exames.dbf, Trechos.dbf and Users.dbf.
const platform::dbase::TableSchema &pacientesSchema();
const platform::dbase::TableSchema &examesSchema();
const platform::dbase::TableSchema &trechosSchema();
const platform::dbase::TableSchema &usersSchema();

/// The four schemas in creation order (Pacientes, Exames, Trechos, Users).
QList<const platform::dbase::TableSchema *> allSchemas();

/// Sets up a table component as the program defines it: schema and file name, its filter
/// comparison (case ignored for all but Trechos) and its order at start (Pacientes
/// "IdPaciente", Exames EXAMESINDEXSEC, Trechos TRECHOSINDEXSEC, Users file order). The
/// database folder and any master link are the caller's.
void setUpPacientes(platform::dbase::Cursor &tbPacientes);
void setUpExames(platform::dbase::Cursor &tbExames);
void setUpTrechos(platform::dbase::Cursor &tbTrechos);
void setUpUsers(platform::dbase::Cursor &tbUsers);

/// True when tbPacientes is open, or, closed, when "Pacientes.dbf" exists in the folder it is
/// pointed at. Opens nothing.
bool PacientesTableExists(const platform::dbase::Cursor &tbPacientes);

/// The next IdPaciente as the writers take it, without appending or moving: one above every
/// key the file holds, a deleted patient's too (1 when none). nullopt on an engine failure (the
/// cursor's lastError()).
std::optional<qint32> nextPatientId(platform::dbase::Cursor &tbPacientes);

/// Starts the append of a new patient row with the next IdPaciente (nextPatientId): index
/// fields "IdPaciente", filter switched off, key taken and row started under one station lock,
/// which post() (or cancel()) releases. The caller sets the other columns and posts. False with the
/// cursor's lastError() on failure.
[[nodiscard]] bool appendPatientRow(platform::dbase::Cursor &tbPacientes, qint32 *idPaciente);

/// OrdenaDesc of an exam row: 10^9 minus the number formed by the first nine characters of
/// IdExame (decimal, stopping at the first non-digit; 0 when the first is not a digit).
qint64 OrdenaDesc(const QString &idExame);

/// ORIGEM of an exam row: IdExame from its 13th character on, at most 10 characters.
QString Origem(const QString &idExame);

/// Values of ESTADO.
enum ExamState : int {
    ExamConcluded = 0,
    ExamSending = 1,
    ExamAwaitingReport = 2,
    ExamInAnalysis = 3,
    ExamReportSent = 4,
    ExamExternal = 5555,
};
inline constexpr int ExamEmergencyBit = 0x8000;

/// The base state of an ESTADO value: the emergency bit cleared; a value that is none of the
/// listed states counts as ExamConcluded.
ExamState examBaseState(qint64 estado);

/// True for an emergency exam: a value above 0x7FFF.
bool isEmergencyExam(qint64 estado);

} // namespace store
