#pragma once

#include "store/exam_header.h"
#include "store/exam_report.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::dbase {
class Cursor;
}

// The written report ("laudo") of the current exam: 3517 bytes, no header, no version, stored
// whole as the exam's ".REP" file in its exam folder. Texts are Windows-1252, NUL-terminated
// inside their field (the width counts the NUL); bytes after a shorter text are whatever the
// field held before, zero in a new record. Reserved ranges are carried through unchanged.
// The record is read and written on its own: nothing reads or writes across its boundary with
// the ExamHeader, every copy between the two is bounded by the fields' widths.
// User-interface thread.

/// One stretch of the exam with its measurements, copied from a row of "Trechos" (each width
/// is the column's plus one, so every value fits).
struct ReportStretchRow
{
    char Title[26]; // TITULO
    char Rhythm[21]; // RITMO
    char HeartRate[4]; // FC_MEDIA
    char SystolicPressure[4]; // PS
    char DiastolicPressure[4]; // PD
    char PDuration[5]; // SEGMENTO_P
    char PRInterval[5]; // SEGTO_PR
    char QRSDuration[5]; // SEGTO_QRS
    char QTInterval[5]; // SEGTO_QT
    char AxisP[5]; // ANGULO_SAP
    char AxisQRS[5]; // ANG_SAQRS
};

inline constexpr std::size_t ReportStretchRowSize = 89;
inline constexpr int ReportStretchRows = 10;

static_assert(sizeof(ReportStretchRow) == ReportStretchRowSize);
static_assert(alignof(ReportStretchRow) == 1);
static_assert(offsetof(ReportStretchRow, Title) == 0);
static_assert(offsetof(ReportStretchRow, Rhythm) == 26);
static_assert(offsetof(ReportStretchRow, HeartRate) == 47);
static_assert(offsetof(ReportStretchRow, SystolicPressure) == 51);
static_assert(offsetof(ReportStretchRow, DiastolicPressure) == 55);
static_assert(offsetof(ReportStretchRow, PDuration) == 59);
static_assert(offsetof(ReportStretchRow, PRInterval) == 64);
static_assert(offsetof(ReportStretchRow, QRSDuration) == 69);
static_assert(offsetof(ReportStretchRow, QTInterval) == 74);
static_assert(offsetof(ReportStretchRow, AxisP) == 79);
static_assert(offsetof(ReportStretchRow, AxisQRS) == 84);

struct TReportRecord
{
    char PatientName[41];
    char Sex[10]; // text 110 or 111 as the header holds it
    char Ident1[17];
    char Ident2[17];
    char Ident3[17];
    uint8_t Reserved102[68]; // never read or written
    char BirthDate[11]; // dd/mm/yyyy
    uint8_t Reserved181[242]; // never read or written
    char IdExame[21]; // key of the exam's row in "Exames"
    char ExamNumber[11]; // empty = the report was never filled
    char ExamDate[7]; // DDMMYY
    char ExamTime[6]; // hh:mm
    char Referrer[41];
    char AgeYears[4];
    char AgeMonths[4];
    char WeightKg[4];
    char WeightGrams[4];
    char Height[5]; // "0,99"
    char Pacemaker[4]; // text 72 "Sim" or text 71 "Não"
    char PacemakerType[31];
    char ImplantDate[7]; // DDMMYY or empty
    char ClinicalData[280]; // lines separated by CR LF
    char Medications[189]; // lines separated by CR LF
    char Responsible[36]; // signer; not empty = concluded
    char ResponsibleRegistration[21];
    uint8_t RemoteReport; // 1 = made at another station
    uint8_t ConcludedAt[6]; // day, month, year % 100, hour, minute, second; zero = not concluded
    uint8_t StretchCount; // valid rows of Stretches, 0..10
    ReportStretchRow Stretches[ReportStretchRows]; // rows from StretchCount on are ignored
    char Conclusions[1480]; // at most 477 characters, lines separated by CR LF
    char Title[41]; // empty = the first entry of the title list
};

inline constexpr std::size_t ReportRecordSize = 3517;

static_assert(sizeof(TReportRecord) == ReportRecordSize);
static_assert(alignof(TReportRecord) == 1);
static_assert(offsetof(TReportRecord, PatientName) == 0);
static_assert(offsetof(TReportRecord, Sex) == 41);
static_assert(offsetof(TReportRecord, Ident1) == 51);
static_assert(offsetof(TReportRecord, Ident2) == 68);
static_assert(offsetof(TReportRecord, Ident3) == 85);
static_assert(offsetof(TReportRecord, Reserved102) == 102);
static_assert(offsetof(TReportRecord, BirthDate) == 170);
static_assert(offsetof(TReportRecord, Reserved181) == 181);
static_assert(offsetof(TReportRecord, IdExame) == 423);
static_assert(offsetof(TReportRecord, ExamNumber) == 444);
static_assert(offsetof(TReportRecord, ExamDate) == 455);
static_assert(offsetof(TReportRecord, ExamTime) == 462);
static_assert(offsetof(TReportRecord, Referrer) == 468);
static_assert(offsetof(TReportRecord, AgeYears) == 509);
static_assert(offsetof(TReportRecord, AgeMonths) == 513);
static_assert(offsetof(TReportRecord, WeightKg) == 517);
static_assert(offsetof(TReportRecord, WeightGrams) == 521);
static_assert(offsetof(TReportRecord, Height) == 525);
static_assert(offsetof(TReportRecord, Pacemaker) == 530);
static_assert(offsetof(TReportRecord, PacemakerType) == 534);
static_assert(offsetof(TReportRecord, ImplantDate) == 565);
static_assert(offsetof(TReportRecord, ClinicalData) == 572);
static_assert(offsetof(TReportRecord, Medications) == 852);
static_assert(offsetof(TReportRecord, Responsible) == 1041);
static_assert(offsetof(TReportRecord, ResponsibleRegistration) == 1077);
static_assert(offsetof(TReportRecord, RemoteReport) == 1098);
static_assert(offsetof(TReportRecord, ConcludedAt) == 1099);
static_assert(offsetof(TReportRecord, StretchCount) == 1105);
static_assert(offsetof(TReportRecord, Stretches) == 1106);
static_assert(offsetof(TReportRecord, Conclusions) == 1996);
static_assert(offsetof(TReportRecord, Title) == 3476);
// What the store reads of a report to tell whose it is.
static_assert(store::ReportRecordBytes == qint64(ReportRecordSize));
static_assert(offsetof(TReportRecord, PatientName) == store::ReportPatientNameOffset
              && sizeof(TReportRecord::PatientName) == store::ReportPatientNameWidth);
static_assert(offsetof(TReportRecord, BirthDate) == store::ReportBirthDateOffset
              && sizeof(TReportRecord::BirthDate) == store::ReportBirthDateWidth);
static_assert(offsetof(TReportRecord, IdExame) == store::ReportIdExameOffset
              && sizeof(TReportRecord::IdExame) == store::ReportIdExameWidth);

/// The report of the current exam; zero at start and at every new exam.
extern TReportRecord ReportRecord;

/// Full path of the current exam's ".REP" file (host path); empty until a road names it.
extern QString ReportFilePath;

/// The current exam's report may not be changed (decided by the report window; cleared by the
/// new-exam road, set by the roads that open a stored exam).
extern uint8_t ReportLocked;

/// The report's file extension and the mask that finds an exam's report file.
inline constexpr const char *ReportFileExtension = ".REP";
inline constexpr const char *ReportFileMask = "*.REP";

/// Copies the header's data into the report when it was never filled (ReportRecord.ExamNumber
/// empty): every field with a header source, RemoteReport from ReportConcluded, ConcludedAt from
/// ReportExtra, and the conclusions after a terminator is written at header offset 698 (the text
/// cut at 471 characters). True when it filled the report; otherwise nothing changes.
bool FillReportFromHeader();

/// True when the text holds no characters (a null string included).
inline bool IsTextEmpty(const QString &text)
{
    return text.isEmpty();
}

namespace reports {

/// The raw image of a record.
inline std::span<const uint8_t, ReportRecordSize> reportBytes(const TReportRecord &record)
{
    return std::span<const uint8_t, ReportRecordSize>(reinterpret_cast<const uint8_t *>(&record),
                                                      ReportRecordSize);
}

/// Makes a record taken from outside bytes safe to use: a NUL in the last byte of every text
/// field (the stretch rows' included) and StretchCount at most 10. Reserved bytes, the
/// conclusion time and RemoteReport are left as they are.
void sanitiseReportRecord(TReportRecord &record);

/// Whether bytes, a report file's first record (a shorter one read as padded with NUL), hold a
/// signed record: its signer's field, made safe, is not empty.
bool reportBytesSigned(const QByteArray &bytes);

/// Reads a ".REP" file over ReportRecord: its 3517 bytes replace the record's, a shorter file
/// replaces only as many (the rest keeps its bytes), then sanitiseReportRecord. False with
/// error naming the file when it does not open or is no regular file of at most 3517 bytes
/// (a link, a pipe, a larger file; the record is untouched). bytesRead, when given, tells how
/// many bytes the file gave.
[[nodiscard]] bool readReportFile(const QString &path, QString *error,
                                  qsizetype *bytesRead = nullptr);

/// What a report file held when the current exam's report was read from it or named after it:
/// noted is false when nothing was noted for the path asked about; bytes is nullopt when there
/// was no file.
struct SeenReportFile
{
    bool noted = false;
    std::optional<QByteArray> bytes;
};

/// Notes what the file at path (the current exam's ReportFilePath) held when the report was read
/// from it or named after it, or as the report's save left it; nullopt for no file. The save
/// replaces only that file as it was (another station may have stored a report there since).
void noteSeenReportFile(const QString &path, std::optional<QByteArray> bytes);

/// What was last noted of path (noted false when the last note was of another path).
SeenReportFile seenReportFile(const QString &path);

/// The file name stem of an exam's report and free report: ExamNumberPrefix, "_", the patient
/// name, "_", IdExame ("%10.10s_%s_%s" with the first ten characters made letters or digits),
/// the characters a file name cannot hold replaced.
QString reportFileStem(const TExamHeader &header);

/// The report's file name: reportFileStem and ".REP".
QString reportFileName(const TExamHeader &header);

/// The same name built from a report's own exam number, patient name and IdExame.
QString reportFileName(const TReportRecord &record);

/// The exam's folder of a store (ExamFolderName of the report's IdExame); nullopt when the key
/// could leave the store folder.
std::optional<QString> reportFolderPath(const QString &storeDir, const TReportRecord &record);

/// storeDir/ExamFolderName/reportFileName(header); nullopt when a name could leave its folder.
/// The roads that open a report by its name alone (no folder made, no search) use this.
std::optional<QString> namedReportFilePath(const QString &storeDir, const TExamHeader &header);

/// "<place>: the exam key "<idExame>" cannot name a folder" in the language of the settings.
QString examKeyFolderMessage(const QString &place, const QString &idExame);

/// Outcome of the report file rule.
enum class ReportFileRule {
    Read, ///< the folder held a ".REP": ReportFilePath names it and it was read over the record
    Named, ///< no ".REP" yet: ReportFilePath names the new file; the record is unchanged
    CannotOpen, ///< the ".REP" found does not open: ReportFilePath names it, record unchanged
    Unsafe, ///< the exam key or the name cannot make a path inside the store; nothing changed
};

/// The report file rule of the roads that open the report window: the exam folder of
/// ExamHeader in the exam store (made when missing, one level); the exam's report file there by
/// the store's one rule (store::findExamReport: the folder's one person's record whatever name
/// it holds, else the record of ExamHeader's person; others are persons known from the tables
/// to hold other exams of the key) is read over ReportRecord; another patient's or exam's
/// report is never taken. Otherwise the file is named by reportFileName(ExamHeader) (Unsafe
/// when a file of that name is another's report, or when the key's records name several
/// persons, none of them this exam's). error names the file and the reason for CannotOpen and
/// Unsafe. Without makeFolder a missing folder is not made (and holds no file).
ReportFileRule applyReportFileRule(QString *error, bool makeFolder = true,
                                   const std::vector<store::ExamPerson> &others = {});

/// Copies the current row of a "Trechos" cursor into row: the eleven columns as NUL-terminated
/// Windows-1252 texts, a null column as an empty field.
void stretchRowFromCursor(const platform::dbase::Cursor &tbTrechos, ReportStretchRow &row);

/// Rebuilds ReportRecord.Stretches from the rows tbTrechos presents: StretchCount := 0, then
/// from the first row on each row is copied and counted until a row whose TITULO is null, the
/// last row, or ten rows. The cursor is left where the copying stopped.
void loadReportStretches(platform::dbase::Cursor &tbTrechos);

/// True when the report file at ReportFilePath, as saved, is the report of ReportRecord's exam
/// (same IdExame) and names the responsible physician ReportRecord names: only then is the exam
/// concluded. A missing, foreign or unsigned file, one that readReportFile refuses, or a signer
/// only in memory, gives false.
bool savedReportIsSigned();

/// Refreshes the patient block of ReportRecord (PatientName, Sex, BirthDate, Ident1..Ident3)
/// from ExamHeader.
void refreshReportPatientBlock();

} // namespace reports
