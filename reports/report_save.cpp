#include "reports/report_save.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QFileInfo>

#include <cstring>

namespace reports {

namespace fs = platform::fs;
using platform::bytes::fieldToQString;
using platform::dbase::Cursor;

namespace {

constexpr int TextKeptInFallback = 525; // "O relatório foi salvo temporariamente ... TEMPREDE!"
constexpr uint8_t TelemedAutomaticMode = 1;

void tell(const store::WriterHooks &hooks, const QString &text, const QString &caption)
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

// A failed save keeps its text and path and names its cause on a further line, worded from the
// failure's kind (the system's words stay in the logs).
QString withCause(const QString &text, const QString &error)
{
    const QString cause = wordedReason(error);
    return cause.isEmpty() ? text : text + u'\n' + cause;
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
        *error = ownText(OwnTextId::NoReportFileNamed);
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

// Whether the file at path is not the one the report was read from or named after: another
// station stored a report there since (the minute's import writes the centre's signed report
// into an exam this window holds open). Where nothing was noted for the path, a signed file is
// kept from an unsigned record.
bool reportFileChanged(const QString &path)
{
    const auto now = fs::readSmallFile(path, qint64(ReportRecordSize), nullptr, nullptr);
    // No file, or one that cannot be read (left to the write to meet), is nothing to keep.
    if (!now)
        return false;
    const SeenReportFile seen = seenReportFile(path);
    if (seen.noted)
        return now != seen.bytes;
    return reportBytesSigned(*now) && ReportRecord.Responsible[0] == '\0';
}

} // namespace

ReportOutboxCopy copyIntoOutbox(const QString &file, const QString &examFolderName,
                                const store::WriterHooks &hooks, QString *error)
{
    const QString &folderName = examFolderName;
    const QString fileName = QFileInfo(file).fileName();
    const auto site = store::outboxSiteFolder(folderName);
    const auto folder = site ? fs::checkedJoin(*site, folderName) : std::nullopt;
    const auto target = folder ? fs::checkedJoin(*folder, fileName) : std::nullopt;
    if (!target) {
        const QString shown
            = fs::joinPath(fs::joinPath(store::outboxPlace(), folderName), fileName);
        if (error)
            *error = ownText(OwnTextId::NoOutboxFolderForExam).arg(shown);
        tell(hooks, shown, uiText(TextWriteError));
        return ReportOutboxCopy::Failed;
    }
    QString why;
    if (!fs::makeFolder(*folder, &why) || !fs::copyFile(file, *target, &why)) {
        if (error)
            *error = why;
        tell(hooks, *target, uiText(TextWriteError));
        return ReportOutboxCopy::Failed;
    }
    return ReportOutboxCopy::Copied;
}

namespace {

bool openTables(const store::StoreTables &t, QString *error)
{
    if (t.tbPacientes.isOpen())
        return true;
    for (Cursor *c : {&t.tbPacientes, &t.tbExames, &t.tbTrechos}) {
        if (!c->isOpen() && !c->open()) {
            *error = tableMessage(*c);
            return false;
        }
    }
    return true;
}

// The exam's row in an own cursor: the exact key, the current patient's row first.
bool locateExamRow(Cursor &exams, const QString &id)
{
    if (id.isEmpty())
        return false;
    if (CurrentPatientId != 0
        && exams.locate(QStringLiteral("IdExame;IdPaciente"),
                        {QVariant(id), QVariant(qlonglong(CurrentPatientId))}, false))
        return true;
    return exams.locate(QStringLiteral("IdExame"), QVariant(id), false);
}

ReportTableUpdate updateExamRow(const store::StoreTables &t, const store::WriterHooks &hooks,
                                QString *error)
{
    if (!store::PacientesTableExists(t.tbPacientes))
        return ReportTableUpdate::NotRun;
    auto failed = [&](const QString &why) {
        *error = why;
        tell(hooks, why, uiText(TextErrorCaption));
        return ReportTableUpdate::Failed;
    };
    QString reason;
    if (!openTables(t, &reason))
        return failed(reason);
    t.tbPacientes.locate(QStringLiteral("IdPaciente"), QVariant(qlonglong(CurrentPatientId)),
                         false);

    // Only the row of the exact key may be edited; a miss leaves every row as it was.
    Cursor ex;
    if (!store::openOwnCursor(ex, t.tbExames, store::setUpExames, &reason))
        return failed(reason);
    const QString id = fieldToQString(ReportRecord.IdExame);
    if (!locateExamRow(ex, id)) {
        *error = ownText(OwnTextId::NoExamRowWithId).arg(ex.tableName(), id);
        return ReportTableUpdate::ExamRowNotFound;
    }
    if (!ex.edit())
        return failed(tableMessage(ex));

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
            reason = tableMessage(ex);
            ex.cancel();
            return failed(reason);
        }
    }
    // A date the column refuses (the report keeps whatever was typed) leaves the column as it
    // was; the rest of the report still reaches the row.
    if (r.ImplantDate[0] != '\0'
        && !ex.setFieldText(QStringLiteral("DATA_IMPL"), store::slashedShortDate(r.ImplantDate)))
        *error = ownText(OwnTextId::ImplantDateNotStored)
                     .arg(ex.tableName(), fieldToQString(r.ImplantDate));
    if (!ex.setFieldText(QStringLiteral("RESPONSAV"), fieldToQString(r.Responsible))
        || !ex.setFieldText(QStringLiteral("CONCLUSOES"), fieldToQString(r.Conclusions))
        || !ex.post()) {
        reason = tableMessage(ex);
        ex.cancel();
        return failed(reason);
    }
    return ReportTableUpdate::Updated;
}

// For an unsigned record: the exam's signed report another station stored beside the file this
// window names (the import keeps the name the centre's report came with), which that record
// must not override; nullopt when the exam's folder holds none. The exam's records are those
// that name its key (or none) and its person, as the store's rule finds that person.
std::optional<QString> signedElsewhere(const store::StoreTables &t)
{
    const auto folder = store::examFolderPath(store::examStorePlace(), ExamHeader);
    if (!folder)
        return std::nullopt;
    const QByteArray idExame = store::examPersonOf(ExamHeader).idExame;
    const std::vector<store::ExamPerson> others = t.tbExames.isOpen() && t.tbPacientes.isOpen()
        ? store::keyOtherPersons(t.tbPacientes, t.tbExames, idExame, CurrentPatientId)
        : std::vector<store::ExamPerson> {};
    const store::ExamPerson exam = store::folderExamPerson(store::folderPersons(*folder, idExame),
                                                           store::examPersonOf(ExamHeader), others);
    const QString key = QString::fromLatin1(idExame).trimmed();
    for (const QString &name : fs::listMatching(*folder, QStringLiteral("*.REP"))) {
        const auto path = fs::checkedJoin(*folder, name);
        if (!path || *path == ReportFilePath)
            continue;
        const auto bytes = fs::readSmallFile(*path, qint64(ReportRecordSize), nullptr, nullptr);
        if (!bytes)
            continue; // a link, a folder, or a file no report can be
        const store::ExamPerson person = store::reportPersonOf(*bytes);
        const QString named = QString::fromLatin1(person.idExame).trimmed();
        if ((!named.isEmpty() && named.compare(key, Qt::CaseInsensitive) != 0)
            || !store::samePerson(person, exam))
            continue;
        if (reportBytesSigned(*bytes))
            return *path;
    }
    return std::nullopt;
}

} // namespace

ReportSaveOutcome SaveReport(const store::StoreTables &tables, const store::WriterHooks &hooks)
{
    ReportSaveOutcome out;
    const bool network = ConfigRecord.NetworkMode != 0;

    if (!ReportFilePath.isEmpty() && reportFileChanged(ReportFilePath)) {
        out.write = ReportWrite::KeptChanged;
        out.error = ownText(OwnTextId::ReportChangedElsewhere).arg(ReportFilePath);
        tell(hooks, out.error, uiText(TextWarningCaption));
        return out;
    }
    // Nor an unsigned record the exam's signed report stored beside it under another name: the
    // window then shows that report, and the row stays as the import wrote it.
    if (ReportRecord.Responsible[0] == '\0') {
        if (const auto kept = signedElsewhere(tables)) {
            ReportFilePath = *kept;
            out.write = ReportWrite::KeptChanged;
            out.error = ownText(OwnTextId::ReportChangedElsewhere).arg(ReportFilePath);
            tell(hooks, out.error, uiText(TextWarningCaption));
            return out;
        }
    }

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
        const QString fallbackDir = store::fallbackPlace();
        const auto folder = reportFolderPath(fallbackDir, ReportRecord);
        const auto path
            = folder ? fs::checkedJoin(*folder, reportFileName(ReportRecord)) : std::nullopt;
        if (!path) {
            out.error = examKeyFolderMessage(fallbackDir, fieldToQString(ReportRecord.IdExame));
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
    if (written)
        noteSeenReportFile(ReportFilePath, recordImage());
    if (!written) {
        if (step == fs::WriteStep::Open) {
            tell(hooks, withCause(notCreatedText(ReportFilePath), out.error),
                 uiText(TextErrorCaption));
            out.write = ReportWrite::NotCreated;
        } else {
            tell(hooks, withCause(writeErrorText(ReportFilePath), out.error),
                 uiText(TextErrorCaption));
            out.write = ReportWrite::WriteFailed;
        }
        return out;
    }
    out.error.clear();

    if (inFallback) {
        if (hooks.hideNetworkNotice)
            hooks.hideNetworkNotice();
        tell(hooks, uiText(TextKeptInFallback), uiText(TextWarningCaption));
        out.write = ReportWrite::SavedInFallback;
        return out;
    }
    out.write = ReportWrite::Saved;

    const bool centre = ConfigRecord.ReportingCentre != 0;
    if (ConfigRecord.TelemedMode == TelemedAutomaticMode && (ExamSource == 0 || centre)
        && (!centre || ReportRecord.Responsible[0] != '\0'))
        out.outbox = copyIntoOutbox(ReportFilePath, paddedName(), hooks, &out.error);

    out.table = updateExamRow(tables, hooks, &out.error);
    return out;
}

} // namespace reports
