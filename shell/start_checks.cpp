#include "shell/start_checks.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "shell/config_record.h"
#include "shell/own_text.h"

#include <QFile>
#include <QFileInfo>

#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

namespace shell {

namespace {

// Whether this process (its effective account) may write path; a missing path is no
// read-only place.
bool isReadOnly(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, native.constData(), F_OK, AT_EACCESS) != 0)
        return false;
    return ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0;
}

// The language byte of the settings file, read alone: the refusal comes before the settings are
// loaded, yet speaks the station's language. 0 (Portuguese) when the file cannot be read or is
// too short to hold the byte.
uint8_t settingsLanguage()
{
    constexpr qint64 Bound = 64 * 1024; // the loader ignores what lies past the record
    const auto bytes
        = platform::fs::readSmallFile(ConfigFilePath(QString::fromLatin1(ConfigFileName)), Bound);
    constexpr qsizetype at = offsetof(TConfigRecord, Language);
    if (!bytes || bytes->size() <= at)
        return 0;
    return uint8_t(bytes->at(at));
}

} // namespace

std::optional<QString> dataRootRefusal()
{
    const QString root = platform::fs::dataRoot();
    for (qsizetype i = 0; i < root.size(); ++i) {
        const qsizetype length = root.at(i).isHighSurrogate() && i + 1 < root.size() ? 2 : 1;
        const QString character = root.mid(i, length);
        if (!platform::bytes::isCp1252Encodable(character))
            return ownTextIn(OwnTextId::DataRootCharacter, settingsLanguage())
                .arg(root, character,
                     QStringLiteral("%1")
                         .arg(character.toUcs4().value(0), 4, 16, QLatin1Char('0'))
                         .toUpper());
        i += length - 1;
    }
    return std::nullopt;
}

QStringList readOnlyDataPlaces()
{
    QStringList places;
    const QString root = platform::fs::dataRoot();
    if (isReadOnly(root))
        places.append(root);
    const QString database
        = platform::bytes::fromCp1252(platform::bytes::fieldView(ConfigRecord.DatabaseDir));
    if (!database.isEmpty()) {
        if (isReadOnly(database))
            places.append(database);
        if (const auto table
            = platform::fs::findExisting(database, QStringLiteral("Pacientes.dbf"));
            table && isReadOnly(*table))
            places.append(*table);
    }
    return places;
}

QString readOnlyNotice(const QStringList &places)
{
    return ownText(OwnTextId::ReadOnlyData).arg(places.join(u'\n'));
}

} // namespace shell
