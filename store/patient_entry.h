#pragma once

#include "store/exam_header.h"

#include <QString>

#include <optional>

namespace platform::dbase {
class Cursor;
}

// The patient block of the exam header as the patient form fills it and the patient table
// holds it: the form's typed values, their checks in the form's order, the duplicate check of a
// new patient, and the copies between a Pacientes row and the header. User-interface thread.

/// Copies the current row of tbPacientes into the patient block of header: the 21 columns from
/// Nome to DataCadastro (not IdPaciente). A null column gives an empty text; the birth date
/// becomes "dd/mm/yyyy" and the registration date "dd/mm/yy". Texts are cut at their fields.
void CopyPatientToHeader(const platform::dbase::Cursor &tbPacientes,
                         TExamHeader &header = ExamHeader);

namespace store {

/// The values typed in the patient form, as the controls give them.
struct PatientEntry
{
    QString name;
    QString surname;
    QString rg;
    QString cpf;
    QString ident[3];
    bool identShown[3] = {false, false, false}; // the identifier has a label in the settings
    QString sex;
    QString birthDate; // "dd/mm/yyyy" as the masked edit gives it (blanks in empty places)
    QString maritalStatus;
    QString profession;
    QString address;
    QString complement;
    QString district;
    QString city;
    QString state;
    QString postalCode;
    QString homePhone;
    QString workPhone;
    QString email;
    QString registrationDate; // "dd/mm/yy"
};

/// The control a refused entry sends the focus to.
enum class PatientField { None, Name, BirthDate, RegistrationDate, Sex };

/// Outcome of a check: text 0 means accepted; otherwise the message text, its caption text and
/// the field to focus.
struct EntryRefusal
{
    int text = 0;
    int caption = 16;
    PatientField field = PatientField::None;

    bool accepted() const { return text == 0; }
};

/// True when a name holds one of ? * \ / : < > | or the double quote (it becomes part of file
/// names), or is empty.
bool isBadFileNameText(std::string_view text);

/// Copies the entry into the header's patient block and checks it, in the form's order: name,
/// birth date and registration date copied; the name (text 132), the birth date (text 358) and
/// the registration date (text 226) checked; the labelled identifiers, surname, RG, CPF and sex
/// copied; the sex checked (text 616); the rest copied. A refusal leaves the fields copied
/// before it in the header. Fields are written whole (cut at their width, the rest zeroed).
EntryRefusal storePatientEntry(const PatientEntry &entry, TExamHeader &header);

/// The duplicate check of a new patient: the filter of tbPacientes switched off (it stays off),
/// then a row with the header's name (case ignored) and birth date whose IdPaciente is set and
/// whose birth date DatesDiffer calls equal. True for a duplicate; nullopt when the table could
/// not be searched or read in afresh, as when another station holds it (error tells why): the
/// entry is then refused, never taken for a new person.
std::optional<bool> isDuplicatePatient(platform::dbase::Cursor &tbPacientes,
                                       const TExamHeader &header, QString *error = nullptr);

/// Sets the 21 patient columns of the pending row of tbPacientes (edit or append state) from
/// the header; DataNascimento and DataCadastro only when the header's text is not empty.
[[nodiscard]] bool setPatientColumns(platform::dbase::Cursor &tbPacientes,
                                     const TExamHeader &header, QString *error = nullptr);

/// Appends a patient row from the header with the next IdPaciente, taken under the table's
/// station lock, posts it and flushes the table. id receives the new key.
[[nodiscard]] bool appendPatientFromHeader(platform::dbase::Cursor &tbPacientes,
                                           const TExamHeader &header, qint32 *id,
                                           QString *error = nullptr);

/// Writes the header's patient block into the current row of tbPacientes, posts and flushes.
[[nodiscard]] bool updatePatientFromHeader(platform::dbase::Cursor &tbPacientes,
                                           const TExamHeader &header, QString *error = nullptr);

/// How a save of the patient form ended.
enum class PatientSave {
    Saved,
    Failed, ///< the engine refused (error tells why): no row changed
    RowGone, ///< no row holds the patient's IdPaciente (removed at another station): none changed
    Duplicate, ///< the new person is registered already (at another station meanwhile)
};

/// "Novo Paciente": under the patients table's write hold, isDuplicatePatient is asked again
/// and, when the person is not registered, the row appended (appendPatientFromHeader), so two
/// stations pressing OK for one person at once make one row. id receives the new key.
[[nodiscard]] PatientSave registerNewPatient(platform::dbase::Cursor &tbPacientes,
                                             const TExamHeader &header, qint32 *id,
                                             QString *error = nullptr);

/// "Dados do Paciente": writes the header's patient block into the row whose IdPaciente is
/// idPaciente, found under the patients table's write hold through a cursor of its own (the
/// window's cursor may stand on a neighbour when another station removed the patient), posts
/// and flushes; tbPacientes is then moved to that row when it presents it. RowGone, with no row
/// changed, when no row holds idPaciente.
[[nodiscard]] PatientSave updatePatientRow(platform::dbase::Cursor &tbPacientes, qint32 idPaciente,
                                           const TExamHeader &header, QString *error = nullptr);

/// The surname proposed when the name field is left with an empty surname: the text behind the
/// last blank found from the second-to-last character back to the second one of a name of at
/// least 4 characters; empty when there is none.
QString proposedSurname(const QString &name);

} // namespace store
