#include "store/table_rebuild.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/staged_tables.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/patient_lookup.h"
#include "store/stretch_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace store {

namespace fs = platform::fs;
using platform::dbase::Cursor;

namespace {

// A lock call of the share that failed (no locks, a disk or network error), not a lock held.
bool lockRefusal(platform::FailureKind kind)
{
    return kind == platform::FailureKind::NoLocks || kind == platform::FailureKind::IoError;
}

template<std::size_t N>
QString rebuildText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

QByteArray cp(const QString &s)
{
    return platform::bytes::toCp1252(s);
}

std::string_view examView(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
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
        if (stopped())
            return;
        recordingPass(name, folder);
        if (stopped())
            return;
        reportPass(name, folder);
    }

    /// Set when a table write failed: the disk is full or gone, every later row would fail too.
    bool stopped() const { return !m_writeFailure.isEmpty(); }
    const QString &writeFailure() const { return m_writeFailure; }

private:
    // A failed row whose cause was a failed write (not a refused value) stops the walk.
    void noteFailure(const QString &why)
    {
        if (m_writeFailure.isEmpty() && tablesWriteFailed(m_rows.tables()))
            m_writeFailure = why;
    }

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
            if (stopped())
                return;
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
                noteFailure(error);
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
        if (!m_rows.addRecording(header, entry, &error)) {
            noteFailure(error);
            tell(QStringLiteral("Gravação não incluída:%1\n Erro: %2").arg(entry, error),
                 QStringLiteral("Gravação com erro"));
        }
    }

    // The exam of a report is the one its IdExame names, wherever its rows stand: a patient
    // whose name was corrected after the report was written keeps the report.
    // With examPerson (the person of the folder's exam whose report this is, by the store's one
    // rule), that person's row of the key takes it.
    bool registerReport(const StoredReport &report, const QString &entry, const QString &file,
                        QString *error, const ExamPerson *examPerson = nullptr)
    {
        const auto patient = examPerson
            ? FindPatient(m_rows.tables().tbPacientes, examView(examPerson->name),
                          examView(examPerson->birthDate), PatientLookup::NameAndBirthDate, error)
            : FindPatient(m_rows.tables().tbPacientes, report.fields,
                          PatientLookup::NameAndBirthDate, error);
        if (!patient)
            return false;
        QString idExame = rebuildText(report.fields.IdExame);
        if (examPerson && idExame.isEmpty())
            idExame = platform::bytes::fromCp1252(examView(examPerson->idExame));
        bool ambiguous = false;
        if (examPerson) {
            if (*patient == 0 || idExame.isEmpty() || !m_rows.seekExamRow(idExame, *patient, error))
                return error->isEmpty();
        } else if (idExame.isEmpty()
                   || !m_rows.seekFileExamRow(idExame, *patient, &ambiguous, error)) {
            if (ambiguous)
                logStoreEvent(cp(QStringLiteral("Falha ao atualizar BD : o exame %1 do relatório "
                                                "está em nome de mais de um paciente")
                                     .arg(idExame)),
                              entry + u'\\' + file);
            return error->isEmpty();
        }
        Cursor &exams = m_rows.exams();
        const QString responsible = rebuildText(report.fields.Responsible);
        if (!exams.edit() || !setExamRowColumns(exams, report.fields, false, 0, error)
            || !exams.setFieldText(QStringLiteral("RESPONSAV"), responsible)
            || !exams.setFieldText(QStringLiteral("CONCLUSOES"), report.conclusions)
            || (!responsible.isEmpty()
                && !exams.setFieldInt(QStringLiteral("ESTADO"), ExamConcluded))
            || !exams.post())
            return FoundExamRows::cursorFailed(exams, error);
        return true;
    }

    // The report of each exam of the folder by the store's one rule (a folder of several
    // persons' exams of one key gives each only its own); a folder of reports alone, its first.
    void reportPass(const QString &entry, const QString &folder)
    {
        const QStringList reports = fs::listMatching(folder, QStringLiteral("*.REP"));
        if (reports.isEmpty() || !m_hooks.readReport)
            return;
        const QByteArray idExame = platform::bytes::toCp1252(ExamFolderKey(entry));
        const std::vector<ExamPerson> persons = entry == QStringLiteral(".")
            ? std::vector<ExamPerson> {}
            : folderPersons(folder, idExame);
        if (persons.empty()) {
            reportFile(entry, folder, reports.first(), nullptr);
            return;
        }
        for (ExamPerson person : persons) {
            if (stopped())
                return;
            person.idExame = idExame;
            const ExamReportFile found = findExamReport(folder, person, {}, persons);
            if (found.outcome == ExamReportFile::Outcome::Found)
                reportFile(entry, folder, QFileInfo(found.path).fileName(), &person);
        }
    }

    void reportFile(const QString &entry, const QString &folder, const QString &file,
                    const ExamPerson *person)
    {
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
        if (!registerReport(report, entry, file, &error, person)) {
            noteFailure(error);
            tell(QStringLiteral("Relatório não incluído:%1\\%2\n Erro: %3").arg(entry, file, error),
                 QStringLiteral("Relatório com erro"));
            logFailure(error, entry, file);
        }
    }

    FoundExamRows m_rows;
    const RebuildHooks &m_hooks;
    QString m_writeFailure;
};

} // namespace

bool tablesWriteFailed(const StoreTables &tables)
{
    return tables.tbPacientes.writeFailed() || tables.tbExames.writeFailed()
        || tables.tbTrechos.writeFailed();
}

QStringList rebuildEntries(const QString &storeDir)
{
    if (!QFileInfo(storeDir).isDir())
        return {};
    QStringList entries {QStringLiteral(".")};
    entries += fs::listMatching(storeDir, QStringLiteral("*"), false);
    return entries;
}

struct NewTables::State
{
    QString folder;
    platform::dbase::TableSetLock replacing;
    platform::dbase::TableReplacementLock held;
    Cursor tbPacientes, tbExames, tbTrechos;
    bool begun = false;
    bool committed = false;
    bool conversionSetAside = false;
    QByteArray origin;
    platform::dbase::DbaseErrorKind refusal = platform::dbase::DbaseErrorKind::Other;
};

NewTables::NewTables()
    : m_state(std::make_unique<State>())
{ }

NewTables::~NewTables()
{
    for (Cursor *c : {&m_state->tbPacientes, &m_state->tbExames, &m_state->tbTrechos})
        c->close();
    if (m_state->begun && !m_state->committed && !m_keep)
        platform::dbase::discardStagedTables(m_state->replacing, m_state->folder);
}

bool NewTables::begin(const QString &folder, QString *error, bool *heldElsewhere, bool *unfinished,
                      platform::dbase::StagedTablesMaker maker, const QByteArray &origin)
{
    using platform::dbase::StagedTablesMaker;
    *heldElsewhere = false;
    if (unfinished)
        *unfinished = false;
    State &st = *m_state;
    st.folder = folder;
    const QStringList three {QString::fromLatin1(PacientesFile), QString::fromLatin1(ExamesFile),
                             QString::fromLatin1(TrechosFile)};
    // One replacement at a time on a folder, whether or not it holds tables yet.
    if (!st.replacing.acquire(folder, error)) {
        const platform::FailureKind kind = st.replacing.failure().kind;
        // A share that gives no locks refuses it as surely as another replacement does.
        *heldElsewhere = st.replacing.heldElsewhere() || lockRefusal(kind);
        st.refusal
            = st.replacing.heldElsewhere() ? platform::dbase::DbaseErrorKind::BeingRemade : kind;
        return false;
    }
    if (!platform::dbase::finishStagedTables(st.replacing, folder, error))
        return false;
    // A conversion that did not finish is completed by a conversion, never discarded: the
    // version-5 files it did not move yet would no longer be converted.
    const bool conversionLeft
        = platform::dbase::stagedTablesMaker(folder) == StagedTablesMaker::Conversion;
    // Beside tables it cannot be completed (a conversion wants an empty folder): it is set
    // aside below and the rebuild registers what it moved into the store.
    const bool tablesThere = std::any_of(three.begin(), three.end(), [&](const QString &name) {
        return platform::dbase::tableExists(folder, name);
    });
    const bool setAsideLeft
        = conversionLeft && maker != StagedTablesMaker::Conversion && tablesThere;
    if (unfinished)
        *unfinished = conversionLeft && !setAsideLeft;
    if (conversionLeft && maker != StagedTablesMaker::Conversion && !setAsideLeft) {
        *error = QStringLiteral("%1: a conversion from version 5 did not finish").arg(folder);
        return false;
    }
    // A conversion being completed keeps the record of the places it was started with.
    const QByteArray earlier
        = conversionLeft ? platform::dbase::stagedTablesOrigin(folder) : QByteArray();
    st.origin = conversionLeft && !setAsideLeft && !earlier.isEmpty() ? earlier : origin;
    if (!st.held.acquire(folder, three, error)) {
        const platform::FailureKind kind = st.held.failure().kind;
        *heldElsewhere = !st.held.busyFile().isEmpty() || lockRefusal(kind);
        st.refusal
            = st.held.busyFile().isEmpty() ? kind : platform::dbase::DbaseErrorKind::OpenElsewhere;
        return false;
    }
    // The new tables stand beside the old ones until they replace them: room for both.
    qint64 needed = NewTablesHeadroom;
    for (const QString &name : {three[0], three[1], QStringLiteral("Exames.dbt"), three[2]}) {
        if (const auto path = fs::findExisting(folder, name))
            needed += QFileInfo(*path).size();
    }
    const auto space = fs::availableSpace(folder);
    if (space && *space < needed) {
        *error
            = ownText(OwnTextId::RebuildNoRoom).arg(folder).arg(*space / 1024).arg(needed / 1024);
        return false;
    }
    if (setAsideLeft) {
        platform::dbase::setAsideStagedTables(
            st.replacing, folder, QStringLiteral("Conversão da versão 5 não terminada"),
            QStringLiteral("não pode ser completada ao lado de tabelas existentes"));
        st.conversionSetAside = true;
    }
    if (!platform::dbase::beginStagedTables(st.replacing, folder, maker, st.origin, error))
        return false;
    st.begun = true;
    const QString staged = platform::dbase::stagedTablesPath(folder);
    for (const auto *schema : allSchemas()) {
        if (schema->fileName == QLatin1String(UsersFile)
            && platform::dbase::tableExists(folder, schema->fileName))
            continue; // its users stay
        if (!platform::dbase::createTable(staged, *schema, error))
            return false;
    }
    setUpPacientes(st.tbPacientes);
    setUpExames(st.tbExames);
    setUpTrechos(st.tbTrechos);
    for (Cursor *c : {&st.tbPacientes, &st.tbExames, &st.tbTrechos}) {
        if (!c->setDatabaseFolder(staged) || !c->open()) {
            *error = tableMessage(*c);
            return false;
        }
    }
    return true;
}

bool NewTables::conversionSetAside() const
{
    return m_state->conversionSetAside;
}

QByteArray NewTables::origin() const
{
    return m_state->origin;
}

platform::dbase::DbaseErrorKind NewTables::refusal() const
{
    return m_state->refusal;
}

QString NewTables::refusedFile() const
{
    if (m_state->refusal == platform::dbase::DbaseErrorKind::OpenElsewhere)
        return m_state->held.busyFile();
    if (lockRefusal(m_state->refusal)) {
        // The table whose lock failed, or the patients table for the folder's own lock: either
        // names the shared folder that gives no locks.
        const QString file = m_state->held.failure().file;
        return file.isEmpty() ? QString::fromLatin1(PacientesFile) : file;
    }
    return m_state->folder;
}

StoreTables NewTables::tables()
{
    return {m_state->tbPacientes, m_state->tbExames, m_state->tbTrechos};
}

bool NewTables::commit(QString *error)
{
    State &st = *m_state;
    if (!st.begun) {
        *error = QStringLiteral("%1: no new tables were made").arg(st.folder);
        return false;
    }
    // A set any of whose writes failed lacks rows: it never replaces the old tables.
    if (tablesWriteFailed(tables())) {
        *error = QStringLiteral("%1: a write of the new tables failed; the old tables were kept")
                     .arg(st.folder);
        return false;
    }
    for (Cursor *c : {&st.tbPacientes, &st.tbExames, &st.tbTrechos})
        c->close();
    st.committed = true; // a failed move is finished by the next open, never discarded
    const bool done = platform::dbase::commitStagedTables(st.replacing, st.folder, error);
    st.held.release();
    st.replacing.release();
    return done;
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
        if (walk.stopped()) {
            *error = walk.writeFailure();
            return false;
        }
        if (hooks.counted)
            hooks.counted(++count);
    }
    return true;
}

} // namespace store
