#pragma once

#include "acquisition/recording_append.h"
#include "platform/bytes/le.h"
#include "store/folder_copies.h"
#include "store/sample_ring.h"

#include <QByteArray>
#include <QString>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// A recording: a long acquisition of the 12 leads and the status channel, written while the
// live sweep runs into the folder GRAVACOES/<ExamFolderName> of the data root:
//
//   ECG00GC.AMS .. ECG11GC.AMS  one lead each (names: store::recordingSampleFileName) (ring channel
//   order), int16 little-endian samples ECG12GC.AMS                 the status channel, same length
//   CAD01GC.ASC                 the 1812-byte ExamHeader at the start of the recording
//   MARCAGC.INT                 50 RecordingMark records of 8 bytes (written at the end)
//   TEXTOGC.ASC                 ConfigRecord.MarkTexts, 12 x 26 bytes (written at the end)
//   BLOCOGC.INT                 50 RecordingBlock records of 16 bytes (written at the end)
//
// The sample files grow in pages of 198400 bytes. A recording holds 1 to 50 blocks (a start or
// resume up to the next interruption or end); every block starts on a page boundary: its
// samples, the block-end marker (-32000 32000 in the lead files, -32000 alone when one slot is
// left; zeros in the status file), then zeros up to the next page boundary. A block that ends
// exactly on a boundary gets neither.
//
// The commands behind the monitoring window's recording buttons are free functions over the
// program-wide state (acquisition_state.h); the window's own work (pages, captions, combos,
// drawing) stays in the window, which passes RecordingHooks for what the commands ask of it.
// All of it runs on the user-interface thread, between two synchronised steps or inside one
// (the appends and the page limit). The appends themselves are the schedule of
// recording_append.h; StartRecording plugs WriteRecordingSamples and RecordingFilePosition into
// RecordingAppend.write and .position.
//
// What the monitoring window calls, and when:
//   btGravaClick      StartRecording. Started: caption, page 2 and its controls (btInterInic's
//                     caption by RecordingRunning), lblMaximo from PageLimit, LayoutDrawing.
//                     Reviewing: page 3, LayoutDrawing when windowTypeChanged, the review
//                     drawn. Refused: nothing more (the message was shown).
//   btInterInicClick  InterruptOrResumeRecording; captions and panels by the outcome,
//                     pnBlocos "%2d" of CurrentBlock + 1 after Resumed.
//   btFimGravClick    page 3, lbTextoMarca cleared, EndRecording (hooks.showReview draws).
//   F1..F12           AddRecordingMark while RecordingState is 1; Added: pnMarcas "%2d".
//   RecordingAppend   .showPages (pnPaginas "%4d "), .showTimes (pnTExame and, while
//                     RecordingRunning, pnTBloco: RecordingTimeText of RecordingExamSeconds and
//                     RecordingBlockSeconds), .pageLimitReached (btFimGravClick).
// hooks.wait must keep serving events (not user input): the acquisition thread may be waiting
// on a synchronised step.

inline constexpr int RecordingPageSamples = RecordingPageBytes / 2; // 99200 samples, 82.67 s
inline constexpr int RecordingMarkCapacity = 50;
inline constexpr int RecordingBlockCapacity = 50;
inline constexpr int RecordingMarkKeys = 12; // F1..F12
inline constexpr int16_t BlockEndMarkerFirst = -32000;
inline constexpr int16_t BlockEndMarkerSecond = 32000;
inline constexpr int32_t MarkLeadInBytes = 8640; // a mark shows the point 3.6 s before it
inline constexpr int BlockPaddingPieceBytes = 19840; // padding is written in pieces of this
inline constexpr uint32_t MinimumFreeUnits = 1000; // units of 512000 bytes: 512 MB
inline constexpr int16_t MaximumPageLimit = 1000;
/// Pages a recording's tables may describe: byte offsets are int32 in the marks and the review.
inline constexpr int MaxRecordingPages = INT32_MAX / RecordingPageBytes; // 10823
inline constexpr int MarkTextBytes = 26;
inline constexpr int MarkTextsBytes = RecordingMarkKeys * MarkTextBytes; // 312

inline constexpr const char *RecordingMarksFileName = "MARCAGC.INT";
inline constexpr const char *RecordingTextsFileName = "TEXTOGC.ASC";
inline constexpr const char *RecordingBlocksFileName = "BLOCOGC.INT";

/// One mark (F1..F12) of a recording: an entry of "MARCAGC.INT".
struct TRecordingMark
{
    uint8_t Key; // 1..12 for F1..F12; 0 = unused, ends the table for readers
    uint8_t Block; // block the mark was set in, 0..49
    platform::bytes::LeInt16 Page; // page within that block, 1-based
    platform::bytes::LeInt32 Offset; // byte offset in the sample files of the point shown
};

/// One block of a recording: an entry of "BLOCOGC.INT".
struct TRecordingBlock
{
    platform::bytes::LeInt16 Pages; // pages in every sample file (at least 1); 0 = unused
    platform::bytes::LeInt32 Clock; // RecordingClockMs() at the block start
    char StartTime[9]; // wall-clock "hh:mm:ss" at the block start
    uint8_t Unused;
};

static_assert(sizeof(TRecordingMark) == 8 && alignof(TRecordingMark) == 1);
static_assert(offsetof(TRecordingMark, Page) == 2 && offsetof(TRecordingMark, Offset) == 4);
static_assert(sizeof(TRecordingBlock) == 16 && alignof(TRecordingBlock) == 1);
static_assert(offsetof(TRecordingBlock, Clock) == 2);
static_assert(offsetof(TRecordingBlock, StartTime) == 6);
static_assert(offsetof(TRecordingBlock, Unused) == 15);

inline constexpr int RecordingMarksBytes = RecordingMarkCapacity * 8; // 400
inline constexpr int RecordingBlocksBytes = RecordingBlockCapacity * 16; // 800

/// The marks and blocks of the current recording (written or under review).
extern TRecordingMark RecordingMarks[RecordingMarkCapacity];
extern TRecordingBlock RecordingBlocks[RecordingBlockCapacity];

/// One sample file of a recording, open for appending (while recording) or for reading
/// (review). Writes go straight to the file, so the length is the stream position.
class RecordingSampleFile
{
public:
    RecordingSampleFile() = default;
    ~RecordingSampleFile();
    RecordingSampleFile(const RecordingSampleFile &) = delete;
    RecordingSampleFile &operator=(const RecordingSampleFile &) = delete;

    /// Creates or truncates path for reading and writing; channel names it for the fault seam.
    [[nodiscard]] bool openForWriting(const QString &path, int channel);
    /// Opens path read-only.
    [[nodiscard]] bool openForReading(const QString &path, int channel);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    bool isWritable() const { return m_fd >= 0 && m_writable; }
    /// Bytes in the file (0 when closed).
    int64_t length() const { return m_length; }

    /// Appends bytes; returns how many reached the file.
    std::size_t appendBytes(const void *data, std::size_t size);
    /// Appends samples little-endian; returns the samples that reached the file whole.
    int appendSamples(const int16_t *samples, int count);
    /// Extends the file with a hole of zeros up to length (never shortens it).
    bool extendTo(int64_t length);
    /// Reads count samples starting at byteOffset. Slots outside the file (or with the file
    /// closed) are 0. Returns the samples read from the file.
    int readSamples(int64_t byteOffset, int16_t *out, int count) const;
    /// Forces the file's data to disk (CommitRecordingFile).
    bool commit();

private:
    int m_fd = -1;
    int m_channel = 0;
    bool m_writable = false;
    int64_t m_length = 0;
};

/// The 13 sample files of the current recording, in ring channel order.
extern RecordingSampleFile RecordingFiles[ChannelCount];

/// A message of the recording commands, shown by the window as a modal box with the caption
/// text 16 ("Mensagem de Erro") and an OK button: text, then path after separator, then
/// trailingText after a blank (empty parts left out).
struct RecordingMessage
{
    explicit RecordingMessage(int text_ = 0, QString path_ = {}, int trailingText_ = 0,
                              QString separator_ = QStringLiteral(" "))
        : text(text_)
        , path(std::move(path_))
        , trailingText(trailingText_)
        , separator(std::move(separator_))
    { }

    int text;
    QString path;
    int trailingText;
    QString separator;

    bool operator==(const RecordingMessage &) const = default;
};

/// The decoded text of a message, as the box shows it.
QString RecordingMessageText(const RecordingMessage &message);

/// What the recording commands ask of the monitoring window (and, through it, of the device
/// link and the store). A member left empty is skipped.
struct RecordingHooks
{
    std::function<void()> stopAcquisition; // StopAcquisition
    std::function<void()> startAcquisition; // StartAcquisition
    std::function<void(bool paused)> setPaused; // TMonitor12::Paused: the thread idles
    std::function<void(int ms)> wait; // a wait that keeps the windows painted
    std::function<void(const RecordingMessage &message)> message; // modal, in this order
    /// The recording has ended and its files are open for reading: show the review page
    /// (LayoutDrawing first when windowTypeChanged, then DrawRecordingPage).
    std::function<void(bool windowTypeChanged)> showReview;
    /// The files are complete and closed for writing: the store's RegisterRecording with the
    /// 20-character folder name (frmAvisoRede around it in network operation).
    std::function<void(const QString &folderName)> registerRecording;
};

/// The start of a recording.
enum class RecordingStartOutcome {
    Started, ///< folder made, files open; RecordingState 1 (RecordingRunning says if a block runs)
    Reviewing, ///< the folder existed: opened for review, RecordingState 2
    Refused, ///< a message was shown; nothing of a recording remains
};

struct RecordingStartResult
{
    RecordingStartOutcome outcome = RecordingStartOutcome::Refused;
    bool windowTypeChanged = false; // ConfigRecord.WindowType became 2: LayoutDrawing
};

/// btGravaClick: builds IdExame when empty ("-----" tail), sets RecordingFolderName; when the
/// folder exists opens it for review; otherwise checks the free space (texts 204, 205), makes
/// the folder (428), sets PageLimit, opens the 13 sample files (204), writes "CAD01GC.ASC"
/// from the updated header (19/136, 137) and sets the recording state (window type 2, sweep
/// and flush positions at WriteIndex, tables cleared, block 0 started; the first block runs at
/// once unless ConfigRecord.RecordingStart asks to start interrupted). A failed start removes
/// the folder it made, so the exam can record again.
RecordingStartResult StartRecording(const RecordingHooks &hooks);

/// btInterInicClick.
enum class RecordingBlockOutcome {
    Interrupted, ///< the block was flushed, ended and counted; acquisition goes on
    Resumed, ///< the next block runs
    TooManyBlocks, ///< text 211 shown; still interrupted
    NotRecording, ///< RecordingState is not 1
};

struct RecordingBlockResult
{
    RecordingBlockOutcome outcome = RecordingBlockOutcome::NotRecording;
    bool writeErrorReported = false; // text 210 was shown: a block lost samples
};

/// Interrupts the running block (RecordingRunning 1) or starts the next one (0).
RecordingBlockResult InterruptOrResumeRecording(const RecordingHooks &hooks);

/// btFimGravClick (also the page limit).
enum class RecordingEndOutcome {
    Ended, ///< RecordingState 2, files open for reading, tables written, registered
    NotRecording, ///< RecordingState was not 1: nothing done
};

struct RecordingEndResult
{
    RecordingEndOutcome outcome = RecordingEndOutcome::NotRecording;
    bool windowTypeChanged = false;
    bool writeErrorReported = false;
};

/// Ends the recording: the last block is flushed and ended (a recording that never started
/// gets one empty block), the files reopened for reading, the review state set and shown
/// (hooks.showReview), "MARCAGC.INT", "TEXTOGC.ASC" and "BLOCOGC.INT" written, StretchPath
/// emptied and the recording registered (hooks.registerRecording).
RecordingEndResult EndRecording(const RecordingHooks &hooks);

enum class RecordingMarkOutcome {
    Added, ///< MarkCount grew: show it ("%2d")
    NotRunning, ///< text 203: no block runs
    TableFull, ///< text 202: 50 marks
};

/// AddRecordingMark: a mark of key (1..12 for F1..F12) at the current end of lead file 0.
RecordingMarkOutcome AddRecordingMark(int key, const RecordingHooks &hooks);

/// The append writer (RecordingAppend.write): count samples of SampleRing[channel] from slot
/// first (not wrapping) to the channel's file; returns the samples written whole.
int WriteRecordingSamples(int channel, int first, int count);

/// The append position (RecordingAppend.position): length of the channel's file in bytes.
int64_t RecordingFilePosition(int channel);

/// Flushes a recording file and forces its data to disk.
bool CommitRecordingFile(RecordingSampleFile &file);

// Review.

/// Opens the 13 sample files of RecordingFolderName read-only; each file that does not open
/// shows text 204 and reads as zeros, the others are still opened. True when all opened.
bool OpenRecordingFilesForReading(const RecordingHooks &hooks);

/// Closes the 13 sample files.
void CloseRecordingFiles();

/// The open-exam road's read of a local recording folder: "CAD01GC.ASC" into ExamHeader,
/// "MARCAGC.INT" and "BLOCOGC.INT" into the tables, "TEXTOGC.ASC" over ConfigRecord.MarkTexts
/// (texts 279 and 21 with the path), then the 13 sample files read-only (text 204, none left
/// open). Nothing in memory changes unless all of it was read; then RecordingFolderName is the
/// folder name. On failure RecordingFolderName is emptied.
bool LoadRecordingForReview(const QByteArray &folderName, const RecordingHooks &hooks);

/// Reads count samples of channel (0..12) of the open recording from byteOffset; slots outside
/// the file or of a file that is not open are 0, and nothing is read outside the file.
std::vector<int16_t> ReadRecordingSamples(int channel, int64_t byteOffset, int count);

/// pageCount whole pages of channel from byteOffset (the review's Zoom x Zoom pages).
std::vector<int16_t> ReadRecordingPages(int channel, int64_t byteOffset, int pageCount);

// Tables and layout.

/// Blocks in use: the leading entries with Pages above 0.
int RecordingBlockCount(std::span<const TRecordingBlock> blocks = RecordingBlocks);
/// Marks in use: the leading entries with a Key.
int RecordingMarkCount(std::span<const TRecordingMark> marks = RecordingMarks);
/// Byte offset of the start of block (sum of the Pages of the blocks before it x 198400).
int64_t RecordingBlockStart(int block, std::span<const TRecordingBlock> blocks = RecordingBlocks);
/// The text of mark i (ConfigRecord.MarkTexts of its key), empty for an unused entry.
QString RecordingMarkText(int i);

/// Range-checks tables read from files: the block table ends at the first entry whose Pages is
/// not positive or that would carry the offsets past 2^31; the mark table ends at the first
/// entry whose key is not 1..12 or whose block is not in use; a mark's page is kept within its
/// block and its offset within the recording. Entries after an end are cleared; every
/// StartTime ends in a NUL.
void CheckRecordingTables(std::span<TRecordingBlock> blocks, std::span<TRecordingMark> marks);

/// Samples of a block of a lead file before its end marker, found by scanning back over the
/// padding from the block's end (pages from blockStart). The status file has no marker: its
/// blocks hold as many samples as the lead files'.
int64_t RecordingBlockSampleCount(const RecordingSampleFile &file, int64_t blockStart, int pages);

// Paths, free space, clock.

/// GRAVACOES/folderName through the checked join; nullopt for a name that cannot be a folder.
std::optional<QString> RecordingFolderPath(const QByteArray &folderName);

/// The first 20 characters of RecordingFolderName.
QByteArray RecordingFolderNameText();

/// Free space of the file system holding folder, in units of 512000 bytes (at most 2^32 - 1);
/// nullopt when it cannot be read.
std::optional<uint32_t> FreeSpaceUnits(const QString &folder);

/// Test seam: replaces the free-space query (nullptr: the real one).
void SetFreeSpaceQuery(std::function<std::optional<uint32_t>(const QString &folder)> query);

/// Pages allowed for free space of units (1000 or more): 1000 from 5038 units, else
/// (units - 2) x 2000 / 10075 (one page of all 13 files is 5.0375 units; 2 units stay free).
int16_t PageLimitForUnits(uint32_t units);

/// Milliseconds of a steady clock (not process time) for the block clocks; wraps at 2^31.
int32_t RecordingClockMs();

/// The clock of block 0: the start of the recording.
int32_t RecordingStartClock();

/// Whole seconds since the start of block 0, and of CurrentBlock.
int64_t RecordingExamSeconds();
int64_t RecordingBlockSeconds();

/// Whole seconds from the start of the recording (block 0) to the start of block; 0 for block 0
/// and for a block outside the table.
int64_t RecordingBlockStartSeconds(int block);

/// "%2d:%02d:%02d" of seconds (hours, minutes, seconds) for pnTExame and pnTBloco.
QString RecordingTimeText(int64_t seconds);

/// Test seam: the steady clock (milliseconds) and the wall clock (nullptr: the real ones).
void SetRecordingClock(std::function<int64_t()> steadyMs, std::function<QTime()> wallTime);

/// Test seam: limits each write to a sample file (channel 0..12) to the bytes it returns.
void SetRecordingWriteFault(std::function<std::size_t(int channel, std::size_t bytes)> fault);
