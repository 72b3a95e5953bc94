#include "reports/report_save.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/sample_ring.h"

#include <QFileInfo>

namespace reports {

namespace fs = platform::fs;
using platform::bytes::fieldToQString;
using platform::dbase::Cursor;

namespace {

constexpr int TextErrorCaption = 16; // "Mensagem de Erro"
constexpr int TextTheFile = 19; // "O arquivo"
constexpr int TextWarning = 30; // "AVISO"
constexpr int TextNotCreated = 136; // "não pôde ser criado no disco"
constexpr int TextWriteError = 137; // "Erro na gravação do arquivo"
constexpr int TextKeptInFallback = 525; // "O relatório foi salvo temporariamente ... TEMPREDE!"
constexpr uint8_t TelemedAutomaticMode = 1;

void tell(const ReportSaveHooks &hooks, const QString &text, const QString &caption)
{
    if (hooks.message)
        hooks.message(text, caption);
}

QString notCreatedText(const QString &path)
{
    return QStringLiteral("%1 %2 %3").arg(uiText(TextTheFile), path, uiText(TextNotCreated));
}

QString writeErrorText(const QString &path)
{
    return QStringLiteral("%1: \n%2").arg(uiText(TextWriteError), path);
}

QByteArray recordImage()
{
    const auto bytes = reportBytes(ReportRecord);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// One attempt at the whole file; step tells whether the file could not even be created.
bool writeRecord(const QString &path, fs::WriteStep *step, QString *error)
{
    *step = fs::WriteStep::Open;
    if (path.isEmpty()) {
        *error = QStringLiteral("no report file named");
        return false;
    }
    return fs::atomicWriteFile(path, recordImage(), error, step);
}

QString paddedName()
{
    TExamHeader key {};
    platform::bytes::setField(key.IdExame, platform::bytes::fieldView(ReportRecord.IdExame));
    const QByteArray name = ExamFolderName(key);
    return platform::bytes::fromCp1252(
        std::string_view(name.constData(), std::size_t(name.size())));
}

ReportOutboxCopy copyToOutbox(const ReportSaveHooks &hooks, QString *error)
{
    const QString outboxDir = fieldToQString(ConfigRecord.OutboxDir);
    const QString folderName = paddedName();
    const bool webShare = ConfigRecord.WebShare != 0;
    const bool centre = ConfigRecord.ReportingCentre != 0;
    std::optional<QString> site;
    if (hooks.outboxSiteFolder)
        site = hooks.outboxSiteFolder(outboxDir, folderName, webShare, centre);
    const auto folder = site ? fs::checkedJoin(*site, folderName) : std::nullopt;
    const QString fileName = QFileInfo(ReportFilePath).fileName();
    const auto target = folder ? fs::checkedJoin(*folder, fileName) : std::nullopt;
    if (!target) {
        const QString shown = fs::joinPath(fs::joinPath(outboxDir, folderName), fileName);
        *error = QStringLiteral("%1: no outbox folder can be made for this exam").arg(shown);
        tell(hooks, shown, uiText(TextWriteError));
        return ReportOutboxCopy::Failed;
    }
    QString why;
    bool copied = fs::makeFolder(*folder, &why);
    if (copied) {
        const auto bytes = fs::readWholeFile(ReportFilePath, &why);
        copied = bytes && fs::atomicWriteFile(*target, *bytes, &why);
    }
    if (!copied) {
        *error = why;
        tell(hooks, *target, uiText(TextWriteError));
        return ReportOutboxCopy::Failed;
    }
    return ReportOutboxCopy::Copied;
}

bool openTables(const ReportTables &t, QString *error)
{
    Cursor *all[] = {&t.tbPacientes, &t.tbExames, &t.tbTrechos};
    if (t.reopenOnDatabaseDir) {
        const QString folder = fieldToQString(ConfigRecord.DatabaseDir);
        for (Cursor *c : all) {
            c->close();
            c->setDatabaseFolder(folder);
        }
    } else if (t.tbPacientes.isOpen()) {
        return true;
    }
    for (Cursor *c : all) {
        if (!c->isOpen() && !c->open()) {
            *error = c->lastError();
            return false;
        }
    }
    return true;
}

ReportTableUpdate updateExamRow(const ReportTables &t, const ReportSaveHooks &hooks, QString *error)
{
    if (!store::PacientesTableExists(t.tbPacientes))
        return ReportTableUpdate::NotRun;
    auto failed = [&](const QString &why) {
        *error = why;
        tell(hooks, why, uiText(TextErrorCaption));
        return ReportTableUpdate::Failed;
    };
    if (!openTables(t, error))
        return failed(*error);

    // The exams may be a detail of the patients: the patient row first, then the exam row
    // within it. Only the exact key may be edited; a miss leaves every row as it was.
    t.tbPacientes.locate(QStringLiteral("IdPaciente"), QVariant(qlonglong(CurrentPatientId)),
                         false);
    const QString id = fieldToQString(ReportRecord.IdExame);
    Cursor &ex = t.tbExames;
    if (id.isEmpty() || !ex.locate(QStringLiteral("IdExame"), QVariant(id), false)) {
        *error = QStringLiteral("%1: no exam row with IdExame \"%2\"").arg(ex.tableName(), id);
        return ReportTableUpdate::ExamRowNotFound;
    }
    if (!ex.edit())
        return failed(ex.lastError());

    const TReportRecord &r = ReportRecord;
    const struct
    {
        const char *column;
        QString value;
    } columns[] = {
        {"EXAME_N", fieldToQString(r.ExamNumber)},
        {"INDICACAO", fieldToQString(r.Referrer)},
        {"IDADE_ANOS", fieldToQString(r.AgeYears)},
        {"IDAD_MESES", fieldToQString(r.AgeMonths)},
        {"PESO_KG", fieldToQString(r.WeightKg)},
        {"PESO_GRAMA", fieldToQString(r.WeightGrams)},
        {"ESTATURA", fieldToQString(r.Height)},
        {"MARCAPASSO", fieldToQString(r.Pacemaker)},
        {"TIPO_MARC", fieldToQString(r.PacemakerType)},
    };
    for (const auto &c : columns) {
        if (!ex.setFieldText(QString::fromLatin1(c.column), c.value)) {
            const QString why = ex.lastError();
            ex.cancel();
            return failed(why);
        }
    }
    // DDMMYY as dd/mm/yy. A date the engine refuses (the report keeps whatever was typed)
    // leaves the column as it was; the rest of the report still reaches the row.
    const QString implant = fieldToQString(r.ImplantDate);
    if (!implant.isEmpty()) {
        const QString date = QStringLiteral("%1/%2/%3")
                                 .arg(implant.mid(0, 2), implant.mid(2, 2), implant.mid(4, 2));
        if (implant.size() != 6 || !ex.setFieldText(QStringLiteral("DATA_IMPL"), date))
            *error
                = QStringLiteral("%1: implant date \"%2\" not stored").arg(ex.tableName(), implant);
    }
    if (!ex.setFieldText(QStringLiteral("RESPONSAV"), fieldToQString(r.Responsible))
        || !ex.setFieldText(QStringLiteral("CONCLUSOES"), fieldToQString(r.Conclusions))
        || !ex.post()) {
        const QString why = ex.lastError();
        ex.cancel();
        return failed(why);
    }
    return ReportTableUpdate::Updated;
}

} // namespace

ReportSaveOutcome SaveReport(const ReportTables &tables, const ReportSaveHooks &hooks)
{
    ReportSaveOutcome out;
    const bool network = ConfigRecord.NetworkMode != 0;

    fs::WriteStep step = fs::WriteStep::Open;
    bool written = false;
    for (int attempt = 0; attempt < (network ? NetworkWriteAttempts : 1); ++attempt) {
        written = writeRecord(ReportFilePath, &step, &out.error);
        if (written || step != fs::WriteStep::Open)
            break;
    }

    bool inFallback = false;
    if (!written && step == fs::WriteStep::Open && network) {
        // The store is unreachable: the local fallback store keeps the report until the
        // synchronisation at the next start moves it.
        const QString fallbackDir = fs::dataPath(QString::fromLatin1(fs::FallbackFolder));
        const auto folder = reportFolderPath(fallbackDir, ReportRecord);
        const auto path
            = folder ? fs::checkedJoin(*folder, reportFileName(ReportRecord)) : std::nullopt;
        if (!path) {
            out.error = QStringLiteral("%1: the exam key \"%2\" cannot name a folder")
                            .arg(fallbackDir, fieldToQString(ReportRecord.IdExame));
            tell(hooks, notCreatedText(fs::joinPath(fallbackDir, paddedName())),
                 uiText(TextErrorCaption));
            out.write = ReportWrite::NotCreated;
            return out;
        }
        (void)fs::makeFolder(*folder, nullptr);
        ReportFilePath = *path;
        written = writeRecord(ReportFilePath, &step, &out.error);
        inFallback = written;
    }
    if (!written) {
        if (step == fs::WriteStep::Open) {
            tell(hooks, notCreatedText(ReportFilePath), uiText(TextErrorCaption));
            out.write = ReportWrite::NotCreated;
        } else {
            tell(hooks, writeErrorText(ReportFilePath), uiText(TextErrorCaption));
            out.write = ReportWrite::WriteFailed;
        }
        return out;
    }
    out.error.clear();

    if (inFallback) {
        if (hooks.hideNetworkNotice)
            hooks.hideNetworkNotice();
        tell(hooks, uiText(TextKeptInFallback), uiText(TextWarning));
        out.write = ReportWrite::SavedInFallback;
        return out;
    }
    out.write = ReportWrite::Saved;

    const bool centre = ConfigRecord.ReportingCentre != 0;
    if (ConfigRecord.TelemedMode == TelemedAutomaticMode && (ExamSource == 0 || centre)
        && (!centre || ReportRecord.Responsible[0] != '\0'))
        out.outbox = copyToOutbox(hooks, &out.error);

    out.table = updateExamRow(tables, hooks, &out.error);
    return out;
}

} // namespace reports
