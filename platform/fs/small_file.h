#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small files of shared and station folders (lists, notes, records) read only as what they
// should be: a regular file of bounded size, never through a link, never waiting on a pipe.
namespace platform::fs {

/// Bounds of the small files the program reads.
inline constexpr qint64 ListOfMovesLimit = 4 * 1024; ///< a list of moves, a staging record
inline constexpr qint64 ListFileLimit = 1024 * 1024; ///< a list file of CONFIG, a note

/// Why a small file was not read.
enum class SmallFileFault {
    None,
    Missing, ///< nothing at the name
    NotRegular, ///< a folder, a pipe, a device or a socket
    Link, ///< a symbolic link (never followed)
    TooLarge, ///< larger than the bound
    Unreadable, ///< opening or reading failed
};

/// Reads path whole when it is a regular file of at most maxBytes, opened O_NOFOLLOW and
/// O_NONBLOCK (a pipe never blocks the caller); nullopt otherwise, with the reason in fault and a
/// text naming the file in error. A file that grows past maxBytes while it is read is TooLarge.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes,
                                        SmallFileFault *fault = nullptr, QString *error = nullptr);

} // namespace platform::fs
