#include "shell/start_checks.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace

std::optional<QString> dataRootRefusal()
{
    const QString root = platform::fs::dataRoot();
    for (qsizetype i = 0; i < root.size(); ++i) {
        const qsizetype length = root.at(i).isHighSurrogate() && i + 1 < root.size() ? 2 : 1;
        const QString character = root.mid(i, length);
        if (!platform::bytes::isCp1252Encodable(character))
            return ownText(OwnTextId::DataRootCharacter)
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
