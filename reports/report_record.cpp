/*
 * Ties the report record in memory to its file in the exam's folder. A new report takes its fields
 * from the exam header; an existing one is located through the store's folder rules, read raw into
 * the record and then sanitised, so that later code can treat each text as NUL-terminated. The
 * path, the record and the note of the file bytes last seen are shared state: the path has to be
 * set before the read, or the read does not note its bytes. Stretch rows come from a table cursor,
 * and the patient block can be refreshed from the header on its own.
 */
#include "reports/report_record.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "shell/own_text.h"
#include "store/date_checks.h"
#include "store/exam_report.h"
#include "store/folder_copies.h"
#include "store/stretch_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string>

TReportRecord ReportRecord = {};
// Chosen by applyReportFileRule from the current exam header. While it is empty,
// savedReportIsSigned answers false.
QString ReportFilePath;
uint8_t ReportLocked = 0;

using platform::bytes::fieldView;
using platform::bytes::setField;
using platform::bytes::terminateField;

namespace {

// Field-to-field copy bounded by both widths; the target always ends in a NUL.
template<std::size_t N, std::size_t M>
void copyField(char (&to)[N], const char (&from)[M])
{
    setField(to, fieldView(from));
}

// A header holding only the report's exam keys, so the store's naming rules (exam-number
// prefix, folder name) apply to the report's own fields unchanged.
TExamHeader keyHeader(const TReportRecord &record)
{
    // The zeroed start leaves the other header fields empty, so a rule applied to this header can
    // draw on these three keys only.
    TExamHeader header {};
    copyField(header.ExamNumber, record.ExamNumber);
    copyField(header.PatientName, record.PatientName);
    copyField(header.IdExame, record.IdExame);
    return header;
}

QString decode(const QByteArray &bytes)
{
    return platform::bytes::fromCp1252(
        std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void terminateRow(ReportStretchRow &row)
{
    terminateField(row.Title);
    terminateField(row.Rhythm);
    terminateField(row.HeartRate);
    terminateField(row.SystolicPressure);
    terminateField(row.DiastolicPressure);
    terminateField(row.PDuration);
    terminateField(row.PRInterval);
    terminateField(row.QRSDuration);
    terminateField(row.QTInterval);
    terminateField(row.AxisP);
    terminateField(row.AxisQRS);
}

} // namespace

// Fills the record only while it has no exam number, so a report already read or begun is not
// overwritten; false means nothing was copied. The title and the stretches are not touched. If the
// header's own exam number is empty, the record still counts as unfilled and the next call copies
// again.
bool FillReportFromHeader()
{
    TReportRecord &r = ReportRecord;
    const TExamHeader &h = ExamHeader;
    if (r.ExamNumber[0] != '\0')
        return false;
    copyField(r.PatientName, h.PatientName);
    copyField(r.Sex, h.Sex);
    copyField(r.Ident1, h.Ident1);
    copyField(r.Ident2, h.Ident2);
    copyField(r.Ident3, h.Ident3);
    copyField(r.BirthDate, h.BirthDate);
    copyField(r.IdExame, h.IdExame);
    copyField(r.ExamNumber, h.ExamNumber);
    copyField(r.ExamDate, h.ExamDate);
    copyField(r.ExamTime, h.ExamTime);
    copyField(r.Referrer, h.Referrer);
    copyField(r.AgeYears, h.AgeYears);
    copyField(r.AgeMonths, h.AgeMonths);
    copyField(r.WeightKg, h.WeightKg);
    copyField(r.WeightGrams, h.WeightGrams);
    copyField(r.Height, h.Height);
    copyField(r.Pacemaker, h.Pacemaker);
    copyField(r.PacemakerType, h.PacemakerType);
    copyField(r.ImplantDate, h.ImplantDate);
    copyField(r.ClinicalData, h.ClinicalData);
    copyField(r.Medications, h.Medications);
    copyField(r.Responsible, h.Responsible);
    copyField(r.ResponsibleRegistration, h.ResponsibleRegistration);
    r.RemoteReport = h.ReportConcluded;
    static_assert(sizeof r.ConcludedAt == sizeof h.ReportExtra);
    // Copied as raw bytes, not as text, so a zero byte inside the field does not cut it short; the
    // assertion above keeps the two widths equal.
    std::memcpy(r.ConcludedAt, h.ReportExtra, sizeof r.ConcludedAt);
    // The header's conclusions end at 471 characters (its byte 698), also in the header.
    terminateField(ExamHeader.Conclusions);
    // Must follow the termination above, since h refers to the same global header and the copy
    // reads up to the NUL set there.
    copyField(r.Conclusions, h.Conclusions);
    return true;
}

namespace reports {

// Run on a record filled from raw bytes before any of its texts is read: a field filled to its
// full width has no NUL, and reading it as a string would run into the next field.
void sanitiseReportRecord(TReportRecord &r)
{
    terminateField(r.PatientName);
    terminateField(r.Sex);
    terminateField(r.Ident1);
    terminateField(r.Ident2);
    terminateField(r.Ident3);
    terminateField(r.BirthDate);
    terminateField(r.IdExame);
    terminateField(r.ExamNumber);
    terminateField(r.ExamDate);
    terminateField(r.ExamTime);
    terminateField(r.Referrer);
    terminateField(r.AgeYears);
    terminateField(r.AgeMonths);
    terminateField(r.WeightKg);
    terminateField(r.WeightGrams);
    terminateField(r.Height);
    terminateField(r.Pacemaker);
    terminateField(r.PacemakerType);
    terminateField(r.ImplantDate);
    terminateField(r.ClinicalData);
    terminateField(r.Medications);
    terminateField(r.Responsible);
    terminateField(r.ResponsibleRegistration);
    for (ReportStretchRow &row : r.Stretches)
        terminateRow(row);
    terminateField(r.Conclusions);
    terminateField(r.Title);
    // The count comes from the file as well; capping it keeps a loop over that many stretches
    // inside the array.
    if (r.StretchCount > ReportStretchRows)
        r.StretchCount = ReportStretchRows;
}

// Works on a zeroed local record, so the report in memory is untouched. Bytes beyond one record
// are ignored, and input that ends before the responsible physician's field leaves that field
// empty and so counts as unsigned.
bool reportBytesSigned(const QByteArray &bytes)
{
    TReportRecord record {};
    std::memcpy(&record, bytes.constData(),
                std::size_t(std::min<qsizetype>(bytes.size(), qsizetype(ReportRecordSize))));
    sanitiseReportRecord(record);
    return record.Responsible[0] != '\0';
}

namespace {

// The one rule of a report file: a regular file of at most one record, never through a link.
std::optional<QByteArray> reportFileBytes(const QString &path, QString *error)
{
    return platform::fs::readSmallFile(path, qint64(ReportRecordSize), nullptr, error);
}

} // namespace

namespace {

// The path together with the bytes found there; no bytes means that the path was chosen while no
// report file was found for the exam.
struct SeenReportPath
{
    QString path;
    std::optional<QByteArray> bytes;
};

// One exam's report is open at a time (user-interface thread).
std::optional<SeenReportPath> &seenSlot()
{
    static std::optional<SeenReportPath> seen;
    return seen;
}

} // namespace

// There is a single slot, so noting one path forgets the one before.
void noteSeenReportFile(const QString &path, std::optional<QByteArray> bytes)
{
    seenSlot() = SeenReportPath {path, std::move(bytes)};
}

SeenReportFile seenReportFile(const QString &path)
{
    const auto &seen = seenSlot();
    // The path must match exactly, letter case included. An unknown path gives the default result,
    // which differs from a known path without bytes.
    if (!seen || path.isEmpty() || seen->path != path)
        return {};
    return {true, seen->bytes};
}

// Replaces the record in memory only once the file has been read; on failure the record and the
// noted bytes stay as they were. A file shorter than the record replaces just its leading bytes,
// and the rest keeps what memory held; bytesRead tells the caller how far the file reached.
bool readReportFile(const QString &path, QString *error, qsizetype *bytesRead)
{
    const auto bytes = reportFileBytes(path, error);
    if (!bytes)
        return false;
    // The current exam's report as read: its save compares the file with these bytes.
    if (path == ReportFilePath)
        noteSeenReportFile(path, *bytes);
    std::memcpy(&ReportRecord, bytes->constData(), std::size_t(bytes->size()));
    sanitiseReportRecord(ReportRecord);
    if (bytesRead)
        *bytesRead = bytes->size();
    return true;
}

// Asks the disk, not memory, whether the signature has been stored: the file is read afresh into a
// local record, and both the physician and the exam key must equal those in memory. A physician
// typed but not yet saved therefore gives false, as does a file that cannot be read. The noted
// bytes do not change.
bool savedReportIsSigned()
{
    if (ReportRecord.Responsible[0] == '\0' || ReportFilePath.isEmpty())
        return false;
    const auto bytes = reportFileBytes(ReportFilePath, nullptr);
    if (!bytes)
        return false;
    TReportRecord saved {};
    std::memcpy(&saved, bytes->constData(), std::size_t(bytes->size()));
    sanitiseReportRecord(saved);
    return saved.Responsible[0] != '\0'
        && fieldView(saved.Responsible) == fieldView(ReportRecord.Responsible)
        && fieldView(saved.IdExame) == fieldView(ReportRecord.IdExame);
}

// Joins prefix, patient name and exam key with underscores: prefix 12, name ANA and key X1 give
// 12_ANA_X1. The pieces are joined as Windows-1252 bytes and decoded once, then safeFileName is
// applied to the whole.
QString reportFileStem(const TExamHeader &header)
{
    const std::string_view name = fieldView(header.PatientName);
    const std::string_view id = fieldView(header.IdExame);
    QByteArray bytes = ExamNumberPrefix(header);
    bytes += '_';
    bytes += QByteArray(name.data(), qsizetype(name.size()));
    bytes += '_';
    bytes += QByteArray(id.data(), qsizetype(id.size()));
    return platform::fs::safeFileName(decode(bytes));
}

QString reportFileName(const TExamHeader &header)
{
    return reportFileStem(header) + QLatin1String(ReportFileExtension);
}

QString reportFileName(const TReportRecord &record)
{
    return reportFileName(keyHeader(record));
}

std::optional<QString> reportFolderPath(const QString &storeDir, const TReportRecord &record)
{
    return store::examFolderPath(storeDir, keyHeader(record));
}

// Empty either when the exam gives no folder path or when the join with the file name is refused.
std::optional<QString> namedReportFilePath(const QString &storeDir, const TExamHeader &header)
{
    const auto folder = store::examFolderPath(storeDir, header);
    if (!folder)
        return std::nullopt;
    return platform::fs::checkedJoin(*folder, reportFileName(header));
}

QString examKeyFolderMessage(const QString &place, const QString &idExame)
{
    return ownText(OwnTextId::ExamKeyNotFolderName).arg(place, idExame);
}

// Decides which file belongs to the current exam. Read means the record now holds it; Named means
// no file was found and the path is the name for a new one, with the record unchanged; CannotOpen
// keeps the path of the existing file; Unsafe leaves ReportFilePath at its earlier value, so
// callers must go by the result and not by the path.
ReportFileRule applyReportFileRule(QString *error, bool makeFolder,
                                   const std::vector<store::ExamPerson> &others)
{
    const QString storeDir = store::examStorePlace();
    const auto folder = store::examFolderPath(storeDir, ExamHeader);
    if (!folder) {
        if (error)
            *error = examKeyFolderMessage(storeDir,
                                          platform::bytes::fieldToQString(ExamHeader.IdExame));
        return ReportFileRule::Unsafe;
    }
    // A folder that cannot be made (the network store is away) gives the new name; the save
    // then meets the failure and falls back.
    if (makeFolder)
        (void)platform::fs::makeFolder(*folder, nullptr);
    // A folder may hold the reports of several patients' exams of one key (two stations of one
    // acronym), and a report may name the person as the exam was before a correction: the one
    // rule of the store tells which record is this exam's report.
    const std::vector<store::ExamPerson> inFolder
        = store::folderPersons(*folder, store::examPersonOf(ExamHeader).idExame);
    const store::ExamReportFile found = store::findExamReport(
        *folder, store::folderExamPerson(inFolder, store::examPersonOf(ExamHeader), others), others,
        inFolder);
    switch (found.outcome) {
    case store::ExamReportFile::Outcome::Found:
        // Set before the read, because readReportFile notes the bytes only for the path that
        // equals ReportFilePath.
        ReportFilePath = found.path;
        return readReportFile(ReportFilePath, error) ? ReportFileRule::Read
                                                     : ReportFileRule::CannotOpen;
    case store::ExamReportFile::Outcome::CannotOpen:
        ReportFilePath = found.path;
        if (error)
            *error = ownText(OwnTextId::CannotBeRead).arg(found.path);
        return ReportFileRule::CannotOpen;
    case store::ExamReportFile::Outcome::Refused:
        if (error)
            *error = ownText(OwnTextId::ReportFileOfAnotherExam)
                         .arg(platform::fs::joinPath(*folder, found.foreign.value(0)));
        return ReportFileRule::Unsafe;
    case store::ExamReportFile::Outcome::None:
        break;
    }
    const QStringList &foreign = found.foreign;
    const QString ownName = reportFileName(ExamHeader);
    // No report of this exam was found, but another exam's file may already bear the name a new
    // one would get. Letter case is ignored because Windows treats names differing only in case as
    // the same file, so saving would hit the other report.
    for (const QString &name : std::as_const(foreign)) {
        if (name.compare(ownName, Qt::CaseInsensitive) == 0) {
            if (error)
                *error = ownText(OwnTextId::ReportFileOfAnotherExam)
                             .arg(platform::fs::joinPath(*folder, name));
            return ReportFileRule::Unsafe;
        }
    }
    const auto path = platform::fs::checkedJoin(*folder, ownName);
    if (!path) {
        if (error)
            *error = ownText(OwnTextId::NoReportFileName).arg(*folder);
        return ReportFileRule::Unsafe;
    }
    ReportFilePath = *path;
    // Records that no file was there, so that a file appearing under this name later can be told
    // from one already seen.
    noteSeenReportFile(ReportFilePath, std::nullopt);
    return ReportFileRule::Named;
}

void stretchRowFromCursor(const platform::dbase::Cursor &tbTrechos, ReportStretchRow &row)
{
    // The lambda gets a bare pointer, so each call passes the field's width with sizeof; setField
    // needs it as its bound.
    auto put = [&](char *field, std::size_t n, const char *column) {
        const QByteArray text
            = platform::bytes::toCp1252(tbTrechos.fieldText(QString::fromLatin1(column)));
        setField(field, n, std::string_view(text.constData(), std::size_t(text.size())));
    };
    put(row.Title, sizeof row.Title, "TITULO");
    put(row.Rhythm, sizeof row.Rhythm, "RITMO");
    put(row.HeartRate, sizeof row.HeartRate, "FC_MEDIA");
    put(row.SystolicPressure, sizeof row.SystolicPressure, "PS");
    put(row.DiastolicPressure, sizeof row.DiastolicPressure, "PD");
    put(row.PDuration, sizeof row.PDuration, "SEGMENTO_P");
    put(row.PRInterval, sizeof row.PRInterval, "SEGTO_PR");
    put(row.QRSDuration, sizeof row.QRSDuration, "SEGTO_QRS");
    put(row.QTInterval, sizeof row.QTInterval, "SEGTO_QT");
    put(row.AxisP, sizeof row.AxisP, "ANGULO_SAP");
    put(row.AxisQRS, sizeof row.AxisQRS, "ANG_SAQRS");
}

// Refills the stretches from the first table row, moving the cursor. It ends at the end of the
// table, at a full array or at the first row whose TITULO is null, even if titled rows follow:
// titles A, B, null, C give a count of 2. Rows past the count keep their old contents, so readers
// must go by StretchCount.
void loadReportStretches(platform::dbase::Cursor &tbTrechos)
{
    ReportRecord.StretchCount = 0;
    tbTrechos.first();
    while (!tbTrechos.eof() && ReportRecord.StretchCount < ReportStretchRows) {
        if (tbTrechos.isNull(QStringLiteral("TITULO")))
            break;
        stretchRowFromCursor(tbTrechos, ReportRecord.Stretches[ReportRecord.StretchCount]);
        ++ReportRecord.StretchCount;
        tbTrechos.next();
    }
}

// Copies only the fields that describe the person; exam number, exam key and the report's own
// texts stay. A later readReportFile puts the file's values back, so call this after the read.
void refreshReportPatientBlock()
{
    copyField(ReportRecord.PatientName, ExamHeader.PatientName);
    copyField(ReportRecord.Sex, ExamHeader.Sex);
    copyField(ReportRecord.BirthDate, ExamHeader.BirthDate);
    copyField(ReportRecord.Ident1, ExamHeader.Ident1);
    copyField(ReportRecord.Ident2, ExamHeader.Ident2);
    copyField(ReportRecord.Ident3, ExamHeader.Ident3);
}

} // namespace reports
