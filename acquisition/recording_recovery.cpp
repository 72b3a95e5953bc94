/*
 * Finds recording folders that no row of the exams table names and either finishes and registers
 * them or deletes them. FindLeftRecordings yields the candidates with their headers;
 * KeepLeftRecording takes one, has CompleteLeftRecording pad its sample files and write the
 * missing tables, then registers it while the program-wide exam state is swapped to that
 * recording. DiscardLeftRecording is the other way out. The block table file links the steps: it
 * is written last, so its absence marks a recording as cut short and lets a failed completion be
 * done again.
 */
#include "acquisition/recording_recovery.h"

#include "acquisition/recording_folder.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <string>

namespace acquisition {

namespace fs = platform::fs;

namespace {

// Every DIRGRAVA the exams table holds, trimmed and folded.
std::optional<QSet<QString>> namedRecordings(const store::StoreTables &tables, QString *error)
{
    platform::dbase::Cursor exams;
    if (!store::openOwnCursor(exams, tables.tbExames, store::setUpExames, error))
        return std::nullopt;
    QSet<QString> names;
    const QString dirGrava = QStringLiteral("DIRGRAVA");
    // first() also fails on an empty table, so only an error text tells a failed read from a table
    // without rows.
    if (!exams.first() && !exams.lastError().isEmpty()) {
        if (error)
            *error = tableMessage(exams);
        return std::nullopt;
    }
    for (; !exams.isEmpty() && !exams.eof(); exams.next()) {
        const QString name = exams.fieldText(dirGrava).trimmed();
        if (!name.isEmpty())
            names.insert(name.toCaseFolded());
    }
    // The loop ends alike at the last row and at a read error. A partial set must not get out: a
    // recording missing from it would pass for a left one although the table names it.
    if (!exams.lastError().isEmpty()) {
        if (error)
            *error = tableMessage(exams);
        return std::nullopt;
    }
    return names;
}

// The whole recording header of folder, its text fields ended.
std::optional<TExamHeader> recordingHeader(const QString &folder)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(store::RecordingHeaderFile));
    // A file of any other length cannot be copied over TExamHeader whole, so it counts as no
    // header.
    if (!path || QFileInfo(*path).isSymLink() || !QFileInfo(*path).isFile()
        || QFileInfo(*path).size() != qint64(ExamHeaderSize))
        return std::nullopt;
    const auto bytes = fs::readWholeFile(*path);
    // The length is tested again on the bytes actually read, because the copy below takes exactly
    // ExamHeaderSize of them.
    if (!bytes || bytes->size() != qsizetype(ExamHeaderSize))
        return std::nullopt;
    TExamHeader header;
    std::memcpy(&header, bytes->constData(), ExamHeaderSize);
    platform::bytes::terminateField(header.IdExame);
    platform::bytes::terminateField(header.PatientName);
    platform::bytes::terminateField(header.BirthDate);
    platform::bytes::terminateField(header.ExamDate);
    platform::bytes::terminateField(header.ExamTime);
    platform::bytes::terminateField(header.ExamNumber);
    return header;
}

// The result is false in every case, so a caller can set the reason and leave in one statement;
// error may be null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// An empty vector means nothing was left over; nullopt means the exams table could not be read and
// nothing can be said about the folders.
std::optional<std::vector<LeftRecording>> FindLeftRecordings(const store::StoreTables &tables,
                                                             QString *error)
{
    const auto named = namedRecordings(tables, error);
    if (!named)
        return std::nullopt;
    std::vector<LeftRecording> left;
    const QDir place(store::recordingsPlace());
    const QFileInfoList entries
        = place.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (named->contains(name.trimmed().toCaseFolded()))
            continue;
        const auto header = recordingHeader(entry.filePath());
        if (!header)
            continue; // no recording of an exam: nothing to register it by
        // The registration gets the folder name and the header separately, so both must denote the
        // same exam. A folder renamed by hand no longer matches its header and is passed over.
        const QString own = platform::bytes::fromCp1252(ExamFolderName(*header));
        if (own.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Parked for the synchronisation, which registers it.
        if (const auto parked = fs::checkedJoin(store::fallbackPlace(), name);
            parked && QFileInfo(*parked).isDir())
            continue;
        LeftRecording recording;
        recording.folderName = name;
        recording.header = *header;
        recording.cutShort
            = !fs::findExisting(entry.filePath(), QString::fromLatin1(RecordingBlocksFileName));
        left.push_back(recording);
    }
    return left;
}

// Can be called again after a failure: the block table is still absent then, and files already
// padded are long enough to be left as they are.
bool CompleteLeftRecording(const QString &folderName, QString *error)
{
    const auto folder = fs::checkedJoin(store::recordingsPlace(), folderName);
    if (!folder || !QFileInfo(*folder).isDir())
        return fail(error, folderName);
    if (fs::findExisting(*folder, QString::fromLatin1(RecordingBlocksFileName)))
        return true; // the end wrote its tables: the recording is whole

    // The sample files to the whole pages of the longest (the crash cut each at its own
    // length); the zeros added read as the padding after a block's samples.
    qint64 longest = 0;
    QStringList paths;
    // All paths are checked before the first file is changed. A missing file counts as length 0
    // and keeps the standard name, under which the ReadWrite open below creates it.
    for (int c = 0; c < ChannelCount; ++c) {
        const QString file = store::recordingSampleFileName(c);
        const QString path = fs::findExisting(*folder, file).value_or(fs::joinPath(*folder, file));
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isFile()))
            return fail(error, path);
        longest = std::max(longest, info.exists() ? info.size() : 0);
        paths << path;
    }
    // Rounds up to whole pages: 200000 bytes give (200000 + 198399) / 198400 = 2. With nothing
    // recorded the lower bound still gives one page, as Pages 0 would mean an unused block; the
    // upper bound of 10823 keeps byte offsets within int32 and Pages within int16.
    const qint64 pages = std::clamp<qint64>((longest + RecordingPageBytes - 1) / RecordingPageBytes,
                                            1, MaxRecordingPages);
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return fail(error, path + QStringLiteral(": ") + file.errorString());
        // Files only grow here; one longer than the page limit keeps its length.
        if (file.size() < pages * RecordingPageBytes && !file.resize(pages * RecordingPageBytes))
            return fail(error, path + QStringLiteral(": ") + file.errorString());
        if (!file.flush())
            return fail(error, path + QStringLiteral(": ") + file.errorString());
    }

    // The tables the end writes, the blocks last: their presence says the recording is whole.
    const auto header = recordingHeader(*folder);
    TRecordingBlock blocks[RecordingBlockCapacity] = {};
    // The blocks reach the disk only at a regular end, so all pages are described as one block.
    blocks[0].Pages = int16_t(pages);
    blocks[0].Clock = 0;
    // The block began as the exam did, to the minute ("hh:mm" of the header).
    if (header && platform::bytes::fieldView(header->ExamTime).size() == 5) {
        // "08:30" becomes "08:30:00", 8 characters that leave room for the NUL in StartTime[9].
        // With a time of another length StartTime stays empty.
        const std::string start = std::string(platform::bytes::fieldView(header->ExamTime)) + ":00";
        platform::bytes::setField(blocks[0].StartTime, start, true);
    }
    // Key 0 in the first entry ends the table, so readers find no marks.
    const TRecordingMark marks[RecordingMarkCapacity] = {};
    const struct
    {
        const char *name;
        QByteArray bytes;
    } tables[] = {
        {RecordingMarksFileName,
         QByteArray(reinterpret_cast<const char *>(marks), RecordingMarksBytes)},
        {RecordingTextsFileName,
         QByteArray(reinterpret_cast<const char *>(ConfigRecord.MarkTexts), MarkTextsBytes)},
        {RecordingBlocksFileName,
         QByteArray(reinterpret_cast<const char *>(blocks), RecordingBlocksBytes)},
    };
    for (const auto &table : tables) {
        const QString name = QString::fromLatin1(table.name);
        // A marks or texts file already there is kept, since it may hold what the end managed to
        // write before it stopped.
        if (fs::findExisting(*folder, name) && name != QLatin1String(RecordingBlocksFileName))
            continue;
        if (!fs::atomicWriteFile(fs::joinPath(*folder, name), table.bytes, error))
            return false;
    }
    return true;
}

// When the completion fails, this returns before any program-wide state is touched, with the
// reason in kept.error.
KeptRecording KeepLeftRecording(const LeftRecording &recording, const store::StoreTables &tables,
                                const store::WriterHooks &hooks)
{
    KeptRecording kept;
    if (!CompleteLeftRecording(recording.folderName, &kept.error))
        return kept;

    // RegisterRecording takes no header argument, so the exam is handed over through these
    // globals. No return may come between here and the restoring lines, or the current exam would
    // be left replaced by the recovered one.
    const TExamHeader examHeader = ExamHeader;
    const qint32 currentPatient = CurrentPatientId;
    const uint8_t stored = ExamStored;
    ExamHeader = recording.header;
    // The patient of the header's name and birth date; none found: the registration appends
    // her again from the header.
    QString error;
    CurrentPatientId = 0;
    if (tables.tbPacientes.isOpen())
        CurrentPatientId = store::FindPatient(tables.tbPacientes, ExamHeader,
                                              store::PatientLookup::NameAndBirthDate, &error)
                               .value_or(0);
    kept.registration = store::RegisterRecording(recording.folderName, tables, hooks);
    // A failed lookup here only leaves idPaciente at its initial value; the registration stands
    // and the error text is dropped.
    if (kept.registration == store::RegistrationResult::Registered) {
        // The patient of the exam's row, the one the registration found or wrote.
        platform::dbase::Cursor exams;
        if (store::openOwnCursor(exams, tables.tbExames, store::setUpExames, &error)
            && store::locateExamRow(exams, ExamHeader, 0, &error))
            kept.idPaciente = qint32(exams.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    }
    // Restored only after locateExamRow, which still needs the recording's header.
    ExamHeader = examHeader;
    CurrentPatientId = currentPatient;
    ExamStored = stored;
    return kept;
}

// Success is judged by the folder being gone, so one that was already absent also gives true,
// while a name checkedJoin rejects gives false.
bool DiscardLeftRecording(const QString &folderName)
{
    store::DeleteRecordingDir(folderName);
    // The key the exam claimed in the store, when nothing was stored in it.
    if (const auto claimed = fs::checkedJoin(store::examStorePlace(), folderName))
        fs::removeEmptyFolder(*claimed);
    const auto local = fs::checkedJoin(store::recordingsPlace(), folderName);
    return local && !QFileInfo::exists(*local);
}

} // namespace acquisition
