#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// ZIP archives of the exchange: fastest deflate, no password, no Zip64. Names are stored in the
// OEM code page (850) with the Unicode name in an Info-ZIP Unicode Path field (0x7075), as the
// Windows stations write and read them; archives from elsewhere are read with the UTF-8 flag,
// the Unicode Path field or plain OEM names.
namespace platform::archive {

/// Extraction refuses an entry larger than this (a 1000-page recording lead file is 198.4 MB).
inline constexpr std::int64_t MaxEntrySize = std::int64_t(256) << 20;
/// Extraction refuses an archive whose entries add up to more than this (a full recording is
/// 13 lead files of up to 198.6 MB).
inline constexpr std::int64_t MaxTotalSize = std::int64_t(4) << 30;
/// Extraction refuses an archive with more entries than this.
inline constexpr std::int64_t MaxEntries = 10000;
/// Extraction refuses an archive whose entries would leave less free space than this in the
/// base folder's file system.
inline constexpr std::int64_t MinFreeSpaceLeft = std::int64_t(64) << 20;

/// One archive at a time: set the base folder and the archive's file name, create or open,
/// add, move or extract by mask, close. Masks use '*' and '?', case ignored; a mask ending in
/// ".*" also matches names without an extension, so "*.*" means every file.
/// Every call returns false with a message naming the file and the reason; nothing throws.
/// The CRC-32 of the file at path as a ZIP entry holds it, read in pieces, never through a
/// link; nullopt when it cannot be read.
std::optional<std::uint32_t> fileCrc32(const QString &path);

class Archiver
{
public:
    Archiver();
    ~Archiver(); ///< An archive still open is abandoned: nothing written, no file deleted.
    Archiver(const Archiver &) = delete;
    Archiver &operator=(const Archiver &) = delete;

    /// The folder files are added from and extracted into; entries carry bare names only.
    void setBaseDir(const QString &dir);
    QString baseDir() const;
    /// The largest size an entry of a given name may have, below MaxEntrySize (a file kind of
    /// a fixed or bounded size); nullopt leaves MaxEntrySize alone. Unset: MaxEntrySize for all.
    using EntrySizeLimit = std::function<std::optional<std::int64_t>(const QString &name)>;
    void setEntrySizeLimit(EntrySizeLimit limit);
    /// Which entries extraction takes at all (by name), whatever the mask: the others are
    /// passed over as if they did not match. Unset: every entry.
    using EntryFilter = std::function<bool(const QString &name)>;
    void setEntryFilter(EntryFilter filter);
    /// The archive's path.
    void setFileName(const QString &path);
    QString fileName() const;

    /// Starts a new archive at fileName(). Nothing is written until close(); an older file of
    /// that name is replaced only then, and only by a complete archive.
    [[nodiscard]] bool create(QString *error);
    /// Opens the archive at fileName() for reading.
    [[nodiscard]] bool openForReading(QString *error);
    bool isOpen() const;

    /// Adds the regular files of baseDir() matching mask (hidden ones included; sub-folders,
    /// symbolic links and the program's temporary files are not taken). The files are read
    /// when the archive is closed. Entries are stored in the order they are added (by name
    /// within one call). Every name beyond ASCII carries its Unicode form; two names that differ
    /// only in case are refused, while names that share one OEM form are stored side by side.
    [[nodiscard]] bool addFiles(const QString &mask, QString *error);
    /// As addFiles, leaving out the files that match excludeMask.
    [[nodiscard]] bool addFiles(const QString &mask, const QString &excludeMask, QString *error);
    /// As addFiles, and each file is deleted from baseDir() once close() has written the whole
    /// archive: a failed close deletes nothing.
    [[nodiscard]] bool moveFiles(const QString &mask, QString *error);
    [[nodiscard]] bool moveFiles(const QString &mask, const QString &excludeMask, QString *error);

    /// The name, declared size and CRC-32 (when the archive tells it) of every entry, in the
    /// archive's order (open for reading).
    struct Entry
    {
        QString name;
        std::int64_t size = 0;
        std::optional<std::uint32_t> crc;
    };
    [[nodiscard]] std::optional<std::vector<Entry>> entries(QString *error);

    /// Extracts the entries matching mask into baseDir(), replacing files of the same name
    /// (case ignored). Only regular files with bare names a Windows station can create (no
    /// device name such as "CON" or "COM1.TXT") are taken, within MaxEntrySize (and the entry
    /// size limit),
    /// MaxTotalSize and MaxEntries, with their CRC checked; an archive with two entries that
    /// would land on one file (equal names, ignoring case, or once made file names) is refused,
    /// and so is one whose entries would leave less than MinFreeSpaceLeft free. All or nothing:
    /// the entries are
    /// checked first and written under temporary names, and only when every one is complete
    /// are they renamed into place, in the archive's order; any refused or corrupt entry fails
    /// the call and leaves the folder as it was.
    [[nodiscard]] bool extractFiles(const QString &mask, QString *error);
    /// As extractFiles, leaving out the entries that match excludeMask.
    [[nodiscard]] bool extractFiles(const QString &mask, const QString &excludeMask,
                                    QString *error);

    /// Closes the archive. A created archive is written under a temporary name, flushed to
    /// disk and renamed to fileName(); then the moved files are deleted. On failure the
    /// previous file at fileName() and every source file are left as they were (when only a
    /// deletion fails, the archive is complete and the message names the files left behind).
    [[nodiscard]] bool close(QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform::archive
