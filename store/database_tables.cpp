/*
 * Describes the four dBase tables as schemas built once, points cursors at them, and holds the
 * rules for patient keys, exam sort numbers and exam states. The setUp functions take file name
 * and columns from the same schema objects that allSchemas lists, so a column change is made in
 * one place; the index tags they name must exist there too. Asking for the next patient key only
 * looks ahead, while appending takes the key and leaves a started row for the caller to finish.
 * The exam functions at the end only calculate from their arguments.
 */
#include "store/database_tables.h"

#include "platform/fs/fs.h"

namespace store {

using platform::dbase::characterField;
using platform::dbase::Cursor;
using platform::dbase::dateField;
using platform::dbase::integerField;
using platform::dbase::memoField;
using platform::dbase::TableSchema;

const TableSchema &pacientesSchema()
{
    // Built on the first call and constant afterwards, so the reference returned here and the
    // pointer that allSchemas passes on stay valid until the program ends.
    static const TableSchema schema {
        QString::fromLatin1(PacientesFile),
        {
            integerField(QStringLiteral("IdPaciente")),
            characterField(QStringLiteral("Nome"), 40),
            characterField(QStringLiteral("Sobrenome"), 25),
            characterField(QStringLiteral("RG"), 20),
            characterField(QStringLiteral("CPF"), 20),
            characterField(QStringLiteral("Ident1"), 16),
            characterField(QStringLiteral("Ident2"), 16),
            characterField(QStringLiteral("Ident3"), 16),
            characterField(QStringLiteral("Sexo"), 10),
            dateField(QStringLiteral("DataNascimento")),
            characterField(QStringLiteral("EstadoCivil"), 1),
            characterField(QStringLiteral("Profissao"), 20),
            characterField(QStringLiteral("Endereco"), 40),
            characterField(QStringLiteral("Complemento"), 20),
            characterField(QStringLiteral("Bairro"), 30),
            characterField(QStringLiteral("Cidade"), 30),
            characterField(QStringLiteral("UF"), 2),
            characterField(QStringLiteral("CEP"), 9),
            characterField(QStringLiteral("TelRes"), 14),
            characterField(QStringLiteral("TelCom"), 14),
            characterField(QStringLiteral("Email"), 40),
            dateField(QStringLiteral("DataCadastro")),
        },
        {
            {QStringLiteral("TBPACIENTESINDEXID"), QStringLiteral("IdPaciente")},
            {QStringLiteral("TBPACIENTESINDEXNOME"), QStringLiteral("Nome")},
            {QStringLiteral("TBPACIENTESINDEXSOBRE"), QStringLiteral("Sobrenome")},
            {QStringLiteral("TBPACIENTESINDEXRG"), QStringLiteral("RG")},
            {QStringLiteral("TBPACIENTESINDEXCPF"), QStringLiteral("CPF")},
        }};
    return schema;
}

// Exam rows point to their patient through IdPaciente, which must keep the integer type it has in
// Pacientes. IdExame holds 20 characters, so Origem, which starts at the 13th, finds at most 8 in
// a stored key, and they fit the 10 of ORIGEM.
const TableSchema &examesSchema()
{
    static const TableSchema schema {
        QString::fromLatin1(ExamesFile),
        {
            characterField(QStringLiteral("IdExame"), 20),
            characterField(QStringLiteral("EXAME_N"), 10),
            characterField(QStringLiteral("INDICACAO"), 40),
            characterField(QStringLiteral("IDADE_ANOS"), 3),
            characterField(QStringLiteral("IDAD_MESES"), 3),
            characterField(QStringLiteral("PESO_KG"), 3),
            characterField(QStringLiteral("PESO_GRAMA"), 3),
            characterField(QStringLiteral("ESTATURA"), 4),
            dateField(QStringLiteral("DATA")),
            characterField(QStringLiteral("HORA"), 5),
            characterField(QStringLiteral("MARCAPASSO"), 3),
            characterField(QStringLiteral("TIPO_MARC"), 30),
            dateField(QStringLiteral("DATA_IMPL")),
            characterField(QStringLiteral("RESPONSAV"), 35),
            memoField(QStringLiteral("CONCLUSOES")),
            integerField(QStringLiteral("IdPaciente")),
            integerField(QStringLiteral("OrdenaDesc")),
            characterField(QStringLiteral("DIRGRAVA"), 254),
            integerField(QStringLiteral("ESTADO")),
            characterField(QStringLiteral("ORIGEM"), 10),
        },
        {
            {QStringLiteral("EXAMESINDEXPRIM"), QStringLiteral("IdExame")},
            {QStringLiteral("EXAMESINDEXSEC"), QStringLiteral("IdPaciente")},
            {QStringLiteral("DECRESCENTEINDEX"), QStringLiteral("OrdenaDesc")},
        }};
    return schema;
}

// Stretch rows point to their exam through IdExame. Its width of 20 must stay equal to that of
// IdExame in Exames, or a full key would no longer fit and match.
const TableSchema &trechosSchema()
{
    static const TableSchema schema {
        QString::fromLatin1(TrechosFile),
        {
            characterField(QStringLiteral("TITULO"), 25),
            characterField(QStringLiteral("FC_MEDIA"), 3),
            characterField(QStringLiteral("PS"), 3),
            characterField(QStringLiteral("PD"), 3),
            characterField(QStringLiteral("RITMO"), 20),
            characterField(QStringLiteral("SEGMENTO_P"), 4),
            characterField(QStringLiteral("SEGTO_PR"), 4),
            characterField(QStringLiteral("SEGTO_QRS"), 4),
            characterField(QStringLiteral("SEGTO_QT"), 4),
            characterField(QStringLiteral("ANGULO_SAP"), 4),
            characterField(QStringLiteral("ANG_SAQRS"), 4),
            characterField(QStringLiteral("Arquivo"), 254),
            characterField(QStringLiteral("IdExame"), 20),
        },
        {
            {QStringLiteral("TRECHOSINDEXSEC"), QStringLiteral("IdExame")},
            {QStringLiteral("TRECHOSINDEXPRIM"), QStringLiteral("TITULO")},
        }};
    return schema;
}

// CodUser and CRMUser are one character narrower than the Code and Crm arrays of UserRecord, which
// leaves room for the closing NUL. Senha1 to Senha8 take the eight words of the password check in
// order: 8 x 4 = 32 bytes, salt first. No index tags are declared.
const TableSchema &usersSchema()
{
    static const TableSchema schema {QString::fromLatin1(UsersFile),
                                     {
                                         characterField(QStringLiteral("CodUser"), 10),
                                         characterField(QStringLiteral("NomeUser"), 40),
                                         characterField(QStringLiteral("CRMUser"), 20),
                                         integerField(QStringLiteral("Senha1")),
                                         integerField(QStringLiteral("Senha2")),
                                         integerField(QStringLiteral("Senha3")),
                                         integerField(QStringLiteral("Senha4")),
                                         integerField(QStringLiteral("Senha5")),
                                         integerField(QStringLiteral("Senha6")),
                                         integerField(QStringLiteral("Senha7")),
                                         integerField(QStringLiteral("Senha8")),
                                         integerField(QStringLiteral("AcessoUser")),
                                     },
                                     {}};
    return schema;
}

QList<const TableSchema *> allSchemas()
{
    // The pointers go to the static schema objects, so the list owns nothing and may be copied or
    // dropped freely.
    return {&pacientesSchema(), &examesSchema(), &trechosSchema(), &usersSchema()};
}

void setUpPacientes(Cursor &tbPacientes)
{
    tbPacientes.setSchema(pacientesSchema());
    tbPacientes.setTableName(pacientesSchema().fileName);
    tbPacientes.setFilterCaseInsensitive(true);
    // The order is asked for by field here, not by tag name; TBPACIENTESINDEXID is the tag over
    // this field.
    tbPacientes.setIndexFieldNames(QStringLiteral("IdPaciente"));
}

void setUpExames(Cursor &tbExames)
{
    tbExames.setSchema(examesSchema());
    tbExames.setTableName(examesSchema().fileName);
    tbExames.setFilterCaseInsensitive(true);
    // This tag is the one over IdPaciente, so the exams of one patient stand together, as a link
    // from the patient table needs.
    tbExames.setIndexName(QStringLiteral("EXAMESINDEXSEC"));
}

void setUpTrechos(Cursor &tbTrechos)
{
    tbTrechos.setSchema(trechosSchema());
    tbTrechos.setTableName(trechosSchema().fileName);
    tbTrechos.setFilterCaseInsensitive(false);
    // This tag is over IdExame and keeps the stretches of one exam together.
    tbTrechos.setIndexName(QStringLiteral("TRECHOSINDEXSEC"));
}

void setUpUsers(Cursor &tbUsers)
{
    tbUsers.setSchema(usersSchema());
    tbUsers.setTableName(usersSchema().fileName);
    tbUsers.setFilterCaseInsensitive(true);
    // An empty field list means file order, the only choice for a schema without index tags.
    tbUsers.setIndexFieldNames(QString());
}

bool PacientesTableExists(const Cursor &tbPacientes)
{
    // An open cursor already proves that the table is there, so the disk is not asked.
    if (tbPacientes.isOpen())
        return true;
    // A cursor whose table name is still empty, as before setUpPacientes, is checked under the
    // standard file name.
    const QString name = tbPacientes.tableName().isEmpty() ? QString::fromLatin1(PacientesFile)
                                                           : tbPacientes.tableName();
    return platform::dbase::tableExists(tbPacientes.databaseFolder(), name);
}

// The key is a forecast and is not reserved: another station may take it before a row is written.
// Use appendPatientRow when the key is to be stored.
std::optional<qint32> nextPatientId(Cursor &tbPacientes)
{
    const auto next = tbPacientes.nextKey(QStringLiteral("IdPaciente"));
    if (!next)
        return std::nullopt;
    return qint32(*next);
}

// The steps run from harmless to binding: order, filter, then key and row. A failure in the first
// two returns before a row is started, but an order or filter already changed is not put back. The
// output argument may be null and is written only on success.
bool appendPatientRow(Cursor &tbPacientes, qint32 *idPaciente)
{
    if (!tbPacientes.setIndexFieldNames(QStringLiteral("IdPaciente")))
        return false;
    if (tbPacientes.isFiltered() && !tbPacientes.setFiltered(false))
        return false;
    qint64 key = 0;
    // Success here leaves the station lock held, so a caller that gives up afterwards must still
    // call cancel().
    if (!tbPacientes.appendWithNextKey(QStringLiteral("IdPaciente"), &key))
        return false;
    if (idPaciente)
        *idPaciente = qint32(key);
    return true;
}

// Turns the exam number round so that ascending order lists the highest number first. For
// "000012345678" the first nine characters give 12345 and the result is 999987655; "12A" stops at
// the letter and gives 999999988. Nine digits reach at most 999999999, so the result lies between
// 1 and 1000000000 and fits a 32-bit integer column.
qint64 OrdenaDesc(const QString &idExame)
{
    qint64 n = 0;
    const QString head = idExame.left(9);
    for (QChar c : head) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
    }
    return 1000000000LL - n;
}

QString Origem(const QString &idExame)
{
    // Position 12 counts from 0. "000012345678HOSP" gives "HOSP", and a key of 12 characters or
    // fewer gives an empty text.
    return idExame.mid(12, 10);
}

ExamState examBaseState(qint64 estado)
{
    // Removes the emergency bit alone: 32770 (0x8002) becomes 2, ExamAwaitingReport, and 38323
    // becomes 5555, ExamExternal. Higher bits stay, so 65537 matches no case and ends in the
    // default, as does a plain 0.
    const qint64 base = estado & ~qint64(ExamEmergencyBit);
    switch (base) {
    case ExamSending:
    case ExamAwaitingReport:
    case ExamInAnalysis:
    case ExamReportSent:
    case ExamExternal:
        return ExamState(base);
    default:
        return ExamConcluded;
    }
}

bool isEmergencyExam(qint64 estado)
{
    // A comparison of size, not a test of the bit: 32768 and 32770 are emergencies, 5555 is not,
    // and neither is a negative value.
    return estado > 0x7FFF;
}

} // namespace store
