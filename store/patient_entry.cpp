/*
 * Moves a patient between the form, the exam header and the Pacientes table, with the header in
 * the middle: typed values are copied into it and checked there, and rows are written from it. A
 * new patient goes through storePatientEntry and then registerNewPatient, which does not repeat
 * the form's checks but looks for a duplicate and appends under one hold. A change to a known
 * patient goes through updatePatientRow, which finds the row again by its key. The functions that
 * write to the table report failure in their result, with the reason in an optional error text.
 */
#include "store/patient_entry.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/exam_rows.h"
#include "store/patient_lookup.h"

#include <QDate>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using platform::bytes::fieldView;
using platform::dbase::Cursor;

namespace {

// A typed value into a header field: Windows-1252, cut at the field, the rest zeroed so that no
// byte of an earlier patient stays behind the terminator.
template<std::size_t N>
void entryPut(char (&field)[N], const QString &text)
{
    // The conversion comes first so that the cut is counted in the bytes the field stores. N is
    // deduced from the array, so the width cannot disagree with the field.
    const QByteArray bytes = platform::bytes::toCp1252(text);
    platform::bytes::setField(field, std::string_view(bytes.constData(), std::size_t(bytes.size())),
                              true);
}

template<std::size_t N>
QString textOf(const char (&field)[N])
{
    return platform::bytes::fromCp1252(fieldView(field));
}

// A slashed date of the header ("dd/mm/yyyy", or "dd/mm/yy" with the two-digit year rule of the
// tables) as a date; an empty or impossible text gives an invalid date.
QDate slashedDate(std::string_view text, bool twoDigitYear)
{
    // SplitDate takes a C string, and a string_view need not end in a zero byte, hence the copy.
    const std::string copy(text);
    char day[3], month[3], year[5];
    SplitDate(copy.c_str(), day, month, year);
    const int d = std::atoi(day), m = std::atoi(month);
    int y = std::atoi(year);
    // The rule applies only to a year of at most two characters, so a four-digit year is kept as
    // it is even when twoDigitYear is set. Without the flag, "98" stays the year 98.
    if (twoDigitYear && std::strlen(year) <= 2)
        y = platform::dbase::expandTwoDigitYear(y);
    // atoi gives 0 for an empty part, and QDate has no month 0, day 0 or year 0, so an empty text
    // ends as an invalid date without a test of its own.
    return QDate(y, m, d);
}

// Returns false in every case, so that a caller can set the message and leave in one statement.
// error may be null.
bool entryFail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The character columns of Pacientes and their header fields, in the table's order.
struct EntryColumn
{
    const char *name;
    std::size_t offset;
    std::size_t size;
};

// Takes name, offset and size from one mention of the member, so the three cannot drift apart when
// a header field is moved or resized.
#define TALMO_COLUMN(column, member)                                                               \
    EntryColumn                                                                                    \
    {                                                                                              \
        column, offsetof(TExamHeader, member), sizeof(TExamHeader::member)                         \
    }

// Drives both directions, CopyPatientToHeader and setPatientColumns, so a text column added here
// is read and written alike. These are 19 of the 21 patient columns; DataNascimento and
// DataCadastro are missing because they go through the cursor as dates, not as text.
constexpr EntryColumn TextColumns[] = {
    TALMO_COLUMN("Nome", PatientName),
    TALMO_COLUMN("Sobrenome", Surname),
    TALMO_COLUMN("RG", RG),
    TALMO_COLUMN("CPF", CPF),
    TALMO_COLUMN("Ident1", Ident1),
    TALMO_COLUMN("Ident2", Ident2),
    TALMO_COLUMN("Ident3", Ident3),
    TALMO_COLUMN("Sexo", Sex),
    TALMO_COLUMN("EstadoCivil", MaritalStatus),
    TALMO_COLUMN("Profissao", Profession),
    TALMO_COLUMN("Endereco", Address),
    TALMO_COLUMN("Complemento", AddressComplement),
    TALMO_COLUMN("Bairro", District),
    TALMO_COLUMN("Cidade", City),
    TALMO_COLUMN("UF", State),
    TALMO_COLUMN("CEP", PostalCode),
    TALMO_COLUMN("TelRes", HomePhone),
    TALMO_COLUMN("TelCom", WorkPhone),
    TALMO_COLUMN("Email", Email),
};

#undef TALMO_COLUMN

// The pointer carries no width, so c.size of the same entry must go with it wherever the field is
// read or written.
char *fieldAt(TExamHeader &h, const EntryColumn &c)
{
    return reinterpret_cast<char *>(&h) + c.offset;
}

const char *fieldAt(const TExamHeader &h, const EntryColumn &c)
{
    return reinterpret_cast<const char *>(&h) + c.offset;
}

} // namespace

void CopyPatientToHeader(const Cursor &tbPacientes, TExamHeader &header)
{
    for (const EntryColumn &c : TextColumns) {
        const QByteArray bytes
            = platform::bytes::toCp1252(tbPacientes.fieldText(QString::fromLatin1(c.name)));
        platform::bytes::setField(fieldAt(header, c), c.size,
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                  true);
    }
    // Room for the ten characters of "dd/mm/yyyy" and the terminator. Both dates use this buffer
    // in turn.
    char text[16] = {};
    const auto birth = tbPacientes.fieldDate(QStringLiteral("DataNascimento"));
    if (birth && birth->isValid())
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", birth->day(), birth->month(),
                      birth->year());
    else
        text[0] = '\0';
    platform::bytes::setField(header.BirthDate, text, true);
    const auto registered = tbPacientes.fieldDate(QStringLiteral("DataCadastro"));
    // Only the last two digits of the year are kept: 15/03/2005 becomes "15/03/05".
    // setPatientColumns applies the two-digit year rule on the way back. The else branch must
    // empty the buffer, which still holds the birth date.
    if (registered && registered->isValid())
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", registered->day(), registered->month(),
                      registered->year() % 100);
    else
        text[0] = '\0';
    platform::bytes::setField(header.RegistrationDate, text, true);
}

namespace store {

bool isBadFileNameText(std::string_view text)
{
    if (text.empty())
        return true;
    return text.find_first_of("?*\\/:<>|\"") != std::string_view::npos;
}

EntryRefusal storePatientEntry(const PatientEntry &e, TExamHeader &h)
{
    // These three are copied before the first check, because the checks read the header and not
    // the entry: what is judged is the converted and cut text that would be stored.
    entryPut(h.PatientName, e.name);
    entryPut(h.BirthDate, e.birthDate);
    entryPut(h.RegistrationDate, e.registrationDate);
    if (isBadFileNameText(fieldView(h.PatientName)))
        return {132, TextErrorCaption, PatientField::Name};
    // The form's rule gives February 29 to every year divisible by 4; the table keeps only
    // real dates (29/02/1900 would be stored empty), so the calendar has the last word.
    if (!IsValidSlashedDate(h.BirthDate) || !slashedDate(fieldView(h.BirthDate), false).isValid())
        return {TextBadLongDate, TextErrorCaption, PatientField::BirthDate};
    if (!IsValidSlashedShortDate(h.RegistrationDate))
        return {TextBadShortDate, TextErrorCaption, PatientField::RegistrationDate};
    char *idents[3] = {h.Ident1, h.Ident2, h.Ident3};
    for (int i = 0; i < 3; ++i) {
        // An identifier that the form does not show is left as the header has it, not emptied.
        if (!e.identShown[i])
            continue;
        const QByteArray bytes = platform::bytes::toCp1252(e.ident[i]);
        // The array holds plain pointers, so the width has to be given. Ident1's serves for all
        // three, which therefore need the same width.
        platform::bytes::setField(idents[i], sizeof h.Ident1,
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                  true);
    }
    entryPut(h.Surname, e.surname);
    entryPut(h.RG, e.rg);
    entryPut(h.CPF, e.cpf);
    entryPut(h.Sex, e.sex);
    // Only an empty field is refused here; the text itself is not compared with a list of values.
    if (h.Sex[0] == '\0')
        return {616, TextErrorCaption, PatientField::Sex};
    entryPut(h.MaritalStatus, e.maritalStatus);
    entryPut(h.Profession, e.profession);
    entryPut(h.Address, e.address);
    entryPut(h.AddressComplement, e.complement);
    entryPut(h.District, e.district);
    entryPut(h.City, e.city);
    entryPut(h.State, e.state);
    entryPut(h.PostalCode, e.postalCode);
    entryPut(h.HomePhone, e.homePhone);
    entryPut(h.WorkPhone, e.workPhone);
    entryPut(h.Email, e.email);
    // The default EntryRefusal has text 0, which accepted() reads as a pass.
    return {};
}

std::optional<bool> isDuplicatePatient(Cursor &tbPacientes, const TExamHeader &header,
                                       QString *error)
{
    // A row hidden by the filter would be missed and the person registered twice, so the filter
    // goes off before the search.
    if (tbPacientes.isFiltered() && !tbPacientes.setFiltered(false)) {
        entryFail(error, tableMessage(tbPacientes));
        return std::nullopt;
    }
    const QDate birth = slashedDate(fieldView(header.BirthDate), false);
    // The values stand in the order of the column names. The true makes the comparison ignore
    // case.
    const auto found = locatePatientRow(tbPacientes, QStringLiteral("NOME;DataNascimento"),
                                        {textOf(header.PatientName), birth}, true, error);
    // Passes on two different answers: nullopt when the search failed, false when no row matched.
    if (!found || !*found)
        return found;
    if (tbPacientes.isNull(QStringLiteral("IdPaciente")))
        return false;
    const QByteArray stored = tbPacientes.fieldText(QStringLiteral("DataNascimento")).toLatin1();
    return DatesDiffer(stored.constData(), header.BirthDate) == 0;
}

// The row must already be in edit or append state. The first refused column ends the work with the
// earlier ones already set and the row still pending, so the caller has to cancel it, as both
// callers here do.
bool setPatientColumns(Cursor &tbPacientes, const TExamHeader &header, QString *error)
{
    for (const EntryColumn &c : TextColumns) {
        // Empty texts are written as well, so a field emptied in the form replaces the old value
        // in the row.
        const QString value = platform::bytes::fromCp1252(fieldView(fieldAt(header, c), c.size));
        if (!tbPacientes.setFieldText(QString::fromLatin1(c.name), value))
            return entryFail(error, tableMessage(tbPacientes));
    }
    // An empty date is skipped, so in an update the row keeps the date it had.
    if (header.BirthDate[0] != '\0') {
        const QDate birth = slashedDate(fieldView(header.BirthDate), false);
        if (!tbPacientes.setFieldDate(QStringLiteral("DataNascimento"), birth))
            return entryFail(error, tableMessage(tbPacientes));
    }
    if (header.RegistrationDate[0] != '\0') {
        const QDate registered = slashedDate(fieldView(header.RegistrationDate), true);
        if (!tbPacientes.setFieldDate(QStringLiteral("DataCadastro"), registered))
            return entryFail(error, tableMessage(tbPacientes));
    }
    return true;
}

bool appendPatientFromHeader(Cursor &tbPacientes, const TExamHeader &header, qint32 *id,
                             QString *error)
{
    qint32 key = 0;
    if (!appendPatientRow(tbPacientes, &key))
        return entryFail(error, tableMessage(tbPacientes));
    // The error text is already filled in by setPatientColumns, so the row can be cancelled
    // straight away.
    if (!setPatientColumns(tbPacientes, header, error)) {
        tbPacientes.cancel();
        return false;
    }
    if (!tbPacientes.post()) {
        // The message is read before cancel(), which acts on the same cursor and could change the
        // error it reports.
        const QString why = tableMessage(tbPacientes);
        tbPacientes.cancel();
        return entryFail(error, why);
    }
    // The key is handed out only after the row is posted, so an append that fails before that
    // leaves id untouched.
    if (id)
        *id = key;
    if (!tbPacientes.flush())
        return entryFail(error, tableMessage(tbPacientes));
    return true;
}

// Writes to whatever row the cursor stands on and does not look at IdPaciente, so the caller must
// have placed the cursor. updatePatientRow does this with its own cursor just before the call.
bool updatePatientFromHeader(Cursor &tbPacientes, const TExamHeader &header, QString *error)
{
    if (!tbPacientes.edit())
        return entryFail(error, tableMessage(tbPacientes));
    if (!setPatientColumns(tbPacientes, header, error)) {
        tbPacientes.cancel();
        return false;
    }
    if (!tbPacientes.post()) {
        const QString why = tableMessage(tbPacientes);
        tbPacientes.cancel();
        return entryFail(error, why);
    }
    if (!tbPacientes.flush())
        return entryFail(error, tableMessage(tbPacientes));
    return true;
}

PatientSave registerNewPatient(Cursor &tbPacientes, const TExamHeader &header, qint32 *id,
                               QString *error)
{
    // The form's check ran before the user's OK reached the table: another station may have
    // registered the person since. The check again and the append are one step between stations.
    const Cursor::WriteHold hold(tbPacientes);
    // The hold lives until the function returns, so the search and the append both run under it.
    // Without it nothing may be read or written here.
    if (!hold.held()) {
        entryFail(error, failureMessage(hold.failure()));
        return PatientSave::Failed;
    }
    const std::optional<bool> duplicate = isDuplicatePatient(tbPacientes, header, error);
    // Tests whether there is an answer at all; the answer itself is tested next. Taking a failed
    // search for "no duplicate" would let the same person in twice.
    if (!duplicate)
        return PatientSave::Failed;
    if (*duplicate)
        return PatientSave::Duplicate;
    return appendPatientFromHeader(tbPacientes, header, id, error) ? PatientSave::Saved
                                                                   : PatientSave::Failed;
}

PatientSave updatePatientRow(Cursor &tbPacientes, qint32 idPaciente, const TExamHeader &header,
                             QString *error)
{
    // Taken before the search, so that the row found is still the same one when it is written.
    const Cursor::WriteHold hold(tbPacientes);
    if (!hold.held()) {
        entryFail(error, failureMessage(hold.failure()));
        return PatientSave::Failed;
    }
    Cursor own;
    if (!openOwnCursor(own, tbPacientes, setUpPacientes, error))
        return PatientSave::Failed;
    // Key 0 stands for no patient: it skips the search and ends as RowGone, not as a failure.
    const std::optional<bool> found = idPaciente == 0
        ? std::optional<bool>(false)
        : locatePatientRow(own, QStringLiteral("IdPaciente"), {qlonglong(idPaciente)}, false,
                           error);
    if (!found)
        return PatientSave::Failed;
    if (!*found)
        return PatientSave::RowGone;
    if (!updatePatientFromHeader(own, header, error))
        return PatientSave::Failed;
    (void)tbPacientes.locate(QStringLiteral("IdPaciente"), qlonglong(idPaciente), false);
    // The row is already written, so the result of moving the window's cursor is ignored: a filter
    // there may hide the row, and that does not undo the save.
    return PatientSave::Saved;
}

QString proposedSurname(const QString &name)
{
    const qsizetype n = name.size();
    if (n < 4)
        return {};
    // Starts at the second-to-last character, so a blank at the very end is not taken as the
    // break, and stops at index 1, so neither is one at the start. "Ana Maria Silva" has 15
    // characters: the search runs down from 13, meets the blank at 9 and gives "Silva". " Silva"
    // gives an empty text.
    for (qsizetype i = n - 2; i >= 1; --i) {
        if (name.at(i) == u' ')
            return name.mid(i + 1);
    }
    return {};
}

} // namespace store
