#pragma once

#include "store/exam_header.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

// "This exam's report in this folder": the one rule by which every reader of a ".REP" (the
// report window's road, the previous exams, the rebuild, the fallback synchronisation, the exam
// removal, packing, the inbox) tells which report file of an exam folder is an exam's. A folder
// may hold the reports of several persons' exams of one key (two stations of one acronym, a
// store of an older rule); a person's name or birth date may have been corrected in the exam's
// headers since the report was signed, and an older station's record may lack its IdExame. No
// report file is rewritten or renamed. User-interface thread.
namespace platform::dbase {
class Cursor;
}

namespace store {

/// The bytes of a report record (".REP") and where its identity lies in it; the report layer
/// holds the whole layout and checks these against it.
inline constexpr qint64 ReportRecordBytes = 3517;
inline constexpr std::size_t ReportPatientNameOffset = 0;
inline constexpr std::size_t ReportPatientNameWidth = 41;
inline constexpr std::size_t ReportBirthDateOffset = 170;
inline constexpr std::size_t ReportBirthDateWidth = 11;
inline constexpr std::size_t ReportIdExameOffset = 423;
inline constexpr std::size_t ReportIdExameWidth = 21;

/// Who an exam or a report is for: the exam's key and its person (Windows-1252 texts without
/// their NUL, the birth date "dd/mm/yyyy" or empty).
struct ExamPerson
{
    QByteArray idExame;
    QByteArray name;
    QByteArray birthDate;
};

/// The person block of a header.
ExamPerson examPersonOf(const TExamHeader &header);

/// The identity of the report record in bytes (a whole record or a shorter file's first bytes:
/// a field the bytes do not reach is empty).
ExamPerson reportPersonOf(const QByteArray &bytes);

/// Whether two persons are one as the name-and-birth-date search compares them (SamePerson).
bool samePerson(const ExamPerson &a, const ExamPerson &b);

/// Adds person to persons unless one of them is the same person (samePerson).
void addDistinctPerson(std::vector<ExamPerson> &persons, const ExamPerson &person);

struct ExamReportFile
{
    enum class Outcome {
        Found, ///< path is the exam's report file
        None, ///< the folder holds no report of the exam
        Refused, ///< the key's records name several persons, none of them the exam's
        CannotOpen, ///< a ".REP" of the folder could not be read (path names it)
    };
    Outcome outcome = Outcome::None;
    QString path; ///< the report file (Found, CannotOpen)
    QStringList foreign; ///< names of the folder's ".REP" files that are not the exam's
};

/// The report file of exam (its IdExame and person) in folder, by one rule. The folder's
/// ".REP" files (regular files of at most a record, never through a link, in name order) that
/// name exam's IdExame (case ignored) or none are the key's records; those naming a person who
/// holds another exam of the key (the persons of the folder's stretch and recording headers,
/// and others, as the caller knows them from the tables) are that person's. When the folder's
/// headers name only the exam's person and the remaining records name one person, that
/// person's record is the exam's report whatever name it holds (a corrected name or birth
/// date); otherwise only a record of the exam's person (SamePerson) is, and among records of
/// several persons none is Refused. A record naming the key goes before one without a key.
ExamReportFile findExamReport(const QString &folder, const ExamPerson &exam,
                              const std::vector<ExamPerson> &others = {});

/// The same, for a caller that has read the persons of the folder's headers for the exam's key
/// already (inFolder, as folderPersons gives them).
ExamReportFile findExamReport(const QString &folder, const ExamPerson &exam,
                              const std::vector<ExamPerson> &others,
                              const std::vector<ExamPerson> &inFolder);

/// The person a stretch file's header names: a regular file of at most a stretch's size, never
/// through a link; nullopt when it cannot be read so.
std::optional<ExamPerson> stretchPerson(const QString &path);

/// The person the recording header ("CAD01GC.ASC") of folder names: a regular file of a whole
/// header, never through a link; nullopt when there is none or it cannot be read so.
std::optional<ExamPerson> recordingPerson(const QString &folder);

/// The persons of the stretch and recording headers of folder that name idExame (case
/// ignored), each once.
std::vector<ExamPerson> folderPersons(const QString &folder, const QByteArray &idExame);

/// Whose exam idExame of folder is, by one rule that every reader and writer of an exam folder
/// asks: the person its stretch and recording headers name (inFolder, as folderPersons gives
/// them: as the exam was made, or as a correction "in earlier exams" rewrote them), whatever
/// the patients table names since; a folder without a header of the key (a report-only
/// folder), the exam row's patient (row). Among headers of several persons, the one row names,
/// else the only one no other person of the key (others) is; else row. The idExame is row's.
ExamPerson folderExamPerson(const std::vector<ExamPerson> &inFolder, const ExamPerson &row,
                            const std::vector<ExamPerson> &others = {});

/// The same, reading the headers of folder.
ExamPerson folderExamPerson(const QString &folder, const ExamPerson &row,
                            const std::vector<ExamPerson> &others = {});

/// Whether a and b differ in the name alone or in the birth date alone (or in neither).
bool samePersonButOne(const ExamPerson &a, const ExamPerson &b);

/// Whose exam a received report record is (a report of another station, or one this station
/// parked in the fallback store): the key's row (record.idExame) whose exam's person, as the
/// headers of the first of folders that holds a header of the key name it (folderExamPerson),
/// or whose patient as its row names it now, the record names (samePerson); when the key's
/// rows are one patient's, also a record that differs from either in the name alone or in the
/// birth date alone (a correction made here never rewrites a report file).
struct ReportOwner
{
    enum class Outcome {
        Exam, ///< the record is the exam's of patient
        NoRow, ///< the key has no row of a patient here
        Unnamed, ///< the record names none of the key's exams' persons
    };
    Outcome outcome = Outcome::NoRow;
    qint32 patient = 0; ///< the row's patient (Exam; Unnamed: the key's first)
    ExamPerson exam; ///< that row's exam's person
};

/// The owner of record through exams (an own cursor over Exames.dbf) and patients (one over
/// Pacientes.dbf), both moved; nullopt with error on an engine failure.
std::optional<ReportOwner> receivedReportOwner(platform::dbase::Cursor &exams,
                                               platform::dbase::Cursor &patients,
                                               const ExamPerson &record, const QStringList &folders,
                                               QString *error);

/// The persons of the rows of idExame in Exames.dbf (the table of tbExames) whose patient is
/// set and not patient, as Pacientes.dbf (of tbPacientes) names them: the others of the key for
/// findExamReport. Read through cursors of their own; empty on an engine failure (nothing more
/// is then known).
std::vector<ExamPerson> keyOtherPersons(const platform::dbase::Cursor &tbPacientes,
                                        const platform::dbase::Cursor &tbExames,
                                        const QByteArray &idExame, qint32 patient);

/// The exam idExame of patient as Pacientes.dbf (of tbPacientes) names its person, read through
/// a cursor of its own; the name and birth date empty when the row is not found or the engine
/// fails.
ExamPerson patientExamPerson(const platform::dbase::Cursor &tbPacientes, const QByteArray &idExame,
                             qint32 patient);

} // namespace store
