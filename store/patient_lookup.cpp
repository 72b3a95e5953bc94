#include "store/patient_lookup.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/dbase_types.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/date_checks.h"

#include <string>

namespace store {

using platform::dbase::Cursor;

namespace {

template<std::size_t N>
QString lookupText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

std::nullopt_t lookupEngineFailure(const Cursor &cursor, QString *error)
{
    if (error)
        *error = tableMessage(cursor);
    return std::nullopt;
}

// The name as the Nome column holds and compares it: Windows-1252, cut to the column's width,
// without trailing blanks, folded as the table's indexes fold it.
QByteArray foldedName(QByteArray bytes, int width)
{
    bytes.truncate(width);
    while (!bytes.isEmpty() && bytes.back() == ' ')
        bytes.chop(1);
    for (char &c : bytes)
        c = char(platform::dbase::format::foldByte(static_cast<unsigned char>(c)));
    return bytes;
}

// The width of the Nome column, to which every name is cut before it is compared.
constexpr int NameWidth = 40;

bool sameBirthDate(std::string_view a, std::string_view b)
{
    const std::string da(a);
    const std::string db(b);
    return DatesDiffer(da.c_str(), db.c_str()) == 0;
}

// The first namesake that is the header's patient, in IdPaciente order, seen through a cursor
// of its own so that neither the patients page's filter nor its position hides a row. The
// namesakes are met through the index on Nome and IdPaciente, so the search costs the same
// however many patients the table holds. nullopt on an engine failure; 0 when there is none.
std::optional<qint32> findNamesake(const Cursor &tbPacientes, std::string_view name,
                                   std::string_view birthDateText, bool testBirthDate,
                                   QString *error)
{
    Cursor scan;
    setUpPacientes(scan);
    scan.setTableName(tbPacientes.tableName());
    const QString nameColumn = QStringLiteral("Nome");
    if (!scan.setDatabaseFolder(tbPacientes.databaseFolder()) || !scan.open()
        || !scan.setIndexFieldNames(QStringLiteral("Nome;IdPaciente")))
        return lookupEngineFailure(scan, error);
    const QString nameText = platform::bytes::fromCp1252(name);
    const auto found = locatePatientRow(scan, nameColumn, {nameText}, true, error);
    if (!found)
        return std::nullopt;
    if (!*found)
        return 0;
    const int width = scan.fieldInfo(scan.fieldIndex(nameColumn)).width;
    const QByteArray wanted = foldedName(QByteArray(name.data(), qsizetype(name.size())), width);
    const std::string birthDate(birthDateText);
    for (; !scan.eof(); scan.next()) {
        if (foldedName(platform::bytes::toCp1252(scan.fieldText(nameColumn)), width) != wanted)
            break;
        const auto id = scan.fieldInt(QStringLiteral("IdPaciente"));
        if (id) {
            const QByteArray rowDate = scan.fieldText(QStringLiteral("DataNascimento")).toLatin1();
            if (!testBirthDate
                || sameBirthDate(std::string_view(rowDate.constData(), std::size_t(rowDate.size())),
                                 birthDate))
                return qint32(*id);
        }
    }
    return 0;
}

struct PatientColumn
{
    const char *column;
    QString value;
};

bool appendPatient(Cursor &tbPacientes, const TExamHeader &header, qint32 *key, QString *error,
                   const std::function<void()> &filterSwitchedOff)
{
    const bool wasFiltered = tbPacientes.isFiltered();
    if (!appendPatientRow(tbPacientes, key)) {
        if (error)
            *error = tableMessage(tbPacientes);
        return false;
    }
    if (wasFiltered && !tbPacientes.isFiltered() && filterSwitchedOff)
        filterSwitchedOff();
    const PatientColumn columns[] = {
        {"Nome", lookupText(header.PatientName)},
        {"Sobrenome", lookupText(header.Surname)},
        {"RG", lookupText(header.RG)},
        {"CPF", lookupText(header.CPF)},
        {"Ident1", lookupText(header.Ident1)},
        {"Ident2", lookupText(header.Ident2)},
        {"Ident3", lookupText(header.Ident3)},
        {"Sexo", lookupText(header.Sex)},
        {"DataNascimento", lookupText(header.BirthDate)},
        {"EstadoCivil", lookupText(header.MaritalStatus)},
        {"Profissao", lookupText(header.Profession)},
        {"Endereco", lookupText(header.Address)},
        {"Complemento", lookupText(header.AddressComplement)},
        {"Bairro", lookupText(header.District)},
        {"Cidade", lookupText(header.City)},
        {"UF", lookupText(header.State)},
        {"CEP", lookupText(header.PostalCode)},
        {"TelRes", lookupText(header.HomePhone)},
        {"TelCom", lookupText(header.WorkPhone)},
        {"Email", lookupText(header.Email)},
        {"DataCadastro", lookupText(header.RegistrationDate)},
    };
    for (const PatientColumn &c : columns) {
        // Empty texts stay null (the two dates are set only from a text).
        if (c.value.isEmpty())
            continue;
        const QString column = QString::fromLatin1(c.column);
        const bool date = column.startsWith(QStringLiteral("Data"));
        if (!tbPacientes.setFieldText(column, c.value)) {
            // A date the column cannot hold (from a file of another station) stays null
            // rather than losing the whole patient.
            if (date && tbPacientes.setNull(column))
                continue;
            if (error)
                *error = tableMessage(tbPacientes);
            tbPacientes.cancel();
            return false;
        }
    }
    if (!tbPacientes.post()) {
        if (error)
            *error = tableMessage(tbPacientes);
        tbPacientes.cancel();
        return false;
    }
    return true;
}

} // namespace

std::optional<FoundPatient> FindOrAddPatient(Cursor &tbPacientes, const TExamHeader &header,
                                             PatientLookup form, QString *error,
                                             const std::function<void()> &filterSwitchedOff,
                                             bool movePatientTable)
{
    const QString idColumn = QStringLiteral("IdPaciente");
    bool registeredAgain = false;
    if (form == PatientLookup::CurrentExam && CurrentPatientId != 0) {
        // The exam keeps its patient while her row stands; one another station removed during
        // the exam (or before "Novo Exame" took her from the list) is registered again from the
        // header, never left without a row.
        const Cursor::WriteHold hold(tbPacientes);
        if (!hold.held()) {
            if (error)
                *error = failureMessage(hold.failure());
            return std::nullopt;
        }
        const std::optional<bool> stands = PatientRowStands(tbPacientes, CurrentPatientId, error);
        if (!stands)
            return std::nullopt;
        if (*stands) {
            if (movePatientTable)
                tbPacientes.locate(idColumn, CurrentPatientId, false);
            return FoundPatient {CurrentPatientId, true};
        }
        registeredAgain = true;
    }
    const auto search = [&] {
        return findNamesake(tbPacientes, platform::bytes::fieldView(header.PatientName),
                            platform::bytes::fieldView(header.BirthDate),
                            form != PatientLookup::NameOnly, error);
    };
    auto namesake = search();
    if (!namesake)
        return std::nullopt;
    // Another station may be adding the same person: the search is made again, and the row
    // appended, under the lock every station's append takes.
    std::optional<Cursor::WriteHold> hold;
    if (*namesake == 0) {
        hold.emplace(tbPacientes);
        if (!hold->held()) {
            if (error)
                *error = failureMessage(hold->failure());
            return std::nullopt;
        }
        namesake = search();
        if (!namesake)
            return std::nullopt;
    }
    FoundPatient result;
    if (*namesake != 0) {
        result = {*namesake, true};
        tbPacientes.locate(idColumn, result.idPaciente, false);
    } else if (!appendPatient(tbPacientes, header, &result.idPaciente, error, filterSwitchedOff)) {
        return std::nullopt;
    }
    if (form == PatientLookup::CurrentExam)
        CurrentPatientId = result.idPaciente;
    result.registeredAgain = registeredAgain;
    return result;
}

std::optional<bool> locatePatientRow(Cursor &cursor, const QString &fields,
                                     const QVariantList &values, bool caseInsensitive,
                                     QString *error)
{
    if (cursor.locate(fields, values, caseInsensitive))
        return true;
    if (!cursor.lastError().isEmpty())
        return lookupEngineFailure(cursor, error);
    return false;
}

std::optional<bool> PatientRowStands(const Cursor &tbPacientes, qint32 idPaciente, QString *error)
{
    Cursor scan;
    setUpPacientes(scan);
    scan.setTableName(tbPacientes.tableName());
    if (!scan.setDatabaseFolder(tbPacientes.databaseFolder()) || !scan.open())
        return lookupEngineFailure(scan, error);
    return locatePatientRow(scan, QStringLiteral("IdPaciente"), {idPaciente}, false, error);
}

std::optional<qint32> FindPatient(const Cursor &tbPacientes, std::string_view name,
                                  std::string_view birthDate, PatientLookup form, QString *error)
{
    if (form == PatientLookup::CurrentExam && CurrentPatientId != 0)
        return CurrentPatientId;
    return findNamesake(tbPacientes, name, birthDate, form != PatientLookup::NameOnly, error);
}

bool SamePerson(std::string_view nameA, std::string_view birthDateA, std::string_view nameB,
                std::string_view birthDateB)
{
    return foldedName(QByteArray(nameA.data(), qsizetype(nameA.size())), NameWidth)
        == foldedName(QByteArray(nameB.data(), qsizetype(nameB.size())), NameWidth)
        && sameBirthDate(birthDateA, birthDateB);
}

bool SamePerson(const TExamHeader &a, const TExamHeader &b)
{
    return SamePerson(
        platform::bytes::fieldView(a.PatientName), platform::bytes::fieldView(a.BirthDate),
        platform::bytes::fieldView(b.PatientName), platform::bytes::fieldView(b.BirthDate));
}

std::optional<qint32> FindPatient(const Cursor &tbPacientes, const TExamHeader &header,
                                  PatientLookup form, QString *error)
{
    return FindPatient(tbPacientes, platform::bytes::fieldView(header.PatientName),
                       platform::bytes::fieldView(header.BirthDate), form, error);
}

} // namespace store
