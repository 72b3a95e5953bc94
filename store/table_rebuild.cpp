#include "store/table_rebuild.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"
#include "store/patient_lookup.h"
#include "store/stretch_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace store {

namespace fs = platform::fs;
using platform::dbase::Cursor;

namespace {

template<std::size_t N>
QString text(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

QByteArray cp(const QString &s)
{
    return platform::bytes::toCp1252(s);
}

const QString IdExameColumn = QStringLiteral("IdExame");
const QString IdPacienteColumn = QStringLiteral("IdPaciente");

class StoreWalk
{
public:
    StoreWalk(const StoreTables &tables, const RebuildHooks &hooks)
        : m_tables(tables)
        , m_hooks(hooks)
    { }

    bool open(QString *error)
    {
        // Exam rows are sought by key and patient through their index (the walk looks up one
        // row per file; a filter would test every row each time).
        if (!openOwnCursor(m_exams, m_tables.tbExames, setUpExames, error)
            || !openOwnCursor(m_stretches, m_tables.tbTrechos, setUpTrechos, error))
            return false;
        if (!m_exams.setIndexFieldNames(QStringLiteral("IdExame;IdPaciente"))) {
            *error = m_exams.lastError();
            return false;
        }
        return true;
    }

    void entry(const QString &name, const QString &folder)
    {
        stretchPass(name, folder);
        recordingPass(name, folder);
        reportPass(name, folder);
    }

private:
    void tell(const QString &text, const QString &caption) const
    {
        if (m_hooks.message)
            m_hooks.message(text, caption);
    }

    static void log(const QByteArray &message, const QString &entry, const QString &file)
    {
        const QByteArray where = QByteArrayLiteral("Arquivo: ") + cp(entry + u'\\' + file);
        if (!fs::appendLog(QString::fromLatin1(RebuildLog), {message, where}))
            qWarning("%s: event not written: %s", RebuildLog, message.constData());
    }

    static void logInvalid(const QString &entry, const QString &file)
    {
        log(cp(QStringLiteral("Falha ao criar BD : Arquivo inválido")), entry, file);
    }

    static void logFailure(const QString &why, const QString &entry, const QString &file)
    {
        log(cp(QStringLiteral("Falha ao atualizar BD : ") + why), entry, file);
    }

    bool cursorFailed(Cursor &cursor, QString *error)
    {
        if (error->isEmpty())
            *error = cursor.lastError();
        cursor.cancel();
        return false;
    }

    // The exam row of idExame (case ignored) and patient; false without one (error set only on
    // an engine failure).
    bool seekExamRow(const QString &idExame, qint32 patient, QString *error)
    {
        error->clear();
        if (m_exams.locate(QStringLiteral("IdExame;IdPaciente"), {idExame, patient}, true))
            return true;
        *error = m_exams.lastError();
        return false;
    }

    // Whether another patient has a row of idExame (a row without a patient is nobody's).
    bool otherPatientHasRow(const QString &idExame, QString *error)
    {
        error->clear();
        if (!m_exams.locate(IdExameColumn, idExame, true)) {
            *error = m_exams.lastError();
            return false;
        }
        for (; !m_exams.eof(); m_exams.next()) {
            if (m_exams.fieldText(IdExameColumn).compare(idExame, Qt::CaseInsensitive) != 0)
                return false;
            if (m_exams.fieldInt(IdPacienteColumn))
                return true;
        }
        return false;
    }

    bool appendExamRow(const TExamHeader &header, qint32 patient, const QString &dirGrava,
                       QString *error)
    {
        error->clear();
        if (!m_exams.append() || !setExamRowColumns(m_exams, header, true, patient, error)
            || !m_exams.setFieldText(QStringLiteral("RESPONSAV"), text(header.Responsible))
            || !m_exams.setFieldText(QStringLiteral("CONCLUSOES"), text(header.Conclusions))
            || (!dirGrava.isEmpty() && !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), dirGrava))
            || !m_exams.post())
            return cursorFailed(m_exams, error);
        return true;
    }

    std::optional<FoundPatient> patientOf(const TExamHeader &header, QString *error)
    {
        return FindOrAddPatient(m_tables.tbPacientes, header, PatientLookup::NameAndBirthDate,
                                error, m_hooks.patientFilterSwitchedOff);
    }

    bool registerStretch(TExamHeader &header, const QString &arquivo, QString *error)
    {
        const auto patient = patientOf(header, error);
        if (!patient)
            return false;
        EnsureIdExame(header, "-----");
        const QString idExame = text(header.IdExame);
        bool hasRow = false;
        if (patient->found) {
            hasRow = seekExamRow(idExame, patient->idPaciente, error);
            if (!hasRow && !error->isEmpty())
                return false;
        }
        // Another patient's row of the key stays as it is: this patient gets a row of its own.
        if (!hasRow && !appendExamRow(header, patient->idPaciente, QString(), error))
            return false;
        return appendStretchRow(m_stretches, header, arquivo, error);
    }

    void stretchPass(const QString &entry, const QString &folder)
    {
        for (const QString &file : fs::listMatching(folder, QStringLiteral("*.TEP"))) {
            const QString path = fs::joinPath(folder, file);
            QFile probe(path);
            if (!probe.open(QIODevice::ReadOnly))
                continue; // a file that cannot be opened is passed over without a word
            probe.close();
            TExamHeader header {};
            uint32_t magic = 0;
            QString why;
            if (!readStretchHeader(path, header, &magic, &why)
                || (magic != StretchMagicCurrent && magic != StretchMagicOld)) {
                logInvalid(entry, file);
                continue;
            }
            QString error;
            if (!registerStretch(header, entry + u'\\' + file, &error)) {
                tell(
                    QStringLiteral("Trecho não incluído:%1\\%2\n Erro: %3").arg(entry, file, error),
                    QStringLiteral("Trecho com erro"));
                logFailure(error, entry, file);
            }
        }
    }

    bool registerRecording(TExamHeader &header, const QString &entry, QString *error)
    {
        const auto patient = patientOf(header, error);
        if (!patient)
            return false;
        EnsureIdExame(header, "-----");
        const QString idExame = text(header.IdExame);
        if (patient->found) {
            if (seekExamRow(idExame, patient->idPaciente, error)) {
                if (!m_exams.edit() || !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), entry)
                    || !m_exams.post())
                    return cursorFailed(m_exams, error);
                return true;
            }
            if (!error->isEmpty())
                return false;
            // The exam belongs to another patient: it is left as it is.
            if (otherPatientHasRow(idExame, error) || !error->isEmpty())
                return error->isEmpty();
        }
        return appendExamRow(header, patient->idPaciente, entry, error);
    }

    void recordingPass(const QString &entry, const QString &folder)
    {
        const auto path = fs::findExisting(folder, QStringLiteral("CAD01GC.ASC"));
        if (!path)
            return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.read(qint64(ExamHeaderSize));
        file.close();
        if (bytes.size() < qsizetype(ExamHeaderSize))
            return; // a short header is passed over without a word
        TExamHeader header;
        std::memcpy(&header, bytes.constData(), ExamHeaderSize);
        QString error;
        if (!registerRecording(header, entry, &error))
            tell(QStringLiteral("Gravação não incluída:%1\n Erro: %2").arg(entry, error),
                 QStringLiteral("Gravação com erro"));
    }

    bool registerReport(const StoredReport &report, QString *error)
    {
        // Only an exam row of the report's own patient, never one appended for it.
        const auto patient = FindPatient(m_tables.tbPacientes, report.fields,
                                         PatientLookup::NameAndBirthDate, error);
        if (!patient)
            return false;
        if (*patient == 0)
            return true;
        if (!seekExamRow(text(report.fields.IdExame), *patient, error))
            return error->isEmpty();
        const QString responsible = text(report.fields.Responsible);
        if (!m_exams.edit() || !setExamRowColumns(m_exams, report.fields, false, 0, error)
            || !m_exams.setFieldText(QStringLiteral("RESPONSAV"), responsible)
            || !m_exams.setFieldText(QStringLiteral("CONCLUSOES"), report.conclusions)
            || (!responsible.isEmpty()
                && !m_exams.setFieldInt(QStringLiteral("ESTADO"), ExamConcluded))
            || !m_exams.post())
            return cursorFailed(m_exams, error);
        return true;
    }

    void reportPass(const QString &entry, const QString &folder)
    {
        const QStringList reports = fs::listMatching(folder, QStringLiteral("*.REP"));
        if (reports.isEmpty() || !m_hooks.readReport)
            return;
        const QString &file = reports.first();
        StoredReport report;
        switch (m_hooks.readReport(fs::joinPath(folder, file), report)) {
        case ReportFileRead::CannotOpen:
            return;
        case ReportFileRead::Short:
            logInvalid(entry, file);
            return;
        case ReportFileRead::Read:
            break;
        }
        QString error;
        if (!registerReport(report, &error)) {
            tell(QStringLiteral("Relatório não incluído:%1\\%2\n Erro: %3").arg(entry, file, error),
                 QStringLiteral("Relatório com erro"));
            logFailure(error, entry, file);
        }
    }

    const StoreTables &m_tables;
    const RebuildHooks &m_hooks;
    Cursor m_exams;
    Cursor m_stretches;
};

} // namespace

QStringList rebuildEntries(const QString &storeDir)
{
    if (!QFileInfo(storeDir).isDir())
        return {};
    QStringList entries {QStringLiteral(".")};
    entries += fs::listMatching(storeDir, QStringLiteral("*"), false);
    return entries;
}

bool RecreateTables(const QString &folder, QString *error, bool *heldElsewhere)
{
    *heldElsewhere = false;
    const QStringList three {QString::fromLatin1(PacientesFile), QString::fromLatin1(ExamesFile),
                             QString::fromLatin1(TrechosFile)};
    platform::dbase::TableReplacementLock held;
    if (!held.acquire(folder, three, error)) {
        *heldElsewhere = true;
        return false;
    }
    for (const QString &name : three) {
        if (!platform::dbase::deleteTable(folder, name, error))
            return false;
    }
    for (const auto *schema : allSchemas()) {
        if (schema->fileName == QLatin1String(UsersFile)
            && platform::dbase::tableExists(folder, schema->fileName))
            continue;
        if (!platform::dbase::createTable(folder, *schema, error))
            return false;
    }
    return true;
}

bool RegisterExamStore(const QString &storeDir, const StoreTables &tables,
                       const RebuildHooks &hooks, QString *error)
{
    StoreWalk walk(tables, hooks);
    if (!walk.open(error))
        return false;
    int count = 0;
    for (const QString &entry : rebuildEntries(storeDir)) {
        const QString folder = entry == u'.' ? storeDir : fs::joinPath(storeDir, entry);
        walk.entry(entry, folder);
        if (hooks.counted)
            hooks.counted(++count);
    }
    return true;
}

} // namespace store
