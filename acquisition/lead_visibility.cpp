/*
 * Loads and saves the twelve lead visibility bytes as one small file in the configuration folder.
 */
#include "acquisition/lead_visibility.h"

#include "platform/fs/fs.h"
#include "shell/config_record.h"

#include <QFile>

#include <cstring>

bool LoadLeadVisibility(uint8_t hidden[12])
{
    std::memset(hidden, 0, LeadVisibilityFileSize);
    QFile f(ConfigFilePath(QString::fromLatin1(LeadVisibilityFileName)));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(LeadVisibilityFileSize);
    // The read returns at most 12 bytes, so the copy stays inside hidden; after a 5-byte file,
    // leads 5 to 11 keep 0.
    std::memcpy(hidden, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

bool SaveLeadVisibility(const uint8_t hidden[12], QString *error)
{
    const QByteArray bytes(reinterpret_cast<const char *>(hidden), LeadVisibilityFileSize);
    return platform::fs::atomicWriteFile(
        ConfigFilePath(QString::fromLatin1(LeadVisibilityFileName)), bytes, error);
}
