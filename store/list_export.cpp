/*
 * Builds the two tab-separated exports in memory and returns each as one byte array, which the
 * caller has to store. Both walk a cursor from first() to eof() and share the helpers for the
 * patient half of a line, so the patient columns have the same order in both. The exam export
 * looks up each exam's patient through a second cursor. An engine failure drops the text built so
 * far and gives nullopt, so a partial list is never returned.
 */
#include "store/list_export.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "shell/table_messages.h"

namespace store {

using platform::dbase::Cursor;

namespace {

// The patient columns of both files, titled with their names.
constexpr const char *PatientColumns[PatientListColumns] = {
    "Nome",        "Sobrenome", "RG",
    "CPF",         "Ident1",    "Ident2",
    "Ident3",      "Sexo",      "DataNascimento",
    "EstadoCivil", "Profissao", "Endereco",
    "Complemento", "Bairro",    "Cidade",
    "UF",          "CEP",       "TelRes",
    "TelCom",      "Email",     "DataCadastro",
};

struct ExamColumn
{
    const char *title;
    const char *column;
};

// Ten columns, 31 less 21, in the order they are written. Title and table column are kept apart
// because the file's titles differ from the column names.
constexpr ExamColumn ExamColumns[ExamListColumns - PatientListColumns] = {
    {"ExameNumero", "EXAME_N"}, {"Indicacao", "INDICACAO"},
    {"Idade", "IDADE_ANOS"},    {"Peso", "PESO_KG"},
    {"Estatura", "ESTATURA"},   {"DataExame", "DATA"},
    {"HoraExame", "HORA"},      {"Responsavel", "RESPONSAV"},
    {"Origem", "ORIGEM"},       {"IdentificadorExame", "IdExame"},
};

// One field: the value's Windows-1252 bytes with line and field breaks made blanks; a blank for
// an empty value.
void appendField(QByteArray &out, const QString &value)
{
    if (value.isEmpty()) {
        out += ' ';
        return;
    }
    QByteArray bytes = platform::bytes::toCp1252(value);
    for (char &c : bytes) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    out += bytes;
}

void appendPatientTitles(QByteArray &out)
{
    for (int i = 0; i < PatientListColumns; ++i) {
        if (i != 0)
            out += '\t';
        out += PatientColumns[i];
    }
}

void appendPatientFields(QByteArray &out, const Cursor *patient)
{
    for (int i = 0; i < PatientListColumns; ++i) {
        if (i != 0)
            out += '\t';
        // Without a patient every field is empty and so one blank. The 20 tabs between them are
        // still written, and the line keeps its full number of fields.
        appendField(
            out, patient ? patient->fieldText(QString::fromLatin1(PatientColumns[i])) : QString());
    }
}

std::nullopt_t engineFailure(const Cursor &cursor, QString *error)
{
    if (error)
        *error = tableMessage(cursor);
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> ExamListText(Cursor &tbExames, Cursor &tbPacientes, QString *error)
{
    QByteArray out;
    for (const ExamColumn &c : ExamColumns) {
        out += c.title;
        // The tab after the last exam title is the one that parts it from the first patient title,
        // since appendPatientTitles starts without one.
        out += '\t';
    }
    appendPatientTitles(out);
    out += '\n';
    if (!tbExames.first())
        return engineFailure(tbExames, error);
    const QString idColumn = QStringLiteral("IdPaciente");
    while (!tbExames.isEmpty() && !tbExames.eof()) {
        for (const ExamColumn &c : ExamColumns) {
            appendField(out, tbExames.fieldText(QString::fromLatin1(c.column)));
            out += '\t';
        }
        const auto id = tbExames.fieldInt(idColumn);
        bool found = false;
        if (id && *id != 0) {
            found = tbPacientes.locate(idColumn, *id, false);
            // locate() gives false both for an id without a row and for a failed search, and only
            // the error text tells them apart. The first becomes blanks, the second ends the
            // export.
            if (!found && !tbPacientes.lastError().isEmpty())
                return engineFailure(tbPacientes, error);
        }
        appendPatientFields(out, found ? &tbPacientes : nullptr);
        out += '\n';
        // The end of the rows is seen by eof() above, so a false here counts as a failure.
        if (!tbExames.next())
            return engineFailure(tbExames, error);
    }
    return out;
}

std::optional<QByteArray> PatientListText(Cursor &tbPacientes, QString *error)
{
    QByteArray out;
    appendPatientTitles(out);
    out += '\n';
    if (!tbPacientes.first())
        return engineFailure(tbPacientes, error);
    while (!tbPacientes.isEmpty() && !tbPacientes.eof()) {
        appendPatientFields(out, &tbPacientes);
        out += '\n';
        if (!tbPacientes.next())
            return engineFailure(tbPacientes, error);
    }
    return out;
}

} // namespace store
