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

/// The file of an exam folder of the store that keeps, for each rewrite of its headers' patient
/// block here ("Incluir alterações em exames anteriores"), the person the rewrite replaced: the
/// persons the exam was sent as before, whose reports a centre may still sign. It is no exam
/// file: the copies of the exam (outbox, packages, backup) and the rebuild pass it over, no
/// package brings it, and a removal that empties the folder takes it.
inline constexpr const char *SentAsPersonsFile = "PESSOAS.TXT";

/// A person an exam of a folder was sent as, kept with the patient whose row the rewrite was of.
struct SentAsPerson
{
    qint32 patient = 0;
    ExamPerson person;
};

/// The persons folder's file keeps for idExame (case ignored), in the order they were kept;
/// empty when there is none or what stands there is no small regular file.
std::vector<SentAsPerson> sentAsPersons(const QString &folder, const QByteArray &idExame);

/// Keeps person (its idExame the exam's) as one the exam of patient in folder was sent as,
/// unless the file keeps it already; the file is rewritten whole and atomically. False with
/// error when it cannot be read or written (nothing changes then).
[[nodiscard]] bool keepSentAsPerson(const QString &folder, qint32 patient, const ExamPerson &person,
                                    QString *error);

/// Removes folder's SentAsPersonsFile when nothing else stands in the folder (its exams gone).
void removeLoneSentAsPersons(const QString &folder);

/// Whose exam a received thing is (the stretches and recording of a received folder, a report
/// record of another station, one this station parked in the fallback store), by one rule that
/// every receiver asks: the key's row (person.idExame) whose exam's person the thing names
/// exactly (samePerson): as the headers of the first of folders that holds a header of the key
/// name it (folderExamPerson), as the row's patient is named now, or as a person that exam was
/// sent as before this station rewrote its headers (sentAsPersons of folders, for the row's
/// patient). A person who shares only a name or only a birth date with these is someone else.
struct ReportOwner
{
    enum class Outcome {
        Exam, ///< the thing is the exam's of patient
        NoRow, ///< the key has no row of a patient here
        Unnamed, ///< the thing names none of the key's exams' persons
    };
    Outcome outcome = Outcome::NoRow;
    qint32 patient = 0; ///< the row's patient (Exam; Unnamed: the key's first)
    ExamPerson exam; ///< that row's exam's person
};

/// The owner of person through exams (an own cursor over Exames.dbf) and patients (one over
/// Pacientes.dbf), both moved; nullopt with error on an engine failure. folders are the places
/// this station keeps the exam in (never a received folder's own headers: a thing is judged
/// against what this station knows of the exam).
std::optional<ReportOwner> receivedOwner(platform::dbase::Cursor &exams,
                                         platform::dbase::Cursor &patients,
                                         const ExamPerson &person, const QStringList &folders,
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
