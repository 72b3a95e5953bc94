/*
 * Carries an exam's header and samples between stretch files and the program-wide ring. Reading
 * goes through parseStretch, whose length checks come before a StretchView points into the bytes;
 * expandStretch then brings either kind to the ring's layout. Writing goes the other way: the ring
 * is unrolled into one complete image in memory, which an atomic write stores. The remaining
 * functions derive folder and file names from header fields, so those fields must be filled before
 * a path is asked for.
 */
#include "store/stretch_file.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/fs/fs.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace store {

using platform::bytes::fieldView;
using platform::bytes::getLe16;
using platform::bytes::getLe32;
using platform::bytes::putLe16;
using platform::bytes::putLe32;

namespace {

// In Portuguese: the reasons end up in the lines of the network log.
QString describe(StretchError error)
{
    switch (error) {
    case StretchError::None:
        return {};
    case StretchError::CannotOpen:
        return QStringLiteral("n\u00e3o pode ser aberto");
    case StretchError::ShortTag:
        return QStringLiteral("curto demais para a marca do tipo");
    case StretchError::ForeignTag:
        return QStringLiteral("n\u00e3o \u00e9 um arquivo de trecho (marca de tipo desconhecida)");
    case StretchError::ShortHeader:
        return QStringLiteral("o cabe\u00e7alho do exame est\u00e1 incompleto");
    case StretchError::ShortSamples:
        return QStringLiteral("as amostras das deriva\u00e7\u00f5es est\u00e3o incompletas");
    case StretchError::ShortStatus:
        return QStringLiteral("o canal de estado est\u00e1 incompleto");
    }
    // Reached only by a value outside the enumeration; with no default above, a compiler can warn
    // about a new error that has no text.
    return {};
}

// The span borrows the array's bytes, so data must outlive it and the StretchView parsed from it.
std::span<const uint8_t> asBytes(const QByteArray &data)
{
    return {reinterpret_cast<const uint8_t *>(data.constData()), std::size_t(data.size())};
}

} // namespace

int16_t StretchView::sample(int lead, int i) const
{
    // The stride follows the kind: lead 1 begins 4960 bytes into the samples of an old file and
    // 26880 bytes into those of a current one. Neither index is checked.
    return int16_t(getLe16(samples + (qsizetype(lead) * samplesPerLead + i) * 2));
}

uint16_t StretchView::status(int i) const
{
    // The status block lies 322560 bytes past samples, beyond the end of an old file's data, so
    // callers must know that the file is of the current kind.
    return getLe16(samples + (qsizetype(LeadCount) * RingLength + i) * 2);
}

StretchError parseStretch(std::span<const uint8_t> bytes, StretchView &view)
{
    const auto size = qsizetype(bytes.size());
    // Each test makes the next read possible, and view is filled only after the last one, so a
    // refused file leaves it unchanged.
    if (size < 4)
        return StretchError::ShortTag;
    const uint32_t magic = getLe32(bytes.data());
    if (magic != StretchMagicCurrent && magic != StretchMagicOld)
        return StretchError::ForeignTag;
    if (size < StretchSamplesOffset)
        return StretchError::ShortHeader;
    const bool old = magic == StretchMagicOld;
    // Smallest length holding all leads: 61336 bytes for the old kind, 324376 for the current one.
    const qsizetype samplesEnd
        = StretchSamplesOffset + LeadCount * (old ? OldLeadBytes : StretchLeadBytes);
    if (size < samplesEnd)
        return StretchError::ShortSamples;
    if (!old && size < StretchFileSize)
        return StretchError::ShortStatus;
    view.magic = magic;
    view.header = bytes.data() + StretchHeaderOffset;
    view.samples = bytes.data() + StretchSamplesOffset;
    view.samplesPerLead = old ? OldSamplesPerLead : RingLength;
    view.hasStatus = !old;
    return StretchError::None;
}

int gainFactorFor(const TExamHeader &header)
{
    // The comparison is exact, blank included: "2N" without its trailing blank gives 2.
    const std::string_view gain = fieldView(header.GainText);
    if (gain == "N/2")
        return 4;
    if (gain == "2N ")
        return 1;
    return 2;
}

uint8_t sensitivityFor(const TExamHeader &header)
{
    // Runs opposite to gainFactorFor: "N/2" has the lowest value here and the largest factor
    // there. Both must recognise the same texts.
    const std::string_view gain = fieldView(header.GainText);
    if (gain == "N/2")
        return 0;
    if (gain == "2N ")
        return 2;
    return 1;
}

void expandStretch(const StretchView &view, const TExamHeader &header,
                   int16_t (&ring)[ChannelCount][RingLength])
{
    // Current samples already have the ring's rate and scale, so the header's gain is not applied
    // to them.
    if (!view.isOld()) {
        for (int lead = 0; lead < LeadCount; ++lead)
            for (int i = 0; i < RingLength; ++i)
                ring[lead][i] = view.sample(lead, i);
        for (int i = 0; i < RingLength; ++i)
            ring[StatusChannel][i] = int16_t(view.status(i));
        return;
    }
    const int factor = gainFactorFor(header);
    for (int lead = 0; lead < LeadCount; ++lead) {
        for (int k = 0; k < OldSamplesPerLead; ++k) {
            // Multiplied in 32 bits, then cut to 16: a sample of 10000 with factor 4 gives 40000,
            // which is kept as -25536.
            const auto value = int16_t(uint16_t(int32_t(view.sample(lead, k)) * factor));
            // Repeating each sample makes up for the quarter rate: sample k fills slots 4k to
            // 4k+3, so the last one, 2479, ends at slot 9919.
            for (int r = 0; r < 4; ++r)
                ring[lead][4 * k + r] = value;
        }
        // Without this the last 3520 slots would still show the previous stretch.
        for (int i = 4 * OldSamplesPerLead; i < RingLength; ++i)
            ring[lead][i] = 0;
    }
    // A zero status word marks no electrode as off, and clears what an earlier stretch left.
    for (int i = 0; i < RingLength; ++i)
        ring[StatusChannel][i] = 0;
}

int16_t cursorFromEntry(int32_t entry, bool oldKind)
{
    // The whole entry is tested, not just its low half: a cursor saved at position 0 has 0x5555 in
    // the high half and so still counts as placed.
    if (entry == 0)
        return CursorUnset;
    // Dropping the high half turns 0x55550064 into 100, or 400 in an old file. Saved CursorUnset
    // and CursorUndone values are both beyond the ring and come back as unset.
    int index = int(uint32_t(entry) & 0xFFFF);
    if (index >= RingLength)
        return CursorUnset;
    if (oldKind)
        index *= 4;
    // Tested again because scaling can leave the ring: old index 3360 becomes 13440 and is unset.
    return index < RingLength ? int16_t(index) : CursorUnset;
}

void takeLegacyExamNumber(TExamHeader &header)
{
    const std::string_view legacy = fieldView(header.LegacyExamNumber, 5);
    platform::bytes::setField(header.ExamNumber, legacy);
}

QByteArray buildStretchImage(const TExamHeader &header,
                             const int16_t (&ring)[ChannelCount][RingLength], int writeIndex)
{
    // The next slot to be filled holds the oldest sample. The double remainder also brings
    // negative values into range: -1 becomes 13439, and 13440 becomes 0.
    const int start = ((writeIndex % RingLength) + RingLength) % RingLength;
    QByteArray image(StretchFileSize, '\0');
    auto *out = reinterpret_cast<uint8_t *>(image.data());
    putLe32(out, StretchMagicCurrent);
    // Copied byte for byte, so the memory layout of TExamHeader is the file format.
    std::memcpy(out + StretchHeaderOffset, &header, ExamHeaderSize);
    uint8_t *p = out + StretchSamplesOffset;
    // Twelve leads, then the status channel: the same order as the ring's channels.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // With start 100 the copy runs from slot 100 to 13439, then from 0 to 99.
        for (int j = 0; j < RingLength; ++j, p += 2)
            putLe16(p, uint16_t(ring[channel][(start + j) % RingLength]));
    }
    return image;
}

bool writeStretchFile(const QString &path, QString *error)
{
    // WriteIndex is loaded once, so all channels start at the same slot. Cursors are saved as
    // ExamHeader holds them; the caller has to bring them up to date there first.
    const QByteArray image = buildStretchImage(ExamHeader, SampleRing, WriteIndex.load());
    if (!platform::fs::atomicWriteFile(path, image, error))
        return false;
    // The ring of an opened old file is already expanded, so saving it makes a current file; the
    // tag follows only once that file is in place.
    StretchMagic = StretchMagicCurrent;
    return true;
}

bool readStretchFile(const QString &path, StretchError *error, QString *message)
{
    auto fail = [&](StretchError e) {
        if (error)
            *error = e;
        if (message)
            *message = QStringLiteral("%1: %2").arg(path, describe(e));
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(StretchError::CannotOpen);
    // The limit bounds memory for an oversized file; a short read is caught by the length checks
    // of parseStretch.
    const QByteArray data = f.read(StretchFileSize);
    StretchView view;
    if (const StretchError e = parseStretch(asBytes(data), view); e != StretchError::None)
        return fail(e);

    // Everything is checked: now the program-wide state changes, all of it together.
    std::memcpy(&ExamHeader, view.header, ExamHeaderSize);
    if (view.isOld())
        takeLegacyExamNumber(ExamHeader);
    // Needs the header copied above, whose gain text sets the factor for old samples. The oldest
    // sample lands in slot 0 and WriteIndex is not set here.
    expandStretch(view, ExamHeader, SampleRing);
    StretchMagic = view.magic;
    Sensitivity = sensitivityFor(ExamHeader);
    for (int k = 0; k < 6; ++k)
        CursorPositions[k] = cursorFromEntry(ExamHeader.CursorPositions[k], view.isOld());
    if (error)
        *error = StretchError::None;
    return true;
}

bool readStretchHeader(const QString &path, TExamHeader &header, uint32_t *magic, QString *message)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (message)
            *message = QStringLiteral("%1: %2").arg(path, describe(StretchError::CannotOpen));
        return false;
    }
    // The samples are neither read nor checked, so success here does not mean that readStretchFile
    // would accept the file.
    const QByteArray data = f.read(StretchSamplesOffset);
    if (data.size() < StretchSamplesOffset) {
        if (message)
            *message = QStringLiteral("%1: %2").arg(
                path,
                describe(data.size() < 4 ? StretchError::ShortTag : StretchError::ShortHeader));
        return false;
    }
    const uint32_t tag = getLe32(data.constData());
    std::memcpy(&header, data.constData() + StretchHeaderOffset, ExamHeaderSize);
    if (tag == StretchMagicOld)
        takeLegacyExamNumber(header);
    if (magic)
        *magic = tag;
    return true;
}

bool rewriteStretchHeader(const QString &path, const TExamHeader &header, QString *message)
{
    // Read and written again whole: only a file of a stretch kind's size.
    const qint64 size = QFileInfo(path).size();
    // Only 61336 and 351256 bytes pass among complete headers. A missing or too short file goes
    // on, to get its own message from the read or the length test below.
    if (QFileInfo(path).isFile() && size >= StretchSamplesOffset && size != StretchFileSize
        && size != OldStretchFileSize) {
        if (message)
            *message
                = QStringLiteral("%1: %2 bytes, n\u00e3o \u00e9 o tamanho de um arquivo de trecho")
                      .arg(path)
                      .arg(size);
        return false;
    }
    auto data = platform::fs::readWholeFile(path, message);
    if (!data)
        return false;
    // Tested on the bytes actually read, since the copy below overwrites 1812 of them from offset
    // 4.
    if (data->size() < StretchSamplesOffset) {
        if (message)
            *message = QStringLiteral("%1: %2").arg(path, describe(StretchError::ShortHeader));
        return false;
    }
    std::memcpy(data->data() + StretchHeaderOffset, &header, ExamHeaderSize);
    return platform::fs::atomicWriteFile(path, *data, message);
}

QString stretchFileName(const TExamHeader &header)
{
    const std::string_view name = fieldView(header.PatientName);
    const std::string_view title = fieldView(header.StretchTitle);
    // Joined as code page 1252 bytes, as the header stores its texts, and converted once at the
    // end. Prefix P, patient ANA, title T and capture 3 give P_ANA_T_3.TEP.
    QByteArray bytes = ExamNumberPrefix(header);
    bytes += '_';
    bytes += QByteArray(name.data(), qsizetype(name.size()));
    bytes += '_';
    bytes += QByteArray(title.data(), qsizetype(title.size()));
    bytes += '_';
    bytes += QByteArray::number(header.CaptureNumber.value());
    bytes += ".TEP";
    return platform::fs::safeFileName(platform::bytes::fromCp1252(
        std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

std::optional<QString> examFolderPath(const QString &storeDir, const TExamHeader &header)
{
    const QByteArray folder = ExamFolderName(header);
    return platform::fs::checkedJoin(storeDir,
                                     platform::bytes::fromCp1252(std::string_view(
                                         folder.constData(), std::size_t(folder.size()))));
}

QByteArray ClaimNewIdExame(const QString &storeDir, const QDateTime &now, QString *claimedFolder)
{
    // Cleared first, so that every return without a claim leaves it empty; the returned key alone
    // does not tell whether it was claimed.
    if (claimedFolder)
        claimedFolder->clear();
    const QByteArray first = NewIdExame(now);
    // A day of seconds at most: beyond it the store is no store of exam folders.
    constexpr int MostSeconds = 24 * 60 * 60;
    for (int second = 0; second < MostSeconds; ++second) {
        const QByteArray id = second == 0 ? first : NewIdExame(now.addSecs(second));
        TExamHeader key {};
        platform::bytes::setField(key.IdExame,
                                  std::string_view(id.constData(), std::size_t(id.size())));
        const auto folder = examFolderPath(storeDir, key);
        if (!folder)
            return first;
        // Making the folder is both the test and the claim. Looking first and creating afterwards
        // would let two stations take the same key.
        if (::mkdir(QFile::encodeName(*folder).constData(), 0777) == 0) {
            if (claimedFolder)
                *claimedFolder = *folder;
            return id;
        }
        // Only an existing folder moves on to the next second: with the first two keys taken, the
        // third try claims the key of now plus 2 seconds. Another error, such as a missing store,
        // would meet each later key as well.
        if (errno != EEXIST)
            return first;
    }
    return first;
}

std::optional<QString> stretchFilePath(const QString &storeDir, const TExamHeader &header)
{
    const auto folder = examFolderPath(storeDir, header);
    // Only names the path and creates nothing; saveStretch makes the exam folder before it writes.
    if (!folder)
        return std::nullopt;
    return platform::fs::checkedJoin(*folder, stretchFileName(header));
}

} // namespace store
