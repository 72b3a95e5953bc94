#pragma once

#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// Stretch files (".TEP"): a little-endian kind tag, the 1812-byte exam header, then the samples.
// Current kind 0xEC91200A: 12 leads of 13440 int16 samples oldest first, then 13440 status
// words (351256 bytes). Old kind 0xBEBACAFE: 12 leads of 2480 samples at a quarter of the rate,
// no status. Readers read the whole file into a buffer and check it before anything in memory
// changes, so a truncated or foreign file leaves the ring and the header as they were.
namespace store {

inline constexpr qsizetype StretchHeaderOffset = 4;
inline constexpr qsizetype StretchSamplesOffset = 4 + qsizetype(ExamHeaderSize); // 1816
inline constexpr qsizetype StretchLeadBytes = RingLength * 2; // 26880
inline constexpr qsizetype StretchStatusOffset
    = StretchSamplesOffset + LeadCount * StretchLeadBytes;
inline constexpr qsizetype StretchFileSize = StretchStatusOffset + StretchLeadBytes;
inline constexpr int OldSamplesPerLead = 2480;
inline constexpr qsizetype OldLeadBytes = OldSamplesPerLead * 2; // 4960
inline constexpr qsizetype OldStretchFileSize = StretchSamplesOffset + LeadCount * OldLeadBytes;

static_assert(StretchStatusOffset == 324376);
static_assert(StretchFileSize == 351256);

/// Why a stretch file was not read; the caller picks its message from it.
enum class StretchError {
    None,
    CannotOpen, // the file does not open
    ShortTag, // fewer than 4 bytes
    ForeignTag, // neither kind
    ShortHeader, // the header is incomplete
    ShortSamples, // a lead block is incomplete
    ShortStatus, // the status block is incomplete
};

/// A checked view over the bytes of a whole stretch file (valid while those bytes live).
struct StretchView
{
    uint32_t magic = 0;
    const uint8_t *header = nullptr; // ExamHeaderSize bytes
    const uint8_t *samples = nullptr;
    int samplesPerLead = 0; // RingLength or OldSamplesPerLead
    bool hasStatus = false;

    bool isOld() const { return magic == StretchMagicOld; }
    /// Stored sample i of lead (0..11), as in the file.
    int16_t sample(int lead, int i) const;
    /// Status word i (current kind only).
    uint16_t status(int i) const;
};

/// Checks the bytes of a stretch file and points view into them. Bytes past the kind's size
/// are ignored.
[[nodiscard]] StretchError parseStretch(std::span<const uint8_t> bytes, StretchView &view);

/// Gain factor of the stored samples from the header's gain text: "N/2" 4, "2N " 1, else 2.
int gainFactorFor(const TExamHeader &header);

/// Sensitivity of the gain text: "N/2" 0, "2N " 2, else 1.
uint8_t sensitivityFor(const TExamHeader &header);

/// The ring channels of a parsed file: current kind copied; old kind each sample times the gain
/// factor (low 16 bits kept) stored four times, slots 9920 on and the status channel zero.
void expandStretch(const StretchView &view, const TExamHeader &header,
                   int16_t (&ring)[ChannelCount][RingLength]);

/// A stored cursor entry as a ring position: 0 is unset; otherwise its low 16 bits, times 4 in
/// an old-kind file; a position outside the ring is unset (CursorUnset).
int16_t cursorFromEntry(int32_t entry, bool oldKind);

/// Copies LegacyExamNumber (at most 5 characters, up to its terminator) into ExamNumber, which
/// is terminated; the rest of both fields keeps its bytes.
void takeLegacyExamNumber(TExamHeader &header);

/// The image of a current-kind file: tag, header, each channel oldest first from writeIndex.
QByteArray buildStretchImage(const TExamHeader &header,
                             const int16_t (&ring)[ChannelCount][RingLength], int writeIndex);

/// Writes ExamHeader and SampleRing (oldest first from WriteIndex) as a current-kind file,
/// atomically; on success StretchMagic becomes the current tag. The previous file stays
/// untouched on failure.
[[nodiscard]] bool writeStretchFile(const QString &path, QString *error);

/// Reads a stretch file of either kind into ExamHeader (with the old kind's exam number taken
/// over), SampleRing, StretchMagic, Sensitivity and CursorPositions. On any failure nothing in
/// memory changes; error tells why and message names the file.
[[nodiscard]] bool readStretchFile(const QString &path, StretchError *error, QString *message);

/// Reads only the tag and the header, without testing the tag (the fallback synchronisation and
/// the inbox import read whatever the file holds); an old-kind tag still takes the legacy exam
/// number over. header is untouched on failure.
[[nodiscard]] bool readStretchHeader(const QString &path, TExamHeader &header, uint32_t *magic,
                                     QString *message);

/// Replaces the 1812 header bytes of an existing stretch file, leaving its tag and samples as they
/// are (atomically); refuses a file shorter than tag and header or of neither stretch kind's
/// size.
[[nodiscard]] bool rewriteStretchHeader(const QString &path, const TExamHeader &header,
                                        QString *message);

/// Name of a new stretch file: ExamNumberPrefix, "_", patient name, "_", title, "_", capture
/// number, ".TEP"; characters a file name cannot hold are replaced.
QString stretchFileName(const TExamHeader &header);

/// The exam's folder inside a store folder (ExamFolderName); nullopt when the key could leave it.
std::optional<QString> examFolderPath(const QString &storeDir, const TExamHeader &header);

/// The key of a new exam, claimed in the exam store storeDir: NewIdExame(now), or of the next
/// second on while another exam (another station of the same acronym) holds the key; the claim
/// is the exam's folder, made atomically (one level), which another station's claim of the same
/// key meets. When the store cannot take a folder (away, refused) NewIdExame(now) is given
/// unclaimed. claimedFolder (when given) gets the folder made, empty when none was.
QByteArray ClaimNewIdExame(const QString &storeDir, const QDateTime &now,
                           QString *claimedFolder = nullptr);

/// Full path of the exam's new stretch file inside a store folder; nullopt when unsafe.
std::optional<QString> stretchFilePath(const QString &storeDir, const TExamHeader &header);

} // namespace store
