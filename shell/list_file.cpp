/*
 * Reads and writes the pick lists, with a limit on the size read. Both ways of reading get their
 * bytes from readBoundedListFile: ReadListFile cuts them into entries with ParseListFile, while
 * LoadListText keeps whole lines for an editor. SaveListFile checks no length, so a line longer
 * than a list's limits is stored whole and is cut or split only when read as entries.
 */
#include "shell/list_file.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "shell/config_record.h"
#include "shell/own_text.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <utility>

// With n = 5 and w = 10, "ABCDEF" and CR LF are read as the pieces "ABCD" and "EF" CR LF, which
// give the two entries "ABCD" and "EF".
QList<QByteArray> ParseListFile(const QByteArray &bytes, int n, int w)
{
    QList<QByteArray> entries;
    // At least one byte a piece, or the loop would never move on when n is 1 or less.
    const qsizetype maxPiece = std::max(n - 1, 1);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // One piece: up to n-1 bytes, ending after a line feed or at the end of the file.
        qsizetype len = 0;
        while (len < maxPiece && pos + len < bytes.size()) {
            ++len;
            if (bytes[pos + len - 1] == '\n')
                break;
        }
        QByteArray piece = bytes.mid(pos, len);
        pos += len;
        // The piece counts as a C text: its length stops at an embedded NUL.
        const qsizetype textLen = qsizetype(::strnlen(piece.constData(), std::size_t(len)));
        // Skips a bare line feed, but an empty line ended by CR LF has two bytes and gives an
        // empty entry. The test also keeps the index textLen - 2 below from going negative.
        if (textLen <= 1)
            continue;
        piece.truncate(textLen);
        auto isControl = [&](qsizetype i) { return static_cast<unsigned char>(piece[i]) < 32; };
        if (isControl(textLen - 1))
            piece[textLen - 1] = '\0';
        // Tested even when the last byte was no control character: "AB", a tab and "C" give "AB",
        // as the entry ends at the cleared byte.
        if (isControl(textLen - 2))
            piece[textLen - 2] = '\0';
        const qsizetype entryLen = qsizetype(::strnlen(piece.constData(), std::size_t(textLen)));
        entries.append(piece.left(std::min<qsizetype>(entryLen, std::max(w, 0))));
    }
    return entries;
}

namespace {

enum class ListRead { Read, Missing, TooLarge };

// The bytes of a list file, read only when the file is no larger than a list can be.
ListRead readBoundedListFile(const char *fileName, QByteArray *bytes, QString *refusal)
{
    const QString path = ConfigFilePath(QString::fromLatin1(fileName));
    // A regular file only: a link is never read through, a pipe never waited on.
    platform::fs::SmallFileFault fault = platform::fs::SmallFileFault::None;
    auto read = platform::fs::readSmallFile(path, ListFileMaxBytes, &fault);
    if (read) {
        *bytes = std::move(*read);
        return ListRead::Read;
    }
    bytes->clear();
    // Any other fault counts as a missing file, and refusal is left as it was.
    if (fault != platform::fs::SmallFileFault::TooLarge)
        return ListRead::Missing;
    if (refusal)
        *refusal = ownText(OwnTextId::ListFileTooLarge)
                       .arg(QDir::toNativeSeparators(path))
                       .arg(ListFileMaxBytes / 1024);
    qWarning("%s: larger than %lld bytes, not read as a list", qUtf8Printable(path),
             static_cast<long long>(ListFileMaxBytes));
    return ListRead::TooLarge;
}

} // namespace

std::optional<QStringList> ReadListFile(const char *fileName, int n, int w, QString *refusal)
{
    QByteArray data;
    const ListRead read = readBoundedListFile(fileName, &data, refusal);
    if (read == ListRead::Missing)
        return std::nullopt;
    if (read == ListRead::TooLarge)
        return QStringList();
    const QByteArray *bytes = &data;
    QStringList out;
    for (const QByteArray &entry : ParseListFile(*bytes, n, w))
        out.append(platform::bytes::fromCp1252(
            std::string_view(entry.constData(), std::size_t(entry.size()))));
    return out;
}

std::optional<QStringList> ReadListFile(const ListFileSpec &spec, QString *refusal)
{
    return ReadListFile(spec.fileName, spec.readSize, spec.entryWidth, refusal);
}

// "A", CR LF, CR LF, "B" gives the three lines "A", "" and "B": only an end that closes the text
// adds nothing.
QStringList SplitListText(const QString &text)
{
    QStringList lines;
    QString line;
    qsizetype i = 0;
    bool pending = false; // a line has begun since the last line end
    while (i < text.size()) {
        const QChar c = text.at(i++);
        if (c == u'\r' || c == u'\n') {
            // CR LF is taken as one end; otherwise its LF would add an empty line.
            if (c == u'\r' && i < text.size() && text.at(i) == u'\n')
                ++i;
            lines.append(line);
            line.clear();
            pending = false;
        } else {
            line.append(c);
            pending = true;
        }
    }
    if (pending)
        lines.append(line);
    return lines;
}

QByteArray ListFileBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        // A line must hold no line end of its own, since that would be written as it stands and
        // read back as two lines.
        out += platform::bytes::toCp1252(line);
        out += "\r\n";
    }
    return out;
}

// Unlike ReadListFile, this gives nullopt for a file that is too large as well. Only refusal tells
// the two cases apart, so it should be empty before the call.
std::optional<QString> LoadListText(const char *fileName, QString *refusal)
{
    QByteArray data;
    if (readBoundedListFile(fileName, &data, refusal) != ListRead::Read)
        return std::nullopt;
    const QByteArray *bytes = &data;
    const QString text = platform::bytes::fromCp1252(
        std::string_view(bytes->constData(), std::size_t(bytes->size())));
    return SplitListText(text).join(u'\n');
}

bool SaveListFile(const char *fileName, const QStringList &lines, QString *error)
{
    return platform::fs::atomicWriteFile(ConfigFilePath(QString::fromLatin1(fileName)),
                                         ListFileBytes(lines), error);
}
