/*
 * Creates the folder of a recording, fills its sample files block by block, and reads a finished
 * recording back for review. StartRecording opens the files and plugs WriteRecordingSamples into
 * the append step; InterruptOrResumeRecording ends the running block or begins the next;
 * EndRecording flushes the rest, reopens the files for reading and saves the tables.
 * RecordingState (1 recording, 2 reviewing), RecordingRunning, CurrentBlock and FlushIndex tie
 * these steps together. A block's place in the files is not stored: it follows from the page
 * counts of the blocks before it, so every file has to reach the same page boundary when a block
 * ends.
 */
#include "acquisition/recording_folder.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/text_table.h"
#include "store/exam_header.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The entries in use stand at the front; the first Key of 0 ends the table.
TRecordingMark RecordingMarks[RecordingMarkCapacity] = {};
// The first entry without a positive Pages ends the table. The running block has Pages 0 until it
// is interrupted.
TRecordingBlock RecordingBlocks[RecordingBlockCapacity] = {};
// Indexed by channel. The same objects serve for writing during a recording and for reading in
// review, so they must be closed and reopened between the two.
RecordingSampleFile RecordingFiles[ChannelCount];

namespace {

// Message texts.
constexpr int TextTooManyMarks = 202;
constexpr int TextMarkNotRunning = 203; // "Só é possível marcar durante a gravação."
constexpr int TextNoSpace = 205; // "Espaço insuficiente no disco!"
constexpr int TextMarkerWrite = 208; // "Erro na gravação de delimitador de fim de bloco!"
constexpr int TextPaddingWrite = 209; // "Erro na gravação do fim do bloco!"
constexpr int TextBlockLostSamples = 210; // "Houve erro durante a gravação do último bloco!"
constexpr int TextTooManyBlocks = 211; // "O número máximo de blocos permitidos é 50"
constexpr int TextNotAccessible = 279; // "Arquivo não acessível"
constexpr int TextRecordingExists = 428; // "Já existe gravação para este exame"

constexpr int ReviewSettleMs = 550;

// Replacements for the free-space query, the two clocks and the disk's willingness to write. While
// one is empty, the real system call or clock is used.
std::function<std::optional<uint32_t>(const QString &)> g_freeSpaceQuery;
std::function<int64_t()> g_steadyMs;
std::function<QTime()> g_wallTime;
std::function<std::size_t(int, std::size_t)> g_writeFault;

// Hooks are optional: this and the helpers below skip an empty one, so without a wait hook, for
// instance, there is no delay at all.
void say(const RecordingHooks &hooks, const RecordingMessage &m)
{
    if (hooks.message)
        hooks.message(m);
}

void say(const RecordingHooks &hooks, int text)
{
    say(hooks, RecordingMessage {text});
}

void callHook(const std::function<void()> &f)
{
    if (f)
        f();
}

void pause(const RecordingHooks &hooks, bool paused)
{
    if (hooks.setPaused)
        hooks.setPaused(paused);
}

void waitMs(const RecordingHooks &hooks, int ms)
{
    if (hooks.wait)
        hooks.wait(ms);
}

QString nativePath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The folder of a recording that exists, found ignoring case when the exact name is missing.
std::optional<QString> existingFolder(const QByteArray &folderName)
{
    // A name that cannot be turned into a path below the recordings place counts as no folder.
    const std::optional<QString> exact = RecordingFolderPath(folderName);
    if (!exact)
        return std::nullopt;
    if (QFileInfo(*exact).isDir())
        return exact;
    const std::optional<QString> found
        = platform::fs::findExisting(store::recordingsPlace(), QFileInfo(*exact).fileName());
    if (found && QFileInfo(*found).isDir())
        return found;
    return std::nullopt;
}

// A file of a recording folder for reading: the entry of any letter case, else the exact name.
QString fileForReading(const QString &folder, const QString &name)
{
    if (const std::optional<QString> found = platform::fs::findExisting(folder, name))
        return *found;
    return platform::fs::joinPath(folder, name);
}

void setStartTime(TRecordingBlock &block)
{
    const QTime now = g_wallTime ? g_wallTime() : QTime::currentTime();
    const QByteArray text = now.toString(QStringLiteral("HH:mm:ss")).toLatin1();
    platform::bytes::setField(block.StartTime, std::string_view(text.constData(), text.size()),
                              true);
}

void startBlockClock(int block)
{
    TRecordingBlock &b = RecordingBlocks[block];
    setStartTime(b);
    // StartTime is the time of day as text, while Clock is what durations are computed from, so a
    // change of the system time does not disturb the elapsed seconds.
    b.Clock = RecordingClockMs();
}

const char *gainText(uint8_t sensitivity)
{
    // The three texts have the same width of three characters; a sensitivity other than 0 or 2 is
    // shown as N.
    return sensitivity == 0 ? "N/2" : (sensitivity == 2 ? "2N " : " N ");
}

// Writes a whole small file of the folder; the messages of a file that cannot be created or
// written in full.
bool writeSmallFile(const RecordingHooks &hooks, const QString &folder, const char *name,
                    const QByteArray &bytes)
{
    const QString path = platform::fs::joinPath(folder, QString::fromLatin1(name));
    QString error;
    if (platform::fs::atomicWriteFile(path, bytes, &error))
        return true;
    // The folder is examined only after the failure, to choose the message: a missing or read-only
    // folder means that the file could not be created, anything else is reported as a write error.
    const QFileInfo dir(folder);
    if (!dir.isDir() || !dir.isWritable())
        say(hooks, RecordingMessage {TextTheFile, nativePath(path), TextNotCreated});
    else
        say(hooks, RecordingMessage {TextWriteError, nativePath(path)});
    return false;
}

// Removes what a failed start made: the recording's files and the folder.
void removeHalfMadeFolder(const QString &folder)
{
    // Files are removed by name and the folder by rmdir, which takes only an empty folder, so a
    // file that is not part of a recording stays and keeps the folder with it.
    for (int c = 0; c < ChannelCount; ++c)
        QFile::remove(platform::fs::joinPath(folder, store::recordingSampleFileName(c)));
    for (const char *name : {store::RecordingHeaderFile, RecordingMarksFileName,
                             RecordingTextsFileName, RecordingBlocksFileName})
        QFile::remove(platform::fs::joinPath(folder, QString::fromLatin1(name)));
    ::rmdir(QFile::encodeName(folder).constData());
}

// Writes a run of ring slots of channel c; a short write marks the recording.
void writeRingRun(int c, int first, int count)
{
    if (count <= 0)
        return;
    if (WriteRecordingSamples(c, first, count) != count)
        RecordingWriteError = 1;
}

// The samples of channel c still pending in the ring, from FlushIndex up to slot write.
void flushPending(int c, int write)
{
    const int flush = std::clamp<int>(FlushIndex[c], 0, RingLength - 1);
    // Pending samples that pass the end of the ring go out in two runs, because a run may not
    // wrap: with flush at RingLength - 100 and write at 40, first 100 samples and then 40. The
    // slot at write itself is not included, and equal indexes leave nothing to write.
    if (flush > write) {
        writeRingRun(c, flush, RingLength - flush);
        writeRingRun(c, 0, write);
    } else {
        writeRingRun(c, flush, write - flush);
    }
    // Set even after a short write; the loss is kept in RecordingWriteError, not in the index.
    FlushIndex[c] = int16_t(write);
}

// Ends CurrentBlock on every sample file. The block ends at the first page boundary at or after
// the longest file (one page for a block without samples); each file is brought there from its
// own length, so a file that a short write left behind cannot shift the next block in the
// others, nor its own next block. Returns the block's pages.
int16_t endBlockOnFiles(const RecordingHooks &hooks)
{
    // The block start is the sum of the earlier blocks' pages. If block 0 has a longest file of
    // 198401 bytes, rounding up gives 396800, so all files are brought to that length and the
    // block counts 2 pages.
    const int64_t start = RecordingBlockStart(CurrentBlock);
    int64_t end = start + RecordingPageBytes;
    for (const RecordingSampleFile &f : RecordingFiles)
        if (f.isWritable())
            end = std::max(end,
                           (f.length() + RecordingPageBytes - 1) / RecordingPageBytes
                               * RecordingPageBytes);
    static const uint8_t zeros[BlockPaddingPieceBytes] = {};
    for (int c = 0; c < ChannelCount; ++c) {
        RecordingSampleFile &f = RecordingFiles[c];
        // A file that already ends exactly on the boundary gets neither marker nor padding, and
        // RecordingBlockSampleCount then takes its pages as full.
        if (!f.isWritable() || f.length() >= end)
            continue;
        const bool lead = c != StatusChannel;
        // A short write can leave half a sample: a zero byte puts the marker back on a slot.
        if ((f.length() & 1) != 0)
            f.appendBytes(zeros, 1);
        const int64_t remaining = end - f.length();
        uint8_t marker[4] = {};
        // Near the boundary the marker is shortened instead of spilling into the next page: with 2
        // bytes left only its first word fits, and with none left it is dropped.
        const std::size_t markerBytes = remaining >= 4 ? 4 : (remaining >= 2 ? 2 : 0);
        // On the status channel the marker bytes stay zero and are written as plain padding; its
        // failed writes give no message here.
        if (lead) {
            platform::bytes::putLe16(marker, uint16_t(BlockEndMarkerFirst));
            platform::bytes::putLe16(marker + 2, uint16_t(BlockEndMarkerSecond));
        }
        if (markerBytes > 0 && f.appendBytes(marker, markerBytes) != markerBytes && lead)
            say(hooks, TextMarkerWrite);
        // f.length() grows with each piece, so the last piece is cut to end exactly on the
        // boundary.
        while (f.length() < end) {
            const std::size_t piece
                = std::size_t(std::min<int64_t>(BlockPaddingPieceBytes, end - f.length()));
            if (f.appendBytes(zeros, piece) != piece) {
                if (lead)
                    say(hooks, TextPaddingWrite);
                // The page boundary still holds: a hole reads as zeros and needs no space.
                f.extendTo(end);
                break;
            }
        }
    }
    // The files are synced to disk before the caller stores the page count and starts acquisition
    // again.
    for (RecordingSampleFile &f : RecordingFiles)
        if (f.isWritable())
            CommitRecordingFile(f);
    // The result goes into an int16_t table field and is at least 1, because a Pages of 0 would
    // end the block table at this entry.
    const int64_t pages = end / RecordingPageBytes - start / RecordingPageBytes;
    return int16_t(std::clamp<int64_t>(pages, 1, std::numeric_limits<int16_t>::max()));
}

// Interrupting the running block: the ring stands still while the pending samples go out.
void interruptBlock(const RecordingHooks &hooks, bool *errorReported)
{
    // Order matters here. Acquisition stops first, and RecordingRunning goes to 0 before the
    // flush, so that AppendRecordingStep no longer writes or moves FlushIndex while flushPending
    // does the same work for all channels.
    callHook(hooks.stopAcquisition);
    pause(hooks, true);
    waitMs(hooks, 1);
    RecordingRunning = 0;
    // One end for all 13 channels, even should a poll still be storing into the ring.
    const int write = WriteIndex.load();
    for (int c = 0; c < ChannelCount; ++c)
        flushPending(c, write);
    const int block = std::clamp<int>(CurrentBlock, 0, RecordingBlockCapacity - 1);
    CurrentBlock = int16_t(block);
    // From now on the entry has a length, and RecordingBlockStart for the next block includes it.
    // The padding must be finished before this, since it is what makes the page count true for
    // every file.
    RecordingBlocks[block].Pages = endBlockOnFiles(hooks);
    DisplayIndex = WriteIndex.load();
    callHook(hooks.startAcquisition);
    pause(hooks, false);
    // The flag gathers short writes from the append steps as well as from the final flush, so it
    // is examined only now. Clearing it keeps one block's loss from being reported again for the
    // next.
    if (RecordingWriteError != 0) {
        RecordingWriteError = 0;
        say(hooks, TextBlockLostSamples);
        *errorReported = true;
    }
}

void resetReviewPosition()
{
    // Review pages are counted from 1, like the pages kept in the marks.
    MarkCount = -1;
    CurrentBlock = 0;
    ReviewPage = 1;
    ReviewPageOffset = 0;
    SelectionOffset = 0;
}

// Reads a file of a folder whole; nullopt when it does not open.
std::optional<QByteArray> readFolderFile(const QString &folder, const char *name, QString *path)
{
    *path = fileForReading(folder, QString::fromLatin1(name));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The tables of a folder being reviewed again: read from its files; without them the sample
// files make one block and there are no marks (never the tables of another recording).
void loadTablesForReopen(const QString &folder)
{
    // The tables are built in local copies and checked there, so unchecked file contents do not
    // reach the shared tables. Marks are read only when the block table is complete, because each
    // mark refers to a block by index.
    TRecordingBlock blocks[RecordingBlockCapacity] = {};
    TRecordingMark marks[RecordingMarkCapacity] = {};
    QString path;
    const std::optional<QByteArray> blockBytes
        = readFolderFile(folder, RecordingBlocksFileName, &path);
    if (blockBytes && blockBytes->size() >= RecordingBlocksBytes) {
        std::memcpy(blocks, blockBytes->constData(), RecordingBlocksBytes);
        const std::optional<QByteArray> markBytes
            = readFolderFile(folder, RecordingMarksFileName, &path);
        if (markBytes && markBytes->size() >= RecordingMarksBytes)
            std::memcpy(marks, markBytes->constData(), RecordingMarksBytes);
    }
    CheckRecordingTables(blocks, marks);
    // Needs the sample files to be open already, since their lengths replace the missing table. A
    // longest file of 400000 bytes becomes one block of 3 pages; with no samples at all the block
    // still gets 1 page.
    if (RecordingBlockCount(blocks) == 0) {
        int64_t longest = 0;
        for (const RecordingSampleFile &f : RecordingFiles)
            longest = std::max(longest, f.length());
        const int64_t pages = (longest + RecordingPageBytes - 1) / RecordingPageBytes;
        blocks[0].Pages = int16_t(std::clamp<int64_t>(pages, 1, MaxRecordingPages));
    }
    std::memcpy(RecordingBlocks, blocks, sizeof blocks);
    std::memcpy(RecordingMarks, marks, sizeof marks);
    // Unlike the tables, the mark texts have no substitute: if their file is missing or too short,
    // the texts now in ConfigRecord stay in use. Each text read is terminated, as the file may
    // hold fields without an end.
    const std::optional<QByteArray> texts = readFolderFile(folder, RecordingTextsFileName, &path);
    if (texts && texts->size() >= MarkTextsBytes) {
        std::memcpy(ConfigRecord.MarkTexts, texts->constData(), MarkTextsBytes);
        for (auto &text : ConfigRecord.MarkTexts)
            platform::bytes::terminateField(text, MarkTextBytes);
    }
}

// btGravaClick on an exam whose recording folder exists.
RecordingStartResult reopenForReview(const RecordingHooks &hooks, const QString &folder)
{
    // A sample file that does not open is reported but does not stop the review; its samples then
    // read as zeros. The files are opened before the tables are loaded because the fallback block
    // is measured from their lengths.
    CloseRecordingFiles();
    for (int c = 0; c < ChannelCount; ++c)
        if (!RecordingFiles[c].openForReading(
                fileForReading(folder, store::recordingSampleFileName(c)), c))
            say(hooks, TextDiskAccess);
    loadTablesForReopen(folder);
    RecordingStartResult result;
    result.outcome = RecordingStartOutcome::Reviewing;
    // Compared before WindowType is overwritten on the next line; afterwards the change could no
    // longer be seen.
    result.windowTypeChanged = ConfigRecord.WindowType != 2;
    ConfigRecord.WindowType = 2;
    RecordingState = 2;
    callHook(hooks.stopAcquisition);
    pause(hooks, true);
    waitMs(hooks, ReviewSettleMs);
    resetReviewPosition();
    return result;
}

void plugAppendWriter()
{
    // Only the writer and the position query are set; the display and page-limit functions of
    // RecordingAppend stay as they were plugged in.
    RecordingAppend.write = WriteRecordingSamples;
    RecordingAppend.position = RecordingFilePosition;
}

} // namespace

// RecordingSampleFile.

RecordingSampleFile::~RecordingSampleFile()
{
    close();
}

bool RecordingSampleFile::openForWriting(const QString &path, int channel)
{
    // Closing first lets one object be reused for another file without leaking its descriptor.
    close();
    m_fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    m_channel = channel;
    m_writable = true;
    // O_TRUNC empties an existing file, so the length starts at 0 and from here on is kept by
    // counting the bytes written, not by asking the file system.
    m_length = 0;
    return m_fd >= 0;
}

bool RecordingSampleFile::openForReading(const QString &path, int channel)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    m_channel = channel;
    m_writable = false;
    struct stat st = {};
    // A directory can be opened read-only too, so anything but a regular file is closed again and
    // treated as not opened.
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The length is taken once, at opening; reads are limited to it even if the file grows later.
    m_length = m_fd >= 0 ? int64_t(st.st_size) : 0;
    return m_fd >= 0;
}

void RecordingSampleFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting the descriptor makes a second close harmless, which the destructor and both open
    // methods rely on.
    m_fd = -1;
    m_writable = false;
    m_length = 0;
}

std::size_t RecordingSampleFile::appendBytes(const void *data, std::size_t size)
{
    if (!isWritable())
        return 0;
    // The injected fault lowers the number of bytes attempted, so a caller sees the same short
    // count as from a full disk.
    std::size_t allowed = size;
    if (g_writeFault)
        allowed = std::min(size, g_writeFault(m_channel, size));
    const auto *p = static_cast<const uint8_t *>(data);
    std::size_t done = 0;
    // One write call may take fewer bytes than asked, so the loop goes on with the remainder. An
    // interrupted call is repeated; any other error, or a result of 0, ends the loop with what was
    // written so far.
    while (done < allowed) {
        const ssize_t n = ::write(m_fd, p + done, allowed - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // Counts partial writes too, so that m_length stays equal to the real end of the file and the
    // next block boundary is computed from the truth.
    m_length += int64_t(done);
    return done;
}

int RecordingSampleFile::appendSamples(const int16_t *samples, int count)
{
    if (count <= 0)
        return 0;
    // The files hold little-endian 16-bit words. A host of that byte order can write its memory
    // directly; the division by 2 leaves a half-written sample out of the count, though its byte
    // is in the file and in m_length.
    if constexpr (std::endian::native == std::endian::little) {
        return int(appendBytes(samples, std::size_t(count) * 2) / 2);
    } else {
        uint8_t buffer[8192];
        int done = 0;
        while (done < count) {
            // Other hosts convert at most 4096 samples at a time into the 8192-byte buffer, and
            // stop at the first short write so that no later piece follows a gap.
            const int n = std::min(count - done, int(sizeof buffer / 2));
            for (int i = 0; i < n; ++i)
                platform::bytes::putLe16(buffer + 2 * i, uint16_t(samples[done + i]));
            const std::size_t wrote = appendBytes(buffer, std::size_t(n) * 2);
            done += int(wrote / 2);
            if (wrote != std::size_t(n) * 2)
                break;
        }
        return done;
    }
}

bool RecordingSampleFile::extendTo(int64_t length)
{
    // The file is never shortened: a length already reached changes nothing and succeeds if the
    // file is writable.
    if (!isWritable() || length <= m_length)
        return isWritable();
    // ftruncate leaves the file offset where it was, so the seek to the end is needed; without it
    // the next append would land inside the hole.
    if (::ftruncate(m_fd, off_t(length)) != 0 || ::lseek(m_fd, 0, SEEK_END) < 0)
        return false;
    m_length = length;
    return true;
}

int RecordingSampleFile::readSamples(int64_t byteOffset, int16_t *out, int count) const
{
    if (count <= 0)
        return 0;
    // The whole output is zeroed first, so slots before the start or after the end of the file
    // read as 0. The return value counts only samples really read.
    std::fill(out, out + count, int16_t(0));
    if (m_fd < 0)
        return 0;
    // The slots of [byteOffset, byteOffset + 2 count) that lie inside [0, m_length).
    int first = 0;
    // Slots that begin before the file are skipped, rounded up to whole samples: offset -5 skips 3
    // slots and reading begins at byte 1, offset -4 skips 2 and begins at byte 0.
    if (byteOffset < 0)
        first = int(std::min<int64_t>(count, (-byteOffset + 1) / 2));
    const int64_t begin = byteOffset + 2 * int64_t(first);
    if (first >= count || begin >= m_length)
        return 0;
    // Counts whole samples only, so an odd last byte of the file is not read.
    const int n = int(std::min<int64_t>(count - first, (m_length - begin) / 2));
    uint8_t buffer[8192];
    int done = 0;
    while (done < n) {
        const int want = std::min(n - done, int(sizeof buffer / 2));
        // pread takes its own offset and leaves that of the file alone, so reading does not move
        // the place of the next append.
        const ssize_t got
            = ::pread(m_fd, buffer, std::size_t(want) * 2, off_t(begin + 2 * int64_t(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A read that stops early ends the loop, and a single left-over byte is dropped because it
        // is not a sample.
        const int whole = int(got / 2);
        for (int i = 0; i < whole; ++i)
            out[first + done + i] = platform::bytes::getLe16s(buffer + 2 * i);
        done += whole;
        if (whole < want)
            break;
    }
    return done;
}

bool RecordingSampleFile::commit()
{
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

// Messages.

QString RecordingMessageText(const RecordingMessage &message)
{
    // The path stands between two table texts. A file that cannot be created, for example, gives
    // TextTheFile, the separator and path, then TextNotCreated; a trailingText of 0 adds nothing.
    QString text = platform::bytes::fromCp1252(GetText(message.text));
    if (!message.path.isEmpty())
        text += message.separator + message.path;
    if (message.trailingText != 0)
        text += QLatin1Char(' ') + platform::bytes::fromCp1252(GetText(message.trailingText));
    return text;
}

// Commands.

RecordingStartResult StartRecording(const RecordingHooks &hooks)
{
    RecordingStartResult refused;
    // Must come before ExamFolderName, which builds the folder's name from the same header.
    EnsureIdExame(ExamHeader, "-----");
    const QByteArray name = ExamFolderName(ExamHeader);
    platform::bytes::setField(RecordingFolderName, std::string_view(name.constData(), name.size()),
                              true);
    const std::optional<QString> folder = RecordingFolderPath(name);
    if (!folder) {
        say(hooks, TextDiskAccess);
        return refused;
    }
    // An existing recording is not written over: the same command opens it for review instead,
    // before free space is looked at.
    if (const std::optional<QString> existing = existingFolder(name))
        return reopenForReview(hooks, *existing);

    const std::optional<uint32_t> units = FreeSpaceUnits(store::recordingsPlace());
    if (!units) {
        say(hooks, TextDiskAccess);
        return refused;
    }
    if (*units < MinimumFreeUnits) {
        say(hooks, TextNoSpace);
        return refused;
    }
    if (!platform::fs::makeFolder(*folder, nullptr)) {
        say(hooks, TextRecordingExists);
        return refused;
    }
    // Uses the free space measured before the folder and its files were made. AppendRecordingStep
    // compares PagesWritten with this limit.
    PageLimit = PageLimitForUnits(*units);

    CloseRecordingFiles();
    for (int c = 0; c < ChannelCount; ++c) {
        // From here on a failure must undo what was made. The files are closed and the folder
        // removed, otherwise the next attempt would find the folder and go into review.
        if (!RecordingFiles[c].openForWriting(
                platform::fs::joinPath(*folder, store::recordingSampleFileName(c)), c)) {
            say(hooks, TextDiskAccess);
            CloseRecordingFiles();
            removeHalfMadeFolder(*folder);
            return refused;
        }
    }

    // The header is a snapshot: heart rate, firmware numbers, gain and filter settings are copied
    // in before headerBytes turns it into the file's contents. Later changes of these settings do
    // not reach the file.
    SetHeartRateText(HeartRate);
    ExamHeader.FirmwareMajor = DeviceLink.FirmwareMajor;
    ExamHeader.FirmwareMinor = DeviceLink.FirmwareMinor;
    platform::bytes::setField(ExamHeader.GainText, gainText(Sensitivity));
    ExamHeader.MainsFilterOn = MainsFilterOn ? 1 : 0;
    ExamHeader.MuscleFilterOn = MuscleFilterOn ? 1 : 0;
    ExamHeader.HighPassFilterOn = HighPassOn ? 1 : 0;
    const auto header = store::headerBytes(ExamHeader);
    if (!writeSmallFile(
            hooks, *folder, store::RecordingHeaderFile,
            QByteArray(reinterpret_cast<const char *>(header.data()), qsizetype(header.size())))) {
        CloseRecordingFiles();
        removeHalfMadeFolder(*folder);
        return refused;
    }
    // The files' names are on disk before the first block counts on them.
    if (const int dir = ::open(QFile::encodeName(*folder).constData(), O_RDONLY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }

    StretchPath[0] = '\0';
    DisplayedLead = HeartRateLead;
    SweepSpeed = 0;
    RecordingStartResult result;
    result.outcome = RecordingStartOutcome::Started;
    result.windowTypeChanged = ConfigRecord.WindowType != 2;
    ConfigRecord.WindowType = 2;
    SweepColumn = 0;
    // All channels begin at the same ring slot, so the files start with the same moment and signal
    // acquired before the start is left out.
    DisplayIndex = WriteIndex.load();
    FlushChannel = 0;
    std::fill(std::begin(FlushIndex), std::end(FlushIndex), DisplayIndex);
    RecordingRow = 0;
    std::memset(RecordingMarks, 0, sizeof RecordingMarks);
    std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
    MarkCount = 0;
    PagesWritten = 0;
    RecordingState = 1;
    ReviewPage = 1;
    // Has to follow the clearing of RecordingBlocks, which would wipe the times again. Block 0
    // gets its clock even when the recording waits for the first resume, because the exam time
    // counts from it.
    startBlockClock(0);
    RecordingWriteError = 0;
    if (ConfigRecord.RecordingStart == 0) {
        RecordingRunning = 1;
        CurrentBlock = 0;
    } else {
        // The recording waits: with CurrentBlock at -1, the first InterruptOrResumeRecording
        // raises it to 0 and stamps block 0 anew.
        RecordingRunning = 0;
        CurrentBlock = -1;
    }
    plugAppendWriter();
    return result;
}

RecordingBlockResult InterruptOrResumeRecording(const RecordingHooks &hooks)
{
    RecordingBlockResult result;
    // Outside a running recording the command does nothing and returns the result as constructed.
    if (RecordingState != 1)
        return result;
    if (RecordingRunning == 1) {
        interruptBlock(hooks, &result.writeErrorReported);
        result.outcome = RecordingBlockOutcome::Interrupted;
        return result;
    }
    RecordingWriteError = 0;
    // The test comes before the increment, so CurrentBlock stays within the table and a refused
    // resume leaves the state as it was.
    if (CurrentBlock >= RecordingBlockCapacity - 1) {
        say(hooks, TextTooManyBlocks);
        result.outcome = RecordingBlockOutcome::TooManyBlocks;
        return result;
    }
    CurrentBlock = int16_t(CurrentBlock + 1);
    FlushChannel = 0;
    // Every channel continues from the same slot, so the new block starts with the same sample in
    // all files. Leaving the old indexes would write signal from between the blocks into it.
    std::fill(std::begin(FlushIndex), std::end(FlushIndex), DisplayIndex);
    RecordingRunning = 1;
    startBlockClock(CurrentBlock);
    result.outcome = RecordingBlockOutcome::Resumed;
    return result;
}

RecordingEndResult EndRecording(const RecordingHooks &hooks)
{
    RecordingEndResult result;
    if (RecordingState != 1)
        return result;
    if (RecordingRunning == 0 && CurrentBlock < 0) {
        // Never started: block 0 holds no samples (none of the signal before "Fim" was asked
        // for), only its marker page.
        RecordingRunning = 1;
        CurrentBlock = 0;
        // With nothing pending in the ring, the interruption below gives block 0 its minimum
        // length of one page.
        std::fill(std::begin(FlushIndex), std::end(FlushIndex), WriteIndex.load());
    }
    if (RecordingRunning == 1)
        interruptBlock(hooks, &result.writeErrorReported);

    // The name is read back from the field that StartRecording filled, not built again from
    // ExamHeader, so the tables go to the folder holding the sample files.
    const QByteArray name = RecordingFolderNameText();
    const QString folder = RecordingFolderPath(name).value_or(QString());
    CloseRecordingFiles();
    (void)OpenRecordingFilesForReading(hooks);

    result.outcome = RecordingEndOutcome::Ended;
    result.windowTypeChanged = ConfigRecord.WindowType != 2;
    ConfigRecord.WindowType = 2;
    RecordingState = 2;
    // interruptBlock ends by starting acquisition and lifting the pause, so both have to be set
    // again for the review.
    callHook(hooks.stopAcquisition);
    pause(hooks, true);
    waitMs(hooks, ReviewSettleMs);
    resetReviewPosition();
    if (hooks.showReview)
        hooks.showReview(result.windowTypeChanged);

    // The tables are saved only now because Pages of the last block is known only after its
    // interruption. They are written as the raw bytes of the arrays, the form that the loading
    // functions copy back.
    if (!folder.isEmpty()) {
        writeSmallFile(
            hooks, folder, RecordingMarksFileName,
            QByteArray(reinterpret_cast<const char *>(RecordingMarks), RecordingMarksBytes));
        writeSmallFile(
            hooks, folder, RecordingTextsFileName,
            QByteArray(reinterpret_cast<const char *>(ConfigRecord.MarkTexts), MarkTextsBytes));
        writeSmallFile(
            hooks, folder, RecordingBlocksFileName,
            QByteArray(reinterpret_cast<const char *>(RecordingBlocks), RecordingBlocksBytes));
    }
    StretchPath[0] = '\0';
    if (hooks.registerRecording)
        hooks.registerRecording(platform::bytes::fromCp1252(
            std::string_view(name.constData(), std::size_t(name.size()))));
    return result;
}

RecordingMarkOutcome AddRecordingMark(int key, const RecordingHooks &hooks)
{
    // Checks RecordingRunning and not RecordingState, so marks are refused between two blocks as
    // well as in review.
    if (RecordingRunning == 0) {
        say(hooks, TextMarkNotRunning);
        return RecordingMarkOutcome::NotRunning;
    }
    if (MarkCount >= RecordingMarkCapacity) {
        say(hooks, TextTooManyMarks);
        return RecordingMarkOutcome::TableFull;
    }
    // A count of -1, left by a review, is taken as an empty table.
    const int i = std::max<int>(MarkCount, 0);
    const int block = std::clamp<int>(CurrentBlock, 0, RecordingBlockCapacity - 1);
    // The place of a mark is measured by what channel 0 has in its file; samples still waiting in
    // the ring are not counted.
    const int64_t length = RecordingFiles[0].length();
    TRecordingMark &mark = RecordingMarks[i];
    mark.Key = uint8_t(std::clamp(key, 1, RecordingMarkKeys));
    mark.Block = uint8_t(block);
    // The page is counted from 1 within its block. If the block starts at 396800 and the file is
    // 500000 bytes long, that is 2 + 1 - 2, page 1.
    mark.Page = int16_t(length / RecordingPageBytes + 1
                        - RecordingBlockStart(block) / RecordingPageBytes);
    // Unlike Page, the offset counts from the start of the file. It lies MarkLeadInBytes before
    // the current end, but not before byte 0.
    mark.Offset = int32_t(length > MarkLeadInBytes ? length - MarkLeadInBytes : 0);
    MarkCount = int16_t(i + 1);
    return RecordingMarkOutcome::Added;
}

int WriteRecordingSamples(int channel, int first, int count)
{
    // The run must lie inside the ring without wrapping. Comparing first with RingLength - count
    // avoids adding the two, and a count above RingLength makes the right side negative and is
    // refused as well.
    if (channel < 0 || channel >= ChannelCount || first < 0 || count <= 0
        || first > RingLength - count)
        return 0;
    return RecordingFiles[channel].appendSamples(&SampleRing[channel][first], count);
}

int64_t RecordingFilePosition(int channel)
{
    return channel >= 0 && channel < ChannelCount ? RecordingFiles[channel].length() : 0;
}

bool CommitRecordingFile(RecordingSampleFile &file)
{
    return file.commit();
}

// Review.

bool OpenRecordingFilesForReading(const RecordingHooks &hooks)
{
    CloseRecordingFiles();
    // The folder is looked up from the stored name. When it is missing, each channel fails with
    // its own message; when one file is missing, the others are still opened.
    const std::optional<QString> folder = existingFolder(RecordingFolderNameText());
    bool all = true;
    for (int c = 0; c < ChannelCount; ++c) {
        if (!folder
            || !RecordingFiles[c].openForReading(
                fileForReading(*folder, store::recordingSampleFileName(c)), c)) {
            say(hooks, TextDiskAccess);
            all = false;
        }
    }
    return all;
}

void CloseRecordingFiles()
{
    for (RecordingSampleFile &f : RecordingFiles)
        f.close();
}

bool LoadRecordingForReview(const QByteArray &folderName, const RecordingHooks &hooks)
{
    // On failure the folder name is emptied and the sample files are left closed. ExamHeader, the
    // tables and the mark texts keep their old contents, because they are assigned only after
    // everything has been read.
    auto fail = [] {
        RecordingFolderName[0] = '\0';
        return false;
    };
    CloseRecordingFiles();
    const std::optional<QString> folder = existingFolder(folderName);
    // If the folder does not exist, base only supplies the path shown in the message.
    const QString base = folder.value_or(RecordingFolderPath(folderName).value_or(QString()));
    // The order of the entries matters: the copies further down take the header, marks, blocks and
    // texts by index 0 to 3.
    struct Part
    {
        const char *name;
        int size;
        int missingText;
        const char *missingSeparator;
        QByteArray bytes;
    } parts[] = {
        {store::RecordingHeaderFile, int(ExamHeaderSize), TextNotAccessible, ": \n", {}},
        {RecordingMarksFileName, RecordingMarksBytes, TextNotAccessible, ": \n", {}},
        {RecordingBlocksFileName, RecordingBlocksBytes, TextReadError, ":\n", {}},
        {RecordingTextsFileName, MarkTextsBytes, TextNotAccessible, ": \n", {}},
    };
    for (Part &part : parts) {
        QString path = platform::fs::joinPath(base, QString::fromLatin1(part.name));
        std::optional<QByteArray> bytes;
        // Without a folder, bytes stays empty and the first part already ends the function, so the
        // later uses of *folder have a value.
        if (folder)
            bytes = readFolderFile(*folder, part.name, &path);
        if (!bytes) {
            say(hooks,
                RecordingMessage {part.missingText, nativePath(path), 0,
                                  QString::fromLatin1(part.missingSeparator)});
            return fail();
        }
        // A file shorter than its table is refused. A longer one is accepted and cut to the
        // expected size, so the copies below have exactly the bytes they need.
        if (bytes->size() < part.size) {
            say(hooks,
                RecordingMessage {TextReadError, nativePath(path), 0, QStringLiteral(":\n")});
            return fail();
        }
        part.bytes = bytes->left(part.size);
    }
    CloseRecordingFiles();
    for (int c = 0; c < ChannelCount; ++c) {
        // Here one missing sample file refuses the whole recording, unlike reopenForReview, which
        // carries on.
        if (!RecordingFiles[c].openForReading(
                fileForReading(*folder, store::recordingSampleFileName(c)), c)) {
            say(hooks, TextDiskAccess);
            CloseRecordingFiles();
            return fail();
        }
    }

    TRecordingBlock blocks[RecordingBlockCapacity];
    TRecordingMark marks[RecordingMarkCapacity];
    std::memcpy(blocks, parts[2].bytes.constData(), RecordingBlocksBytes);
    std::memcpy(marks, parts[1].bytes.constData(), RecordingMarksBytes);
    // The check runs on the local copies, so the shared tables receive only block and mark entries
    // that are within range.
    CheckRecordingTables(blocks, marks);
    std::memcpy(&ExamHeader, parts[0].bytes.constData(), ExamHeaderSize);
    std::memcpy(RecordingMarks, marks, sizeof marks);
    std::memcpy(RecordingBlocks, blocks, sizeof blocks);
    std::memcpy(ConfigRecord.MarkTexts, parts[3].bytes.constData(), MarkTextsBytes);
    for (auto &text : ConfigRecord.MarkTexts)
        platform::bytes::terminateField(text, MarkTextBytes);
    platform::bytes::setField(
        RecordingFolderName,
        std::string_view(folderName.constData(),
                         std::size_t(std::min<qsizetype>(folderName.size(), 20))),
        true);
    return true;
}

std::vector<int16_t> ReadRecordingSamples(int channel, int64_t byteOffset, int count)
{
    // A negative count gives an empty vector. An unknown channel gives count zeros, so the caller
    // gets the size it asked for.
    std::vector<int16_t> out(std::size_t(std::max(count, 0)), 0);
    if (channel >= 0 && channel < ChannelCount && count > 0)
        RecordingFiles[channel].readSamples(byteOffset, out.data(), count);
    return out;
}

std::vector<int16_t> ReadRecordingPages(int channel, int64_t byteOffset, int pageCount)
{
    // The limit of 16 pages bounds the memory that one call can ask for; a negative count gives no
    // samples.
    return ReadRecordingSamples(channel, byteOffset,
                                std::clamp(pageCount, 0, 16) * RecordingPageSamples);
}

// Tables and layout.

int RecordingBlockCount(std::span<const TRecordingBlock> blocks)
{
    // Counting stops at the first entry without pages, so anything after such a gap is ignored.
    int n = 0;
    while (n < int(blocks.size()) && blocks[std::size_t(n)].Pages > 0)
        ++n;
    return n;
}

int RecordingMarkCount(std::span<const TRecordingMark> marks)
{
    int n = 0;
    while (n < int(marks.size()) && marks[std::size_t(n)].Key != 0)
        ++n;
    return n;
}

int64_t RecordingBlockStart(int block, std::span<const TRecordingBlock> blocks)
{
    // One offset serves all channels because endBlockOnFiles brings every file to the same
    // boundary. With blocks of 2 and 3 pages, block 2 starts at 5 pages, byte 992000; block 0 or a
    // negative index starts at 0.
    int64_t pages = 0;
    for (int i = 0; i < block && i < int(blocks.size()); ++i)
        pages += std::max<int>(blocks[std::size_t(i)].Pages, 0);
    return pages * RecordingPageBytes;
}

QString RecordingMarkText(int i)
{
    if (i < 0 || i >= RecordingMarkCapacity)
        return {};
    const int key = RecordingMarks[i].Key;
    if (key < 1 || key > RecordingMarkKeys)
        return {};
    // Keys count from 1 and the texts from 0. Key 0 marks an unused entry and has been turned away
    // above.
    return platform::bytes::fieldToQString(ConfigRecord.MarkTexts[key - 1], MarkTextBytes);
}

void CheckRecordingTables(std::span<TRecordingBlock> blocks, std::span<TRecordingMark> marks)
{
    int64_t total = 0;
    std::size_t used = 0;
    for (; used < blocks.size(); ++used) {
        const int pages = blocks[used].Pages;
        // The first block without pages, or the one that would take the total above
        // MaxRecordingPages, ends the table. It and all entries after it are cleared, even if they
        // look valid, since their start would depend on the rejected one.
        if (pages <= 0 || total + pages > MaxRecordingPages)
            break;
        total += pages;
        platform::bytes::terminateField(blocks[used].StartTime, sizeof blocks[used].StartTime);
    }
    for (std::size_t i = used; i < blocks.size(); ++i)
        blocks[i] = TRecordingBlock {};

    std::size_t usedMarks = 0;
    for (; usedMarks < marks.size(); ++usedMarks) {
        TRecordingMark &m = marks[usedMarks];
        // Runs after the block check because used and the page counts are needed here. A mark that
        // names a block beyond the used ones ends the mark table in the same way.
        if (m.Key < 1 || m.Key > RecordingMarkKeys || m.Block >= used)
            break;
        // Values out of range are pulled back and do not end the table: the page into its block,
        // the offset into the total length of all blocks.
        m.Page = int16_t(std::clamp<int>(m.Page, 1, blocks[m.Block].Pages));
        m.Offset = int32_t(std::clamp<int64_t>(m.Offset, 0, total * RecordingPageBytes));
    }
    for (std::size_t i = usedMarks; i < marks.size(); ++i)
        marks[i] = TRecordingMark {};
}

int64_t RecordingBlockSampleCount(const RecordingSampleFile &file, int64_t blockStart, int pages)
{
    if (pages <= 0 || blockStart < 0)
        return 0;
    // A file may end before its block does, so only the part that exists is searched.
    const int64_t end = std::min(blockStart + int64_t(pages) * RecordingPageBytes, file.length());
    if (end <= blockStart)
        return 0;
    // Back over the padding: zero words, then the marker (-32000 32000, or -32000 alone in the
    // last slot). Without a marker the block's samples fill its pages (it ended on a boundary).
    const int64_t total = (end - blockStart) / 2;
    int16_t buffer[4096];
    int64_t slot = total;
    while (slot > 0) {
        const int n = int(std::min<int64_t>(slot, 4096));
        // The search goes backwards in pieces of up to 4096 samples, as padding lies at the end; a
        // piece of nothing but zeros moves slot down by its size.
        file.readSamples(blockStart + 2 * (slot - n), buffer, n);
        int i = n - 1;
        while (i >= 0 && buffer[i] == 0)
            --i;
        if (i < 0) {
            slot -= n;
            continue;
        }
        // A block of 1000 samples has its marker in slots 1000 and 1001. The last non-zero word is
        // then slot 1001, the word before it is the first marker word, and the result is 1000.
        const int64_t last = slot - n + i; // slot of the last non-zero word
        if (buffer[i] == BlockEndMarkerFirst)
            return last;
        if (buffer[i] == BlockEndMarkerSecond && last > 0) {
            // Read separately because the preceding word can lie in the piece before this buffer.
            int16_t before = 0;
            file.readSamples(blockStart + 2 * (last - 1), &before, 1);
            if (before == BlockEndMarkerFirst)
                return last - 1;
        }
        return total;
    }
    return total;
}

// Paths, free space, clock.

std::optional<QString> RecordingFolderPath(const QByteArray &folderName)
{
    return platform::fs::checkedJoin(store::recordingsPlace(),
                                     platform::bytes::fromCp1252(std::string_view(
                                         folderName.constData(), std::size_t(folderName.size()))));
}

QByteArray RecordingFolderNameText()
{
    return QByteArray(RecordingFolderName,
                      qsizetype(platform::bytes::fieldLength(RecordingFolderName, 20)));
}

std::optional<uint32_t> FreeSpaceUnits(const QString &folder)
{
    if (g_freeSpaceQuery)
        return g_freeSpaceQuery(folder);
    struct statvfs st = {};
    // Block sizes under 512 are refused, because the division below would turn them into 0 units
    // whatever space is free.
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0 || st.f_frsize < 512)
        return std::nullopt;
    // (free clusters div 1000) x (bytes per cluster div 512), kept to 32 bits without wrapping.
    const uint64_t units = uint64_t(st.f_bavail / 1000) * uint64_t(st.f_frsize / 512);
    // The block count is divided before multiplying, so fewer than 1000 free blocks give 0. With
    // 4096-byte blocks and 10000000 free, the result is 10000 x 8 = 80000 units of 512000 bytes
    // each.
    return uint32_t(std::min<uint64_t>(units, std::numeric_limits<uint32_t>::max()));
}

void SetFreeSpaceQuery(std::function<std::optional<uint32_t>(const QString &)> query)
{
    g_freeSpaceQuery = std::move(query);
}

int16_t PageLimitForUnits(uint32_t units)
{
    if (units >= 5038)
        return MaximumPageLimit;
    // Also keeps the unsigned subtraction below from wrapping.
    if (units < 2)
        return 0;
    // One page in all 13 files takes 13 x 198400 = 2579200 bytes, or 5.0375 units, which is 10075
    // / 2000. Two units are held back: 1000 units give 998 x 2000 / 10075, rounded down to 198
    // pages.
    return int16_t((uint64_t(units) - 2) * 2000 / 10075);
}

int32_t RecordingClockMs()
{
    // The milliseconds are cut to 32 bits and may turn negative, so a reading has meaning only as
    // a difference from another one.
    if (g_steadyMs)
        return int32_t(uint32_t(uint64_t(g_steadyMs())));
    // The origin is fixed at the first call, so the readings start near 0 and cannot be compared
    // between two runs of the program.
    static const auto origin = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - origin)
                        .count();
    return int32_t(uint32_t(uint64_t(ms)));
}

int32_t RecordingStartClock()
{
    return RecordingBlocks[0].Clock;
}

namespace {

int64_t secondsSince(int32_t clock)
{
    // Differences of the wrapping 32-bit clock.
    const int32_t elapsed = int32_t(uint32_t(RecordingClockMs()) - uint32_t(clock));
    return std::max<int32_t>(elapsed, 0) / 1000;
}

} // namespace

int64_t RecordingExamSeconds()
{
    // Counts from the start of block 0, so the pauses between blocks are included.
    return secondsSince(RecordingBlocks[0].Clock);
}

int64_t RecordingBlockSeconds()
{
    // The clamp takes the waiting state, where CurrentBlock is -1, to block 0.
    return secondsSince(
        RecordingBlocks[std::clamp<int>(CurrentBlock, 0, RecordingBlockCapacity - 1)].Clock);
}

int64_t RecordingBlockStartSeconds(int block)
{
    if (block <= 0 || block >= RecordingBlockCapacity)
        return 0;
    // The clocks wrap at 2^31 ms.
    int64_t d = int64_t(int32_t(RecordingBlocks[block].Clock)) - int64_t(RecordingStartClock());
    if (d < 0)
        d += int64_t(1) << 31;
    return d / 1000;
}

QString RecordingTimeText(int64_t seconds)
{
    char text[32];
    // Hours are padded with a space and not limited to a day; minutes and seconds have two digits.
    // 3725 seconds give " 1:02:05".
    std::snprintf(text, sizeof text, "%2lld:%02lld:%02lld", (long long)(seconds / 3600),
                  (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    return QString::fromLatin1(text);
}

void SetRecordingClock(std::function<int64_t()> steadyMs, std::function<QTime()> wallTime)
{
    // Passing empty functions brings back the real clocks. The blocks keep readings of the clock
    // in use when they started, so a change during a recording distorts its elapsed times.
    g_steadyMs = std::move(steadyMs);
    g_wallTime = std::move(wallTime);
}

void SetRecordingWriteFault(std::function<std::size_t(int channel, std::size_t bytes)> fault)
{
    // The function is given the channel and the bytes requested and returns how many may be
    // written; an empty one lifts the restriction.
    g_writeFault = std::move(fault);
}
