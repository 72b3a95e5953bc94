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

class StoreWalk
{
public:
    StoreWalk(const StoreTables &tables, const RebuildHooks &hooks)
        : m_rows(tables, PatientLookup::NameAndBirthDate, hooks.patientFilterSwitchedOff)
        , m_hooks(hooks)
    { }

    bool open(QString *error) { return m_rows.open(error); }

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

    static void logInvalid(const QString &entry, const QString &file)
    {
        logStoreEvent(cp(QStringLiteral("Falha ao criar BD : Arquivo inválido")),
                      entry + u'\\' + file);
    }

    static void logFailure(const QString &why, const QString &entry, const QString &file)
    {
        logStoreEvent(cp(QStringLiteral("Falha ao atualizar BD : ") + why), entry + u'\\' + file);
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
            if (!m_rows.addStretch(header, entry + u'\\' + file, &error)) {
                tell(
                    QStringLiteral("Trecho não incluído:%1\\%2\n Erro: %3").arg(entry, file, error),
                    QStringLiteral("Trecho com erro"));
                logFailure(error, entry, file);
            }
        }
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
        if (!m_rows.addRecording(header, entry, &error))
            tell(QStringLiteral("Gravação não incluída:%1\n Erro: %2").arg(entry, error),
                 QStringLiteral("Gravação com erro"));
    }

    bool registerReport(const StoredReport &report, QString *error)
    {
        // Only an exam row of the report's own patient, never one appended for it.
        const auto patient = FindPatient(m_rows.tables().tbPacientes, report.fields,
                                         PatientLookup::NameAndBirthDate, error);
        if (!patient)
            return false;
        if (*patient == 0)
            return true;
        if (!m_rows.seekExamRow(text(report.fields.IdExame), *patient, error))
            return error->isEmpty();
        Cursor &exams = m_rows.exams();
        const QString responsible = text(report.fields.Responsible);
        if (!exams.edit() || !setExamRowColumns(exams, report.fields, false, 0, error)
            || !exams.setFieldText(QStringLiteral("RESPONSAV"), responsible)
            || !exams.setFieldText(QStringLiteral("CONCLUSOES"), report.conclusions)
            || (!responsible.isEmpty()
                && !exams.setFieldInt(QStringLiteral("ESTADO"), ExamConcluded))
            || !exams.post())
            return FoundExamRows::cursorFailed(exams, error);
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

    FoundExamRows m_rows;
    const RebuildHooks &m_hooks;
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
