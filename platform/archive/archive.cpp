/*
 * Packs the files of one folder into a ZIP archive and unpacks such archives into it, through
 * libzip, with names stored in code page 850 plus a Unicode form where needed. An Archiver takes a
 * base folder and a file name, is opened either for writing or for reading, and is then closed.
 * While writing, files are only queued; close writes a temporary archive, edits its headers,
 * renames it into place and then deletes the files to be moved. Extraction checks all selected
 * entries before it writes any. Failures travel inside as ArchiveError, and guarded turns them
 * into a false result with a text.
 */
#include "platform/archive/archive.h"

#include "platform/fs/failure.h"
#include "platform/fs/fs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace platform::archive {

namespace {

// Failures inside this file; every public call turns one into its error text.
struct ArchiveError
{
    QString message;
    platform::FailureKind kind = platform::FailureKind::Other;
    QString file;
};

using platform::FailureKind;

[[noreturn]] void fail(const QString &message, FailureKind kind = FailureKind::Other,
                       const QString &file = QString())
{
    throw ArchiveError {message, kind, file};
}

// path and the system's reason for errno.
[[noreturn]] void failSys(const QString &path)
{
    // errno has to be read before any other call can change it, so this is called directly after
    // the system call that failed.
    const platform::Failure why = platform::failureFromErrno(path, errno);
    fail(QStringLiteral("%1: %2").arg(path, why.detail), why.kind, path);
}

FailureKind zipErrorKind(zip_error_t *e)
{
    // A system error carries an errno inside the libzip error, and that tells more than the libzip
    // code does; only the other errors are sorted by the libzip code.
    if (zip_error_system_type(e) == ZIP_ET_SYS)
        return platform::failureKindOfErrno(zip_error_code_system(e));
    switch (zip_error_code_zip(e)) {
    case ZIP_ER_NOENT:
        return FailureKind::NotFound;
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_COMPRESSED_DATA:
        return FailureKind::Damaged;
    case ZIP_ER_RDONLY:
        return FailureKind::ReadOnly;
    default:
        return FailureKind::Other;
    }
}

QString zipErrorText(int code)
{
    // The error object may own memory for its text, so the text is copied into a QString before
    // zip_error_fini releases it.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// An archive failure that libzip reports by an error code of zip_open.
[[noreturn]] void failZipCode(const QString &file, int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const FailureKind kind = zipErrorKind(&e);
    zip_error_fini(&e);
    fail(QStringLiteral("%1: %2").arg(file, zipErrorText(code)), kind, file);
}

// --- OEM code page 850 (the DOS code page of Western European Windows stations) ---

constexpr std::array<char16_t, 128> Cp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Characters the code page lacks become '_' (a '?' could not be a file name on Windows);
// the Unicode Path field carries the whole name.
QByteArray toOem(const QString &name)
{
    // One byte goes out for each UTF-16 unit, so the result is as long as name. U+00E7 is found at
    // index 7 and becomes 0x87; a character outside the 16-bit range is two units and becomes
    // "__".
    QByteArray out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        char byte = '_';
        for (std::size_t i = 0; i < Cp850High.size(); ++i) {
            if (Cp850High[i] == u) {
                byte = char(0x80 + i);
                break;
            }
        }
        out.append(byte);
    }
    return out;
}

// The reverse of toOem for characters the code page has: 0x87 is entry 7 of the table, U+00E7. A
// '_' that replaced a character stays '_', which is why entryName prefers the Unicode form.
QString fromOem(const QByteArray &raw)
{
    QString out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(b < 0x80 ? QChar(b) : QChar(Cp850High[b - 0x80]));
    }
    return out;
}

// Decides whether an entry needs a Unicode Path field. ASCII names are the same bytes in the code
// page and in UTF-8 and do without one.
bool isAsciiName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The byte table of the common CRC-32 in its reflected form, computed on the first call and shared
// afterwards. Entry 0 is 0 and entry 1 is 0x77073096.
const std::array<std::uint32_t, 256> &crcTable()
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight shifts, one per bit of the index; the polynomial is mixed in whenever the bit
            // shifted out is 1.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Advances a running CRC without the inversions at its start and end, so data can be fed in
// pieces. Callers start with 0xFFFFFFFF and invert the final value, as crc32 and fileCrc32 do.
std::uint32_t crcUpdate(std::uint32_t c, const QByteArray &data)
{
    const auto &table = crcTable();
    for (const char ch : data)
        c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return c;
}

// The ZIP checksum of a whole buffer: "123456789" gives 0xCBF43926, and empty data gives 0.
std::uint32_t crc32(const QByteArray &data)
{
    return crcUpdate(0xFFFFFFFFu, data) ^ 0xFFFFFFFFu;
}

// --- ZIP header fields touched after libzip has written the archive ---

constexpr std::uint16_t UnicodePathId = 0x7075;
// libzip keeps the Unicode Path field to itself and would write the UTF-8 name as the raw name.
// So the field goes in under this private id, reserving its exact space in both headers, and
// the id is turned into 0x7075 once the archive is written.
constexpr std::uint16_t PendingUnicodePathId = 0x4C54;
// Bit 11 of an entry's flags, which declares its name to be UTF-8.
constexpr std::uint16_t Utf8NameFlag = 0x0800;
constexpr std::uint16_t Zip64Id = 0x0001;
// Record signatures as le32 reads them: the bytes 'P', 'K', 3, 4 of a local header come out as
// 0x04034b50.
constexpr std::uint32_t LocalSig = 0x04034b50, CentralSig = 0x02014b50, EndSig = 0x06054b50,
                        Zip64LocatorSig = 0x07064b50;
// Sizes of the fixed part of each record. Name, extra fields and comment follow it, with their
// lengths given inside the fixed part.
constexpr int LocalSize = 30, CentralSize = 46, EndSize = 22;

// ZIP numbers are little-endian: the bytes 0x50 0x4B give 0x4B50. There is no range check of its
// own, so the caller must know that both bytes lie inside b.
std::uint16_t le16(const QByteArray &b, qsizetype at)
{
    return std::uint16_t(static_cast<unsigned char>(b[at])
                         | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(const QByteArray &b, qsizetype at)
{
    return std::uint32_t(le16(b, at)) | std::uint32_t(le16(b, at + 2)) << 16;
}

// Overwrites two bytes in place and leaves the length of b alone, which the header pass depends
// on.
void put16(QByteArray &b, qsizetype at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Builds the data of a Unicode Path field: a version byte, the CRC-32 of the raw name in
// little-endian order, then the name in UTF-8. Readers use the field only when the CRC fits the
// raw name in the header, so raw must be the final OEM name and not a placeholder. For a name of
// one accented letter plus ".txt" the field has 1 + 4 + 6 = 11 bytes.
QByteArray unicodePathField(const QByteArray &raw, const QString &name)
{
    QByteArray f;
    f.append(char(1)); // version
    const std::uint32_t crc = crc32(raw);
    for (int i = 0; i < 4; ++i)
        f.append(char((crc >> (8 * i)) & 0xFF));
    f.append(name.toUtf8());
    return f;
}

// A file opened for the header pass; closes itself.
class PatchFile
{
public:
    PatchFile(const QString &path)
        : m_path(path)
    {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
        // edits cannot land in some other file.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            failSys(path);
    }
    ~PatchFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PatchFile(const PatchFile &) = delete;
    PatchFile &operator=(const PatchFile &) = delete;

    qint64 size() const
    {
        struct stat st
        { };
        if (::fstat(m_fd, &st) != 0)
            failSys(m_path);
        return st.st_size;
    }
    // Returns exactly n bytes or throws. The range is compared with the current size first,
    // because offsets and lengths come from headers that may be damaged; n of 0 gives an empty
    // array.
    QByteArray read(qint64 at, qint64 n) const
    {
        if (at < 0 || n < 0 || at + n > size())
            fail(QStringLiteral("%1: header beyond the end of the file").arg(m_path),
                 FailureKind::Damaged, m_path);
        QByteArray b(n, Qt::Uninitialized);
        qint64 done = 0;
        // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated
        // from where it stopped. Getting 0 here means the file became shorter after the size
        // check.
        while (done < n) {
            const ssize_t r = ::pread(m_fd, b.data() + done, std::size_t(n - done), at + done);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                fail(QStringLiteral("%1: read failed").arg(m_path), FailureKind::IoError, m_path);
            done += r;
        }
        return b;
    }
    // Writes all of b at the given offset, going on after short writes and signals. It works
    // without a shared file position, so reads and writes can be mixed in any order.
    void write(qint64 at, const QByteArray &b) const
    {
        qint64 done = 0;
        while (done < b.size()) {
            const ssize_t r
                = ::pwrite(m_fd, b.constData() + done, std::size_t(b.size() - done), at + done);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                failSys(m_path);
            done += r;
        }
    }
    // Must succeed before the file is renamed over the old archive; otherwise the new name could
    // point to data that is not on disk yet.
    void sync() const
    {
        if (::fsync(m_fd) != 0)
            failSys(m_path);
    }

private:
    QString m_path;
    int m_fd = -1;
};

// Turns the reserved ids of one extra block into 0x7075; refuses Zip64. Returns how many.
int settleExtra(QByteArray &extra, const QString &path)
{
    // An extra block is a row of fields, each with a 2-byte id, a 2-byte length and its data. Only
    // ids are overwritten, so the block keeps its size and fits back where it was read.
    int settled = 0;
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = le16(extra, at);
        const std::uint16_t len = le16(extra, at + 2);
        if (id == Zip64Id)
            fail(QStringLiteral("%1: too large for an archive without Zip64").arg(path),
                 FailureKind::TooLarge, path);
        if (id == PendingUnicodePathId) {
            put16(extra, at, UnicodePathId);
            ++settled;
        }
        // Steps over the 4 header bytes and the data: a field of 11 bytes moves at by 15. A length
        // that runs past the end just ends the loop.
        at += 4 + len;
    }
    return settled;
}

// Stores every name as OEM in both headers (libzip flags a name as UTF-8 whenever its bytes
// happen to form valid UTF-8), puts back the OEM names that stood in for one another under a
// placeholder (libzip takes no two entries of one name; their Unicode names differ), and
// publishes the reserved Unicode Path fields. Same-size edits in place, then a flush to disk.
void settleNames(const QString &path, int expectedFields, const std::vector<QByteArray> &oemNames)
{
    PatchFile f(path);
    const qint64 size = f.size();
    // The end record is 22 bytes and can be followed by a comment of up to 65535, so it must start
    // within the last 65557 bytes. For a file shorter than 22 bytes the search below has nothing
    // to try and end stays -1.
    const qint64 tailLen = std::min<qint64>(size, EndSize + 0xFFFF);
    const QByteArray tail = f.read(size - tailLen, tailLen);
    qsizetype end = -1;
    for (qsizetype p = tailLen - EndSize; p >= 0; --p) {
        // The signature alone could also occur by chance, so the comment length at offset 20 must
        // lead exactly to the end of the file as well.
        if (le32(tail, p) == EndSig && p + EndSize + le16(tail, p + 20) == tailLen) {
            end = p;
            break;
        }
    }
    if (end < 0)
        fail(QStringLiteral("%1: no end of central directory").arg(path), FailureKind::Damaged,
             path);
    const qint64 endAt = size - tailLen + end;
    // A Zip64 locator is 20 bytes long and lies directly before the end record. Its presence means
    // the real values are kept in a 64-bit record that this pass does not handle.
    if (endAt >= 20 && le32(f.read(endAt - 20, 4), 0) == Zip64LocatorSig)
        fail(QStringLiteral("%1: too large for an archive without Zip64").arg(path),
             FailureKind::TooLarge, path);
    const std::uint16_t count = le16(tail, end + 10);
    const std::uint32_t cdSize = le32(tail, end + 12);
    const std::uint32_t cdOffset = le32(tail, end + 16);
    // The highest value of a field is the mark for "see the Zip64 record", not a real count, size
    // or offset.
    if (count == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu)
        fail(QStringLiteral("%1: too large for an archive without Zip64").arg(path),
             FailureKind::TooLarge, path);
    if (qint64(cdOffset) + cdSize > endAt)
        fail(QStringLiteral("%1: central directory out of place").arg(path), FailureKind::Damaged,
             path);

    // The central directory must list the entries in the order they were added, because oemNames
    // is matched to it by position.
    if (count != oemNames.size())
        fail(QStringLiteral("%1: central directory damaged").arg(path), FailureKind::Damaged, path);
    // The directory is edited in this copy and written back in one go after the loop, while the
    // local headers are written one by one inside it.
    QByteArray cd = f.read(cdOffset, cdSize);
    int centralFields = 0, localFields = 0;
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        if (at + CentralSize > cd.size() || le32(cd, at) != CentralSig)
            fail(QStringLiteral("%1: central directory damaged").arg(path), FailureKind::Damaged,
                 path);
        put16(cd, at + 8, le16(cd, at + 8) & ~Utf8NameFlag);
        // These offsets hold the lengths of the name, the extra block and the comment, which
        // follow the fixed part in this order; their sum also gives the start of the next entry.
        const int nameLen = le16(cd, at + 28), extraLen = le16(cd, at + 30),
                  commentLen = le16(cd, at + 32);
        const std::uint32_t localAt = le32(cd, at + 42);
        if (at + CentralSize + nameLen + extraLen + commentLen > cd.size())
            fail(QStringLiteral("%1: central directory damaged").arg(path), FailureKind::Damaged,
                 path);
        // Equal length is what allows the name to be replaced in place. toOem fixes it, and a
        // placeholder is made with the length of the raw name it stands for.
        const QByteArray &oem = oemNames[std::size_t(i)];
        if (oem.size() != nameLen)
            fail(QStringLiteral("%1: central directory damaged").arg(path), FailureKind::Damaged,
                 path);
        cd.replace(at + CentralSize, nameLen, oem);
        QByteArray extra = cd.mid(at + CentralSize + nameLen, extraLen);
        centralFields += settleExtra(extra, path);
        cd.replace(at + CentralSize + nameLen, extraLen, extra);

        QByteArray local = f.read(localAt, LocalSize);
        if (le32(local, 0) != LocalSig)
            fail(QStringLiteral("%1: local header damaged").arg(path), FailureKind::Damaged, path);
        put16(local, 6, le16(local, 6) & ~Utf8NameFlag);
        if (le16(local, 26) != nameLen)
            fail(QStringLiteral("%1: local header damaged").arg(path), FailureKind::Damaged, path);
        f.write(qint64(localAt) + LocalSize, oem);
        // The local header has an extra length of its own, which can differ from the central one,
        // so the position is worked out from local values alone.
        const qint64 localExtraAt = qint64(localAt) + LocalSize + le16(local, 26);
        QByteArray localExtra = f.read(localExtraAt, le16(local, 28));
        localFields += settleExtra(localExtra, path);
        f.write(localAt, local);
        f.write(localExtraAt, localExtra);
        at += CentralSize + nameLen + extraLen + commentLen;
    }
    // Each non-ASCII name was given one field in both headers, so both counts must equal the
    // number added. A smaller count would mean an id that was left private and a name that readers
    // see only in its OEM form.
    if (centralFields != expectedFields || localFields != expectedFields)
        fail(QStringLiteral("%1: Unicode names not in place").arg(path), FailureKind::Damaged,
             path);
    // Flushed before the caller renames the file, so a finished archive name does not stand for
    // half-edited headers.
    f.write(cdOffset, cd);
    f.sync();
}

// A rename is a change to the folder, so the folder itself is flushed to make it last through a
// power loss. A folder that cannot be opened is passed over, since the files are complete by then.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool maskMatches(const QString &mask, const QString &name)
{
    // For the mask "*.*" and the name "README" the first test is made with "*.*" and the second
    // with "*" alone.
    if (platform::fs::matchesMask(mask, name))
        return true;
    // As on Windows, "X.*" also takes a name without an extension.
    return mask.endsWith(QStringLiteral(".*")) && !name.contains(u'.')
        && platform::fs::matchesMask(mask.chopped(2), name);
}

// Why a name read from an archive cannot name a file directly inside the base folder.
// Names a Windows station cannot create a file under: the devices, with any extension
// ("CON", "nul.txt", "COM1.TEP", "CLOCK$", "CONIN$"); Windows ignores spaces before the
// extension too. The ports take the digits 0 to 9 and the superscripts 1 to 3.
bool isWindowsDeviceName(const QString &name)
{
    // Only the text before the first dot counts, without outer spaces and in upper case: "nul.txt"
    // gives "NUL", and "com1 .tep" gives "COM1".
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                    QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                    QStringLiteral("CLOCK$"), QStringLiteral("CONIN$"),
                                    QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    // A port is three letters and one digit, so "COM10" with its five characters and a plain "COM"
    // are ordinary names here.
    if (stem.size() != 4
        || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const char16_t digit = stem.at(3).unicode();
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2'
        || digit == u'\u00b3';
}

// Returns the reason for refusing a name, or an empty string when it can be used. The two dot
// names need their own test because they contain no separator; "../a.dat" is caught by the test
// for '/'.
QString bareNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty name");
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("not a file name");
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return QStringLiteral("not a bare file name");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("control character in the name");
    }
    if (isWindowsDeviceName(name))
        return QStringLiteral("a Windows device name");
    return {};
}

// DOS attribute bits that mark an entry as something other than a file.
constexpr std::uint32_t DosVolumeLabel = 0x08, DosDirectory = 0x10, DosReparsePoint = 0x400;
// The plain "archive" bit of an ordinary DOS file, given to every entry that addOne stores.
constexpr std::uint32_t DosArchive = 0x20;

QString attributeProblem(zip_uint8_t opsys, zip_uint32_t attributes)
{
    if (opsys == ZIP_OPSYS_UNIX) {
        // Unix archivers keep the file mode in the upper 16 bits: 0xA1FF0000 gives the type
        // 0xA000, a symbolic link. A type of 0 means none was recorded and is let through to the
        // DOS test below, which applies to entries of all systems.
        const std::uint32_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG)
            return type == S_IFLNK ? QStringLiteral("a symbolic link")
                                   : QStringLiteral("not a regular file");
    }
    if (attributes & (DosVolumeLabel | DosDirectory | DosReparsePoint))
        return QStringLiteral("not a regular file");
    return {};
}

// A descriptor that closes itself.
struct Fd
{
    // -1 stands for no descriptor. Code that closes the descriptor itself must put -1 here first,
    // or it would be closed twice.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A libzip file handle that closes itself.
struct ZipFile
{
    // Set to null once the handle has been closed by hand, for the same reason as in Fd.
    zip_file_t *file = nullptr;
    ~ZipFile()
    {
        if (file)
            zip_fclose(file);
    }
};

} // namespace

struct Archiver::Impl
{
    enum class Mode { Closed, Writing, Reading };

    // One file queued for the archive. Its data is read by libzip when the archive is closed, so
    // the source has to stay in place until then.
    struct Pending
    {
        QString source; // absolute path of the file on disk
        QString name; // the file's own name
        QByteArray raw; // the stored (OEM) name
        QByteArray placeholder; // the name libzip holds while another entry has raw
        bool move = false;
    };

    QString base;
    QString file;
    Archiver::EntrySizeLimit entryLimit;
    Archiver::EntryFilter entryFilter;
    QString partFile; // the archive being written, a temporary name of its own beside file
    Mode mode = Mode::Closed;
    zip_t *zip = nullptr;
    // In the order of libzip's entry indexes, which settleNames relies on when it puts the OEM
    // names back.
    std::vector<Pending> pending;
    QSet<QByteArray> heldNames; // the names libzip holds
    // How many entries were given a Unicode Path field; settleNames must find the same number in
    // each set of headers.
    int unicodeFields = 0;

    ~Impl() { discard(); }

    QString partPath() const { return partFile; }

    // A temporary name beside the archive that no other writer of it uses.
    QString newPartPath() const
    {
        // 32 random bits as eight hex digits: the value 0x2f turns "X.zip" into
        // "X.zip.0000002f.tmp~". It stays in the archive's own folder, so the final rename does
        // not cross file systems.
        const QByteArray digits
            = QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
        return file + u'.' + QString::fromLatin1(digits) + QStringLiteral(".tmp~");
    }

    void discard()
    {
        // Ends any open archive without writing it and returns to the closed state; a second call
        // does nothing. write sets zip to null once libzip has freed it, so that it is not freed
        // again here. The base folder, file name, limit and filter are kept for the next archive.
        if (zip)
            zip_discard(zip);
        zip = nullptr;
        pending.clear();
        heldNames.clear();
        unicodeFields = 0;
        mode = Mode::Closed;
    }

    // A name of raw's length that no entry holds, for a second entry whose OEM name is raw.
    QByteArray placeholderFor(const QByteArray &raw) const
    {
        static const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // Varies one character at a time, starting with the last. Two names whose only difference
        // is a letter missing from the code page can both become "_.txt"; the second is then held
        // as "_.tx0" and a third as "_.tx1". raw itself is among the held names, so it is not
        // returned.
        for (qsizetype at = raw.size() - 1; at >= 0; --at) {
            for (const char c : std::string_view(Digits)) {
                QByteArray candidate = raw;
                candidate[at] = c;
                if (!heldNames.contains(candidate))
                    return candidate;
            }
        }
        fail(QStringLiteral("%1: too many entries named \"%2\"")
                 .arg(file, QString::fromLatin1(raw)));
    }

    // Guards both ways of opening, so an archive in progress cannot be dropped by opening another
    // one on the same object.
    void requireClosed() const
    {
        if (mode != Mode::Closed)
            fail(QStringLiteral("%1: an archive is already open").arg(file));
        if (file.isEmpty())
            fail(QStringLiteral("no archive file name set"));
    }

    QString entryName(zip_uint64_t index) const
    {
        // libzip hands back the Unicode name (UTF-8 flag or a valid Unicode Path field) in
        // both forms; a name it has to convert from the code page is a plain OEM name.
        const char *raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
        const char *strict = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
        if (!raw || !strict)
            fail(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(zip_strerror(zip))));
        // Equal forms mean UTF-8, and a pure ASCII name takes this branch too. An OEM byte such as
        // 0x87 becomes two bytes in the strict form, so the texts differ and the raw bytes are
        // read as code page 850 instead.
        if (std::strcmp(raw, strict) == 0)
            return QString::fromUtf8(raw);
        return fromOem(QByteArray(raw));
    }

    // Queues the matching files directly inside base, in name order. It can be called several
    // times with different masks before the archive is closed; nothing is written or deleted here.
    void add(const QString &mask, const QString &exclude, bool move)
    {
        if (mode != Mode::Writing)
            fail(QStringLiteral("%1: archive not created").arg(file));
        if (!QFileInfo(base).isDir())
            fail(QStringLiteral("%1: base folder not found").arg(base), FailureKind::NotFound,
                 base);
        // The archive and its temporary file may lie in the base folder themselves and must not be
        // packed into themselves. Absolute paths are compared because base and file may be given
        // in different forms.
        const QString self = QFileInfo(file).absoluteFilePath();
        const QString part = QFileInfo(partFile).absoluteFilePath();
        const QStringList names
            = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        for (const QString &name : names) {
            if (!maskMatches(mask, name) || (!exclude.isEmpty() && maskMatches(exclude, name)))
                continue;
            const QString source = platform::fs::joinPath(base, name);
            const QString absolute = QFileInfo(source).absoluteFilePath();
            if (absolute == self || absolute == part || platform::fs::isTemporaryFileName(name))
                continue;
            // lstat looks at the name itself and not at what a link points to, so a file that
            // vanished or was replaced by a link since the listing is skipped.
            struct stat st
            { };
            if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const QByteArray raw = toOem(name);
            bool known = false;
            // Two names that differ in case only would be one file on a Windows station.
            for (Pending &p : pending) {
                if (p.name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                if (p.source != source)
                    fail(QStringLiteral("%1: \"%2\" and \"%3\" would be stored under one name")
                             .arg(file, p.name, name));
                // A file matched by a second call is not stored twice, but it can still gain the
                // move: after addFiles("*.DBF") and moveFiles("*.*") a .DBF file has one entry and
                // is deleted on closing.
                p.move = p.move || move;
                known = true;
            }
            if (!known)
                addOne(source, name, raw, move);
        }
    }

    void addOne(const QString &source, const QString &name, const QByteArray &raw, bool move)
    {
        zip_error_t zerr;
        zip_error_init(&zerr);
        // Offset 0 and length -1 mean the whole file. libzip opens and reads it only when the
        // archive is written.
        zip_source_t *src
            = zip_source_file_create(QFile::encodeName(source).constData(), 0, -1, &zerr);
        if (!src) {
            const QString why = QString::fromUtf8(zip_error_strerror(&zerr));
            zip_error_fini(&zerr);
            fail(QStringLiteral("%1: %2").arg(source, why));
        }
        zip_error_fini(&zerr);
        // libzip refuses a second entry of the same name, so a repeated OEM name goes in under a
        // placeholder until settleNames puts it back.
        const QByteArray held = heldNames.contains(raw) ? placeholderFor(raw) : raw;
        const zip_int64_t index = zip_file_add(zip, held.constData(), src, ZIP_FL_ENC_RAW);
        // libzip takes over the source only when the entry is added; after a failure it still
        // belongs to this function and has to be freed.
        if (index < 0) {
            zip_source_free(src);
            fail(
                QStringLiteral("%1: %2: %3").arg(file, name, QString::fromUtf8(zip_strerror(zip))));
        }
        const auto i = zip_uint64_t(index);
        // Deflate at level 1 gives speed over size. The attributes mark the entry as a plain DOS
        // file, whatever system wrote it.
        bool ok = zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 1) == 0
            && zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_DOS, DosArchive) == 0;
        // Every name beyond ASCII carries its Unicode form: a character without an OEM form
        // is stored as '_' and comes back only from the Unicode name.
        if (ok && !isAsciiName(name)) {
            const QByteArray field = unicodePathField(raw, name);
            // The length of an extra block is a 16-bit number that includes the field's own 4
            // header bytes, which leaves at most 65531 for the data.
            ok = field.size() <= 0xFFFF - 4
                && zip_file_extra_field_set(
                       zip, i, PendingUnicodePathId, ZIP_EXTRA_FIELD_NEW,
                       reinterpret_cast<const zip_uint8_t *>(field.constData()),
                       zip_uint16_t(field.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL)
                    == 0;
            if (ok)
                ++unicodeFields;
        }
        // Recorded even when ok is false, because libzip already holds the entry. Without it the
        // positions in pending and in the archive would no longer agree.
        pending.push_back({source, name, raw, held, move});
        heldNames.insert(held);
        if (!ok)
            fail(
                QStringLiteral("%1: %2: %3").arg(file, name, QString::fromUtf8(zip_strerror(zip))));
    }

    // Turns the queue into the finished archive. Up to the rename an older archive of the same
    // name is untouched, and on failure the temporary file is removed.
    void write()
    {
        const QString part = partPath();
        ::unlink(QFile::encodeName(part).constData());
        if (pending.empty()) {
            // libzip writes no file for an archive without entries: the empty archive is one
            // end record.
            zip_discard(zip);
            zip = nullptr;
            QString why;
            // The end record is 4 signature bytes and 18 zero bytes, 22 in all, with every count,
            // size and offset 0.
            if (!platform::fs::atomicWriteFile(
                    file, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), &why))
                fail(why, platform::fs::lastFailure().kind, file);
            return;
        }
        // The step in which libzip reads the sources and compresses them. After a failure the
        // handle is still valid, so its text and kind are taken before it is discarded.
        if (zip_close(zip) != 0) {
            const QString why = QString::fromUtf8(zip_strerror(zip));
            const FailureKind kind = zipErrorKind(zip_get_error(zip));
            zip_discard(zip);
            zip = nullptr;
            ::unlink(QFile::encodeName(part).constData());
            fail(QStringLiteral("%1: %2").arg(file, why), kind, file);
        }
        // A successful zip_close has freed the handle. It is forgotten before the steps below can
        // throw, or discard would free it a second time.
        zip = nullptr;
        try {
            std::vector<QByteArray> oemNames;
            for (const Pending &p : pending)
                oemNames.push_back(p.raw);
            // The headers are settled and flushed under the temporary name; the rename then
            // replaces the old archive in one step, so a reader sees either the old file or the
            // complete new one.
            settleNames(part, unicodeFields, oemNames);
            if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData())
                != 0)
                failSys(file);
        } catch (const ArchiveError &) {
            ::unlink(QFile::encodeName(part).constData());
            throw;
        }
        // Puts the rename on disk before the caller deletes the moved files, which from then on
        // exist only in the archive.
        syncFolder(QFileInfo(file).absolutePath());
    }

    // After a complete write: the moved files go. Returns the names that could not be deleted.
    QStringList deleteMoved()
    {
        QStringList left;
        for (const Pending &p : pending) {
            // A file that is already gone counts as deleted. A failure does not stop the loop, so
            // the remaining files are still removed.
            if (p.move && ::unlink(QFile::encodeName(p.source).constData()) != 0 && errno != ENOENT)
                left.append(QFileInfo(p.source).fileName());
        }
        return left;
    }

    // An entry that passed the checks of plan: target is the full path it will replace, and size
    // is the declared length that extractOne holds the data to.
    struct Planned
    {
        zip_uint64_t index;
        QString name;
        QString target;
        zip_uint64_t size;
    };

    // Goes through the archive twice without writing anything: first over all entries for clashing
    // names, then over the selected ones for their own problems. An archive without entries gives
    // an empty plan, which is no error.
    std::vector<Planned> plan(const QString &mask, const QString &exclude)
    {
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        if (count < 0)
            fail(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(zip_strerror(zip))));
        if (count > MaxEntries)
            fail(
                QStringLiteral("%1: %2 entries, more than %3").arg(file).arg(count).arg(MaxEntries),
                FailureKind::TooLarge, file);
        // Two entries that would land on one file make the archive broken as a whole: which
        // one wins must not depend on the order of the entries.
        QSet<QString> landing;
        // The check covers entries that the masks leave out too, so the verdict on a package does
        // not depend on what is asked of it. Names are compared as they would land and without
        // regard to case: "A.DAT" and "a.dat" clash.
        for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
            const QString name = entryName(i);
            const QString folded = platform::fs::safeFileName(name).toCaseFolded();
            if (landing.contains(folded))
                fail(QStringLiteral("%1: broken package: more than one entry named \"%2\"")
                         .arg(file, name),
                     FailureKind::Damaged, file);
            landing.insert(folded);
        }
        std::vector<Planned> out;
        std::int64_t total = 0;
        for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
            const QString name = entryName(i);
            if (!maskMatches(mask, name) || (!exclude.isEmpty() && maskMatches(exclude, name))
                || (entryFilter && !entryFilter(name)))
                continue;
            // fail throws, so the code after a call to refuse runs only for an entry that passed
            // that check.
            auto refuse = [&](const QString &why) {
                fail(QStringLiteral("%1: entry \"%2\": %3").arg(file, name, why),
                     FailureKind::Damaged, file);
            };
            if (const QString why = bareNameProblem(name); !why.isEmpty())
                refuse(why);
            zip_stat_t st;
            zip_stat_init(&st);
            // The declared size is required, since the limits, the free space and the length check
            // during extraction all rest on it.
            if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                refuse(QString::fromUtf8(zip_strerror(zip)));
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                refuse(QStringLiteral("encrypted"));
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(zip, i, 0, &opsys, &attributes) != 0)
                refuse(QString::fromUtf8(zip_strerror(zip)));
            if (const QString why = attributeProblem(opsys, attributes); !why.isEmpty())
                refuse(why);
            // The cap is applied to the unsigned value before it is converted and added to the
            // signed total below.
            if (st.size > zip_uint64_t(MaxEntrySize))
                refuse(QStringLiteral("%1 bytes, more than %2").arg(st.size).arg(MaxEntrySize));
            // An entry for which the caller's function gives no limit is bound by the general cap
            // alone.
            if (const auto largest = entryLimit ? entryLimit(name) : std::nullopt;
                largest && st.size > zip_uint64_t(*largest))
                refuse(QStringLiteral("%1 bytes, more than %2, the largest a file of its kind "
                                      "can be")
                           .arg(st.size)
                           .arg(*largest));
            // Adds up the selected entries, so many files that each pass their own limit can still
            // be refused together.
            total += std::int64_t(st.size);
            if (total > MaxTotalSize)
                fail(QStringLiteral("%1: more than %2 bytes in all").arg(file).arg(MaxTotalSize),
                     FailureKind::TooLarge, file);
            const auto joined = platform::fs::checkedJoin(base, name);
            if (!joined)
                refuse(QStringLiteral("not a bare file name"));
            // An existing file whose name differs only in case is the one replaced.
            const QString leaf = QFileInfo(*joined).fileName();
            const QString target = platform::fs::findExisting(base, leaf).value_or(*joined);
            out.push_back({i, name, target, st.size});
        }
        return out;
    }

    // Writes one entry to a new temporary file of the base folder and returns its path.
    QString extractOne(const Planned &p, int serial)
    {
        QString temp;
        Fd out;
        // Tries new names until one can be created. An existing file leads to the next attempt, up
        // to attempt 101; any other error ends the loop at once. serial keeps the entries of one
        // extraction apart and the process id keeps processes apart.
        for (int attempt = 0; out.fd < 0; ++attempt) {
            temp = platform::fs::joinPath(base,
                                          QStringLiteral(".talmo-extract-%1-%2-%3.tmp")
                                              .arg(::getpid())
                                              .arg(serial)
                                              .arg(attempt));
            // O_EXCL makes the call fail on a name that exists, so a file or link already there is
            // not written through. The mode 0666 is narrowed by the umask of the process.
            out.fd = ::open(QFile::encodeName(temp).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (out.fd < 0 && (errno != EEXIST || attempt > 100))
                failSys(temp);
        }
        try {
            auto refuse = [&](const QString &why) {
                fail(QStringLiteral("%1: entry \"%2\": %3").arg(file, p.name, why),
                     FailureKind::Damaged, file);
            };
            ZipFile in;
            in.file = zip_fopen_index(zip, p.index, 0);
            if (!in.file)
                refuse(QString::fromUtf8(zip_strerror(zip)));
            std::vector<char> buffer(64 * 1024);
            zip_uint64_t written = 0;
            for (;;) {
                const zip_int64_t n = zip_fread(in.file, buffer.data(), buffer.size());
                if (n < 0)
                    refuse(QString::fromUtf8(zip_file_strerror(in.file)));
                if (n == 0)
                    break;
                // Checked before the piece is written, so the file does not grow beyond the size
                // used in the free-space sum. With a declared 70000 bytes, a first piece of 65536
                // is written; a second of 5000 would make 70536 and is refused.
                written += zip_uint64_t(n);
                if (written > p.size)
                    refuse(QStringLiteral("longer than its declared size"));
                for (zip_int64_t done = 0; done < n;) {
                    const ssize_t w = ::write(out.fd, buffer.data() + done, std::size_t(n - done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        failSys(p.target);
                    done += w;
                }
            }
            // The data ended early, so the entry is damaged even though no read reported an error.
            if (written != p.size)
                refuse(QStringLiteral("shorter than its declared size"));
            // Closing can report a late error of its own. The handle is cleared before the result
            // is looked at, because refuse throws and the destructor would close it again.
            const int closed = zip_fclose(in.file);
            in.file = nullptr;
            if (closed != 0)
                refuse(zipErrorText(closed));
            if (::fsync(out.fd) != 0)
                failSys(p.target);
            // The descriptor is taken out of the guard so that it is closed once and the result
            // can be checked: some file systems report a failed write only on closing.
            const int fd = out.fd;
            out.fd = -1;
            if (::close(fd) != 0)
                failSys(p.target);
        } catch (const ArchiveError &) {
            ::unlink(QFile::encodeName(temp).constData());
            throw;
        }
        return temp;
    }

    void extract(const QString &mask, const QString &exclude)
    {
        if (mode != Mode::Reading)
            fail(QStringLiteral("%1: archive not open for reading").arg(file));
        if (!QFileInfo(base).isDir())
            fail(QStringLiteral("%1: base folder not found").arg(base), FailureKind::NotFound,
                 base);
        // A bad entry anywhere in the selection throws here, before the base folder has been
        // touched.
        const std::vector<Planned> planned = plan(mask, exclude);
        // The sum of all declared sizes, because old and new files exist side by side until the
        // renames. With 500 MB free and 450 MB to unpack, the 50 MB left over are compared with
        // MinFreeSpaceLeft. When the free space is unknown the comparison is skipped.
        std::int64_t total = 0;
        for (const Planned &p : planned)
            total += std::int64_t(p.size);
        // A package that would fill the disk is refused before anything is written.
        if (const auto available = platform::fs::availableSpace(base);
            available && total > 0 && *available - total < MinFreeSpaceLeft)
            fail(QStringLiteral("%1: %2 bytes to unpack, %3 bytes free in %4, and %5 MB must "
                                "stay free")
                     .arg(file)
                     .arg(total)
                     .arg(*available)
                     .arg(base)
                     .arg(MinFreeSpaceLeft / (1024 * 1024)),
                 FailureKind::NoRoom, base);
        // Entry i of temps belongs to entry i of planned; the number of names so far serves as the
        // serial of the next file.
        QStringList temps;
        try {
            for (const Planned &p : planned)
                temps.append(extractOne(p, int(temps.size())));
            // Renaming starts only after every entry has been unpacked and checked, so a damaged
            // entry leaves the existing files as they were.
            for (qsizetype i = 0; i < temps.size(); ++i) {
                const Planned &p = planned[std::size_t(i)];
                if (::rename(QFile::encodeName(temps[i]).constData(),
                             QFile::encodeName(p.target).constData())
                    != 0)
                    failSys(p.target);
                // An empty name marks a file already in place. If a later rename fails, the
                // cleanup removes only the temporary files still left, and the files renamed
                // before it stay.
                temps[i].clear();
            }
        } catch (const ArchiveError &) {
            for (const QString &t : temps) {
                if (!t.isEmpty())
                    ::unlink(QFile::encodeName(t).constData());
            }
            throw;
        }
        syncFolder(base);
    }
};

Archiver::Archiver()
    : d(std::make_unique<Impl>())
{ }

Archiver::~Archiver() = default;

// Consulted by plan for each selected entry, so it affects extraction but not the listing by
// entries.
void Archiver::setEntrySizeLimit(EntrySizeLimit limit)
{
    d->entryLimit = std::move(limit);
}

// A further condition on top of the masks: entries for which it returns false are skipped without
// an error. With no filter set, the masks alone decide.
void Archiver::setEntryFilter(EntryFilter filter)
{
    d->entryFilter = std::move(filter);
}

// Read anew by each call that adds or extracts, so one archive can collect files from several
// folders. Files queued earlier keep the full path they were found under.
void Archiver::setBaseDir(const QString &dir)
{
    d->base = dir;
}
QString Archiver::baseDir() const
{
    return d->base;
}
// The name is used when the archive is opened and again when it is closed, where it is the target
// of the rename, so it should stay the same in between.
void Archiver::setFileName(const QString &path)
{
    d->file = path;
}
QString Archiver::fileName() const
{
    return d->file;
}
bool Archiver::isOpen() const
{
    return d->mode != Impl::Mode::Closed;
}

namespace {

// Runs the body of a public call and turns an exception into false, a recorded failure and a text
// in *error. It does not change the archive's state: after a failed addFiles the archive is still
// open with what was queued, and destroying the Archiver drops it unwritten.
template<typename F>
bool guarded(QString *error, F &&body)
{
    try {
        body();
        return true;
    } catch (const ArchiveError &e) {
        platform::fs::recordFailure({e.kind, e.file, e.message}, nullptr);
        if (error)
            *error = e.message;
    } catch (const std::exception &e) {
        platform::fs::recordFailure(
            {FailureKind::Other, QString(), QString::fromLocal8Bit(e.what())}, error);
    }
    return false;
}

} // namespace

// Starts an archive under a temporary name, so a file that exists under the final name stays as it
// is until close succeeds.
bool Archiver::create(QString *error)
{
    return guarded(error, [&] {
        d->requireClosed();
        const QString folder = QFileInfo(d->file).absolutePath();
        if (!QFileInfo(folder).isDir())
            fail(QStringLiteral("%1: folder not found").arg(d->file), FailureKind::NotFound,
                 folder);
        int code = 0;
        d->partFile = d->newPartPath();
        d->zip = zip_open(QFile::encodeName(d->partPath()).constData(), ZIP_CREATE | ZIP_TRUNCATE,
                          &code);
        if (!d->zip)
            failZipCode(d->file, code);
        // Set last, so a failed open leaves the object closed and ready for another try.
        d->mode = Impl::Mode::Writing;
    });
}

bool Archiver::openForReading(QString *error)
{
    return guarded(error, [&] {
        d->requireClosed();
        if (!QFileInfo(d->file).isFile())
            fail(QStringLiteral("%1: file not found").arg(d->file), FailureKind::NotFound, d->file);
        int code = 0;
        // Opened read-only, so neither extraction nor closing can change the package.
        d->zip = zip_open(QFile::encodeName(d->file).constData(), ZIP_RDONLY, &code);
        if (!d->zip)
            failZipCode(d->file, code);
        d->mode = Impl::Mode::Reading;
    });
}

bool Archiver::addFiles(const QString &mask, QString *error)
{
    return addFiles(mask, QString(), error);
}

// A file that matches both masks is left out; an empty excludeMask leaves nothing out.
bool Archiver::addFiles(const QString &mask, const QString &excludeMask, QString *error)
{
    return guarded(error, [&] { d->add(mask, excludeMask, false); });
}

bool Archiver::moveFiles(const QString &mask, QString *error)
{
    return moveFiles(mask, QString(), error);
}

// Queues the files as addFiles does and marks them for deletion, which happens in close once the
// archive is in place.
bool Archiver::moveFiles(const QString &mask, const QString &excludeMask, QString *error)
{
    return guarded(error, [&] { d->add(mask, excludeMask, true); });
}

// Computes the same checksum that ZIP entries carry, so a file on disk can be compared with the
// value from entries. Nothing is returned for a symbolic link or a file that cannot be read; an
// empty file gives 0.
std::optional<std::uint32_t> fileCrc32(const QString &path)
{
    QFile f(path);
    if (QFileInfo(path).isSymLink() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::uint32_t c = 0xFFFFFFFFu;
    // Pieces of 1 MiB keep memory use level for large files; 2.5 MiB take three rounds.
    constexpr qint64 Piece = qint64(1) << 20;
    while (!f.atEnd()) {
        const QByteArray piece = f.read(Piece);
        // An empty piece before the end of the file is a read error; going on would loop without
        // progress.
        if (piece.isEmpty())
            return std::nullopt;
        c = crcUpdate(c, piece);
    }
    return c ^ 0xFFFFFFFFu;
}

// Lists all entries, with no mask, filter, size limit or check of the names, so a listed entry can
// still be refused by extractFiles. An empty archive gives an empty list, while nothing is
// returned only on an error.
std::optional<std::vector<Archiver::Entry>> Archiver::entries(QString *error)
{
    std::vector<Entry> out;
    const bool listed = guarded(error, [&] {
        if (d->mode != Impl::Mode::Reading)
            fail(QStringLiteral("%1: archive not open for reading").arg(d->file));
        const zip_int64_t count = zip_get_num_entries(d->zip, 0);
        if (count < 0)
            fail(QStringLiteral("%1: %2").arg(d->file, QString::fromUtf8(zip_strerror(d->zip))));
        for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(d->zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                fail(QStringLiteral("%1: %2").arg(d->file, QString::fromUtf8(zip_strerror(d->zip))),
                     FailureKind::Damaged, d->file);
            out.push_back(
                {d->entryName(i), std::int64_t(st.size),
                 (st.valid & ZIP_STAT_CRC) ? std::optional<std::uint32_t>(st.crc) : std::nullopt});
        }
    });
    if (!listed)
        return std::nullopt;
    return out;
}

bool Archiver::extractFiles(const QString &mask, QString *error)
{
    return extractFiles(mask, QString(), error);
}

bool Archiver::extractFiles(const QString &mask, const QString &excludeMask, QString *error)
{
    return guarded(error, [&] { d->extract(mask, excludeMask); });
}

// Finishes the archive: for writing, the point where the file comes into being; for reading, just
// the release of the handle. Closing a closed object succeeds. If writing fails, the object still
// ends up closed and the files to be moved are kept.
bool Archiver::close(QString *error)
{
    return guarded(error, [&] {
        if (d->mode == Impl::Mode::Closed)
            return;
        if (d->mode == Impl::Mode::Reading) {
            d->discard();
            return;
        }
        try {
            d->write();
        } catch (const ArchiveError &) {
            d->discard();
            throw;
        }
        // Has to come before discard, which empties the list of queued files.
        const QStringList left = d->deleteMoved();
        d->discard();
        // The result is false although the archive is complete, so the caller learns from the text
        // which source files are still there.
        if (!left.isEmpty())
            fail(QStringLiteral("%1: stored, but could not be deleted: %2")
                     .arg(d->base, left.join(QStringLiteral(", "))));
    });
}

} // namespace platform::archive
