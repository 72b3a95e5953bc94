/*
 * Keeps each stock phrase as a small fixed-size file in the CONFIG folder. Reading, saving and
 * deleting all take their path from phraseFilePath, which refuses bad identifiers before any file
 * is touched. phraseFileImage and phraseTextFromImage are the two directions between text and file
 * bytes, so a change of format has to be made in both. No state is kept between calls; the folder
 * is looked up each time.
 */
#include "reports/phrases.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "store/date_checks.h"

#include <QFile>

#include <algorithm>

namespace reports {

namespace {

QString phraseConfigFolder()
{
    return platform::fs::dataPath(platform::fs::ConfigFolder);
}

QString identifierOf(const QString &fileName)
{
    const qsizetype dot = fileName.indexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

} // namespace

bool isValidPhraseIdentifier(const QString &identifier)
{
    if (identifier.isEmpty() || identifier == QStringLiteral(".")
        || identifier == QStringLiteral(".."))
        return false;
    for (const QChar c : identifier) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    // The device names of the other stations' file systems name no file there.
    QByteArray copy = platform::bytes::toCp1252(identifier);
    return !IsReservedDeviceName(copy.data());
}

std::optional<QString> phraseFilePath(const QString &identifier)
{
    if (!isValidPhraseIdentifier(identifier))
        return std::nullopt;
    const QString name = identifier + QLatin1String(PhraseFileExtension);
    const QString folder = phraseConfigFolder();
    if (auto existing = platform::fs::findExisting(folder, name))
        return existing;
    return platform::fs::checkedJoin(folder, name);
}

QByteArray phraseFileImage(const QString &text)
{
    QString lines = text;
    // Folding CR LF first keeps the next replacement from turning an existing pair into CR CR LF.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // The cut falls after the line ends are widened, so each line end costs two of the 212 bytes.
    // At least one zero follows: 5 bytes of text get 208 zeros, 212 get one.
    QByteArray bytes = platform::bytes::toCp1252(lines).left(PhraseMaxChars);
    bytes.append(QByteArray(qsizetype(PhraseFileSize) - bytes.size(), '\0'));
    return bytes;
}

QString phraseTextFromImage(const QByteArray &bytes)
{
    QByteArray image = bytes.left(qsizetype(PhraseFileSize));
    // The padding makes offset 212 exist even for a short file, so the NUL forced there stays
    // inside the array and ends the decoding.
    image.append(QByteArray(qsizetype(PhraseFileSize) - image.size(), '\0'));
    image[PhraseMaxChars] = '\0';
    QString text = platform::bytes::fromCp1252(image.constData());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

bool readPhrase(const QString &identifier, QString *text, QString *error)
{
    const auto path = phraseFilePath(identifier);
    if (!path) {
        if (error)
            *error = QStringLiteral("%1: not a phrase name").arg(identifier);
        return false;
    }
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(*path, f.errorString());
        return false;
    }
    // A file shorter than 213 bytes is not refused; phraseTextFromImage fills it up.
    const QByteArray bytes = f.read(qint64(PhraseFileSize));
    if (text)
        *text = phraseTextFromImage(bytes);
    return true;
}

bool savePhrase(const QString &identifier, const QString &text, bool *existed, QString *error)
{
    const auto path = phraseFilePath(identifier);
    // Set ahead of the refusal and of the write, since the write itself creates the file; a
    // refused identifier reports false.
    if (existed)
        *existed = path && QFile::exists(*path);
    if (!path) {
        if (error)
            *error = QStringLiteral("%1: not a phrase name").arg(identifier);
        return false;
    }
    return platform::fs::atomicWriteFile(*path, phraseFileImage(text), error);
}

bool deletePhrase(const QString &identifier, QString *error)
{
    const auto path = phraseFilePath(identifier);
    if (!path) {
        if (error)
            *error = QStringLiteral("%1: not a phrase name").arg(identifier);
        return false;
    }
    QFile f(*path);
    if (!f.remove()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(*path, f.errorString());
        return false;
    }
    return true;
}

QStringList phraseIdentifiers()
{
    QStringList ids;
    for (const QString &name :
         platform::fs::listMatching(phraseConfigFolder(), QLatin1String(PhraseFileMask))) {
        // Names that mark temporary files are passed over, so they are not offered as phrases.
        if (platform::fs::isTemporaryFileName(name))
            continue;
        const QString id = identifierOf(name);
        if (!id.isEmpty() && !ids.contains(id, Qt::CaseInsensitive))
            ids.append(id);
    }
    // Sorted ignoring case, the same way duplicates were dropped above, so no two entries compare
    // equal.
    std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return ids;
}

} // namespace reports
