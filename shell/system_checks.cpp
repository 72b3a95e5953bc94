/*
 * Validates the texts of the system settings and tells whether a station still carries the acronym
 * that installations start with. checkSystemFields tests the folders for their form, then for
 * clashes with the program's own folders and each other, and the acronym last. It returns at the
 * first failure, so the order of the tests decides which message and which field the user gets.
 * Folders are compared as cleaned text, without asking the file system.
 */
#include "shell/system_checks.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"

#include <QDir>

namespace shell {

namespace {

constexpr int TextReservedDatabase = 60; // "Este caminho é reservado. Escolha outro para..."
constexpr int TextReservedBackup = 321; // "Este caminho é reservado. Escolha outro para..."
constexpr int TextReservedExams = 432; // "Este caminho é reservado. Escolha outro para..."
constexpr int TextBadAcronym = 530; // "A sigla não pode ser nula nem conter: * ? " < >..."
constexpr int TextAcronymNotAscii = 620; // "A sigla não pode conter acentuação ou..."

bool holdsAnyOf(const QString &text, const QString &chars)
{
    for (const QChar c : chars)
        if (text.contains(c))
            return true;
    return false;
}

const QString &forbidden()
{
    static const QString chars = QStringLiteral("?*<>|\"");
    return chars;
}

} // namespace

bool isWellFormedFolder(const QString &folder)
{
    // The code page test is needed because the settings hold these folders in Windows-1252.
    return !folder.isEmpty() && !holdsAnyOf(folder, forbidden())
        && platform::bytes::isCp1252Encodable(folder);
}

bool sameFolder(const QString &a, const QString &b)
{
    // For example, "/dados/x/../db/" cleans to "/dados/db" and so equals "/Dados/DB".
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

std::optional<SystemCheckFailure> checkSystemFields(const SystemFieldTexts &f)
{
    const QString fallback = platform::fs::dataPath(platform::fs::FallbackFolder);
    const QString recordings = platform::fs::dataPath(platform::fs::RecordingsFolder);
    // The form tests come before the comparisons, so an empty folder is reported as a bad path and
    // does not reach sameFolder.
    if (!isWellFormedFolder(f.databaseDir))
        return SystemCheckFailure {TextBadPath, SystemField::DatabaseDir};
    // With backup off the folder is not looked at, so whatever the field still holds cannot block
    // the dialog.
    if (f.backup && !isWellFormedFolder(f.backupDir))
        return SystemCheckFailure {TextBadPath, SystemField::BackupDir};
    if (!isWellFormedFolder(f.examDir))
        return SystemCheckFailure {TextBadPath, SystemField::ExamDir};
    if (f.network && sameFolder(f.databaseDir, fallback))
        return SystemCheckFailure {TextReservedDatabase, SystemField::DatabaseDir};
    if (f.backup && (sameFolder(f.backupDir, fallback) || sameFolder(f.backupDir, f.databaseDir)))
        return SystemCheckFailure {TextReservedBackup, SystemField::BackupDir};
    if (f.network && sameFolder(f.examDir, fallback))
        return SystemCheckFailure {TextReservedExams, SystemField::ExamDir};
    // Unlike the fallback test above, this one also holds outside network operation.
    if (sameFolder(f.examDir, recordings))
        return SystemCheckFailure {TextReservedExams, SystemField::ExamDir};
    if (f.stationName.isEmpty() || holdsAnyOf(f.stationName, forbidden()))
        return SystemCheckFailure {TextBadAcronym, SystemField::StationName};
    // The range starts at 33 to shut out the blank (32); "ã" (227) fails at the upper end.
    for (const QChar c : f.stationName)
        if (c.unicode() < 33 || c.unicode() > 127)
            return SystemCheckFailure {TextAcronymNotAscii, SystemField::StationName};
    // Only these can lead a key-built folder or package name out of its folder, or be changed
    // by Windows (which drops a final ".").
    if (holdsAnyOf(f.stationName, QStringLiteral("/\\:")) || f.stationName.endsWith(u'.'))
        return SystemCheckFailure {TextAcronymNotAscii, SystemField::StationName};
    return std::nullopt;
}

bool mayShareDefaultAcronym(const QString &acronym, bool network, uint8_t telemedMode)
{
    return (network || telemedMode != TelemedOffValue)
        && acronym.compare(QLatin1String(DefaultStationName), Qt::CaseInsensitive) == 0;
}

QString sharedAcronymNotice(uint8_t language)
{
    return ownTextIn(OwnTextId::DefaultAcronymShared, language)
        .arg(QLatin1String(DefaultStationName));
}

} // namespace shell
