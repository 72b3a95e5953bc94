#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::dbase {
class Cursor;
}

// The text exports of the lists, "EXAMES.TXT" and "PACIENTE.TXT": Windows-1252, one title line
// and one line per row, fields separated by one tab, every line ended by LF alone. A field holds
// the column's text as the cursor gives it (dates "dd/mm/yyyy", integers in decimal); a null or
// empty value is one blank, and a tab, CR or LF inside a value becomes a blank, so no value
// shifts the columns of a spreadsheet.
namespace store {

inline constexpr const char *ExamListFile = "EXAMES.TXT";
inline constexpr const char *PatientListFile = "PACIENTE.TXT";

/// Columns of "EXAMES.TXT" (31) and "PACIENTE.TXT" (21).
inline constexpr int ExamListColumns = 31;
inline constexpr int PatientListColumns = 21;

/// The exam list: the title line, then every row tbExames presents, from its first in its
/// order and filter, each followed by its patient, found in tbPacientes by IdPaciente (21
/// blanks when IdPaciente is null, 0 or no patient's). Leaves tbExames on its last row and
/// tbPacientes on the last exam's patient. nullopt with error on an engine failure.
[[nodiscard]] std::optional<QByteArray> ExamListText(platform::dbase::Cursor &tbExames,
                                                     platform::dbase::Cursor &tbPacientes,
                                                     QString *error);

/// The patient list: the title line, then every row tbPacientes presents, from its first in
/// its order (the caller orders it and switches its search off). nullopt with error on an
/// engine failure.
[[nodiscard]] std::optional<QByteArray> PatientListText(platform::dbase::Cursor &tbPacientes,
                                                        QString *error);

} // namespace store
