/*
 * Works out whose exam a folder's files are by comparing persons, each a key, a name and a birth
 * date. The persons come from stretch headers, the recording header, report records, table rows
 * and a tab-separated file of the persons exams were sent as. folderPersons gathers the headers'
 * persons; findExamReport uses them to pick the exam's report and list the rest as foreign, and
 * receivedOwner goes the other way, from a report's person to a patient row. The key and the
 * person are matched by separate tests, so callers apply both.
 */
#include "store/exam_report.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_lookup.h"
#include "store/stretch_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace store {

namespace fs = platform::fs;

namespace {

// The view borrows the array's storage, so the array must outlive it. The length comes from the
// array, not from a NUL.
std::string_view personView(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// The text of a NUL-terminated field at offset of bytes; empty where the bytes end before it.
QByteArray recordFieldAt(const QByteArray &bytes, std::size_t offset, std::size_t width)
{
    if (qsizetype(offset) >= bytes.size())
        return {};
    // The last byte of the width is the terminator's and is not read as text. With 100 bytes,
    // offset 90 and width 21 this gives min(20, 10) = 10 bytes, so a record cut short yields a
    // shortened field and no read past its end.
    const qsizetype n = std::min<qsizetype>(qsizetype(width) - 1, bytes.size() - qsizetype(offset));
    QByteArray field = bytes.mid(qsizetype(offset), n);
    const qsizetype end = field.indexOf('\0');
    if (end >= 0)
        field.truncate(end);
    return field;
}

// Both keys are decoded before the comparison so that accented Windows-1252 letters also match
// whatever their case. Two empty keys are equal, so callers for whom an empty key means something
// else test for it first.
bool sameExamKey(const QByteArray &a, const QByteArray &b)
{
    return platform::bytes::fromCp1252(personView(a))
               .compare(platform::bytes::fromCp1252(personView(b)), Qt::CaseInsensitive)
        == 0;
}

// A header of the folder names the exam of idExame: its own key, or none (it takes its
// folder's).
bool headerNamesKey(const TExamHeader &header, const QByteArray &idExame)
{
    const std::string_view key = platform::bytes::fieldView(header.IdExame);
    return key.empty() || sameExamKey(QByteArray(key.data(), qsizetype(key.size())), idExame);
}

// The header's person block and key ended within their fields.
const TExamHeader &terminated(TExamHeader &header)
{
    // The fields are raw file bytes and may be filled to the last one without a NUL. They are
    // ended in place, and the reference returned is to the caller's own header.
    platform::bytes::terminateField(header.IdExame);
    platform::bytes::terminateField(header.PatientName);
    platform::bytes::terminateField(header.BirthDate);
    return header;
}

// The recording header of folder, a regular file of a whole header; nullopt otherwise.
std::optional<TExamHeader> recordingHeader(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RecordingHeaderFile));
    if (!path)
        return std::nullopt;
    const auto bytes = fs::readSmallFile(*path, qint64(ExamHeaderSize));
    // The copy below takes a whole header, so a file of any other length is refused here.
    if (!bytes || bytes->size() != qsizetype(ExamHeaderSize))
        return std::nullopt;
    TExamHeader header;
    std::memcpy(&header, bytes->constData(), ExamHeaderSize);
    // The reference is to the local header; the optional copies it before the local goes.
    return terminated(header);
}

} // namespace

// Persons are compared without their keys, so the first of a name and birth date stays, with its
// key, and later ones are dropped even when their key differs.
void addDistinctPerson(std::vector<ExamPerson> &persons, const ExamPerson &person)
{
    if (std::none_of(persons.begin(), persons.end(),
                     [&](const ExamPerson &known) { return samePerson(known, person); }))
        persons.push_back(person);
}

// The fields are copied out, so the person may outlive the header.
ExamPerson examPersonOf(const TExamHeader &header)
{
    const auto bytes = [](std::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); };
    return {bytes(platform::bytes::fieldView(header.IdExame)),
            bytes(platform::bytes::fieldView(header.PatientName)),
            bytes(platform::bytes::fieldView(header.BirthDate))};
}

ExamPerson reportPersonOf(const QByteArray &bytes)
{
    return {recordFieldAt(bytes, ReportIdExameOffset, ReportIdExameWidth),
            recordFieldAt(bytes, ReportPatientNameOffset, ReportPatientNameWidth),
            recordFieldAt(bytes, ReportBirthDateOffset, ReportBirthDateWidth)};
}

// The key is left out on purpose of the comparison: callers check it with sameExamKey where it
// matters.
bool samePerson(const ExamPerson &a, const ExamPerson &b)
{
    return SamePerson(personView(a.name), personView(a.birthDate), personView(b.name),
                      personView(b.birthDate));
}

// The stretches come first, in listing order, then the recording, each person once. A header that
// cannot be read or names another key adds nobody, so an empty result means that no header vouches
// for the key. The keys returned are as the headers hold them and may be empty.
std::vector<ExamPerson> folderPersons(const QString &folder, const QByteArray &idExame)
{
    std::vector<ExamPerson> persons;
    for (const fs::Entry &entry : fs::listEntries(folder, QStringLiteral("*.TEP"))) {
        const QString path = fs::joinPath(folder, entry.name);
        // Folders, links and files larger than a stretch are passed over before anything is
        // opened.
        if (entry.type != fs::EntryType::File || QFileInfo(path).size() > StretchFileSize)
            continue;
        TExamHeader header {};
        if (readStretchHeader(path, header, nullptr, nullptr) && headerNamesKey(header, idExame))
            addDistinctPerson(persons, examPersonOf(header));
    }
    if (const auto header = recordingHeader(folder); header && headerNamesKey(*header, idExame))
        addDistinctPerson(persons, examPersonOf(*header));
    return persons;
}

// No key is asked for here, unlike in folderPersons: the caller compares the person's idExame
// itself, and it may be empty.
std::optional<ExamPerson> stretchPerson(const QString &path)
{
    const auto bytes = fs::readSmallFile(path, std::max(StretchFileSize, OldStretchFileSize));
    // The read allows for the larger of the two stretch sizes. A file that ends before its samples
    // is taken as having no whole header.
    if (!bytes || bytes->size() < StretchSamplesOffset)
        return std::nullopt;
    TExamHeader header;
    std::memcpy(&header, bytes->constData() + StretchHeaderOffset, ExamHeaderSize);
    return examPersonOf(terminated(header));
}

// Gives the header's person whatever key it names; nullopt when the recording header is absent or
// not of its exact size.
std::optional<ExamPerson> recordingPerson(const QString &folder)
{
    const auto header = recordingHeader(folder);
    return header ? std::optional<ExamPerson>(examPersonOf(*header)) : std::nullopt;
}

// Reads the folder's headers itself; a caller that already has them passes them to the other
// overload and spares a second scan.
ExamReportFile findExamReport(const QString &folder, const ExamPerson &exam,
                              const std::vector<ExamPerson> &others)
{
    return findExamReport(folder, exam, others, folderPersons(folder, exam.idExame));
}

// Works in three steps: collect the persons who are not the exam's, read the records and set aside
// those that are plainly another's, then choose one of the rest. With no record left, the outcome
// keeps its initial value and foreign still names the files set aside.
ExamReportFile findExamReport(const QString &folder, const ExamPerson &exam,
                              const std::vector<ExamPerson> &others,
                              const std::vector<ExamPerson> &inFolder)
{
    ExamReportFile result;
    // The persons of the key's exams in the folder (inFolder): the records of the others are
    // theirs.
    std::vector<ExamPerson> otherPersons;
    // Both lists count because the same patient may be named one way in a header and another in
    // the table; a record matching either name is kept from this exam.
    for (const std::vector<ExamPerson> *persons : {&inFolder, &others}) {
        for (const ExamPerson &person : *persons) {
            if (!samePerson(person, exam))
                addDistinctPerson(otherPersons, person);
        }
    }
    // The folder is the exam's alone: its headers name the exam's person and nobody else does.
    const bool alone = !inFolder.empty() && otherPersons.empty();
    struct Record
    {
        QString name;
        ExamPerson person;
    };
    std::vector<Record> records;
    for (const QString &name : fs::listMatching(folder, QStringLiteral("*.REP"))) {
        const QString path = fs::joinPath(folder, name);
        fs::SmallFileFault fault = fs::SmallFileFault::None;
        const auto bytes = fs::readSmallFile(path, ReportRecordBytes, &fault);
        if (!bytes) {
            // A record that cannot be read might be the exam's own, so the search ends without a
            // choice rather than settle for another file. The foreign list then holds just the
            // names met so far.
            if (fault == fs::SmallFileFault::Unreadable) {
                result.outcome = ExamReportFile::Outcome::CannotOpen;
                result.path = path;
                return result;
            }
            result.foreign << name; // a link, a folder or a file no report can be
            continue;
        }
        const ExamPerson person = reportPersonOf(*bytes);
        // A record without a key is not foreign for that alone; its person decides. One with the
        // right key is still foreign when it names another person of the key.
        if ((!person.idExame.isEmpty() && !sameExamKey(person.idExame, exam.idExame))
            || std::any_of(otherPersons.begin(), otherPersons.end(),
                           [&](const ExamPerson &other) { return samePerson(other, person); })) {
            result.foreign << name;
            continue;
        }
        records.push_back({name, person});
    }
    // False for no records, since all_of is true of an empty list and front() needs an element.
    const bool onePerson
        = !records.empty() && std::all_of(records.begin(), records.end(), [&](const Record &r) {
              return samePerson(r.person, records.front().person);
          });
    // Records of one person are the exam's in a folder of its own, whatever name they hold (a
    // corrected name or birth date); elsewhere, and among records of several persons, only those
    // of the exam's person are. A record that names the key goes before one without it.
    const auto isExams
        = [&](const Record &r) { return (onePerson && alone) || samePerson(r.person, exam); };
    // With A.REP lacking a key and B.REP naming it, both of the exam's person, B.REP is chosen and
    // A.REP ends up foreign. Between equals the listing order decides.
    auto chosen = std::find_if(records.begin(), records.end(), [&](const Record &r) {
        return !r.person.idExame.isEmpty() && isExams(r);
    });
    if (chosen == records.end())
        chosen = std::find_if(records.begin(), records.end(), isExams);
    if (chosen == records.end()) {
        for (const Record &r : records)
            result.foreign << r.name;
        // Several persons and none of them the exam's is a refusal. Records of a single person in
        // a folder that is not the exam's alone leave the outcome at its initial value, with their
        // names in foreign.
        if (!records.empty() && !onePerson)
            result.outcome = ExamReportFile::Outcome::Refused;
        return result;
    }
    result.outcome = ExamReportFile::Outcome::Found;
    result.path = fs::joinPath(folder, chosen->name);
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it != chosen)
            result.foreign << it->name;
    }
    return result;
}

// Finds the name and birth date under which the folder's files know the row's patient. When the
// headers leave that open, the row itself is the answer.
ExamPerson folderExamPerson(const std::vector<ExamPerson> &inFolder, const ExamPerson &row,
                            const std::vector<ExamPerson> &others)
{
    // The row's key replaces the header's, which may be empty or written in another case.
    const auto withKey = [&](const ExamPerson &person) {
        return ExamPerson {row.idExame, person.name, person.birthDate};
    };
    // The header that names the row's patient as the table does.
    for (const ExamPerson &person : inFolder) {
        if (samePerson(person, row))
            return withKey(person);
    }
    // Else the one header no other person of the key is: the row's person as made, before a
    // correction of the table.
    const ExamPerson *only = nullptr;
    // Exactly one candidate is needed. Headers P and Q with Q among the others leave P, which is
    // returned; with no others both remain, the count is 2 and the row is returned instead of a
    // guess.
    int candidates = 0;
    for (const ExamPerson &person : inFolder) {
        if (std::none_of(others.begin(), others.end(),
                         [&](const ExamPerson &other) { return samePerson(other, person); })) {
            only = &person;
            ++candidates;
        }
    }
    return candidates == 1 ? withKey(*only) : row;
}

// Same choice, with the headers read from the folder under the row's key.
ExamPerson folderExamPerson(const QString &folder, const ExamPerson &row,
                            const std::vector<ExamPerson> &others)
{
    return folderExamPerson(folderPersons(folder, row.idExame), row, others);
}

namespace {

// The persons file holds one line a person kept, ending in CR LF: the key, the patient, the
// name and the birth date, Windows-1252, apart by a tab.
constexpr qint64 SentAsPersonsLimit = 256 * 1024;

// A tab or line break inside a field would change the number of fields or lines, and
// readSentAsLines takes just lines of four fields. Each such character becomes a space.
QByteArray sentAsField(QByteArray text)
{
    for (char &c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

struct SentAsLines
{
    // Stays true when the file does not exist, which counts as an empty list that may be written.
    bool readable = true; // false: something stands at the name that is no small regular file
    std::vector<SentAsPerson> persons; // every line, whatever its key
};

SentAsLines readSentAsLines(const QString &folder)
{
    SentAsLines lines;
    const auto path = fs::findExisting(folder, QString::fromLatin1(SentAsPersonsFile));
    if (!path)
        return lines;
    const auto bytes = fs::readSmallFile(*path, SentAsPersonsLimit);
    if (!bytes) {
        lines.readable = false;
        return lines;
    }
    for (const QByteArray &line : bytes->split('\n')) {
        // trimmed() only tests for a blank line, such as the piece after the last line end. The
        // fields come from the line with one CR removed: trimming "K\t7\tN\t" would also take the
        // last tab, and a person with an empty birth date would have three fields and be lost.
        const QList<QByteArray> fields = line.trimmed().isEmpty()
            ? QList<QByteArray>()
            : (line.endsWith('\r') ? line.chopped(1) : line).split('\t');
        bool ok = false;
        // A line without four fields leaves ok false and is skipped, as is one whose patient is
        // not a number or whose key is empty.
        const qint32 patient = fields.size() == 4 ? fields[1].toInt(&ok) : 0;
        if (ok && !fields[0].isEmpty())
            lines.persons.push_back({patient, {fields[0], fields[2], fields[3]}});
    }
    return lines;
}

} // namespace

// An unreadable file gives an empty list, just as a missing one does; keepSentAsPerson is where
// the two are told apart.
std::vector<SentAsPerson> sentAsPersons(const QString &folder, const QByteArray &idExame)
{
    std::vector<SentAsPerson> persons;
    // The loop's reference to the member keeps the whole returned temporary alive, so its elements
    // can be moved out.
    for (SentAsPerson &kept : readSentAsLines(folder).persons) {
        if (sameExamKey(kept.person.idExame, idExame))
            persons.push_back(std::move(kept));
    }
    return persons;
}

// True when the person is on file afterwards, whether written now or already there. The file is
// read, extended and written whole, so it then holds the lines readSentAsLines accepted plus the
// new one.
bool keepSentAsPerson(const QString &folder, qint32 patient, const ExamPerson &person,
                      QString *error)
{
    const SentAsLines lines = readSentAsLines(folder);
    // A file already there keeps its name as found, so no second one differing in case appears
    // beside it.
    const QString path
        = fs::findExisting(folder, QString::fromLatin1(SentAsPersonsFile))
              .value_or(fs::joinPath(folder, QString::fromLatin1(SentAsPersonsFile)));
    // Writing now would replace whatever stands at the name, so the call stops before that.
    if (!lines.readable) {
        if (error)
            *error = QStringLiteral("%1: n\u00e3o \u00e9 um arquivo comum").arg(path);
        return false;
    }
    // Patient, key and person must all agree: the same person under another patient number gets a
    // line of its own, because receivedOwner matches lines by patient.
    if (std::any_of(lines.persons.begin(), lines.persons.end(), [&](const SentAsPerson &kept) {
            return kept.patient == patient && sameExamKey(kept.person.idExame, person.idExame)
                && samePerson(kept.person, person);
        }))
        return true;
    QByteArray bytes;
    std::vector<SentAsPerson> all = lines.persons;
    all.push_back({patient, person});
    for (const SentAsPerson &kept : all) {
        bytes += sentAsField(kept.person.idExame) + '\t' + QByteArray::number(kept.patient) + '\t'
            + sentAsField(kept.person.name) + '\t' + sentAsField(kept.person.birthDate) + "\r\n";
    }
    return fs::atomicWriteFile(path, bytes, error);
}

// Deletes the persons file when it is the sole entry of the folder and a regular file. Next to
// anything else it stays, and a failed deletion is ignored.
void removeLoneSentAsPersons(const QString &folder)
{
    const QList<fs::Entry> entries = fs::listEntries(folder, QStringLiteral("*"));
    if (entries.size() == 1 && entries.front().type == fs::EntryType::File
        && entries.front().name.compare(QString::fromLatin1(SentAsPersonsFile), Qt::CaseInsensitive)
            == 0)
        (void)fs::removeFile(fs::joinPath(folder, entries.front().name));
}

// nullopt means a table failed, with the reason in error. An owner left at its initial outcome
// means that the person has no key or the key no patient; otherwise the outcome is Exam or
// Unnamed. The patients cursor is moved.
std::optional<ReportOwner> receivedOwner(platform::dbase::Cursor &exams,
                                         platform::dbase::Cursor &patients,
                                         const ExamPerson &person, const QStringList &folders,
                                         QString *error)
{
    ReportOwner owner;
    if (person.idExame.isEmpty())
        return owner;
    const auto rows
        = keyPatients(exams, platform::bytes::fromCp1252(personView(person.idExame)), error);
    if (!rows)
        return std::nullopt;
    // The key's patients, each once, with their persons as the table names them now.
    struct Row
    {
        qint32 patient;
        ExamPerson person;
    };
    std::vector<Row> keyRows;
    for (const qint32 patient : *rows) {
        if (patient == 0 || std::any_of(keyRows.begin(), keyRows.end(), [&](const Row &r) {
                return r.patient == patient;
            }))
            continue;
        Row row {patient, {person.idExame, {}, {}}};
        // A patient row that is not found without an error keeps an empty name and birth date and
        // still counts as one of the key's patients; a table error ends the search.
        if (patients.locate(QStringLiteral("IdPaciente"), patient, false)) {
            row.person.name = platform::bytes::toCp1252(patients.fieldText(QStringLiteral("Nome")));
            row.person.birthDate = patients.fieldText(QStringLiteral("DataNascimento")).toLatin1();
        } else if (!patients.lastError().isEmpty()) {
            if (error)
                *error = tableMessage(patients);
            return std::nullopt;
        }
        keyRows.push_back(row);
    }
    if (keyRows.empty())
        return owner;
    // The headers of the exam's folder: the first of folders that holds one of the key; the
    // persons the exams were sent as, of every folder.
    std::vector<ExamPerson> inFolder;
    std::vector<SentAsPerson> sentAs;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        // Once one folder has given headers of the key the later ones are not scanned for them,
        // but their sent-as lines are still collected.
        if (inFolder.empty())
            inFolder = folderPersons(folder, person.idExame);
        for (SentAsPerson &kept : sentAsPersons(folder, person.idExame))
            sentAs.push_back(std::move(kept));
    }
    const auto result = [&](ReportOwner::Outcome outcome, std::size_t i, const ExamPerson &exam) {
        owner.outcome = outcome;
        owner.patient = keyRows[i].patient;
        owner.exam = exam;
        return owner;
    };
    std::vector<ExamPerson> examPersons;
    // Each patient is matched to a header with all the key's other patients as the others, so a
    // header that is plainly one patient's is not taken for another's.
    for (const Row &row : keyRows) {
        std::vector<ExamPerson> others;
        for (const Row &other : keyRows) {
            if (other.patient != row.patient)
                others.push_back(other.person);
        }
        examPersons.push_back(folderExamPerson(inFolder, row.person, others));
    }
    for (std::size_t i = 0; i < keyRows.size(); ++i) {
        // Three namings are accepted: the folder header's, the table's present one and a sent-as
        // line of this same patient. If patients 7 and 9 share the key and the report matches only
        // a line kept for 9, i is 1 and patient 9 is returned.
        if (samePerson(person, examPersons[i]) || samePerson(person, keyRows[i].person)
            || std::any_of(sentAs.begin(), sentAs.end(), [&](const SentAsPerson &kept) {
                   return kept.patient == keyRows[i].patient && samePerson(person, kept.person);
               }))
            return result(ReportOwner::Outcome::Exam, i, examPersons[i]);
    }
    // No patient matches, so the first one is given with an outcome that says so. Index 0 exists
    // because an empty keyRows returned earlier.
    return result(ReportOwner::Outcome::Unnamed, 0, examPersons[0]);
}

// Looks through cursors of its own, so the caller's tables keep their position. The error text
// stays local: tables that do not open give an empty list. The patient asked about and patient 0
// are left out.
std::vector<ExamPerson> keyOtherPersons(const platform::dbase::Cursor &tbPacientes,
                                        const platform::dbase::Cursor &tbExames,
                                        const QByteArray &idExame, qint32 patient)
{
    std::vector<ExamPerson> persons;
    platform::dbase::Cursor exams;
    platform::dbase::Cursor patients;
    QString error;
    if (idExame.isEmpty() || !openOwnCursor(exams, tbExames, setUpExames, &error)
        || !openOwnCursor(patients, tbPacientes, setUpPacientes, &error))
        return persons;
    const auto owners
        = keyPatients(exams, platform::bytes::fromCp1252(personView(idExame)), &error);
    for (const qint32 owner : owners.value_or(QList<qint32>())) {
        if (owner == 0 || owner == patient
            || !patients.locate(QStringLiteral("IdPaciente"), owner, false))
            continue;
        addDistinctPerson(persons,
                          {idExame,
                           platform::bytes::toCp1252(patients.fieldText(QStringLiteral("Nome"))),
                           patients.fieldText(QStringLiteral("DataNascimento")).toLatin1()});
    }
    return persons;
}

// The key is returned in every case; name and birth date stay empty when the patient is 0, the
// table does not open or the row is not found.
ExamPerson patientExamPerson(const platform::dbase::Cursor &tbPacientes, const QByteArray &idExame,
                             qint32 patient)
{
    ExamPerson person {idExame, {}, {}};
    platform::dbase::Cursor patients;
    QString error;
    if (patient != 0 && openOwnCursor(patients, tbPacientes, setUpPacientes, &error)
        && patients.locate(QStringLiteral("IdPaciente"), patient, false)) {
        person.name = platform::bytes::toCp1252(patients.fieldText(QStringLiteral("Nome")));
        person.birthDate = patients.fieldText(QStringLiteral("DataNascimento")).toLatin1();
    }
    return person;
}

} // namespace store
